/*
 * Writes a reflowed EPUB 2 book straight into a zip archive. Begin opens the archive and writes
 * "mimetype" and the container. Place turns each block into XHTML pieces, packs them into numbered
 * part files and records an anchor for each page mark and heading. Finish adds the cover, the
 * title page, the style sheet, "toc.ncx" and "content.opf", then closes the archive. Internal
 * links stay in a part as numbered slots until LinkResolvable accepts their target page, so such
 * parts wait in waiting_ and can reach the archive out of number order. With spare cores,
 * compressor_ compresses entries but they are added in the order written.
 */
#include "epub/ReflowedEpubWriter.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "epub/MakeBookUuid.h"
#include "epub/PackageTemplates.h"
#include "epub/XmlText.h"

namespace {

// A width in ems, to the nearest half ("13.5", "14").
std::string HalfEms(double ems) {
  // Example: 13.3 em gives 27 halves and "13.5"; 14.1 gives 28 halves and "14". The clamp keeps
  // results between "0.5" and "200".
  const int halves = std::clamp(static_cast<int>(std::lround(ems * 2)), 1, 400);
  return std::to_string(halves / 2) + (halves % 2 ? ".5" : "");
}

// Begin cuts this tail off the head it builds, and ClosePart appends it to every part; the size
// budgets reserve its length.
constexpr std::string_view kPartTail = "</body>\n</html>\n";
// A block larger than a part can hold is cut into pieces of about this size.
constexpr std::size_t kPieceLimit = 32768;
// What a span may add around its text: style tags and a link's start and end tags.
constexpr std::size_t kSpanOverhead = 96;
// The most a link's start tag can grow when its target is filled in
// ("<a href=\"part65535.xhtml#pg4294967295\">" and some to spare).
constexpr std::size_t kSlotReserve = 48;
// What closing one open list level takes ("</li></ul>").
constexpr std::size_t kListClose = 10;
// Lists nest at most this deep; deeper items stay at this depth.
constexpr int kMaxListDepth = 8;
// The title in a part's head is cut to this many bytes.
constexpr std::size_t kHeadTitleLimit = 256;

// Finish appends the rules "img.w5" to "img.w100" to this text, and figures without an em width
// pick one of those classes. "p.cont" drops the indent from the later pieces of a cut paragraph.
constexpr std::string_view kStylesheet =
    "body { margin: 0 2%; }\n"
    "p { margin: 0; text-indent: 1.5em; }\n"
    "h1 + p, h2 + p, h3 + p, pre + p, ul + p, ol + p, div.figure + p, p.cont { text-indent: 0; }\n"
    "h1, h2, h3 { font-weight: bold; line-height: 1.2; text-indent: 0; "
    "page-break-after: avoid; }\n"
    "h1 { font-size: 1.6em; margin: 1em 0 0.8em 0; page-break-before: always; }\n"
    "h2 { font-size: 1.3em; margin: 1.2em 0 0.6em 0; }\n"
    "h3 { font-size: 1.1em; margin: 1em 0 0.5em 0; }\n"
    "ul.list, ol.list { list-style-type: none; margin: 0.4em 0 0.4em 1.2em; padding: 0; }\n"
    "li { margin: 0.15em 0; }\n"
    "pre { font-family: monospace; font-size: 0.85em; white-space: pre-wrap; "
    "word-wrap: break-word; margin: 0.6em 0; }\n"
    "code { font-family: monospace; }\n"
    "sup, sub { font-size: 0.75em; line-height: 0; }\n"
    "a { color: inherit; text-decoration: none; }\n"
    "a[href] { text-decoration: underline; }\n"
    "div.figure { margin: 0.8em 0; text-align: center; text-indent: 0; "
    "page-break-inside: avoid; }\n"
    "img { max-width: 100%; }\n"
    "p.caption { font-size: 0.9em; text-align: center; text-indent: 0; margin: 0.3em 0 0 0; }\n"
    "div.titlepage { text-align: center; margin-top: 20%; }\n"
    "div.titlepage h1 { font-size: 2em; page-break-before: avoid; }\n"
    "p.author { font-size: 1.25em; text-indent: 0; margin-top: 0.6em; }\n"
    "div.cover { text-align: center; }\n"
    "div.cover img { max-height: 100%; }\n";

// Part 0 is the cover page. Text parts count from 1 and get at least four digits: 7 gives
// "part0007.xhtml" and 12345 gives "part12345.xhtml".
std::string PartName(int number) {
  if (number == 0) return "cover.xhtml";
  char name[32];
  std::snprintf(name, sizeof name, "part%04d.xhtml", number);
  return name;
}

std::string PartId(int number) {
  char id[32];
  std::snprintf(id, sizeof id, "part%04d", number);
  return id;
}

// Counts "&" as 5 bytes, "<" and ">" as 4, and both quotes as 6, the lengths of their entities.
// CutPoint and EscapedSizeWithin count with it byte by byte.
std::size_t EscapedSize(char c) {
  switch (c) {
    case '&':
      return 5;
    case '<':
    case '>':
      return 4;
    case '"':
    case '\'':
      return 6;
    default:
      return 1;
  }
}

std::size_t EscapedSize(std::string_view text) {
  // Each of the five escaped characters adds its entity's length less one. Comparisons instead of
  // the switch, so that the loop over a block's text becomes vector code.
  std::size_t extra = 0;
  for (const char c : text) {
    // Example: "a<b&c" has 5 bytes, plus 3 for "<" and 4 for "&", 12 in all.
    extra += static_cast<std::size_t>((c == '&') * 4 + ((c == '<') | (c == '>')) * 3 +
                                      ((c == '"') | (c == '\'')) * 5);
  }
  return text.size() + extra;
}

// True for the 10xxxxxx bytes that continue a UTF-8 character; cuts move off these bytes so that
// no character is split.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// How much of `text` fits `budget` bytes once escaped: up to the last blank when one lies in the
// second half and `atBlank` is set, else up to a character boundary; at least one character.
std::size_t CutPoint(std::string_view text, std::size_t budget, bool atBlank) {
  std::size_t size = 0, i = 0, blank = std::string_view::npos;
  // Example with a budget of 8: for "abcde fgh" the scan stops at i = 8 with the blank at 5, past
  // the middle, so 5 is returned. For "ab cd&ef" the five-byte "&" stops the scan at i = 5, the
  // blank at 2 is not past the middle, and the cut falls at 5.
  while (i < text.size() && size + EscapedSize(text[i]) <= budget) {
    size += EscapedSize(text[i]);
    if (text[i] == ' ') blank = i;
    ++i;
  }
  if (i >= text.size()) return text.size();
  if (atBlank && blank != std::string_view::npos && blank > i / 2) return blank;
  while (i > 0 && IsContinuationByte(text[i])) --i;
  // Nothing fitted, because the budget is smaller than the first character's escaped size. The
  // first whole character is taken anyway, so callers always make progress.
  if (i == 0) {
    i = 1;
    while (i < text.size() && IsContinuationByte(text[i])) ++i;
  }
  return i;
}

std::size_t SpansSize(const std::vector<FlowSpan>& spans) {
  std::size_t size = 0;
  for (const FlowSpan& span : spans) size += kSpanOverhead + EscapedSize(span.text);
  return size;
}

// Whether the spans' markup takes at most `budget` bytes. A byte escapes to six at most, so the
// text is read only where that much would not fit (a block of a part's size, not a paragraph).
bool SpansFit(const std::vector<FlowSpan>& spans, std::size_t budget) {
  std::size_t most = 0;
  for (const FlowSpan& span : spans) most += kSpanOverhead + 6 * span.text.size();
  // Example: two spans of 1000 bytes each take at most 2 × 96 + 6 × 2000 = 12192 bytes. With a
  // budget above that, the text is never scanned.
  return most <= budget || SpansSize(spans) <= budget;
}

// The escaped size of `text` when it is at most `cap`; cap + 1 otherwise (having looked at no
// more than cap + 1 bytes).
std::size_t EscapedSizeWithin(std::string_view text, std::size_t cap) {
  std::size_t size = 0;
  for (char c : text) {
    size += EscapedSize(c);
    if (size > cap) return cap + 1;
  }
  return size;
}

// Each piece keeps the span's style and link target, so a link that is cut stays a link, with its
// own tags, in every piece.
FlowSpan SpanPiece(const FlowSpan& span, std::string_view text) {
  FlowSpan piece;
  piece.text = text;
  piece.style = span.style;
  piece.uri = span.uri;
  piece.targetPage = span.targetPage;
  piece.targetY = span.targetY;
  return piece;
}

// The spans in groups whose markup stays within `limit` bytes; a span too long for a group of
// its own is cut between words (or characters, for text without blanks).
std::vector<std::vector<FlowSpan>> SplitSpans(const std::vector<FlowSpan>& spans,
                                              std::size_t limit) {
  // Starts with one empty group for the first span to fill; used is the markup size of the last
  // group.
  std::vector<std::vector<FlowSpan>> groups(1);
  std::size_t used = 0;
  for (const FlowSpan& span : spans) {
    std::string_view rest = span.text;  // what is not placed yet
    while (!rest.empty()) {
      // What the group has left after this span's overhead; zero when even the overhead does not
      // fit.
      const std::size_t room = limit > used + kSpanOverhead ? limit - used - kSpanOverhead : 0;
      const std::size_t size = EscapedSizeWithin(rest, room);
      if (size <= room) {
        groups.back().push_back(SpanPiece(span, rest));
        used += kSpanOverhead + size;
        break;
      }
      // A span that does not fit a partly filled group moves on to a new group before it is cut at
      // all.
      if (used > 0) {
        groups.emplace_back();
        used = 0;
        continue;
      }
      // Alone in an empty group and still too long, the span is cut to fit the limit less the
      // overhead, preferably at a blank. Blanks at the cut are dropped from both sides, and the
      // remainder starts a new group. Example: with the 32768 limit, a 70000-byte span of plain
      // words becomes pieces of at most 32672 bytes.
      const std::size_t cut = CutPoint(rest, limit - kSpanOverhead, true);
      std::string_view head = rest.substr(0, cut);
      while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
      if (!head.empty()) groups.back().push_back(SpanPiece(span, head));
      groups.emplace_back();
      rest.remove_prefix(cut);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
  }
  // Empty groups arise when a cut leaves only blanks or when the spans have no text, and they are
  // dropped. One empty group is kept back so that callers still write one element.
  groups.erase(std::remove_if(groups.begin(), groups.end(),
                              [](const std::vector<FlowSpan>& group) { return group.empty(); }),
               groups.end());
  if (groups.empty()) groups.emplace_back();
  return groups;
}

// Code lines in groups within `limit` bytes; a line longer than that is cut into several.
std::vector<std::vector<std::string>> SplitLines(const std::vector<std::string>& lines,
                                                 std::size_t limit) {
  std::vector<std::vector<std::string>> groups(1);
  std::size_t used = 0;
  for (const std::string& original : lines) {
    std::string_view line = original;
    // A do-while, so that an empty line is kept as an empty entry costing one byte rather than
    // skipped.
    do {
      // Each line costs its escaped size plus one byte for the line break that Render puts between
      // lines.
      const std::size_t size = EscapedSizeWithin(line, limit) + 1;
      if (used + size > limit && used > 0) {
        groups.emplace_back();
        used = 0;
      }
      // A line longer than the limit is cut at character boundaries, with no preference for
      // blanks. Each cut piece is stored as a line of its own and, filling nearly the whole limit,
      // lands in a group of its own.
      const std::size_t cut = size <= limit ? line.size() : CutPoint(line, limit - 1, false);
      groups.back().emplace_back(line.substr(0, cut));
      used += EscapedSize(line.substr(0, cut)) + 1;
      line.remove_prefix(cut);
    } while (!line.empty());
  }
  return groups;
}

// The code's lines without blank lines before the first and after the last.
std::vector<std::string> TrimmedLines(const std::vector<std::string>& lines) {
  // HasVisibleText decides which lines count as blank. A block with no visible line gives an empty
  // list, which SplitLines turns into one empty group.
  std::size_t first = 0, last = lines.size();
  while (first < last && !HasVisibleText(lines[first])) ++first;
  while (last > first && !HasVisibleText(lines[last - 1])) --last;
  return std::vector<std::string>(lines.begin() + first, lines.begin() + last);
}

std::string CutToBytes(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // Example: with a limit of 200 and a two-byte character at bytes 199 and 200, byte 200 is a
  // continuation byte. The cut moves to 199, and the character is dropped whole.
  std::size_t cut = limit;
  while (cut > 0 && IsContinuationByte(text[cut])) --cut;
  return text.substr(0, cut);
}

// The list tags that lead from the open lists in `stack` to `piece`: lists deeper than its level
// closed, the item before it at its level closed, lists opened down to its level (each opened
// inside the open item above it). A piece that is not a list item closes every list.
std::string ListTransition(std::vector<bool>& stack, bool listItem, int level, bool ordered) {
  const auto close = [](bool isOrdered) { return isOrdered ? "</li></ol>" : "</li></ul>"; };
  std::string tags;
  // stack holds one entry per open list level, true for "ol". A list item at level L needs exactly
  // L levels open, and anything else needs none.
  const std::size_t target = listItem ? static_cast<std::size_t>(level) : 0;
  while (stack.size() > target) {
    tags += close(stack.back());
    stack.pop_back();
  }
  if (!listItem) return tags;
  // The item before at the same level is closed. When its list is of the other kind, that whole
  // list closes and a new one of the right kind opens below.
  if (stack.size() == target) {
    if (stack.back() != ordered) {
      tags += close(stack.back());
      stack.pop_back();
    } else {
      tags += "</li>";
    }
  }
  // Example: from no open lists, an unordered item at level 2 gets "<ul class="list"><li
  // class="nest"><ul class="list">", and the piece supplies its own "<li>". Intermediate levels
  // are always unordered. A following item at level 1 gets "</li></ul></li>", closing the nested
  // list and the nest item.
  while (stack.size() < target) {
    const bool isOrdered = stack.size() + 1 == target ? ordered : false;
    tags += isOrdered ? "<ol class=\"list\">" : "<ul class=\"list\">";
    stack.push_back(isOrdered);
    if (stack.size() < target) tags += "<li class=\"nest\">";
  }
  return tags;
}

// "normal" for a page numbered in digits, "front" for roman numerals, else "special".
const char* PageTargetType(const std::string& label) {
  // Up to nine digits counts as "normal", which keeps std::stol in NavigationText within range.
  // Any mix of the roman letters, in either case, counts as "front". Example: "12", "xiv" and
  // "A-3" give normal, front and special.
  if (!label.empty() && label.size() <= 9 &&
      std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return "normal";
  if (!label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
        return std::string_view("ivxlcdmIVXLCDM").find(c) != std::string_view::npos;
      }))
    return "front";
  return "special";
}

}  // namespace

