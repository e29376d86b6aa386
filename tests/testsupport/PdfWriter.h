// A small PDF writer for test fixtures: raw objects, uncompressed page contents and a classic
// cross-reference table, so that every byte of a fixture is known to the test that made it.
//
// Owns the document it builds; one thread at a time. Failures: WriteTo returns false when the
// file cannot be written; malformed requests (a page index that does not exist, a character that
// the chosen font cannot encode) abort the test program with a message, since they are bugs in
// the test itself.
//
// Building a document:
//
//   PdfWriter pdf;
//   int first = pdf.AddPage();                         // US Letter, 612 x 792 points
//   int second = pdf.AddPage(595, 842);                // A4
//
//   // Text: the baseline origin (x, y) in PDF user space (points, y upwards from the bottom),
//   // set with "1 0 0 1 x y Tm"; one q BT ... Tj ET Q block per call. Base-14 fonts are used by
//   // name (WinAnsiEncoding; the text is UTF-8 and must be Latin-1 or the euro sign).
//   pdf.AddText(first, 72, 720, "Plain words");                      // Times-Roman 12
//   pdf.AddText(first, 72, 700, "Bold words", {.font = "Times-Bold"});
//   pdf.AddText(first, 72, 680, "Slanted", {.font = "Helvetica-Oblique", .size = 10});
//   pdf.AddText(first, 72, 660, "Invisible", {.renderMode = 3});  // OCR layer style
//   pdf.AddText(first, 72, 640, "Any name", {.font = "MyFont-Black"});  // not embedded
//
//   // A Type 3 font whose glyphs are boxes named after the letters given (code = the letter).
//   pdf.AddType3Font("Boxes", "abcm");
//   pdf.AddText(first, 72, 600, "cab", {.font = "Boxes", .size = 20});
//
//   // Raw operators, for anything else (Td, TJ, Tc, cm, several strings in one BT block, ...).
//   pdf.AddContent(first, "BT /F1 12 Tf 72 500 Td (a) Tj 20 0 Td (b) Tj ET\n");
//   // (resource names: FontResource("Times-Roman") gives the name to use after "/")
//
//   // Images: a JPEG (DCTDecode, bytes copied as they are), the same JPEG behind an additional
//   // FlateDecode filter, and an RGB image compressed with FlateDecode only.
//   std::string jpeg = MakeTestJpeg(32, 16);
//   std::string photo = pdf.AddJpegImage(jpeg, 32, 16);
//   std::string zipped = pdf.AddJpegImage(jpeg, 32, 16, 3, /*extraFlate=*/true);
//   std::string flat = pdf.AddFlateImage(std::string(8 * 8 * 3, '\x80'), 8, 8);
//   pdf.DrawImage(second, photo, 100, 500, 64, 32);
//   // Any other image: its dictionary entries and its stored bytes, optionally with a soft
//   // mask (or /Mask) that is another image added before it.
//   std::string alpha = pdf.AddImage("/Width 8 /Height 8 /ColorSpace /DeviceGray "
//                                    "/BitsPerComponent 8 /Filter /FlateDecode",
//                                    PdfDeflate(std::string(64, '\xff')));
//   std::string masked = pdf.AddImage("/Width 8 /Height 8 ...", bytes, alpha);
//   // A font given as a whole dictionary of direct objects (Type 0 fonts, odd encodings).
//   pdf.AddRawFont("NoMap", "/Type /Font /Subtype /Type0 /BaseFont /NoMap ...");
//
//   // Outline: titles are PDF string objects as written; destinations are explicit pages,
//   // names looked up in the /Names /Dests tree (strings) or the catalog's /Dests (names).
//   pdf.AddNamedDest("chapter-two", second);
//   pdf.SetOutline({
//       {PdfLiteral("Chapter 1"), PdfDest::OfPage(first),
//        {{PdfLiteral("Section 1.1"), PdfDest::OfPage(second)}}},
//       {PdfUtf16("Chapter 2 \u2014 named"), PdfDest::OfNamed("chapter-two")},
//   });
//
//   // Document information: UTF-16 (with byte-order mark), PDFDocEncoding and dates.
//   pdf.SetInfo("Title", PdfUtf16("Caf\u00e9 \u65e5\u672c"));
//   pdf.SetInfo("Author", PdfDocText("Ren\u00e9e \u2022 Smith"));
//   pdf.SetInfo("ModDate", PdfLiteral("D:20120627153000+02'00'"));
//
//   // The page tree: rotation, annotations (here one with an appearance stream), and attributes
//   // inherited from the tree with the pages in groups of two.
//   pdf.SetRotate(second, 90);
//   pdf.AddAnnotation(first, 300, 700, 400, 720, "/Subtype /FreeText /F 4",
//                     "BT /" + pdf.FontResource("Helvetica") + " 10 Tf 302 705 Td (Note) Tj ET");
//   pdf.InheritAttributes(2);
//
//   pdf.WriteTo(path);                       // or pdf.Build() for the bytes
//   EncryptWithQpdf(path, locked, "user", "owner", /*allowCopy=*/true);  // qpdf program
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PdfTextStyle {
  std::string font = "Times-Roman";  // base-14 or any other BaseFont name, or a Type 3 font
  double size = 12;
  int renderMode = 0;      // Tr
  double charSpacing = 0;  // Tc
};

