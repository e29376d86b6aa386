/*
 * Implements the half that every flow book writer shares, plus the text helpers both formats use.
 * BeginFlow gathers the book's facts from the document and calls the format's Begin. AddBlock
 * drops blocks that show nothing and carries page marks forward. It also holds back a first-page
 * picture until the next visible block decides whether that picture is the cover, and hands every
 * other block to Place. EndFlow settles the cover and the language and then calls Finish. The
 * places a format reports through NotePagePlace and NoteHeadingPlace feed ResolveLink and
 * TableOfContents. A std::exception or a failing format call ends in Fail, which records the first
 * failure and calls Discard once.
 */
#include "epub/FlowBook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "epub/XmlText.h"

namespace {

// A link aimed at y lands on a heading whose top is at most this far above y or below it:
// destinations usually sit a little above the heading they name.
constexpr double kHeadingAbove = 18;
constexpr double kHeadingBelow = 54;

// Counts the blank and the codes 9 to 13 (tab through carriage return).
bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Only ASCII letters change, so UTF-8 bytes pass through untouched and no locale is consulted.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The next code point of valid UTF-8 at text[i] (advancing i); U+FFFD for a bad byte.
uint32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // The lead byte picks the length: below 0x80 one byte, 0xC0 and up two, 0xE0 and up three, 0xF0
  // and up four. A continuation byte (0x80 to 0xBF) gives 0 and is bad, as is a sequence running
  // past the end. A bad byte advances i by one only.
  int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the lead's payload bits: for the three-byte lead 0xE2, 0x3F >> 2 is 0x0F,
  // leaving 0x2. Each continuation byte then adds six bits.
  uint32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (int k = 1; k < length; ++k) {
    // Only the lead is consumed, so the offending byte is read again as a new lead.
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  return c;
}

bool IsRightToLeftCodePoint(uint32_t c) {
  // These digits lie inside the Arabic block but are neutral, so a number alone sets no direction.
  if ((c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9)) return false;  // digits
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF);
}

// Letters of the scripts written left to right; punctuation, symbols, marks and digits are not.
bool IsLeftToRightLetter(uint32_t c) {
  if (c < 0x80) return IsAsciiLetter(static_cast<unsigned char>(c));
  // Below 0xC0 the non-ASCII code points are controls, symbols and punctuation; 0xD7 and 0xF7 are
  // the multiplication and division signs.
  if (c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x02B0 && c <= 0x036F) return false;  // modifier letters, combining marks
  if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, symbols, arrows, shapes
  if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
  if (c >= 0xE000 && c <= 0xF8FF) return false;  // private use
  if (c >= 0xFE00 && c <= 0xFE6F) return false;  // selectors, small and vertical forms
  if (c >= 0xFF00 && c <= 0xFF20) return false;  // full-width punctuation and digits
  if (c >= 0xFFF0 && c <= 0xFFFF) return false;
  if (c >= 0x1F000) return false;  // emoji and other pictographs
  // Whatever passes the exclusions is a left-to-right letter unless it is right to left. U+FFFD,
  // given for bad bytes, falls in the excluded 0xFFF0 to 0xFFFF range and stays neutral.
  return !IsRightToLeftCodePoint(c);
}

bool ValidDate(const std::string& date) {
  // Returns -1 when any character in the range is not a digit, so a non-digit fails every bound
  // check below.
  const auto digits = [&](std::size_t at, std::size_t count) {
    for (std::size_t k = at; k < at + count; ++k)
      if (!IsAsciiDigit(static_cast<unsigned char>(date[k]))) return -1;
    return std::atoi(date.substr(at, count).c_str());
  };
  if (date.size() != 4 && date.size() != 7 && date.size() != 10) return false;
  if (digits(0, 4) < 1) return false;
  if (date.size() >= 7) {
    // A missing "-" after the year gives month -1, which fails the range check; the day is handled
    // the same way.
    const int month = date[4] == '-' ? digits(5, 2) : -1;
    if (month < 1 || month > 12) return false;
  }
  if (date.size() == 10) {
    const int day = date[7] == '-' ? digits(8, 2) : -1;
    if (day < 1 || day > 31) return false;
  }
  return true;
}

