#include "reflow/RunningLines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <span>

#include "reflow/TextScan.h"

namespace {

constexpr double kEdgeZone = 0.15;  // share of the page height searched at either edge
constexpr int kRowsPerEdge = 3;

bool IsRomanDigit(char c) {
  switch (c | 0x20) {
    case 'i':
    case 'v':
    case 'x':
    case 'l':
    case 'c':
    case 'd':
    case 'm':
      return true;
    default:
      return false;
  }
}

bool AllDigits(std::string_view s) {
  return !s.empty() && s.size() <= 5 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Appends the word lower-cased; true when it is plain ASCII.
bool AppendLower(std::string& out, std::string_view s) {
  if (PlainAscii(s.data(), s.size())) {
    const size_t at = out.size();
    out.resize(at + s.size());
    char* to = out.data() + at;
    for (const char c : s) *to++ = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return true;
  }
  for (size_t pos = 0; pos < s.size();) AppendUtf8(out, ToLower(DecodeUtf8(s, pos)));
  return false;
}

// What a page number is read from: the first pieces of a line, its last piece, and how many
// there are (a number and its frame take at most four pieces).
struct Pieces {
  static constexpr size_t kFirst = 4;
  std::string_view first[kFirst];
  std::string_view last;
  size_t count = 0;

  void push_back(std::string_view piece) {
    if (count < kFirst) first[count] = piece;
    last = piece;
    ++count;
  }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  std::string_view front() const { return first[0]; }
  std::string_view back() const { return last; }
  // One of the first kFirst pieces.
  std::string_view operator[](size_t i) const { return first[i]; }
};

// Splits on spaces and strips dashes, brackets and the punctuation around page numbers. The
// pieces are views into `storage`, which holds the text decoded. (Plain ASCII is cut by
// AsciiKey.)
Pieces Tokens(const std::string& lowered, std::string& storage) {
  Pieces tokens;
  // The pieces are written one after the other into storage and cut out when it is complete
  // (it may move while it grows); a "/" piece is marked by an offset past the end.
  constexpr size_t kSlash = ~size_t{0};
  std::vector<std::pair<size_t, size_t>> pieces;
  storage.clear();
  size_t start = 0;
  auto flush = [&] {
    if (storage.size() > start) pieces.push_back({start, storage.size() - start});
    start = storage.size();
  };
  for (size_t pos = 0; pos < lowered.size();) {
    const char32_t c = DecodeUtf8(lowered, pos);
    if (c == ' ' || c == '-' || c == 0x2013 || c == 0x2014 || c == '|' || c == '[' || c == ']' ||
        c == '(' || c == ')' || c == '/' || c == '.' || c == ',' || c == ':' || c == 0x2022 ||
        c == 0xB7) {
      flush();
      if (c == '/') pieces.push_back({kSlash, 1});
    } else {
      AppendUtf8(storage, c);
    }
  }
  flush();
  for (const auto& [at, length] : pieces) {
    tokens.push_back(at == kSlash ? std::string_view("/")
                                  : std::string_view(storage).substr(at, length));
  }
  return tokens;
}

bool IsNumberToken(std::string_view t, bool& roman) {
  if (AllDigits(t)) {
    roman = false;
    return true;
  }
  if (RomanValue(t) > 0) {
    roman = true;
    return true;
  }
  return false;
}

// "17", "- 17 -", "page 17", "page 3 of 9", "3 / 9", "seite 4 von 10", "xiv".
bool ParseBareNumber(const Pieces& t, std::string& number, bool& roman) {
  size_t i = 0;
  if (i < t.size() && (t[i] == "page" || t[i] == "p" || t[i] == "pg" || t[i] == "seite" ||
                       t[i] == "página" || t[i] == "pagina" || t[i] == "s")) {
    ++i;
  }
  if (i >= t.size() || !IsNumberToken(t[i], roman)) return false;
  number = t[i++];
  if (i == t.size()) return true;
  if ((t[i] == "of" || t[i] == "von" || t[i] == "de" || t[i] == "di" || t[i] == "/") &&
      i + 2 == t.size() && AllDigits(t[i + 1])) {
    return true;
  }
  return false;
}

// Page numbers at either end of a key do not count: left-hand pages print them first ("xiv
// preface"), right-hand ones last ("preface xv").
std::string TrimNumbers(std::string key) {
  while (key.starts_with("# ")) key.erase(0, 2);
  while (key.ends_with(" #")) key.resize(key.size() - 2);
  if (key == "#") key.clear();
  return key;
}

// For plain ASCII text, in one pass: the key (as Normalise makes it) and the pieces a page
// number is read from (as Tokens cuts them, views into `lowered`). Each word of the key is
// looked at for a roman numeral as it ends.
std::string AsciiKey(const std::string& lowered, Pieces& pieces) {
  enum : uint8_t { kSpace = 1, kDigit = 2, kCut = 4, kSlash = 8 };
  static constexpr std::array<uint8_t, 128> kClass = [] {
    std::array<uint8_t, 128> table{};
    table[' '] = kSpace | kCut;
    table['\t'] = kSpace;
    for (char c = '0'; c <= '9'; ++c) table[static_cast<size_t>(c)] = kDigit;
    for (char c : std::string_view("-|[]().,:")) table[static_cast<size_t>(c)] = kCut;
    table['/'] = kCut | kSlash;
    return table;
  }();
  // Written into room made once (the key is never longer than the line).
  std::string key(lowered.size(), '\0');
  size_t n = 0, word = 0;  // the key's length, and where its last word starts
  bool space = false, inDigits = false;
  // Only a word that starts with a roman digit is asked whether it is a numeral.
  auto endWord = [&] {
    if (n - word > 1 && IsRomanDigit(key[word]) &&
        RomanValue(std::string_view(key).substr(word, n - word)) > 0) {
      n = word;
      key[n++] = '#';
    }
  };
  size_t start = 0;  // of the piece being read
  for (size_t i = 0; i < lowered.size(); ++i) {
    const char c = lowered[i];
    const uint8_t type = kClass[static_cast<unsigned char>(c)];
    if (type & kCut) {
      if (i > start) pieces.push_back(std::string_view(lowered).substr(start, i - start));
      if (type & kSlash) pieces.push_back("/");
      start = i + 1;
    }
    if (type & kSpace) {
      space = true;
      inDigits = false;
      continue;
    }
    if (space && n > 0) {
      endWord();
      key[n++] = ' ';
      word = n;
    }
    space = false;
    if (type & kDigit) {
      if (!inDigits) key[n++] = '#';
      inDigits = true;
      continue;
    }
    inDigits = false;
    key[n++] = c;
  }
  if (lowered.size() > start) pieces.push_back(std::string_view(lowered).substr(start));
  endWord();
  key.resize(n);
  return TrimNumbers(std::move(key));
}

// The line's key: lower case (as given), digits and lone roman numerals as "#", spaces
// collapsed, numbers at either end left out. (Plain ASCII is keyed by AsciiKey.)
std::string Normalise(const std::string& lowered) {
  std::string key;
  bool space = false;
  bool inDigits = false;
  for (size_t pos = 0; pos < lowered.size();) {
    const char32_t c = DecodeUtf8(lowered, pos);
    if (c == ' ' || c == '\t' || c == 0xA0) {
      space = true;
      inDigits = false;
      continue;
    }
    if (space && !key.empty()) key += ' ';
    space = false;
    if (IsDigit(c)) {
      if (!inDigits) key += '#';
      inDigits = true;
      continue;
    }
    inDigits = false;
    AppendUtf8(key, c);
  }
  // Lone roman numerals count as numbers too ("chapter iv" repeats as "chapter #").
  std::string out;
  out.reserve(key.size());
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find(' ', start);
    if (end == std::string::npos) end = key.size();
    const std::string_view word = std::string_view(key).substr(start, end - start);
    if (!out.empty()) out += ' ';
    out += RomanValue(word) > 0 && word.size() > 1 ? "#" : word;
    start = end + 1;
  }
  return TrimNumbers(std::move(out));
}

}  // namespace

