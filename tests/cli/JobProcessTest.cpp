// A job converted in a process of its own: what the child's maker reports comes back, a child
// that ends without a result fails its job with the reason, and a stop ends the child cleanly.
#include "core/JobProcess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ConversionResult.h"
#include "core/StopFlag.h"
#include "samples/SampleDocument.h"
#include "tests/testsupport/PdfWriter.h"
#include "tests/testsupport/RecordingJob.h"
#include "tests/testsupport/TempHome.h"

namespace fs = std::filesystem;

namespace {

TEST(JobProcess, TheChildsReportsAndResultComeBack) {
  TempHome home;
  const std::string pdf = home.Path() + "/sample.pdf";
  WriteFile(pdf, BuildSamplePdf());
  fs::create_directories(home.Path() + "/books");
  for (int32_t format : {0, 1}) {
    SCOPED_TRACE(format);
    RecordingJob job(pdf, home.Path() + "/books");
    job.settings.outputFormat = format;
    CProcessBookMaker maker(FOLIOPORT_CLI);
    EXPECT_EQ(maker.Convert(&job), S_OK);
    EXPECT_EQ(maker.IsCancelled(), 0);
    const std::string book =
        home.Path() + (format == 0 ? "/books/sample.epub" : "/books/sample.mobi");
    EXPECT_EQ(job.books, std::vector<std::string>{book});
    EXPECT_TRUE(fs::is_regular_file(book));
    EXPECT_GT(job.pages, 0);
    ASSERT_FALSE(job.progress.empty());
    EXPECT_EQ(job.progress.back(), 100);
    EXPECT_TRUE(job.details.empty());
  }
  // A failure comes back with its detail.
  RecordingJob missing(home.Path() + "/missing.pdf", home.Path() + "/books");
  CProcessBookMaker maker(FOLIOPORT_CLI);
  EXPECT_EQ(maker.Convert(&missing), E_SOURCE_MISSING);
  EXPECT_TRUE(home.ScratchFolders().empty());
}

TEST(JobProcess, AChildThatEndsWithoutAResultFailsItsJobWithTheReason) {
  TempHome home;
  const struct {
    const char* name;
    const char* script;  // null: no program there at all
    const char* detail;
  } cases[] = {
      {"exits", "#!/bin/sh\nexit 3\n", "exited with status 3 without a result"},
      {"crashes", "#!/bin/sh\nkill -SEGV $$\n", "ended by signal 11"},
      {"reads-and-dies", "#!/bin/sh\nhead -c 10 <&3 >/dev/null\nkill -KILL $$\n",
       "ended by signal 9"},
      {"missing", nullptr, "could not be started"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = home.Path() + "/" + c.name;
    if (c.script) {
      WriteFile(program, c.script);
      ::chmod(program.c_str(), 0700);
    }
    RecordingJob job(home.Path() + "/a.pdf", home.Path());
    job.settings.password = "secret";
    CProcessBookMaker maker(program);
    EXPECT_EQ(maker.Convert(&job), E_CONVERSION_CRASHED);
    ASSERT_EQ(job.details.size(), 1u);
    EXPECT_NE(job.details[0].find(c.detail), std::string::npos) << job.details[0];
    EXPECT_TRUE(job.books.empty());
  }
}

TEST(JobProcess, AStopEndsTheChildWithNothingLeftBehind) {
  TempHome home;
  // Long enough that the child is still at its pages when the stop reaches it.
  PdfWriter pdf;
  for (int p = 0; p < 3000; ++p) {
    const int page = pdf.AddPage();
    for (int line = 0; line < 8; ++line)
      pdf.AddText(page, 72, 740 - line * 20, "Line " + std::to_string(line) + " of a page");
  }
  const std::string source = home.Path() + "/Long.pdf";
  WriteFile(source, pdf.Build());
  const std::string books = home.Path() + "/books";
  fs::create_directories(books);
  RecordingJob job(source, books);
  job.onProgress = [](int32_t) { g_stopFlag = 1; };
  CProcessBookMaker maker(FOLIOPORT_CLI);
  EXPECT_EQ(maker.Convert(&job), E_ABORT);
  EXPECT_NE(maker.IsCancelled(), 0);
  g_stopFlag = 0;
  EXPECT_TRUE(job.books.empty());
  EXPECT_LT(job.progress.back(), 100);
  EXPECT_TRUE(fs::is_empty(books));  // no book, no hidden part file
  EXPECT_TRUE(home.ScratchFolders().empty());
}

}  // namespace