// Empty values are dropped and a duplicate keeps its first position, so the list stays in
// first-seen order.
void AddUnique(std::vector<std::string>& list, std::string value) {
  if (!value.empty() && std::find(list.begin(), list.end(), value) == list.end())
    list.push_back(std::move(value));
}

// The depths of a table of contents as a tree can hold them: the first entry at the top, no
// entry more than one level below the one before it.
void NormalizeDepths(std::vector<FlowTocEntry>& entries) {
  int previous = 0;
  for (FlowTocEntry& entry : entries) {
    // For example, depths 3, 5, 2 become 1, 2, 2.
    entry.depth = std::clamp(entry.depth, 1, previous + 1);
    previous = entry.depth;
  }
}

}  // namespace

const char* DescribeFlowBookResult(FlowBookResult result) {
  // Any value not named here, kUnfinished included, leaves the switch and gets the "not finished"
  // text.
  switch (result) {
    case FlowBookResult::kWritten:
      return "book written";
    case FlowBookResult::kNoContent:
      return "no text or pictures found";
    case FlowBookResult::kWriteFailed:
      return "the book could not be written";
    case FlowBookResult::kUnfinished:
      break;
  }
  return "the book was not finished";
}

// ---- helpers ----

std::string CollapsedText(std::string_view text) {
  const std::string clean = CleanXmlText(text);
  std::string out;
  out.reserve(clean.size());
  // Set only after some output exists. The blank is written just before the next non-space
  // character, so "  a   b  " becomes "a b", with nothing at either end.
  bool space = false;
  for (char c : clean) {
    if (IsAsciiSpace(static_cast<unsigned char>(c))) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::string SpansText(const std::vector<FlowSpan>& spans) {
  std::string text;
  // AppendWithLineBreaks is given a blank as its line-break text; no separator is added between
  // spans here.
  for (const FlowSpan& span : spans) AppendWithLineBreaks(text, span.text, " ");
  return text;
}

bool HasVisibleText(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Any byte at or above 0x80 counts as visible, so any non-ASCII character does, even a
    // non-ASCII space. ASCII controls, the blank and DEL do not.
    if (c >= 0x80 || (c > 0x20 && c != 0x7F)) return true;
  }
  return false;
}

bool HasVisibleText(const std::vector<FlowSpan>& spans) {
  for (const FlowSpan& span : spans)
    if (HasVisibleText(span.text)) return true;
  return false;
}

std::string NormalizeLanguageTag(std::string_view tag) {
  std::size_t begin = 0, end = tag.size();
  while (begin < end && IsAsciiSpace(static_cast<unsigned char>(tag[begin]))) ++begin;
  while (end > begin && IsAsciiSpace(static_cast<unsigned char>(tag[end - 1]))) --end;
  std::string out(tag.substr(begin, end - begin));
  // So "en_US" and "en-US" come out alike.
  std::replace(out.begin(), out.end(), '_', '-');
  std::size_t start = 0;
  bool first = true;
  // Running while start <= size means an empty tag, a trailing dash or two dashes in a row yield
  // an empty subtag, and so "".
  while (start <= out.size()) {
    std::size_t dash = out.find('-', start);
    if (dash == std::string::npos) dash = out.size();
    const std::size_t length = dash - start;
    if (length < 1 || length > 8) return "";
    for (std::size_t k = start; k < dash; ++k) {
      const auto c = static_cast<unsigned char>(out[k]);
      // The first subtag must be letters only and is lowered; later subtags may hold digits and
      // keep their case, so "EN_US" gives "en-US".
      if (!IsAsciiLetter(c) && (first || !IsAsciiDigit(c))) return "";
      if (first) out[k] = Lower(out[k]);
    }
    first = false;
    start = dash + 1;
  }
  return out;
}

bool IsRightToLeftLanguage(std::string_view tag) {
  static constexpr std::string_view kRightToLeft[] = {"ar", "arc", "ckb", "dv",  "fa", "he", "iw",
                                                      "ji", "ps",  "sd",  "syr", "ug", "ur", "yi"};
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= tag.size();) {
    // Splits on both "-" and "_", so tags that were never normalized work too.
    std::size_t dash = tag.find_first_of("-_", start);
    if (dash == std::string_view::npos) dash = tag.size();
    parts.push_back(tag.substr(start, dash - start));
    start = dash + 1;
  }
  // A script subtag decides where it is given ("ku-Arab", "az-Latn").
  for (std::size_t k = 1; k < parts.size(); ++k) {
    if (parts[k].size() != 4) continue;
    for (std::string_view script : {"Arab", "Hebr", "Syrc", "Thaa", "Nkoo", "Adlm", "Rohg"})
      if (EqualsIgnoringCase(parts[k], script)) return true;
    // The first four-character subtag settles it: an unlisted script returns false even when the
    // language itself is on the list.
    return false;
  }
  // With no script subtag, the primary language decides, compared without case.
  for (std::string_view language : kRightToLeft)
    if (EqualsIgnoringCase(parts[0], language)) return true;
  return false;
}

