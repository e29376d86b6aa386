/*
 * Converts the engine's content file into part files. The constructor works out the image base
 * names and the output folder, then maps the file. Run finds the body start tag, opens a
 * PartWriter and walks the text one separator at a time. Each chunk goes through ProcessChunk,
 * which either hands the outline to the navigation writer or cleans the chunk in a fixed order
 * before it is written. Page anchors found in a chunk go into pages_ with an empty location and
 * are queued in pendingPages_; once the chunk is written they get the current part name. After the
 * loop the pictures are moved, the fallback navigation is written and the writer is finished.
 */
#include "epub/HtmlPostProcessor.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <utility>

#include "epub/NavigationDocument.h"
#include "epub/PartWriter.h"
#include "epub/PostProcessFailure.h"
#include "epub/XmlText.h"
#include "platform/FileSystem.h"

const std::string_view HtmlPostProcessor::kPartHead =
    "<html  xmlns=\"http://www.w3.org/1999/xhtml\">\r\n"
    "<head><title></title><link href=\"stylesheet.css\" type=\"text/css\" "
    "rel=\"stylesheet\"/>\n</head><body>\n";
const std::string_view HtmlPostProcessor::kPartTail = "</body>\n</html>\n";

namespace {

// Compared without regard to case against the start of a chunk once its leading CRs and LFs are
// gone; a match sends the whole chunk to the navigation document.
constexpr std::string_view kOutlineMarker = "<a name=\"outline\"></a><h1>document outline</h1>";

// Builds the result in one pass, copying each gap and then the replacement, so replaced text is
// never scanned again: ReplaceAll("aXbX", "X", "YY") gives "aYYbYY". Returns without copying when
// `from` does not occur.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (text.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos;
       pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out += to;
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

// The two size checks keep strncasecmp inside `text`, so an `at` past the end or a tail shorter
// than `prefix` gives false.
bool StartsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view prefix) {
  return at <= text.size() && text.size() - at >= prefix.size() &&
         ::strncasecmp(text.data() + at, prefix.data(), prefix.size()) == 0;
}

// Leading CRs, then leading LFs, then leading blanks are removed, then trailing blanks.
std::string_view TrimPiece(std::string_view piece) {
  // Order matters: for "\r\n\r a " only the first CR and the LF go, the second CR stops the blank
  // step, and the trailing blank is cut, leaving "\r a".
  for (char c : {'\r', '\n', ' '}) {
    std::size_t n = 0;
    while (n < piece.size() && piece[n] == c) ++n;
    piece.remove_prefix(n);
  }
  while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
  return piece;
}

// "<base>-<page>_<index>.jpg", the name the engine gives the images it copies out.
bool IsEngineImageName(std::string_view name, std::string_view base) {
  // For base "Rep", "Rep-12_3.jpg" passes, while "Rep-12.jpg", "Rep-_3.jpg" and "Rep-12_3.JPG"
  // fail; the size check guarantees there is a character after the base for the '-' test.
  if (name.size() <= base.size() + 1 || name.substr(0, base.size()) != base ||
      name[base.size()] != '-')
    return false;
  std::string_view rest = name.substr(base.size() + 1);
  // Removes the leading digits from rest and reports whether there was at least one.
  const auto digits = [&rest]() {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    rest.remove_prefix(n);
    return n > 0;
  };
  if (!digits() || rest.empty() || rest.front() != '_') return false;
  rest.remove_prefix(1);
  return digits() && rest == ".jpg";
}

}  // namespace