int RomanValue(std::string_view text) {
  if (text.empty() || text.size() > 12) return 0;
  auto value = [](char c) {
    switch (c) {
      case 'i':
        return 1;
      case 'v':
        return 5;
      case 'x':
        return 10;
      case 'l':
        return 50;
      case 'c':
        return 100;
      case 'd':
        return 500;
      case 'm':
        return 1000;
      default:
        return 0;
    }
  };
  int total = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const int v = value(static_cast<char>(text[i] | 0x20));
    if (v == 0) return 0;
    const int next = i + 1 < text.size() ? value(static_cast<char>(text[i + 1] | 0x20)) : 0;
    total += v < next ? -v : v;
  }
  // Only the canonical spelling counts ("iiii" and "mix" are words, not numbers).
  static const char* const kOnes[] = {"", "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix"};
  static const char* const kTens[] = {"", "x", "xx", "xxx", "xl", "l", "lx", "lxx", "lxxx", "xc"};
  static const char* const kHundreds[] = {"",  "c",  "cc",  "ccc",  "cd",
                                          "d", "dc", "dcc", "dccc", "cm"};
  if (total <= 0 || total >= 400) return 0;
  const std::string canonical =
      std::string(kHundreds[total / 100]) + kTens[(total / 10) % 10] + kOnes[total % 10];
  std::string lowered;
  for (char c : text) lowered += static_cast<char>(c | 0x20);
  return lowered == canonical ? total : 0;
}

