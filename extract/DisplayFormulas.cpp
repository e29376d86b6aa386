#include "extract/DisplayFormulas.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numeric>

#include "reflow/TextScan.h"

namespace {

// Baselines closer than this share of the font size are one row.
constexpr double kRowShare = 0.25;
// Words of one row further apart than this many ems are pieces of their own (a formula's
// aligned halves, an equation's number, the next column).
constexpr double kPieceGap = 1.0;
// Three words of text in a row are a sentence: a piece holding them is text, never a formula's.
constexpr int kProseRun = 3;
// Pieces whose rows stand within this many ems of each other, over or under one another, are
// parts of one formula (a fraction's numerator and denominator, a matrix's rows).
constexpr double kRowReach = 0.5;
// On the same row: pieces of mathematics this many ems apart (the halves of aligned equations).
constexpr double kSideReach = 2.5;
// A script's box overlaps its base's by this share of its height at least, and it starts within
// this many ems of the base's span; the base is looked for this many pieces either side.
constexpr double kScriptOverlap = 0.3;
constexpr double kScriptGap = 0.3;
constexpr size_t kScriptSearch = 12;
// Words on a formula's rows this many ems from it lead into it or out of it; the next column
// stands further off.
constexpr double kLeadGap = 0.8;
// An operator's name before a formula ("det" before a matrix) stands up to this many ems off.
constexpr double kOperatorGap = 2.0;
// Other pieces this many ems beside a piece of mathematics belong to it.
constexpr double kNearReach = 1.1;
// An equation's number stands this many ems from the equation at least.
constexpr double kNumberGap = 0.5;
// A script (sub- or superscript) is set at most this share of its base's size.
constexpr double kScriptShare = 0.8;
// A formula is more than a row: taller than this many ems of its largest word.
constexpr double kMinRows = 1.7;
// A fraction's numerator and denominator over and under its bar: this many ems.
constexpr double kMinFractionRows = 1.3;
// Of its characters, the share set in math fonts or written with mathematical symbols.
constexpr double kMinMathShare = 0.25;
constexpr int kMinMathChars = 3;
// A line of text crosses a formula when its baseline lies this many ems under its top and
// over its bottom.
constexpr double kCrossedTop = 0.6;
constexpr double kCrossedBottom = 0.2;
// How far a letter reaches over and under its baseline, in ems (ascenders, descenders).
constexpr double kLetterOver = 0.75;
constexpr double kLetterUnder = 0.25;
// How far an extension font's glyph reaches over and under its baseline, in ems.
constexpr double kHangOver = 0.1;
constexpr double kHangUnder = 1.2;
// How far a wide accent reaches over its baseline, in ems.
constexpr double kAccentOver = 0.3;
// Over and under its words' boxes, the ems a formula's area may take in (the parts of big
// brackets and roots that reach out of them).
constexpr double kBracketReach = 0.5;
// What tells a formula set in rows apart from rows of text: a rule under this share of an em
// thick (a fraction's bar), and two pieces of at least kFullShare of its size whose baselines
// are closer than kStackedPitch ems (no two lines of text stand so close; a script is smaller).
constexpr double kBarShare = 0.3;
constexpr double kFullShare = 0.9;
constexpr double kStackedPitch = 0.9;
// A rule thinner than this (in points) may be a fraction's bar; of those, at most this many
// are looked at over and under a piece.
constexpr double kBarThickness = 3;
constexpr size_t kMaxBarsLooked = 64;
// A fraction's bar spans at least this share of the pieces over and under it.
constexpr double kBarWidthShare = 0.5;
// A formula taller than this share of the page is a page of them, or something else.
constexpr double kMaxHeightShare = 0.5;
// Bounds on the work of a page: pieces looked at, pairs of them compared, formulas made.
constexpr size_t kMaxPieces = 4000;
constexpr size_t kMaxPairs = 200000;
constexpr size_t kMaxFormulas = 24;
constexpr size_t kMaxSizes = 64;                 // sizes counted to find the text's size
constexpr size_t kMaxCompared = 200;             // pieces of a formula held against others
constexpr size_t kMaxJudged = 4 * kMaxFormulas;  // groups held against the page's text

std::string Lowered(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Mathematical alphanumerics (𝑥, 𝐀), operators (∈, ∂, ∑), arrows and the supplements of both.
bool IsMathChar(char32_t c) {
  return (c >= 0x2190 && c <= 0x21FF) || (c >= 0x2200 && c <= 0x22FF) ||
         (c >= 0x27C0 && c <= 0x27EF) || (c >= 0x2980 && c <= 0x2AFF) ||
         (c >= 0x1D400 && c <= 0x1D7FF);
}

bool IsLetter(char32_t c) {
  if (c < 0x80) return std::isalpha(static_cast<int>(c)) != 0;
  // Latin with accents, Greek, Cyrillic and the scripts after them; not punctuation, symbols
  // or mathematics.
  return c >= 0xC0 && c != 0xD7 && c != 0xF7 && !(c >= 0x2000 && c <= 0x2BFF) && !IsMathChar(c);
}

struct WordFacts {
  int chars = 0;
  int mathChars = 0;
  bool text = false;  // a word of text: letters, in a text font
};

WordFacts FactsOf(const ContentWord& word, bool mathFont) {
  WordFacts facts;
  int letters = 0;
  for (size_t pos = 0; pos < word.text.size();) {
    const char32_t c = DecodeUtf8(word.text, pos);
    ++facts.chars;
    if (mathFont || IsMathChar(c)) {
      ++facts.mathChars;
    } else if (IsLetter(c)) {
      ++letters;
    }
  }
  facts.text = !mathFont && letters > 0 && 2 * letters >= facts.chars;
  return facts;
}

// Words of one row that follow each other closely.
struct Piece {
  ContentBox box;               // with its scripts
  ContentBox core;              // its own words' (where it stands against other pieces)
  double size = 0;              // of its largest word
  size_t first = 0, count = 0;  // its words in the page's reading order
  int chars = 0, mathChars = 0;
  bool prose = false;
  bool extension = false;  // holds a glyph of a math extension font (a big bracket, a sum sign)
  bool barOver = false, barUnder = false;  // a fraction's bar right over it, right under it
  double baseline = 0;
};

bool Overlaps(const ContentBox& a, const ContentBox& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

void Widen(ContentBox& box, const ContentBox& other) {
  box.x0 = std::min(box.x0, other.x0);
  box.y0 = std::min(box.y0, other.y0);
  box.x1 = std::max(box.x1, other.x1);
  box.y1 = std::max(box.y1, other.y1);
}

// Whether a group of pieces is set in more than rows of text: with a big bracket or a sum sign
// of an extension font, a fraction's bar drawn through it, or two pieces at its full size
// closer than lines of text stand (a numerator over its row, a bracket between a matrix's
// rows). Rows of text with their scripts (a list of equations) read well as text.
bool Stacked(const std::vector<size_t>& group, const std::vector<Piece>& pieces,
             const std::vector<ContentBox>& drawings, const ContentBox& box, double size) {
  for (const size_t p : group) {
    if (pieces[p].extension) return true;
  }
  for (const ContentBox& rule : drawings) {
    // (A fraction's bar runs a little beyond its numerator and denominator.)
    if (rule.y0 > box.y0 && rule.y1 < box.y1 && rule.x0 >= box.x0 - size &&
        rule.x1 <= box.x1 + size && rule.Height() < kBarShare * size)
      return true;
  }
  for (size_t a = 0; a < group.size() && a < kMaxCompared; ++a) {
    const Piece& one = pieces[group[a]];
    if (one.size < kFullShare * size) continue;
    for (size_t b = a + 1; b < group.size() && b < kMaxCompared; ++b) {
      const Piece& other = pieces[group[b]];
      if (other.size >= kFullShare * size &&
          std::fabs(one.baseline - other.baseline) < kStackedPitch * size)
        return true;
    }
  }
  return false;
}

// A group of pieces taken for a formula: its area, its largest size and its pieces.
struct Found {
  ContentBox box;
  double size = 0;
  std::vector<size_t> pieces;
};

// One page's search, stage by stage: the words taken, the pieces of their rows, the scripts set
// to pieces, the groups of pieces joined over, under and beside each other, and the groups that
// are formulas.
class CFormulaFinder {
 public:
  CFormulaFinder(const PageContent& page, const ContentBox& crop,
                 const std::vector<ContentBox>& drawings)
      : page_(page), words_(page.words), crop_(crop), drawings_(drawings) {}

  std::vector<DisplayFormula> Find(const std::vector<ContentBox>& taken) {
    std::vector<DisplayFormula> formulas;
    if (!TakeWords(taken)) return formulas;
    MakePieces();
    AttachScripts();
    FindBars();
    std::vector<size_t> loose;
    for (size_t p = 0; p < pieces_.size(); ++p) {
      if (!pieces_[p].prose && host_[p] < 0) loose.push_back(p);
    }
    if (loose.size() > kMaxPieces) return formulas;
    std::vector<Found> kept;
    size_t judged = 0;
    for (std::vector<size_t>& group : JoinPieces(loose)) {
      if (kept.size() >= kMaxFormulas || judged >= kMaxJudged) break;
      Found found;
      if (!Judge(group, loose, judged, found)) continue;
      kept.push_back(std::move(found));
    }
    MergeOverlapping(kept);
    for (Found& found : kept) formulas.push_back(Finish(found));
    return formulas;
  }

 private:
  // Per font: 1 mathematics, 2 its extension font (big brackets, sum and integral signs).
  int FontKind(const ContentWord& word) const {
    return word.font >= 0 && static_cast<size_t>(word.font) < mathFont_.size()
               ? mathFont_[word.font]
               : 0;
  }

  // Where a word's letters stand, from its baseline and size: a word's box holds its font's
  // whole height, and math fonts reach far (a symbol font's box goes an em under the baseline
  // for the sake of a few tall signs). An extension font's glyphs hang from their baseline, a
  // sum sign or a big bracket reaching down by an em or more: such a glyph is taken to reach
  // kHangUnder ems down, and the rows over and under a big one give a formula its full height.
  ContentBox InkBox(const ContentWord& word) const {
    if (WideAccent(word)) {
      return ContentBox{word.box.x0, word.baseline - kAccentOver * word.fontSize, word.box.x1,
                        word.baseline};
    }
    const bool hangs = FontKind(word) == 2;
    return ContentBox{
        word.box.x0, word.baseline - (hangs ? kHangOver : kLetterOver) * word.fontSize, word.box.x1,
        word.baseline + (hangs ? kHangUnder : kLetterUnder) * word.fontSize};
  }

  // A wide hat or tilde of TeX's extension font ("ˆ", "˜"; read as its codes "b" to "g" where
  // the font's glyphs are not mapped), set over the letters under it: it stands on its baseline
  // and makes no formula of a line of text.
  bool WideAccent(const ContentWord& word) const {
    return FontKind(word) == 2 && !word.text.empty() &&
           (word.text == "ˆ" || word.text == "˜" ||
            std::all_of(word.text.begin(), word.text.end(),
                        [](char c) { return c >= 'b' && c <= 'g'; }));
  }

  // The upright, visible, readable words of the page outside the areas already taken, into
  // order_; whether any is set in a math font (a page without one has no formula).
  bool TakeWords(const std::vector<ContentBox>& taken) {
    mathFont_.assign(page_.fonts.size(), 0);
    bool anyMathFont = false;
    for (size_t i = 0; i < page_.fonts.size(); ++i) {
      const std::string& name = page_.fonts[i].name;
      mathFont_[i] = IsMathExtensionFont(name) ? 2 : IsMathFont(name);
      anyMathFont = anyMathFont || mathFont_[i];
    }
    if (!anyMathFont) return false;
    const double minSize = crop_.Width() * kUnreadableSizeShare;
    bool anyMathWord = false;
    for (size_t i = 0; i < words_.size(); ++i) {
      const ContentWord& word = words_[i];
      if (word.invisible || word.rotation != 0 || word.vertical || !(word.fontSize >= minSize))
        continue;
      const double cx = (word.box.x0 + word.box.x1) / 2, cy = (word.box.y0 + word.box.y1) / 2;
      if (cx < crop_.x0 || cx > crop_.x1 || cy < crop_.y0 || cy > crop_.y1) continue;
      if (std::any_of(taken.begin(), taken.end(), [&](const ContentBox& box) {
            return cx > box.x0 && cx < box.x1 && cy > box.y0 && cy < box.y1;
          }))
        continue;
      order_.push_back(i);
      anyMathWord = anyMathWord || FontKind(word) != 0;
    }
    // The size most of the text is set in: a group of smaller pieces alone (the labels under a
    // brace, a line's scripts) is no formula but part of something larger.
    std::vector<std::pair<double, size_t>> sizes;
    for (const size_t i : order_) {
      const double size = std::round(words_[i].fontSize * 10) / 10;
      auto it = std::find_if(sizes.begin(), sizes.end(),
                             [&](const auto& entry) { return entry.first == size; });
      if (it == sizes.end() && sizes.size() < kMaxSizes) it = sizes.insert(sizes.end(), {size, 0});
      if (it != sizes.end()) it->second += words_[i].text.size();
    }
    for (const auto& [size, count] : sizes) {
      if (count > bodyChars_) {
        bodySize_ = size;
        bodyChars_ = count;
      }
    }
    return anyMathWord;
  }

  // Rows (words by baseline, then across) cut into pieces at wide gaps; each piece knows
  // whether it holds a sentence.
  void MakePieces() {
    std::sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
      return words_[a].baseline != words_[b].baseline ? words_[a].baseline < words_[b].baseline
                                                      : words_[a].box.x0 < words_[b].box.x0;
    });
    for (size_t rowStart = 0; rowStart < order_.size();) {
      const ContentWord& lead = words_[order_[rowStart]];
      size_t rowEnd = rowStart + 1;
      while (rowEnd < order_.size() &&
             words_[order_[rowEnd]].baseline - lead.baseline < kRowShare * lead.fontSize)
        ++rowEnd;
      std::sort(order_.begin() + static_cast<std::ptrdiff_t>(rowStart),
                order_.begin() + static_cast<std::ptrdiff_t>(rowEnd),
                [&](size_t a, size_t b) { return words_[a].box.x0 < words_[b].box.x0; });
      int textRun = 0;
      for (size_t k = rowStart; k < rowEnd; ++k) {
        const ContentWord& word = words_[order_[k]];
        const ContentWord* before = k > rowStart ? &words_[order_[k - 1]] : nullptr;
        const ContentBox box = InkBox(word);
        if (!before ||
            word.box.x0 - before->box.x1 > kPieceGap * std::min(word.fontSize, before->fontSize)) {
          Piece& piece = pieces_.emplace_back();
          piece.box = box;
          piece.baseline = word.baseline;
          piece.first = k;
          textRun = 0;
        }
        Piece& piece = pieces_.back();
        const WordFacts facts = FactsOf(word, FontKind(word) != 0);
        Widen(piece.box, box);
        piece.size = std::max(piece.size, word.fontSize);
        ++piece.count;
        piece.chars += facts.chars;
        piece.mathChars += facts.mathChars;
        piece.extension = piece.extension || (FontKind(word) == 2 && !WideAccent(word));
        textRun = facts.text ? textRun + 1 : 0;
        piece.prose = piece.prose || textRun >= kProseRun;
      }
      rowStart = rowEnd;
    }
    // Where each piece stands: its words at its full size, without the scripts of its row.
    for (Piece& piece : pieces_) {
      piece.core = ContentBox{INFINITY, INFINITY, -INFINITY, -INFINITY};
      for (size_t k = piece.first; k < piece.first + piece.count; ++k) {
        const ContentWord& word = words_[order_[k]];
        if (word.fontSize > kScriptShare * piece.size) Widen(piece.core, InkBox(word));
      }
    }
  }

  // Scripts go with the piece they are set to ("T_s S", "γ_1", "H'"): a smaller piece right
  // after a piece, or within its span, its box overlapping the piece's. (Left on their own, the
  // scripts of two lines of text would join the lines as rows of a formula.) The limits under
  // and over a sum sign are no scripts: they stand under and over it.
  void AttachScripts() {
    host_.assign(pieces_.size(), -1);
    scripts_.assign(pieces_.size(), {});
    for (size_t i = 0; i < pieces_.size(); ++i) {
      const Piece& script = pieces_[i];
      const auto fits = [&](size_t j) {
        const Piece& base = pieces_[j];
        const double em = base.size;
        const double shared =
            std::min(script.core.y1, base.core.y1) - std::max(script.core.y0, base.core.y0);
        return host_[j] < 0 && script.size <= kScriptShare * base.size && !base.extension &&
               shared >= kScriptOverlap * script.core.Height() &&
               script.core.x0 >= base.core.x0 - kScriptGap * em &&
               script.core.x0 <= base.core.x1 + kScriptGap * em;
      };
      // (The base's row is a few pieces before or after the script's in the rows' order.)
      int found = -1;
      for (size_t step = 1; step <= kScriptSearch && found < 0; ++step) {
        if (i >= step && fits(i - step)) found = static_cast<int>(i - step);
        if (found < 0 && i + step < pieces_.size() && fits(i + step))
          found = static_cast<int>(i + step);
      }
      if (found < 0) continue;
      host_[i] = found;
      Piece& base = pieces_[static_cast<size_t>(found)];
      Widen(base.box, script.box);
      base.chars += script.chars;
      base.mathChars += script.mathChars;
      scripts_[static_cast<size_t>(found)].push_back(i);
    }
  }

  // The fractions' bars right over and under each piece: thin rules within half an em of its
  // letters, across most of its span.
  void FindBars() {
    std::vector<const ContentBox*> bars;
    for (const ContentBox& rule : drawings_) {
      if (rule.Height() < kBarThickness) bars.push_back(&rule);
    }
    if (bars.empty()) return;
    std::sort(bars.begin(), bars.end(),
              [](const ContentBox* a, const ContentBox* b) { return a->y0 < b->y0; });
    const auto any = [&](const Piece& piece, double from, double to) {
      auto it = std::lower_bound(bars.begin(), bars.end(), from,
                                 [](const ContentBox* bar, double y) { return bar->y0 < y; });
      for (size_t looked = 0; it != bars.end() && (*it)->y0 <= to && looked < kMaxBarsLooked;
           ++it, ++looked) {
        // (A fraction's bar is as wide as its numerator or denominator; an accent's line over
        // a letter is no wider than the letter.)
        if ((*it)->x0 < piece.core.x1 && (*it)->x1 > piece.core.x0 &&
            (*it)->Width() >= kBarWidthShare * piece.core.Width())
          return true;
      }
      return false;
    };
    for (Piece& piece : pieces_) {
      const double reach = kRowReach * piece.size;
      piece.barUnder = any(piece, piece.core.y1 - reach / 2, piece.core.y1 + reach);
      piece.barOver = any(piece, piece.core.y0 - reach, piece.core.y0 + reach / 2);
    }
  }

  // The pieces that are no sentence (`loose`), joined to those over, under or beside them; the
  // groups in order of their first pieces' tops.
  std::vector<std::vector<size_t>> JoinPieces(std::vector<size_t>& loose) const {
    std::sort(loose.begin(), loose.end(),
              [&](size_t a, size_t b) { return pieces_[a].core.y0 < pieces_[b].core.y0; });
    std::vector<size_t> parent(pieces_.size());
    std::iota(parent.begin(), parent.end(), 0);
    const auto root = [&](size_t i) {
      while (parent[i] != i) i = parent[i] = parent[parent[i]];
      return i;
    };
    double largest = 0;
    for (const size_t p : loose) largest = std::max(largest, pieces_[p].size);
    size_t pairs = 0;
    for (size_t a = 0; a < loose.size() && pairs < kMaxPairs; ++a) {
      for (size_t b = a + 1; b < loose.size() && pairs < kMaxPairs; ++b, ++pairs) {
        const Piece& upper = pieces_[loose[a]];
        const Piece& lower = pieces_[loose[b]];
        // (In order of their tops: none after this one reaches up to `upper`.)
        if (lower.core.y0 > upper.core.y1 + kRowReach * largest) break;
        if (Join(upper, lower)) parent[root(loose[a])] = root(loose[b]);
      }
    }
    std::vector<size_t> groupOf(pieces_.size(), SIZE_MAX);
    std::vector<std::vector<size_t>> groups;
    for (const size_t p : loose) {
      size_t& g = groupOf[root(p)];
      if (g == SIZE_MAX) {
        g = groups.size();
        groups.emplace_back();
      }
      groups[g].push_back(p);
    }
    return groups;
  }

  // Whether two pieces (`upper`'s top no lower than `lower`'s) are parts of one formula.
  bool Join(const Piece& upper, const Piece& lower) const {
    const double em = std::min(upper.size, lower.size);
    const double large = std::max(upper.size, lower.size);
    const double below = std::max(upper.core.y0, lower.core.y0) -
                         std::min(upper.core.y1, lower.core.y1);  // negative: overlapping
    const double apart = std::max(upper.core.x0, lower.core.x0) -
                         std::min(upper.core.x1, lower.core.x1);  // negative: overlapping
    // Over and under each other: closer than lines of text stand, one of them a limit or a
    // script (smaller) or a big sign hanging from its row, or a bar between them (a fraction's
    // numerator and denominator). (Two rows of text, or of a matrix,
    // at the text's pitch meet only through what stands between them: the matrix's brackets,
    // an "=" set between its rows.)
    const bool close = std::fabs(upper.baseline - lower.baseline) < kStackedPitch * large ||
                       std::min(upper.size, lower.size) <= kScriptShare * large ||
                       upper.extension || lower.extension || (upper.barUnder && lower.barOver);
    if (below <= kRowReach * large && apart < 0 && close) return true;
    // Beside each other: two pieces of mathematics, or one and a piece close by (an "=" between
    // two matrices), its script (a superscript "2" in a text font) or its number ("(2.1)"); a
    // number or a word in the next column stays out. (Side by side, their boxes sharing some
    // height; lines of text, one over the other, are not beside each other however their boxes
    // touch.)
    const bool side = apart > -kScriptGap * em;
    if (!side) return false;
    const bool math = upper.mathChars > 0 && lower.mathChars > 0;
    const bool script = (upper.mathChars > 0 && lower.size <= kScriptShare * upper.size) ||
                        (lower.mathChars > 0 && upper.size <= kScriptShare * lower.size);
    const bool numbered = (EquationNumber(upper) && lower.mathChars > 0) ||
                          (EquationNumber(lower) && upper.mathChars > 0);
    const bool near = (upper.mathChars > 0 || lower.mathChars > 0) && apart <= kNearReach * em;
    if (below < 0 &&
        ((math && apart <= kSideReach * em) || near || (numbered && apart <= 0.5 * crop_.Width())))
      return true;
    return script && below < kRowReach * em && apart <= kSideReach * em;
  }

  // A piece of one word that names an operator set upright in formulas ("det", "lim").
  bool OperatorName(const Piece& piece) const {
    if (piece.count != 1) return false;
    const std::string& text = words_[order_[piece.first]].text;
    for (const char* name : {"det", "lim", "sup", "inf", "max", "min", "dim", "ker", "deg", "exp",
                             "log", "ln", "sin", "cos", "tan", "sgn", "tr", "rg", "rank"}) {
      if (text == name) return true;
    }
    return false;
  }

  // A piece of one word such as "(2.1)".
  bool EquationNumber(const Piece& piece) const {
    return piece.count == 1 && NumberText(words_[order_[piece.first]].text);
  }

  // A piece that ends in an equation's number, set apart from the words before it.
  bool EndsInEquationNumber(const Piece& piece) const {
    const ContentWord& last = words_[order_[piece.first + piece.count - 1]];
    if (!NumberText(last.text)) return false;
    if (piece.count == 1) return true;
    const ContentWord& before = words_[order_[piece.first + piece.count - 2]];
    return last.box.x0 - before.box.x1 >= kNumberGap * last.fontSize;
  }

  static bool NumberText(const std::string& text) {
    return text.size() >= 3 && text.front() == '(' && text.back() == ')' &&
           std::isdigit(static_cast<unsigned char>(text[1]));
  }

  // Whether a group is a formula: it holds mathematics and stands over more than a row, clear
  // of the text around; `found` gets its area, with the words that lead into it.
  bool Judge(std::vector<size_t>& group, const std::vector<size_t>& loose, size_t& judged,
             Found& found) const {
    ContentBox box = pieces_[group.front()].box;
    double size = 0, rowSize = 0;  // of its largest piece; of its largest row of letters
    int chars = 0, mathChars = 0;
    bool barOver = false, barUnder = false, numbered = false;
    for (const size_t p : group) {
      const Piece& piece = pieces_[p];
      Widen(box, piece.box);
      size = std::max(size, piece.size);
      if (!piece.extension) rowSize = std::max(rowSize, piece.size);
      chars += piece.chars;
      mathChars += piece.mathChars;
      barOver = barOver || piece.barOver;
      barUnder = barUnder || piece.barUnder;
      numbered = numbered || EndsInEquationNumber(piece);
    }
    // (A fraction over its bar stands over less than a row of text does; a big sign alone, a
    // wide accent over a line's word, does not make a formula of the line. An equation with its
    // number is set apart as a display whatever its height.)
    const double minRows = barOver && barUnder ? kMinFractionRows : kMinRows;
    if (mathChars < kMinMathChars || mathChars < kMinMathShare * chars ||
        box.Height() > kMaxHeightShare * crop_.Height() || rowSize < kFullShare * bodySize_ ||
        (!numbered &&
         (box.Height() < minRows * size || !Stacked(group, pieces_, drawings_, box, size))))
      return false;
    ++judged;
    // The words that lead into it or out of it on its rows ("Dann ist", "mit"), which a
    // fraction or a matrix keeps apart from the rest of their row.
    std::vector<char> member(pieces_.size(), 0);
    for (const size_t p : group) member[p] = 1;
    const ContentBox rows = box;
    for (const size_t q : loose) {
      const Piece& piece = pieces_[q];
      const double cy = (piece.core.y0 + piece.core.y1) / 2;
      const double apart = std::max(piece.core.x0 - rows.x1, rows.x0 - piece.core.x1);
      // (An operator's name, "det", "lim", "max", stands further off a matrix or a fraction.)
      const double reach = (OperatorName(piece) ? kOperatorGap : kLeadGap) * piece.size;
      if (!member[q] && cy > rows.y0 && cy < rows.y1 && apart > 0 && apart <= reach) {
        Widen(box, piece.box);
        group.push_back(q);
        member[q] = 1;
      }
    }
    // A line of text through it or right beside it keeps it text: it is set within a sentence
    // (an inline fraction's numerator and denominator stand over and under the line that holds
    // it; a small matrix stands between two words of it). Lines right over or under it, whose
    // scripts and descenders reach into its area, do not count.
    for (size_t q = 0; q < pieces_.size(); ++q) {
      const Piece& other = pieces_[q];
      const double reach = kLeadGap * other.size;
      if (other.prose && host_[q] < 0 && other.core.x0 < box.x1 + reach &&
          other.core.x1 > box.x0 - reach && other.baseline > box.y0 + kCrossedTop * size &&
          other.baseline < box.y1 - kCrossedBottom * size)
        return false;
    }
    // The rules drawn through it (fraction bars, roots, a matrix's brackets).
    for (const ContentBox& rule : drawings_) {
      if (rule.y0 >= box.y0 && rule.y1 <= box.y1 && rule.x0 < box.x1 && rule.x1 > box.x0 &&
          rule.Width() < 2 * box.Width()) {
        box.x0 = std::min(box.x0, rule.x0);
        box.x1 = std::max(box.x1, rule.x1);
      }
    }
    found.box = box;
    found.size = size;
    found.pieces = std::move(group);
    return true;
  }

  // Formulas whose areas overlap (a matrix beside the one it equals) are one.
  static void MergeOverlapping(std::vector<Found>& kept) {
    for (bool merged = true; merged;) {
      merged = false;
      for (size_t a = 0; a < kept.size() && !merged; ++a) {
        for (size_t b = a + 1; b < kept.size() && !merged; ++b) {
          if (!Overlaps(kept[a].box, kept[b].box)) continue;
          Widen(kept[a].box, kept[b].box);
          kept[a].size = std::max(kept[a].size, kept[b].size);
          kept[a].pieces.insert(kept[a].pieces.end(), kept[b].pieces.begin(), kept[b].pieces.end());
          kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(b));
          merged = true;
        }
      }
    }
  }

