/*
 * Turns the PDF core's page, text and image events into HTML files: either a frameset with an
 * index and a content file, or one single file. The constructor opens the files and writes their
 * heads. Each page's glyphs go through HtmlPageText, which puts them in order, escapes them and
 * merges them; endPage then writes the page as an anchor, the page's IMG tags and the merged runs.
 * WriteJpeg and endPage share g_imageCounter: WriteJpeg numbers each JPEG file, and endPage writes
 * a tag for every number used and then resets the counter. WriteOutline writes into the content
 * file, so it works only after a constructor that set ready_; the destructor writes the closing
 * lines.
 */
#include "extract/HtmlOutputDev.h"

#include <Catalog.h>
#include <GfxState.h>
#include <Link.h>
#include <Object.h>  // before the other core headers, which it completes
#include <Stream.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "extract/DocumentInfo.h"
#include "extract/PageTreeWalker.h"
#include "extract/PdfToHtml.h"
#include "extract/TruncateToInt.h"

// WriteJpeg takes the current value and increments it, so after two JPEGs on a page it is 3, and
// endPage writes tags for _1 and _2.
int g_imageCounter = 1;

namespace {

constexpr char kTransitionalDoctype[] =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">";
constexpr char kFramesetDoctype[] =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\"\n"
    "\"http://www.w3.org/TR/html4/frameset.dtd\">";
// The index and content files of the frames layout get no title or META lines; only the frameset
// carries them.
constexpr char kEmptyHead[] = "<HTML>\n<HEAD>\n<TITLE></TITLE>\n</HEAD>\n<BODY>\n";
constexpr char kClosing[] = "</BODY>\n</HTML>\n";
// Outline levels deeper than this are not written (a guard against crafted files).
constexpr int kMaxOutlineDepth = 256;

// Strips everything up to the last slash, so "out/doc" gives "doc" and a path with no slash comes
// back whole; links between the output files, which sit side by side, use this name.
std::string StripFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes one META line per entry, in the vector's order, with name and content inserted as given.
std::string MetaLines(const std::vector<HtmlMetaEntry>& meta) {
  std::string out;
  for (const HtmlMetaEntry& entry : meta) {
    out += "<META name=\"" + entry.name + "\" content=\"" + entry.content + "\">\n";
  }
  return out;
}

// Copies a JPEG held in a stream that has no length of its own (an inline image) up to and
// including its end-of-image marker, so that the content stream after it is left alone. Inside
// entropy-coded data a 0xFF byte is always followed by 0x00 or a restart marker, so every other
// marker is a real one; marker segments are copied by their length.
void CopyJpegToEoi(Stream* str, std::FILE* out) {
  // True when the previous byte was a 0xFF whose marker byte has not been read yet.
  bool afterFF = false;
  for (int c; (c = str->getChar()) != EOF;) {
    std::fputc(c, out);
    if (!afterFF) {
      afterFF = c == 0xFF;
      continue;
    }
    if (c == 0xFF) continue;  // fill byte
    afterFF = false;
    if (c == 0xD9) return;                                             // end of image
    // A stuffed zero, TEM, the restart markers D0 to D7 and SOI (D8) carry no length field.
    if (c == 0x00 || c == 0x01 || (c >= 0xD0 && c <= 0xD8)) continue;  // no segment body
    // The big-endian length counts its own two bytes, so 0x0010 leaves 14 body bytes to copy.
    int high = str->getChar(), low = str->getChar();
    if (high == EOF || low == EOF) return;
    std::fputc(high, out);
    std::fputc(low, out);
    for (int length = (high << 8 | low) - 2; length > 0; --length) {
      int b = str->getChar();
      if (b == EOF) return;
      std::fputc(b, out);
    }
  }
}

}  // namespace

