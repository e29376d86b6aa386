// The extraction engine over any bytes given as a PDF: the HTML writer in both layouts, or the
// page content (pictures decoded) through the reflow in both conversion modes; the page count
// kept small so that each input costs little whatever it claims.
#include <cstdint>
#include <string>

#include "extract/PdfToHtml.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string& folder = FuzzWorkFolder();
  const std::string pdf = folder + "/input.pdf";
  FuzzWriteFile(pdf, data, size);
  // The last byte picks the consumer and its layout or mode, so that the corpus covers them all.
  const uint8_t pick = size > 0 ? data[size - 1] : 0;
  std::vector<std::string> args = {"folioport-extract", "-q", "-l", "4", "-enc", "UTF-8"};
  if ((pick & 2) != 0) {
    args.emplace_back("--flow");
    if ((pick & 1) != 0) args.emplace_back("--picture-mode");
  } else if ((pick & 1) != 0) {
    args.emplace_back("-noframes");
  }
  args.push_back(pdf);
  args.push_back(folder + "/out.html");
  ExtractionMain(std::move(args));
  return 0;
}
