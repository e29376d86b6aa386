#include "reflow/CReflow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reflow/HyphenJoiner.h"
#include "reflow/LanguageGuess.h"
#include "reflow/PageLayout.h"
#include "reflow/RunningLines.h"
#include "reflow/SpareLists.h"
#include "reflow/TextScan.h"

namespace {

// Edge lines of this many written pages stay for judging the next pages' headers.
constexpr size_t kEdgeHistory = 4;
// Bytes of the longest text taken for an outline title.
constexpr size_t kLongestTitle = 400;
// A label in bold at a line's start is at most this many words.
constexpr size_t kLabelWords = 4;

bool Inside(const ContentBox& box, double x, double y) {
  return x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1;
}

// A page as it waits in the window: what the flow needs of it, already filtered.
struct WindowPage {
  int number = 0;
  std::string label;
  ContentBox crop;
  // The kept words' characters, one word after the other; the words' texts are views into it.
  // Held by pointer, so that the characters stay where they are when the page moves, and shared,
  // so that a block that runs on past the page can keep them instead of a copy.
  std::shared_ptr<char[]> text;
  size_t textBytes = 0;
  std::vector<LayoutWord> words;     // horizontal text of the main flow
  std::vector<LayoutWord> aside;     // rotated text, in its own reading frame
  std::vector<ContentImage> images;  // figures
  std::vector<ContentLink> links;
};

// Links found by position through a coarse grid, so that many links and many words do not
// compare every pair. A cell keeps at most kPerCell links: a page that piles more links on one
// spot (no real page does) loses the rest rather than making every word test them all.
class CLinkGrid {
 public:
  CLinkGrid(const std::vector<ContentLink>& links, const ContentBox& area) : links_(links) {
    if (links.empty()) return;  // most pages: no grid to make
    cells_.resize(kCells * kCells);
    x0_ = area.x0, y0_ = area.y0;
    cw_ = std::max(area.Width(), 1.0) / kCells, ch_ = std::max(area.Height(), 1.0) / kCells;
    for (size_t i = 0; i < links.size(); ++i) {
      const ContentBox& b = links[i].box;
      const int cx0 = Cell(b.x0, x0_, cw_), cx1 = Cell(b.x1, x0_, cw_);
      const int cy0 = Cell(b.y0, y0_, ch_), cy1 = Cell(b.y1, y0_, ch_);
      for (int y = cy0; y <= cy1; ++y) {
        for (int x = cx0; x <= cx1; ++x) {
          std::vector<int>& cell = cells_[y * kCells + x];
          if (cell.size() < kPerCell) cell.push_back(static_cast<int>(i));
        }
      }
    }
  }
  int Find(double x, double y) const {
    if (links_.empty()) return -1;
    for (int i : cells_[Cell(y, y0_, ch_) * kCells + Cell(x, x0_, cw_)]) {
      if (Inside(links_[i].box, x, y)) return i;
    }
    return -1;
  }

 private:
  static constexpr int kCells = 32;
  static constexpr size_t kPerCell = 64;
  static int Cell(double v, double origin, double step) {
    return std::clamp(static_cast<int>((v - origin) / step), 0, kCells - 1);
  }
  const std::vector<ContentLink>& links_;
  double x0_ = 0, y0_ = 0, cw_ = 1, ch_ = 1;
  std::vector<std::vector<int>> cells_;
};

// Turns a box of rotated text into its own reading frame (x along the text, y down the lines).
ContentBox ToReadingFrame(const ContentBox& b, int rotation) {
  switch (rotation) {
    case 90:
      return {-b.y1, b.x0, -b.y0, b.x1};
    case 180:
      return {-b.x1, -b.y1, -b.x0, -b.y0};
    case 270:
      return {b.y0, -b.x1, b.y1, -b.x0};
    default:
      return b;
  }
}

// A most-common-value counter over values rounded to a step. Values mostly come in runs (the
// words of a page are mostly of one size), so a run is summed before it goes into the map; the
// map keeps any number of distinct values at a logarithmic cost.
class CMode {
 public:
  explicit CMode(double step) : step_(step) {}
  void Add(double v, long weight = 1) {
    // The same value as the last one has the same key (and most values repeat the last).
    if (!(v == lastValue_)) lastValue_ = v, lastKey_ = static_cast<long>(std::lround(v / step_));
    Count(lastKey_, weight);
  }
  bool Empty() const { return counts_.empty() && !runOpen_; }
  void Merge(const CMode& other) {
    for (const auto& [value, count] : other.counts_) Count(value, count);
    if (other.runOpen_) Count(other.runKey_, other.runWeight_);
  }
  // The most common value (the smallest of equally common ones).
  double Value(double fallback) const {
    if (Empty()) return fallback;
    long bestKey = 0, bestCount = -1;
    for (const auto& [key, count] : counts_) {
      const long n = count + (runOpen_ && key == runKey_ ? runWeight_ : 0);
      if (n > bestCount) bestKey = key, bestCount = n;
    }
    if (runOpen_ && !counts_.contains(runKey_) &&
        (runWeight_ > bestCount || (runWeight_ == bestCount && runKey_ < bestKey))) {
      bestKey = runKey_;
    }
    return static_cast<double>(bestKey) * step_;
  }

 private:
  void Count(long key, long weight) {
    if (runOpen_ && key == runKey_) {
      runWeight_ += weight;
      return;
    }
    if (runOpen_) counts_[runKey_] += runWeight_;
    runOpen_ = true, runKey_ = key, runWeight_ = weight;
  }

  double step_;
  std::map<long, long> counts_;
  bool runOpen_ = false;  // the last values counted, not yet in the map
  long runKey_ = 0, runWeight_ = 0;
  double lastValue_ = std::numeric_limits<double>::quiet_NaN();  // the last value added, and
  long lastKey_ = 0;                                             // its key
};

// Characters that must outlive the page they were read from (the open block's words, the
// notes waiting for the page's end), kept in chunks that never move: views into them hold until
// Clear().
class CTextStore {
 public:
  std::string_view Keep(std::string_view s) {
    char* p = Room(s.size());
    CopyBytes(p, s.data(), s.size());
    return {p, s.size()};
  }
  std::string_view Join(std::string_view a, std::string_view b) {
    char* p = Room(a.size() + b.size());
    if (!a.empty()) std::memcpy(p, a.data(), a.size());
    if (!b.empty()) std::memcpy(p + a.size(), b.data(), b.size());
    return {p, a.size() + b.size()};
  }
  // Room for n bytes, to be written by the caller.
  char* Room(size_t n) {
    if (chunks_.empty() || used_ + n > size_) {
      size_ = std::max(kChunk, n);
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(size_));
      used_ = 0;
    }
    char* p = chunks_.back().get() + used_;
    used_ += n;
    return p;
  }
  // Forgets everything kept; the chunk in use stays for what comes next.
  void Clear() {
    if (chunks_.size() > 1) {
      std::unique_ptr<char[]> last = std::move(chunks_.back());
      chunks_.clear();
      chunks_.push_back(std::move(last));
    }
    used_ = 0;
  }

 private:
  static constexpr size_t kChunk = 16384;
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t used_ = 0, size_ = 0;  // of the last chunk
};

// A word of a line or block. Its text and link address are views: into the page's text while
// the page is being written, into a CTextStore once the word joins a block that may run on.
struct Token {
  std::string_view text;
  double x0 = 0;  // where the word starts on the page (code keeps its spacing from it)
  std::string_view uri;
  int targetPage = 0;
  double targetY = -1;
  uint8_t style = 0;
  bool spaceBefore = false;
  bool lineBreakBefore = false;  // the word starts a line of its own in the block (verse)
  // Known to hold no soft hyphen (its text has no character of more than one byte).
  bool noSoftHyphen = false;
};

// One line as the block builder sees it. Its tokens are read only while its page is written
// (and, for code, from the block's store); what later lines ask of it is noted when it is made.
struct LineView {
  std::vector<Token> tokens;
  // Of its text as printed (the words, with a space where the gap before a word is one).
  char32_t firstChar = 0, lastChar = 0;
  bool endsSentence = false;
  bool hasLetters = false;
  bool endsClause = false;  // in "," or ";"
  bool captionStart = false;
  double x0 = 0, x1 = 0, top = 0, bottom = 0, baseline = 0, size = 0;
  double firstWordWidth = 0;
  double monoShare = 0, boldShare = 0;
  double charWidth = 0;  // average advance of its fixed-pitch glyphs
  // Of the region the line is in.
  int region = -1;
  int page = 0;
  double leftEdge = 0, rightEdge = 0, pitch = 0;
  bool raggedLeft = false;
  bool centered = false;
  bool cells = false;  // centred, with a gap as wide as a table's between two words
  // From the outline: the entry this line is (part of) the title of.
  int outlineEntry = -1;
  int outlineLevel = 0;
  // Its links as printed, noted when it is made: its tokens move into a block before the next
  // line asks about them.
  bool startsWithLink = false;
  bool contentsEntry = false;  // starts with a link and ends in a page number
  bool leaderEntry = false;    // ends in a row of dots and a page number ("Basics ..... 4")
  bool pageReference = false;  // ends in a page number after words ("Bunyan, John, 93")
  bool endsBound = false;      // in a word that leads on to another ("the", "of")
  bool innerMark = false;      // a word before its last ends in a mark (",", ".", ";", ...)
  bool endsInAddress = false;  // its last word holds a "/" or an "@" (a web or mail address)
  bool gapped = false;         // two of its words stand more than an em and a half apart
  bool plainEnds = false;      // its first and last words are set neither in italics nor mono
  bool runInLabel = false;     // starts with a label in bold ("Beweis:", "Note."), text after it
  bool inIndex = false;        // of a region most of whose lines do (an index)
  bool inVerse = false;        // of a region whose lines start in capitals mid-sentence
  bool wholeLink = false;      // one link over all its words
  std::string linkUri;         // of its first word
  int linkPage = 0;
};

struct RegionShape {
  double leftEdge = 0, rightEdge = 0, pitch = 0;
  bool raggedLeft = false;  // lines end together but start anywhere (set flush right)
  // Where lines of several sizes are set at their own pitches (a listing set solid between
  // paragraphs set loosely): each size's pitch.
  std::vector<std::pair<double, double>> pitchOfSize;
  double PitchOf(double size) const {
    for (const auto& [s, p] : pitchOfSize) {
      if (s == size) return p;
    }
    return pitch;
  }
};

}  // namespace

// A page made ready for the window: the page's own part of the work, which may run on any
// thread ahead of the page's turn.
struct PreparedPage {
  WindowPage window;
  std::vector<EdgeLine> edgeLines;
  bool scanned = false;  // its text is a scan's recognised layer
  // The page's share of the document's statistics and word counts.
  CMode sizeChars{0.5};
  long allChars = 0, monoChars = 0;
  std::vector<uint64_t> wordKeys;           // CHyphenJoiner::KeyHash of each word
  std::vector<std::string_view> keptTexts;  // the words taken, in the page's order
};

namespace {

// The font's flags, and its name where they are silent: the URW and TeX names spell weights
// and slopes in their own way ("NimbusRomNo9L-Medi", "-ReguItal", "CMBX10", "CMTI10").
uint8_t StyleOf(const ContentFont& f) {
  uint8_t style = 0;
  std::string name;
  for (char c : f.name) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
  if (f.bold || has("bold") || has("black") || has("heavy") || has("medi") || has("demi") ||
      name.starts_with("cmbx") || name.starts_with("cmb") || name.starts_with("sfbx") ||
      name.starts_with("sfsx") || name.starts_with("ecbx") || name.starts_with("ecsx")) {
    style |= kStyleBold;
  }
  if (f.italic || has("ital") || has("oblique") || has("slant") || name.starts_with("cmti") ||
      name.starts_with("cmsl") || name.starts_with("sfti") || name.starts_with("sfsl") ||
      name.starts_with("ecti") || name.starts_with("ecsl")) {
    style |= kStyleItalic;
  }
  if (f.fixedPitch) style |= kStyleMonospace;
  return style;
}

// A word's text as the reflow takes it: soft hyphens dropped, except one that ends the word,
// which marks a break; a line or paragraph separator (U+2028, U+2029: a break typed inside a
// diagram's label) a space. It is never longer than the word. `scratch` holds the text when it
// had to change.
const std::string& KeptText(const ContentWord& word, std::string& scratch) {
  const bool soft = word.text.find("\xC2\xAD") != std::string::npos;
  const bool separator = word.text.find("\xE2\x80\xA8") != std::string::npos ||
                         word.text.find("\xE2\x80\xA9") != std::string::npos;
  if (!soft && !separator) return word.text;
  scratch = word.text;
  if (separator) {
    for (const char* mark : {"\xE2\x80\xA8", "\xE2\x80\xA9"}) {
      for (size_t at = scratch.find(mark); at != std::string::npos; at = scratch.find(mark, at)) {
        scratch.replace(at, 3, " ");
      }
    }
  }
  if (soft) {
    const bool softEnd = scratch.size() >= 2 && scratch.ends_with("\xC2\xAD");
    scratch = DropSoftHyphens(scratch);
    if (softEnd) scratch += "\xC2\xAD";
  }
  return scratch;
}

// A rule or border drawn with glyphs: three or more characters, each a dingbat, a box-drawing
// character or a block element ("❚❘❙❚❘❙", "═════"; a single one may be a list's bullet); or
// pieces of a tall bracket or brace, drawn with glyphs of a math font ("⎛", "⎪", "⏟"), which
// show nothing to read apart from the formula they enclose. (Kept out of line: asked only of
// words that are not plain ASCII, it would otherwise crowd the hash of every word out of the
// loop of Prepare.)
[[gnu::noinline]] bool IsOrnamentRule(std::string_view text) {
  size_t count = 0;
  bool pieces = true;
  for (size_t pos = 0; pos < text.size(); ++count) {
    const char32_t c = DecodeUtf8(text, pos);
    const bool piece = (c >= 0x239B && c <= 0x23B3) || (c >= 0x23DC && c <= 0x23E1);
    pieces = pieces && piece;
    if (!((c >= 0x2500 && c <= 0x259F) || (c >= 0x2700 && c <= 0x27BF) || piece)) return false;
  }
  return pieces || count >= 3;
}

// A border drawn with a font of pictures whose glyphs are letters: a word of eight or more
// small letters, two of them over and over ("kikikikiki", "gtgtgtgtg"); no word of a language
// is written so. (One letter over and over is a field of bits: "xxxxxxxx".) (Kept out of line
// for the hash of every word in the loop of Prepare, as IsOrnamentRule is.)
[[gnu::noinline]] bool IsOrnamentPattern(std::string_view text) {
  if (text.size() < 2 || text[0] == text[1]) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] < 'a' || text[i] > 'z' || (i >= 2 && text[i] != text[i - 2])) return false;
  }
  return true;
}

