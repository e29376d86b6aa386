#include "extract/PageContentOutputDev.h"

#include <Array.h>
#include <Catalog.h>
#include <Error.h>
#include <Gfx.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <Object.h>  // before the other core headers, which it completes
#include <PDFDoc.h>
#include <Stream.h>
#include <goo/GooString.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "extract/CoreSymbol.h"
#include "extract/DisplayFormulas.h"
#include "extract/DocumentInfo.h"
#include "extract/PageRenderer.h"

namespace {

// A glyph further from the end of the previous one than this share of the font size starts a
// new word; so does one that steps back by more than kOverlapBreak (overstruck accents and
// tight kerning step back less).
constexpr double kGapBreak = 0.15;
constexpr double kOverlapBreak = 0.5;
// Baselines closer than this share of the size are the same baseline.
constexpr double kBaselineTolerance = 0.1;
// Two words of the same text whose start and baseline are closer than this share of the size
// are one word drawn twice (fake bold, shadows).
constexpr double kDuplicateTolerance = 0.25;

// The exponent of a positive finite value (std::ilogb), read from its bits where it is normal.
int BinaryExponent(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  return biased > 0 && biased < 0x7FF ? biased - 1023 : std::ilogb(v);
}

// 2^e for -1022 <= e <= 1023 (a normal value, so multiplying by it rounds as std::ldexp does).
double PowerOfTwo(int e) {
  const uint64_t bits = static_cast<uint64_t>(e + 1023) << 52;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Characters that separate words wherever they are drawn: spaces of every width and the C0
// controls that some producers map their space glyph to.
bool IsSeparator(uint32_t c) {
  return c <= 0x20 || c == 0xA0 || (c >= 0x2000 && c <= 0x200B) || c == 0x3000 || c == 0x7F;
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The font's flags: the font descriptor's where it has them, its name where that says more. Fonts
// without a descriptor (the standard 14) carry only the core's default flags, so the name decides
// bold, italic and fixed pitch when either says so, and a name that names a sans face overrides
// the default serif flag.
ContentFont DescribeFont(const GfxFont& font) {
  ContentFont described;
  described.name = font.getName() ? font.getNameWithoutSubsetTag() : std::string();
  std::string name = described.name;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // TeX's Computer Modern and Latin Modern names: cmbx10, cmti10, cmtt10, lmmono10, ...
  const bool texBold = StartsWith(name, "cmbx") || StartsWith(name, "cmb1") ||
                       StartsWith(name, "cmssbx") || Contains(name, "lmroman10-bold");
  const bool texItalic = StartsWith(name, "cmti") || StartsWith(name, "cmsl") ||
                         StartsWith(name, "cmmi") || StartsWith(name, "cmitt");
  const bool texFixed = StartsWith(name, "cmtt") || StartsWith(name, "cmitt") ||
                        StartsWith(name, "lmmono") || StartsWith(name, "sfmono");
  const bool nameBold = Contains(name, "bold") || Contains(name, "black") ||
                        Contains(name, "heavy") || Contains(name, "demi") || texBold;
  const bool nameItalic = Contains(name, "italic") || Contains(name, "oblique") ||
                          Contains(name, "slanted") || Contains(name, "kursiv") || texItalic;
  const bool nameFixed = Contains(name, "courier") || Contains(name, "mono") ||
                         Contains(name, "consol") || Contains(name, "typewriter") ||
                         Contains(name, "code") || texFixed;
  const bool nameSerif =
      Contains(name, "times") || Contains(name, "roman") || Contains(name, "georgia") ||
      Contains(name, "garamond") || Contains(name, "palatino") || Contains(name, "baskerville") ||
      Contains(name, "minion") || Contains(name, "cambria") || Contains(name, "century") ||
      Contains(name, "mincho") || Contains(name, "serif") || Contains(name, "lmroman") ||
      (StartsWith(name, "cm") && !StartsWith(name, "cmss") && !StartsWith(name, "cmsy") &&
       !StartsWith(name, "cmex") && !texFixed);
  const bool nameSans = Contains(name, "sans") || Contains(name, "arial") ||
                        Contains(name, "helvetica") || Contains(name, "verdana") ||
                        Contains(name, "calibri") || Contains(name, "tahoma") ||
                        StartsWith(name, "cmss") || Contains(name, "gothic");
  const GfxFont::Weight weight = font.getWeight();
  described.bold =
      font.isBold() || nameBold || (weight != GfxFont::WeightNotDefined && weight >= GfxFont::W600);
  described.italic = font.isItalic() || nameItalic;
  described.fixedPitch = font.isFixedWidth() || nameFixed;
  described.serif = !nameSans && (nameSerif || (font.isSerif() && !described.fixedPitch));
  return described;
}

bool SameFont(const ContentFont& a, const ContentFont& b) {
  return a.name == b.name && a.bold == b.bold && a.italic == b.italic &&
         a.fixedPitch == b.fixedPitch && a.serif == b.serif;
}

// The bounding box of a rectangle in PDF user space after a transformation.
ContentBox TransformBox(const double* m, double x0, double y0, double x1, double y1) {
  const double xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  ContentBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (int i = 0; i < 4; ++i) {
    const double x = m[0] * xs[i] + m[2] * ys[i] + m[4];
    const double y = m[1] * xs[i] + m[3] * ys[i] + m[5];
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    box.x1 = std::max(box.x1, x);
    box.y1 = std::max(box.y1, y);
  }
  return box;
}

double Overlap(const ContentBox& a, const ContentBox& b) {
  const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return w > 0 && h > 0 ? w * h : 0;
}

// The part of `a` within `b` (with x1 < x0 or y1 < y0 where they do not meet).
ContentBox Intersection(const ContentBox& a, const ContentBox& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Widens `box` to take in `other`.
void Widen(ContentBox& box, const ContentBox& other) {
  box = {std::min(box.x0, other.x0), std::min(box.y0, other.y0), std::max(box.x1, other.x1),
         std::max(box.y1, other.y1)};
}

// A page is a scan when one image covers this share of it and no text shows.
constexpr double kScanCover = 0.6;
// Figures drawn in lines are rendered at 220 dots an inch (at most kPagePixels on the long side):
// a figure a column wide fills most of an e-reader's screen.
constexpr double kFigureScale = 220.0 / 72;
// A page that shows no text and one picture over at least this share of it is that picture: a
// book's first such page is its cover art set on the page (Walden's, 52 %; gobook's, 57 %).
constexpr double kPictureCover = 0.5;
// Text whose glyphs have no Unicode mapping in this share (and at least kUnreadableGlyphs of
// them) cannot be read from the page.
constexpr double kUnreadableShare = 0.3;
constexpr int kUnreadableGlyphs = 2;
// So can text that is mostly in fonts with unmapped glyphs, when those are not too rare.
constexpr double kSuspectShare = 0.5;
constexpr double kUnmappedInSuspect = 0.05;
// Images under this many pixels on either side are rules, dots and spacers.
constexpr int kTinyImage = 8;

}  // namespace

CPageContentOutputDev::CPageContentOutputDev(IPageContentSink* sink, PDFDoc* doc,
                                             const CPageDirectory* pages, bool consumeInlineImages)
    : sink_(sink),
      catalog_(doc->getCatalog()),
      pages_(pages),
      consumeInlineImages_(consumeInlineImages) {
  // The core makes up labels ("1", "2", ...) for a document without /PageLabels; those are not
  // printed labels, so they are asked for only when the document has its own.
  Object catalogDict = doc->getXRef()->getCatalog();
  hasLabels_ = catalogDict.isDict() && catalogDict.dictLookup("PageLabels").isDict();
}

CPageContentOutputDev::~CPageContentOutputDev() = default;

void CPageContentOutputDev::PreparePage(const PDFRectangle& cropBox, Object annotations) {
  cropBox_ = cropBox;
  annotations_ = std::move(annotations);
}

void CPageContentOutputDev::startPage(int pageNum, GfxState* state, XRef* /*xref*/) {
  page_.number = pageNum;
  page_.fonts.clear();
  page_.words.clear();
  page_.images.clear();
  page_.links.clear();
  page_.label.clear();
  imageOpaque_.clear();
  covers_.clear();
  drawings_.clear();
  drawingsOverflow_ = false;
  std::fill(std::begin(groundRows_), std::end(groundRows_), 0);
  stringWhite_ = false;
  transparencyGroups_ = 0;
  softMasked_ = false;
  pageSamples_ = 0;
  pending_ = false;
  fontLookup_.clear();
  fontLookupIds_.clear();
  style_ = TextStyle{};
  knownStyleCount_ = nextKnownStyle_ = 0;
  opState_ = nullptr;
  opStyleChecked_ = false;
  styleChecked_ = styleStale_ = false;
  plainString_ = false;
  word_ = OpenWord{};
  textSize_ = 0;
  wordFacts_.clear();
  if (hasLabels_ && catalog_) {
    GooString label;
    if (catalog_->indexToLabel(pageNum - 1, &label)) page_.label = PdfTextToUtf8(label.toStr());
  }
  if (!state) {
    page_.width = page_.height = 0;
    page_.cropBox = ContentBox{};
    return;
  }
  page_.width = state->getPageWidth();
  page_.height = state->getPageHeight();
  page_.cropBox = cropBox_.isValid() ? TransformBox(state->getCTM(), cropBox_.x1, cropBox_.y1,
                                                    cropBox_.x2, cropBox_.y2)
                                     : ContentBox{0, 0, page_.width, page_.height};
  ReadLinks(state);
}

void CPageContentOutputDev::ReadLinks(GfxState* state) {
  if (!annotations_.isArray()) return;
  for (int i = 0; i < annotations_.arrayGetLength(); ++i) {
    Object annotation = annotations_.arrayGet(i);
    if (!annotation.isDict() || !annotation.dictLookup("Subtype").isName("Link")) continue;
    Object rect = annotation.dictLookup("Rect");
    if (!rect.isArray() || rect.arrayGetLength() != 4) continue;
    double r[4];
    bool numbers = true;
    for (int k = 0; k < 4; ++k) {
      Object value = rect.arrayGet(k);
      numbers = numbers && value.isNum();
      r[k] = numbers ? value.getNum() : 0;
    }
    if (!numbers) continue;
    const ResolvedTarget target =
        pages_ ? pages_->ResolveItem(annotation.getDict()) : ResolvedTarget{};
    if (target.page == 0 && target.uri.empty()) continue;
    ContentLink link;
    link.box = TransformBox(state->getCTM(), r[0], r[1], r[2], r[3]);
    link.targetPage = target.page;
    link.targetY = target.y;
    link.uri = target.uri;
    page_.links.push_back(std::move(link));
  }
}

void CPageContentOutputDev::endPage() {
  CloseWord();
  DropCoveredWords();
  RemoveDuplicateWords();
  annotations_ = Object();
  cropBox_ = PDFRectangle();
  pending_ = true;
}

void CPageContentOutputDev::DeliverPage() {
  if (!pending_) return;
  pending_ = false;
  pagePicture_.reset();
  if (stopCheck_ && stopCheck_(stopData_)) return;
  SettlePage();
  if (stopCheck_ && stopCheck_(stopData_)) return;
  // Every field of the page is set again when the next page starts.
  if (sink_) sink_->TakePage(page_);
}

// Asked once a string: the matrices are compared bit for bit, as memcmp would, with their twelve
// values folded into one test.
bool CPageContentOutputDev::StyleIsCurrent(GfxState* state) const {
  if (state->getFont().get() != style_.font || state->getFontSize() != style_.fontSize ||
      state->getRender() != style_.render || state->getHorizScaling() != style_.horizScaling) {
    return false;
  }
  const double* textMat = state->getTextMat();
  const double* ctm = state->getCTM();
  uint64_t differ = 0;
  for (int i = 0; i < 6; ++i) {
    uint64_t a, b, c, d;
    std::memcpy(&a, textMat + i, sizeof a);
    std::memcpy(&b, style_.textMat + i, sizeof b);
    std::memcpy(&c, ctm + i, sizeof c);
    std::memcpy(&d, style_.ctm + i, sizeof d);
    differ |= (a ^ b) | (c ^ d);
  }
  return differ == 0;
}

void CPageContentOutputDev::beginString(GfxState* state, const GooString* /*s*/) {
  inString_ = true;
  if (opStyleChecked_ && state == opState_) {
    // Checked by an earlier string of this operator; the character spacing is as it found it.
    styleChecked_ = true;
    plainString_ = style_.fontIndex >= 0;
    styleStale_ = false;
    ColourChecked();
    return;
  }
  stringWhite_ = PaintsWhite(state);
  styleChecked_ = false, plainString_ = false;
  // A changed style waits for the string's first glyph: a string that draws none must leave the
  // open word and the page's fonts as they are.
  styleStale_ = !StyleIsCurrent(state);
  if (!styleStale_) StyleChecked(state);
  ColourChecked();
}

void CPageContentOutputDev::StyleChecked(GfxState* state) {
  styleChecked_ = inString_;
  opStyleChecked_ = inString_ && state == opState_;
  // Font, matrices and character spacing stay as they are until the string ends.
  plainString_ = inString_ && style_.fontIndex >= 0;
  // The advance without the character spacing: only the glyph's own width counts.
  const double charSpace = state->getCharSpace();
  spaced_ = charSpace != 0 && !style_.vertical;
  if (spaced_) {
    state->textTransformDelta(charSpace * state->getHorizScaling(), 0, &spacingX_, &spacingY_);
  }
}

int CPageContentOutputDev::FontIndex(const GfxFont* font) {
  // Fonts of a form live only while it is drawn, so a new font can take a freed one's address;
  // the object reference tells them apart.
  for (size_t i = 0; i < fontLookup_.size(); ++i) {
    if (fontLookup_[i].first == font && fontLookupIds_[i] == *font->getID()) {
      return fontLookup_[i].second;
    }
  }
  ContentFont described = DescribeFont(*font);
  int index = -1;
  for (size_t i = 0; i < page_.fonts.size(); ++i) {
    if (SameFont(page_.fonts[i], described)) index = static_cast<int>(i);
  }
  if (index < 0) {
    index = static_cast<int>(page_.fonts.size());
    page_.fonts.push_back(std::move(described));
  }
  fontLookup_.emplace_back(font, index);
  fontLookupIds_.push_back(*font->getID());
  return index;
}

namespace {

bool SameBits(const double* a, const double* b, size_t count) {
  return std::memcmp(a, b, count * sizeof(double)) == 0;
}

}  // namespace

// Everything a style's derived values are worked out from, bit for bit: the matrices' linear
// parts (their translations only move the text), the size, the render mode, the horizontal
// scaling and the font with its own values.
bool CPageContentOutputDev::SameStyleInputs(const TextStyle& a, const TextStyle& b) {
  return a.font == b.font && a.fontId == b.fontId && a.render == b.render && a.wMode == b.wMode &&
         SameBits(&a.fontSize, &b.fontSize, 1) && SameBits(&a.horizScaling, &b.horizScaling, 1) &&
         SameBits(a.textMat, b.textMat, 4) && SameBits(a.ctm, b.ctm, 4) &&
         SameBits(&a.fontAscent, &b.fontAscent, 1) && SameBits(&a.fontDescent, &b.fontDescent, 1);
}

void CPageContentOutputDev::UpdateStyle(GfxState* state) {
  TextStyle next;
  const std::shared_ptr<GfxFont>& font = state->getFont();
  next.font = font.get();
  next.fontSize = state->getFontSize();
  next.render = state->getRender();
  next.horizScaling = state->getHorizScaling();
  std::memcpy(next.textMat, state->getTextMat(), sizeof next.textMat);
  std::memcpy(next.ctm, state->getCTM(), sizeof next.ctm);
  if (font) {
    next.fontId = *font->getID();
    next.wMode = font->getWMode();
    next.fontAscent = font->getAscent();
    next.fontDescent = font->getDescent();
  }
  const TextStyle* known = nullptr;
  for (int i = 0; i < knownStyleCount_ && !known; ++i) {
    if (SameStyleInputs(knownStyles_[i], next)) known = &knownStyles_[i];
  }
  if (known) {
    // The same inputs give the same values; the font is on the page's list already.
    next.fontIndex = known->fontIndex;
    next.size = known->size;
    next.ascent = known->ascent;
    next.descent = known->descent;
    next.dirX = known->dirX;
    next.dirY = known->dirY;
    next.rotation = known->rotation;
    next.vertical = known->vertical;
    next.invisible = known->invisible;
  } else {
    DeriveStyle(next);
    knownStyles_[nextKnownStyle_] = next;
    nextKnownStyle_ = (nextKnownStyle_ + 1) % kKnownStyles;
    knownStyleCount_ = std::min(knownStyleCount_ + 1, kKnownStyles);
  }

  const bool sameWord = next.fontIndex == style_.fontIndex && next.size == style_.size &&
                        next.rotation == style_.rotation && next.vertical == style_.vertical &&
                        next.invisible == style_.invisible && next.dirX == style_.dirX &&
                        next.dirY == style_.dirY;
  if (!sameWord) CloseWord();
  style_ = next;
}

void CPageContentOutputDev::DeriveStyle(TextStyle& next) {
  const double* tm = next.textMat;
  const double* ctm = next.ctm;
  // The size as drawn: the length of the text space's vertical unit on the page.
  double ux = ctm[0] * tm[2] + ctm[2] * tm[3], uy = ctm[1] * tm[2] + ctm[3] * tm[3];
  next.size = std::hypot(ux, uy) * std::fabs(next.fontSize);
  // The writing direction: the text space's horizontal unit on the page (mirrored for a
  // negative horizontal scaling).
  double dx = ctm[0] * tm[0] + ctm[2] * tm[1], dy = ctm[1] * tm[0] + ctm[3] * tm[1];
  if (next.horizScaling < 0) dx = -dx, dy = -dy;
  double ascent = 0, descent = 0;
  if (next.font) {
    next.fontIndex = FontIndex(next.font);
    next.vertical = next.wMode == 1;
    ascent = next.fontAscent;
    descent = next.fontDescent;
  }
  // A Type 3 font's glyph space may have any scale, but its text space unit is an em as in
  // every other font, so the size needs no correction for it.
  next.ascent = ascent * next.size;
  next.descent = descent * next.size;
  // Fonts that give no usable vertical metrics get those of a typical text face.
  if (!(next.ascent > 0.2 * next.size && next.ascent < 2.0 * next.size) ||
      !(next.descent > -1.0 * next.size && next.descent <= 0)) {
    next.ascent = 0.95 * next.size;
    next.descent = -0.35 * next.size;
  }
  if (next.vertical) {
    // Vertical writing advances down the text space's y axis.
    dx = -(ctm[0] * tm[2] + ctm[2] * tm[3]);
    dy = -(ctm[1] * tm[2] + ctm[3] * tm[3]);
  }
  const double length = std::hypot(dx, dy);
  if (length > 0 && std::isfinite(length)) {
    next.dirX = dx / length;
    next.dirY = dy / length;
  }
  if (!next.vertical) {
    // Counter-clockwise as seen on the page, whose y axis points down.
    const double degrees = std::atan2(-next.dirY, next.dirX) * 180 / M_PI;
    next.rotation = (static_cast<int>(std::lround(degrees / 90)) % 4 + 4) % 4 * 90;
  }
  next.invisible = (next.render & 3) == 3;
  if (!std::isfinite(next.size)) next.size = 0;
}

// Where a glyph lies in the frame of its writing direction: `along` it from its origin to `end`,
// and `across` it at its baseline. One definition for both ways into a word, so that a glyph
// gets the same coordinates whichever way it takes.
struct CPageContentOutputDev::GlyphPlace {
  double along, across, end;
};

inline CPageContentOutputDev::GlyphPlace CPageContentOutputDev::Place(double x, double y, double dx,
                                                                      double dy) const {
  const double* ctm = style_.ctm;
  const double px = ctm[0] * x + ctm[2] * y + ctm[4];
  const double py = ctm[1] * x + ctm[3] * y + ctm[5];
  const double ax = ctm[0] * dx + ctm[2] * dy;
  const double ay = ctm[1] * dx + ctm[3] * dy;
  const double along = px * style_.dirX + py * style_.dirY;
  const double across = py * style_.dirX - px * style_.dirY;
  const double advance = ax * style_.dirX + ay * style_.dirY;
  return {along, across, along + advance};
}

inline bool CPageContentOutputDev::ContinuesWord(const GlyphPlace& place) const {
  const double size = style_.size;
  const double gap = place.along - word_.end;
  return !(gap > kGapBreak * size || gap < -kOverlapBreak * size ||
           std::fabs(place.across - word_.across) > kBaselineTolerance * size);
}

// Nearly every glyph of running text is one printable ASCII character in a string whose style is
// checked, and it either continues the open word or starts one; or it is a plain space. Those are
// handled here without a call of our own, the first glyph of a string too when the string keeps
// the style of the one before (kerned text is drawn as many short strings); one that a gap
// separates from the open word starts the next in StartWordAfterGap. Everything else (a changed
// style, other characters, several code points, a full text buffer) goes to DrawGlyph, which
// does the same for them in general.
[[gnu::always_inline]] inline void CPageContentOutputDev::Glyph(GfxState* state, double x, double y,
                                                                double dx, double dy,
                                                                const Unicode* u, int uLen) {
  if (!plainString_ || uLen != 1) return DrawGlyph(state, x, y, dx, dy, u, uLen);
  const Unicode c = u[0];
  if (c == 0x20) return CloseWord();
  if (c - 0x21u >= 0x5Eu || textSize_ == textCapacity_) {
    return DrawGlyph(state, x, y, dx, dy, u, uLen);
  }
  const double glyphDx = spaced_ ? dx - spacingX_ : dx, glyphDy = spaced_ ? dy - spacingY_ : dy;
  const GlyphPlace place = Place(x, y, glyphDx, glyphDy);
  if (word_.active) {
    if (!ContinuesWord(place)) return StartWordAfterGap(c, place.along, place.across, place.end);
  } else {
    word_.active = true;
    word_.start = word_.minAlong = word_.maxAlong = place.along;
    word_.across = place.across;
    word_.unmapped = 0;
    word_.extraBytes = 0;
    word_.white = stringWhite_;
    textSize_ = 0;
  }
  word_.end = place.end;
  word_.minAlong = std::min(word_.minAlong, std::min(place.along, place.end));
  word_.maxAlong = std::max(word_.maxAlong, std::max(place.along, place.end));
  text_[textSize_++] = static_cast<char>(c);
}

void CPageContentOutputDev::drawChar(GfxState* state, double x, double y, double dx, double dy,
                                     double /*originX*/, double /*originY*/, CharCode /*code*/,
                                     int /*nBytes*/, const Unicode* u, int uLen) {
  Glyph(state, x, y, dx, dy, u, uLen);
}

// Each glyph as the interpreter places it when it draws a string glyph by glyph (the same
// products and sums, in the same order, so every glyph lands on the same bits): its width from
// the font scaled by the size, plus the character spacing (and the word spacing after a one-byte
// space), scaled horizontally in horizontal writing, taken through the text matrix; drawn at the
// text position plus the rise; the text position then moved by it.
void CPageContentOutputDev::ShowString(GfxState* state, const GooString* s, bool visible) {
  const GfxFont* font = state->getFont().get();
  CPageContentOutputDev::beginString(state, s);
  const bool vertical = font->getWMode() != 0;
  const double fontSize = state->getFontSize(), charSpace = state->getCharSpace();
  const double wordSpace = state->getWordSpace(), horizScaling = state->getHorizScaling();
  const double* textMat = state->getTextMat();
  const double m0 = textMat[0], m1 = textMat[1], m2 = textMat[2], m3 = textMat[3];
  double riseX, riseY;
  state->textTransformDelta(0, state->getRise(), &riseX, &riseY);
  const CodeGlyph* table = GlyphTableOf(font);
  // Each glyph's move, in order, to `glyph`.
  const auto eachGlyph = [&](auto&& glyph) {
    const char* p = s->c_str();
    int left = s->getLength();
    while (left > 0) {
      CharCode code;
      const Unicode* u = nullptr;
      int uLen = 0, n = 1;
      double dx, dy, originX, originY;
      const CodeGlyph* entry = table ? &table[static_cast<unsigned char>(*p)] : nullptr;
      if (entry && entry->uLen >= 0) {
        u = entry->u;
        uLen = entry->uLen;
        dx = entry->width;
        dy = 0;
      } else {
        n = font->getNextChar(p, left, &code, &u, &uLen, &dx, &dy, &originX, &originY);
        if (n <= 0) break;
      }
      const bool space = n == 1 && *p == ' ';
      if (vertical) {
        dx *= fontSize;
        dy = dy * fontSize + charSpace;
        if (space) dy += wordSpace;
      } else {
        dx = dx * fontSize + charSpace;
        if (space) dx += wordSpace;
        dx *= horizScaling;
        dy *= fontSize;
      }
      glyph(m0 * dx + m2 * dy, m1 * dx + m3 * dy, u, uLen);
      p += n;
      left -= n;
    }
  };
  // The text position moves glyph by glyph here as it would in the state.
  const double startX = state->getCurX(), startY = state->getCurY();
  double curX = startX, curY = startY;
  eachGlyph([&](double tdx, double tdy, const Unicode* u, int uLen) {
    if (visible) Glyph(state, curX + riseX, curY + riseY, tdx, tdy, u, uLen);
    curX += tdx;
    curY += tdy;
  });
  // The state's position moves by the whole string at once where that lands on the same bits as
  // the glyphs' moves one after the other (nearly always: the difference of two positions within
  // a factor of two of each other is exact), and glyph by glyph where it would not.
  const double moveX = curX - startX, moveY = curY - startY;
  if (std::bit_cast<uint64_t>(startX + moveX) == std::bit_cast<uint64_t>(curX) &&
      std::bit_cast<uint64_t>(startY + moveY) == std::bit_cast<uint64_t>(curY)) {
    state->shift(moveX, moveY);
  } else {
    eachGlyph([&](double tdx, double tdy, const Unicode*, int) { state->shift(tdx, tdy); });
  }
  CPageContentOutputDev::endString(state);
}

const CPageContentOutputDev::CodeGlyph* CPageContentOutputDev::GlyphTableOf(const GfxFont* font) {
  if (font->isCIDFont()) return nullptr;
  const Ref id = *font->getID();
  if (lastGlyphTable_ < glyphTables_.size()) {
    const GlyphTable& last = glyphTables_[lastGlyphTable_];
    if (last.font == font && last.id == id) return last.codes.get();
  }
  for (size_t i = 0; i < glyphTables_.size(); ++i) {
    if (glyphTables_[i].font == font && glyphTables_[i].id == id) {
      lastGlyphTable_ = i;
      return glyphTables_[i].codes.get();
    }
  }
  auto codes = std::make_unique<CodeGlyph[]>(256);
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    CharCode code;
    const Unicode* u = nullptr;
    int uLen = 0;
    double dx = 0, dy = 0, originX, originY;
    const int n = font->getNextChar(&byte, 1, &code, &u, &uLen, &dx, &dy, &originX, &originY);
    CodeGlyph& entry = codes[static_cast<size_t>(c)];
    entry.width = dx;
    entry.uLen = n == 1 && dy == 0 && uLen >= 0 && uLen <= 2 ? uLen : -1;
    for (int k = 0; k < uLen && k < 2; ++k) entry.u[k] = u[k];
  }
  // TeX's math extension font reads as its codes where the file has no map for it ("P" for the
  // sum sign), and the pieces of tall brackets of any font as Adobe's private-use code points:
  // both as the characters they show.
  const bool texExtension =
      font->getName() && HasTexExtensionCodes(font->getNameWithoutSubsetTag());
  for (int c = 0; c < 256; ++c) {
    CodeGlyph& entry = codes[static_cast<size_t>(c)];
    if (entry.uLen != 1) continue;
    char32_t read = entry.u[0];
    if (texExtension) read = MathExtensionCharacter(static_cast<unsigned char>(c), read);
    entry.u[0] = BracketPieceCharacter(read);
  }
  // With every table taken, a new font's replaces the tables in turn, the oldest first.
  if (glyphTables_.size() < kGlyphTables) {
    glyphTables_.push_back({font, id, std::move(codes)});
    lastGlyphTable_ = glyphTables_.size() - 1;
  } else {
    lastGlyphTable_ = nextGlyphTable_;
    nextGlyphTable_ = (nextGlyphTable_ + 1) % kGlyphTables;
    glyphTables_[lastGlyphTable_] = {font, id, std::move(codes)};
  }
  return glyphTables_[lastGlyphTable_].codes.get();
}

namespace {

// The interpreter's own text-showing function, which the definition below hides from the core's
// library.
using CoreDoShowText = void (*)(Gfx*, const GooString*);

CoreDoShowText FindCoreDoShowText() {
  static const auto doShowText = reinterpret_cast<CoreDoShowText>(
      CoreSymbol("_ZN3Gfx10doShowTextEPK9GooString", "text-showing function"));
  return doShowText;
}

}  // namespace

// Every string of a text-showing operator comes through here (the interpreter calls this
// function through its exported name; see extract/CoreSymbol.h). For the page-content device
// the string is shown by the device itself, which spares each glyph the interpreter's loop, the
// placing of the glyph's origin that the device does not use and a call through the device's
// table; a string the interpreter shows in a way of its own (a Type 3 font drawn through its
// glyph procedures, a fill with a pattern, which clips) and strings for any other device are
// left to the interpreter.
void Gfx::doShowText(const GooString* s) {
  const GfxFont* font = state->getFont().get();
  if (!font || typeid(*out) != typeid(CPageContentOutputDev) ||
      (font->getType() == fontType3 && out->interpretType3Chars()) ||
      (!(state->getRender() & 1) && state->getFillColorSpace()->getMode() == csPattern)) {
    FindCoreDoShowText()(this, s);
    return;
  }
  static_cast<CPageContentOutputDev*>(out)->ShowString(state, s, ocState);
  updateLevel += 10 * s->getLength();
}

namespace {

// The interpreter's own operator for kerned strings (TJ), which the definition below hides from
// the core's library.
using CoreOpShowSpaceText = void (*)(Gfx*, Object*, int);

CoreOpShowSpaceText FindCoreOpShowSpaceText() {
  static const auto op = reinterpret_cast<CoreOpShowSpaceText>(
      CoreSymbol("_ZN3Gfx15opShowSpaceTextEP6Objecti", "kerned text operator"));
  return op;
}

}  // namespace

// The kerned strings of a TJ array, for the page-content device, as the interpreter shows them:
// each number moves the text position by its thousandths of the size (across: scaled
// horizontally), each string is shown, anything else is reported. The interpreter copies every
// element before it looks at it (a string's characters too); the elements are read in place
// here. Every other device gets the interpreter's own operator.
void Gfx::opShowSpaceText(Object args[], int numArgs) {
  if (typeid(*out) != typeid(CPageContentOutputDev)) {
    FindCoreOpShowSpaceText()(this, args, numArgs);
    return;
  }
  const GfxFont* font = state->getFont().get();
  if (!font) {
    error(errSyntaxError, getPos(), "No font in show/space");
    return;
  }
  if (fontChanged) {
    out->updateFont(state);
    fontChanged = false;
  }
  out->beginStringOp(state);
  const bool vertical = font->getWMode() != 0;
  Array* array = args[0].getArray();
  // An element by reference is fetched, as the interpreter's copy would.
  const auto element = [array](int i, Object& fetched) -> const Object& {
    const Object& stored = array->getNF(i);
    if (!stored.isRef()) return stored;
    fetched = array->get(i);
    return fetched;
  };
  for (int i = 0; i < array->getLength(); ++i) {
    Object fetched;
    const Object& object = element(i, fetched);
    if (object.isNum()) {
      if (vertical) {
        state->textShift(0, -object.getNum() * 0.001 * state->getFontSize());
      } else {
        state->textShift(-object.getNum() * 0.001 * state->getFontSize() * state->getHorizScaling(),
                         0);
      }
      out->updateTextShift(state, object.getNum());
    } else if (object.isString()) {
      doShowText(object.getString());
    } else {
      error(errSyntaxError, getPos(), "Element of show/space array must be number or string");
    }
  }
  out->endStringOp(state);
  if (!ocState) {
    for (int i = 0; i < array->getLength(); ++i) {
      Object fetched;
      const Object& object = element(i, fetched);
      if (object.isString()) doIncCharCount(object.getString());
    }
  }
}

// Kept out of line for the same reason as CloseWord; what DrawGlyph does for a plain glyph
// that the gap before it separates from the open word.
[[gnu::noinline]] void CPageContentOutputDev::StartWordAfterGap(uint32_t c, double along,
                                                                double across, double end) {
  CloseWord();
  word_.active = true;
  word_.start = word_.minAlong = word_.maxAlong = along;
  word_.across = across;
  word_.unmapped = 0;
  word_.extraBytes = 0;
  word_.white = stringWhite_;
  word_.end = end;
  word_.minAlong = std::min(word_.minAlong, std::min(along, end));
  word_.maxAlong = std::max(word_.maxAlong, std::max(along, end));
  text_[0] = static_cast<char>(c);
  textSize_ = 1;
}

void CPageContentOutputDev::AppendText(uint32_t c) {
  // A Unicode map may give surrogates or values past U+10FFFF: those read as U+FFFD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  const size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  if (textCapacity_ - textSize_ < length) {
    // A whole number of eight bytes: CloseWord hashes the text eight bytes at a time.
    const size_t capacity =
        (std::max<size_t>({64, 2 * textCapacity_, textSize_ + length}) + 7) & ~size_t{7};
    auto grown = std::make_unique<char[]>(capacity);
    if (textSize_ > 0) std::memcpy(grown.get(), text_.get(), textSize_);
    text_ = std::move(grown);
    textCapacity_ = capacity;
  }
  // UTF-8, written straight into the buffer.
  char* p = text_.get() + textSize_;
  if (length == 1) {
    p[0] = static_cast<char>(c);
  } else if (length == 2) {
    p[0] = static_cast<char>(0xC0 | (c >> 6));
    p[1] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (length == 3) {
    p[0] = static_cast<char>(0xE0 | (c >> 12));
    p[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    p[2] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    p[0] = static_cast<char>(0xF0 | (c >> 18));
    p[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    p[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    p[3] = static_cast<char>(0x80 | (c & 0x3F));
  }
  textSize_ += length;
  word_.extraBytes += static_cast<int>(length) - 1;
}

void CPageContentOutputDev::DrawGlyph(GfxState* state, double x, double y, double dx, double dy,
                                      const Unicode* u, int uLen) {
  if (!styleChecked_ || !inString_) {
    // Nothing changes the state between beginString and the string's first glyph.
    const bool stale = inString_ && styleStale_;
    styleStale_ = false;
    if (stale || !StyleIsCurrent(state)) UpdateStyle(state);
    StyleChecked(state);
  }
  if (style_.fontIndex < 0) return;  // text without a font draws nothing

  // Spaces end the word and are not part of any: a glyph that is only spaces draws no word, and
  // what follows leading spaces in a glyph's text starts the next word.
  if (uLen > 0 && IsSeparator(u[0])) {
    CloseWord();
    int first = 1;
    while (first < uLen && IsSeparator(u[first])) ++first;
    if (first == uLen) return;
    u += first;
    uLen -= first;
  }
  // The advance without the character spacing, as worked out when the style was checked.
  if (spaced_) {
    dx -= spacingX_;
    dy -= spacingY_;
  }
  const GlyphPlace place = Place(x, y, dx, dy);
  const double along = place.along, across = place.across, end = place.end;
  if (word_.active && !ContinuesWord(place)) CloseWord();
  if (!word_.active) {
    word_.active = true;
    word_.start = word_.minAlong = word_.maxAlong = along;
    word_.across = across;
    word_.unmapped = 0;
    word_.extraBytes = 0;
    word_.white = stringWhite_;
    textSize_ = 0;
  } else {
    word_.white = word_.white && stringWhite_;
  }
  word_.end = end;
  word_.minAlong = std::min(word_.minAlong, std::min(along, end));
  word_.maxAlong = std::max(word_.maxAlong, std::max(along, end));
  if (uLen <= 0) {
    AppendText(0xFFFD);
    ++word_.unmapped;
    return;
  }
  // A glyph whose text holds a space ("a " from a ligature table) ends its word there; the rest
  // of its text starts the next word, which shares the glyph's extent.
  bool split = false;
  for (int i = 0; i < uLen; ++i) {
    if (IsSeparator(u[i])) {
      split = true;
      continue;
    }
    if (split) {
      CloseWord();
      word_.active = true;
      word_.start = word_.minAlong = std::min(along, end);
      word_.maxAlong = std::max(along, end);
      word_.end = end;
      word_.across = across;
      word_.unmapped = 0;
      word_.extraBytes = 0;
      word_.white = stringWhite_;
      textSize_ = 0;
      split = false;
    }
    if (u[i] < 0x80 && textSize_ < textCapacity_) {
      text_[textSize_++] = static_cast<char>(u[i]);
    } else {
      AppendText(u[i]);
    }
  }
  if (split) CloseWord();
}

// Kept out of line: drawChar ends in it for every space, and inlined it would cost every glyph
// the registers it needs.
[[gnu::noinline]] void CPageContentOutputDev::CloseWord() {
  if (!word_.active) return;
  word_.active = false;
  if (textSize_ == 0) return;
  ContentWord& word = page_.words.emplace_back();
  word.text.assign(text_.get(), textSize_);
  // The text's hash for finding duplicates, eight bytes at a time; bytes of the buffer past the
  // text are masked out (the buffer is a whole number of eight bytes long).
  static_assert(std::endian::native == std::endian::little, "the mask keeps the first bytes");
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ textSize_;
  for (size_t i = 0; i < textSize_; i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, text_.get() + i, sizeof chunk);
    if (textSize_ - i < 8) chunk &= (uint64_t{1} << (8 * (textSize_ - i))) - 1;
    hash = (hash ^ chunk) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  }
  wordFacts_.push_back({hash, static_cast<int>(textSize_) - word_.extraBytes});
  const double size = style_.size;
  // The word's rectangle in its own frame: along the writing direction from the first glyph to
  // the end of the last; across it from the descent to the ascent. `up` points to the glyph tops.
  const double upX = style_.dirY, upY = -style_.dirX;
  const double baseline = -word_.across;  // the baseline's coordinate along `up`
  double lows[2], highs[2];
  if (style_.vertical) {
    lows[1] = baseline - 0.5 * size;
    highs[1] = baseline + 0.5 * size;
  } else {
    lows[1] = baseline + style_.descent;
    highs[1] = baseline + style_.ascent;
  }
  lows[0] = word_.minAlong;
  highs[0] = word_.maxAlong;
  ContentBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (int i = 0; i < 4; ++i) {
    const double a = (i & 1) ? highs[0] : lows[0];
    const double h = (i & 2) ? highs[1] : lows[1];
    const double x = a * style_.dirX + h * upX;
    const double y = a * style_.dirY + h * upY;
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    box.x1 = std::max(box.x1, x);
    box.y1 = std::max(box.y1, y);
  }
  word.box = box;
  // For text across the page the baseline is a horizontal line (y); for text up or down it is a
  // vertical one (x).
  word.baseline = std::fabs(upY) >= std::fabs(upX) ? baseline * upY : baseline * upX;
  word.fontSize = size;
  word.font = style_.fontIndex;
  word.rotation = style_.rotation;
  word.vertical = style_.vertical;
  word.invisible = style_.invisible || (word_.white && OnBarePaper(box));
  word.unmappedGlyphs = word_.unmapped;
}

// Drops every word that repeats an earlier word's text at nearly the same place and size. Words
// go into an open-addressing table of cells keyed by text, size class (the power of two below the
// size) and a grid of that power of two. A cell is at least twice the tolerance, so a duplicate
// lies in the word's own cell or, for a word within the tolerance of its cell's edge, in the
// cell across that edge (or, near a corner, the one across both). (Larger cells would spare
// more words a look next door, but a page of many copies of one short word, such as a line of
// dots drawn one by one, would then walk longer lists in each cell.)
void CPageContentOutputDev::RemoveDuplicateWords() {
  std::vector<ContentWord>& words = page_.words;
  if (words.size() < 2) return;
  size_t slots = 16;
  while (slots < 2 * words.size()) slots *= 2;
  cellKeys_.resize(slots);  // a key counts only where its head is set
  cellHeads_.assign(slots, -1);
  nextInBucket_.assign(words.size(), -1);
  dropped_.assign(words.size(), 0);
  // Slots are taken from a key's top bits, which its multiplications mix best.
  int shift = 64;
  for (size_t n = slots; n > 1; n >>= 1) --shift;
  const auto findSlot = [&](uint64_t key) {
    size_t slot = static_cast<size_t>(key >> shift);
    while (cellHeads_[slot] >= 0 && cellKeys_[slot] != key) slot = (slot + 1) & (slots - 1);
    return slot;
  };
  const auto inCell = [&](size_t slot, const ContentWord& word, double tolerance) {
    for (int j = cellHeads_[slot]; j >= 0; j = nextInBucket_[static_cast<size_t>(j)]) {
      const ContentWord& other = words[static_cast<size_t>(j)];
      if (other.text == word.text && other.rotation == word.rotation &&
          std::fabs(other.fontSize - word.fontSize) < 0.05 * word.fontSize &&
          std::fabs(other.box.x0 - word.box.x0) < tolerance &&
          std::fabs(other.baseline - word.baseline) < tolerance) {
        return true;
      }
    }
    return false;
  };
  // floor for values within +-1e15, where the conversion to an integer is exact.
  const auto floorToInt = [](double v) {
    const int64_t t = static_cast<int64_t>(v);
    return static_cast<double>(t) > v ? t - 1 : t;
  };
  for (size_t i = 0; i < words.size(); ++i) {
    const ContentWord& word = words[i];
    if (!(word.fontSize > 0) || !std::isfinite(word.fontSize) || !std::isfinite(word.box.x0) ||
        !std::isfinite(word.baseline)) {
      continue;
    }
    const int sizeClass = BinaryExponent(word.fontSize);
    const uint64_t textKey =
        (wordFacts_[i].textHash ^ static_cast<uint64_t>(sizeClass + 4096)) * 0xC4CEB9FE1A85EC53ull;
    const double tolerance = kDuplicateTolerance * word.fontSize;
    double gx, gy, reach;
    if (sizeClass >= -1023 && sizeClass <= 1022) {
      const double scale = PowerOfTwo(-sizeClass);
      gx = word.box.x0 * scale, gy = word.baseline * scale, reach = tolerance * scale;
    } else {
      gx = std::ldexp(word.box.x0, -sizeClass), gy = std::ldexp(word.baseline, -sizeClass);
      reach = std::ldexp(tolerance, -sizeClass);
    }
    if (std::fabs(gx) > 1e15 || std::fabs(gy) > 1e15) continue;
    // With a hair more than the tolerance, so that no rounding in the comparisons of inCell can
    // find a duplicate in a cell that was not looked in.
    reach *= 1 + 1e-9;
    const int64_t cx = floorToInt(gx), cy = floorToInt(gy);
    const double fx = gx - static_cast<double>(cx), fy = gy - static_cast<double>(cy);
    // The neighbouring cell across the edge the word is within reach of, if any (the tolerance
    // is under half a cell: a word is within it of one edge at most).
    const int64_t nx = fx < reach ? cx - 1 : fx > 1 - reach ? cx + 1 : cx;
    const int64_t ny = fy < reach ? cy - 1 : fy > 1 - reach ? cy + 1 : cy;
    // A cell's key: the text's key with each coordinate's own product.
    const uint64_t xOwn = static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull,
                   xNear = static_cast<uint64_t>(nx) * 0x9E3779B97F4A7C15ull,
                   yOwn = static_cast<uint64_t>(cy) * 0xC2B2AE3D27D4EB4Full,
                   yNear = static_cast<uint64_t>(ny) * 0xC2B2AE3D27D4EB4Full;
    const uint64_t own = textKey ^ xOwn ^ yOwn;
    const size_t ownSlot = findSlot(own);
    if (inCell(ownSlot, word, tolerance) ||
        (nx != cx && inCell(findSlot(textKey ^ xNear ^ yOwn), word, tolerance)) ||
        (ny != cy && inCell(findSlot(textKey ^ xOwn ^ yNear), word, tolerance)) ||
        (nx != cx && ny != cy && inCell(findSlot(textKey ^ xNear ^ yNear), word, tolerance))) {
      dropped_[i] = 1;
      continue;
    }
    // Nothing was added since ownSlot was found, so it is still the place of the own cell.
    cellKeys_[ownSlot] = own;
    nextInBucket_[i] = cellHeads_[ownSlot];
    cellHeads_[ownSlot] = static_cast<int>(i);
  }
  KeepWords(dropped_);
}

void CPageContentOutputDev::KeepWords(const std::vector<char>& dropped) {
  std::vector<ContentWord>& words = page_.words;
  size_t kept = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    if (dropped[i]) continue;
    if (kept != i) {
      std::swap(words[kept], words[i]);
      wordFacts_[kept] = wordFacts_[i];
    }
    ++kept;
  }
  words.resize(kept);
  wordFacts_.resize(kept);
}

ContentBox CPageContentOutputDev::ClipBox(GfxState* state) {
  ContentBox clip;
  state->getClipBBox(&clip.x0, &clip.y0, &clip.x1, &clip.y1);
  return clip;
}

ContentBox CPageContentOutputDev::PathBox(GfxState* state, double lineWidth) {
  ContentBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  const GfxPath* path = state->getPath();
  for (int i = 0; path && i < path->getNumSubpaths(); ++i) {
    const GfxSubpath* subpath = path->getSubpath(i);
    for (int j = 0; j < subpath->getNumPoints(); ++j) {
      double x, y;
      state->transform(subpath->getX(j), subpath->getY(j), &x, &y);
      box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
    }
  }
  if (lineWidth > 0) {
    const double half = 0.5 * state->transformWidth(lineWidth);
    box = {box.x0 - half, box.y0 - half, box.x1 + half, box.y1 + half};
  }
  return Intersection(box, ClipBox(state));
}

bool CPageContentOutputDev::PaintsWhite(GfxState* state) {
  // Render modes 0 and 4 fill the glyphs and nothing else.
  if ((state->getRender() & 3) != 0) return false;
  const GfxColorSpace* space = state->getFillColorSpace();
  if (!space || space->getMode() == csPattern) return false;
  GfxRGB rgb;
  state->getFillRGB(&rgb);
  constexpr GfxColorComp kWhite = static_cast<GfxColorComp>(0.98 * gfxColorComp1);
  return rgb.r >= kWhite && rgb.g >= kWhite && rgb.b >= kWhite;
}

void CPageContentOutputDev::CellsOf(const ContentBox& box, int& row0, int& row1,
                                    uint64_t& columns) const {
  // A box that is not a number anywhere touches every cell.
  const auto cell = [](double at, double extent, int fallback) {
    if (!(extent > 0)) return fallback;
    const double scaled = at / extent * kGroundCells;
    if (!(scaled >= 0)) return std::isnan(scaled) ? fallback : 0;
    return scaled >= kGroundCells ? kGroundCells - 1 : static_cast<int>(scaled);
  };
  const int column0 = cell(box.x0, page_.width, 0),
            column1 = cell(box.x1, page_.width, kGroundCells - 1);
  row0 = cell(box.y0, page_.height, 0);
  row1 = cell(box.y1, page_.height, kGroundCells - 1);
  columns = 0;
  if (column1 < column0) return;
  const uint64_t upTo =
      column1 == kGroundCells - 1 ? ~uint64_t{0} : (uint64_t{1} << (column1 + 1)) - 1;
  columns = upTo & ~((uint64_t{1} << column0) - 1);
}

void CPageContentOutputDev::MarkGround(const ContentBox& box) {
  if (!(box.x1 >= box.x0 && box.y1 >= box.y0)) return;
  int row0, row1;
  uint64_t columns;
  CellsOf(box, row0, row1, columns);
  for (int row = row0; row <= row1; ++row) groundRows_[row] |= columns;
}

bool CPageContentOutputDev::OnBarePaper(const ContentBox& box) const {
  int row0, row1;
  uint64_t columns;
  CellsOf(box, row0, row1, columns);
  if (!columns || row1 < row0) return false;
  for (int row = row0; row <= row1; ++row) {
    if (groundRows_[row] & columns) return false;
  }
  return true;
}

void CPageContentOutputDev::NoteDrawing(const ContentBox& box) {
  if (!(box.x1 >= box.x0 && box.y1 >= box.y0) || drawingsOverflow_) return;
  if (box.Width() * box.Height() > 0.5 * page_.width * page_.height) return;
  if (drawings_.size() >= kMaxDrawings) {
    drawingsOverflow_ = true;
    return;
  }
  drawings_.push_back(box);
}

namespace {

// Whether a word starts a figure's caption.
bool CaptionWord(const std::string& text) {
  for (const char* start : {"Figure", "FIGURE", "Fig.", "Abbildung", "Abb."}) {
    if (text.starts_with(start)) return true;
  }
  return false;
}

// Whether some of `words` stand as a line of running text: kProseWords or more on one baseline,
// each close to the one before (a theorem framed beside a diagram; a figure's labels are shorter).
bool HoldsProse(std::vector<const ContentWord*>& words) {
  constexpr int kProseWords = 7;
  std::sort(words.begin(), words.end(), [](const ContentWord* a, const ContentWord* b) {
    return a->baseline != b->baseline ? a->baseline < b->baseline : a->box.x0 < b->box.x0;
  });
  int run = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    const ContentWord& word = *words[i];
    const bool goesOn =
        i > 0 && std::fabs(word.baseline - words[i - 1]->baseline) < 0.3 * word.fontSize &&
        word.box.x0 - words[i - 1]->box.x1 < word.fontSize && word.box.x0 > words[i - 1]->box.x0;
    run = goesOn ? run + 1 : 1;
    if (run >= kProseWords) return true;
  }
  return false;
}

}  // namespace

std::vector<size_t> CPageContentOutputDev::GroupDrawings(size_t& groups) const {
  const size_t n = drawings_.size();
  std::vector<size_t> groupOf(n, SIZE_MAX);
  groups = 0;
  if (n <= kPairwiseDrawings) {
    // Drawings that touch or stand within kReach of each other, pair by pair: a pair is looked
    // at only while their spans across overlap, in order of their left edges.
    constexpr double kReach = 12;
    std::vector<size_t> order(n), parent(n);
    for (size_t i = 0; i < n; ++i) order[i] = parent[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return drawings_[a].x0 < drawings_[b].x0; });
    const auto root = [&](size_t i) {
      while (parent[i] != i) i = parent[i] = parent[parent[i]];
      return i;
    };
    for (size_t a = 0; a < n; ++a) {
      const ContentBox& left = drawings_[order[a]];
      for (size_t b = a + 1; b < n; ++b) {
        const ContentBox& right = drawings_[order[b]];
        if (right.x0 > left.x1 + kReach) break;
        if (right.y0 <= left.y1 + kReach && left.y0 <= right.y1 + kReach) {
          parent[root(order[b])] = root(order[a]);
        }
      }
    }
    std::vector<size_t> number(n, SIZE_MAX);
    for (size_t i = 0; i < n; ++i) {
      size_t& g = number[root(i)];
      if (g == SIZE_MAX) g = groups++;
      groupOf[i] = g;
    }
    return groupOf;
  }
  // Many drawings (a chart's bars and ticks): those on touching cells of the page's map, with
  // at most a row of the map's cells per drawing to mark.
  constexpr int kCells = kGroundCells;
  uint64_t rows[kCells] = {};
  for (const ContentBox& box : drawings_) {
    int row0, row1;
    uint64_t columns;
    CellsOf(box, row0, row1, columns);
    for (int row = row0; row <= row1; ++row) rows[row] |= columns;
  }
  std::vector<int> cellGroup(kCells * kCells, -1);
  std::vector<int> pending;
  for (int cell = 0; cell < kCells * kCells; ++cell) {
    if (!(rows[cell / kCells] >> (cell % kCells) & 1) || cellGroup[cell] >= 0) continue;
    cellGroup[cell] = static_cast<int>(groups);
    pending.assign(1, cell);
    while (!pending.empty()) {
      const int at = pending.back();
      pending.pop_back();
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          const int r = at / kCells + dr, c = at % kCells + dc;
          if (r < 0 || r >= kCells || c < 0 || c >= kCells) continue;
          if ((rows[r] >> c & 1) && cellGroup[r * kCells + c] < 0) {
            cellGroup[r * kCells + c] = static_cast<int>(groups);
            pending.push_back(r * kCells + c);
          }
        }
      }
    }
    ++groups;
  }
  for (size_t i = 0; i < n; ++i) {
    int row0, row1;
    uint64_t columns;
    CellsOf(drawings_[i], row0, row1, columns);
    if (columns)
      groupOf[i] = static_cast<size_t>(cellGroup[row0 * kCells + std::countr_zero(columns)]);
  }
  return groupOf;
}