namespace {

// Rows of words by baseline (a smaller raised or lowered run joins the row it overlaps, so that
// a footnote mark never reads as a page number of its own). A word only ever joins the last row,
// so each row is a stretch of the words sorted by baseline.
struct RowSet {
  std::vector<int> order;     // the words, sorted by baseline
  std::vector<size_t> start;  // where each row starts in `order`

  size_t size() const { return start.size(); }
  bool empty() const { return start.empty(); }
  std::span<const int> Row(size_t r) const {
    const size_t end = r + 1 < start.size() ? start[r + 1] : order.size();
    return std::span<const int>(order).subspan(start[r], end - start[r]);
  }
};

RowSet Rows(const std::vector<LayoutWord>& words, std::vector<int> order) {
  std::sort(order.begin(), order.end(),
            [&](int l, int r) { return words[l].baseline < words[r].baseline; });
  RowSet rows;
  double top = 1e18, bottom = -1e18, size = 0;  // of the last row
  for (size_t k = 0; k < order.size(); ++k) {
    const LayoutWord& w = words[order[k]];
    if (!rows.empty()) {
      const LayoutWord& first = words[order[rows.start.back()]];
      if (std::fabs(w.baseline - first.baseline) <= 0.3 * std::max(first.size, 1.0)) {
        top = std::min(top, w.box.y0), bottom = std::max(bottom, w.box.y1);
        size = std::max(size, w.size);
        continue;
      }
      const double overlap = std::min(bottom, w.box.y1) - std::max(top, w.box.y0);
      const bool smaller = size < 0.85 * w.size || w.size < 0.85 * size;
      if (smaller && overlap > 0.3 * std::min(bottom - top, w.box.Height())) {
        top = std::min(top, w.box.y0), bottom = std::max(bottom, w.box.y1);
        size = std::max(size, w.size);
        continue;
      }
    }
    rows.start.push_back(k);
    top = w.box.y0, bottom = w.box.y1, size = w.size;
  }
  rows.order = std::move(order);
  return rows;
}

}  // namespace

