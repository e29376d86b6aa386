/*
 * Turns flow blocks into one MOBI text of HTML-like markup and writes the finished book through
 * MobiBookWriter in Finish. Place appends each block to body_ and records "places" (offsets into
 * body_) for pages and headings. Internal links are written as 10-digit zero placeholders whose
 * positions go into fixups_. Pictures are written one after another to a single unnamed spill
 * file, and the book refers to them by record number. Finish puts the title and contents pages in
 * front, fills every placeholder with a final offset, and writes the book. Discard removes the
 * partial book; the destructor calls it when writing started but never finished.
 */
#include "mobi/ReflowedMobiWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "epub/FileOutput.h"
#include "epub/MakeBookUuid.h"
#include "epub/XmlText.h"
#include "image/BookPicture.h"

namespace {

// Each filepos has exactly this many digits, so a placeholder can be overwritten in place without
// moving any offset that follows it.
constexpr int kFileposDigits = 10;
constexpr int kMaxListDepth = 8;
constexpr std::string_view kPageBreak = "<mbp:pagebreak/>";
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// Text as MOBI markup carries it: cleaned like XML text, with "&", "<" and ">" as entities
// (readers of this format know no "&apos;").
std::string EscapeText(std::string_view text) {
  // Cleaning comes before escaping, so "a<b & c" becomes "a&lt;b &amp; c".
  const std::string clean = CleanXmlText(text);
  std::string out;
  out.reserve(clean.size());
  for (char c : clean) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// Adds "&quot;" because attribute values are written inside double quotes, as in the href of
// AppendInline.
std::string EscapeAttribute(std::string_view text) {
  std::string out;
  for (char c : EscapeText(text)) {
    if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// A code line with its indentation and runs of blanks kept: blanks that a reader would fold
// become no-break spaces, a tab four of them.
std::string CodeLine(std::string_view line) {
  std::string kept;
  bool leading = true;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      for (int k = 0; k < 4; ++k) kept += kNoBreakSpace;
    } else if (c == ' ' && (leading || (i + 1 < line.size() && line[i + 1] == ' '))) {
      kept += kNoBreakSpace;
    } else {
      leading = false;
      kept += c;
    }
  }
  return EscapeText(kept);
}

// The offset is zero-padded to the fixed width: 1234 gives "0000001234".
std::string Filepos(std::size_t offset) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*zu", kFileposDigits, offset);
  return digits;
}

// "book.mobi" gives ".", "/book.mobi" gives "/", and "/a/book.mobi" gives "/a"; the picture spill
// file is made in this folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An unnamed file in `folder` (removed as soon as it is closed); -1 when none can be made.
int OpenUnnamedFile(const std::string& folder) {
  // O_TMPFILE makes a file with no name at all. When that is refused, a named file is made and
  // unlinked at once, so in both cases the data lives only while the descriptor is open.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = folder + "/.folioport-pictures-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

// The primary subtag is looked up without regard to case, and an unknown one gives 0. A known
// region's number is shifted left 10 and ORed in: "en-GB" gives (2 << 10) | 0x09 = 0x809, and "fr"
// gives 0x0C.
uint32_t MobiLocale(std::string_view tag) {
  struct Language {
    std::string_view code;
    uint32_t id;
  };
  static constexpr Language kLanguages[] = {
      {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
      {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
      {"he", 0x0D}, {"iw", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11},
      {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16},
      {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D},
      {"th", 0x1E}, {"tr", 0x1F}, {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23},
      {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"fa", 0x29}, {"vi", 0x2A},
      {"hy", 0x2B}, {"az", 0x2C}, {"eu", 0x2D}, {"mk", 0x2F}, {"af", 0x36}, {"ka", 0x37},
      {"fo", 0x38}, {"hi", 0x39}, {"ga", 0x3C}, {"ms", 0x3E}, {"kk", 0x3F}, {"sw", 0x41},
      {"uz", 0x43}, {"tt", 0x44}, {"bn", 0x45}, {"pa", 0x46}, {"gu", 0x47}, {"ta", 0x49},
      {"te", 0x4A}, {"kn", 0x4B}, {"ml", 0x4C}, {"mr", 0x4E}, {"sa", 0x4F}, {"cy", 0x52},
  };
  // Regional variants: the sub-language number (shifted left by 10 in the id).
  struct Region {
    std::string_view code;
    uint32_t sub;
  };
  static constexpr Region kRegions[] = {
      {"en-US", 1}, {"en-GB", 2}, {"en-AU", 3}, {"en-CA", 4}, {"en-NZ", 5}, {"en-IE", 6},
      {"en-ZA", 7}, {"de-DE", 1}, {"de-CH", 2}, {"de-AT", 3}, {"fr-FR", 1}, {"fr-BE", 2},
      {"fr-CA", 3}, {"fr-CH", 4}, {"es-ES", 3}, {"es-MX", 2}, {"pt-BR", 1}, {"pt-PT", 2},
      {"zh-TW", 1}, {"zh-CN", 2}, {"zh-HK", 3}, {"zh-SG", 4}, {"nl-NL", 1}, {"nl-BE", 2},
      {"it-IT", 1}, {"it-CH", 2}, {"sv-SE", 1}, {"sv-FI", 2},
  };
  const auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  };
  // Without a "-", find gives npos and the whole tag is the primary subtag.
  const std::string_view primary = tag.substr(0, tag.find('-'));
  uint32_t id = 0;
  for (const Language& language : kLanguages)
    if (same(language.code, primary)) id = language.id;
  if (id == 0) return 0;
  // A region follows the language directly ("en-US") or after a script ("zh-Hant-TW").
  const std::size_t last = tag.rfind('-');
  if (last != std::string_view::npos) {
    // Any script subtag is dropped: "zh-Hant-TW" is matched as "zh-TW", giving (1 << 10) | 0x04 =
    // 0x404.
    const std::string regional = std::string(primary) + std::string(tag.substr(last));
    for (const Region& region : kRegions)
      if (same(region.code, regional)) return (region.sub << 10) | id;
  }
  return id;
}

CReflowedMobiWriter::CReflowedMobiWriter(std::string bookPath, FlowBookOptions options)
    : CFlowBookWriter(std::move(options)), bookPath_(std::move(bookPath)) {}

CReflowedMobiWriter::~CReflowedMobiWriter() {
  if (Started() && !finished_) Discard();
  if (spill_ >= 0) ::close(spill_);
}

// Runs once: finished_ makes later calls return, and the later Place and Finish calls then refuse
// to write. Closing the spill descriptor also removes the unnamed picture file.
void CReflowedMobiWriter::Discard() {
  if (finished_) return;
  finished_ = true;
  ::unlink(bookPath_.c_str());
  body_.clear();
  body_.shrink_to_fit();
  if (spill_ >= 0) ::close(spill_);
  spill_ = -1;
}

bool CReflowedMobiWriter::Begin() { return true; }

// Places are offsets into body_ alone; Finish adds the length of the front matter to each one.
int CReflowedMobiWriter::NewPlace() {
  places_.push_back(body_.size());
  return static_cast<int>(places_.size()) - 1;
}

// Moving from depth 0 to 2 opens two blockquotes; moving back to 0 closes both.
void CReflowedMobiWriter::SetListDepth(int depth) {
  for (; listDepth_ < depth; ++listDepth_) body_ += "<blockquote>";
  for (; listDepth_ > depth; --listDepth_) body_ += "</blockquote>";
}

// Style tags are opened in table order and closed in reverse order, so they nest properly: bold
// italic text becomes "<b><i>text</i></b>".
void CReflowedMobiWriter::AppendInline(const std::vector<FlowSpan>& spans) {
  static constexpr struct {
    uint8_t style;
    const char* open;
    const char* close;
  } kTags[] = {
      {kStyleBold, "<b>", "</b>"},
      {kStyleItalic, "<i>", "</i>"},
      {kStyleSuperscript, "<sup>", "</sup>"},
      {kStyleSubscript, "<sub>", "</sub>"},
  };
  for (const FlowSpan& span : spans) {
    const std::string text = EscapeText(span.text);
    // A span with no text is skipped as a whole, so no empty link is written.
    if (text.empty()) continue;
    bool link = false;
    if (!span.uri.empty()) {
      const std::string uri = SafeExternalUri(span.uri);
      // When SafeExternalUri gives nothing back, the text is still written, only without a link.
      if (!uri.empty()) {
        body_ += "<a href=\"" + EscapeAttribute(uri) + "\">";
        link = true;
      }
    } else if (span.targetPage > 0) {
      int page = span.targetPage;
      // When the page count is known, a link past the last page points at the last page instead.
      if (Document().pageCount > 0) page = std::min(page, Document().pageCount);
      body_ += "<a filepos=";
      // The recorded position is where the placeholder's first digit goes, because it is taken
      // before the digits are appended.
      fixups_.push_back({body_.size(), page, span.targetY});
      body_ += Filepos(0);
      body_ += ">";
      link = true;
    }
    for (const auto& tag : kTags)
      if (span.style & tag.style) body_ += tag.open;
    AppendWithLineBreaks(body_, text, "<br/>");
    for (auto it = std::rbegin(kTags); it != std::rend(kTags); ++it)
      if (span.style & it->style) body_ += it->close;
    if (link) body_ += "</a>";
  }
}

// Returns the 1-based record number of the picture among images_, or 0 when the picture can't be
// used. Its bytes are appended to the spill file, which is opened on first use, so no picture
// stays held in memory.
uint32_t CReflowedMobiWriter::AddPicture(const std::shared_ptr<const ContentImageData>& original) {
  // Kindle devices refuse larger image records and transparency shows black on some of them.
  const std::shared_ptr<const ContentImageData> fitted = FitPictureForMobi(original);
  if (!fitted || !PictureExtension(fitted.get())) {
    ++picturesLeftOut_;
    return 0;
  }
  const ContentImageData& picture = *fitted;
  if (spill_ < 0) {
    spill_ = OpenUnnamedFile(FolderOf(bookPath_));
    if (spill_ < 0) {
      Fail(FlowBookResult::kWriteFailed,
           "cannot make a temporary file beside " + bookPath_ + ": " + std::strerror(errno));
      return 0;
    }
  }
  if (!WriteAllBytes(spill_, picture.bytes)) {
    Fail(FlowBookResult::kWriteFailed,
         "cannot write a temporary file beside " + bookPath_ + ": " + std::strerror(errno));
    return 0;
  }
  MobiImage image;
  image.fd = spill_;
  // The offset is the number of spill bytes written before this picture: a first picture of 1000
  // bytes lies at 0, and the next one at 1000.
  image.offset = spillSize_;
  image.size = picture.bytes.size();
  spillSize_ += image.size;
  images_.push_back(image);
  return static_cast<uint32_t>(images_.size());
}

// Pictures are matched by key first and then by the data pointer, so a repeated picture reuses its
// record. A result of 0 is cached too, so a picture that could not be fitted is not tried again.
uint32_t CReflowedMobiWriter::PictureRecord(const ContentImage& image) {
  if (!PictureExtension(image.data.get())) return 0;
  if (!image.key.empty()) {
    auto known = picturesByKey_.find(image.key);
    if (known != picturesByKey_.end()) return known->second;
  }
  auto known = picturesByData_.find(image.data);
  if (known != picturesByData_.end()) return known->second;
  const uint32_t record = AddPicture(image.data);
  if (!image.key.empty()) picturesByKey_.emplace(image.key, record);
  picturesByData_.emplace(image.data, record);
  return record;
}

bool CReflowedMobiWriter::Place(const FlowBlock& block, const std::vector<FlowPageMark>& marks) {
  if (finished_) return false;
  const bool listItem = block.kind == FlowBlockKind::ListItem;
  SetListDepth(listItem ? std::clamp(block.level, 1, kMaxListDepth) : 0);
  // A chapter begins on a page of its own.
  if (block.kind == FlowBlockKind::Heading && block.level <= 1 && !body_.empty())
    body_ += kPageBreak;
  // Page marks take places before any of the block's markup, so a page link lands at the block's
  // start.
  for (const FlowPageMark& mark : marks) NotePagePlace(mark.page, NewPlace());

  switch (block.kind) {
    case FlowBlockKind::Heading: {
      // The place is taken even when the heading has no visible text, so its contents entry still
      // has a target.
      NoteHeadingPlace(block, NewPlace());
      if (!HasVisibleText(block.spans)) break;
      // Levels are clamped to h1..h3, so level 5 gives "<h3>".
      const std::string tag = "h" + std::to_string(std::clamp(block.level, 1, 3));
      body_ += "<" + tag + ">";
      AppendInline(block.spans);
      body_ += "</" + tag + ">";
      break;
    }
    case FlowBlockKind::Paragraph:
      body_ += "<p>";
      AppendInline(block.spans);
      body_ += "</p>";
      break;
    case FlowBlockKind::ListItem: {
      body_ += "<p>";
      const std::string marker = EscapeText(CollapsedText(block.marker));
      if (!marker.empty()) body_ += marker + " ";
      AppendInline(block.spans);
      body_ += "</p>";
      break;
    }
    case FlowBlockKind::Code: {
      // Blank lines at both ends are trimmed; a block that is all blank lines leaves only
      // "<p></p>".
      std::size_t first = 0, last = block.lines.size();
      while (first < last && !HasVisibleText(block.lines[first])) ++first;
      while (last > first && !HasVisibleText(block.lines[last - 1])) --last;
      body_ += "<p>";
      for (std::size_t k = first; k < last; ++k) {
        if (k > first) body_ += "<br/>";
        body_ += CodeLine(block.lines[k]);
      }
      body_ += "</p>";
      break;
    }
    case FlowBlockKind::Figure: {
      const uint32_t record = PictureRecord(block.image);
      // Picture handling may have ended the writer, and then nothing more is written.
      if (finished_) return false;
      if (record != 0) {
        char markup[64];
        // The record number is zero-padded to five digits: record 7 gives recindex="00007".
        std::snprintf(markup, sizeof markup, "<p align=\"center\"><img recindex=\"%05u\" /></p>",
                      record);
        body_ += markup;
      }
      if (HasVisibleText(block.spans)) {
        body_ += "<p align=\"center\">";
        AppendInline(block.spans);
        body_ += "</p>";
      }
      break;
    }
    case FlowBlockKind::PageMarker:
      break;
  }
  return true;
}

// Order matters here: places and links must all be known before offsets are filled in, and the
// front matter must be complete before textStart is taken.
bool CReflowedMobiWriter::Finish(const std::vector<FlowPageMark>& trailingMarks) {
  if (finished_) return false;
  SetListDepth(0);
  for (const FlowPageMark& mark : trailingMarks) NotePagePlace(mark.page, NewPlace());

  // The front matter: the guide in the head, the title page and the contents page. Its offsets
  // are filled in once its length, and with it every offset of the text, is known.
  struct FrontFixup {
    std::size_t position;
    int place;  // -1: the start of the text; -2: the contents page
  };
  std::vector<FrontFixup> frontFixups;
  std::string front =
      "<html><head><guide><reference type=\"toc\" title=\"Table of Contents\" filepos=";
  // The "toc" guide entry points at the contents page (-2) and the "text" entry at the start of
  // the text (-1).
  frontFixups.push_back({front.size(), -2});
  front += Filepos(0);
  front += " /><reference type=\"text\" title=\"Text\" filepos=";
  frontFixups.push_back({front.size(), -1});
  front += Filepos(0);
  front += " /></guide></head><body>";
  front += "<h1 align=\"center\">" + EscapeText(Facts().title) + "</h1>";
  for (const std::string& author : Facts().authors)
    front += "<p align=\"center\">" + EscapeText(author) + "</p>";
  front += kPageBreak;
  // The front matter comes first in the book, so this offset within front is already the final
  // offset of the contents heading.
  const std::size_t contents = front.size();
  front += "<h2>Contents</h2>";
  std::vector<FlowTocEntry> toc = TableOfContents();
  // Without headings, the contents page lists the title, which leads to the start of the text.
  if (toc.empty()) toc.push_back({Facts().title, 1, -1});
  int depth = 1;
  for (const FlowTocEntry& entry : toc) {
    for (; depth < entry.depth; ++depth) front += "<blockquote>";
    for (; depth > entry.depth; --depth) front += "</blockquote>";
    front += "<p><a filepos=";
    frontFixups.push_back({front.size(), entry.place});
    front += Filepos(0);
    front += ">" + EscapeText(entry.label) + "</a></p>";
  }
  for (; depth > 1; --depth) front += "</blockquote>";
  front += kPageBreak;
  // Every placeholder has its final width already, so filling them in leaves textStart unchanged.
  const std::size_t textStart = front.size();

  // With textStart 2000 and places_[3] = 500, place 3 gives 2500; -1 and any place out of range
  // give textStart.
  const auto offsetOf = [&](int place) {
    if (place == -2) return contents;
    if (place < 0 || place >= static_cast<int>(places_.size())) return textStart;
    return textStart + places_[place];
  };
  for (const FrontFixup& fixup : frontFixups)
    front.replace(fixup.position, kFileposDigits, Filepos(offsetOf(fixup.place)));
  for (const Fixup& fixup : fixups_)
    body_.replace(fixup.position, kFileposDigits,
                  Filepos(offsetOf(ResolveLink(fixup.page, fixup.y))));

  MobiDocument document;
  document.title = Facts().title;
  document.text.reserve(front.size() + body_.size() + 16);
  document.text = std::move(front);
  document.text += body_;
  document.text += "</body></html>";
  // body_ has been copied into the document, so its memory is freed before the picture records are
  // written.
  body_.clear();
  body_.shrink_to_fit();
  for (const std::string& author : Facts().authors) document.meta.push_back({"author", author});
  for (const std::string& subject : Facts().subjects) document.meta.push_back({"subject", subject});
  if (!Facts().date.empty()) document.meta.push_back({"date", Facts().date});
  // The cover is added after the text's pictures, so its record number follows theirs.
  if (const auto cover = Cover()) {
    const uint32_t record = AddPicture(cover);
    if (finished_) return false;
    document.coverImage = record;
  }
  // A scan whose pictures are all too large would give a book of a title page alone.
  if (!HasText() && images_.empty())
    return Fail(FlowBookResult::kNoContent,
                "no text, and no picture could be made to fit a MOBI book");

  MobiBookSettings settings;
  settings.time = static_cast<uint32_t>(Options().now);
  const std::string identifier =
      Options().identifier.empty() ? MakeBookUuid() : Options().identifier;
  // The book's unique id is the identifier's hash cut to 32 bits.
  settings.uniqueId = static_cast<uint32_t>(std::hash<std::string>{}(identifier));
  settings.language = Facts().language;
  settings.locale = MobiLocale(Facts().language);

  std::string error;
  std::FILE* file = std::fopen(bookPath_.c_str(), "wb");
  bool written = file != nullptr;
  if (!file) error = std::strerror(errno);
  if (written) {
    MobiBookWriter writer(document, images_, settings);
    written = writer.Write(file, error);
    // A close error is reported only when writing had succeeded, so the first error is the one
    // kept.
    if (std::fclose(file) != 0 && written) {
      error = std::strerror(errno);
      written = false;
    }
  }
  if (!written)
    return Fail(FlowBookResult::kWriteFailed, "cannot write the book " + bookPath_ + ": " + error);
  // Marking the writer finished keeps the destructor from discarding the completed book; closing
  // the spill descriptor removes the picture file.
  finished_ = true;
  if (spill_ >= 0) ::close(spill_);
  spill_ = -1;
  return true;
}
