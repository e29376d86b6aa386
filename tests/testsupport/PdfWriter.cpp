/*
 * Writes small PDF files by hand for tests, together with the string encoders they need. A
 * PdfWriter collects pages, fonts, images, graphics states, annotations, destinations, an outline
 * and info entries, naming resources F1, Im1, GS1 and so on from the count added so far. Build()
 * then numbers every object, serializes them, and writes the cross-reference table from their byte
 * offsets. Object 3 is one resources dictionary shared by all pages and annotation appearances. A
 * bad request, such as an unknown page, malformed UTF-8 or a character with no code, aborts the
 * process through Fail instead of returning an error.
 */
#include "tests/testsupport/PdfWriter.h"

#include <stb_image_write.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <tuple>

#include "platform/ChildProcess.h"

namespace {

// Aborts rather than throwing, so a test with a bad fixture stops at once with the message on
// stderr.
[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "PdfWriter: %s\n", message.c_str());
  std::abort();
}

// Decodes UTF-8 into code points; malformed input is a bug in the calling test.
std::vector<char32_t> DecodeUtf8(const std::string& text) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the number of continuation bytes: 0 for ASCII, 1 for 110xxxxx, 2 for
    // 1110xxxx and 3 for 11110xxx. Any other lead byte, or a sequence running past the end, fails.
    // Example: C3 A9 has extra 1, and cp = (0xC3 & 0x1F) << 6 | (0xA9 & 0x3F) = 0xE9.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
      Fail("malformed UTF-8 in \"" + text + "\"");
    }
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

struct HighByte {
  unsigned char code;
  char32_t cp;
};

// Pairs single-byte codes with the code point each stands for in this encoding where it differs
// from Latin-1; read by EncodeSingleByte for AddText.
constexpr HighByte kWinAnsiHigh[] = {
    {0x80, 0x20AC}, {0x82, 0x201A}, {0x83, 0x0192}, {0x84, 0x201E}, {0x85, 0x2026}, {0x86, 0x2020},
    {0x87, 0x2021}, {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039}, {0x8C, 0x0152},
    {0x8E, 0x017D}, {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022},
    {0x96, 0x2013}, {0x97, 0x2014}, {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A},
    {0x9C, 0x0153}, {0x9E, 0x017E}, {0x9F, 0x0178}};

// The same layout for the encoding PdfDocText writes; unlike the table above, it also covers codes
// below 0x20.
constexpr HighByte kPdfDocHigh[] = {
    {0x18, 0x02D8}, {0x19, 0x02C7}, {0x1A, 0x02C6}, {0x1B, 0x02D9}, {0x1C, 0x02DD}, {0x1D, 0x02DB},
    {0x1E, 0x02DA}, {0x1F, 0x02DC}, {0x80, 0x2022}, {0x81, 0x2020}, {0x82, 0x2021}, {0x83, 0x2026},
    {0x84, 0x2014}, {0x85, 0x2013}, {0x86, 0x0192}, {0x87, 0x2044}, {0x88, 0x2039}, {0x89, 0x203A},
    {0x8A, 0x2212}, {0x8B, 0x2030}, {0x8C, 0x201E}, {0x8D, 0x201C}, {0x8E, 0x201D}, {0x8F, 0x2018},
    {0x90, 0x2019}, {0x91, 0x201A}, {0x92, 0x2122}, {0x93, 0xFB01}, {0x94, 0xFB02}, {0x95, 0x0141},
    {0x96, 0x0152}, {0x97, 0x0160}, {0x98, 0x0178}, {0x99, 0x017D}, {0x9A, 0x0131}, {0x9B, 0x0142},
    {0x9C, 0x0153}, {0x9D, 0x0161}, {0x9E, 0x017E}, {0xA0, 0x20AC}};