void CPageContentOutputDev::AddDrawnFigures(const ContentBox& crop) {
  constexpr size_t kMinDrawings = 3;
  constexpr int kMaxFigures = 6;
  constexpr double kMaxLabelCover = 0.3;  // of its area, what the words on a figure may cover
  constexpr size_t kShortLine = 4;        // words of a line of labels over or under a figure
  constexpr size_t kMaxCaptions = 64;
  if (!renderer_ || drawingsOverflow_ || drawings_.size() < kMinDrawings || page_.words.empty())
    return;
  // The captions' lines ("Figure 2." and the words after it) are no labels. A caption starts
  // its line with its word and a number ("Figure 2.", "Abbildung 1.2:", "Figure B.3"); the
  // word within a sentence ("Die Abbildung H heißt ...") starts none.
  const std::vector<ContentWord>& words = page_.words;
  std::vector<char> captionStart(words.size(), 0);
  std::vector<double> captionRight(words.size(), 0);
  std::vector<std::pair<double, double>> captionLines;  // baseline, size
  // (The words that might start a caption are looked at up to kMaxCaptions a page, each against
  // the page's words: a page of nothing but "Figure 1" stays linear.)
  size_t candidates = 0;
  for (size_t i = 0; i + 1 < words.size() && candidates < kMaxCaptions; ++i) {
    const ContentWord& word = words[i];
    if (word.invisible || !CaptionWord(word.text)) continue;
    ++candidates;
    const auto sameLine = [&](const ContentWord& other) {
      return std::fabs(other.baseline - word.baseline) < 0.3 * word.fontSize;
    };
    const std::string& next = words[i + 1].text;
    const bool numbered = sameLine(words[i + 1]) &&
                          (std::isdigit(static_cast<unsigned char>(next[0])) ||
                           (next.size() >= 2 && std::isupper(static_cast<unsigned char>(next[0])) &&
                            (next[1] == '.' || std::isdigit(static_cast<unsigned char>(next[1])))));
    const bool first = std::none_of(words.begin(), words.end(), [&](const ContentWord& other) {
      return &other != &word && sameLine(other) && other.box.x1 <= word.box.x0 + 0.1 &&
             other.box.x1 > word.box.x0 - 2 * word.fontSize;
    });
    if (!numbered || !first) continue;
    captionStart[i] = 1;
    captionLines.push_back({word.baseline, word.fontSize});
    // How far the caption's line runs across (its words follow each other).
    double right = word.box.x1;
    for (size_t j = i + 1;
         j < words.size() && sameLine(words[j]) && words[j].box.x0 < right + 2 * word.fontSize;
         ++j) {
      right = std::max(right, words[j].box.x1);
    }
    captionRight[i] = right;
  }
  // No caption, no figure.
  if (captionLines.empty()) return;
  std::vector<char> onCaptionLine(words.size(), 0);
  for (size_t i = 0; i < words.size(); ++i) {
    onCaptionLine[i] = std::any_of(captionLines.begin(), captionLines.end(), [&](const auto& line) {
      return std::fabs(words[i].baseline - line.first) < 0.3 * line.second;
    });
  }
  size_t groups = 0;
  const std::vector<size_t> groupOf = GroupDrawings(groups);
  // Each group's extent and number of drawings.
  std::vector<ContentBox> extents(groups, ContentBox{INFINITY, INFINITY, -INFINITY, -INFINITY});
  std::vector<size_t> counts(groups, 0);
  for (size_t i = 0; i < drawings_.size(); ++i) {
    if (groupOf[i] >= groups) continue;
    Widen(extents[groupOf[i]], drawings_[i]);
    ++counts[groupOf[i]];
  }
  const double cropArea = crop.Width() * crop.Height();
  int figures = 0;
  for (size_t g = 0; g < extents.size() && figures < kMaxFigures; ++g) {
    ContentBox box = Intersection(extents[g], crop);
    if (counts[g] < kMinDrawings || box.Width() < 0.12 * crop.Width() ||
        box.Height() < 0.04 * crop.Height() || box.Width() * box.Height() < 0.015 * cropArea)
      continue;
    // The labels that stand out of the drawing widen it, and so does a short line of them
    // right over or under it ("Compressed image data", an artwork's number).
    const ContentBox drawing = box;
    std::vector<const ContentWord*> above, below;
    for (size_t i = 0; i < words.size(); ++i) {
      const ContentWord& word = words[i];
      if (word.invisible || onCaptionLine[i]) continue;
      if (Overlap(word.box, drawing) > 0) {
        Widen(box, word.box);
        continue;
      }
      const double cx = (word.box.x0 + word.box.x1) / 2, near = 1.2 * word.fontSize;
      if (cx < drawing.x0 || cx > drawing.x1) continue;
      if (word.box.y1 <= drawing.y0 && word.box.y1 > drawing.y0 - near) above.push_back(&word);
      if (word.box.y0 >= drawing.y1 && word.box.y0 < drawing.y1 + near) below.push_back(&word);
    }
    for (const std::vector<const ContentWord*>* line : {&above, &below}) {
      if (line->empty() || line->size() > kShortLine) continue;
      for (const ContentWord* word : *line) Widen(box, word->box);
    }
    double labels = 0;
    bool captioned = false;
    std::vector<const ContentWord*> inside;
    for (size_t i = 0; i < words.size(); ++i) {
      const ContentWord& word = words[i];
      if (word.invisible) continue;
      const double cx = (word.box.x0 + word.box.x1) / 2, cy = (word.box.y0 + word.box.y1) / 2;
      if (cx > box.x0 && cx < box.x1 && cy > box.y0 && cy < box.y1) {
        labels += word.box.Width() * word.box.Height();
        // (Glyphs too small to read are cells of the drawing, not words.)
        if (word.fontSize >= page_.width * kUnreadableSizeShare) inside.push_back(&word);
        continue;
      }
      // A caption right under or over the figure, its line beside it across.
      if (!captioned && captionStart[i] && word.box.x0 < box.x1 && captionRight[i] > box.x0) {
        const double reach = 5 * word.fontSize;
        captioned = (word.box.y0 >= box.y1 - 2 && word.box.y0 <= box.y1 + reach) ||
                    (word.box.y1 <= box.y0 + 2 && word.box.y1 >= box.y0 - reach);
      }
    }
    if (!captioned || labels > kMaxLabelCover * box.Width() * box.Height() || HoldsProse(inside))
      continue;
    // (With a margin of two points, within the page.)
    const ContentBox area{std::max(box.x0 - 2, 0.0), std::max(box.y0 - 2, 0.0),
                          std::min(box.x1 + 2, page_.width), std::min(box.y1 + 2, page_.height)};
    std::shared_ptr<const ContentImageData> picture =
        renderer_->RenderArea(page_.number, area, CPageRenderer::kPagePixels, kFigureScale);
    if (!picture) continue;
    ContentImage& image = page_.images.emplace_back();
    image.box = area;
    image.pixelWidth = picture->pixelWidth;
    image.pixelHeight = picture->pixelHeight;
    image.data = std::move(picture);
    image.drawnFigure = true;
    imageOpaque_.push_back(0);
    ++figures;
  }
}