HtmlOutputDev::HtmlOutputDev(const std::string& base, const HtmlDocumentInfo& info,
                             const std::string& charset, bool hasOutline,
                             const EngineOptions& options, const UnicodeMap* textMap,
                             IExtractionProgress* files)
    : pageText_(options.noFrames, options.noMerge),
      options_(options),
      textMap_(textMap),
      files_(files),
      hasOutline_(hasOutline),
      base_(base),
      fileName_(StripFolder(base)),
      title_(info.title) {
  // META order is generator, then author, keywords, date and subject, each only when present.
  meta_.push_back({"generator", "Folioport 1.0"});
  if (info.author) meta_.push_back({"author", *info.author});
  if (info.keywords) meta_.push_back({"keywords", *info.keywords});
  if (info.date) meta_.push_back({"date", *info.date});
  if (info.subject) meta_.push_back({"subject", *info.subject});
  // Image numbering starts again at 1 for every device.
  g_imageCounter = 1;

  const std::string contentType =
      "<META http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset + "\">\n";
  if (!options_.noFrames) {
    TextModeFile frameset;
    // Whether or not the frameset opens, it is reported with what Close returns, and construction
    // carries on.
    if (frameset.Open(base_ + ".html")) {
      frameset.Write(std::string(kFramesetDoctype) + "\n<HTML>" + "\n<HEAD>" + "\n<TITLE>" +
                     title_ + "</TITLE>" + "\n" + contentType + MetaLines(meta_) + "</HEAD>\n" +
                     "<FRAMESET cols=\"100,*\">\n" + "<FRAME name=\"links\" src=\"" + fileName_ +
                     "_ind.html\">\n" + "<FRAME name=\"contents\" src=" + "\"" + fileName_ +
                     "s.html\"" + ">\n</FRAMESET>\n</HTML>\n");
    }
    ReportFile(base_ + ".html", EngineFile::kFrameset, frameset.Close());
    // Returning here leaves ready_ false and leaves the content file unopened; the destructor
    // closes only the files that are open.
    if (!index_.Open(base_ + "_ind.html")) {
      EmitErrorMessage("Couldn't open html file '%s'\n", (base_ + "_ind.html").c_str());
      ReportFile(base_ + "_ind.html", EngineFile::kIndex, index_.Error());
      return;
    }
    index_.Write(std::string(kTransitionalDoctype) + kEmptyHead);
    // Points to the "outline" anchor that WriteOutlineLevel writes at depth 1 into the content
    // file.
    if (hasOutline_) {
      index_.Write("<A href=\"" + fileName_ + "s.html#outline" +
                   "\" target=\"contents\">Outline</a><br>");
    }
    if (!content_.Open(base_ + "s.html")) {
      EmitErrorMessage("Couldn't open html file '%s'\n", (base_ + "s.html").c_str());
      ReportFile(base_ + "s.html", EngineFile::kContent, content_.Error());
      return;
    }
    content_.Write(std::string(kTransitionalDoctype) + kEmptyHead);
  } else {
    // The single-file layout writes everything to B.html, with the title and META lines in its own
    // head.
    if (!content_.Open(base_ + ".html")) {
      EmitErrorMessage("Couldn't open html file '%s'\n", (base_ + ".html").c_str());
      ReportFile(base_ + ".html", EngineFile::kSingleFile, content_.Error());
      return;
    }
    content_.Write(std::string(kTransitionalDoctype) + "\n<HTML>\n<HEAD>\n<TITLE>" + title_ +
                   "</TITLE>\n" + contentType + MetaLines(meta_) + "</HEAD>\n" +
                   "<BODY bgcolor=\"#A0A0A0\" vlink=\"blue\" link=\"blue\">\n");
  }
  // Set only once every file this layout needs is open.
  ready_ = true;
}

HtmlOutputDev::~HtmlOutputDev() {
  // Each open file gets its closing lines and is then reported under the same name and kind that
  // it was opened with.
  if (index_.IsOpen()) {
    index_.Write(kClosing);
    ReportFile(base_ + "_ind.html", EngineFile::kIndex, index_.Close());
  }
  if (content_.IsOpen()) {
    content_.Write(kClosing);
    const bool frames = !options_.noFrames;
    ReportFile(base_ + (frames ? "s.html" : ".html"),
               frames ? EngineFile::kContent : EngineFile::kSingleFile, content_.Close());
  }
}

// With fileName_ "doc" and page 3 this gives "docs.html#3" in frames mode and "#3" in single-file
// mode, which matches the anchor that endPage writes.
std::string HtmlOutputDev::PageLinkTarget(int page) const {
  std::string target = options_.noFrames ? std::string("#") : fileName_ + "s.html#";
  target += std::to_string(page);
  return target;
}

void HtmlOutputDev::startPage(int pageNum, GfxState* state, XRef* /*xref*/) {
  page_ = pageNum;
  pageText_.ResetPage();
  // Only the frames layout has an index; it gets one "Page n" link for each started page.
  if (!options_.noFrames && index_.IsOpen()) {
    const std::string n = std::to_string(page_);
    index_.Write("<A href=\"" + fileName_ + "s.html#" + n + "\"" + " target=\"contents\" >Page " +
                 n + "</a><br>\n");
  }
  // Without a state, the page size of the previous page is kept.
  if (state) {
    pageWidth_ = TruncateToInt(state->getPageWidth());
    pageHeight_ = TruncateToInt(state->getPageHeight());
    pageText_.SetPageSize(pageWidth_, pageHeight_);
  }
}