// The part of a page's reflow that needs nothing but the page: the words of the main flow and
// the rotated ones (text outside the crop box, and invisible text unless the page is a scan, left
// out), the figures, the edge lines, and what the page adds to the document's statistics.
PreparedPage Prepare(const PageContent& page) {
  PreparedPage prepared;
  WindowPage& w = prepared.window;
  w.number = page.number;
  w.label = page.label;
  w.crop = page.cropBox;
  if (w.crop.Width() <= 0 || w.crop.Height() <= 0) w.crop = {0, 0, page.width, page.height};
  w.links = page.links;
  CLinkGrid grid(w.links, w.crop);

  std::vector<uint8_t> fontStyles;
  fontStyles.reserve(page.fonts.size());
  for (const ContentFont& f : page.fonts) fontStyles.push_back(StyleOf(f));

  // Room for every word of the main flow, written through a pointer and cut to size after.
  w.words.resize(page.words.size());
  LayoutWord* mainWord = w.words.data();
  size_t bytes = 0;
  for (const ContentWord& cw : page.words) bytes += cw.text.size();
  // Whether the page shows visible text, and whether it has invisible text (which matters only
  // when it shows none).
  bool visible = false, invisible = false;
  for (const ContentWord& cw : page.words) {
    if (cw.text.empty()) continue;
    const double cx = (cw.box.x0 + cw.box.x1) / 2, cy = (cw.box.y0 + cw.box.y1) / 2;
    if (!Inside(w.crop, cx, cy)) continue;
    if (!cw.invisible) {
      visible = true;
      break;
    }
    invisible = true;
  }
  // Invisible text is a scan's recognised layer only when nothing visible is written and an
  // image covers the page; the image is then the same text and stays out of the flow.
  bool useInvisible = false;
  std::vector<bool> scanImage(page.images.size(), false);
  if (!visible && invisible) {
    for (size_t i = 0; i < page.images.size(); ++i) {
      const ContentBox& b = page.images[i].box;
      if (b.Width() * b.Height() >= 0.5 * w.crop.Width() * w.crop.Height()) {
        scanImage[i] = true;
        useInvisible = true;
      }
    }
  }
  // Room for every word's text: a kept text is never longer than the word's.
  w.textBytes = std::max<size_t>(bytes, 1);
  w.text = std::make_shared_for_overwrite<char[]>(w.textBytes);
  char* out = w.text.get();
  // The keys and kept texts are written into room for every word and cut to size after.
  prepared.keptTexts.resize(page.words.size());
  prepared.wordKeys.resize(page.words.size());
  std::string_view* kept = prepared.keptTexts.data();
  uint64_t* keys = prepared.wordKeys.data();
  // Words of one size mostly follow each other: their characters are summed here and the sum
  // goes to the size counts when the size changes (which counts the same as a word at a time).
  double runSize = std::numeric_limits<double>::quiet_NaN();
  long runChars = 0;
  bool runOpen = false;
  std::string scratch;
  // What every word is held against, in locals: the bytes the loop writes could otherwise be any
  // of them, to be read again after each word.
  const ContentBox crop = w.crop;
  const uint8_t* const styleOfFont = fontStyles.data();
  const size_t fonts = fontStyles.size();
  const bool links = !w.links.empty();
  const double minWordSize = crop.Width() * kUnreadableSizeShare;
  // Figures drawn in lines come as pictures of their areas, which show their labels.
  const bool drawnFigures = std::any_of(page.images.begin(), page.images.end(),
                                        [](const ContentImage& img) { return img.drawnFigure; });
  const auto onDrawnFigure = [&](const ContentBox& box, const ContentImage* self) {
    const double cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
    for (const ContentImage& img : page.images) {
      if (&img != self && img.drawnFigure && Inside(img.box, cx, cy)) return true;
    }
    return false;
  };
  for (const ContentWord& cw : page.words) {
    if (cw.text.empty()) continue;
    const double cx = (cw.box.x0 + cw.box.x1) / 2, cy = (cw.box.y0 + cw.box.y1) / 2;
    if (!Inside(crop, cx, cy)) continue;
    if (cw.invisible && !useInvisible) continue;
    if (drawnFigures && onDrawnFigure(cw.box, nullptr)) continue;
    // (Words too small to read are the cells of a picture drawn with a font.)
    const double wordSize = cw.fontSize > 0 ? cw.fontSize : cw.box.Height();
    if (!(wordSize >= minWordSize)) continue;
    // Plain ASCII (most words) has no soft hyphen to drop and a code point per byte; it is
    // copied into the page's text and its key hashed in the pass that finds it plain.
    uint64_t key = 0;
    const bool ascii = CHyphenJoiner::AsciiKeyHashCopy(cw.text, out, key);
    size_t size = cw.text.size();
    if (ascii && size >= 8 && cw.text[0] == cw.text[2] && cw.text[1] == cw.text[3] &&
        IsOrnamentPattern(cw.text))
      continue;
    if (!ascii) {
      const std::string& keptText = KeptText(cw, scratch);
      if (keptText.empty() || IsOrnamentRule(keptText)) continue;
      key = CHyphenJoiner::KeyHash(keptText);
      std::memcpy(out, keptText.data(), keptText.size());
      size = keptText.size();
    }
    *keys = key;
    keys += key ? 1 : 0;
    const std::string_view text(out, size);
    out += size;
    *kept++ = text;
    uint8_t style = 0;
    // The fonts of a recognised text layer say nothing about the print's styles.
    if (!cw.invisible && cw.font >= 0 && static_cast<size_t>(cw.font) < fonts) {
      style = styleOfFont[cw.font];
    }
    const int link = links ? grid.Find(cx, cy) : -1;
    const int rotation =
        cw.vertical ? 270 : (cw.rotation == 0 ? 0 : ((cw.rotation % 360) + 360) % 360);
    if (rotation == 0) {
      *mainWord++ = {text, cw.box, cw.baseline, wordSize, style, ascii, link};
      const long chars = static_cast<long>(ascii ? text.size() : CountCodePoints(text));
      if (wordSize == runSize) {
        runChars += chars;
      } else {
        if (runOpen) prepared.sizeChars.Add(runSize, runChars);
        runOpen = true, runSize = wordSize, runChars = chars;
      }
      prepared.allChars += chars;
      if (style & kStyleMonospace) prepared.monoChars += chars;
      continue;
    }
    const ContentBox box = ToReadingFrame(cw.box, rotation);
    style |= static_cast<uint8_t>(rotation == 270 && cw.vertical ? 0x80 : 0);
    w.aside.push_back({text, box, box.y1 - 0.25 * box.Height(), wordSize, style, ascii, link});
  }
  if (runOpen) prepared.sizeChars.Add(runSize, runChars);
  w.words.resize(static_cast<size_t>(mainWord - w.words.data()));
  prepared.keptTexts.resize(static_cast<size_t>(kept - prepared.keptTexts.data()));
  prepared.wordKeys.resize(static_cast<size_t>(keys - prepared.wordKeys.data()));
  // A page written in vertical lines (Japanese, Chinese) reads in the frame of those lines.
  size_t verticalWords = 0;
  for (const LayoutWord& lw : w.aside) verticalWords += (lw.style & 0x80) ? 1 : 0;
  if (verticalWords > w.words.size()) {
    std::vector<LayoutWord> main, rest;
    for (LayoutWord& lw : w.aside) ((lw.style & 0x80) ? main : rest).push_back(std::move(lw));
    for (LayoutWord& lw : w.words) {
      lw.box = ToReadingFrame(lw.box, 270);
      lw.baseline = lw.box.y1 - 0.25 * lw.box.Height();
      rest.push_back(std::move(lw));
    }
    w.words = std::move(main);
    w.aside = std::move(rest);
  }
  if (verticalWords > 0) {
    for (LayoutWord& lw : w.words) lw.style &= static_cast<uint8_t>(~0x80);
    for (LayoutWord& lw : w.aside) lw.style &= static_cast<uint8_t>(~0x80);
  }

  const double cropArea = w.crop.Width() * w.crop.Height();
  for (size_t i = 0; i < page.images.size(); ++i) {
    const ContentImage& img = page.images[i];
    if (scanImage[i]) continue;
    // (Pictures within a drawn figure are in its picture.)
    if (drawnFigures && onDrawnFigure(img.box, &img)) continue;
    const double cx = (img.box.x0 + img.box.x1) / 2, cy = (img.box.y0 + img.box.y1) / 2;
    if (!Inside(w.crop, cx, cy)) continue;
    // Tiny images are rules, bullets and spacers, not figures.
    if ((img.pixelWidth > 0 && img.pixelWidth < 8) || (img.pixelHeight > 0 && img.pixelHeight < 8))
      continue;
    if (img.box.Width() < 0.02 * w.crop.Width() || img.box.Height() < 0.02 * w.crop.Width())
      continue;
    // A picture under most of the page with text written over it is a background.
    if (img.box.Width() * img.box.Height() >= 0.7 * cropArea) {
      int over = 0;
      for (const LayoutWord& lw : w.words) {
        if (Inside(img.box, (lw.box.x0 + lw.box.x1) / 2, (lw.box.y0 + lw.box.y1) / 2)) ++over;
        if (over >= 20) break;
      }
      if (over >= 20) continue;
    }
    w.images.push_back(img);
  }

  prepared.edgeLines = FindEdgeLines(w.words, w.crop);
  prepared.scanned = useInvisible;
  return prepared;
}

}  // namespace

struct CReflow::Impl {
  Impl(IFlowSink* out, const ReflowOptions& options)
      : sink(out),
        options(options),
        joiner(options.dictionaryFolder, options.wordListCacheFolder) {}

  IFlowSink* sink;
  ReflowOptions options;
  DocumentContent document;
  CHyphenJoiner joiner;
  CLanguageGuess language;
  bool languageSet = false;

  std::deque<WindowPage> window;
  std::deque<PageEdges> edges;  // history pages, then one entry per window page

  // Document statistics.
  CMode sizeChars{0.5};
  CMode leading{0.25};
  long monoChars = 0, allChars = 0;
  struct Measure {
    double left, right;
    long count;
  };
  std::vector<Measure> measures;  // the text columns' edges seen so far

  // Outline entries by target page.
  std::unordered_map<int, std::vector<int>> outlineByPage;
  std::vector<bool> outlineUsed;

  // The block being built and what waits for it to end.
  bool open = false;
  FlowBlock block;
  LineView last;
  int lines = 0;
  bool blockMarked = false;   // a word of the block's lines so far ends in a mark
  bool verseOpen = false;     // the open block is a stanza of verse
  bool stanzaClosed = false;  // the block closed last was one
  double listMarkerX = 0, listTextX = 0;
  double listLineEnd = 0;    // where the open item's first line ends
  double blockGapAbove = 0;  // from the line before the open block to its first line
  std::vector<LineView> codeLines;
  std::vector<Token> tokens;
  CTextStore blockText;  // the text of the block's tokens and code lines
  // The texts of the pages whose characters the open block's tokens view, and their size; the
  // page being written, and the bytes of the block's text.
  std::vector<std::shared_ptr<char[]>> blockPages;
  size_t blockPageBytes = 0, blockBytes = 0;
  std::shared_ptr<char[]> pageText;
  size_t pageTextBytes = 0;
  bool interrupted = false;  // a figure came between the last line and the next
  std::deque<FlowBlock> waiting;
  std::vector<double> listStack;          // marker x of each open list level
  std::vector<FlowBlock> noteParagraphs;  // notes at the foot of the page's columns
  std::vector<std::vector<Token>> noteTokens;
  CTextStore noteText;
  LineView noteLast;
  std::string lineText;                        // scratch for MakeView
  std::vector<double> shapeStarts, shapeEnds;  // scratch for ShapeOf
  // Token lists of lines whose tokens went into a block, kept for the next lines' tokens (a line
  // is made and done with for every line of the book; its list need not be made anew). At most
  // kSpareLists lists of kLongestSpare tokens are kept (half a megabyte).
  CSpareLists<Token> spareTokens{kSpareLists, kLongestSpare};
  CLinePool linePool;  // the word lists of a page's lines, for the next page's
  static constexpr size_t kSpareLists = 64, kLongestSpare = 128, kLineTokens = 32;
  // The most words a title runs to.
  static constexpr size_t kTitleWords = 30;
  // Page text a block may hold beyond twice its own.
  static constexpr size_t kHeldPageBytes = 1 << 16;

