// The ePub post-processing over any content file: the part files, the navigation document and
// the package files must be written or refused, never crash. Every part it writes must be well
// inside the size limit or hold one page alone.
#include <cstdint>
#include <exception>
#include <string>

#include "epub/HtmlPostProcessor.h"
#include "epub/PackageDocument.h"
#include "epub/PostProcessFailure.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string& folder = FuzzWorkFolder();
  EngineFiles engine;
  engine.frameset = folder + "/Report.html";
  engine.content = folder + "/Reports.html";
  FuzzWriteFile(engine.content, data, size);
  const std::string book = folder + "/book";
  try {
    HtmlPostProcessor postProcessor(book, engine, "urn:uuid:00000000-0000-4000-8000-000000000000");
    if (postProcessor.Run() == 1)
      WritePackage(book, engine.frameset, "00000000-0000-4000-8000-000000000000");
  } catch (const PostProcessFailure&) {
    // "body exception": a refused content file.
  }
  return 0;
}