HtmlPostProcessor::HtmlPostProcessor(const std::string& scratchRoot, const EngineFiles& engine,
                                     std::string identifier, const std::atomic<int32_t>* stop)
    : contentPath_(engine.content),
      images_(engine.images),
      stop_(stop),
      identifier_(std::move(identifier)),
      body_("<body(.|\n)*?>", RegexPattern::kIgnoreCase),
      separator_("<hr(.|\n)*?>", RegexPattern::kNone),
      firstAnchor_("<a.*?></a>", RegexPattern::kIgnoreCase | RegexPattern::kDotAll),
      header_("(<b>[IVX0-9]*?</b><br>\r\n[^<]*?<br>\r\n)|([^<]*?<br>\r\n<b>[IVX0-9]*?</b><br>\r\n)",
              RegexPattern::kIgnoreCase),
      footer_("<b>[IVX0-9]*?</b><br>", RegexPattern::kIgnoreCase),
      pageAnchor_("<a name=(?<href>.*?)>", RegexPattern::kNone),
      newAnchor_("<a id=\"(?<href>.*?)\"></a>", RegexPattern::kNone) {
  // The engine names its pictures after the content file: <base>s.html, <base>-<page>_<n>.jpg.
  std::string base = contentPath_.substr(contentPath_.rfind('/') + 1);
  // "/out/Reports.html" gives the base "Report"; a name without the "s.html" ending is kept whole.
  if (base.size() >= 6 && base.compare(base.size() - 6, 6, "s.html") == 0)
    base.resize(base.size() - 6);
  folder_ = JoinPath(JoinPath(scratchRoot, "OEBPS"), "");
  // This guarantees folder_ ends with '/', so PlaceImageFiles can join it to a file name by plain
  // concatenation.
  if (folder_.empty() || folder_.back() != '/') folder_ += '/';
  imageBase_ = base;
  // When the safe name differs, both the image tags (ProcessChunk) and the image files
  // (PlaceImageFiles) are renamed to it.
  safeImageBase_ = SafeResourceName(base);
  tailInUse_ = std::string(kPartTail);
  // If mapping fails, mapping_ stays null and Run returns 0 without writing anything.
  MapContent();
}

HtmlPostProcessor::~HtmlPostProcessor() {
  writer_.reset();
  // mapping_ is set only after a successful mmap, so an empty, non-regular or unopenable file
  // leaves nothing to unmap.
  if (mapping_) ::munmap(const_cast<char*>(mapping_), mappingSize_);
}

void HtmlPostProcessor::MapContent() {
  const int fd = ::open(contentPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info;
  // Only a non-empty regular file is mapped, because mmap rejects a zero length.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    void* view =
        ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid after the descriptor is closed below.
    if (view != MAP_FAILED) {
      ::madvise(view, static_cast<std::size_t>(info.st_size), MADV_SEQUENTIAL);
      mapping_ = static_cast<const char*>(view);
      mappingSize_ = static_cast<std::size_t>(info.st_size);
    }
  }
  ::close(fd);
}

int32_t HtmlPostProcessor::Run() {
  if (!mapping_) return 0;
  const std::string_view content(mapping_, mappingSize_);

  std::size_t bodyStart = 0, bodyEnd = 0;
  // The page loop starts right after the body start tag; a missing tag throws out of Run before
  // any folder or writer exists.
  if (!body_.Search(content, 0, bodyStart, bodyEnd)) throw PostProcessFailure("body exception");
  headInUse_ = std::string(kPartHead);
  std::error_code ec;
  // The error_code overload keeps a failed directory creation from throwing here.
  std::filesystem::create_directories(folder_, ec);
  writer_ = std::make_unique<PartWriter>(folder_, headInUse_, tailInUse_);

  int32_t result = 1;
  stopped_ = false;
  try {
    RunPageLoop(content, bodyEnd);
  } catch (const std::exception&) {
    // "End of line not found", "file exists", a failed write, string-index and out-of-memory
    // failures end the loop; what was written so far stays.
    result = 0;
  }
  // Pages whose chunk was never written, because the loop threw or stopped, still have an empty
  // location, so they are removed from pages_.
  for (int32_t page : pendingPages_) pages_.Erase(page);
  pendingPages_.clear();

  if (stopped_) result = 0;
  // The pictures and the fallback navigation are handled even after a failure or a stop.
  PlaceImageFiles();
  WriteFallbackNavigation(writer_->PartCount(), folder_, identifier_);
  partCount_ = writer_->PartCount();
  if (!writer_->Finish()) result = 0;
  writeError_ = writer_->Error();
  writer_.reset();
  return result;
}