CReflowedEpubWriter::CReflowedEpubWriter(std::string archivePath, FlowBookOptions options)
    : CFlowBookWriter(std::move(options)), archivePath_(std::move(archivePath)) {}

CReflowedEpubWriter::~CReflowedEpubWriter() {
  // A book that was begun but never finished is discarded, so no incomplete archive file is left.
  if (Started() && !finished_) Discard();
}

void CReflowedEpubWriter::Discard() {
  // finished_ is set first, so every later WriteEntry, Place or Finish returns false.
  if (finished_) return;
  finished_ = true;  // nothing more is written
  // The compressions under way finish before the archive closes.
  for (std::future<ZipWriter::PreparedEntry>& entry : compressing_) entry.wait();
  compressing_.clear();
  if (archiveOpen_) zip_.Finish();
  archiveOpen_ = false;
  ::unlink(archivePath_.c_str());
  open_ = Part{};
  waiting_.clear();
}

bool CReflowedEpubWriter::WriteEntry(const std::string& name, std::string bytes) {
  if (finished_) return false;
  const std::time_t now = Options().now;
  // Without spare cores, each entry is compressed and added on this thread in call order.
  if (!Options().spareCores) {
    if (!zip_.AddEntry(name, bytes, now))
      return Fail(FlowBookResult::kWriteFailed, "cannot write the book " + archivePath_);
    return true;
  }
  // The task holds the bytes through a shared pointer, so capturing them copies only the pointer,
  // and the bytes live until compression ends.
  auto data = std::make_shared<const std::string>(std::move(bytes));
  try {
    compressing_.push_back(compressor_.Post([this, name, data, now] {
      return ZipWriter::Prepare(name, *data, now, &zip_.Deflaters());
    }));
  } catch (const std::system_error&) {
    // No thread to be had: the entry is compressed here, after those before it.
    if (!AddCompressed(true)) return false;
    if (!zip_.AddPrepared(ZipWriter::Prepare(name, *data, now, &zip_.Deflaters())))
      return Fail(FlowBookResult::kWriteFailed, "cannot write the book " + archivePath_);
    return true;
  }
  // Adds the compressions that have finished, in order, and waits on the oldest when too many are
  // pending.
  return AddCompressed(false);
}

