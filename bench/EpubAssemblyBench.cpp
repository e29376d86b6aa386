// Times the ePub assembly on the extraction engine's output, phase by phase: post-processing
// into part files (with the navigation document), the package files, and the archive.
//   folioport-epub-bench SCRATCH BOOK-NAME [RUNS]
// SCRATCH holds the engine's frames layout in SCRATCH/OEBPS (as folioport-extract writes it for
// BOOK-NAME). Every run works on a fresh copy of those files, listed as the engine would report
// them, and assembles the book in a folder of its own, as the book maker does; the best time of
// each phase is printed in seconds: "postprocess package archive total".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "epub/EpubPackage.h"
#include "epub/HtmlPostProcessor.h"
#include "epub/MakeBookUuid.h"
#include "epub/PackageDocument.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: folioport-epub-bench SCRATCH BOOK-NAME [RUNS]\n");
    return 2;
  }
  const fs::path source = argv[1];
  const std::string bookName = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const fs::path work = source.parent_path() / (source.filename().string() + ".bench");

  double best[4] = {1e30, 1e30, 1e30, 1e30};
  for (int run = 0; run < runs; ++run) {
    fs::remove_all(work);
    fs::create_directories(work / "book");
    fs::copy(source / "OEBPS", work / "engine", fs::copy_options::recursive);
    const std::string base = bookName.substr(0, bookName.rfind('.'));
    EngineFiles engine;
    engine.frameset = (work / "engine" / (base + ".html")).string();
    engine.content = (work / "engine" / (base + "s.html")).string();
    for (const auto& entry : fs::directory_iterator(work / "engine")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(base + "-") && name.ends_with(".jpg"))
        engine.images.push_back(entry.path().string());
    }
    const std::string scratch = (work / "book").string();
    const std::string archive = (work.parent_path() / "bench.epub").string();
    const std::string uuid = MakeBookUuid();

    const auto start = Clock::now();
    {
      HtmlPostProcessor postProcessor(scratch, engine, "urn:uuid:" + uuid);
      if (postProcessor.Run() != 1) {
        std::fprintf(stderr, "post-processing failed\n");
        return 1;
      }
    }
    const auto processed = Clock::now();
    if (!WritePackage(scratch, engine.frameset, uuid)) {
      std::fprintf(stderr, "package failed\n");
      return 1;
    }
    const auto packaged = Clock::now();
    if (PackArchive(archive, scratch) != 0) {
      std::fprintf(stderr, "archive failed\n");
      return 1;
    }
    const auto archived = Clock::now();

    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double times[4] = {seconds(processed - start), seconds(packaged - processed),
                             seconds(archived - packaged), seconds(archived - start)};
    for (int i = 0; i < 4; ++i) best[i] = std::min(best[i], times[i]);
    fs::remove(archive);
  }
  fs::remove_all(work);
  std::printf("%.4f %.4f %.4f %.4f\n", best[0], best[1], best[2], best[3]);
  return 0;
}
