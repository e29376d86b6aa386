// Writes the sample PDF the repository carries:  folioport-make-sample samples/sample.pdf
#include <cstdio>
#include <fstream>

#include "samples/SampleDocument.h"

// Builds the sample PDF in memory and writes it whole to the single path argument, replacing any
// file already there.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: folioport-make-sample OUT.pdf\n");
    return 2;
  }
  const std::string bytes = BuildSamplePdf();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close, so a failure while flushing the last bytes also exits with 1.
  if (!out) {
    std::fprintf(stderr, "folioport-make-sample: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
