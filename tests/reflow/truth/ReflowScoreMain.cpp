// folioport-reflow-score [folder]: typesets the ground-truth layouts with weasyprint, reflows
// them and prints their scores. The HTML, PDFs and flows stay in the folder (default: a new
// temporary folder) for reading.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/reflow/truth/GroundTruthRun.h"

int main(int argc, char** argv) {
  std::string why;
  if (!WeasyprintAvailable(why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "folioport-truth-XXXXXX");
    if (!mkdtemp(pattern.data())) return 2;
    folder = pattern;
  }
  std::printf("%s", FormatScores(RunGroundTruth(folder)).c_str());
  std::printf("files in %s\n", folder.c_str());
  return 0;
}