void CPageContentOutputDev::AddFormulaPictures(const ContentBox& crop) {
  if (!renderer_) return;
  std::vector<ContentBox> figures;
  for (const ContentImage& image : page_.images) {
    if (image.drawnFigure) figures.push_back(image.box);
  }
  const std::vector<ContentBox> noDrawings;
  std::vector<DisplayFormula> formulas =
      FindDisplayFormulas(page_, crop, drawingsOverflow_ ? noDrawings : drawings_, figures);
  if (formulas.empty()) return;
  // (Within the page; the areas have their margins, as far as the text around leaves room.)
  std::vector<ContentBox> areas;
  for (const DisplayFormula& formula : formulas) {
    const ContentBox& box = formula.box;
    areas.push_back({std::max(box.x0, 0.0), std::max(box.y0, 0.0), std::min(box.x1, page_.width),
                     std::min(box.y1, page_.height)});
  }
  // The page is drawn once for all of them.
  auto pictures =
      renderer_->RenderAreas(page_.number, areas, CPageRenderer::kPagePixels, kFigureScale);
  for (size_t i = 0; i < formulas.size(); ++i) {
    if (!pictures[i]) continue;
    ContentImage& image = page_.images.emplace_back();
    image.box = areas[i];
    image.pixelWidth = pictures[i]->pixelWidth;
    image.pixelHeight = pictures[i]->pixelHeight;
    image.data = std::move(pictures[i]);
    image.drawnFigure = true;
    image.formula = true;
    image.formulaText = std::move(formulas[i].text);
    imageOpaque_.push_back(0);
  }
}