bool CReflowedEpubWriter::AddCompressed(bool all) {
  while (!compressing_.empty()) {
    std::future<ZipWriter::PreparedEntry>& oldest = compressing_.front();
    // Entries leave from the front only, so the archive keeps WriteEntry's call order, with
    // "mimetype" first. With all unset, an unfinished oldest entry stops the loop while at most
    // kCompressing are pending. Beyond that, get() blocks on it, which bounds how many entries are
    // held at once.
    if (!all && compressing_.size() <= kCompressing &&
        oldest.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      break;
    const ZipWriter::PreparedEntry entry = oldest.get();
    compressing_.pop_front();
    if (!zip_.AddPrepared(entry))
      return Fail(FlowBookResult::kWriteFailed, "cannot write the book " + archivePath_);
  }
  return true;
}

bool CReflowedEpubWriter::Begin() {
  // The options' identifier is used as given, and without one a new uuid is made. Either way it
  // gets the "urn:uuid:" prefix that "toc.ncx" and "content.opf" repeat.
  identifier_ =
      "urn:uuid:" + (Options().identifier.empty() ? MakeBookUuid() : Options().identifier);
  rightToLeft_ = IsRightToLeftLanguage(Facts().declaredLanguage);
  // The head of every part is an empty page built with the declared language. Its tail is cut off,
  // so it ends in the opening body tag.
  partHead_ = XhtmlFile(Facts().title, "", false);
  partHead_.resize(partHead_.size() - kPartTail.size());
  if (!zip_.Open(archivePath_))
    return Fail(FlowBookResult::kWriteFailed, "cannot create the book " + archivePath_);
  archiveOpen_ = true;
  // The two container-format files are the first entries, and "mimetype" must lead the archive.
  return WriteEntry("mimetype", std::string(package_templates::kMimetype)) &&
         WriteEntry("META-INF/container.xml", std::string(package_templates::kContainerXml));
}

std::string CReflowedEpubWriter::XhtmlFile(const std::string& title, const std::string& body,
                                           bool final) const {
  // final selects Facts().language for the pages written at the end (cover and title page) and
  // declaredLanguage for the part head built in Begin.
  const std::string& language = final ? Facts().language : Facts().declaredLanguage;
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
      "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"";
  if (!language.empty()) text += " xml:lang=\"" + language + "\"";
  if (IsRightToLeftLanguage(language)) text += " dir=\"rtl\"";
  // The title is cut to 256 bytes on a character boundary before it is escaped.
  text += ">\n<head>\n<title>" + EscapeXmlText(CutToBytes(title, kHeadTitleLimit)) +
          "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"stylesheet.css\"/>\n"
          "</head>\n<body>\n";
  text += body;
  text += kPartTail;
  return text;
}

std::string CReflowedEpubWriter::DirectionAttribute(const std::vector<FlowSpan>& spans) const {
  // The text's own direction where it differs from the book's (an Arabic quotation in an
  // English book, or the reverse).
  const int direction = FirstStrongDirection(spans);
  // A negative FirstStrongDirection means right to left and a positive one left to right. An
  // attribute is written only where that differs from the book's direction.
  if (direction < 0 && !rightToLeft_) return " dir=\"rtl\"";
  if (direction > 0 && rightToLeft_) return " dir=\"ltr\"";
  return "";
}

std::string CReflowedEpubWriter::MarkPrefix(const std::vector<FlowPageMark>& marks,
                                            std::vector<std::string>& ids) {
  std::string prefix;
  for (std::size_t k = 0; k < marks.size(); ++k) {
    // Ids "pg1", "pg2", ... count through the whole book via markCount_, so they stay unique
    // across parts. ids is appended to, never cleared, and TakeCoverMarks relies on that.
    ids.push_back("pg" + std::to_string(++markCount_));
    prefix += "<span id=\"" + ids.back() + "\"></span>";
  }
  return prefix;
}

std::string CReflowedEpubWriter::PictureFile(const ContentImage& image) {
  const ContentImageData* data = image.data.get();
  const char* extension = PictureExtension(data);
  // A picture with no extension is not written, and Render then leaves out the img.
  if (!extension) return "";
  // Each picture is written once, found first by its key and then by its data handle. Example: a
  // logo repeated on every page under one key gives a single "images/img0001" file and one
  // manifest item.
  if (!image.key.empty()) {
    auto known = picturesByKey_.find(image.key);
    if (known != picturesByKey_.end()) return known->second;
  }
  auto known = picturesByData_.find(image.data);
  if (known != picturesByData_.end()) return known->second;

  char name[48];
  std::snprintf(name, sizeof name, "images/img%04d.%s", ++pictureCount_, extension);
  // A failed write returns an empty name, as an unknown type does, and the picture is not
  // recorded.
  if (!WriteEntry(std::string("OEBPS/") + name, data->bytes)) return "";
  char id[32];
  std::snprintf(id, sizeof id, "img%04d", pictureCount_);
  pictures_.push_back({name, id, data->mediaType});
  if (!image.key.empty()) picturesByKey_.emplace(image.key, name);
  picturesByData_.emplace(image.data, name);
  return name;
}

void CReflowedEpubWriter::AppendInline(const std::vector<FlowSpan>& spans, Piece& piece) {
  static constexpr struct {
    uint8_t style;
    const char* open;
    const char* close;
  } kTags[] = {
      {kStyleBold, "<b>", "</b>"},
      {kStyleItalic, "<i>", "</i>"},
      {kStyleMonospace, "<code>", "</code>"},
      {kStyleSuperscript, "<sup>", "</sup>"},
      {kStyleSubscript, "<sub>", "</sub>"},
  };
  std::string& html = piece.html;
  for (const FlowSpan& span : spans) {
    const std::string text = EscapeXmlText(span.text);
    // A span whose escaped text is empty adds nothing, not even its link.
    if (text.empty()) continue;
    bool link = false;
    if (!span.uri.empty()) {
      const std::string uri = SafeExternalUri(span.uri);
      // A URI that SafeExternalUri returns empty is dropped, and the text is written without a
      // link.
      if (!uri.empty()) {
        html += "<a href=\"" + EscapeXmlText(uri) + "\">";
        link = true;
      }
    } else if (span.targetPage > 0) {
      // An internal link becomes "\x01", the slot's index and "\x02", because the part holding its
      // target may not exist yet; WritePart later puts the start tag there, while "</a>" is
      // written now. The target page is capped at the document's page count. needsPage keeps the
      // highest target page, so the part knows which page it waits for.
      int page = span.targetPage;
      if (Document().pageCount > 0) page = std::min(page, Document().pageCount);
      html += '\x01';
      html += std::to_string(slots_.size());
      html += '\x02';
      slots_.push_back({page, span.targetY});
      ++piece.slots;
      piece.needsPage = std::max(piece.needsPage, page);
      link = true;
    }
    // Style tags open in table order and close in reverse, so bold italic text becomes
    // "<b><i>...</i></b>" and the tags nest properly.
    for (const auto& tag : kTags)
      if (span.style & tag.style) html += tag.open;
    AppendWithLineBreaks(html, text, "<br/>");
    for (auto it = std::rbegin(kTags); it != std::rend(kTags); ++it)
      if (span.style & it->style) html += it->close;
    if (link) html += "</a>";
  }
}

std::vector<CReflowedEpubWriter::Piece> CReflowedEpubWriter::Render(const FlowBlock& block,
                                                                    const std::string& prefix,
                                                                    const std::string& headingId) {
  // A block that fits a part stays whole.
  const std::size_t budget = kPartLimit - partHead_.size() - kPartTail.size() - 1024;
  // The spans in the groups they are written in: the spans themselves where they fit (most
  // blocks), else the pieces SplitSpans cuts.
  std::vector<std::vector<FlowSpan>> split;
  // The group pointers point into spans or into split, which outlives them. Each case calls
  // groupsOf only once, so split is never replaced while its groups are in use. The prefix counts
  // against the budget too.
  const auto groupsOf = [&](const std::vector<FlowSpan>& spans) {
    std::vector<const std::vector<FlowSpan>*> groups;
    if (prefix.size() <= budget && SpansFit(spans, budget - prefix.size())) {
      groups.push_back(&spans);
      return groups;
    }
    split = SplitSpans(spans, kPieceLimit);
    for (const std::vector<FlowSpan>& group : split) groups.push_back(&group);
    return groups;
  };
  // Code keeps no direction attribute. Other blocks get one only where their text's direction
  // differs from the book's.
  const std::string dir =
      block.kind == FlowBlockKind::Code ? std::string() : DirectionAttribute(block.spans);
  std::vector<Piece> pieces;

  switch (block.kind) {
    case FlowBlockKind::Heading: {
      // Levels below 1 become h1, and levels above 3 become h3.
      const std::string tag = "h" + std::to_string(std::clamp(block.level, 1, 3));
      const auto groups = groupsOf(block.spans);
      for (std::size_t k = 0; k < groups.size(); ++k) {
        Piece& piece = pieces.emplace_back();
        piece.html = "<" + tag;
        // Only the first piece carries the heading id and the page-mark prefix, so every anchor
        // points at the start of the block.
        if (k == 0 && !headingId.empty()) piece.html += " id=\"" + headingId + "\"";
        piece.html += dir + ">";
        if (k == 0) piece.html += prefix;
        AppendInline(*groups[k], piece);
        piece.html += "</" + tag + ">\n";
      }
      break;
    }
    case FlowBlockKind::Paragraph: {
      const auto groups = groupsOf(block.spans);
      for (std::size_t k = 0; k < groups.size(); ++k) {
        Piece& piece = pieces.emplace_back();
        // Later pieces of a cut paragraph get class "cont", which the style sheet leaves
        // unindented, so the cut does not look like a new paragraph.
        piece.html = k == 0 ? "<p" + dir + ">" + prefix : "<p class=\"cont\"" + dir + ">";
        AppendInline(*groups[k], piece);
        piece.html += "</p>\n";
      }
      break;
    }
    case FlowBlockKind::ListItem: {
      const auto groups = groupsOf(block.spans);
      for (std::size_t k = 0; k < groups.size(); ++k) {
        Piece& piece = pieces.emplace_back();
        piece.listItem = true;
        // The level is clamped to between 1 and kMaxListDepth, so ListTransition always has at
        // least one list open for an item.
        piece.level = std::clamp(block.level, 1, kMaxListDepth);
        piece.ordered = block.ordered;
        piece.html = k == 0 ? "<li" + dir + ">" + prefix : "<li class=\"cont\"" + dir + ">";
        // The marker is written only once, before the first piece's text.
        const std::string marker = EscapeXmlText(CollapsedText(block.marker));
        if (k == 0 && !marker.empty())
          piece.html += "<span class=\"marker\">" + marker + "</span> ";
        AppendInline(*groups[k], piece);
        // No "</li>" is written here. The next piece's ListTransition or the part's CloseLists
        // closes the item, so nested lists can open inside it.
        piece.html += "\n";
      }
      break;
    }
    case FlowBlockKind::Code: {
      // Code is split by lines, not spans. An empty code block still gives one empty "<pre>"
      // carrying the prefix.
      const auto groups = SplitLines(TrimmedLines(block.lines), kPieceLimit);
      for (std::size_t k = 0; k < groups.size(); ++k) {
        Piece& piece = pieces.emplace_back();
        piece.html = "<pre>";
        if (k == 0) piece.html += prefix;
        for (std::size_t line = 0; line < groups[k].size(); ++line) {
          if (line > 0) piece.html += '\n';
          piece.html += EscapeXmlText(groups[k][line]);
        }
        piece.html += "</pre>\n";
      }
      break;
    }
    case FlowBlockKind::Figure: {
      // The picture is written or found before the pieces are made, so a failed write leaves a
      // figure holding only its caption.
      const std::string file = PictureFile(block.image);
      // Figures always go through SplitSpans. An empty caption gives one empty group, and so a
      // figure without a caption paragraph.
      const auto groups = SplitSpans(block.spans, kPieceLimit);
      for (std::size_t k = 0; k < groups.size(); ++k) {
        Piece& piece = pieces.emplace_back();
        piece.html = "<div class=\"figure\">";
        if (k == 0) {
          piece.html += prefix;
          if (!file.empty()) {
            // The picture keeps its share of the page's width, in steps of 5 %.
            const int width =
                std::clamp(static_cast<int>(block.relativeWidth * 20 + 0.5), 1, 20) * 5;
            // (A formula's alternative text is its words, row by row.)
            const std::string alt = EscapeXmlText(
                CutToBytes(CollapsedText(block.image.formula ? block.image.formulaText
                                                             : SpansText(block.spans)),
                           200));
            // (A formula is as wide as its signs need to be as large as the text's letters, in
            // steps of half an em; the screen's width at most.)
            const std::string size = block.emWidth > 0
                                         ? "style=\"width: " + HalfEms(block.emWidth) + "em\""
                                         : "class=\"w" + std::to_string(width) + "\"";
            // Example: a relative width of 0.43 gives 0.43 × 20 + 0.5 = 9.1, cut to 9, so the
            // class is "w45"; widths are clamped to between 5 and 100 %. A positive em width is
            // written as a style instead of the class.
            piece.html += "<img src=\"" + file + "\" alt=\"" + alt + "\" " + size + "/>";
          }
        }
        if (!groups[k].empty()) {
          piece.html += "<p class=\"caption\"" + dir + ">";
          AppendInline(groups[k], piece);
          piece.html += "</p>";
        }
        piece.html += "</div>\n";
      }
      break;
    }
    case FlowBlockKind::PageMarker:
      // A page marker renders no pieces and adds no HTML of its own.
      break;
  }
  return pieces;
}

int CReflowedEpubWriter::NewPlace(int part, std::string id) {
  // A place is an index into anchors_, holding the part number and the id inside it. Indexes grow
  // as the text is placed, so NavigationText uses them as reading order.
  anchors_.push_back({part, std::move(id)});
  return static_cast<int>(anchors_.size()) - 1;
}

std::string CReflowedEpubWriter::Href(int place) const {
  // An unknown place falls back to the start of the text, "part0001.xhtml".
  if (place < 0 || place >= static_cast<int>(anchors_.size())) return PartName(1);
  const Anchor& anchor = anchors_[place];
  return PartName(anchor.part) + "#" + anchor.id;
}

bool CReflowedEpubWriter::Place(const FlowBlock& block, const std::vector<FlowPageMark>& marks) {
  if (finished_) return false;
  std::vector<std::string> markIds;
  // The mark ids and the heading id are taken before rendering, because the first piece carries
  // them.
  const std::string prefix = MarkPrefix(marks, markIds);
  const std::string headingId =
      block.kind == FlowBlockKind::Heading ? "h" + std::to_string(++headingCount_) : "";
  const std::vector<Piece> pieces = Render(block, prefix, headingId);
  if (finished_) return false;  // a picture could not be written

  // A chapter starts a part of its own.
  if (block.kind == FlowBlockKind::Heading && block.level <= 1 &&
      open_.text.size() > partHead_.size() && !ClosePart())
    return false;
  // Anchors are registered after the first piece is added, because AddPiece may have opened a new
  // part and open_.number must name the part that holds them. A chapter does not close a part that
  // holds only its head.
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (!AddPiece(pieces[k])) return false;
    if (k > 0) continue;
    for (std::size_t m = 0; m < marks.size(); ++m) {
      const int place = NewPlace(open_.number, markIds[m]);
      NotePagePlace(marks[m].page, place);
      pageTargets_.push_back({marks[m].label, marks[m].page, place});
    }
    if (!headingId.empty()) NoteHeadingPlace(block, NewPlace(open_.number, headingId));
  }
  return true;
}