// The destination of an outline item.
struct PdfDest {
  enum Kind { None, Page, Named, Name, Raw, Action };
  Kind kind = None;
  int page = 0;
  std::string text;

  // [page /XYZ 0 top 0]
  static PdfDest OfPage(int page) { return {Page, page, {}}; }
  // (name): looked up in the catalog's /Names /Dests name tree
  static PdfDest OfNamed(std::string name) { return {Named, 0, std::move(name)}; }
  // /name: looked up in the catalog's /Dests dictionary
  static PdfDest OfName(std::string name) { return {Name, 0, std::move(name)}; }
  // any object text, written as it stands
  static PdfDest OfRaw(std::string object) { return {Raw, 0, std::move(object)}; }
  // /A with this action dictionary instead of a /Dest, e.g. "<< /S /GoTo /D [3 0 R /Fit] >>"
  static PdfDest OfAction(std::string dictionary) { return {Action, 0, std::move(dictionary)}; }
  // /A << /S /GoTo /D [page /XYZ 0 top 0] >>, the way most producers write bookmarks
  static PdfDest OfGoToPage(int page) { return {Action, page, {}}; }
};

struct PdfOutlineItem {
  std::optional<std::string>
      title;  // a PDF string object (PdfLiteral, PdfUtf16, ...); none: no /Title
  PdfDest dest;
  std::vector<PdfOutlineItem> children;
};

class PdfWriter {
 public:
  // Adds a page (media box 0 0 width height) and returns its index, counting from 0.
  int AddPage(double width = 612, double height = 792);
  int PageCount() const { return static_cast<int>(pages_.size()); }

  // One "q BT ... Tj ET Q" block showing `utf8` at the baseline origin (x, y); the text state
  // (Tr, Tc) does not leak into later blocks.
  void AddText(int page, double x, double y, const std::string& utf8,
               const PdfTextStyle& style = {});
  // Raw content-stream operators appended to the page.
  void AddContent(int page, const std::string& operators);
  // The resource name ("F1", ...) of a font, registering a base-14 / named font when new.
  std::string FontResource(const std::string& font);

  // A Type 3 font named `name` with one box glyph per letter of `letters` (a-z, A-Z), each
  // `glyphWidth` glyph units wide, with the font matrix [scale 0 0 scale 0 0].
  void AddType3Font(const std::string& name, const std::string& letters, double glyphWidth = 600,
                    double scale = 0.001);

  // Image XObjects; the result is the resource name for DrawImage.
  std::string AddJpegImage(const std::string& jpeg, int width, int height, int components = 3,
                           bool extraFlate = false);
  std::string AddFlateImage(const std::string& rgb, int width, int height);
  // `entries`: the dictionary without /Type, /Subtype and /Length; `data` as stored. `mask`: an
  // image added before this one, written as this one's `maskKey` entry (/SMask or /Mask).
  std::string AddImage(const std::string& entries, const std::string& data,
                       const std::string& mask = {}, const std::string& maskKey = "SMask");
  // A font resource named `name` whose dictionary is `dictionary` (direct objects only), with a
  // /ToUnicode stream holding `toUnicode` when given; use it with FontResource(name) in
  // AddContent.
  void AddRawFont(const std::string& name, const std::string& dictionary,
                  const std::string& toUnicode = {});
  void DrawImage(int page, const std::string& image, double x, double y, double width,
                 double height);
  // A graphics state parameter dictionary holding `entries` ("/ca 0.5", "/BM /Multiply"); the
  // result is its resource name, for "/name gs" in AddContent.
  std::string AddExtGState(const std::string& entries);