void HtmlPostProcessor::RunPageLoop(std::string_view content, std::size_t position) {
  // Text after the last separator (the closing tags) is never used.
  std::size_t matchStart = 0, matchEnd = 0;
  // Each pass takes the text from position up to the next separator tag. The stop flag is checked
  // before each chunk, so a stop never leaves a chunk half processed.
  while (separator_.Search(content, position, matchStart, matchEnd)) {
    if (stop_ && stop_->load(std::memory_order_relaxed) != 0) {
      stopped_ = true;
      return;
    }
    std::string chunk(content.substr(position, matchStart - position));
    position = matchEnd;
    ProcessChunk(chunk);
    // An empty chunk, such as the outline, is not written and keeps pendingPages_ for the next
    // written chunk.
    if (chunk.empty()) continue;
    writer_->Write(chunk);
    const std::string& part = writer_->CurrentPartName();
    // For example, page 7 written into a part named "Part2.html" gets "Part2.html#page-7", which
    // matches the id RenumberAnchors gave it.
    for (int32_t page : pendingPages_)
      pages_.SetLocation(page, part + "#page-" + std::to_string(page));
    pendingPages_.clear();
  }
}

void HtmlPostProcessor::ProcessChunk(std::string& chunk) {
  // 1. Leading CRs, then leading LFs.
  std::size_t n = 0;
  while (n < chunk.size() && chunk[n] == '\r') ++n;
  chunk.erase(0, n);
  n = 0;
  while (n < chunk.size() && chunk[n] == '\n') ++n;
  chunk.erase(0, n);

  // 2. The outline section goes to the navigation document, not into a part.
  if (StartsWithIgnoringCase(chunk, 0, kOutlineMarker)) {
    // The outline sees only the pages_ known so far, so its links resolve only to pages of earlier
    // chunks.
    WriteOutlineNavigation(chunk, pages_, folder_, identifier_);
    chunk.clear();
    return;
  }

  RemoveRunningHeader(chunk);  // 3.
  RemovePageFooter(chunk);     // 4.

  // Must run before step 6, which lowercases "<IMG " and would stop this pattern from matching.
  if (safeImageBase_ != imageBase_) {
    ReplaceAll(chunk, "<IMG src=\"" + imageBase_ + "-", "<IMG src=\"" + safeImageBase_ + "-");
  }
  // pageAnchor_ and the "<img" search are case-sensitive, so they depend on these lowered tags.
  ReplaceAll(chunk, "<A", "<a");        // 5.
  ReplaceAll(chunk, "<IMG ", "<img ");  // 6.
  RenumberAnchors(chunk);               // 7.

  // 8. Close the image tags.
  for (std::size_t pos = 0;;) {
    const std::size_t image = chunk.find("<img", pos);
    if (image == std::string::npos) break;
    const std::size_t close = chunk.find('>', image);
    if (close == std::string::npos) break;
    chunk.insert(close, " alt=\"\" /");
    pos = close;
  }

  MakeParagraphs(chunk);  // 9.

  // 10. The page anchor gets a paragraph of its own.
  std::size_t anchorStart = 0, anchorEnd = 0;
  // MakeParagraphs put the first anchor in front of the paragraphs. "</p>" is inserted first so
  // anchorEnd stays valid, which gives <p><a id="page-3"></a></p><p>text</p>.
  if (newAnchor_.Search(chunk, 0, anchorStart, anchorEnd)) {
    chunk.insert(anchorEnd, "</p>");
    chunk.insert(0, "<p>");
  }
}

// The header is looked for right after the first anchor, or after an image line that follows it.
// The next two lines are tested against header_ as one string and erased when it matches.
void HtmlPostProcessor::RemoveRunningHeader(std::string& chunk) {
  const std::size_t length = chunk.size();
  std::size_t p = 0, matchStart = 0, matchEnd = 0;
  if (firstAnchor_.Search(chunk, 0, matchStart, matchEnd)) p = matchEnd;
  // An image line right after the anchor is kept; the header follows it.
  if (length >= 6 && p <= length - 6 && StartsWithIgnoringCase(chunk, p, "<img")) {
    const std::size_t lineEnd = chunk.find('\n', p);
    // The throw ends the whole page loop through Run's catch.
    if (lineEnd == std::string::npos) throw PostProcessFailure("End of line not found");
    p = lineEnd + 1;
  }
  // The candidate is the next two lines.
  std::size_t position = p;
  bool complete = true;
  for (int line = 0; line < 2; ++line) {
    // Running out of text keeps complete true, so a single last line can still be tested; only a
    // line without '\n' stops the test.
    if (position + 1 >= length) break;
    const std::size_t lineEnd = chunk.find('\n', position);
    if (lineEnd == std::string::npos) {
      complete = false;
      break;
    }
    position = lineEnd + 1;
  }
  if (!complete || position <= p) return;
  // A candidate such as "<b>12</b><br>\r\nTitle<br>\r\n" is erased when header_ matches it.
  if (header_.Matches(std::string_view(chunk).substr(p, position - p)))
    chunk.erase(p, position - p);
}

