// The engine's page-content device: receives the drawing events of the PDF core for each page and
// builds a PageContent (reflow/PageContent.h) from them — words with their boxes and fonts, the
// images drawn, the link annotations and the page label — which it hands to an IPageContentSink
// when the engine has finished the page (DeliverPage).
//
// Images come with their pixels: JPEGs as they are in the file, every other kind decoded and
// encoded for a book (extract/ImageDecoder.h), each image object once however often it is drawn.
// Images smaller than 8 pixels either way (rules, dots) and images hidden under a later opaque
// one are left out, and so are words that a later opaque rectangle paints over (a title's first
// setting under a black band, text blacked out). Words painted in white where nothing was painted
// under them cannot be seen on the paper either: they come as invisible, as a recognised text
// layer does (a typesetter's notes left in white, white text under a scan). Figures drawn in
// lines and shapes that a caption names come as pictures of their areas (AddDrawnFigures), and so
// do formulas set over several rows (AddFormulaPictures). A
// page that is one picture (a scan) is handed on as the conversion mode says, and pages whose
// text cannot be read are rendered as pictures in the picture mode.
//
// Owned by one extraction; created, driven and deleted on the engine's thread. It keeps its
// buffers from page to page, so a page costs no allocation per glyph or per word. Nothing here
// fails: text without a font is left out, and an image whose bytes cannot be read has no data.
#pragma once

#include <OutputDev.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "extract/ImageDecoder.h"
#include "extract/PageDirectory.h"
#include "reflow/PageContent.h"

class CPageRenderer;
class Catalog;
class GfxFont;
class PDFDoc;

// What a book makes of pages that are pictures: their text (an invisible text layer under a
// scan) or their picture.
enum ConversionMode : int {
  kConversionText = 0,
  kConversionPicture = 1,
};

class CPageContentOutputDev : public OutputDev {
 public:
  // `pages` resolves link targets; `consumeInlineImages`: this device reads past the data of
  // inline images itself (false when another device on the same run does it).
  CPageContentOutputDev(IPageContentSink* sink, PDFDoc* doc, const CPageDirectory* pages,
                        bool consumeInlineImages);
  ~CPageContentOutputDev() override;

  // Asked at the end of every page: when it returns true the page goes to no sink.
  void SetStopCheck(bool (*check)(void*), void* data) {
    stopCheck_ = check;
    stopData_ = data;
  }

  // The conversion mode, and the renderer for pages that become pictures (null: none are
  // rendered).
  void SetConversion(ConversionMode mode, CPageRenderer* renderer) {
    mode_ = mode;
    renderer_ = renderer;
  }

  // Before a page is displayed: its crop box (PDF user space) and its /Annots entry.
  void PreparePage(const PDFRectangle& cropBox, Object annotations);
  // After a page is displayed and not stopped: settles what the page shows and hands it to the
  // sink.
  void DeliverPage();
  // The picture of the page delivered last when the page showed no text and that one picture
  // over most of it (a scan, a cover's art) or was rendered as a picture; null otherwise.
  const std::shared_ptr<const ContentImageData>& PagePicture() const { return pagePicture_; }