// One byte per character in a single-byte encoding: the table for the bytes where the encoding
// differs from Latin-1, Latin-1 (and ASCII) for the rest.
template <size_t N>
std::string EncodeSingleByte(const std::string& utf8, const HighByte (&table)[N]) {
  std::string out;
  for (char32_t cp : DecodeUtf8(utf8)) {
    // A code point found as a table value takes that table byte. A code point equal to one of the
    // table's bytes is refused as Latin-1, because that byte means something else. ASCII and 0xA0
    // to 0xFF otherwise pass as themselves: U+00E9 becomes byte 0xE9, while U+0080 to U+009F fail
    // unless the table maps them.
    int byte = -1;
    bool tableByte = false;
    for (const HighByte& h : table) {
      if (h.cp == cp) byte = h.code;
      tableByte |= (h.code == cp);
    }
    if (byte < 0 && !tableByte && (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))) {
      byte = static_cast<int>(cp);
    }
    if (byte < 0) Fail("character " + std::to_string(static_cast<unsigned>(cp)) + " has no code");
    out += static_cast<char>(byte);
  }
  return out;
}

std::string Deflate(const std::string& data) {
  // compressBound gives the most that zlib can produce for this input, so the one level-9 call has
  // room; the string is then cut to the real size.
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(data.data()), data.size(), 9) != Z_OK) {
    Fail("compress2 failed");
  }
  out.resize(size);
  return out;
}

// Writes four decimals, then strips trailing zeros and the point, and turns negative zero into 0.
// So 12.5 gives "12.5", 3.0 gives "3", and -0.00001 goes from "-0.0000" to "-0" and then to "0".
std::string Number(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.4f", value);
  std::string text = buffer;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

// The fourteen standard font names; Build gives any other Type 1 font a descriptor and widths.
bool IsStandardFont(const std::string& name) {
  static const std::set<std::string> names = {
      "Courier",     "Courier-Bold",   "Courier-BoldOblique",   "Courier-Oblique",
      "Helvetica",   "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
      "Symbol",      "Times-Bold",     "Times-BoldItalic",      "Times-Italic",
      "Times-Roman", "ZapfDingbats"};
  return names.count(name) != 0;
}

// Each Type 3 glyph is named after its letter, so glyph /a draws the byte 'a'.
std::string GlyphName(char letter) { return std::string(1, letter); }

}  // namespace

// Builds a PDF literal string. Parentheses and backslash are escaped, and bytes below 0x20 or from
// 0x7F up become three-digit octal escapes: "a(b" followed by byte 0xE9 gives (a\(b\351).
std::string PdfLiteral(const std::string& bytes) {
  std::string out = "(";
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + ")";
}

// Builds a hex string that starts with the FEFF byte order mark, with one 4-digit unit per code
// point below 0x10000 and a surrogate pair above. For U+1F600, subtracting 0x10000 leaves 0xF600,
// which gives D83D then DE00.
std::string PdfUtf16(const std::string& utf8) {
  std::string out = "<FEFF";
  auto unit = [&out](unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04X", value);
    out += buffer;
  };
  for (char32_t cp : DecodeUtf8(utf8)) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out + ">";
}

// Encodes through kPdfDocHigh and then escapes the bytes as a literal; it aborts on any character
// that neither the table nor Latin-1 can give.
std::string PdfDocText(const std::string& utf8) {
  return PdfLiteral(EncodeSingleByte(utf8, kPdfDocHigh));
}

// Fills a gradient: each sample is x scaled to 0..255 across the row, plus 80 per channel index
// and 7 per row, wrapped to a byte. A width of 1 divides by 1 instead of 0. The pixels are encoded
// at quality 90 through a callback into the returned string.
std::string MakeTestJpeg(int width, int height, int components) {
  std::string pixels(static_cast<size_t>(width) * height * components, '\0');
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) {
        pixels[(static_cast<size_t>(y) * width + x) * components + c] =
            static_cast<char>((x * 255 / (width > 1 ? width - 1 : 1) + c * 80 + y * 7) & 0xFF);
      }
    }
  }
  std::string jpeg;
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
  };
  if (!stbi_write_jpg_to_func(append, &jpeg, width, height, components, pixels.data(), 90)) {
    Fail("stbi_write_jpg_to_func failed");
  }
  return jpeg;
}