void HtmlOutputDev::endPage() {
  // A page cut short by a stop is left out; its images stay numbered as if it had been written.
  if (StopRequested()) {
    g_imageCounter = 1;
    return;
  }
  pageText_.CloseRun();
  // False means the stop check fired while the runs were being ordered, so the page is dropped and
  // the image numbers start again.
  if (!pageText_.OrderRuns()) {
    g_imageCounter = 1;
    return;
  }
  // Escaping has to come before merging, because MergeRuns joins the runs' html strings rather
  // than their code points.
  pageText_.EscapeRuns(textMap_);
  if (!pageText_.MergeRuns()) {
    g_imageCounter = 1;
    return;
  }

  std::string out = "<A name=" + std::to_string(page_) + "></a>";
  // All of the page's images go first, as tags 1 to g_imageCounter - 1, and the text runs follow
  // them.
  for (int k = 1; k < g_imageCounter; ++k) {
    out += "<IMG src=\"" + fileName_ + "-" + std::to_string(page_) + "_" + std::to_string(k) +
           ".jpg\"><br>\n";
  }
  g_imageCounter = 1;
  for (const HtmlTextRun* run = pageText_.FirstRun(); run; run = run->next) {
    out += run->html;
    out += "<br>\n";
  }
  out += "<hr>\n";
  content_.Write(out);
  // The page is in the file before anyone hears of it.
  content_.Flush();

  // A progress line is printed only after the page has been flushed, and not when quiet or when
  // writing to stdout.
  if (!options_.quiet && !options_.toStdout) EmitMessage("Page-%d\n", page_);
}

void HtmlOutputDev::updateFont(GfxState* state) { pageText_.ApplyFont(state); }

void HtmlOutputDev::beginString(GfxState* state, const GooString* /*s*/) {
  pageText_.OpenRun(state);
}

void HtmlOutputDev::endString(GfxState* /*state*/) { pageText_.CloseRun(); }

void HtmlOutputDev::drawChar(GfxState* state, double x, double y, double dx, double dy,
                             double /*originX*/, double /*originY*/, CharCode /*code*/,
                             int /*nBytes*/, const Unicode* u, int uLen) {
  // Render modes 3 (invisible) and 7 (clip only) both have their low two bits set, so hidden text
  // is skipped unless showHidden is on.
  if (!options_.showHidden && (state->getRender() & 3) == 3) return;
  pageText_.AppendGlyphs(state, x, y, dx, dy, u, uLen);
}

bool HtmlOutputDev::WriteJpeg(Stream* str, bool inlineImg) {
  if (options_.ignoreImages || !str || str->getKind() != strDCT) return false;
  // The counter is taken before the file is opened, so an image whose file fails to open still
  // uses up its number.
  const std::string path =
      base_ + "-" + std::to_string(page_) + "_" + std::to_string(g_imageCounter) + ".jpg";
  ++g_imageCounter;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    EmitErrorMessage("Couldn't open image file '%s'\n", path.c_str());
    ReportFile(path, EngineFile::kImage, errno != 0 ? errno : EIO);
    // Returning true even on failure keeps the caller from falling back to drawing the image
    // itself.
    return true;
  }
  int error = 0;
  // The stream below the JPEG decoder: the bytes after decryption and any other filter.
  Stream* raw = str->getNextStream();
  if (raw) {
    raw->reset();
    // An inline image has no length of its own, so its copy stops at the end-of-image marker to
    // leave the content stream positioned after it.
    if (inlineImg) {
      CopyJpegToEoi(raw, file);
    } else {
      unsigned char buffer[16384];
      // A stream with its own length is copied whole in 16 KiB chunks.
      for (int n; (n = raw->doGetChars(sizeof buffer, buffer)) > 0;) {
        // Only the first write error is kept; an errno of 0 becomes EIO.
        if (std::fwrite(buffer, 1, static_cast<size_t>(n), file) != static_cast<size_t>(n) &&
            error == 0)
          error = errno != 0 ? errno : EIO;
      }
    }
  }
  const bool streamFailed = std::ferror(file) != 0;
  // A failure in fclose or a stream error counts only when no earlier error was recorded.
  if ((std::fclose(file) != 0 || streamFailed) && error == 0) error = errno != 0 ? errno : EIO;
  ReportFile(path, EngineFile::kImage, error);
  return true;
}