void CPageContentOutputDev::AddCover(GfxState* state) {
  // The word still open counts as drawn before the fill.
  const size_t before = page_.words.size() + (word_.active ? 1 : 0);
  if (before == 0 || transparencyGroups_ > 0 || softMasked_ || state->getFillOpacity() < 1 ||
      state->getBlendMode() != gfxBlendNormal)
    return;
  const GfxColorSpace* space = state->getFillColorSpace();
  if (!space || space->getMode() == csPattern) return;
  // One rectangle, upright on the page: four corners, the first repeated where it is closed.
  const GfxPath* path = state->getPath();
  if (!path || path->getNumSubpaths() != 1) return;
  const GfxSubpath* corners = path->getSubpath(0);
  int count = corners->getNumPoints();
  if (count == 5 && corners->getX(4) == corners->getX(0) && corners->getY(4) == corners->getY(0))
    count = 4;
  if (count != 4) return;
  double xs[4], ys[4];
  for (int i = 0; i < 4; ++i) {
    if (corners->getCurve(i)) return;
    state->transform(corners->getX(i), corners->getY(i), &xs[i], &ys[i]);
  }
  constexpr double kSquare = 0.01;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    if (std::fabs(xs[i] - xs[j]) > kSquare && std::fabs(ys[i] - ys[j]) > kSquare) return;
  }
  ContentBox box{std::min({xs[0], xs[1], xs[2], xs[3]}), std::min({ys[0], ys[1], ys[2], ys[3]}),
                 std::max({xs[0], xs[1], xs[2], xs[3]}), std::max({ys[0], ys[1], ys[2], ys[3]})};
  // Only what the clip lets through is painted.
  box = Intersection(box, ClipBox(state));
  if (!(box.Width() >= 1 && box.Height() >= 1)) return;
  if (covers_.size() < kCovers) {
    covers_.push_back({box, before});
    return;
  }
  // Keep the largest: they hide the most.
  auto smallest =
      std::min_element(covers_.begin(), covers_.end(), [](const Cover& a, const Cover& b) {
        return a.box.Width() * a.box.Height() < b.box.Width() * b.box.Height();
      });
  if (smallest->box.Width() * smallest->box.Height() < box.Width() * box.Height())
    *smallest = {box, before};
}