int FirstStrongDirection(std::string_view text) {
  // Scans code points in order and stops at the first that is right to left or a left-to-right
  // letter; neutral characters and bad bytes are passed over.
  for (std::size_t i = 0; i < text.size();) {
    const uint32_t c = NextCodePoint(text, i);
    if (IsRightToLeftCodePoint(c)) return -1;
    if (IsLeftToRightLetter(c)) return 1;
  }
  return 0;
}

int FirstStrongDirection(const std::vector<FlowSpan>& spans) {
  for (const FlowSpan& span : spans)
    if (const int direction = FirstStrongDirection(span.text); direction != 0) return direction;
  return 0;
}

const char* PictureExtension(const ContentImageData* picture) {
  if (!picture) return nullptr;
  const std::string& bytes = picture->bytes;
  const auto startsWith = [&](std::string_view magic) {
    // The data must be longer than the signature, so bytes that are only the signature are
    // refused.
    return bytes.size() > magic.size() && bytes.compare(0, magic.size(), magic) == 0;
  };
  // The declared media type and the leading bytes must agree: PNG bytes declared as JPEG give
  // nullptr.
  if (picture->mediaType == "image/jpeg" && startsWith("\xFF\xD8\xFF")) return "jpg";
  if (picture->mediaType == "image/png" && startsWith("\x89PNG\r\n\x1A\n")) return "png";
  if (picture->mediaType == "image/gif" && (startsWith("GIF87a") || startsWith("GIF89a")))
    return "gif";
  return nullptr;
}