std::vector<EdgeLine> FindEdgeLines(const std::vector<LayoutWord>& words, const ContentBox& crop) {
  std::vector<EdgeLine> out;
  const double height = crop.Height() > 0 ? crop.Height() : 1;
  // Only the words in the edge zones are sorted into rows; of the text between, only the
  // baselines nearest to the zones are kept (how far the edge lines stand from the text).
  std::vector<int> topWords, bottomWords;
  double innerTop = 1e18, innerBottom = -1e18;
  // A word's zone is told by comparing its baseline with the zones' borders on the page; only a
  // baseline within a hair of a border is placed by the share of the height itself (as rounded
  // in division), so that every word lands where the division would put it.
  const double topBorder = crop.y0 + kEdgeZone * height;
  const double bottomBorder = crop.y0 + (1 - kEdgeZone) * height;
  const double hair = 1e-9 * (std::fabs(crop.y0) + height);
  for (size_t i = 0; i < words.size(); ++i) {
    const double b = words[i].baseline;
    if (b > topBorder + hair && b < bottomBorder - hair) {
      innerTop = std::min(innerTop, b);
      innerBottom = std::max(innerBottom, b);
      continue;
    }
    const double y = (b - crop.y0) / height;
    if (y <= kEdgeZone) {
      topWords.push_back(static_cast<int>(i));
    } else if (y >= 1 - kEdgeZone) {
      bottomWords.push_back(static_cast<int>(i));
    } else {
      innerTop = std::min(innerTop, b);
      innerBottom = std::max(innerBottom, b);
    }
  }
  const RowSet top = Rows(words, std::move(topWords));
  const RowSet bottom = Rows(words, std::move(bottomWords));
  // The words of a line as printed, joined by spaces, lower-cased (word by word: a space stands
  // between any two, so no character is read across them); one string for every line.
  std::string lowered;
  auto make = [&](std::span<const int> row, bool atTop) {
    EdgeLine e;
    e.top = atTop;
    e.words.assign(row.begin(), row.end());
    std::sort(e.words.begin(), e.words.end(),
              [&](int l, int r) { return words[l].box.x0 < words[r].box.x0; });
    size_t bytes = 0;
    bool ascii = true;
    for (int i : e.words) {
      bytes += words[i].text.size() + 1;
      ascii = ascii && words[i].ascii;
      e.size = std::max(e.size, words[i].size);
    }
    lowered.clear();
    if (ascii) {
      // Words known to be plain ASCII are lowered byte by byte straight into room made once.
      lowered.resize(bytes);
      char* const begin = lowered.data();
      char* to = begin;
      for (int i : e.words) {
        if (to != begin) *to++ = ' ';
        for (const char c : words[i].text)
          *to++ = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      }
      lowered.resize(static_cast<size_t>(to - begin));
    } else {
      lowered.reserve(bytes);
      ascii = true;
      for (int i : e.words) {
        if (!lowered.empty()) lowered += ' ';
        ascii = AppendLower(lowered, words[i].text) && ascii;
      }
    }
    e.y = (words[e.words.front()].baseline - crop.y0) / height;
    Pieces t;
    std::string storage;
    if (ascii) {
      e.key = AsciiKey(lowered, t);
    } else {
      e.key = Normalise(lowered);
      t = Tokens(lowered, storage);
    }
    e.bareNumber = ParseBareNumber(t, e.number, e.roman);
    if (!e.bareNumber) {
      // A number at either end of a header line ("17 walden", "economy 18").
      bool roman = false;
      bool atEnd = false;
      if (!t.empty() && AllDigits(t.back())) {
        e.number = t.back(), atEnd = true;
      } else if (!t.empty() && AllDigits(t.front())) {
        e.number = t.front();
      } else if (!t.empty() && IsNumberToken(t.back(), roman) && t.back().size() > 1) {
        e.number = t.back(), atEnd = true;
        e.roman = true;
      }
      const size_t n = e.words.size();
      if (atEnd && n >= 2) {
        const LayoutWord& numberWord = words[e.words[n - 1]];
        const LayoutWord& before = words[e.words[n - 2]];
        e.numberApart = numberWord.text == e.number &&
                        numberWord.box.x0 - before.box.x1 >= 2 * std::max(e.size, 1.0);
      }
    }
    return e;
  };
  auto baselineOf = [&](const RowSet& rows, size_t r) {
    return words[rows.order[rows.start[r]]].baseline;
  };
  const size_t nTop = std::min(top.size(), static_cast<size_t>(kRowsPerEdge));
  for (size_t r = 0; r < nTop; ++r) {
    out.push_back(make(top.Row(r), true));
    out.back().outermost = r == 0;
    const double next = r + 1 < top.size()                   ? baselineOf(top, r + 1)
                        : !bottom.empty() && innerTop > 1e17 ? baselineOf(bottom, 0)
                                                             : innerTop;
    out.back().gap = next < 1e17 ? next - baselineOf(top, r) : 1e9;
  }
  const size_t nBottom = std::min(bottom.size(), static_cast<size_t>(kRowsPerEdge));
  for (size_t k = 0; k < nBottom; ++k) {
    const size_t r = bottom.size() - 1 - k;
    out.push_back(make(bottom.Row(r), false));
    out.back().outermost = k == 0;
    const double prev = r > 0                 ? baselineOf(bottom, r - 1)
                        : innerBottom > -1e17 ? innerBottom
                        : !top.empty()        ? baselineOf(top, top.size() - 1)
                                              : -1e18;
    out.back().gap = prev > -1e17 ? baselineOf(bottom, r) - prev : 1e9;
  }
  return out;
}

