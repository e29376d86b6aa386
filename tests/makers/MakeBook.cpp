// folioport-make-book: one PDF through a book maker with a chosen layout, format and password,
// for the corpus sweep where the command line cannot pass a password.
//
//   folioport-make-book --format epub|mobi --layout reflowed|printed [--password PW] --output DIR
//                       FILE.pdf
//
// Prints the book's path, or "Failed: <file>: <reason>", like folioport-cli; exit status 0 for a
// book, 1 for none, 2 for a usage error. Runs in whatever home the environment names.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/AppSettings.h"
#include "core/CEPubBookMaker.h"
#include "core/CKindleBookMaker.h"
#include "core/CompilerImage.h"
#include "core/ConversionResult.h"
#include "tests/testsupport/RecordingJob.h"

int main(int argc, char** argv) {
  RecordingJob job("", "");
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--format" && hasValue) {
      job.settings.outputFormat = std::strcmp(argv[++i], "mobi") == 0 ? 1 : 0;
    } else if (arg == "--layout" && hasValue) {
      job.settings.layout =
          std::strcmp(argv[++i], "printed") == 0 ? kLayoutAsPrinted : kLayoutReflowed;
    } else if (arg == "--password" && hasValue) {
      job.settings.password = argv[++i];
    } else if (arg == "--output" && hasValue) {
      job.outputFolder = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && job.source.empty()) {
      job.source = arg;
    } else {
      usage = true;
    }
  }
  if (usage || job.source.empty() || job.outputFolder.empty()) {
    std::fprintf(stderr,
                 "usage: folioport-make-book --format epub|mobi --layout reflowed|printed "
                 "[--password PW] --output DIR FILE.pdf\n");
    return 2;
  }
  job.settings.conversionMode = LoadAppSettings().conversionMode;
  CompilerImage compiler;
  HRESULT result;
  if (job.settings.outputFormat == 1) {
    CKindleBookMaker maker(&compiler);
    result = maker.Convert(&job);
  } else {
    CEPubBookMaker maker;
    result = maker.Convert(&job);
  }
  if (result == S_OK && !job.Book().empty()) {
    std::printf("%s\n", job.Book().c_str());
    return 0;
  }
  std::printf("Failed: %s: %s\n", job.source.c_str(),
              DescribeConversionResult(result, job.Detail()).c_str());
  return 1;
}
