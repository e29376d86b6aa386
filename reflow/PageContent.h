// What the extraction engine hands on for each page it has displayed, as plain data: positioned
// words with their fonts, the images drawn, the links, and the page's printed label; and, once per
// document, its metadata and outline. No type of the PDF core appears here, so everything that
// consumes pages (the reflow, tests, tools) builds without it.
//
// Coordinates are points (1/72 inch) on the page as it is displayed: the page's rotation is
// applied, the origin is the top-left corner of the media box, and y grows downwards. The crop
// box is given in the same coordinates; content outside it is not part of the visible page.
//
// Pages arrive one at a time, in page order, through IPageContentSink on the thread that runs
// the extraction. A sink must not keep references into a page after AddPage returns (it copies
// what it wants to keep).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ContentBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x0 <= x1, y0 <= y1 (top <= bottom)
  double Width() const { return x1 - x0; }
  double Height() const { return y1 - y0; }
};

// Words set smaller than this share of the page's width (a point on a letter page) cannot be read
// on any print of it: they are the cells of a picture drawn with a font, not text.
constexpr double kUnreadableSizeShare = 1.0 / 600;

// One font as the page uses it. Flags come from the font descriptor and, where it says nothing,
// from the font's name ("Bold", "Italic", "Oblique", "Mono", "Courier", ...).
struct ContentFont {
  std::string name;  // the base font name without a subset prefix ("ABCDEF+"); may be empty
  bool bold = false;
  bool italic = false;
  bool fixedPitch = false;
  bool serif = false;
};

// A word: glyphs drawn in one font and size, on one baseline and in one direction, with no space
// glyph between them and no gap wider than about 0.15 of the font size. Duplicates drawn to fake
// bold or a shadow are already removed.
struct ContentWord {
  std::string text;        // UTF-8, in the order the glyphs were drawn; never empty
  ContentBox box;          // from the glyphs' origins and advances, font ascent and descent
  double baseline = 0;     // y of the baseline (for rotated text: of the unrotated line)
  double fontSize = 0;     // the size in points as drawn (font size times the text matrix scale)
  int font = -1;           // index into PageContent::fonts
  int rotation = 0;        // text direction in degrees counter-clockwise, 0, 90, 180 or 270
  bool vertical = false;   // set in a vertical writing mode (CJK top-to-bottom)
  bool invisible = false;  // drawn with render mode 3 (an OCR layer under a scanned image)
  // Glyphs whose code had no Unicode mapping (written as U+FFFD in text).
  int unmappedGlyphs = 0;
};

// The pixels of an image, encoded for a book; shared so that one image object drawn on many
// pages is held once.
struct ContentImageData {
  std::string mediaType;  // "image/jpeg", "image/png"
  std::string bytes;      // the encoded file
  int pixelWidth = 0;
  int pixelHeight = 0;
};

// An image drawn on the page, in drawing order.
struct ContentImage {
  ContentBox box;   // where it is drawn (its bounding box on the page)
  std::string key;  // "<object number> <generation>" of the image object; empty when inline
  int pixelWidth = 0;
  int pixelHeight = 0;
  bool imageMask = false;  // a stencil mask painted in the fill colour
  // A figure drawn in lines and shapes (a diagram, a chart) that the engine rendered as a
  // picture of its area; the words that lie on it are its labels, which the picture shows.
  bool drawnFigure = false;
  // Of a drawn figure: a display formula (mathematics set over several rows), and its words row
  // by row, which its picture shows.
  bool formula = false;
  std::string formulaText;
  // The picture: a JPEG as stored in the PDF, or the image decoded and encoded as PNG (JPEG for
  // a photo), masks applied as transparency, at most 2048 pixels on its long side. Null when
  // it could not be read, is too large to decode, or is an inline image on a run that also
  // writes the HTML files.
  std::shared_ptr<const ContentImageData> data;
};

// A link annotation: a place in this document or an address outside it.
struct ContentLink {
  ContentBox box;
  int targetPage = 0;   // 1-based page number of an internal destination; 0 for none
  double targetY = -1;  // the destination's top on that page (page coordinates), -1 unknown
  std::string uri;      // an external address; empty for internal links
};

// What a sink made of a page ahead of its turn (see IPageContentSink::PreparePage); the sink's
// own type.
struct PreparedPage;

struct PageContent {
  int number = 0;    // 1-based page number
  double width = 0;  // of the displayed page (media box, rotation applied)
  double height = 0;
  ContentBox cropBox;  // the visible part of the page
  std::string label;   // the printed label from the document's /PageLabels; empty if none
  std::vector<ContentFont> fonts;
  std::vector<ContentWord> words;    // in the order they were drawn
  std::vector<ContentImage> images;  // in the order they were drawn
  std::vector<ContentLink> links;
  // The sink's preparation of this page, when it was prepared; AddPage takes it over.
  std::shared_ptr<PreparedPage> prepared;
};

// One entry of the document outline, flattened in document order.
struct OutlineEntry {
  std::string title;    // UTF-8
  int depth = 1;        // 1 for the top level
  int targetPage = 0;   // 1-based; 0 when the destination could not be resolved
  double targetY = -1;  // the destination's top on that page (page coordinates), -1 unknown
};

struct DocumentContent {
  std::string fileName;  // the PDF's file name without folder and extension
  std::string title;     // from the document information or XMP; empty when none
  std::vector<std::string> authors;
  std::string subject, keywords;
  std::string date;      // "YYYY-MM-DD" (or a prefix of it); empty when none
  std::string language;  // the catalog's /Lang ("en-US", "ja"); empty when none
  int pageCount = 0;
  std::vector<OutlineEntry> outline;
};

// Receives one document's pages in order. BeginDocument comes first, then AddPage for every page
// that was displayed, then EndDocument (also after a stop, with the pages that were done).
class IPageContentSink {
 public:
  virtual ~IPageContentSink() = default;
  virtual void BeginDocument(const DocumentContent& document) = 0;
  // The part of a sink's work on a page that needs nothing but the page, done ahead of the page's
  // turn: an engine with several workers calls it on the worker that made the page, so that the
  // pages are prepared side by side while AddPage takes them one by one in order. The result goes
  // into page.prepared; AddPage prepares a page that comes without it itself. Called from several
  // threads at once, so it touches nothing but the page.
  virtual void PreparePage(PageContent& page) const { (void)page; }
  virtual void AddPage(const PageContent& page) = 0;
  // AddPage for a caller that is done with the page: a sink that keeps the page may take its
  // contents by swapping them with its own instead of copying them. The caller's page then holds
  // whatever the sink gave back, and the caller clears it before using it again.
  virtual void TakePage(PageContent& page) { AddPage(page); }
  virtual void EndDocument() = 0;
};