  // The formula's area with its margins, and its words row by row.
  DisplayFormula Finish(Found& found) const {
    // Big brackets and roots reach beyond their words' boxes, which hold a letter's height: the
    // area takes in up to half an em more on every side, short of the text around.
    const double reach = kBracketReach * found.size;
    double up = reach, down = reach, left = reach, right = reach;
    std::sort(found.pieces.begin(), found.pieces.end());
    const ContentBox& box = found.box;
    for (size_t p = 0; p < pieces_.size(); ++p) {
      if (host_[p] >= 0 || std::binary_search(found.pieces.begin(), found.pieces.end(), p))
        continue;
      const ContentBox& other = pieces_[p].box;
      const double cx = (other.x0 + other.x1) / 2, cy = (other.y0 + other.y1) / 2;
      if (other.x0 < box.x1 && other.x1 > box.x0) {
        if (cy < box.y0) up = std::min(up, (box.y0 - other.y1) / 2);
        if (cy > box.y1) down = std::min(down, (other.y0 - box.y1) / 2);
      } else if (other.y0 < box.y1 && other.y1 > box.y0) {
        if (cx < box.x0) left = std::min(left, (box.x0 - other.x1) / 2);
        if (cx > box.x1) right = std::min(right, (other.x0 - box.x1) / 2);
      }
    }
    DisplayFormula formula;
    formula.box = {box.x0 - std::max(left, 0.0), box.y0 - std::max(up, 0.0),
                   box.x1 + std::max(right, 0.0), box.y1 + std::max(down, 0.0)};
    // (By their letters' tops: the pieces of a row, whatever their scripts, stand together.)
    std::sort(found.pieces.begin(), found.pieces.end(), [&](size_t a, size_t b) {
      const ContentBox &one = pieces_[a].core, &other = pieces_[b].core;
      return one.y0 != other.y0 ? one.y0 < other.y0 : one.x0 < other.x0;
    });
    const auto addWords = [&](const Piece& piece) {
      for (size_t k = piece.first; k < piece.first + piece.count; ++k) {
        // (An extension font's glyphs are mapped to letters and brackets they are not.)
        if (FontKind(words_[order_[k]]) == 2) continue;
        if (!formula.text.empty()) formula.text += ' ';
        formula.text += words_[order_[k]].text;
      }
    };
    for (const size_t p : found.pieces) {
      addWords(pieces_[p]);
      for (const size_t script : scripts_[p]) addWords(pieces_[script]);
    }
    return formula;
  }