bool CReflowedEpubWriter::TakeCoverMarks(const std::vector<FlowPageMark>& marks) {
  // Marks on the cover page anchor to part 0, "cover.xhtml". Their ids are the last ones
  // MarkPrefix appended, and Finish writes the matching spans into the cover page.
  MarkPrefix(marks, coverMarkIds_);
  for (std::size_t m = 0; m < marks.size(); ++m) {
    const int place = NewPlace(0, coverMarkIds_[coverMarkIds_.size() - marks.size() + m]);
    NotePagePlace(marks[m].page, place);
    pageTargets_.push_back({marks[m].label, marks[m].page, place});
  }
  return true;
}

bool CReflowedEpubWriter::OpenPart() {
  open_ = Part{};
  // Parts are numbered from 1 in the order they are opened.
  open_.number = ++partCount_;
  open_.text = partHead_;
  // openSize_ counts the text plus kSlotReserve for each link slot, the most a slot can grow when
  // WritePart fills it.
  openSize_ = open_.text.size();
  return true;
}

std::string CReflowedEpubWriter::CloseLists() { return ListTransition(lists_, false, 0, false); }

bool CReflowedEpubWriter::AddPiece(const Piece& piece) {
  if (open_.number == 0) OpenPart();
  // The list transition is worked out on a copy, because it must be recomputed from no open lists
  // if the piece moves to a new part.
  std::vector<bool> stack = lists_;
  std::string tags = ListTransition(stack, piece.listItem, piece.level, piece.ordered);
  const std::size_t grown = tags.size() + piece.html.size() + piece.slots * kSlotReserve;
  // Reserves the closing tags of every list level the piece leaves open, plus the part tail, so
  // they still fit once the part closes. A part holding only its head takes the piece whatever its
  // size.
  const std::size_t closing = (piece.listItem ? piece.level : 0) * kListClose + kPartTail.size();
  if (openSize_ + grown + closing > kPartLimit && open_.text.size() > partHead_.size()) {
    if (!ClosePart()) return false;
    OpenPart();
    stack.clear();
    // In the new part the lists restart from the top, so an item deep in a list reopens all its
    // levels.
    tags = ListTransition(stack, piece.listItem, piece.level, piece.ordered);
  }
  lists_ = std::move(stack);
  open_.text += tags;
  open_.text += piece.html;
  openSize_ += tags.size() + piece.html.size() + piece.slots * kSlotReserve;
  if (piece.slots > 0) {
    open_.hasSlots = true;
    open_.needsPage = std::max(open_.needsPage, piece.needsPage);
  }
  return true;
}