bool EncryptWithQpdf(const std::string& in, const std::string& out, const std::string& userPassword,
                     const std::string& ownerPassword, bool allowCopy) {
  // Runs qpdf with the two passwords and key length 256. "--extract=n" is added when copying is
  // not allowed, and "--" ends the encryption options before the input and output paths. Returns
  // true only when qpdf exited normally with status 0.
  std::vector<std::string> argv = {"qpdf", "--encrypt", userPassword, ownerPassword, "256"};
  if (!allowCopy) argv.push_back("--extract=n");
  argv.insert(argv.end(), {"--", in, out});
  ChildProcessResult result = RunChildProcess(argv);
  return result.outcome == ChildProcessResult::Exited && result.exitStatus == 0;
}

PdfWriter::Page& PdfWriter::PageAt(int page) {
  // Every per-page method checks its index here, so pages are the zero-based indexes that AddPage
  // returns, and any other number aborts.
  if (page < 0 || page >= PageCount()) Fail("no page " + std::to_string(page));
  return pages_[page];
}

int PdfWriter::AddPage(double width, double height) {
  pages_.push_back({width, height, {}, 0, {}, {}});
  // Returns the zero-based index that every per-page call takes.
  return PageCount() - 1;
}

const PdfWriter::Font* PdfWriter::FindFont(const std::string& name) const {
  for (const Font& font : fonts_) {
    if (font.name == name) return &font;
  }
  return nullptr;
}

// Registers a font on first use under the next name F1, F2 and so on; later calls with the same
// font return that name. A Type 3 font must therefore be added with AddType3Font before any text
// uses its name.
std::string PdfWriter::FontResource(const std::string& font) {
  if (const Font* known = FindFont(font)) return known->resource;
  Font entry;
  entry.name = font;
  entry.resource = "F" + std::to_string(fonts_.size() + 1);
  fonts_.push_back(entry);
  return entry.resource;
}

void PdfWriter::AddType3Font(const std::string& name, const std::string& letters, double glyphWidth,
                             double scale) {
  for (char c : letters) {
    // Letters only, because each letter serves both as its glyph name and as its byte in the text.
    // Adding a name that already exists aborts.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) Fail("Type 3 glyphs are letters");
  }
  if (FindFont(name)) Fail("font " + name + " exists");
  Font entry;
  entry.name = name;
  entry.resource = "F" + std::to_string(fonts_.size() + 1);
  entry.type3 = true;
  entry.letters = letters;
  entry.glyphWidth = glyphWidth;
  entry.scale = scale;
  fonts_.push_back(entry);
}

void PdfWriter::AddText(int page, double x, double y, const std::string& utf8,
                        const PdfTextStyle& style) {
  Page& target = PageAt(page);
  std::string resource = FontResource(style.font);
  const Font* font = FindFont(style.font);
  std::string bytes;
  // Type 3 text is written as raw letters, and each letter must have a glyph; other fonts take the
  // text through kWinAnsiHigh's single-byte encoding.
  if (font->type3) {
    for (char c : utf8) {
      if (font->letters.find(c) == std::string::npos) {
        Fail(std::string("Type 3 font ") + font->name + " has no glyph '" + c + "'");
      }
    }
    bytes = utf8;
  } else {
    bytes = EncodeSingleByte(utf8, kWinAnsiHigh);
  }
  std::string& c = target.content;
  // Each call is its own q ... Q block with BT and ET, so font, render mode and spacing never
  // carry over to later text. Render mode and character spacing are written only when nonzero, and
  // the Tm translation puts the start of the text at (x, y).
  c += "q BT /" + resource + " " + Number(style.size) + " Tf ";
  if (style.renderMode != 0) c += std::to_string(style.renderMode) + " Tr ";
  if (style.charSpacing != 0) c += Number(style.charSpacing) + " Tc ";
  c += "1 0 0 1 " + Number(x) + " " + Number(y) + " Tm " + PdfLiteral(bytes) + " Tj ET Q\n";
}