  FlowSummary summary;

  // The document's body size so far; it changes only as a page's sizes are added.
  double bodySize = 10;
  double BodySize() const { return bodySize; }
  bool BodyIsMono() const { return allChars > 0 && monoChars * 2 > allChars; }

  // ---- pages in -------------------------------------------------------------------------

  void Begin(const DocumentContent& doc) {
    document = doc;
    outlineUsed.assign(doc.outline.size(), false);
    for (size_t i = 0; i < doc.outline.size(); ++i) {
      if (doc.outline[i].targetPage > 0) {
        outlineByPage[doc.outline[i].targetPage].push_back(static_cast<int>(i));
      }
    }
    sink->BeginFlow(doc);
  }

  void Add(const PageContent& page) {
    PreparedPage own;
    PreparedPage* prepared = page.prepared.get();
    if (!prepared) {
      own = Prepare(page);
      prepared = &own;
    }
    // The document's statistics and word counts take the page in page order.
    sizeChars.Merge(prepared->sizeChars);
    bodySize = sizeChars.Value(10);
    allChars += prepared->allChars;
    monoChars += prepared->monoChars;
    joiner.CountKeys(prepared->wordKeys);
    for (std::string_view text : prepared->keptTexts) {
      if (language.Full()) break;
      language.AddWord(text);
    }
    edges.push_back({prepared->window.number, std::move(prepared->edgeLines), prepared->scanned});
    window.push_back(std::move(prepared->window));
    while (window.size() > static_cast<size_t>(std::max(options.lookAheadPages, 0))) WriteFront();
  }

  void End() {
    while (!window.empty()) WriteFront();
    Close();
    Flush();
    summary.language = document.language.empty() ? language.Guess() : document.language;
    // A book without readable text (pictures, scans) still has its title's language.
    if (summary.language.empty()) {
      CLanguageGuess fromInfo;
      for (const std::string* text : {&document.title, &document.subject}) {
        std::istringstream words(*text);
        for (std::string word; words >> word;) fromInfo.AddWord(word);
      }
      summary.language = fromInfo.Guess();
    }
    sink->EndFlow(summary);
  }

  // ---- one page out -------------------------------------------------------------------

  void WriteFront() {
    WindowPage page = std::move(window.front());
    window.pop_front();
    pageText = page.text;
    pageTextBytes = page.textBytes;
    const size_t index = edges.size() - window.size() - 1;
    if (!languageSet) {
      languageSet = true;
      joiner.SetLanguage(document.language.empty() ? language.Guess() : document.language);
    }
    const double em = BodySize();
    RunningVerdict verdict = JudgeEdgeLines(edges, index, em);
    // Running lines are left out by emptying their words (the layout skips empty words).
    for (int i : verdict.furniture) {
      for (int word : edges[index].lines[i].words) page.words[word].text = {};
    }
    while (edges.size() - window.size() > kEdgeHistory) edges.pop_front();

    ++summary.pages;
    FlowBlock marker;
    marker.kind = FlowBlockKind::PageMarker;
    marker.page = page.number;
    marker.label = !page.label.empty() ? page.label : verdict.label;
    Queue(std::move(marker));

    std::vector<ContentBox> imageBoxes;
    for (const ContentImage& img : page.images) imageBoxes.push_back(img.box);
    std::vector<LayoutRegion> regions =
        LayOutPage(std::move(page.words), imageBoxes, {em}, &linePool);

    std::vector<std::vector<LineView>> views(regions.size());
    for (size_t r = 0; r < regions.size(); ++r) {
      const RegionShape shape = ShapeOf(regions[r], em);
      views[r].reserve(regions[r].lines.size());
      for (LayoutLine& line : regions[r].lines) {
        MakeView(views[r].emplace_back(), line, page, shape, static_cast<int>(r));
      }
      MarkIndexOrVerse(views[r]);
      LearnFrom(views[r]);
    }
    MatchOutline(page.number, views);

    // Notes in the margin wait, like the notes at a column's foot, for the text's paragraph
    // to end: the paragraph beside their first line, when the text comes after them.
    double marginNotesAt = std::numeric_limits<double>::infinity();
    for (size_t r = 0; r < regions.size(); ++r) {
      const LayoutRegion& region = regions[r];
      const bool margin = region.margin && region.images.empty() && !region.lines.empty();
      if (margin) marginNotesAt = std::min(marginNotesAt, region.lines.front().baseline);
      const size_t notes = margin ? 0 : FootnoteStart(region, views[r]);
      for (size_t k = 0; k < region.order.size(); ++k) {
        const int e = region.order[k];
        if (e >= 0 && static_cast<size_t>(e) >= notes) {
          AddNote(std::move(views[r][e]), e == static_cast<int>(notes));
        } else if (e >= 0) {
          const double baseline = views[r][e].baseline;
          AddLine(std::move(views[r][e]));
          if (baseline >= marginNotesAt) {
            FlushNotes();
            marginNotesAt = std::numeric_limits<double>::infinity();
          }
        } else {
          const int image = -1 - e;
          // A caption directly under the figure goes with it.
          std::vector<LineView> caption;
          const ContentBox& box = page.images[image].box;
          // (A drawn figure's caption, which the engine found within five lines of it, may
          // stand further off.)
          const double reach = page.images[image].drawnFigure ? 5.5 : 3;
          // (A formula has none: it stands in the text.)
          if (k + 1 < region.order.size() && region.order[k + 1] >= 0 &&
              !page.images[image].formula) {
            LineView& next = views[r][region.order[k + 1]];
            // (Or a line in smaller type just under the picture and within its width.)
            const bool under = next.size <= 0.9 * em && next.top - box.y1 < 1.5 * next.size &&
                               next.x0 >= box.x0 - next.size && next.x1 <= box.x1 + next.size;
            if ((next.captionStart && next.top - box.y1 < reach * next.size) || under) {
              caption.push_back(std::move(next));
              size_t m = k + 2;
              for (; m < region.order.size() && region.order[m] >= 0; ++m) {
                LineView& more = views[r][region.order[m]];
                if (ParagraphBreak(caption.back(), more, true)) break;
                caption.push_back(std::move(more));
              }
              k = m - 1;
            }
          }
          AddFigure(page, page.images[image], std::move(caption));
        }
      }
    }
    FlushNotes();
    AddAside(page);
    pageText.reset();
    linePool.GiveBack(regions);
  }

  // Notes at the foot of a column: smaller lines after a clear gap below the last line of
  // body text. They are set aside so that a paragraph running on into the next column or page
  // is not cut by them. Returns the index of the first note line (lines.size() for none).
  size_t FootnoteStart(const LayoutRegion& region, const std::vector<LineView>& views) const {
    const double em = BodySize();
    size_t start = views.size();
    while (start > 0 && views[start - 1].size <= 0.9 * em && views[start - 1].size > 0) --start;
    if (start == views.size() || start == 0) return views.size();
    const LineView& body = views[start - 1];
    if (std::fabs(body.size - em) > 0.1 * em) return views.size();
    if (views[start].baseline - body.baseline < 1.2 * body.pitch) return views.size();
    // Smaller text under a table's or figure's title is the table (or the figure's labels);
    // smaller lines that start in monospace are a listing.
    if (body.captionStart) return views.size();
    const LineView& first = views[start];
    if (first.monoShare >= 0.8 && !first.tokens.empty() &&
        (first.tokens.front().style & kStyleMonospace) && !BodyIsMono())
      return views.size();
    // Images below the notes would be out of order; keep such regions as they are.
    for (int e : region.order) {
      if (e < 0) return views.size();
    }
    return start;
  }

  void AddNote(LineView&& l, bool first) {
    if (first || noteParagraphs.empty() || ParagraphBreak(noteLast, l, true)) {
      noteParagraphs.emplace_back();
      noteTokens.emplace_back();
      noteParagraphs.back().page = l.page;
    }
    // (The notes are written out before the page is done with: they keep its text.)
    JoinLine(noteTokens.back(), l.tokens, noteText, false);
    Recycle(l.tokens);
    noteLast = std::move(l);
  }

  // The notes of a page wait for the paragraph that is open to end.
  void FlushNotes() {
    for (size_t i = 0; i < noteParagraphs.size(); ++i) {
      noteParagraphs[i].spans = Spans(noteTokens[i], false);
      Queue(std::move(noteParagraphs[i]));
    }
    noteParagraphs.clear();
    noteTokens.clear();
    noteText.Clear();
  }

  static constexpr std::string_view kCaptionStarts[] = {
      "Figure", "Fig.", "FIGURE", "FIG.", "Table", "TABLE", "Abbildung", "Abb.", "Tabelle", "Tab."};
  static bool IsCaptionStart(std::string_view text) {
    // Every mark starts with one of three capitals: most lines are answered by their first byte.
    if (text.empty() || (text[0] != 'F' && text[0] != 'T' && text[0] != 'A')) return false;
    for (const std::string_view p : kCaptionStarts) {
      if (text.starts_with(p)) return true;
    }
    return false;
  }

  // The distance from line i - 1 to line i, when it is a pitch of the region's text: lines of
  // one size, neither too far apart nor closer than text is set (the stacked parts of a
  // formula). 0 when it is none.
  static double PitchSample(const std::vector<LayoutLine>& lines, size_t i) {
    const double d = lines[i].baseline - lines[i - 1].baseline;
    const bool sample = std::fabs(lines[i].size - lines[i - 1].size) < 0.5 &&
                        d >= 0.8 * lines[i].size && d < 3 * lines[i].size;
    return sample ? d : 0;
  }

  // Each size's own pitch, for a region whose lines are of several sizes. A size measured
  // once at most takes the document's pitch when it is the body's size (a paragraph of two
  // lines after a listing set solid).
  void PitchesBySize(const std::vector<LayoutLine>& lines, RegionShape& shape) const {
    struct SizePitch {
      double size;
      CMode pitch;
      int samples;
    };
    std::vector<SizePitch> bySize;
    for (size_t i = 1; i < lines.size(); ++i) {
      if (const double d = PitchSample(lines, i); d > 0) {
        auto own = std::find_if(bySize.begin(), bySize.end(),
                                [&](const SizePitch& e) { return e.size == lines[i].size; });
        if (own == bySize.end()) own = bySize.insert(own, {lines[i].size, CMode(0.25), 0});
        own->pitch.Add(d);
        ++own->samples;
      }
    }
    const double em = BodySize();
    for (const SizePitch& e : bySize) {
      if (e.samples >= 2) {
        shape.pitchOfSize.emplace_back(e.size, e.pitch.Value(shape.pitch));
      } else if (std::fabs(e.size - em) <= 0.6 && !leading.Empty()) {
        shape.pitchOfSize.emplace_back(e.size, leading.Value(shape.pitch));
      }
    }
  }

