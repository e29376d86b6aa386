/*
 * Helpers and a fixture for extraction tests: each test gets a work folder under a home directory,
 * gathers engine messages through a hook, and starts and ends with the process-wide stop flag
 * clear. Tests write PDFs into that folder, run the extractor through ExtractPdf or through the
 * command-line entry with a program name prepended, then read the files back. ExtractPages and
 * DescribeExactly turn page content into text that can be compared exactly. CoreTest adds a quiet
 * global parameters object for tests that open documents directly.
 */
#include "tests/extract/ExtractionFixture.h"

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <goo/GooString.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/StopFlag.h"
#include "extract/ExtractPdf.h"
#include "extract/PdfToHtml.h"

namespace {

// Points at the running test's message list between SetUp and TearDown and is null otherwise, so
// Collect drops messages that arrive outside a test.
std::vector<std::pair<int, std::string>>* g_messages = nullptr;

void Collect(int32_t errorFlag, const char* text) {
  if (g_messages) g_messages->emplace_back(errorFlag, text);
}

}  // namespace

// Extracts with only a content sink and no progress interface or HTML base; a failed result is
// reported, but the pages gathered so far are still returned.
std::vector<PageContent> ExtractPages(const std::string& path) {
  PageCollector sink;
  ExtractionRequest request;
  request.pdfPath = path;
  request.pageContent = &sink;
  EXPECT_EQ(ExtractPdf(request, nullptr).result, kExtractionDone) << path;
  return std::move(sink.pages);
}

std::string DescribeExactly(const PageContent& page) {
  std::string out;
  // %.17g prints enough digits for any double to read back unchanged, so the smallest shift in a
  // coordinate changes the description.
  const auto number = [&](double value) {
    char text[40];
    std::snprintf(text, sizeof text, " %.17g", value);
    out += text;
  };
  const auto box = [&](const ContentBox& b) {
    for (double value : {b.x0, b.y0, b.x1, b.y1}) number(value);
  };
  out += "page " + std::to_string(page.number) + " label " + page.label;
  for (double value : {page.width, page.height}) number(value);
  box(page.cropBox);
  out += "\n";
  for (const ContentFont& font : page.fonts) {
    out += "font " + font.name + (font.bold ? " bold" : "") + (font.italic ? " italic" : "") +
           (font.fixedPitch ? " fixed" : "") + (font.serif ? " serif" : "") + "\n";
  }
  for (const ContentWord& word : page.words) {
    out += "word " + word.text + " font " + std::to_string(word.font) + " rot " +
           std::to_string(word.rotation) + (word.vertical ? " vertical" : "") +
           (word.invisible ? " invisible" : "") + " unmapped " +
           std::to_string(word.unmappedGlyphs);
    box(word.box);
    number(word.baseline);
    number(word.fontSize);
    out += "\n";
  }
  for (const ContentImage& image : page.images) {
    out += "image " + image.key + " " + std::to_string(image.pixelWidth) + "x" +
           std::to_string(image.pixelHeight) + (image.imageMask ? " mask" : "");
    box(image.box);
    // Image bytes are summarized by media type, size and hash rather than printed.
    if (image.data) {
      out += " " + image.data->mediaType + " " + std::to_string(image.data->bytes.size()) + " " +
             std::to_string(std::hash<std::string>()(image.data->bytes));
    }
    out += "\n";
  }
  for (const ContentLink& link : page.links) {
    out += "link page " + std::to_string(link.targetPage) + " uri " + link.uri;
    number(link.targetY);
    box(link.box);
    out += "\n";
  }
  return out;
}

// Puts a CR before every LF to match the engine's line ends; text that already holds CR LF would
// get a second CR.
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void ExtractionTest::SetUp() {
  // The engine's stop flag is the process's: every test starts and leaves it clear.
  g_stopFlag = 0;
  folder_ = home_.Path() + "/work";
  std::filesystem::create_directories(folder_);
  g_messages = &messages_;
  // The list pointer is set before the hook is installed, and TearDown removes the hook before
  // clearing the pointer, so Collect never writes through a stale pointer.
  SetMessageHook(&Collect);
}

void ExtractionTest::TearDown() {
  SetMessageHook(nullptr);
  g_messages = nullptr;
  g_stopFlag = 0;
}

std::string ExtractionTest::WritePdf(const PdfWriter& pdf, const std::string& name) {
  std::string path = Path(name);
  // A failed write is only a non-fatal expectation; the path is returned either way.
  EXPECT_TRUE(pdf.WriteTo(path));
  return path;
}

int ExtractionTest::Run(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"folioport-extract"};
  argv.insert(argv.end(), args.begin(), args.end());
  return ExtractionMain(argv);
}

std::string ExtractionTest::Read(const std::string& name) const { return ReadFile(Path(name)); }

bool ExtractionTest::Exists(const std::string& name) const {
  return std::filesystem::exists(Path(name));
}

std::vector<std::string> ExtractionTest::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration order is unspecified, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ExtractionTest::ContentBody(const PdfWriter& pdf,
                                        const std::vector<std::string>& options) {
  std::vector<std::string> args = options;
  args.push_back(WritePdf(pdf, "body.pdf"));
  EXPECT_EQ(Run(args), 0);
  // No output name is passed, so the output base follows the input name, and the page text is in
  // the content file with s appended to that base.
  std::string content = Read("bodys.html");
  const std::string open = "<BODY>\r\n";
  size_t start = content.find(open);
  size_t end = content.rfind("</BODY>");
  // Returns a marker text instead of failing when either tag is missing; only CR LF pairs become
  // LF, and a lone CR is kept.
  if (start == std::string::npos || end == std::string::npos) return "(no body)";
  std::string body = content.substr(start + open.size(), end - start - open.size());
  std::string lf;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
    lf += body[i];
  }
  return lf;
}

void CoreTest::SetUp() {
  ExtractionTest::SetUp();
  // Global parameters are created after the base setup and reset before the base teardown, so they
  // exist only inside the base fixture's lifetime.
  globalParams = std::make_unique<GlobalParams>();
  globalParams->setErrQuiet(true);
}

void CoreTest::TearDown() {
  globalParams.reset();
  ExtractionTest::TearDown();
}

// Writes the bytes to a file in the work folder and opens it as a document; both checks are
// non-fatal, so the document is returned even when it failed to open.
std::unique_ptr<PDFDoc> CoreTest::Open(const std::string& bytes, const std::string& name) {
  const std::string path = Path(name);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  EXPECT_TRUE(file);
  if (file) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
  EXPECT_TRUE(doc->isOk());
  return doc;
}