void PdfWriter::AddContent(int page, const std::string& operators) {
  PageAt(page).content += operators;
}

std::string PdfWriter::AddJpegImage(const std::string& jpeg, int width, int height, int components,
                                    bool extraFlate) {
  Image image;
  image.resource = "Im" + std::to_string(images_.size() + 1);
  // 1 component means gray, 4 means CMYK, and any other count is written as RGB.
  const char* space = components == 1   ? "/DeviceGray"
                      : components == 4 ? "/DeviceCMYK"
                                        : "/DeviceRGB";
  image.dictionary = "/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                     " /Height " + std::to_string(height) + " /ColorSpace " + space +
                     " /BitsPerComponent 8 /Filter ";
  // With extraFlate the JPEG is deflated once more, and the filter array lists Flate first because
  // readers undo filters in that order.
  if (extraFlate) {
    image.dictionary += "[/FlateDecode /DCTDecode]";
    image.data = Deflate(jpeg);
  } else {
    image.dictionary += "/DCTDecode";
    image.data = jpeg;
  }
  images_.push_back(image);
  return image.resource;
}

std::string PdfWriter::AddFlateImage(const std::string& rgb, int width, int height) {
  if (rgb.size() != static_cast<size_t>(width) * height * 3) Fail("RGB size mismatch");
  Image image;
  image.resource = "Im" + std::to_string(images_.size() + 1);
  image.dictionary = "/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                     " /Height " + std::to_string(height) +
                     " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode";
  image.data = Deflate(rgb);
  images_.push_back(image);
  return image.resource;
}

std::string PdfWriter::AddImage(const std::string& entries, const std::string& data,
                                const std::string& mask, const std::string& maskKey) {
  Image image;
  image.resource = "Im" + std::to_string(images_.size() + 1);
  // entries are written verbatim after the fixed type and subtype. mask must be the resource name
  // of an image added earlier; Build writes it under maskKey as a reference to that image's
  // object.
  image.dictionary = "/Type /XObject /Subtype /Image " + entries;
  image.data = data;
  if (!mask.empty()) {
    for (size_t i = 0; i < images_.size(); ++i) {
      if (images_[i].resource == mask) image.mask = static_cast<int>(i);
    }
    if (image.mask < 0) Fail("unknown mask image " + mask);
    image.maskKey = maskKey;
  }
  images_.push_back(image);
  return image.resource;
}

void PdfWriter::AddRawFont(const std::string& name, const std::string& dictionary,
                           const std::string& toUnicode) {
  // The dictionary is written as given inside << >>, and a non-empty toUnicode becomes its own
  // stream linked by /ToUnicode. Unlike FontResource, this does not check for an existing name.
  Font font;
  font.name = name;
  font.resource = "F" + std::to_string(fonts_.size() + 1);
  font.raw = dictionary;
  font.toUnicode = toUnicode;
  fonts_.push_back(font);
}

// A public name for Deflate, with the same level 9.
std::string PdfDeflate(const std::string& data) { return Deflate(data); }

void PdfWriter::DrawImage(int page, const std::string& image, double x, double y, double width,
                          double height) {
  // The cm matrix scales the image's unit square to width by height and moves it to (x, y).
  PageAt(page).content += "q " + Number(width) + " 0 0 " + Number(height) + " " + Number(x) + " " +
                          Number(y) + " cm /" + image + " Do Q\n";
}

std::string PdfWriter::AddExtGState(const std::string& entries) {
  // Names run GS1, GS2 and so on in order of addition, matching the names Build gives the entries.
  extGStates_.push_back(entries);
  return "GS" + std::to_string(extGStates_.size());
}

void PdfWriter::SetRotate(int page, int degrees) { PageAt(page).rotate = degrees; }

void PdfWriter::AddAnnotation(int page, double x1, double y1, double x2, double y2,
                              const std::string& entries, const std::string& appearance) {
  PageAt(page).annotations.push_back({x1, y1, x2, y2, entries, appearance});
}