// Drops the words that a rectangle filled after them covers: the band of each word's glyphs
// between its baseline and half its size above lies inside the rectangle.
void CPageContentOutputDev::DropCoveredWords() {
  if (covers_.empty()) return;
  const std::vector<ContentWord>& words = page_.words;
  constexpr double kTolerance = 0.5;
  dropped_.assign(words.size(), 0);
  for (size_t i = 0; i < words.size(); ++i) {
    const ContentWord& word = words[i];
    if (word.rotation != 0 || word.vertical) continue;
    const double top = word.baseline - 0.5 * word.fontSize;
    for (const Cover& cover : covers_) {
      if (i < cover.wordsBefore && cover.box.x0 <= word.box.x0 + kTolerance &&
          cover.box.x1 >= word.box.x1 - kTolerance && cover.box.y0 <= top + kTolerance &&
          cover.box.y1 >= word.baseline - kTolerance) {
        dropped_[i] = 1;
        break;
      }
    }
  }
  KeepWords(dropped_);
}

void CPageContentOutputDev::drawImageMask(GfxState* state, Object* ref, Stream* str, int width,
                                          int height, bool invert, bool interpolate,
                                          bool inlineImg) {
  ImageSource source;
  source.str = str;
  source.width = width;
  source.height = height;
  source.stencilInvert = invert;
  GfxRGB fill;
  state->getFillRGB(&fill);
  source.fill[0] = colToByte(fill.r);
  source.fill[1] = colToByte(fill.g);
  source.fill[2] = colToByte(fill.b);
  const bool read = AddImage(state, ref, source, true, inlineImg, false);
  if (inlineImg && consumeInlineImages_ && !read) {
    OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
  }
}

