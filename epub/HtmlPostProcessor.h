// Turns the extraction engine's content file (frames layout, base + "s.html", wherever the engine
// wrote it) into the book's part files in the "OEBPS" folder: the text is cut at the page
// separators, every page chunk is cleaned (running headers and page-number footers removed, page
// anchors renumbered, image tags closed, lines turned into paragraphs) and appended to
// "Part0.html", "Part1.html",
// ... of at most 102400 bytes each. The outline section becomes "toc.ncx"; without one, the
// fallback "toc.ncx" lists the title page and the parts. The engine's pictures are moved into
// "OEBPS" (under a safe name where the book's name is not one).
//
// Owns the read-only mapping of the content file, the compiled patterns and the PartWriter.
// One object per book, used on one thread. Run() raises PostProcessFailure("body exception")
// when the content file has no body start tag; every other failure is caught by its page loop
// and reported through its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <atomic>

#include "epub/EngineFiles.h"
#include "epub/PageMap.h"
#include "epub/RegexPattern.h"

class PartWriter;

class HtmlPostProcessor {
 public:
  // The parts go to scratchRoot/OEBPS; `engine` lists the content file and the pictures.
  // `identifier` is the book identifier ("urn:uuid:...") that "toc.ncx" carries as "dtb:uid".
  // A set `stop` flag ends the page loop before the next page (Run() then returns 0 and
  // Stopped() is true); it must outlive the object.
  HtmlPostProcessor(const std::string& scratchRoot, const EngineFiles& engine,
                    std::string identifier, const std::atomic<int32_t>* stop = nullptr);
  ~HtmlPostProcessor();
  HtmlPostProcessor(const HtmlPostProcessor&) = delete;
  HtmlPostProcessor& operator=(const HtmlPostProcessor&) = delete;

  // 1 when the page loop ran to its end and every part was written completely; 0 when the
  // content file could not be read (nothing is written then) or the page loop stopped on a
  // failure (the parts written so far stay, "toc.ncx" is still written).
  int32_t Run();

  const PageMap& Pages() const { return pages_; }
  // The "OEBPS" folder, ending with "/".
  const std::string& Folder() const { return folder_; }
  const std::string& ContentPath() const { return contentPath_; }
  int32_t PartCount() const { return partCount_; }
  // Whether the stop flag ended the last Run().
  bool Stopped() const { return stopped_; }
  // errno of the first failed write of a part, 0 when none failed.
  int WriteError() const { return writeError_; }

  // The fixed part head and tail every part file starts and ends with.
  static const std::string_view kPartHead;
  static const std::string_view kPartTail;

 private:
  void MapContent();
  void RunPageLoop(std::string_view content, std::size_t contentStart);
  // Chunk steps 1 to 10; an empty result is not written.
  void ProcessChunk(std::string& chunk);
  void RemoveRunningHeader(std::string& chunk);
  void RemovePageFooter(std::string& chunk);
  void RenumberAnchors(std::string& chunk);
  void MakeParagraphs(std::string& chunk);
  void PlaceImageFiles();

  std::string contentPath_;
  std::vector<std::string> images_;
  const std::atomic<int32_t>* stop_;
  bool stopped_ = false;
  int writeError_ = 0;
  std::string folder_;
  std::string identifier_;
  // Images are named after the book; a name that a book cannot reference as it stands
  // (blanks, "&", quotes, ...) is replaced by a safe one, in the tags and on disk.
  std::string imageBase_;
  std::string safeImageBase_;
  std::string headInUse_;
  std::string tailInUse_;
  std::unique_ptr<PartWriter> writer_;
  const char* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
  PageMap pages_;
  std::vector<int32_t> pendingPages_;  // pages of the chunk being processed, not yet written
  int32_t partCount_ = 0;

  RegexPattern body_;
  RegexPattern separator_;
  RegexPattern firstAnchor_;
  RegexPattern header_;
  RegexPattern footer_;
  RegexPattern pageAnchor_;
  RegexPattern newAnchor_;
};