namespace {

// How far apart (a share of the page's height) the same running line may stand on two pages:
// scanned pages lie a little higher or lower on the glass.
double SameHeight(const PageEdges& a, const PageEdges& b) {
  return a.scanned && b.scanned ? 0.05 : 0.03;
}

// How many other pages of the window carry the same line at about the same height.
int Repeats(const std::deque<PageEdges>& pages, size_t index, const EdgeLine& line) {
  int repeats = 0;
  for (size_t j = 0; j < pages.size(); ++j) {
    if (j == index) continue;
    const double near = SameHeight(pages[index], pages[j]);
    for (const EdgeLine& other : pages[j].lines) {
      if (other.top == line.top && std::fabs(other.y - line.y) <= near && !line.key.empty() &&
          other.key == line.key) {
        ++repeats;
        break;
      }
    }
  }
  return repeats;
}

}  // namespace

RunningVerdict JudgeEdgeLines(const std::deque<PageEdges>& pages, size_t index, double bodySize) {
  RunningVerdict verdict;
  const PageEdges& me = pages[index];
  // One neighbour in the window is enough: the same text (digits aside) at the same height
  // near the edge of two pages a few pages apart is not the text of the book. Left- and
  // right-hand heads alternate, so a window of a few pages sees each only once or twice.
  const int needed = 1;
  // Heights at which the neighbours carry a running line of their own, outermost lines only:
  // a head that changes from page to page (the chapter's title on right-hand pages) stands
  // where the repeating ones stand, set off from the text.
  auto runningLineAt = [&](const EdgeLine& line) {
    int pagesWithOne = 0;
    for (size_t j = 0; j < pages.size(); ++j) {
      if (j == index) continue;
      for (const EdgeLine& other : pages[j].lines) {
        if (other.outermost && other.top == line.top && std::fabs(other.y - line.y) <= 0.01 &&
            Repeats(pages, j, other) >= needed) {
          ++pagesWithOne;
          break;
        }
      }
    }
    return pagesWithOne >= needed;
  };
  auto offsetOf = [](const EdgeLine& e, int page) {
    const int value = e.roman ? RomanValue(e.number) : std::atoi(e.number.c_str());
    return value - page;
  };
  for (size_t i = 0; i < me.lines.size(); ++i) {
    const EdgeLine& line = me.lines[i];
    int repeats = 0;
    bool numberAgrees = false;
    for (size_t j = 0; j < pages.size(); ++j) {
      if (j == index) continue;
      const double near = SameHeight(me, pages[j]);
      for (const EdgeLine& other : pages[j].lines) {
        if (other.top != line.top) continue;
        if (std::fabs(other.y - line.y) > near) continue;
        if (other.key == line.key && !line.key.empty()) ++repeats;
        if (!line.number.empty() && !other.number.empty() && line.roman == other.roman &&
            offsetOf(line, me.page) == offsetOf(other, pages[j].page)) {
          numberAgrees = true;
        }
      }
    }
    // A number far from the page's own (a year under a title, "1854") is no page number
    // unless the neighbours are numbered the same way.
    const int value = line.roman ? RomanValue(line.number) : std::atoi(line.number.c_str());
    const bool plausible = numberAgrees || std::abs(value - me.page) <= 50;
    bool furniture = repeats >= needed;
    const bool setOff = line.outermost && line.gap >= 1.8 * std::max(line.size, bodySize) &&
                        line.words.size() <= 12;
    if (!furniture && setOff) furniture = runningLineAt(line);
    // A head that carries the page's own number set apart at its end, above or below the text
    // and no larger than it, is the page's running head even where no neighbour shows one (the
    // second page of a paper, the first head after a chapter's opening page).
    const bool ownNumberHead =
        setOff && line.numberApart && value == me.page && line.size <= 1.3 * bodySize;
    furniture = furniture || ownNumberHead;
    if (line.bareNumber && line.size <= 1.3 * bodySize) {
      // Arabic page numbers stand on their own; a lone roman numeral might be a chapter
      // number, so it needs a neighbour numbered the same way.
      furniture = furniture || (line.roman ? numberAgrees : plausible);
    }
    if (!furniture) continue;
    verdict.furniture.push_back(static_cast<int>(i));
    if (verdict.label.empty() && !line.number.empty() && plausible &&
        (line.bareNumber || numberAgrees || ownNumberHead)) {
      verdict.label = line.number;
    }
  }
  return verdict;
}