  const PageContent& page_;
  const std::vector<ContentWord>& words_;
  const ContentBox crop_;
  const std::vector<ContentBox>& drawings_;
  std::vector<char> mathFont_;  // per font, see FontKind
  double bodySize_ = 0;         // the size most of the page's text is set in
  size_t bodyChars_ = 0;
  std::vector<size_t> order_;  // the words taken, row by row once MakePieces is done
  std::vector<Piece> pieces_;
  std::vector<int> host_;                     // per piece: the piece it is a script of, or -1
  std::vector<std::vector<size_t>> scripts_;  // per piece: its scripts
};

}  // namespace

char32_t MathExtensionCharacter(unsigned char code, char32_t read) {
  // TeX's extension font by its codes: brackets in four sizes, then the pieces of taller ones,
  // the big operators in text and display sizes, wide hats and tildes, roots, arrow pieces and
  // the tips of horizontal braces.
  static constexpr char32_t kGlyphs[128] = {
      U'(',  U')',  U'[',  U']', U'⌊', U'⌋', U'⌈', U'⌉', U'{', U'}', U'⟨', U'⟩', U'|', U'‖', U'/',
      U'\\', U'(',  U')',  U'(', U')', U'[', U']', U'⌊', U'⌋', U'⌈', U'⌉', U'{', U'}', U'⟨', U'⟩',
      U'/',  U'\\', U'(',  U')', U'[', U']', U'⌊', U'⌋', U'⌈', U'⌉', U'{', U'}', U'⟨', U'⟩', U'/',
      U'\\', U'/',  U'\\', U'⎛', U'⎞', U'⎡', U'⎤', U'⎣', U'⎦', U'⎢', U'⎥', U'⎧', U'⎫', U'⎩', U'⎭',
      U'⎨',  U'⎬',  U'⎪',  U'│', U'⎝', U'⎠', U'⎜', U'⎟', U'⟨', U'⟩', U'⨆', U'⨆', U'∮', U'∮', U'⨀',
      U'⨀',  U'⨁',  U'⨁',  U'⨂', U'⨂', U'∑', U'∏', U'∫', U'⋃', U'⋂', U'⨄', U'⋀', U'⋁', U'∑', U'∏',
      U'∫',  U'⋃',  U'⋂',  U'⨄', U'⋀', U'⋁', U'∐', U'∐', U'ˆ', U'ˆ', U'ˆ', U'˜', U'˜', U'˜', U'[',
      U']',  U'⌊',  U'⌋',  U'⌈', U'⌉', U'{', U'}', U'√', U'√', U'√', U'√', U'√', U'│', U'│', U'‖',
      U'↑',  U'↓',  U'⏞',  U'⏞', U'⏟', U'⏟', U'⇑', U'⇓'};
  // (The core reads a glyph it has no character for as its code; a character of the file's own
  // map for the font stays.)
  return read == code && code < std::size(kGlyphs) ? kGlyphs[code] : read;
}