  RegionShape ShapeOf(const LayoutRegion& region, double em) {
    RegionShape shape;
    const auto& lines = region.lines;
    shape.leftEdge = region.columnX0;
    shape.rightEdge = region.columnX1;
    shape.pitch = leading.Value(1.2 * em);
    if (lines.empty()) return shape;
    // Left edge: the leftmost start that two lines share; right edge: the second-widest end, so
    // that one line sticking out does not make every other line look short.
    // (Lists kept from region to region, so that a region makes none.)
    std::vector<double>& starts = shapeStarts;
    std::vector<double>& ends = shapeEnds;
    starts.clear(), ends.clear();
    for (const LayoutLine& l : lines) starts.push_back(l.x0), ends.push_back(l.x1);
    std::sort(starts.begin(), starts.end());
    std::sort(ends.begin(), ends.end(), std::greater<>());
    double left = starts.front();
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
      if (starts[i + 1] - starts[i] <= 1.0) {
        left = starts[i];
        break;
      }
    }
    double right = ends.size() >= 3 ? ends[1] : ends.front();
    // A region of a few lines takes the edges of the text column it sits in.
    if (lines.size() < 5) {
      const double x0 = starts.front(), x1 = ends.front();
      const Measure* best = nullptr;
      for (const Measure& m : measures) {
        if (x0 >= m.left - em && x1 <= m.right + em && (!best || m.count > best->count)) best = &m;
      }
      if (best && best->count >= 3) {
        left = std::min(left, best->left);
        right = std::max(right, best->right);
      }
    }
    shape.leftEdge = left;
    shape.rightEdge = right;
    CMode pitch(0.25);
    int samples = 0;
    bool sizes = false;  // pitches measured between lines of more than one size
    double sampleSize = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
      if (const double d = PitchSample(lines, i); d > 0) {
        pitch.Add(d);
        sizes = sizes || (samples > 0 && lines[i].size != sampleSize);
        sampleSize = lines[i].size;
        ++samples;
      }
    }
    if (samples >= 2) shape.pitch = pitch.Value(shape.pitch);
    if (sizes) PitchesBySize(lines, shape);
    // Flush right, ragged left (text set beside a picture, addresses, dates): starts say
    // nothing about paragraphs there.
    if (lines.size() >= 4) {
      size_t atRight = 0, atLeft = 0;
      for (const LayoutLine& l : lines) {
        atRight += std::fabs(l.x1 - ends.front()) <= 1.0;
        atLeft += std::fabs(l.x0 - starts.front()) <= 1.0;
      }
      shape.raggedLeft = atRight * 10 >= lines.size() * 7 && atLeft * 10 <= lines.size() * 3;
    }
    return shape;
  }

  // A region most of whose lines end in page numbers is (a column of) an index. One whose
  // lines start with a capital where the sentence goes on, line after line, is verse.
  static void MarkIndexOrVerse(std::vector<LineView>& views) {
    size_t references = 0, goingOn = 0, capitals = 0;
    for (size_t i = 0; i < views.size(); ++i) {
      references += views[i].pageReference ? 1 : 0;
      if (i == 0 || views[i - 1].endsSentence || !views[i - 1].hasLetters) continue;
      ++goingOn;
      capitals += IsUpperLetter(views[i].firstChar) ? 1 : 0;
    }
    const bool index = references >= 6 && references * 2 >= views.size();
    const bool verse = !index && goingOn >= 6 && capitals * 5 >= goingOn * 4;
    for (LineView& v : views) v.inIndex = index, v.inVerse = verse;
  }

  void LearnFrom(const std::vector<LineView>& views) {
    const double em = BodySize();
    int body = 0;
    for (size_t i = 0; i < views.size(); ++i) {
      if (std::fabs(views[i].size - em) > 0.6) continue;
      ++body;
      if (i > 0 && std::fabs(views[i - 1].size - em) <= 0.6) {
        const double d = views[i].baseline - views[i - 1].baseline;
        if (d > 0.8 * em && d < 2.5 * em) leading.Add(d);
      }
    }
    if (body >= 5 && !views.empty()) {
      const double left = views.front().leftEdge, right = views.front().rightEdge;
      for (Measure& m : measures) {
        if (std::fabs(m.left - left) < 3 && std::fabs(m.right - right) < 3) {
          ++m.count;
          return;
        }
      }
      if (measures.size() < 64) measures.push_back({left, right, 1});
    }
  }

  // Fills in `v`, a line just made in its list (so that the line, large as it is, is not moved
  // there).
  void MakeView(LineView& v, LayoutLine& line, const WindowPage& page, const RegionShape& shape,
                int region) {
    v.region = region;
    v.page = page.number;
    v.x0 = line.x0, v.x1 = line.x1, v.top = line.top, v.bottom = line.bottom;
    v.baseline = line.baseline;
    v.size = line.size > 0 ? line.size : 10;
    v.leftEdge = shape.leftEdge, v.rightEdge = shape.rightEdge, v.pitch = shape.PitchOf(v.size);
    v.raggedLeft = shape.raggedLeft;
    double chars = 0, mono = 0, bold = 0, monoWidth = 0, monoCount = 0;
    const LayoutWord* prev = nullptr;
    v.tokens = spareTokens.Take();
    // Room for a line of the usual length at least, so that a list goes on serving the lines
    // after it.
    v.tokens.reserve(std::max(line.words.size(), kLineTokens));
    size_t dots = 0;  // words that are a point each, in a row
    bool manyDots = false;
    double widestGap = 0;
    bool innerMark = false;
    for (const LayoutWord& w : line.words) {
      if (w.text.size() == 1 && w.text[0] == '.') {
        manyDots = manyDots || ++dots >= 5;
      } else {
        dots = 0;
      }
      bool spaceBefore = false;
      if (prev) {
        const double gap = w.box.x0 - prev->box.x1;
        widestGap = std::max(widestGap, gap);
        const char c = prev->text.back();
        innerMark =
            innerMark || c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?';
        const bool cjk = (prev->text.back() & 0x80) && (w.text.front() & 0x80) &&
                         JoinsWithoutSpace(LastCodePoint(prev->text)) &&
                         JoinsWithoutSpace(FirstCodePoint(w.text));
        spaceBefore = gap > (cjk ? 0.5 : 0.12) * std::min(prev->size, w.size);
        if (w.style & (kStyleSuperscript | kStyleSubscript)) {
          spaceBefore = gap > 0.3 * std::min(prev->size, w.size);
        }
      }
      const size_t count = w.ascii ? w.text.size() : CountCodePoints(w.text);
      const double n = static_cast<double>(count);
      if (!(w.style & (kStyleSuperscript | kStyleSubscript))) {
        chars += n;
        if (w.style & kStyleMonospace) {
          mono += n;
          monoWidth += w.box.Width();
          monoCount += n;
        }
        if (w.style & kStyleBold) bold += n;
      }
      Token& t = v.tokens.emplace_back();
      t.text = w.text;
      t.x0 = w.box.x0;
      t.style = w.style;
      t.spaceBefore = spaceBefore;
      // A soft hyphen is a character of two bytes: a text of as many characters as bytes has
      // none.
      t.noSoftHyphen = count == w.text.size();
      if (w.link >= 0) {
        const ContentLink& link = page.links[w.link];
        t.uri = link.uri;
        t.targetPage = link.uri.empty() ? link.targetPage : 0;
        t.targetY = link.targetY;
      }
      prev = &w;
    }
    if (!NoteAsciiEnds(v)) {
      lineText = LineText(v);
      const std::string& text = lineText;
      v.firstChar = FirstCodePoint(text);
      v.lastChar = LastCodePoint(text);
      v.endsSentence = EndsSentence(text);
      v.hasLetters = HasLetters(text);
      v.endsClause = text.ends_with(",") || text.ends_with(";");
      v.captionStart = IsCaptionStart(text);
    }
    if (!line.words.empty()) {
      // Chinese and Japanese break between any two characters: the first "word" that would
      // have fitted on the line before is one character. (Thai, also written without spaces,
      // breaks between its words.)
      const LayoutWord& first = line.words.front();
      v.firstWordWidth = first.box.Width();
      const char32_t c = first.ascii ? 0 : FirstCodePoint(first.text);
      if (JoinsWithoutSpace(c) && ScriptOf(c) != Script::Thai) {
        v.firstWordWidth /= static_cast<double>(std::max<size_t>(CountCodePoints(first.text), 1));
      }
    }
    v.monoShare = chars > 0 ? mono / chars : 0;
    v.boldShare = chars > 0 ? bold / chars : 0;
    {
      size_t label = 0;
      while (label < v.tokens.size() && label <= kLabelWords &&
             (v.tokens[label].style & kStyleBold))
        ++label;
      v.runInLabel =
          label > 0 && label <= kLabelWords && label < v.tokens.size() &&
          (v.tokens[label - 1].text.ends_with(':') || v.tokens[label - 1].text.ends_with('.'));
    }
    v.charWidth = monoCount > 0 ? monoWidth / monoCount : 0.6 * v.size;
    const double leftGap = v.x0 - shape.leftEdge, rightGap = shape.rightEdge - v.x1;
    // Centred: both margins wide and alike; a line nearly as wide as the column is not.
    const double measure = std::max(shape.rightEdge - shape.leftEdge, 1.0);
    v.centered = leftGap > 1.5 * v.size && rightGap > 1.5 * v.size && v.x1 - v.x0 < 0.8 * measure &&
                 std::fabs(leftGap - rightGap) < std::max(1.0 * v.size, 0.05 * measure);
    v.gapped = widestGap > 1.5 * v.size;
    if (v.centered && v.gapped) {
      for (size_t i = 1; i < line.words.size() && !v.cells; ++i) {
        v.cells = line.words[i].box.x0 - line.words[i - 1].box.x1 > 2 * v.size;
      }
    }
    if (!v.tokens.empty()) {
      v.startsWithLink = HasLink(v.tokens.front());
      v.contentsEntry = ContentsEntry(v.tokens);
      v.leaderEntry = LeaderEntry(v.tokens);
      // (Five points set apart are leaders wherever they stand: "Boards . . . . . $ 8.03, mostly
      // shanty boards.")
      if ((v.leaderEntry || manyDots) && v.monoShare < 0.8) ShortenLeaders(v.tokens);
      v.pageReference = EndsInPageReference(v.tokens);
      // (A letter in italics or a listing's word is no article: "for σ = 1 a".)
      v.endsBound = !(v.tokens.back().style & (kStyleItalic | kStyleMonospace)) &&
                    LeadsOn(v.tokens.back().text);
      v.innerMark = innerMark;
      v.endsInAddress = v.tokens.back().text.find_first_of("/@") != std::string_view::npos;
      v.plainEnds =
          !((v.tokens.front().style | v.tokens.back().style) & (kStyleItalic | kStyleMonospace));
      v.wholeLink = WholeLink(v.tokens);
      if (!v.tokens.front().uri.empty()) v.linkUri = v.tokens.front().uri;
      v.linkPage = v.tokens.front().targetPage;
    }
  }

  // Notes what later lines ask of the line's text from its words alone, as long as the bytes
  // that decide are plain ASCII (a byte below 0x80 is a character of its own wherever it
  // stands, so the words need not be joined); false when the joined text must be read.
  static bool NoteAsciiEnds(LineView& v) {
    if (v.tokens.empty()) return true;  // an empty text: nothing to note
    const std::string_view head = v.tokens.front().text, tail = v.tokens.back().text;
    const auto h0 = static_cast<unsigned char>(head.front());
    const auto t1 = static_cast<unsigned char>(tail.back());
    if (h0 >= 0x80 || t1 >= 0x80) return false;
    v.firstChar = h0;
    v.lastChar = t1;
    v.endsClause = t1 == ',' || t1 == ';';
    // A sentence end, maybe followed by closing quotes or brackets.
    size_t end = tail.size();
    while (end > 0) {
      const auto c = static_cast<unsigned char>(tail[end - 1]);
      if (c >= 0x80) return false;
      if (c != '"' && c != '\'' && c != ')' && c != ']' && c != '*') break;
      --end;
    }
    if (end > 0) {
      const char c = tail[end - 1];
      v.endsSentence = c == '.' || c == '!' || c == '?';
    } else if (v.tokens.size() > 1 && !v.tokens.back().spaceBefore) {
      return false;  // closers all through the last word: the word before decides
    } else {
      v.endsSentence = false;
    }
    // The first letter, if any, before the first byte beyond ASCII.
    v.hasLetters = false;
    for (const Token& t : v.tokens) {
      for (const char ch : t.text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80) return false;
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
          v.hasLetters = true;
          break;
        }
      }
      if (v.hasLetters) break;
    }
    // A caption's first word is longer than the words a caption starts with, or is one of
    // them (the marks contain no space); a shorter first word joined to the next one is not
    // answered here.
    v.captionStart = IsCaptionStart(head);
    if (!v.captionStart && v.tokens.size() > 1 && !v.tokens[1].spaceBefore) {
      for (const std::string_view p : kCaptionStarts) {
        if (head.size() < p.size() && p.starts_with(head)) return false;
      }
    }
    return true;
  }

  // The line's text as printed: its words, with a space where the gap before a word is one.
  static std::string LineText(const LineView& v) {
    std::string text;
    for (const Token& t : v.tokens) {
      if (!text.empty() && t.spaceBefore) text += ' ';
      text += t.text;
    }
    return text;
  }

  // ---- outline ------------------------------------------------------------------------

  // The part of a title's loose key (LooseKey) that decides a match: leading numbering and
  // words like "chapter" do not ("3 Results", "Chapter IV Economy").
  static std::string_view TitleCore(std::string_view key) {
    static const char* const kWords[] = {"chapter",   "section",  "part",     "appendix", "kapitel",
                                         "teil",      "anhang",   "chapitre", "book",     "one",
                                         "two",       "three",    "four",     "five",     "six",
                                         "seven",     "eight",    "nine",     "ten",      "eleven",
                                         "twelve",    "thirteen", "fourteen", "fifteen",  "sixteen",
                                         "seventeen", "eighteen", "nineteen", "twenty"};
    for (;;) {
      const size_t space = key.find(' ');
      const std::string_view first = key.substr(0, space);
      const bool number =
          !first.empty() &&
          (std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
           RomanValue(first) > 0 || first.size() == 1);
      const bool word = std::find_if(std::begin(kWords), std::end(kWords),
                                     [&](const char* w) { return first == w; }) != std::end(kWords);
      if ((number || word) && space != std::string_view::npos) {
        key.remove_prefix(space + 1);
        continue;
      }
      return key;
    }
  }

  void MatchOutline(int pageNumber, std::vector<std::vector<LineView>>& views) {
    std::vector<int> entries;
    for (int p : {pageNumber - 1, pageNumber}) {
      auto it = outlineByPage.find(p);
      if (it == outlineByPage.end()) continue;
      for (int e : it->second) {
        if (!outlineUsed[e]) entries.push_back(e);
      }
    }
    if (entries.empty()) return;
    // Lines and runs of two and three lines whose key is an entry's, for multi-line titles.
    struct Place {
      size_t region, line, count;
    };
    std::vector<std::string> entryKeys;
    for (int e : entries) {
      entryKeys.emplace_back(TitleCore(LooseKey(document.outline[e].title)));
    }
    std::vector<std::vector<Place>> places(entries.size());
    // The key of lines joined by spaces is their keys joined by spaces (a space ends a word
    // there as it does anywhere), so each line's key is made once.
    std::vector<std::string> lineKeys;
    std::vector<size_t> lineBytes;
    std::string joined;
    for (size_t r = 0; r < views.size(); ++r) {
      lineKeys.clear();
      lineBytes.clear();
      for (const LineView& v : views[r]) {
        const std::string text = LineText(v);
        lineBytes.push_back(text.size());
        lineKeys.push_back(LooseKey(text));
      }
      for (size_t i = 0; i < views[r].size(); ++i) {
        size_t bytes = 0;  // of the lines' text joined by spaces
        joined.clear();
        for (size_t n = 1; n <= 3 && i + n <= views[r].size(); ++n) {
          // Titles are short; longer text is no candidate (and costs nothing to skip).
          if (bytes + lineBytes[i + n - 1] > kLongestTitle) break;
          bytes += (n > 1 ? 1 : 0) + lineBytes[i + n - 1];
          const std::string& lineKey = lineKeys[i + n - 1];
          if (!lineKey.empty()) {
            if (!joined.empty()) joined += ' ';
            joined += lineKey;
          }
          const std::string_view key = TitleCore(joined);
          if (key.empty()) continue;
          for (size_t k = 0; k < entries.size(); ++k) {
            if (key == entryKeys[k]) places[k].push_back({r, i, n});
          }
        }
      }
    }
    for (size_t k = 0; k < entries.size(); ++k) {
      const int e = entries[k];
      const OutlineEntry& entry = document.outline[e];
      if (entryKeys[k].empty() || places[k].empty()) continue;
      const Place* best = nullptr;
      double bestDistance = 1e18;
      for (const Place& p : places[k]) {
        const LineView& v = views[p.region][p.line];
        if (v.outlineEntry >= 0) continue;
        const double d = entry.targetY >= 0 ? std::fabs(v.top - entry.targetY) : v.top;
        if (d < bestDistance) bestDistance = d, best = &p;
      }
      if (!best) continue;
      outlineUsed[e] = true;
      for (size_t n = 0; n < best->count; ++n) {
        LineView& v = views[best->region][best->line + n];
        v.outlineEntry = e;
        v.outlineLevel = std::clamp(entry.depth, 1, 3);
      }
    }
  }

  // ---- lines to blocks ----------------------------------------------------------------

  int SizeLevel(const LineView& v) const {
    const double r = v.size / BodySize();
    // Larger type: chapter and section titles; bold lines at the body size are level 3.
    if (r >= 1.6) return 1;
    if (r >= 1.15) return 2;
    return 0;
  }

  // A line set larger than the body in monospace that holds a word is a title page's or a
  // chapter's title, not a listing (lone letters with indices are a diagram's labels).
  bool MonospaceTitle(const LineView& v) const {
    if (SizeLevel(v) == 0) return false;
    for (const Token& t : v.tokens) {
      if (t.text.size() >= 3 && HasLetters(t.text)) return true;
    }
    return false;
  }

  static bool HasLetters(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
      if (IsLetter(DecodeUtf8(text, pos))) return true;
    }
    return false;
  }

  // A marker that starts a list item, as the line's first word: a bullet, or a number, letter or
  // roman numeral with "." or ")" (maybe in brackets), or a reference's number in square brackets.
  static bool HasListMarker(const LineView& v) { return ListMarker(v) > 0; }
  static size_t ListMarker(const LineView& v) {
    if (v.tokens.size() < 2 && v.tokens.empty()) return 0;
    const std::string_view t = v.tokens.front().text;
    size_t pos = 0;
    const char32_t c = DecodeUtf8(t, pos);
    static const char32_t kBullets[] = {0x2022, 0x25E6, 0x25AA, 0x25AB, 0x25A0, 0x25A1, 0x25CF,
                                        0x25CB, 0x2023, 0x2043, 0x2219, 0xB7,   0x2013, '-',
                                        '*',    0x25BA, 0x27A2, 0x2713, 0x2756, 0x25C6, 0x2666};
    const bool bullet =
        std::find(std::begin(kBullets), std::end(kBullets), c) != std::end(kBullets) ||
        (c >= 0xF000 && c <= 0xF0FF);
    if (bullet) {
      if (pos == t.size()) return v.tokens.size() >= 2 ? pos : 0;
      return 0;
    }
    if (v.tokens.size() < 2) return 0;
    // The numbers of a list of references: "[1]" to "[999]".
    if (t.size() >= 3 && t.size() <= 5 && t.front() == '[' && t.back() == ']' &&
        std::all_of(t.begin() + 1, t.end() - 1, [](char ch) { return ch >= '0' && ch <= '9'; })) {
      return t.size();
    }
    // Enumerators end in "." or ")".
    if (t.back() != '.' && t.back() != ')') return 0;
    // Enumerators: "1.", "12)", "(a)", "a)", "iv.", "B."
    std::string body(t);
    bool open = false;
    if (body.starts_with("(")) body = body.substr(1), open = true;
    if (body.size() < 2) return 0;
    const char close = body.back();
    if (close != '.' && close != ')') return 0;
    if (open && close != ')') return 0;
    body.pop_back();
    const bool digits =
        !body.empty() && body.size() <= 3 &&
        std::all_of(body.begin(), body.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    // Capital letters are initials as often as enumerators ("T. Carew"): only "A." opens a list.
    const bool letter = body.size() == 1 && (std::islower(static_cast<unsigned char>(body[0])) ||
                                             body[0] == 'A' || body[0] == 'B' || body[0] == 'C');
    std::string lower = body;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const bool roman = body.size() <= 5 && RomanValue(lower) > 0 &&
                       (body == lower || std::all_of(body.begin(), body.end(), [](char ch) {
                          return std::isupper(static_cast<unsigned char>(ch));
                        }));
    return (digits || letter || roman) ? t.size() : 0;
  }

  // The open block's last line broke a word, or ran on to its column's edge in mid-sentence:
  // the next line goes on with it. In a list the edge may be the item's own (a quotation set
  // narrower than the text around it ends its full lines where its first line ends).
  bool LastLineRunsOn(const LineView& l) const {
    if (IsBreakHyphen(last.lastChar)) return true;
    if (last.endsSentence) return false;
    if (last.x1 >= last.rightEdge - l.size) return true;
    return block.kind == FlowBlockKind::ListItem && last.x1 >= listLineEnd - l.size &&
           last.x1 - last.x0 >= 0.7 * (last.rightEdge - last.leftEdge);
  }
  // A line that starts like a marker ("(7) and the largest") but carries on the open item's
  // sentence at the item's text column.
  bool ItemRunsOn(const LineView& l) const {
    return l.page == last.page && l.region == last.region && l.x0 >= listTextX - 0.5 * l.size &&
           LastLineRunsOn(l);
  }

  // The marker of the next item of a list lettered in capitals ("C." then "D."): beyond "C." a
  // capital with a point opens no list on its own, as it may be an initial.
  static bool NextLetterMarker(std::string_view last, std::string_view next) {
    if (last.size() != next.size() || last.size() < 2 || last.size() > 4) return false;
    const size_t letter = last[0] == '(' ? 1 : 0;
    if (letter + 2 != last.size() || last.substr(0, letter) != next.substr(0, letter) ||
        last.back() != next.back()) {
      return false;
    }
    if (last.back() != '.' && last.back() != ')') return false;
    return last[letter] >= 'A' && last[letter] < 'Z' && next[letter] == last[letter] + 1;
  }

  static bool HasLink(const Token& t) { return !t.uri.empty() || t.targetPage > 0; }

  static bool ContentsEntry(const std::vector<Token>& tokens) {
    if (tokens.size() < 2 || !HasLink(tokens.front())) return false;
    const std::string_view last = tokens.back().text;
    return std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
           RomanValue(last) > 0;
  }

  // An entry of a list of contents: a row of dots leads to the page number that ends the line,
  // in one word with it ("Basics.......4") or as words of their own (". . . . 4").
  static bool LeaderEntry(const std::vector<Token>& tokens) {
    if (tokens.empty()) return false;
    const Token& number = tokens.back();
    if (number.style & (kStyleSuperscript | kStyleSubscript)) return false;
    // (Most lines end in a letter that is no roman digit: they are answered by their last byte.)
    const char end = static_cast<char>(number.text.back() | 0x20);
    const bool romanEnd = end == 'i' || end == 'v' || end == 'x' || end == 'l' || end == 'c' ||
                          end == 'd' || end == 'm';
    if (!IsDigit(static_cast<unsigned char>(number.text.back())) &&
        !(romanEnd && RomanValue(number.text) > 0)) {
      return false;
    }
    size_t dots = 0;  // in a row
    for (const Token& t : tokens) {
      if (t.text.find("....") != std::string_view::npos) return true;
      dots = t.text == "." ? dots + 1 : 0;
      if (dots == 4) return true;
    }
    return false;
  }

  // Leaders are the printed page's way to lead the eye across its measure; a book's lines have
  // no fixed measure, and a row of forty dots wraps over lines of their own. A row of dots is
  // cut to three: dots set apart ("Laths . . . . . 1.25") keep three of their words, and dots
  // within a word three of theirs, what follows them becoming a word of its own ("Basics......4"
  // reads "Basics... 4").
  static void ShortenLeaders(std::vector<Token>& tokens) {
    std::vector<Token> out;
    out.reserve(tokens.size() + 1);
    size_t run = 0;
    for (const Token& t : tokens) {
      // (A row may end in a word of two points: ". . . . .. 1.25".)
      const bool points = !t.text.empty() && t.text.size() <= 2 &&
                          t.text.find_first_not_of('.') == std::string_view::npos;
      run = points ? run + 1 : 0;
      if (run > 3) continue;
      const size_t begin = t.text.find("....");
      if (begin == std::string_view::npos) {
        out.push_back(t);
        continue;
      }
      size_t end = begin;
      while (end < t.text.size() && t.text[end] == '.') ++end;
      out.push_back(t);
      out.back().text = t.text.substr(0, begin + 3);
      if (end < t.text.size()) {
        out.push_back(t);
        out.back().text = t.text.substr(end);
        out.back().spaceBefore = true;
      }
    }
    tokens.swap(out);
  }

  // Whether a word, as written in running text (lower case, no mark after it), is one that
  // always leads on to another: an article, a preposition, a possessive. No paragraph ends in
  // one ("If the" / "Jew felt a hand in his pocket"). ("and" and "or" may end a row of a
  // table of operators.)
  static bool LeadsOn(std::string_view word) {
    // (Asked of every line: the words are compared as numbers of up to five bytes.)
    constexpr auto pack = [](std::string_view w) {
      uint64_t n = 0;
      for (char c : w) n = n << 8 | static_cast<unsigned char>(c);
      return n;
    };
    static constexpr uint64_t kWords[] = {pack("a"),    pack("an"),   pack("the"),   pack("of"),
                                          pack("to"),   pack("in"),   pack("into"),  pack("with"),
                                          pack("from"), pack("by"),   pack("at"),    pack("for"),
                                          pack("his"),  pack("her"),  pack("their"), pack("its"),
                                          pack("my"),   pack("your"), pack("our"),   pack("upon")};
    if (word.empty() || word.size() > 5 || word[0] < 'a' || word[0] > 'z') return false;
    const uint64_t n = pack(word);
    for (uint64_t w : kWords)
      if (n == w) return true;
    return false;
  }

  // A line of an index ends in a page reference after the entry's words: "93", "75–76",
  // "xvi", "318n", "323 n" (the note's letter a word of its own), with a comma or point.
  static bool EndsInPageReference(const std::vector<Token>& tokens) {
    if (tokens.size() < 2) return false;
    std::string_view number = tokens.back().text;
    if ((number == "n" || number == "n," || number == "n.") && tokens.size() >= 3) {
      number = tokens[tokens.size() - 2].text;
    }
    while (!number.empty() && (number.back() == ',' || number.back() == '.')) {
      number.remove_suffix(1);
    }
    if (number.size() > 1 && number.back() == 'n') number.remove_suffix(1);
    if (number.empty()) return false;
    if (IsDigit(static_cast<unsigned char>(number.front()))) {
      // Digits, and a range's dash between them.
      for (size_t i = 0; i < number.size(); ++i) {
        if (IsDigit(static_cast<unsigned char>(number[i])) || number[i] == '-') continue;
        if (number.substr(i, 3) == "\xE2\x80\x93") {
          i += 2;
          continue;
        }
        return false;
      }
      return true;
    }
    return std::islower(static_cast<unsigned char>(number.front())) && RomanValue(number) > 0;
  }

  static bool WholeLink(const std::vector<Token>& tokens) {
    if (tokens.empty()) return false;
    const Token& first = tokens.front();
    if (first.uri.empty() && first.targetPage == 0) return false;
    return std::all_of(tokens.begin(), tokens.end(), [&](const Token& t) {
      return t.uri == first.uri && t.targetPage == first.targetPage;
    });
  }

  // Geometric reasons for a new paragraph between two lines of the same region: more space
  // than the region's line pitch, a first-line indent, or a previous line that ended although
  // the next word would have fitted; or a change of size.
  // `lineBreak`, where given, is set when l goes on the open block on a line of its own.
  bool ParagraphBreak(const LineView& p, const LineView& l, bool sameRegion,
                      bool* lineBreak = nullptr) const {
    const double em = l.size;
    if (std::fabs(l.size - p.size) > 0.12 * std::max(l.size, p.size)) return true;
    if ((l.monoShare >= 0.8) != (p.monoShare >= 0.8)) return true;
    const bool goesOn = SentenceGoesOn(p, l);
    // (A line that goes on the sentence is no centred line's neighbour: a column of text set
    // between pictures looks centred in a region as wide as the page.)
    if (!goesOn && (l.centered != p.centered || (l.centered && p.centered && !sameRegion)))
      return true;
    if (l.centered && p.centered) {
      // Centred lines (titles, verse, addresses) stay lines of their own unless tightly set;
      // the rows of a table set in the middle of the column always do.
      if (l.cells || p.cells) return true;
      return l.baseline - p.baseline > 1.5 * p.pitch || p.x1 - p.x0 < 0.6 * (l.x1 - l.x0);
    }
    const bool hyphen = IsBreakHyphen(p.lastChar);
    // A contents entry (a link ending in a page number) stands on its line.
    if (p.contentsEntry && l.startsWithLink) return true;
    if (p.leaderEntry) return true;
    // Lines that are each one whole link to different places are entries of a list of contents.
    if (p.wholeLink && l.wholeLink && (p.linkUri != l.linkUri || p.linkPage != l.linkPage)) {
      return true;
    }
    if (sameRegion) {
      const double delta = l.baseline - p.baseline;
      // (The larger of the two lines' pitches: a line of prose whose inline code makes it
      // count as the listings' size is still set at the prose's pitch. Two such lines are held
      // to the document's pitch.)
      double pitch = std::max(p.pitch, l.pitch);
      if ((p.monoShare > 0 || l.monoShare > 0) && p.monoShare < 0.8 && l.monoShare < 0.8) {
        pitch = std::max(pitch, leading.Value(pitch));
      }
      const double expected = pitch > 0 ? pitch : 1.2 * em;
      if (delta > expected + std::max(0.25 * em, 0.1 * expected)) return true;
      if (delta < -0.5 * em) return true;
    }
    // A contents or account entry too long for its line goes on, indented, to its leaders (the
    // line before stands alone and stops short of the numbers' column).
    if (l.leaderEntry && !p.leaderEntry && !p.endsSentence && sameRegion && lines == 1 &&
        l.x0 >= p.x0 + 0.3 * em && l.x0 <= p.x0 + 4 * em && p.x1 < p.rightEdge - 2 * em) {
      return false;
    }
    // A line of verse starts with a capital: on a line of its own in a stanza of verse, and as a
    // paragraph of its own after a line that stands alone (not after prose run on from a page
    // before).
    if (l.inVerse && sameRegion && IsUpperLetter(l.firstChar)) {
      if (lineBreak && verseOpen) {
        *lineBreak = true;
        return false;
      }
      if (lines == 1) return true;
    }
    if (l.inIndex && sameRegion) {
      // An index: an entry ends in its page numbers, and the lines an entry runs on to hang
      // indented under its first; an entry that has room left on its line ends there too.
      const bool full = p.rightEdge - p.x1 <= l.firstWordWidth + 0.8 * em;
      return !hyphen && !(full && (l.x0 >= p.x0 + 0.5 * em || !p.pageReference));
    }
    if (l.raggedLeft && sameRegion) {
      // Only a sentence that ends on a line much shorter than the longest ends a paragraph.
      return p.endsSentence && p.x1 - p.x0 < 0.7 * (p.rightEdge - p.leftEdge);
    }
    const bool indented = l.x0 - l.leftEdge >= 0.5 * em && l.x0 - l.leftEdge <= 8 * em;
    // (Text set flush right leaves its room at the left.)
    const double slack = std::max(p.rightEdge - p.x1, p.raggedLeft ? p.x0 - p.leftEdge : 0.0);
    // A line that ends short in mid-sentence, followed by one that goes on in lower case, was
    // broken by the text itself (plain text set line by line), not by a paragraph's end.
    // (Nor does a line that ends in an article or a preposition before a line that starts no
    // list item: ragged text broke it early.)
    // Nor does a paragraph of running text (whose words so far have a mark among them) end in a
    // bare word: a line of it that stops short without a mark after its last word was broken
    // early by ragged setting ("his bride, Jane" / "Randolph, to a house"), when the next line
    // runs on as prose does, across the measure or to a sentence's end. Labels and captions
    // without a mark, addresses, accounts, formulas (their letters set in italics) and the rows
    // of tables stay apart.
    const bool bare = block.kind == FlowBlockKind::Paragraph && lines >= 2 && !verseOpen &&
                      blockMarked && IsLowerLetter(p.lastChar) && !p.endsInAddress &&
                      !p.leaderEntry && !l.leaderEntry && !p.gapped && !l.gapped && p.plainEnds &&
                      l.plainEnds && IsLetter(l.firstChar) &&
                      (l.boldShare >= 0.9) == (p.boldShare >= 0.9) &&
                      (l.endsSentence || l.x1 - l.leftEdge >= 0.7 * (l.rightEdge - l.leftEdge));
    const bool bound = (p.endsBound || bare) && !HasListMarker(l);
    const bool fits = !hyphen && !goesOn && !bound && slack > l.firstWordWidth + 0.8 * em;
    // A line that starts with a label in bold after a sentence's end ("Beweis:", a term being
    // defined) starts a paragraph of its own, however far the line before it ran.
    if (l.runInLabel && p.endsSentence && !hyphen && !goesOn) return true;
    if (sameRegion) {
      const bool hanging =
          lines == 1 && p.x0 <= p.leftEdge + 0.3 * em && p.x1 >= p.rightEdge - 1.0 * em;
      // Text set around a picture has a ragged left edge: where a full line that stands off
      // the edge itself goes on in lower case, the next line's start is no indent.
      const bool runsOn = goesOn && p.x1 >= p.rightEdge - 1.0 * em &&
                          p.x0 >= p.leftEdge + 0.3 * em && !HasListMarker(l);
      // A line broken short in mid-clause before one that starts with a capital is a line of
      // verse (or of an address): it goes on its stanza on a line of its own, indented or not.
      if (fits && lineBreak && VerseLine(p, l)) {
        *lineBreak = true;
        return false;
      }
      if (indented && l.x0 - p.x0 >= 0.5 * em && !hanging && !runsOn &&
          block.kind != FlowBlockKind::ListItem)
        return true;
      return fits;
    }
    // Across a column or page break the paragraph goes on when its last line ran to the edge
    // (or broke a word) and the next line is not indented, or when the sentence plainly goes on.
    if (hyphen) return false;
    if (goesOn) return false;
    // A line all in bold after a paragraph that is not starts something of its own (a title
    // after a table's last cell).
    if (l.boldShare >= 0.9 && p.boldShare < 0.9) return true;
    // A stanza goes on across the break as well, unless a line of the full measure follows
    // where the break would end the paragraph.
    const bool ends = indented || fits;
    if (lineBreak && verseOpen && VerseLine(p, l) && (!ends || LeavesRoom(l))) {
      *lineBreak = true;
      return false;
    }
    return ends;
  }

  // Whether line l, after line p that was broken short, starts a line of verse in the open
  // paragraph: l starts with a capital (no list marker, no bold title after plain text), and p
  // ends in mid-clause or is itself a line of the stanza open.
  bool VerseLine(const LineView& p, const LineView& l) const {
    return block.kind == FlowBlockKind::Paragraph && IsUpperLetter(l.firstChar) &&
           !p.endsSentence && (p.endsClause || verseOpen) && !HasListMarker(l) &&
           !(l.boldShare >= 0.9 && p.boldShare < 0.9);
  }

  // The sentence of line p goes on in line l: p ends no sentence, l starts in lower case.
  static bool SentenceGoesOn(const LineView& p, const LineView& l) {
    return !p.endsSentence && IsLowerLetter(l.firstChar);
  }

  void AddLine(LineView&& l) {
    const bool hasLast = open && !(block.kind == FlowBlockKind::Figure);
    const bool sameRegion =
        hasLast && !interrupted && last.region == l.region && last.page == l.page;
    // A line that carries on a web address broken at the end of the last one goes on in the
    // block, whatever its font; set in monospace, it is no code but a piece of running text.
    const bool addressGoesOn =
        hasLast &&
        (block.kind == FlowBlockKind::Paragraph || block.kind == FlowBlockKind::ListItem) &&
        !tokens.empty() && !l.tokens.empty() && tokens.back().style == l.tokens.front().style &&
        AddressGoesOn(tokens.back().text, l.firstChar);
    // A line of inline code that ends the sentence a full line of prose broke off (no colon
    // before it, no more space than the prose's pitch) is part of that sentence, not a listing.
    const bool codeGoesOn =
        hasLast && !addressGoesOn &&
        (block.kind == FlowBlockKind::Paragraph || block.kind == FlowBlockKind::ListItem) &&
        l.monoShare >= 0.8 && l.endsSentence && last.monoShare < 0.8 && !last.endsSentence &&
        !last.endsClause && last.lastChar != ':' && last.x1 >= last.rightEdge - last.size &&
        (!sameRegion || l.baseline - last.baseline <= 1.2 * last.pitch);
    if (addressGoesOn || codeGoesOn) l.monoShare = 0;
    // A line set larger that goes on a paragraph's sentence in lower case is no title but more
    // of the paragraph (a recognised text layer sizes each line by the boxes of its words).
    const bool largerGoesOn = hasLast && !addressGoesOn && sameRegion &&
                              block.kind == FlowBlockKind::Paragraph && l.outlineEntry < 0 &&
                              l.monoShare < 0.8 && SentenceGoesOn(last, l) && SizeLevel(l) > 0;
    bool lineBreak = false;
    bool brk = !open || !hasLast ||
               (!addressGoesOn && !largerGoesOn && ParagraphBreak(last, l, sameRegion, &lineBreak));
    // (A line right after a picture may be its caption.)
    const bool afterFigure = interrupted || (open && block.kind == FlowBlockKind::Figure);
    interrupted = false;

    // A title set in bold takes a second line in bold that follows it closely.
    const bool boldTitleGoesOn = open && block.kind == FlowBlockKind::Heading && block.level == 3 &&
                                 last.boldShare >= 0.9 && lines < 4;
    // What the line is.
    FlowBlockKind kind = FlowBlockKind::Paragraph;
    int level = 0;
    if (addressGoesOn || largerGoesOn) {
      // (carries on the block)
    } else if (l.outlineEntry >= 0) {
      kind = FlowBlockKind::Heading;
      level = l.outlineLevel;
    } else if (l.monoShare >= 0.8 && !BodyIsMono() && !MonospaceTitle(l)) {
      kind = FlowBlockKind::Code;
    } else if (int s = SizeLevel(l); s > 0 && l.hasLetters) {
      kind = FlowBlockKind::Heading;
      level = s;
    } else if ((HasListMarker(l) &&
                (brk || (open && block.kind == FlowBlockKind::ListItem && !ItemRunsOn(l)))) ||
               (open && block.kind == FlowBlockKind::ListItem && l.tokens.size() >= 2 &&
                NextLetterMarker(block.marker, l.tokens.front().text))) {
      // In a list, a line that starts with a marker starts the next item.
      kind = FlowBlockKind::ListItem;
      brk = true;
    } else if (l.boldShare >= 0.9 && (brk || boldTitleGoesOn) && l.hasLetters &&
               l.size >= 0.9 * BodySize() && l.tokens.size() <= 12 && !l.endsSentence &&
               !l.endsClause && LeavesRoom(l)) {
      kind = FlowBlockKind::Heading;
      level = 3;
    }

    if (open) {
      bool join = false;
      switch (block.kind) {
        case FlowBlockKind::Paragraph:
        case FlowBlockKind::ListItem:
          join = kind == FlowBlockKind::Paragraph && !brk;
          // A line back at the marker's column ends the list, unless the item's last line
          // ran on or its sentence goes on in lower case (items set without a hanging indent
          // go on at the marker's column). Text set flush right has no columns at the left.
          if (block.kind == FlowBlockKind::ListItem && join && sameRegion && !l.raggedLeft &&
              l.x0 < listTextX - 0.5 * l.size && l.x0 < listMarkerX + 0.5 * l.size &&
              !LastLineRunsOn(l) && !SentenceGoesOn(last, l)) {
            join = false;
          }
          break;
        case FlowBlockKind::Heading:
          // A title takes up to four lines. Larger text that has run on longer than a title
          // does, and goes on without a break, is a paragraph set larger (Close makes it one)
          // and stays one block.
          join = kind == FlowBlockKind::Heading && level == block.level &&
                 std::fabs(l.size - last.size) < 0.05 * l.size &&
                 (lines < 4 || (!brk && tokens.size() > kTitleWords)) &&
                 (l.outlineEntry == block.outlineEntry) &&
                 (l.outlineEntry >= 0 || (sameRegion && l.baseline - last.baseline < 2.0 * l.size));
          break;
        case FlowBlockKind::Code:
          join = kind == FlowBlockKind::Code &&
                 (!sameRegion || l.baseline - last.baseline < 4 * last.pitch);
          break;
        default:
          break;
      }
      if (join) {
        Append(std::move(l), lineBreak);
        return;
      }
      // (A picture may stand between the title and its text.)
      if (block.kind == FlowBlockKind::Paragraph && lines == 1 &&
          kind == FlowBlockKind::Paragraph && last.region == l.region && last.page == l.page &&
          StandsAsTitle(l)) {
        block.kind = FlowBlockKind::Heading;
        block.level = 3;
      }
      Close();
    }
    Flush();
    blockGapAbove = afterFigure             ? 0
                    : hasLast && sameRegion ? l.baseline - last.baseline
                                            : std::numeric_limits<double>::infinity();
    Start(std::move(l), kind, level);
  }

  // Whether a line stops two ems short of its region's edge: the right one, or the left one in
  // text set flush right.
  static bool LeavesRoom(const LineView& v) {
    return v.raggedLeft ? v.x0 > v.leftEdge + 2 * v.size : v.x1 < v.rightEdge - 2 * v.size;
  }

  // Whether the open block, one short line, is a title set like the text: words in capitals
  // with no mark to end them, space above and below, and a line of the text's full measure
  // (l) after it ("Potato Joust" above its rules of the game). A line right after a picture,
  // or before a caption, is a label of the picture's.
  bool StandsAsTitle(const LineView& l) const {
    const LineView& t = last;
    const double measure = t.rightEdge - t.leftEdge;
    if (t.endsSentence || t.endsClause || t.lastChar == ':' || !t.hasLetters || t.centered ||
        t.monoShare > 0 || tokens.size() < 2 || tokens.size() > 12 || !LeavesRoom(t) ||
        l.x1 - l.x0 < 0.6 * measure || l.captionStart || blockGapAbove < 1.5 * t.pitch ||
        l.baseline - t.baseline < 1.5 * t.pitch) {
      return false;
    }
    // Words of letters only; every word of four letters or more starts with a capital, the
    // first word too. A title in capitals may run longer: up to twelve words, and most of the
    // line (others up to eight words and six tenths of it).
    bool allCapitals = true;
    for (size_t i = 0; i < tokens.size(); ++i) {
      const std::string_view word = tokens[i].text;
      size_t letters = 0;
      char32_t first = 0;
      for (size_t at = 0; at < word.size();) {
        const char32_t c = DecodeUtf8(word, at);
        if (!IsUpperLetter(c) && !IsLowerLetter(c) && c != '\'' && c != 0x2019 && c != '-') {
          return false;
        }
        allCapitals = allCapitals && !IsLowerLetter(c);
        if (letters++ == 0) first = c;
      }
      if ((i == 0 || letters >= 4) && !IsUpperLetter(first)) return false;
    }
    return allCapitals || (tokens.size() <= 8 && t.x1 - t.x0 < 0.6 * measure);
  }

  void Start(LineView&& l, FlowBlockKind kind, int level) {
    open = true;
    block = FlowBlock();
    block.kind = kind;
    block.page = l.page;
    block.level = level;
    block.outlineEntry = kind == FlowBlockKind::Heading ? l.outlineEntry : -1;
    lines = 0;
    blockMarked = false;
    // (A short line right after a stanza starts the next stanza of the poem.)
    verseOpen = kind == FlowBlockKind::Paragraph &&
                (l.inVerse || (stanzaClosed && LeavesRoom(l) && IsUpperLetter(l.firstChar)));
    tokens.clear();
    codeLines.clear();
    blockText.Clear();
    blockPages.clear();
    blockPageBytes = blockBytes = 0;
    if (kind == FlowBlockKind::ListItem) {
      block.marker = l.tokens.front().text;
      const std::string& m = block.marker;
      block.ordered = !(m.size() <= 3 && !std::isalnum(static_cast<unsigned char>(m[0])) &&
                        m[0] != '(' && m[0] != '[');
      listMarkerX = l.x0;
      listLineEnd = l.x1;
      listTextX = l.tokens.size() > 1 ? l.tokens[1].x0 : l.x0;
      // Nesting: a marker further right than the open list's opens a deeper level. (In text set
      // flush right markers stand wherever the lines start: the list keeps its depth.)
      if (!l.raggedLeft) {
        while (!listStack.empty() && listStack.back() > l.x0 + 0.5 * l.size) listStack.pop_back();
      }
      if (listStack.empty() || (!l.raggedLeft && l.x0 > listStack.back() + 0.5 * l.size)) {
        listStack.push_back(l.x0);
      }
      block.level = static_cast<int>(listStack.size());
      l.tokens.erase(l.tokens.begin());
      if (!l.tokens.empty()) l.tokens.front().spaceBefore = false;
    } else {
      listStack.clear();
    }
    Append(std::move(l));
  }

  // `lineBreak`: the line starts a line of its own in the block.
  void Append(LineView&& l, bool lineBreak = false) {
    ++lines;
    blockMarked = blockMarked || l.innerMark || l.endsSentence || l.endsClause;
    verseOpen = verseOpen || lineBreak;
    if (block.kind == FlowBlockKind::Code) {
      for (Token& t : l.tokens) Keep(t, blockText);
      codeLines.push_back(l);
      last = std::move(l);
      return;
    }
    // The tokens keep viewing the page's text, which the block holds on to, as long as the pages
    // held are not much more than the block's own text (a block that runs on over many pages
    // of other text copies its words instead).
    for (const Token& t : l.tokens) blockBytes += t.text.size();
    bool keepPage = !blockPages.empty() && blockPages.back() == pageText;
    if (!keepPage && blockPageBytes + pageTextBytes <= 2 * blockBytes + kHeldPageBytes) {
      blockPages.push_back(pageText);
      blockPageBytes += pageTextBytes;
      keepPage = true;
    }
    JoinLine(tokens, l.tokens, blockText, !keepPage, lineBreak);
    Recycle(l.tokens);
    last = std::move(l);
  }

  // Takes a line's tokens, which were copied into a block, for a later line (the line that follows
  // keeps none). A list grown unusually long is let go instead, so that one huge line does not
  // hold its memory on.
  void Recycle(std::vector<Token>& lineTokens) { spareTokens.GiveBack(lineTokens); }

  // Moves a token's text (and link address) into a store that outlives the page.
  static void Keep(Token& t, CTextStore& store) {
    t.text = store.Keep(t.text);
    if (!t.uri.empty()) t.uri = store.Keep(t.uri);
  }

  // A web address broken at a line end after one of its separators ("http://www.example." and
  // "org/paper.html") goes on without a space.
  static bool AddressGoesOn(std::string_view text, char32_t begin) {
    const char end = text.empty() ? '\0' : text.back();
    if (end != '/' && end != '.' && end != '_' && end != '=' && end != '&' && end != '?')
      return false;
    if (!IsLowerLetter(begin) && !IsDigit(begin)) return false;
    return text.find("://") != std::string_view::npos || text.starts_with("www.");
  }

  // Appends a line's tokens to those of a block, their text kept in the block's store (or, without
  // copyText, left where it is, for a caller that keeps it): a space between, or a word broken at
  // the line end joined without its hyphen (or kept with it, for a compound), or no space between
  // scripts written without spaces. Link addresses are always kept in the store.
  void JoinLine(std::vector<Token>& into, std::vector<Token>& line, CTextStore& store,
                bool copyText, bool lineBreak = false) {
    size_t from = 0;
    if (!line.empty()) {
      Token& first = line.front();
      if (into.empty()) {
        first.spaceBefore = false;
      } else if (lineBreak) {
        first.spaceBefore = true;
        first.lineBreakBefore = true;
      } else {
        Token& prev = into.back();
        const char32_t end = LastCodePoint(prev.text);
        const char32_t begin = FirstCodePoint(first.text);
        first.spaceBefore = true;
        if (end == 0xAD) {
          prev.text.remove_suffix(2);
          first.spaceBefore = false;
        } else if ((end == '-' || end == 0x2010) && prev.text.size() > 1) {
          const std::string_view head =
              prev.text.substr(0, prev.text.size() - (end == '-' ? 1 : 3));
          const char32_t before = LastCodePoint(head);
          if (IsLetter(before) || IsDigit(before)) {
            first.spaceBefore = false;
            if (IsLowerLetter(begin) && joiner.ShouldJoin(head, first.text, end == 0x2010))
              prev.text = head;
          }
        } else if (JoinsWithoutSpace(end) && JoinsWithoutSpace(begin)) {
          first.spaceBefore = false;
        } else if (end == 0x2013 && IsDigit(begin) && prev.text.size() > 3 &&
                   IsDigit(static_cast<unsigned char>(prev.text[prev.text.size() - 4]))) {
          // A range of numbers broken after its dash ("291–" and "300").
          first.spaceBefore = false;
        } else if (prev.style == first.style && AddressGoesOn(prev.text, begin)) {
          first.spaceBefore = false;
        }
        // One word across the break: the two halves become one token when they look alike.
        if (!first.spaceBefore && prev.style == first.style && prev.uri == first.uri &&
            prev.targetPage == first.targetPage && !IsBreakHyphen(LastCodePoint(prev.text))) {
          prev.text = store.Join(prev.text, first.text);
          prev.noSoftHyphen = false;  // (two broken bytes may meet)
          from = 1;
        }
      }
    }
    // The tokens are appended in one go, then their texts moved over into room made in the store
    // for all of them; the bounds are kept in locals, which the bytes written cannot change (as
    // they might a list's own fields).
    const size_t first = into.size();
    into.insert(into.end(), line.begin() + static_cast<std::ptrdiff_t>(from), line.end());
    Token* const begin = into.data() + first;
    Token* const end = into.data() + into.size();
    if (!copyText) {
      for (Token* t = begin; t != end; ++t) {
        if (!t->uri.empty()) t->uri = store.Keep(t->uri);
      }
      return;
    }
    size_t bytes = 0;
    for (const Token* t = begin; t != end; ++t) bytes += t->text.size();
    char* out = store.Room(bytes);
    for (Token* t = begin; t != end; ++t) {
      const size_t size = t->text.size();
      CopyBytes(out, t->text.data(), size);
      t->text = {out, size};
      out += size;
      if (!t->uri.empty()) t->uri = store.Keep(t->uri);
    }
  }

  void Close() {
    if (!open) return;
    open = false;
    stanzaClosed = verseOpen && lines > 1;
    if (block.kind == FlowBlockKind::Code) {
      // A listing that runs on into another column is measured there from that column's edge.
      const double firstEdge = codeLines.empty() ? 0 : codeLines.front().leftEdge;
      const auto shift = [&](const LineView& c) {
        return std::fabs(c.leftEdge - firstEdge) > 10 * c.size ? c.leftEdge - firstEdge : 0.0;
      };
      double base = 1e18, width = 0;
      int widths = 0;
      for (const LineView& c : codeLines) {
        base = std::min(base, c.x0 - shift(c));
        if (c.charWidth > 0) width += c.charWidth, ++widths;
      }
      width = widths > 0 ? width / widths : 6;
      const LineView* prev = nullptr;
      for (const LineView& c : codeLines) {
        if (prev && c.page == prev->page && c.region == prev->region && prev->pitch > 0) {
          const int blank =
              static_cast<int>(std::lround((c.baseline - prev->baseline) / prev->pitch)) - 1;
          for (int b = 0; b < std::min(blank, 2); ++b) block.lines.emplace_back();
        }
        std::string text(
            static_cast<size_t>(std::max(0L, std::lround((c.x0 - shift(c) - base) / width))), ' ');
        double reach = c.x0;
        for (size_t i = 0; i < c.tokens.size(); ++i) {
          const Token& t = c.tokens[i];
          if (i > 0) {
            const long spaces = std::max(1L, std::lround((t.x0 - reach) / width));
            text.append(static_cast<size_t>(std::min(spaces, 200L)), ' ');
          }
          text += t.text;
          reach = t.x0 + width * static_cast<double>(CountCodePoints(t.text));
        }
        block.lines.push_back(DropSoftHyphens(text));
        prev = &c;
      }
      while (!block.lines.empty() &&
             block.lines.back().find_first_not_of(' ') == std::string::npos) {
        block.lines.pop_back();
      }
    } else {
      block.spans = Spans(tokens, block.kind == FlowBlockKind::Heading);
      if (block.kind == FlowBlockKind::Heading) {
        size_t words = 0;
        for (const Token& t : tokens) words += t.spaceBefore ? 1 : 0;
        // Larger text running on for many lines is a paragraph in a bigger size (an abstract,
        // a pull quote), not a title; so is a sentence of ten words or more that ends in its
        // mark (words in a larger size under a book's last page).
        const bool sentence = words >= 9 && last.endsSentence;
        // A single letter set larger is a symbol of a formula or a label of a figure; a title
        // of one character is a number ("7", "IV").
        const bool symbol = tokens.size() == 1 && CountCodePoints(tokens[0].text) == 1 &&
                            IsLetter(FirstCodePoint(tokens[0].text)) &&
                            std::string_view("IVX").find(tokens[0].text) == std::string_view::npos;
        if ((lines > 4 || words > kTitleWords || sentence || symbol) && block.outlineEntry < 0) {
          block.kind = FlowBlockKind::Paragraph;
          block.level = 0;
          block.spans = Spans(tokens, false);
        }
      }
    }
    Emit(std::move(block));
  }

  static bool HasSoftHyphen(std::string_view text) {
    const char* const end = text.data() + text.size();
    for (const char* p = text.data(); p < end; ++p) {
      p = static_cast<const char*>(std::memchr(p, 0xC2, static_cast<size_t>(end - p)));
      if (!p) return false;
      if (p + 1 < end && p[1] == '\xAD') return true;
    }
    return false;
  }

  // A token's text as a span takes it: soft hyphens dropped (into `scratch` if there were any).
  static std::string_view SpanText(const Token& t, std::string& scratch) {
    if (t.noSoftHyphen || !HasSoftHyphen(t.text)) return t.text;
    scratch = DropSoftHyphens(t.text);
    return scratch;
  }

  static std::vector<FlowSpan> Spans(const std::vector<Token>& tokens, bool heading) {
    std::vector<FlowSpan> spans;
    std::string dropped, looked;
    const uint8_t kept = heading ? static_cast<uint8_t>(~kStyleBold) : 0xFF;
    // A span is a word with text and the words after it in the same style and link; words left
    // without text join none and end none.
    // The list's bounds in locals, which the bytes written cannot change.
    const Token* const at = tokens.data();
    const size_t count = tokens.size();
    for (size_t i = 0; i < count;) {
      const Token& t = at[i];
      const std::string_view text = SpanText(t, dropped);
      if (text.empty()) {
        ++i;
        continue;
      }
      const uint8_t style = t.style & kept;
      // The span's words, and room for them with a space or line break before each and one
      // after the last.
      size_t end = i + 1, room = text.size() + 2 * kLineSeparator.size();
      for (; end < count; ++end) {
        const Token& next = at[end];
        if ((next.style & kept) == style && next.uri == t.uri && next.targetPage == t.targetPage) {
          room += next.text.size() + kLineSeparator.size();
        } else if (!SpanText(next, looked).empty()) {
          break;
        }
      }
      // The space or line break between two spans goes with the plainer one: a bold run-in
      // title, a link or a footnote mark does not carry the space after it.
      std::string_view leading;
      if ((t.spaceBefore || t.lineBreakBefore) && !spans.empty()) {
        const std::string_view gap = t.lineBreakBefore ? kLineSeparator : std::string_view(" ");
        FlowSpan& s = spans.back();
        const bool endsStyled = s.style != kStylePlain || !s.uri.empty() || s.targetPage > 0;
        const bool startsStyled = style != kStylePlain || !t.uri.empty() || t.targetPage > 0;
        if ((endsStyled && !startsStyled) || (s.style & (kStyleSuperscript | kStyleSubscript))) {
          leading = gap;
        } else {
          s.text += gap;
        }
      }
      FlowSpan& span = spans.emplace_back();
      span.text.resize(room);
      char* const begin = span.text.data();
      char* out = begin;
      CopyBytes(out, leading.data(), leading.size());
      out += leading.size();
      CopyBytes(out, text.data(), text.size());
      out += text.size();
      for (size_t k = i + 1; k < end; ++k) {
        const std::string_view more = SpanText(at[k], dropped);
        if (more.empty()) continue;
        if (at[k].lineBreakBefore) {
          CopyBytes(out, kLineSeparator.data(), kLineSeparator.size());
          out += kLineSeparator.size();
        } else if (at[k].spaceBefore) {
          *out++ = ' ';
        }
        CopyBytes(out, more.data(), more.size());
        out += more.size();
      }
      span.text.resize(static_cast<size_t>(out - begin));
      span.style = style;
      span.uri = t.uri;
      span.targetPage = t.targetPage;
      span.targetY = t.targetY;
      i = end;
    }
    if (!spans.empty()) {
      while (!spans.back().text.empty() && spans.back().text.back() == ' ')
        spans.back().text.pop_back();
      if (spans.back().text.empty()) spans.pop_back();
    }
    return spans;
  }

  // The width of the text's column as printed, which a book's text fills: a figure as wide as
  // the column is as wide as the text in the book (a paper's figure, a column wide, would
  // otherwise stand at two fifths of the screen, its labels too small to read). Until the body's
  // column is known, the page's width.
  double TextMeasure(const WindowPage& page) const {
    const Measure* best = nullptr;
    for (const Measure& m : measures) {
      if (!best || m.count > best->count) best = &m;
    }
    const double width = best ? best->right - best->left : page.crop.Width();
    return std::max(width, 1.0);
  }

  void AddFigure(const WindowPage& page, const ContentImage& image, std::vector<LineView> caption) {
    FlowBlock figure;
    figure.kind = FlowBlockKind::Figure;
    figure.page = page.number;
    figure.image = image;
    figure.relativeWidth = std::min(1.0, image.box.Width() / TextMeasure(page));
    if (image.formula) {
      figure.emWidth = image.box.Width() / BodySize();
      // A display formula stands where it is printed, between the text before and after it.
      Close();
      Flush();
      Emit(std::move(figure));
      return;
    }
    // A caption set just above the figure was taken for a paragraph: it is the figure's.
    if (caption.empty() && open && block.kind == FlowBlockKind::Paragraph &&
        last.page == page.number && !tokens.empty() && IsCaptionStart(tokens.front().text) &&
        image.box.y0 - last.bottom < 2.5 * last.size && image.box.y0 >= last.top) {
      figure.spans = Spans(tokens, false);
      open = false;
      tokens.clear();
    }
    if (!caption.empty()) {
      // The caption's lines meet as a paragraph's do (hyphens, ranges, addresses).
      std::vector<Token> t;
      CTextStore captionText;
      for (LineView& c : caption) JoinLine(t, c.tokens, captionText, false);
      figure.spans = Spans(t, false);
    }
    if (open && (block.kind == FlowBlockKind::Paragraph || block.kind == FlowBlockKind::ListItem)) {
      // The paragraph may go on after the figure: the figure waits for it to end.
      interrupted = true;
      waiting.push_back(std::move(figure));
      return;
    }
    Close();
    Flush();
    Emit(std::move(figure));
  }

  // Rotated text comes after the page's main flow, one paragraph per group of lines.
  void AddAside(WindowPage& page) {
    if (page.aside.empty()) return;
    std::vector<LayoutLine> rotated = BuildLines(std::move(page.aside));
    std::vector<Token> t;
    double lastBaseline = 0;
    auto flushParagraph = [&] {
      if (t.empty()) return;
      FlowBlock b;
      b.kind = FlowBlockKind::Paragraph;
      b.page = page.number;
      b.spans = Spans(t, false);
      t.clear();
      Queue(std::move(b));
    };
    for (LayoutLine& line : rotated) {
      if (!t.empty() && line.baseline - lastBaseline > 1.8 * line.size) flushParagraph();
      bool first = true;
      for (LayoutWord& w : line.words) {
        Token token;
        token.text = w.text;
        token.style = w.style;
        token.spaceBefore =
            !t.empty() && !(first && JoinsWithoutSpace(LastCodePoint(t.back().text)));
        t.push_back(std::move(token));
        first = false;
      }
      lastBaseline = line.baseline;
    }
    flushParagraph();
  }

  // ---- out ----------------------------------------------------------------------------

  // Page markers and figures wait while a block is open, so that they do not cut it.
  void Queue(FlowBlock&& b) {
    if (open) {
      waiting.push_back(std::move(b));
    } else {
      Flush();
      Emit(std::move(b));
    }
  }

  void Flush() {
    while (!waiting.empty()) {
      FlowBlock b = std::move(waiting.front());
      waiting.pop_front();
      Emit(std::move(b));
    }
  }

  void Emit(FlowBlock&& b) {
    switch (b.kind) {
      case FlowBlockKind::Heading:
      case FlowBlockKind::Paragraph:
      case FlowBlockKind::ListItem:
        if (!HasVisibleText(b.spans)) return;
        break;
      case FlowBlockKind::Code:
        if (b.lines.empty()) return;
        break;
      case FlowBlockKind::Figure:
        if (b.image.data) ++summary.figures;
        break;
      case FlowBlockKind::PageMarker:
        break;
    }
    for (const FlowSpan& s : b.spans) summary.words += CountWords(s.text);
    for (const std::string& line : b.lines) summary.words += CountWords(line);
    sink->AddBlock(std::move(b));
  }

  // Some text that is not white space (spaces, no-break and other typographic spaces) or
  // private-use symbols.
  static bool HasVisibleText(const std::vector<FlowSpan>& spans) {
    for (const FlowSpan& span : spans) {
      for (size_t pos = 0; pos < span.text.size();) {
        const char32_t c = DecodeUtf8(span.text, pos);
        // Private-use code points come from symbol fonts and show as nothing in a book.
        if (c > ' ' && c != 0xA0 && !(c >= 0x2000 && c <= 0x200B) && c != 0x3000 && c != 0xAD &&
            c != 0xFEFF && !(c >= 0xE000 && c <= 0xF8FF)) {
          return true;
        }
      }
    }
    return false;
  }

  static int CountWords(const std::string& text) {
    // Plain ASCII, eight bytes at a time: a word starts at every byte that is not a space and
    // follows a space or the start (the last piece is filled up with spaces).
    constexpr uint64_t kHigh = 0x8080808080808080ull, kLow = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kSpaces = 0x2020202020202020ull;
    int words = 0;
    uint64_t inWord = 0;  // 0x80 when the byte before the piece is not a space
    size_t i = 0;
    for (; i < text.size(); i += 8) {
      uint64_t x = kSpaces;
      if (text.size() - i >= 8) {
        std::memcpy(&x, text.data() + i, 8);
      } else {
        std::memcpy(&x, text.data() + i, text.size() - i);
      }
      if (x & kHigh) break;  // counted by characters from here on
      // A byte of x ^ kSpaces is 0 for a space and below 0x80 otherwise: adding 0x7F sets the
      // high bit of every other byte without carrying into the next.
      const uint64_t letters = ((x ^ kSpaces) + kLow) & kHigh;
      // One bit at most per byte: the multiplication adds the bytes up in the top one.
      const uint64_t starts = (letters & ~((letters << 8) | inWord)) >> 7;
      words += static_cast<int>((starts * 0x0101010101010101ull) >> 56);
      inWord = (letters >> 56) & 0x80;
    }
    // The rest a character at a time where it is not plain ASCII (the pieces read so far end
    // between two characters, and so does every character).
    bool inLetters = inWord != 0;
    for (size_t pos = i; pos < text.size();) {
      if (text.size() - pos >= 8) {
        uint64_t x;
        std::memcpy(&x, text.data() + pos, 8);
        if (!(x & kHigh)) {
          const uint64_t letters = ((x ^ kSpaces) + kLow) & kHigh;
          const uint64_t starts = (letters & ~((letters << 8) | (inLetters ? 0x80 : 0))) >> 7;
          words += static_cast<int>((starts * 0x0101010101010101ull) >> 56);
          inLetters = (letters >> 63) != 0;
          pos += 8;
          continue;
        }
      }
      const char32_t c = DecodeUtf8(text, pos);
      // (No ASCII character is of a script written without spaces.)
      if (c >= 0x80 && JoinsWithoutSpace(c) && IsLetter(c)) {
        ++words;  // each ideograph or kana counts as a word
        inLetters = false;
      } else if (c == ' ' || c == 0x2028) {  // (a space, or a line break)
        inLetters = false;
      } else if (!inLetters) {
        ++words;
        inLetters = true;
      }
    }
    return words;
  }
};

CReflow::CReflow(IFlowSink* out, const ReflowOptions& options)
    : impl_(std::make_unique<Impl>(out, options)) {}

CReflow::~CReflow() = default;

void CReflow::BeginDocument(const DocumentContent& document) { impl_->Begin(document); }

void CReflow::PreparePage(PageContent& page) const {
  page.prepared = std::make_shared<PreparedPage>(Prepare(page));
}

void CReflow::AddPage(const PageContent& page) { impl_->Add(page); }

void CReflow::EndDocument() { impl_->End(); }