std::string SafeExternalUri(std::string_view uri) {
  while (!uri.empty() && IsAsciiSpace(static_cast<unsigned char>(uri.front())))
    uri.remove_prefix(1);
  while (!uri.empty() && IsAsciiSpace(static_cast<unsigned char>(uri.back()))) uri.remove_suffix(1);
  // The scheme ends at the first colon; without one there is no scheme and the result is "".
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos) return "";
  const std::string_view scheme = uri.substr(0, colon);
  std::string_view rest = uri.substr(colon + 1);
  if (EqualsIgnoringCase(scheme, "mailto")) {
    // mailto needs only something after the colon; the other schemes need "//" and a host.
    if (rest.empty()) return "";
  } else if (EqualsIgnoringCase(scheme, "http") || EqualsIgnoringCase(scheme, "https") ||
             EqualsIgnoringCase(scheme, "ftp")) {
    // A host must follow, one that a reader can look up: letters, digits, "-" and "." (and a
    // port). Anything else, however it were escaped, is no host (PDFs carry "links" made of
    // decorative glyphs).
    if (rest.size() < 3 || rest.compare(0, 2, "//") != 0 || rest[2] == '/' || rest[2] == '?' ||
        rest[2] == '#')
      return "";
    // The host runs to the first "/", "?" or "#". When none exists, npos minus 2 is a length that
    // substr clamps to the end. Any user part before the last "@" is then stripped.
    std::string_view host = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    const std::size_t at = host.rfind('@');
    if (at != std::string_view::npos) host.remove_prefix(at + 1);
    if (host.empty()) return "";
    for (const char c : host) {
      const auto u = static_cast<unsigned char>(c);
      // The '\0' test keeps strchr from matching the terminator of its set.
      if (!(IsAsciiLetter(u) || IsAsciiDigit(u) || (c != '\0' && std::strchr("-.:", c)))) return "";
    }
  } else {
    return "";
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto isHex = [](char c) {
    return IsAsciiDigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f') ||
           (c >= 'A' && c <= 'F');
  };
  std::string out;
  // The scheme is written in lower case, so "HTTPS:" becomes "https:".
  for (char c : scheme) out += Lower(c);
  out += ':';
  bool fragment = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    bool keep = IsAsciiLetter(c) || IsAsciiDigit(c) || std::strchr("-._~:/?@!$&'()*+,;=", c);
    // Only the first "#" stays as the fragment mark; any later one is encoded as "%23".
    if (c == '#' && !fragment) keep = fragment = true;
    // A "%" stays only where it starts an escape already.
    if (c == '%') keep = i + 2 < rest.size() && isHex(rest[i + 1]) && isHex(rest[i + 2]);
    if (keep) {
      out += static_cast<char>(c);
    } else {
      // A byte not kept becomes "%" and two upper-case hex digits: a blank (0x20) gives "%20", and
      // a "%" not followed by two hex digits gives "%25".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// ---- CFlowBookWriter ----

CFlowBookWriter::CFlowBookWriter(FlowBookOptions options) : options_(std::move(options)) {
  // A zero time stamp becomes the time the writer is made.
  if (options_.now == 0) options_.now = std::time(nullptr);
}

std::shared_ptr<const ContentImageData> CFlowBookWriter::Cover() const {
  // The caller's cover counts only if PictureExtension accepts it. Next comes the held first-page
  // picture, already checked when it was chosen, then an acceptable late cover. Null means the
  // title page serves.
  if (options_.cover && PictureExtension(options_.cover.get())) return options_.cover;
  if (coverPicture_) return coverPicture_;
  return lateCover_ && PictureExtension(lateCover_.get()) ? lateCover_ : nullptr;
}

bool CFlowBookWriter::Fail(FlowBookResult result, std::string message) {
  // Only the first failure records its result and message and calls Discard. Every call returns
  // false, so callers can return its result directly.
  if (state_ != State::kFailed) {
    state_ = State::kFailed;
    result_ = result;
    message_ = std::move(message);
    Discard();
  }
  return false;
}

void CFlowBookWriter::BeginFlow(const DocumentContent& document) {
  if (state_ != State::kNew) return;
  // The state opens before the work, so a failure inside lands in kFailed and later blocks are
  // ignored.
  state_ = State::kOpen;
  try {
    document_ = document;
    facts_.title = CollapsedText(document.title);
    if (facts_.title.empty()) facts_.title = CollapsedText(document.fileName);
    // So the title is never empty.
    if (facts_.title.empty()) facts_.title = "Untitled";
    for (const std::string& author : document.authors)
      AddUnique(facts_.authors, CollapsedText(author));
    AddUnique(facts_.subjects, CollapsedText(document.subject));
    std::size_t start = 0;
    // Keywords split on "," and ";". Running to start == size includes the last piece, and
    // AddUnique drops empty pieces from ",," or a trailing comma.
    while (start <= document.keywords.size()) {
      std::size_t end = document.keywords.find_first_of(",;", start);
      if (end == std::string::npos) end = document.keywords.size();
      AddUnique(facts_.subjects, CollapsedText(document.keywords.substr(start, end - start)));
      start = end + 1;
    }
    facts_.date = CollapsedText(document.date);
    if (!ValidDate(facts_.date)) facts_.date.clear();
    facts_.declaredLanguage = NormalizeLanguageTag(document.language);
    // Without a declared language, "en" holds until EndFlow may replace it with the flow's guess.
    facts_.language = facts_.declaredLanguage.empty() ? "en" : facts_.declaredLanguage;
    // One slot per outline entry, filled by the first heading that names it.
    outlinePlaces_.assign(document.outline.size(), -1);
    outlineHeadings_.assign(document.outline.size(), std::string());
    // Begin may already have failed with its own message; the generic one is used only if it did
    // not.
    if (!Begin() && state_ != State::kFailed)
      Fail(FlowBookResult::kWriteFailed, "the book could not be started");
  } catch (const std::exception&) {
    Fail(FlowBookResult::kWriteFailed, "out of memory while starting the book");
  }
}

void CFlowBookWriter::NotePage(int page) {
  // Only a page beyond every page seen so far moves things on. Reaching page 5 means pages 1 to 4
  // are complete, and PagesComplete is told 4.
  if (page <= maxPage_) return;
  maxPage_ = page;
  completeThrough_ = page - 1;
  PagesComplete(completeThrough_);
}

bool CFlowBookWriter::Shows(const FlowBlock& block) const {
  switch (block.kind) {
    case FlowBlockKind::Heading:
      // A heading without text still anchors the outline entry that names it.
      return HasVisibleText(block.spans) ||
             (block.outlineEntry >= 0 &&
              block.outlineEntry < static_cast<int>(document_.outline.size()));
    case FlowBlockKind::Paragraph:
    case FlowBlockKind::ListItem:
      return HasVisibleText(block.spans);
    case FlowBlockKind::Code:
      for (const std::string& line : block.lines)
        if (HasVisibleText(line)) return true;
      return false;
    case FlowBlockKind::Figure:
      // A figure shows if its picture has a usable format or its caption has text.
      return PictureExtension(block.image.data.get()) || HasVisibleText(block.spans);
    case FlowBlockKind::PageMarker:
      // Page markers never show; AddBlock handles them before Shows is asked.
      break;
  }
  return false;
}

void CFlowBookWriter::CountContent(const FlowBlock& block) {
  if (block.kind == FlowBlockKind::Figure && PictureExtension(block.image.data.get()))
    hasPicture_ = true;
  if (HasVisibleText(block.spans)) hasText_ = true;
  for (const std::string& line : block.lines)
    if (HasVisibleText(line)) hasText_ = true;
}

bool CFlowBookWriter::IsCoverCandidate(const FlowBlock& block) const {
  // Only when the caller gave no cover: a usable, captionless figure on page 1 at least
  // kCoverWidth wide.
  return !options_.cover && block.kind == FlowBlockKind::Figure && block.page == 1 &&
         block.relativeWidth >= kCoverWidth && PictureExtension(block.image.data.get()) &&
         !HasVisibleText(block.spans);
}

bool CFlowBookWriter::PlaceWithMarks(const FlowBlock& block) {
  std::vector<FlowPageMark> marks;
  // Swapping empties pendingMarks_, so each mark goes to exactly one block.
  marks.swap(pendingMarks_);
  return Place(block, marks);
}

bool CFlowBookWriter::PlaceHeld() {
  FlowBlock figure = std::move(*held_);
  held_.reset();
  std::vector<FlowPageMark> marks;
  marks.swap(heldMarks_);
  return Place(figure, marks);
}

bool CFlowBookWriter::TakeHeldAsCover() {
  coverPicture_ = held_->image.data;
  held_.reset();
  std::vector<FlowPageMark> marks;
  marks.swap(heldMarks_);
  // Marks the format refuses go to the front of pendingMarks_, ahead of marks gathered later,
  // keeping page order.
  if (!marks.empty() && !TakeCoverMarks(marks))
    pendingMarks_.insert(pendingMarks_.begin(), marks.begin(), marks.end());
  return true;
}

void CFlowBookWriter::AddBlock(FlowBlock&& block) {
  if (state_ != State::kOpen) return;
  try {
    if (block.kind == FlowBlockKind::PageMarker) {
      // A marker numbered zero or below adds no mark; NotePage ignores it too, since maxPage_
      // starts at 0.
      if (block.page > 0) {
        pendingMarks_.push_back({block.page, CollapsedText(block.label)});
        // emplace keeps the first label given for a page.
        if (!pendingMarks_.back().label.empty())
          pageLabels_.emplace(block.page, pendingMarks_.back().label);
      }
      NotePage(block.page);
      return;
    }
    // PagesComplete, called from here, is the format's and may end in Fail, hence the state check
    // below.
    NotePage(block.page);
    // A block that shows nothing leaves its page marks to the next one.
    if (state_ != State::kOpen || !Shows(block)) return;
    CountContent(block);
    // The next visible block decides the held picture. On the same page, the picture is placed
    // before this block; on a later page, the picture was the whole first page and becomes the
    // cover.
    if (held_) {
      // Anything else on the first page means its picture is part of the text.
      const bool ok = block.page == held_->page ? PlaceHeld() : TakeHeldAsCover();
      if (!ok) return;
    }
    // Only the first visible block can be held as the cover; every later one is placed at once.
    if (!coverDecided_) {
      coverDecided_ = true;
      if (IsCoverCandidate(block)) {
        held_ = std::move(block);
        // The marks before the held picture stay with it, and pendingMarks_ starts empty for what
        // follows.
        heldMarks_.swap(pendingMarks_);
        return;
      }
    }
    PlaceWithMarks(block);
  } catch (const std::exception&) {
    Fail(FlowBookResult::kWriteFailed, "out of memory while writing the book");
  }
}

void CFlowBookWriter::EndFlow(const FlowSummary& summary) {
  if (state_ != State::kOpen) return;
  try {
    // A picture still held at the end had nothing after it, so it becomes the cover.
    if (held_) TakeHeldAsCover();
    if (state_ != State::kOpen) return;
    // The cover picture counts as content, so a book of one full-page picture is still written.
    if (!hasText_ && !hasPicture_) {
      Fail(FlowBookResult::kNoContent, DescribeFlowBookResult(FlowBookResult::kNoContent));
      return;
    }
    if (facts_.declaredLanguage.empty()) {
      // Only an undeclared language takes the flow's guess, and "en" if that guess is no valid
      // tag.
      facts_.language = NormalizeLanguageTag(summary.language);
      if (facts_.language.empty()) facts_.language = "en";
    }
    std::vector<FlowPageMark> trailing;
    trailing.swap(pendingMarks_);
    // With the flow over, every page counts as complete. The pending marks were just swapped out
    // and the held ones emptied, so LinkResolvable is true for any page during Finish.
    completeThrough_ = INT_MAX;
    if (!Finish(trailing)) {
      if (state_ != State::kFailed)
        Fail(FlowBookResult::kWriteFailed, "the book could not be written");
      return;
    }
    // Success is recorded only if nothing failed during Finish.
    if (state_ == State::kOpen) {
      state_ = State::kWritten;
      result_ = FlowBookResult::kWritten;
      message_.clear();
    }
  } catch (const std::exception&) {
    Fail(FlowBookResult::kWriteFailed, "out of memory while finishing the book");
  }
}

void CFlowBookWriter::NotePagePlace(int page, int place) {
  // Pages zero and below are not recorded; emplace keeps the first place noted for a page.
  if (page > 0) pagePlaces_.emplace(page, place);
}

void CFlowBookWriter::NoteHeadingPlace(const FlowBlock& heading, int place) {
  const int entry = heading.outlineEntry;
  const bool hasEntry = entry >= 0 && entry < static_cast<int>(document_.outline.size());
  double top = heading.top;
  // A heading without its own top takes the y of its outline entry, but only when that entry
  // targets the heading's page.
  if (top < 0 && hasEntry && document_.outline[entry].targetPage == heading.page)
    top = document_.outline[entry].targetY;
  if (heading.page > 0 && top >= 0) {
    PageHeadings& headings = headingsByPage_[heading.page];
    headings.list.push_back({top, place});
    headings.sorted = false;
  }
  const std::string text = CollapsedText(SpansText(heading.spans));
  // The first heading placed for an outline entry wins.
  if (hasEntry && outlinePlaces_[entry] < 0) {
    outlinePlaces_[entry] = place;
    outlineHeadings_[entry] = text;
  }
  // Headings of level 2 or less that have text feed the fallback table of contents; a level below
  // 1 is raised to 1.
  if (heading.level <= 2 && !text.empty())
    headingToc_.push_back({text, std::max(1, heading.level), place});
}

int CFlowBookWriter::ResolveLink(int page, double y) const {
  if (page <= 0) return -1;
  if (y >= 0) {
    auto found = headingsByPage_.find(page);
    if (found != headingsByPage_.end()) {
      PageHeadings& headings = found->second;
      // Sorted lazily on first lookup; the map is mutable so this const method can sort it.
      if (!headings.sorted) {
        std::sort(headings.list.begin(), headings.list.end());
        headings.sorted = true;
      }
      // The nearest heading is the first at or below y or the last above it; of several at the
      // same height, the first in the text.
      const auto& list = headings.list;
      const auto below = std::lower_bound(list.begin(), list.end(), HeadingPlace{y, INT_MIN});
      const HeadingPlace* best = nullptr;
      // With headings at tops 100 and 150, y 120 finds 150 at 30 (within 54) and 100 at 20 (beyond
      // 18), so 150 wins. y 110 finds 150 at 40 and 100 at 10, and the one above wins.
      if (below != list.end() && below->top - y <= kHeadingBelow) best = &*below;
      if (below != list.begin()) {
        const auto above =
            std::lower_bound(list.begin(), below, HeadingPlace{std::prev(below)->top, INT_MIN});
        if (y - above->top <= kHeadingAbove && (!best || y - above->top < best->top - y))
          best = &*above;
      }
      if (best) return best->place;
    }
  }
  // Without a heading, the greatest page at or before `page` that has a marker is used; -1 when
  // none does.
  auto after = pagePlaces_.upper_bound(page);
  if (after == pagePlaces_.begin()) return -1;
  return std::prev(after)->second;
}

bool CFlowBookWriter::LinkResolvable(int page) const {
  if (page > completeThrough_) return false;
  // A pending or held mark at or before this page has not been placed, so that page's marker place
  // is still unknown.
  if (!pendingMarks_.empty() && pendingMarks_.front().page <= page) return false;
  if (!heldMarks_.empty() && heldMarks_.front().page <= page) return false;
  return true;
}

std::vector<FlowTocEntry> CFlowBookWriter::TableOfContents() const {
  const std::vector<OutlineEntry>& outline = document_.outline;
  if (outline.empty()) {
    std::vector<FlowTocEntry> entries = headingToc_;
    NormalizeDepths(entries);
    return entries;
  }
  std::vector<FlowTocEntry> entries(outline.size());
  std::vector<bool> placed(outline.size(), false);
  for (std::size_t k = 0; k < outline.size(); ++k) {
    const OutlineEntry& item = outline[k];
    FlowTocEntry& entry = entries[k];
    entry.depth = item.depth;
    // Labels fall back from the outline title to the placed heading's text, then the target page's
    // printed label or number, then the book title.
    entry.label = CollapsedText(item.title);
    if (entry.label.empty()) entry.label = outlineHeadings_[k];
    if (entry.label.empty() && item.targetPage > 0) {
      auto label = pageLabels_.find(item.targetPage);
      entry.label = label != pageLabels_.end() ? label->second : std::to_string(item.targetPage);
    }
    if (entry.label.empty()) entry.label = facts_.title;
    // The entry's heading place if one was placed, else its target page through ResolveLink with
    // no y.
    if (outlinePlaces_[k] >= 0) {
      entry.place = outlinePlaces_[k];
      placed[k] = true;
    } else if (item.targetPage > 0) {
      entry.place = ResolveLink(item.targetPage, -1);
      placed[k] = true;
    }
  }
  // An entry that leads nowhere (a grouping title) leads where the next one does; those after
  // the last one that leads anywhere (outline items that open web pages) are left out.
  int next = -1;
  bool haveNext = false;
  std::size_t kept = outline.size();
  // Walking backward, an unplaced entry takes the place of the next placed one. With placed flags
  // true, false, true, false, entries 0 to 2 are kept, entry 1 leads to entry 2's place, and entry
  // 3 is dropped.
  for (std::size_t k = outline.size(); k-- > 0;) {
    if (placed[k]) {
      next = entries[k].place;
      haveNext = true;
    } else if (haveNext) {
      entries[k].place = next;
    } else {
      // Moves only while no placed entry has been seen from the end, so it stops at the start of
      // the trailing unplaced run.
      kept = k;
    }
  }
  entries.resize(kept);
  // Outline depths can jump, and dropping the trailing entries leaves them as they were, so they
  // are normalized last.
  NormalizeDepths(entries);
  return entries;
}