void CPageContentOutputDev::drawImage(GfxState* state, Object* ref, Stream* str, int width,
                                      int height, GfxImageColorMap* colorMap, bool interpolate,
                                      const int* maskColors, bool inlineImg) {
  ImageSource source;
  source.str = str;
  source.width = width;
  source.height = height;
  source.colorMap = colorMap;
  source.maskColors = maskColors;
  const bool read = AddImage(state, ref, source, false, inlineImg, !maskColors);
  if (inlineImg && consumeInlineImages_ && !read) {
    OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors,
                         inlineImg);
  }
}

void CPageContentOutputDev::drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width,
                                            int height, GfxImageColorMap* colorMap,
                                            bool /*interpolate*/, Stream* maskStr, int maskWidth,
                                            int maskHeight, bool maskInvert,
                                            bool /*maskInterpolate*/) {
  ImageSource source;
  source.str = str;
  source.width = width;
  source.height = height;
  source.colorMap = colorMap;
  source.maskStr = maskStr;
  source.maskWidth = maskWidth;
  source.maskHeight = maskHeight;
  source.maskInvert = maskInvert;
  AddImage(state, ref, source, false, false, false);
}

void CPageContentOutputDev::drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str,
                                                int width, int height, GfxImageColorMap* colorMap,
                                                bool /*interpolate*/, Stream* maskStr,
                                                int maskWidth, int maskHeight,
                                                GfxImageColorMap* maskColorMap,
                                                bool /*maskInterpolate*/) {
  ImageSource source;
  source.str = str;
  source.width = width;
  source.height = height;
  source.colorMap = colorMap;
  source.maskStr = maskStr;
  source.maskWidth = maskWidth;
  source.maskHeight = maskHeight;
  source.softMaskColorMap = maskColorMap;
  AddImage(state, ref, source, false, false, false);
}