  // OutputDev
  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return true; }
  // A tiling pattern (hatching, a textured background) is filled here, as nothing: its tiles are
  // decoration, and drawing them one by one runs the tile's content once per tile.
  bool useTilingPatternFill() override { return true; }
  bool tilingPatternFill(GfxState* state, Gfx*, Catalog*, GfxTilingPattern*, const double*, int,
                         int, int, int, double, double) override {
    MarkGround(ClipBox(state));
    return true;
  }
  void startPage(int pageNum, GfxState* state, XRef* xref) override;
  void endPage() override;
  // Within one string the font, size, matrices and render mode stay as they are: the style is
  // checked once a string, here when it is still the one in use (so that the string's first glyph
  // takes drawChar's short way too), otherwise at its first glyph, which updates it.
  void beginString(GfxState* state, const GooString*) override;
  // One text-showing operator (a TJ array of kerned strings) changes nothing in the state but the
  // text position: once one of its strings has checked the style, the others take it as it is.
  void beginStringOp(GfxState* state) override { opState_ = state, opStyleChecked_ = false; }
  void endStringOp(GfxState*) override { opState_ = nullptr, opStyleChecked_ = false; }
  void endString(GfxState*) override { inString_ = false, plainString_ = false; }
  void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX,
                double originY, CharCode code, int nBytes, const Unicode* u, int uLen) override;
  // A string of a text-showing operator, shown for the interpreter (its text-showing function
  // hands this device the strings it would draw glyph by glyph; see PageContentOutputDev.cpp):
  // each glyph goes to drawChar at the place and with the advance the interpreter would give it,
  // when `visible` (the string's optional content is on), and moves the text position past it.
  void ShowString(GfxState* state, const GooString* s, bool visible);
  // Whatever is painted is ground that white text may show on; opaque rectangles also hide the
  // words drawn before them.
  void fill(GfxState* state) override {
    const ContentBox box = PathBox(state, 0);
    MarkGround(box);
    NoteDrawing(box);
    AddCover(state);
  }
  void eoFill(GfxState* state) override { fill(state); }
  void stroke(GfxState* state) override {
    const ContentBox box = PathBox(state, state->getLineWidth());
    MarkGround(box);
    NoteDrawing(box);
  }
  // What is painted in a transparency group or under a soft mask may let what lies under it
  // show: it hides nothing.
  void beginTransparencyGroup(GfxState*, const double*, GfxColorSpace*, bool, bool, bool) override {
    ++transparencyGroups_;
  }
  void endTransparencyGroup(GfxState*) override { --transparencyGroups_; }
  void setSoftMask(GfxState*, const double*, bool, Function*, GfxColor*) override {
    softMasked_ = true;
  }
  void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                     bool interpolate, bool inlineImg) override;
  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                 GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                 bool inlineImg) override;
  void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                       GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                       int maskHeight, bool maskInvert, bool maskInterpolate) override;
  void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                           GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr,
                           int maskWidth, int maskHeight, GfxImageColorMap* maskColorMap,
                           bool maskInterpolate) override;

  // How many images, and how many of their bytes, the picture cache holds at most.
  static constexpr size_t kImageCacheEntries = 32;
  static constexpr size_t kImageCacheBytes = 64u << 20;
  // Samples decoded on one page at most; images past it come without data, so that a page of
  // a thousand large images costs what a few do.
  static constexpr int64_t kPageSampleBudget = 500'000'000;

 private:
  // What the words of the current text state share; recomputed only when the state changes.
  struct TextStyle {
    const GfxFont* font = nullptr;
    double fontSize = 0, horizScaling = 0;
    int render = -1;
    double textMat[6] = {};
    double ctm[6] = {};
    // derived
    int fontIndex = -1;
    double size = 0;                 // as drawn, in points
    double ascent = 0, descent = 0;  // above and below the baseline, in points (descent <= 0)
    double dirX = 1, dirY = 0;       // unit vector of the writing direction on the page
    int rotation = 0;
    bool vertical = false;
    bool invisible = false;
    // the font's own values the derived ones were worked out from
    Ref fontId = Ref::INVALID();
    double fontAscent = 0, fontDescent = 0;
    int wMode = 0;
  };
  // The word being built.
  struct OpenWord {
    bool active = false;
    double start = 0, end = 0;  // along the writing direction
    double minAlong = 0, maxAlong = 0;
    double across = 0;  // the baseline's position across the writing direction
    int unmapped = 0;
    int extraBytes = 0;  // UTF-8 bytes past the first of each character in the text
    bool white = false;  // every glyph so far was painted in white
  };

  struct GlyphPlace;
  GlyphPlace Place(double x, double y, double dx, double dy) const;
  // What drawChar does with a glyph, inline for ShowString's loop.
  void Glyph(GfxState* state, double x, double y, double dx, double dy, const Unicode* u, int uLen);
  bool ContinuesWord(const GlyphPlace& place) const;
  // A glyph in general: checks the style, splits its text at spaces, takes out character spacing.
  void DrawGlyph(GfxState* state, double x, double y, double dx, double dy, const Unicode* u,
                 int uLen);
  bool StyleIsCurrent(GfxState* state) const;
  void UpdateStyle(GfxState* state);
  static bool SameStyleInputs(const TextStyle& a, const TextStyle& b);
  // Works out the derived values of a style from its state values.
  void DeriveStyle(TextStyle& next);
  // Once the string's style is checked: its glyphs may take the short way, and the character
  // spacing to take out of their advances.
  void StyleChecked(GfxState* state);
  int FontIndex(const GfxFont* font);
  // Closes the open word and starts the next with the plain glyph `c` (the buffer has room).
  void StartWordAfterGap(uint32_t c, double along, double across, double end);
  // Appends a character to the open word's text, growing the buffer where needed.
  void AppendText(uint32_t c);
  void CloseWord();
  void RemoveDuplicateWords();
  // Records the path being filled when it is an opaque rectangle painted over words.
  void AddCover(GfxState* state);
  // The box of the path being painted, widened by half a line's width, within the clip.
  static ContentBox PathBox(GfxState* state, double lineWidth);
  static ContentBox ClipBox(GfxState* state);
  // Whether the state paints text in white: filled, not stroked, in a white colour.
  static bool PaintsWhite(GfxState* state);
  // Marks the cells of the page's map that `box` touches as painted; whether a box lies on cells
  // that nothing has painted yet.
  void MarkGround(const ContentBox& box);
  bool OnBarePaper(const ContentBox& box) const;
  // Rows and columns of the cells a box touches, clamped to the page.
  void CellsOf(const ContentBox& box, int& row0, int& row1, uint64_t& columns) const;
  // A string whose whiteness differs from the open word's goes the general way, which settles
  // whether its first glyph carries the word on.
  void ColourChecked() {
    if (word_.active && word_.white != stringWhite_) plainString_ = false;
  }
  void DropCoveredWords();
  // Keeps the page's words (and what was noted of them) whose `dropped` entry is 0.
  void KeepWords(const std::vector<char>& dropped);
  // Figures drawn in lines and shapes: each group of strokes and fills close together that a
  // "Figure" caption names, with few words on it (its labels), is rendered as a picture of its
  // area and handed on as an image that says so.
  void NoteDrawing(const ContentBox& box);
  void AddDrawnFigures(const ContentBox& crop);
  // Display formulas (see FindDisplayFormulas) rendered as pictures of their areas, marked as
  // formulas, with their words.
  void AddFormulaPictures(const ContentBox& crop);
  // The group of each drawing (SIZE_MAX: none), numbered from 0; `groups` is set to their number.
  std::vector<size_t> GroupDrawings(size_t& groups) const;
  // Records an image and decodes it where it is worth it; true when it read the image's data
  // (which matters for inline images, whose data the content stream holds).
  bool AddImage(GfxState* state, Object* ref, ImageSource& source, bool mask, bool inlineImg,
                bool opaque);
  std::shared_ptr<const ContentImageData> RawJpeg(Stream* str, int width, int height);
  std::shared_ptr<const ContentImageData> CachedImage(const Ref& ref, int variant);
  void CacheImage(const Ref& ref, int variant, std::shared_ptr<const ContentImageData> data);
  void DropHiddenImages();
  void SettlePage();
  void ReadLinks(GfxState* state);

  IPageContentSink* sink_;
  bool (*stopCheck_)(void*) = nullptr;
  void* stopData_ = nullptr;
  Catalog* catalog_;
  const CPageDirectory* pages_;
  bool consumeInlineImages_;
  bool hasLabels_ = false;

  PageContent page_;
  PDFRectangle cropBox_;
  Object annotations_;
  TextStyle style_;
  bool inString_ = false;      // between beginString and endString
  bool styleChecked_ = false;  // style_ was checked in this string
  bool styleStale_ = false;    // beginString found style_ out of date
  // The state of the text-showing operator under way, and whether the style and the character
  // spacing were checked in it.
  GfxState* opState_ = nullptr;
  bool opStyleChecked_ = false;
  // Styles of the page worked out before, for text that switches between a few of them (a
  // matrix per string, a formula's fonts): what a style derives from its state is taken from
  // here when everything but the matrices' translations is bit for bit the same.
  static constexpr int kKnownStyles = 8;
  TextStyle knownStyles_[kKnownStyles];
  int knownStyleCount_ = 0, nextKnownStyle_ = 0;
  // The string's style is checked and it has a font: its plain glyphs take drawChar's short way.
  bool plainString_ = false;
  // The string's character spacing on the page, taken out of each glyph's advance where set.
  bool spaced_ = false;
  double spacingX_ = 0, spacingY_ = 0;
  OpenWord word_;
  // The open word's text (UTF-8) in a buffer that only grows, so that a character is a store.
  std::unique_ptr<char[]> text_;
  size_t textSize_ = 0, textCapacity_ = 0;
  // What each word of the page got as it was built: its text's hash and its characters.
  struct WordFacts {
    uint64_t textHash;
    int codePoints;
  };
  std::vector<WordFacts> wordFacts_;
  // Fonts of the page, by the core's font object and its reference.
  std::vector<std::pair<const GfxFont*, int>> fontLookup_;
  std::vector<Ref> fontLookupIds_;
  // What a one-byte font gives for each of its 256 codes, as the font's own decoding gives it
  // (the text, up to two code points, and the width), for the fonts shown lately: a glyph of
  // such a font is then a lookup. The values are copies, so a table outlives its font object;
  // it is found by the font object and its reference, which tell fonts apart.
  struct CodeGlyph {
    Unicode u[2];
    int uLen;  // -1: the font is asked (more than two code points, or more than one byte)
    double width;
  };
  struct GlyphTable {
    const GfxFont* font;
    Ref id;
    std::unique_ptr<CodeGlyph[]> codes;
  };
  static constexpr size_t kGlyphTables = 32;
  std::vector<GlyphTable> glyphTables_;
  size_t lastGlyphTable_ = 0;  // the table used last
  size_t nextGlyphTable_ = 0;  // the table a new font's replaces when they are all taken
  // The table of a one-byte font, made on its first use; null for other fonts.
  const CodeGlyph* GlyphTableOf(const GfxFont* font);
  // Duplicate removal: cells of words by text and position, reused from page to page.
  std::vector<uint64_t> cellKeys_;
  std::vector<int> cellHeads_;
  std::vector<int> nextInBucket_;
  std::vector<char> dropped_;

  ConversionMode mode_ = kConversionText;
  CPageRenderer* renderer_ = nullptr;
  bool pending_ = false;  // a page has ended and waits for DeliverPage
  std::shared_ptr<const ContentImageData> pagePicture_;
  // Per image of the page: whether it hides what lies under it (no mask, no transparency).
  std::vector<char> imageOpaque_;
  // Opaque rectangles filled on the page, each with the number of words drawn before it; the
  // largest few are kept, so that a page of many fills costs what a few do.
  struct Cover {
    ContentBox box;
    size_t wordsBefore;
  };
  static constexpr size_t kCovers = 64;
  std::vector<Cover> covers_;
  int transparencyGroups_ = 0;
  // The boxes of the page's strokes and fills, but those over half the page (backgrounds); none
  // are kept past kMaxDrawings (a page of that many draws no figure of its own).
  static constexpr size_t kMaxDrawings = 100000;
  std::vector<ContentBox> drawings_;
  bool drawingsOverflow_ = false;
  // Up to this many drawings a page's are grouped pair by pair; more, by the cells of the page's
  // map they touch.
  static constexpr size_t kPairwiseDrawings = 3000;
  // A coarse map of the page: for each of its rows of cells, a bit for each column of cells that
  // something (a fill, a stroke, an image, a pattern) has painted so far.
  static constexpr int kGroundCells = 64;
  uint64_t groundRows_[kGroundCells] = {};
  bool stringWhite_ = false;  // the string being shown is painted in white
  bool softMasked_ = false;   // a soft mask was set on the page (it lasts until the page ends)
  int64_t pageSamples_ = 0;

  // Pictures by image object (and the variant its drawing makes: orientation, stencil colour),
  // so that an image drawn on many pages is decoded and held once; the most recently used
  // first, bounded in entries and bytes.
  struct CacheEntry {
    Ref ref;
    int variant;
    std::shared_ptr<const ContentImageData> data;
  };
  std::list<CacheEntry> imageCache_;
  size_t imageCacheBytes_ = 0;
};