  // Named destinations. Use one kind per document: poppler looks names up only in the catalog's
  // /Dests dictionary when there is one.
  // `top`: the destination's top in PDF user space; the page's top edge when negative.
  void AddNamedDest(const std::string& name, int page, double top = -1);  // /Names /Dests tree
  void AddOldStyleDest(const std::string& name, int page);  // catalog /Dests dictionary
  void SetOutline(std::vector<PdfOutlineItem> items) { outline_ = std::move(items); }

  // key: "Title", "Author", ...; value: a PDF object (PdfLiteral(...), PdfUtf16(...), ...)
  void SetInfo(const std::string& key, const std::string& value);
  // An XMP packet as the catalog's /Metadata stream.
  void SetMetadata(const std::string& xmp) { metadata_ = xmp; }
  // More entries for the catalog ("/Lang (de) /PageLabels << ... >>") or a page's dictionary
  // ("/CropBox [...]"), written as they stand.
  void AddCatalogEntries(const std::string& entries) { catalogEntries_ += " " + entries; }
  void AddPageEntries(int page, const std::string& entries);

  // The page's /Rotate.
  void SetRotate(int page, int degrees);
  // An annotation on the page: `entries` are the dictionary's entries besides /Type and /Rect
  // (for example "/Subtype /FreeText /F 4"); with `appearance`, those content-stream operators
  // become its normal appearance (a form over the rectangle, with the document's resources).
  void AddAnnotation(int page, double x1, double y1, double x2, double y2,
                     const std::string& entries, const std::string& appearance = {});
  // Puts the resources and the first page's media box on the page tree instead of every page
  // (pages of another size keep their own box), and groups the pages under intermediate page
  // tree nodes of `pagesPerNode` pages (0: all pages directly under the root).
  void InheritAttributes(int pagesPerNode) {
    inherit_ = true;
    pagesPerNode_ = pagesPerNode;
  }

  // Writes the content streams FlateDecode-compressed (as most real files do).
  void CompressContents(bool on) { compress_ = on; }

  std::string Build() const;
  bool WriteTo(const std::string& path) const;

 private:
  struct Annotation {
    double x1, y1, x2, y2;
    std::string entries, appearance;
  };
  struct Page {
    double width, height;
    std::string content;
    int rotate = 0;
    std::vector<Annotation> annotations;
    std::string entries;
  };
  struct Font {
    std::string name;      // what callers use
    std::string resource;  // F1, F2, ...
    bool type3 = false;
    std::string letters;
    double glyphWidth = 600, scale = 0.001;
    std::string raw;  // a whole dictionary given by the test
    std::string toUnicode;
  };
  struct Image {
    std::string resource;
    std::string dictionary;  // without /Length
    std::string data;
    int mask = -1;  // index of the image that is its mask
    std::string maskKey;
  };
  Page& PageAt(int page);
  const Font* FindFont(const std::string& name) const;

  std::vector<Page> pages_;
  std::vector<Font> fonts_;
  std::vector<Image> images_;
  std::vector<std::string> extGStates_;
  std::vector<std::pair<std::string, int>> namedDests_, oldStyleDests_;
  std::vector<double> namedDestTops_;  // by name, in the order of the sorted names
  std::vector<PdfOutlineItem> outline_;
  std::vector<std::pair<std::string, std::string>> info_;
  std::string metadata_, catalogEntries_;
  bool compress_ = false;
  bool inherit_ = false;
  int pagesPerNode_ = 0;
};

// A PDF literal string "(...)" holding exactly these bytes (parentheses, backslash and bytes
// outside printable ASCII escaped).
std::string PdfLiteral(const std::string& bytes);
// A PDF hex string of UTF-16BE with the byte-order mark FE FF.
std::string PdfUtf16(const std::string& utf8);
// A PDF literal string in PDFDocEncoding (Latin-1 plus the bullet, dashes, quotes, ...).
std::string PdfDocText(const std::string& utf8);

// A PDF of these objects written as they stand, numbered from 1 (object 1 is the catalog), with
// a correct cross-reference table: for fixtures whose objects PdfWriter does not make.
std::string RawPdf(const std::vector<std::string>& objects);

// zlib's deflate of the bytes (the data of a /FlateDecode stream).
std::string PdfDeflate(const std::string& data);

// A baseline JPEG of the given size (a colour gradient) made by stb_image_write.
std::string MakeTestJpeg(int width, int height, int components = 3);

// Runs the qpdf program: AES-256 encryption with these passwords; copying text forbidden unless
// allowCopy. False when qpdf failed.
bool EncryptWithQpdf(const std::string& in, const std::string& out, const std::string& userPassword,
                     const std::string& ownerPassword, bool allowCopy);