bool CPageContentOutputDev::AddImage(GfxState* state, Object* ref, ImageSource& source, bool mask,
                                     bool inlineImg, bool opaque) {
  MarkGround(TransformBox(state->getCTM(), 0, 0, 1, 1));
  if (source.width < kTinyImage || source.height < kTinyImage) return false;
  ContentImage& image = page_.images.emplace_back();
  // An image fills the unit square of its user space.
  image.box = TransformBox(state->getCTM(), 0, 0, 1, 1);
  image.pixelWidth = source.width;
  image.pixelHeight = source.height;
  image.imageMask = mask;
  imageOpaque_.push_back(opaque && !mask);
  const bool referenced = !inlineImg && ref && ref->isRef();
  if (referenced) {
    image.key = std::to_string(ref->getRefNum()) + " " + std::to_string(ref->getRefGen());
  }
  // Inline data belongs to whichever device reads past it; with another device on the run, that
  // one does.
  if (!source.str || (inlineImg && !consumeInlineImages_)) return false;

  source.orientation = OrientationFromCtm(state->getCTM());
  source.inlineData = inlineImg;
  const int variant = source.orientation.Code() | (mask ? 8 : 0) | (source.fill[0] << 4) |
                      (source.fill[1] << 12) | (source.fill[2] << 20);
  if (referenced) {
    image.data = CachedImage(ref->getRef(), variant);
    if (image.data) return false;
  }
  GfxImageColorMap* colorMap = source.colorMap;
  const int comps = colorMap ? colorMap->getNumPixelComps() : 1;
  // JPEGs are copied as they are, except those that readers show wrongly (CMYK, YCCK), those
  // drawn turned or mirrored, and those whose colours the PDF changes (decode arrays, colour
  // spaces other than plain gray and RGB) or masks.
  bool raw = source.str->getKind() == strDCT && colorMap && !source.maskStr && !source.maskColors &&
             (comps == 1 || comps == 3) && source.orientation.Code() == 0;
  if (raw) {
    const GfxColorSpaceMode space = colorMap->getColorSpace()->getMode();
    raw = space == csDeviceGray || space == csDeviceRGB || space == csCalGray ||
          space == csCalRGB || space == csICCBased;
    for (int i = 0; i < comps && raw; ++i) {
      raw = colorMap->getDecodeLow(i) == 0 && colorMap->getDecodeHigh(i) == 1;
    }
  }
  bool consumed = false;
  if (raw && !inlineImg) {
    image.data = RawJpeg(source.str, source.width, source.height);
  } else {
    const int64_t samples = static_cast<int64_t>(source.width) * source.height +
                            static_cast<int64_t>(source.maskWidth) * source.maskHeight;
    if (pageSamples_ + samples > kPageSampleBudget) return false;
    pageSamples_ += samples;
    source.preferJpeg = source.str->getKind() == strDCT;
    image.data = DecodeImage(source, ImageLimits{}, &consumed);
  }
  if (referenced && image.data) CacheImage(ref->getRef(), variant, image.data);
  return consumed;
}

