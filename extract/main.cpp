// folioport-extract [options] file.pdf [output-base]: the extraction engine on the command line.
// Prints the page count and each page as it is written, the core's diagnostics on standard
// error, and exits with the engine's result code.
#include <cstdio>
#include <cstring>

#include "extract/PdfToHtml.h"
#include "platform/ProcessInfo.h"

namespace {

void PrintMessage(int32_t errorFlag, const char* text) {
  std::FILE* stream = errorFlag ? stderr : stdout;
  for (const char* p = text; *p; ++p) {
    if (*p != '\r') std::fputc(*p, stream);
  }
  if (stream == stdout) std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  KeepFreedMemoryForReuse();
  SetMessageHook(&PrintMessage);
  int result = ExtractionMain(argc, argv);
  // A plain help or version request is no error.
  if (result == kExtractionUsage) {
    for (int i = 1; i < argc; ++i) {
      if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "-help") ||
          !std::strcmp(argv[i], "-v")) {
        return 0;
      }
    }
  }
  return result;
}