char32_t BracketPieceCharacter(char32_t read) {
  // U+F8E5..U+F8FE in Adobe's order: a root's bar, arrow pieces, three signs, then the pieces
  // of parentheses, brackets, braces and integrals.
  static constexpr char32_t kPieces[] = {U'‾', U'│', U'─', U'®', U'©', U'™', U'⎛', U'⎜', U'⎝',
                                         U'⎡', U'⎢', U'⎣', U'⎧', U'⎨', U'⎩', U'⎪', U'⎮', U'⎞',
                                         U'⎟', U'⎠', U'⎤', U'⎥', U'⎦', U'⎫', U'⎬', U'⎭'};
  return read >= 0xF8E5 && read <= 0xF8FE ? kPieces[read - 0xF8E5] : read;
}

bool IsMathExtensionFont(std::string_view name) {
  const std::string lower = Lowered(name);
  for (const char* prefix : {"cmex", "euex", "txex", "pxex", "esint"}) {
    if (lower.starts_with(prefix)) return true;
  }
  return lower.find("mathextension") != std::string::npos;
}

bool HasTexExtensionCodes(std::string_view name) {
  const std::string lower = Lowered(name);
  return lower.starts_with("cmex") || lower.find("lmmathextension") != std::string::npos;
}

bool IsMathFont(std::string_view name) {
  const std::string lower = Lowered(name);
  if (lower.find("math") != std::string::npos) return true;
  for (const char* prefix :
       {"cmmi", "cmsy", "cmex",   "cmbsy", "msam", "msbm", "eufm", "eufb", "eusm", "eusb",
        "euex", "rsfs", "stmary", "txmi",  "txsy", "txex", "pxmi", "pxsy", "pxex", "esint"}) {
    if (lower.starts_with(prefix)) return true;
  }
  return false;
}

std::vector<DisplayFormula> FindDisplayFormulas(const PageContent& page, const ContentBox& crop,
                                                const std::vector<ContentBox>& drawings,
                                                const std::vector<ContentBox>& taken) {
  return CFormulaFinder(page, crop, drawings).Find(taken);
}