void PdfWriter::AddNamedDest(const std::string& name, int page, double top) {
  // Called only for its check, so an unknown page aborts here instead of in Build.
  PageAt(page);
  namedDests_.emplace_back(name, page);
  // namedDests_ and namedDestTops_ grow together, so index i of one belongs to index i of the
  // other.
  namedDestTops_.push_back(top);
}

void PdfWriter::AddPageEntries(int page, const std::string& entries) {
  // Appended with a leading space straight into the page dictionary, before /Contents.
  PageAt(page).entries += " " + entries;
}

void PdfWriter::AddOldStyleDest(const std::string& name, int page) {
  PageAt(page);
  oldStyleDests_.emplace_back(name, page);
}

void PdfWriter::SetInfo(const std::string& key, const std::string& value) {
  // The value is written verbatim after /key, so it must already be PDF syntax, for example from
  // PdfLiteral or PdfUtf16.
  info_.emplace_back(key, value);
}

std::string PdfWriter::Build() const {
  // Object numbers: 1 catalog, 2 page tree, 3 resources, then fonts (Type 3 fonts take one more
  // object per glyph), images, pages with their contents, outline items, info.
  std::vector<std::string> objects(3);  // index i holds object i + 1
  // add appends a body and returns its object number; add("") reserves a number whose body is
  // filled in later, as the page nodes, the outline root and the outline items are.
  auto add = [&objects](std::string body) {
    objects.push_back(std::move(body));
    return static_cast<int>(objects.size());
  };
  auto ref = [](int number) { return std::to_string(number) + " 0 R"; };
  // Wraps data in a stream whose /Length is the byte count of data.
  auto stream = [](const std::string& dictionary, const std::string& data) {
    return "<< " + dictionary + (dictionary.empty() ? "" : " ") + "/Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };

  std::string fontDict, imageDict;
  for (const Font& font : fonts_) {
    int number;
    if (!font.raw.empty()) {
      std::string map;
      if (!font.toUnicode.empty()) map = " /ToUnicode " + ref(add(stream("", font.toUnicode)));
      number = add("<< " + font.raw + map + " >>");
    } else if (font.type3) {
      std::string procs, widths, differences;
      // Codes cover only the range of the letters' bytes. With glyphWidth 600 the box is 0 0 600
      // 700, and each glyph fills "50 0 500 700 re f", a bar inside that box.
      int firstChar = 255, lastChar = 0;
      for (char c : font.letters) {
        firstChar = std::min(firstChar, static_cast<int>(static_cast<unsigned char>(c)));
        lastChar = std::max(lastChar, static_cast<int>(static_cast<unsigned char>(c)));
      }
      std::string w = Number(font.glyphWidth);
      std::string box = "0 0 " + w + " " + Number(font.glyphWidth * 7 / 6);
      for (char c : font.letters) {
        std::string glyph = w + " 0 " + box + " d1\n" + Number(font.glyphWidth / 12) + " 0 " +
                            Number(font.glyphWidth * 5 / 6) + " " +
                            Number(font.glyphWidth * 7 / 6) + " re f\n";
        procs += "/" + GlyphName(c) + " " + ref(add(stream("", glyph))) + " ";
      }
      // Widths and Differences cover every code from firstChar to lastChar, and codes in the gaps
      // get width 0 and no glyph; letters "ac" give /Widths [600 0 600 ].
      for (int code = firstChar; code <= lastChar; ++code) {
        bool used = font.letters.find(static_cast<char>(code)) != std::string::npos;
        widths += (used ? w : std::string("0")) + " ";
        if (used)
          differences += std::to_string(code) + " /" + GlyphName(static_cast<char>(code)) + " ";
      }
      // With no letters the loops above leave firstChar at 255 and lastChar at 0, so both are
      // reset to 0 with a single zero width.
      if (font.letters.empty()) firstChar = lastChar = 0, widths = "0 ";
      number = add("<< /Type /Font /Subtype /Type3 /FontBBox [" + box + "] /FontMatrix [" +
                   Number(font.scale) + " 0 0 " + Number(font.scale) + " 0 0] /CharProcs << " +
                   procs + ">> /Encoding << /Type /Encoding /Differences [" + differences +
                   "] >> /FirstChar " + std::to_string(firstChar) + " /LastChar " +
                   std::to_string(lastChar) + " /Widths [" + widths + "] /Resources << >> >>");
    } else {
      // Symbol and ZapfDingbats get no /Encoding; other Type 1 fonts get WinAnsiEncoding, matching
      // how AddText encodes their text.
      std::string encoding = (font.name == "Symbol" || font.name == "ZapfDingbats")
                                 ? std::string()
                                 : std::string(" /Encoding /WinAnsiEncoding");
      std::string descriptor;
      // A font outside the standard fourteen also gets a descriptor object and 224 widths of 500
      // for codes 32 to 255.
      if (!IsStandardFont(font.name)) {
        int fd = add("<< /Type /FontDescriptor /FontName /" + font.name +
                     " /Flags 32 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 900"
                     " /Descent -200 /CapHeight 700 /StemV 80 >>");
        descriptor = " /FirstChar 32 /LastChar 255 /Widths [";
        for (int code = 32; code <= 255; ++code) descriptor += "500 ";
        descriptor += "] /FontDescriptor " + ref(fd);
      }
      number = add("<< /Type /Font /Subtype /Type1 /BaseFont /" + font.name + encoding +
                   descriptor + " >>");
    }
    fontDict += "/" + font.resource + " " + ref(number) + " ";
  }
  std::vector<int> imageNumbers;
  for (const Image& image : images_) {
    std::string dictionary = image.dictionary;
    if (image.mask >= 0) {
      // The mask's object number is looked up among the images already written, which holds
      // because AddImage accepts only a mask added earlier.
      dictionary += " /" + image.maskKey + " " + ref(imageNumbers[static_cast<size_t>(image.mask)]);
    }
    imageNumbers.push_back(add(stream(dictionary, image.data)));
    imageDict += "/" + image.resource + " " + ref(imageNumbers.back()) + " ";
  }
  // Graphics states only where some were added, so that other files stay as they were.
  std::string stateDict;
  for (size_t i = 0; i < extGStates_.size(); ++i) {
    stateDict += "/GS" + std::to_string(i + 1) + " << " + extGStates_[i] + " >> ";
  }
  if (!stateDict.empty()) stateDict = "/ExtGState << " + stateDict + ">> ";
  // Object 3 is filled only now, when every font and image has its number.
  objects[2] = "<< /Font << " + fontDict + ">> /XObject << " + imageDict + ">> " + stateDict +
               "/ProcSet [/PDF /Text /ImageB /ImageC] >>";

  // Page objects follow their content streams, so their numbers are known before the outline.
  // With inherited attributes, pages hang below intermediate nodes whose numbers come first.
  const bool grouped = inherit_ && pagesPerNode_ > 0;
  std::vector<int> nodeNumbers;
  if (grouped) {
    // Reserves one Pages node for each pagesPerNode_ pages before any page is written, so each
    // page can name its parent; 10 pages at 4 per node give nodes of 4, 4 and 2 pages.
    for (size_t i = 0; i < pages_.size(); i += static_cast<size_t>(pagesPerNode_)) {
      nodeNumbers.push_back(add(""));
    }
  }
  std::vector<int> pageNumbers;
  std::vector<std::string> nodeKids(nodeNumbers.size());
  std::string kids;
  for (size_t i = 0; i < pages_.size(); ++i) {
    const Page& page = pages_[i];
    const int parent = grouped ? nodeNumbers[i / static_cast<size_t>(pagesPerNode_)] : 2;
    // Content streams are deflated only when compress_ is set.
    int contents = compress_ ? add(stream("/Filter /FlateDecode", Deflate(page.content)))
                             : add(stream("", page.content));
    std::string annots;
    for (const Annotation& a : page.annotations) {
      std::string rect =
          Number(a.x1) + " " + Number(a.y1) + " " + Number(a.x2) + " " + Number(a.y2);
      std::string body = "<< /Type /Annot /Rect [" + rect + "] " + a.entries;
      if (!a.appearance.empty()) {
        // An appearance becomes a Form XObject whose BBox is the annotation's rectangle and whose
        // resources are the shared object 3.
        int form = add(stream("/Type /XObject /Subtype /Form /BBox [" + rect + "] /Resources 3 0 R",
                              a.appearance));
        body += " /AP << /N " + ref(form) + " >>";
      }
      annots += ref(add(body + " >>")) + " ";
    }
    std::string dict = "<< /Type /Page /Parent " + ref(parent);
    // With inheritance, a page repeats its MediaBox only when its size differs from page 0, whose
    // box goes on the root Pages node.
    const bool ownBox =
        !inherit_ || page.width != pages_[0].width || page.height != pages_[0].height;
    if (ownBox) {
      dict += " /MediaBox [0 0 " + Number(page.width) + " " + Number(page.height) + "]";
    }
    // Without inheritance, each page names object 3 itself.
    if (!inherit_) dict += " /Resources 3 0 R";
    if (page.rotate != 0) dict += " /Rotate " + std::to_string(page.rotate);
    if (!annots.empty()) dict += " /Annots [" + annots + "]";
    dict += page.entries;
    int number = add(dict + " /Contents " + ref(contents) + " >>");
    pageNumbers.push_back(number);
    if (grouped) {
      nodeKids[i / static_cast<size_t>(pagesPerNode_)] += ref(number) + " ";
    } else {
      kids += ref(number) + " ";
    }
  }
  for (size_t n = 0; n < nodeNumbers.size(); ++n) {
    const size_t first = n * static_cast<size_t>(pagesPerNode_);
    const size_t count = std::min(static_cast<size_t>(pagesPerNode_), pages_.size() - first);
    // Node bodies are written now that their kids are known, and the last node counts only the
    // pages left.
    objects[nodeNumbers[n] - 1] = "<< /Type /Pages /Parent 2 0 R /Kids [" + nodeKids[n] +
                                  "] /Count " + std::to_string(count) + " >>";
    kids += ref(nodeNumbers[n]) + " ";
  }
  std::string inherited;
  if (inherit_ && !pages_.empty()) {
    inherited = " /Resources 3 0 R /MediaBox [0 0 " + Number(pages_[0].width) + " " +
                Number(pages_[0].height) + "]";
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) +
               inherited + " >>";
  // Destination for a zero-based page: left 0, top as given or else the page height, zoom 0. A
  // page with no object makes at() throw.
  auto pageDest = [&](int page, double top = -1) {
    return "[" + ref(pageNumbers.at(page)) + " /XYZ 0 " +
           Number(top < 0 ? pages_.at(page).height : top) + " 0]";
  };

  std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
  if (!namedDests_.empty()) {
    std::vector<std::tuple<std::string, int, double>> sorted;
    for (size_t i = 0; i < namedDests_.size(); ++i) {
      sorted.emplace_back(namedDests_[i].first, namedDests_[i].second, namedDestTops_[i]);
    }
    // Name tree keys must be in sorted order, and the tuples sort by name first, then by page and
    // top.
    std::sort(sorted.begin(), sorted.end());
    std::string names;
    for (const auto& [name, page, top] : sorted) {
      names += PdfLiteral(name) + " " + pageDest(page, top) + " ";
    }
    catalog += " /Names << /Dests << /Names [" + names + "] >> >>";
  }
  if (!oldStyleDests_.empty()) {
    std::string dests;
    // The keys of the old-style /Dests dictionary are PDF names, written unescaped and in order of
    // addition.
    for (const auto& [name, page] : oldStyleDests_)
      dests += "/" + name + " " + pageDest(page) + " ";
    catalog += " /Dests << " + dests + ">>";
  }

  if (!outline_.empty()) {
    // The root is reserved before the top level, so every top item's /Parent can point at it.
    int root = add("");  // filled below
    // Writes one level; returns (first, last, count of all items below and at this level).
    struct Level {
      int first, last, count;
    };
    std::function<Level(const std::vector<PdfOutlineItem>&, int)> writeLevel =
        [&](const std::vector<PdfOutlineItem>& items, int parent) -> Level {
      // Reserves numbers for a whole level first, so each item can refer to its neighbours with
      // /Prev and /Next before they are written. The count returned holds this level's items plus
      // all descendants: two items, the first with three children, give 5.
      std::vector<int> numbers;
      for (size_t i = 0; i < items.size(); ++i) numbers.push_back(add(""));
      int total = 0;
      for (size_t i = 0; i < items.size(); ++i) {
        const PdfOutlineItem& item = items[i];
        std::string body = "<< /Parent " + ref(parent);
        if (item.title) body += " /Title " + *item.title;
        switch (item.dest.kind) {
          case PdfDest::None:
            break;
          case PdfDest::Page:
            body += " /Dest " + pageDest(item.dest.page);
            break;
          case PdfDest::Named:
            body += " /Dest " + PdfLiteral(item.dest.text);
            break;
          case PdfDest::Name:
            body += " /Dest /" + item.dest.text;
            break;
          case PdfDest::Raw:
            body += " /Dest " + item.dest.text;
            break;
          case PdfDest::Action:
            // An action with empty text becomes a GoTo to the item's page; any other text is
            // written verbatim as the action.
            body += " /A " + (item.dest.text.empty()
                                  ? "<< /S /GoTo /D " + pageDest(item.dest.page) + " >>"
                                  : item.dest.text);
            break;
        }
        if (i > 0) body += " /Prev " + ref(numbers[i - 1]);
        if (i + 1 < items.size()) body += " /Next " + ref(numbers[i + 1]);
        total += 1;
        if (!item.children.empty()) {
          Level children = writeLevel(item.children, numbers[i]);
          body += " /First " + ref(children.first) + " /Last " + ref(children.last) + " /Count " +
                  std::to_string(children.count);
          total += children.count;
        }
        objects[numbers[i] - 1] = body + " >>";
      }
      return {numbers.front(), numbers.back(), total};
    };
    Level top = writeLevel(outline_, root);
    objects[root - 1] = "<< /Type /Outlines /First " + ref(top.first) + " /Last " + ref(top.last) +
                        " /Count " + std::to_string(top.count) + " >>";
    catalog += " /Outlines " + ref(root);
  }
  if (!metadata_.empty()) {
    catalog += " /Metadata " + ref(add(stream("/Type /Metadata /Subtype /XML", metadata_)));
  }
  // catalogEntries_ go in verbatim after all the entries built here.
  objects[0] = catalog + catalogEntries_ + " >>";

  int info = 0;
  if (!info_.empty()) {
    std::string body = "<<";
    for (const auto& [key, value] : info_) body += " /" + key + " " + value;
    info = add(body + " >>");
  }

  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Each offset is taken just before the object's "n 0 obj" line, which is the byte the
    // cross-reference table must point at.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  // Entry 0 heads the free list, and each line after it is exactly 20 bytes, the width the table
  // format fixes.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  // /Size counts object 0 as well, hence objects.size() + 1; /Info appears only when SetInfo was
  // called.
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R";
  if (info) out += " /Info " + ref(info);
  out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

bool PdfWriter::WriteTo(const std::string& path) const {
  // The file is opened before Build runs, so a path that cannot be opened returns false without
  // building; a failed write also returns false, seen at flush.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  std::string bytes = Build();
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

std::string RawPdf(const std::vector<std::string>& objects) {
  // Serializes caller-written object bodies numbered from 1, with the same cross-reference table
  // and trailer as Build but only the version line as header and no /Info. Object 1 must be the
  // catalog, since the trailer names it as /Root.
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}