bool CReflowedEpubWriter::ClosePart() {
  if (open_.number == 0) return true;
  // Lists still open are closed before the tail, so that every tag in the part is closed.
  open_.text += CloseLists();
  open_.text += kPartTail;
  Part part = std::move(open_);
  open_ = Part{};
  openSize_ = 0;
  // A part without links, or whose highest target page LinkResolvable accepts, is written now. Any
  // other part waits under its needsPage.
  if (!part.hasSlots || LinkResolvable(part.needsPage)) return WritePart(part);
  waiting_.emplace(part.needsPage, std::move(part));
  return true;
}

bool CReflowedEpubWriter::WritePart(Part& part) {
  if (part.hasSlots) {
    std::string text;
    // Leaves room for an eighth more text, since each slot grows into a full start tag.
    text.reserve(part.text.size() + part.text.size() / 8);
    std::size_t at = 0;
    for (std::size_t slot = part.text.find('\x01'); slot != std::string::npos;
         slot = part.text.find('\x01', at)) {
      const std::size_t end = part.text.find('\x02', slot);
      text.append(part.text, at, slot - at);
      // The slot "\x01" "12" "\x02" reads slots_[12]. ResolveLink turns its page and y into a
      // place, and Href turns that into a part name and anchor id.
      const LinkSlot& link = slots_[std::stoul(part.text.substr(slot + 1, end - slot - 1))];
      text += "<a href=\"" + EscapeXmlText(Href(ResolveLink(link.page, link.y))) + "\">";
      at = end + 1;
    }
    text.append(part.text, at, std::string::npos);
    part.text = std::move(text);
  }
  return WriteEntry("OEBPS/" + PartName(part.number), std::move(part.text));
}