std::shared_ptr<const ContentImageData> CPageContentOutputDev::CachedImage(const Ref& ref,
                                                                           int variant) {
  for (auto it = imageCache_.begin(); it != imageCache_.end(); ++it) {
    if (it->ref == ref && it->variant == variant) {
      imageCache_.splice(imageCache_.begin(), imageCache_, it);
      return it->data;
    }
  }
  return nullptr;
}

void CPageContentOutputDev::CacheImage(const Ref& ref, int variant,
                                       std::shared_ptr<const ContentImageData> data) {
  imageCacheBytes_ += data->bytes.size();
  imageCache_.push_front({ref, variant, std::move(data)});
  while (imageCache_.size() > kImageCacheEntries ||
         (imageCacheBytes_ > kImageCacheBytes && imageCache_.size() > 1)) {
    imageCacheBytes_ -= imageCache_.back().data->bytes.size();
    imageCache_.pop_back();
  }
}

std::shared_ptr<const ContentImageData> CPageContentOutputDev::RawJpeg(Stream* str, int width,
                                                                       int height) {
  // The bytes below the JPEG decoder: after decryption and any other filter, as in the file.
  Stream* raw = str->getNextStream();
  if (!raw) return nullptr;
  auto data = std::make_shared<ContentImageData>();
  data->mediaType = "image/jpeg";
  data->pixelWidth = width;
  data->pixelHeight = height;
  raw->reset();
  unsigned char buffer[16384];
  for (int n; (n = raw->doGetChars(sizeof buffer, buffer)) > 0;) {
    data->bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
  }
  if (data->bytes.empty()) return nullptr;
  return data;
}

// Drops images that a later opaque image covers entirely: they cannot be seen. Each image is
// compared with a bounded number of later covering candidates, the largest first.
void CPageContentOutputDev::DropHiddenImages() {
  std::vector<ContentImage>& images = page_.images;
  if (images.size() < 2) return;
  constexpr size_t kCandidates = 64;
  constexpr double kTolerance = 0.5;
  std::vector<ContentBox> covers;  // opaque images seen so far, walking back from the last
  std::vector<char> hidden(images.size(), 0);
  for (size_t i = images.size(); i-- > 0;) {
    const ContentBox& box = images[i].box;
    for (const ContentBox& cover : covers) {
      if (cover.x0 <= box.x0 + kTolerance && cover.y0 <= box.y0 + kTolerance &&
          cover.x1 >= box.x1 - kTolerance && cover.y1 >= box.y1 - kTolerance) {
        hidden[i] = 1;
        break;
      }
    }
    if (hidden[i] || !imageOpaque_[i] || !images[i].data) continue;
    if (covers.size() < kCandidates) {
      covers.push_back(box);
    } else {
      // Keep the largest candidates: they hide the most.
      auto smallest =
          std::min_element(covers.begin(), covers.end(), [](const auto& a, const auto& b) {
            return a.Width() * a.Height() < b.Width() * b.Height();
          });
      if (smallest->Width() * smallest->Height() < box.Width() * box.Height()) *smallest = box;
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < images.size(); ++i) {
    if (hidden[i]) continue;
    if (kept != i) {
      images[kept] = std::move(images[i]);
      imageOpaque_[kept] = imageOpaque_[i];
    }
    ++kept;
  }
  images.resize(kept);
  imageOpaque_.resize(kept);
}

// Decides what the page shows. A scan (one image over most of the page, no visible text) with an
// invisible text layer gives that text in the text mode (the reflow leaves the image out) and its
// picture alone in the picture mode; a scan without text is its picture in both. In the picture
// mode a page whose text has mostly no Unicode mapping is rendered as a picture.
void CPageContentOutputDev::SettlePage() {
  DropHiddenImages();
  ContentBox crop = page_.cropBox;
  if (!(crop.Width() > 0 && crop.Height() > 0)) crop = ContentBox{0, 0, page_.width, page_.height};
  const double cropArea = crop.Width() * crop.Height();
  int visible = 0, invisible = 0, glyphs = 0, unmapped = 0;
  // Glyphs of fonts that have unmapped glyphs on this page: a font whose map misses some codes
  // usually maps the others to wrong characters too.
  std::vector<int> fontUnmapped(page_.fonts.size(), 0), fontGlyphs(page_.fonts.size(), 0);
  for (size_t i = 0; i < page_.words.size(); ++i) {
    const ContentWord& word = page_.words[i];
    if (word.invisible) {
      ++invisible;
      continue;
    }
    ++visible;
    const int count = wordFacts_[i].codePoints;
    glyphs += count;
    unmapped += word.unmappedGlyphs;
    if (word.font >= 0 && static_cast<size_t>(word.font) < fontGlyphs.size()) {
      fontGlyphs[word.font] += count;
      fontUnmapped[word.font] += word.unmappedGlyphs;
    }
  }
  int suspect = 0;
  for (size_t i = 0; i < fontGlyphs.size(); ++i) suspect += fontUnmapped[i] > 0 ? fontGlyphs[i] : 0;
  int largest = -1;
  double largestArea = 0;
  for (size_t i = 0; i < page_.images.size(); ++i) {
    const double area = Overlap(page_.images[i].box, crop);
    if (area > largestArea) {
      largestArea = area;
      largest = static_cast<int>(i);
    }
  }
  const auto renderPage = [&] {
    if (!renderer_) return false;
    std::shared_ptr<const ContentImageData> picture =
        renderer_->Render(page_.number, CPageRenderer::kPagePixels, CPageRenderer::Fit::LongSide,
                          CPageRenderer::Encoding::Choose);
    if (!picture) return false;
    ContentImage image;
    image.box = crop;
    image.pixelWidth = picture->pixelWidth;
    image.pixelHeight = picture->pixelHeight;
    image.data = std::move(picture);
    page_.images.assign(1, std::move(image));
    imageOpaque_.assign(1, 1);
    page_.words.clear();
    return true;
  };

  const bool scan = largest >= 0 && visible == 0 && largestArea >= kScanCover * cropArea;
  if (scan) {
    if (invisible > 0 && mode_ == kConversionText) return;
    if (invisible > 0) {
      // The picture mode: the scan without its text layer.
      page_.words.clear();
      ContentImage picture = std::move(page_.images[largest]);
      page_.images.assign(1, std::move(picture));
      imageOpaque_.assign(1, 1);
      largest = 0;
    }
    if (!page_.images[largest].data && !renderPage()) return;
    if (page_.images.size() == 1) pagePicture_ = page_.images.front().data;
    return;
  }
  if (visible == 0 && page_.images.size() == 1 && largestArea >= kPictureCover * cropArea) {
    pagePicture_ = page_.images.front().data;
  }
  const bool unreadable =
      unmapped >= kUnreadableGlyphs &&
      (unmapped >= kUnreadableShare * glyphs ||
       (suspect >= kSuspectShare * glyphs && unmapped >= kUnmappedInSuspect * glyphs));
  // A rendered page is no picture of the document's own: it makes no cover.
  if (mode_ == kConversionPicture && visible > 0 && unreadable && renderPage()) return;
  AddDrawnFigures(crop);
  AddFormulaPictures(crop);
}