void HtmlPostProcessor::RemovePageFooter(std::string& chunk) {
  if (chunk.size() < 2) return;
  // The search starts before the final character, so in "text\n<b>12</b><br>" the candidate is
  // "<b>12</b><br>" and the result is "text\n". A chunk without an earlier '\n' is left as it is.
  const std::size_t lineStart = chunk.rfind('\n', chunk.size() - 2);
  if (lineStart == std::string::npos) return;
  const std::string_view candidate = std::string_view(chunk).substr(lineStart + 1);
  if (!candidate.empty() && footer_.Matches(candidate)) chunk.erase(lineStart + 1);
}

void HtmlPostProcessor::RenumberAnchors(std::string& chunk) {
  std::size_t start = 0, matchStart = 0, matchEnd = 0;
  for (int32_t i = 0; pageAnchor_.Search(chunk, start, matchStart, matchEnd); ++i) {
    // One anchor per page numbers the pages 1, 2, 3, ...: the count grows with every entry.
    const int32_t page = static_cast<int32_t>(pages_.Count()) + i + 1;
    char anchor[40];
    std::snprintf(anchor, sizeof anchor, "<a id=\"page-%d\">", page);
    // The original "</a>" after the replaced tag stays, so the result has the shape newAnchor_
    // looks for in step 10.
    chunk.replace(matchStart, matchEnd - matchStart, anchor);
    // Only a page that Insert accepts is queued for a location.
    if (pages_.Insert(page, std::string())) pendingPages_.push_back(page);
    start = matchEnd;
  }
}

// Splits at "<br>" and wraps each trimmed piece in <p>...</p>: "a<br> b " becomes
// "<p>a</p><p>b</p>". A text ending in "<br>" gives no empty last piece, and an empty text clears
// the chunk.
void HtmlPostProcessor::MakeParagraphs(std::string& chunk) {
  static constexpr std::string_view kBreak = "<br>";
  std::vector<std::string_view> pieces;
  const std::string_view text(chunk);
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(kBreak, pos)) != std::string_view::npos;
       pos = hit + kBreak.size())
    pieces.push_back(text.substr(pos, hit - pos));
  if (pos < text.size()) pieces.push_back(text.substr(pos));
  if (pieces.empty()) {
    chunk.clear();
    return;
  }

  std::string out;
  // Seven is the length of "<p>" plus "</p>" for each piece.
  out.reserve(chunk.size() + pieces.size() * 7);
  std::size_t anchorStart = 0, anchorEnd = 0;
  // The pieces are views into chunk, which stays unchanged until the final move assignment; the
  // first anchor is copied ahead of the first paragraph.
  if (firstAnchor_.Search(pieces.front(), 0, anchorStart, anchorEnd)) {
    out.append(pieces.front().substr(0, anchorEnd));
    pieces.front().remove_prefix(anchorEnd);
  }
  for (std::string_view piece : pieces) {
    out += "<p>";
    out += TrimPiece(piece);
    out += "</p>";
  }
  chunk = std::move(out);
}

// Moves each engine picture into folder_. If the tags were renamed, so is the file: with base "A
// B" and safe base S, ".../A B-3_1.jpg" becomes folder_ + S + "-3_1.jpg". A picture already at its
// target is left where it is.
void HtmlPostProcessor::PlaceImageFiles() {
  for (const std::string& path : images_) {
    std::string name = path.substr(path.rfind('/') + 1);
    // The tags were changed to the safe name in ProcessChunk; the file follows them.
    if (safeImageBase_ != imageBase_ && IsEngineImageName(name, imageBase_))
      name = safeImageBase_ + name.substr(imageBase_.size());
    const std::string target = folder_ + name;
    if (target != path) MoveNoReplace(path, target);
  }
}