bool CReflowedEpubWriter::FlushWaiting(bool all) {
  // Parts leave lowest needsPage first for as long as their targets can be resolved. With all set,
  // the rest are written regardless, at the end of the book.
  while (!waiting_.empty() && (all || LinkResolvable(waiting_.begin()->first))) {
    Part part = std::move(waiting_.begin()->second);
    waiting_.erase(waiting_.begin());
    if (!WritePart(part)) return false;
  }
  return true;
}

void CReflowedEpubWriter::PagesComplete(int) {
  // Called as pages are completed. The page number is not needed, since each waiting part is
  // checked with LinkResolvable.
  if (!finished_) FlushWaiting(false);
}

bool CReflowedEpubWriter::Finish(const std::vector<FlowPageMark>& trailingMarks) {
  if (finished_) return false;
  // Pages that begin after the last block are anchored at the end of the text.
  if (!trailingMarks.empty() && (open_.number != 0 || Cover())) {
    std::vector<std::string> ids;
    const std::string prefix = MarkPrefix(trailingMarks, ids);
    const int part = open_.number;
    if (part != 0) {
      open_.text += CloseLists();
      open_.text += "<div>" + prefix + "</div>\n";
    } else {
      coverMarkIds_.insert(coverMarkIds_.end(), ids.begin(), ids.end());
    }
    for (std::size_t m = 0; m < trailingMarks.size(); ++m) {
      const int place = NewPlace(part, ids[m]);
      NotePagePlace(trailingMarks[m].page, place);
      pageTargets_.push_back({trailingMarks[m].label, trailingMarks[m].page, place});
    }
  }
  // Every remaining part is written before the cover, the title page and the package files,
  // whether or not its links could be resolved.
  if (!ClosePart() || !FlushWaiting(true)) return false;

  const std::string& title = Facts().title;
  if (const auto cover = Cover()) {
    // A cover that the text shows as well (cover art set on the first page) is stored once.
    const auto inText = picturesByData_.find(cover);
    // Example: cover art also shown on page one was already written as "images/img0001" with id
    // "img0001", so the cover page points there and no second copy is written. Otherwise the cover
    // is stored as "images/cover." plus its extension under the id "cover-image", which
    // PackageText lists on its own.
    const bool shared = inText != picturesByData_.end();
    coverFile_ =
        shared ? inText->second : std::string("images/cover.") + PictureExtension(cover.get());
    coverId_ = "cover-image";
    if (shared) {
      for (const ManifestItem& picture : pictures_)
        if (picture.href == coverFile_) coverId_ = picture.id;
    }
    std::string body = "<div class=\"cover\">";
    for (const std::string& id : coverMarkIds_) body += "<span id=\"" + id + "\"></span>";
    body += "<img src=\"" + coverFile_ + "\" alt=\"" + EscapeXmlText(CutToBytes(title, 200)) +
            "\"/></div>\n";
    if ((!shared && !WriteEntry("OEBPS/" + coverFile_, cover->bytes)) ||
        !WriteEntry("OEBPS/cover.xhtml", XhtmlFile(title, body, true)))
      return false;
  }
  std::string titlePage = "<div class=\"titlepage\">\n<h1>" + EscapeXmlText(title) + "</h1>\n";
  for (const std::string& author : Facts().authors)
    titlePage += "<p class=\"author\">" + EscapeXmlText(author) + "</p>\n";
  titlePage += "</div>\n";
  if (!WriteEntry("OEBPS/titlepage.xhtml", XhtmlFile(title, titlePage, true)) ||
      !WriteEntry("OEBPS/stylesheet.css",
                  [] {
                    std::string css(kStylesheet);
                    // Adds the twenty width classes, "img.w5" to "img.w100", that figures refer
                    // to.
                    for (int width = 5; width <= 100; width += 5)
                      css += "img.w" + std::to_string(width) +
                             " { width: " + std::to_string(width) + "%; }\n";
                    return css;
                  }()) ||
      !WriteEntry("OEBPS/toc.ncx", NavigationText(TableOfContents())) ||
      !WriteEntry("OEBPS/content.opf", PackageText()))
    return false;
  // All pending compressions are added before the zip is finished. archiveOpen_ is cleared first,
  // so Discard cannot finish the archive a second time.
  if (!AddCompressed(true)) return false;
  archiveOpen_ = false;
  if (!zip_.Finish())
    return Fail(FlowBookResult::kWriteFailed, "cannot write the book " + archivePath_);
  finished_ = true;
  return true;
}

