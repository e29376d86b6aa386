/*
 * Prints the content a document sink receives as plain text lines, each sent with a newline
 * through the message hook: first the document's metadata and outline, then for each page its
 * fonts, words, images and links, then "end". Words and images are built in the member `line_`
 * before printing, so optional flags can be appended one by one. When a picture folder is set,
 * AddPage writes each image's picture there before it checks for silence, so a silent dump still
 * writes files.
 */
#include "extract/PageContentDump.h"

#include <cstdio>

#include "extract/PdfToHtml.h"

namespace {

// Text in double quotes with quotes, backslashes and control characters escaped, so that every
// item stays on its line.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // Bytes under 0x20 become four characters, e.g. a newline becomes \x0a; bytes of 0x80 and up
      // pass through, so UTF-8 text stays as it is.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Number(double value) {
  char text[32];
  // Two decimals, e.g. 3.14159 prints as "3.14".
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string Box(const ContentBox& box) {
  return Number(box.x0) + " " + Number(box.y0) + " " + Number(box.x1) + " " + Number(box.y1);
}

std::string Target(int page, double y, const std::string& uri) {
  // A URI wins over a page; page 0 without a URI means no target, and a negative y is left out,
  // e.g. page 3 with y -1 prints "page 3".
  if (!uri.empty()) return "uri " + Quoted(uri);
  if (page == 0) return "nowhere";
  return "page " + std::to_string(page) + (y >= 0 ? " y " + Number(y) : std::string());
}

}  // namespace

void CPageContentDump::Print(const std::string& line) {
  // Without a hook nothing is printed; the hook receives level 0.
  if (MessageHook hook = GetMessageHook()) hook(0, (line + "\n").c_str());
}

void CPageContentDump::BeginDocument(const DocumentContent& document) {
  if (silent_) return;
  Print("document " + Quoted(document.fileName) + " pages " + std::to_string(document.pageCount));
  Print("  title " + Quoted(document.title));
  std::string authors = "  authors";
  for (const std::string& author : document.authors) authors += " " + Quoted(author);
  Print(authors);
  Print("  subject " + Quoted(document.subject));
  Print("  keywords " + Quoted(document.keywords));
  Print("  date " + Quoted(document.date) + " language " + Quoted(document.language));
  for (const OutlineEntry& entry : document.outline) {
    // Outline entries carry no URI, so they print only a page or "nowhere".
    Print("  outline " + std::to_string(entry.depth) + " " + Quoted(entry.title) + " -> " +
          Target(entry.targetPage, entry.targetY, {}));
  }
}

void CPageContentDump::WritePicture(const std::string& name, const ContentImageData& picture) {
  if (pictureFolder_.empty()) return;
  const std::string path =
      pictureFolder_ + "/" + name + (picture.mediaType == "image/png" ? ".png" : ".jpg");
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(picture.bytes.data(), 1, picture.bytes.size(), file);
    std::fclose(file);
  } else {
    // A file that cannot be opened is reported on stderr, and the other pictures are still
    // written.
    EmitStreamMessage(stderr, "Cannot write %s\n", path.c_str());
  }
}

void CPageContentDump::AddPage(const PageContent& page) {
  for (size_t i = 0; i < page.images.size(); ++i) {
    if (page.images[i].data) {
      // Names use the image's one-based position on the page, so images without data leave gaps in
      // the numbering.
      WritePicture("page-" + std::to_string(page.number) + "_" + std::to_string(i + 1),
                   *page.images[i].data);
    }
  }
  if (silent_) return;
  Print("page " + std::to_string(page.number) + " label " + Quoted(page.label) + " size " +
        Number(page.width) + " " + Number(page.height) + " crop " + Box(page.cropBox));
  for (size_t i = 0; i < page.fonts.size(); ++i) {
    const ContentFont& font = page.fonts[i];
    // The position i is the number that each word prints after "font".
    Print("  font " + std::to_string(i) + " " + Quoted(font.name) + (font.bold ? " bold" : "") +
          (font.italic ? " italic" : "") + (font.fixedPitch ? " fixed" : "") +
          (font.serif ? " serif" : ""));
  }
  for (const ContentWord& word : page.words) {
    line_ = "  word " + Box(word.box) + " base " + Number(word.baseline) + " size " +
            Number(word.fontSize) + " font " + std::to_string(word.font);
    if (word.rotation != 0) line_ += " rot " + std::to_string(word.rotation);
    if (word.vertical) line_ += " vertical";
    if (word.invisible) line_ += " invisible";
    if (word.unmappedGlyphs > 0) line_ += " unmapped " + std::to_string(word.unmappedGlyphs);
    // The quoted text comes last, after all optional flags.
    Print(line_ + " " + Quoted(word.text));
  }
  for (const ContentImage& image : page.images) {
    line_ = "  image " + Box(image.box) + " pixels " + std::to_string(image.pixelWidth) + "x" +
            std::to_string(image.pixelHeight) + " key " + Quoted(image.key);
    if (image.imageMask) line_ += " mask";
    if (image.drawnFigure) line_ += " drawn";
    if (image.formula) line_ += " formula";
    if (image.data) {
      line_ +=
          " " + image.data->mediaType + " " + std::to_string(image.data->bytes.size()) + " bytes";
    }
    Print(line_);
  }
  for (const ContentLink& link : page.links) {
    Print("  link " + Box(link.box) + " -> " + Target(link.targetPage, link.targetY, link.uri));
  }
}

void CPageContentDump::EndDocument() {
  if (!silent_) Print("end");
}
