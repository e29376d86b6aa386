// A whole reflowed conversion as a book maker runs it, without the maker's folders and files:
// the engine's page content through the reflow into the reflowed ePub (or MOBI) writer.
//   folioport-convert-bench [--workers N] [--mobi] file.pdf out-book
// Exits 0 when the book was written, 1 when the engine or the writer failed, 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/Folders.h"
#include "epub/ReflowedEpubWriter.h"
#include "extract/ExtractPdf.h"
#include "mobi/ReflowedMobiWriter.h"
#include "platform/ProcessInfo.h"
#include "reflow/CReflow.h"

int main(int argc, char** argv) {
  KeepFreedMemoryForReuse();  // as the job process does
  int workers = 1;
  bool mobi = false;
  int k = 1;
  for (; k < argc && argv[k][0] == '-'; ++k) {
    if (std::strcmp(argv[k], "--workers") == 0 && k + 1 < argc) {
      workers = std::atoi(argv[++k]);
    } else if (std::strcmp(argv[k], "--mobi") == 0) {
      mobi = true;
    } else {
      break;
    }
  }
  if (argc - k != 2) {
    std::fprintf(stderr,
                 "usage: folioport-convert-bench [--workers N] [--mobi] file.pdf out-book\n");
    return 2;
  }
  std::unique_ptr<CFlowBookWriter> writer;
  FlowBookOptions options;
  options.spareCores = workers > 1;  // as a job given several cores
  if (mobi) {
    writer = std::make_unique<CReflowedMobiWriter>(argv[k + 1], options);
  } else {
    writer = std::make_unique<CReflowedEpubWriter>(argv[k + 1], options);
  }
  ReflowOptions reflowOptions;  // as a book job has them
  reflowOptions.wordListCacheFolder = WordListCacheFolder();
  CReflow reflow(writer.get(), reflowOptions);
  ExtractionRequest request;
  request.pdfPath = argv[k];
  request.options.quiet = true;
  request.pageContent = &reflow;
  request.workers = workers;
  const ExtractionOutcome outcome = ExtractPdf(request, nullptr);
  if (outcome.result != kExtractionDone) {
    std::fprintf(stderr, "%s: engine result %d\n", argv[k], outcome.result);
    return 1;
  }
  if (writer->Result() != FlowBookResult::kWritten) {
    std::fprintf(stderr, "%s: %s\n", argv[k + 1], writer->Message().c_str());
    return 1;
  }
  return 0;
}