std::string CReflowedEpubWriter::NavigationText(const std::vector<FlowTocEntry>& tocEntries) const {
  std::vector<FlowTocEntry> toc = tocEntries;
  // A book without headings still needs one entry. The title, at depth 1, leads to the start of
  // the text or to the title page.
  if (toc.empty()) toc.push_back({Facts().title, 1, -1});

  // Where each entry leads, and its rank in reading order (cover, title page, text).
  using Order = std::pair<int, int>;
  // Rank 0 is for anchors on the cover page, 1 for the title page, and 2 for the text, ordered by
  // anchor index. An unknown place means the start of the text, or the title page when there is no
  // text.
  const auto orderOf = [&](int place) -> Order {
    if (place >= 0 && place < static_cast<int>(anchors_.size()))
      return {anchors_[place].part == 0 ? 0 : 2, place};
    return partCount_ > 0 ? Order{2, -1} : Order{1, 0};
  };
  const auto sourceOf = [&](int place) {
    if (place < 0 && partCount_ == 0) return std::string("titlepage.xhtml");
    return Href(place);
  };
  // Each distinct destination gets one playOrder, numbered from 1 in reading order, and navigation
  // points and page targets leading to the same place share it. Example: two headings at place 3
  // and a cover mark at place 0 give (0,0) → 1 and (2,3) → 2.
  std::map<Order, int> playOrders;
  for (const FlowTocEntry& entry : toc) playOrders.emplace(orderOf(entry.place), 0);
  for (const PageTarget& target : pageTargets_) playOrders.emplace(orderOf(target.place), 0);
  int next = 0;
  for (auto& [order, number] : playOrders) number = ++next;

  int depth = 0;
  for (const FlowTocEntry& entry : toc) depth = std::max(depth, entry.depth);
  // dtb:maxPageNumber is the highest numeric label, or the page number where a target has no
  // label. Roman and other labels do not count.
  long maxPage = 0;
  for (const PageTarget& target : pageTargets_)
    if (target.label.empty() || std::string_view(PageTargetType(target.label)) == "normal")
      maxPage =
          std::max<long>(maxPage, target.label.empty() ? target.page : std::stol(target.label));

  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx 2005-1//EN\" "
      "\"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd\">\n"
      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"" +
      Facts().language + "\">\n<head>\n<meta name=\"dtb:uid\" content=\"" +
      EscapeXmlText(identifier_) + "\"/>\n<meta name=\"dtb:depth\" content=\"" +
      std::to_string(depth) + "\"/>\n<meta name=\"dtb:totalPageCount\" content=\"" +
      std::to_string(pageTargets_.size()) + "\"/>\n<meta name=\"dtb:maxPageNumber\" content=\"" +
      std::to_string(maxPage) + "\"/>\n</head>\n<docTitle><text>" + EscapeXmlText(Facts().title) +
      "</text></docTitle>\n";
  for (const std::string& author : Facts().authors)
    text += "<docAuthor><text>" + EscapeXmlText(author) + "</text></docAuthor>\n";

  text += "<navMap>\n";
  int open = 0;
  // An entry at depth d first closes every open point at depth d or deeper. Example: depths 1, 2,
  // 1 nest the second entry in the first and close both before the third.
  for (std::size_t k = 0; k < toc.size(); ++k) {
    const FlowTocEntry& entry = toc[k];
    for (; open >= entry.depth; --open) text += "</navPoint>\n";
    text += "<navPoint id=\"np" + std::to_string(k + 1) + "\" playOrder=\"" +
            std::to_string(playOrders[orderOf(entry.place)]) + "\"><navLabel><text>" +
            EscapeXmlText(entry.label) + "</text></navLabel><content src=\"" +
            EscapeXmlText(sourceOf(entry.place)) + "\"/>\n";
    open = entry.depth;
  }
  for (; open > 0; --open) text += "</navPoint>\n";
  text += "</navMap>\n";

  // A pageList is written only when page marks were placed.
  if (!pageTargets_.empty()) {
    text += "<pageList>\n";
    // A value may stand for one page only; labels that start again (front matter numbered 1, 2,
    // ... and then the text numbered from 1) keep their labels but not their values.
    std::set<long> values;
    for (std::size_t k = 0; k < pageTargets_.size(); ++k) {
      const PageTarget& target = pageTargets_[k];
      // A target without a label shows its page number.
      const std::string label = target.label.empty() ? std::to_string(target.page) : target.label;
      const std::string type = PageTargetType(label);
      text += "<pageTarget id=\"pt" + std::to_string(k + 1) + "\" type=\"" + type + "\"";
      // std::stol stays in range because "normal" labels have at most nine digits.
      if (type == "normal" && values.insert(std::stol(label)).second)
        text += " value=\"" + std::to_string(std::stol(label)) + "\"";
      text += " playOrder=\"" + std::to_string(playOrders[orderOf(target.place)]) +
              "\"><navLabel><text>" + EscapeXmlText(label) + "</text></navLabel><content src=\"" +
              EscapeXmlText(sourceOf(target.place)) + "\"/></pageTarget>\n";
    }
    text += "</pageList>\n";
  }
  text += "</ncx>\n";
  return text;
}