void HtmlOutputDev::drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height,
                                  bool invert, bool interpolate, bool inlineImg) {
  // Images that are not DCT, or any image when images are ignored, go to OutputDev's default
  // handling.
  if (!WriteJpeg(str, inlineImg)) {
    OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
  }
}

void HtmlOutputDev::drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                              GfxImageColorMap* colorMap, bool interpolate, const int* maskColors,
                              bool inlineImg) {
  if (!WriteJpeg(str, inlineImg)) {
    OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors,
                         inlineImg);
  }
}

bool HtmlOutputDev::WriteOutline(Catalog* catalog, const PageTreeWalker* pages) {
  // The outline needs content_ to be open (ready_), and it is not written in XML mode.
  if (!ready_ || options_.xmlMode || !catalog) return false;
  pages_ = pages;
  Object* outlines = catalog->getOutline();
  if (!outlines || !outlines->isDict()) return false;
  // One visited set serves every level, so an item reached a second time from anywhere in the tree
  // stops its level.
  std::set<std::pair<int, int>> visited;
  bool written = WriteOutlineLevel(outlines->getDict(), 1, catalog, visited);
  if (written) content_.Write("<hr>\n");
  return written;
}

std::string HtmlOutputDev::OutlineItemLink(Dict* item, Catalog* catalog) {
  std::unique_ptr<LinkAction> action;
  Object dest = item->lookup("Dest");
  // A Dest entry wins over an A action when an item has both.
  if (!dest.isNull()) {
    action = LinkAction::parseDest(&dest);
  } else {
    // Most producers (pdfTeX's hyperref, Acrobat Distiller) give a bookmark a GoTo action
    // instead of a Dest; ignoring it would leave their books without a linked outline.
    Object goToAction = item->lookup("A");
    if (goToAction.isDict()) action = LinkAction::parseAction(&goToAction);
  }
  // Only GoTo actions become links; any other action leaves the item as plain text.
  if (!action || action->getKind() != actionGoTo) return {};
  auto* goTo = static_cast<LinkGoTo*>(action.get());
  std::unique_ptr<LinkDest> named;
  const LinkDest* target = goTo->getDest();
  // A named destination is looked up in the catalog, and `named` keeps the result alive while
  // `target` points at it.
  if (!target && goTo->getNamedDest()) {
    named = catalog->findDest(goTo->getNamedDest());
    target = named.get();
  }
  if (!target || !target->isOk()) return {};
  int page = target->getPageNum();
  if (target->isPageRef()) {
    // When neither the walker nor the catalog knows the page reference, the page stays 0 and the
    // link is "#0" or "<F>s.html#0".
    page = pages_ ? pages_->FindPage(target->getPageRef()) : 0;
    if (page == 0) page = catalog->findPage(target->getPageRef());
  }
  return PageLinkTarget(page);
}

bool HtmlOutputDev::WriteOutlineLevel(Dict* node, int depth, Catalog* catalog,
                                      std::set<std::pair<int, int>>& visited) {
  Object item = node->lookup("First");
  // Returning before anything is written means an empty level or one past kMaxOutlineDepth emits
  // no <ul>.
  if (!item.isDict() || depth > kMaxOutlineDepth) return false;
  // The reference, not the resolved dictionary, identifies an item for cycle detection; an item
  // given directly rather than by reference is not tracked.
  Object itemRef = node->lookupNF("First").copy();

  std::string out;
  if (depth == 1) out += "<A name=\"outline\"></a><h1>Document Outline</h1>\n";
  out += "<ul>";
  content_.Write(out);

  bool written = false;
  while (item.isDict()) {
    // A cycle of items (Next or First pointing back) ends the level instead of looping.
    if (itemRef.isRef() && !visited.insert({itemRef.getRefNum(), itemRef.getRefGen()}).second) {
      break;
    }
    Dict* dict = item.getDict();
    Object title = dict->lookup("Title");
    // An item without a Title ends its level.
    if (title.isNull()) break;
    const std::string link = OutlineItemLink(dict, catalog);
    out = "<li>";
    if (!link.empty()) out += "<A href=\"" + link + "\">";
    // A title that is not a string gives an empty list item, which still carries the link.
    if (title.isString()) out += PdfTextToUtf8(title.getString()->toStr());
    if (!link.empty()) out += "</A>";
    out += "\n";
    content_.Write(out);
    written = true;
    // The children's list is written right after the item's line, inside its unclosed <li>;
    // whether a child was written does not matter here.
    WriteOutlineLevel(dict, depth + 1, catalog, visited);
    itemRef = dict->lookupNF("Next").copy();
    item = dict->lookup("Next");
  }
  content_.Write("</ul>");
  return written;
}