std::string CReflowedEpubWriter::PackageText() const {
  // The identifier id "BookId" matches unique-identifier. The manifest lists the fixed files
  // first, then the cover image if it is not already among the pictures, then the parts and the
  // pictures.
  const FlowBookFacts& facts = Facts();
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
      "unique-identifier=\"BookId\">\n"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:opf=\"http://www.idpf.org/2007/opf\">\n"
      "<dc:title>" +
      EscapeXmlText(facts.title) + "</dc:title>\n";
  for (const std::string& author : facts.authors)
    text += "<dc:creator opf:role=\"aut\">" + EscapeXmlText(author) + "</dc:creator>\n";
  for (const std::string& subject : facts.subjects)
    text += "<dc:subject>" + EscapeXmlText(subject) + "</dc:subject>\n";
  if (!facts.date.empty()) text += "<dc:date>" + facts.date + "</dc:date>\n";
  text += "<dc:language>" + facts.language + "</dc:language>\n";
  text += "<dc:identifier id=\"BookId\" opf:scheme=\"UUID\">" + EscapeXmlText(identifier_) +
          "</dc:identifier>\n";
  const auto cover = Cover();
  if (cover) text += "<meta name=\"cover\" content=\"" + coverId_ + "\"/>\n";
  text += "</metadata>\n<manifest>\n";
  const auto item = [](const std::string& id, const std::string& href, const std::string& type) {
    return "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"" + type + "\"/>\n";
  };
  text += item("ncx", "toc.ncx", "application/x-dtbncx+xml");
  text += item("css", "stylesheet.css", "text/css");
  if (cover) {
    text += item("cover", "cover.xhtml", "application/xhtml+xml");
    // A shared cover already appears among pictures_, so only a separately stored cover gets an
    // item of its own.
    if (coverId_ == "cover-image") text += item(coverId_, coverFile_, cover->mediaType);
  }
  text += item("titlepage", "titlepage.xhtml", "application/xhtml+xml");
  for (int part = 1; part <= partCount_; ++part)
    text += item(PartId(part), PartName(part), "application/xhtml+xml");
  for (const ManifestItem& picture : pictures_)
    text += item(picture.id, picture.href, picture.mediaType);
  text += "</manifest>\n<spine toc=\"ncx\">\n";
  // Reading order is the cover page when there is one, then the title page, then the parts by
  // number, whatever order they reached the archive in.
  if (cover) text += "<itemref idref=\"cover\"/>\n";
  text += "<itemref idref=\"titlepage\"/>\n";
  for (int part = 1; part <= partCount_; ++part)
    text += "<itemref idref=\"" + PartId(part) + "\"/>\n";
  text += "</spine>\n<guide>\n";
  text += std::string("<reference type=\"cover\" title=\"Cover\" href=\"") +
          (cover ? "cover.xhtml" : "titlepage.xhtml") + "\"/>\n";
  text += "<reference type=\"title-page\" title=\"Title Page\" href=\"titlepage.xhtml\"/>\n";
  if (partCount_ > 0)
    text += "<reference type=\"text\" title=\"Text\" href=\"" + PartName(1) + "\"/>\n";
  text += "</guide>\n</package>\n";
  return text;
}
