/*
 * Helpers that build and inspect MOBI input and output for the tests. EngineHtml renders an
 * EngineDocument as HTML 4. Each page gets a numbered anchor, its images and lines, and an <hr>,
 * and a nested outline list may follow. RunMobic runs the executable named by FOLIOPORT_MOBIC and
 * collects its output. ReadWithLibmobi reopens a written book through libmobi so its view can be
 * compared with our reader's. TinyJpeg makes small JPEG byte strings that differ by seed.
 */
#include "tests/mobi/MobiTestBooks.h"

#include <mobi.h>

#include <cstdio>
#include <memory>

#include "platform/ChildProcess.h"

std::string EngineHtml(const EngineDocument& document) {
  std::string html =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n<HTML>\r\n<HEAD>\r\n"
      "<TITLE>" +
      document.title +
      "</TITLE>\r\n<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n"
      "<META name=\"generator\" content=\"Folioport 1.0\">\r\n";
  for (const auto& [name, content] : document.meta)
    html += "<META name=\"" + name + "\" content=\"" + content + "\">\r\n";
  html += "</HEAD>\r\n<BODY bgcolor=\"#A0A0A0\" vlink=\"blue\" link=\"blue\">\r\n";
  for (std::size_t n = 0; n < document.pages.size(); ++n) {
    const EnginePage& page = document.pages[n];
    // Anchors count from 1, so the outline's "#n" links below reach page n by the same numbering.
    html += "<A name=" + std::to_string(n + 1) + "></a>";
    for (const std::string& image : page.images) html += "<IMG src=\"" + image + "\"><br>\r\n";
    for (const std::string& line : page.lines) html += line + "<br>\r\n";
    html += "<hr>\r\n";
  }
  if (!document.outline.empty()) {
    html += "<A name=\"outline\"></a><h1>Document Outline</h1>\r\n<ul>";
    // depth counts the open <ul> levels and starts at one for the outer list. An item two levels
    // deeper opens two lists, a shallower item closes lists back down, and the final loop closes
    // every list still open.
    int depth = 1;
    for (const EngineOutlineItem& item : document.outline) {
      while (depth < item.depth) {
        html += "<ul>";
        ++depth;
      }
      while (depth > item.depth) {
        html += "</ul>";
        --depth;
      }
      html += "<li>";
      // Page 0 means the item has no target, so its title is written without a link.
      if (item.page) html += "<A href=\"#" + std::to_string(item.page) + "\">";
      html += item.title;
      if (item.page) html += "</A>";
      html += "\r\n";
    }
    while (depth-- > 0) html += "</ul>";
    html += "<hr>\r\n";
  }
  html += "</BODY>\r\n</HTML>\r\n";
  return html;
}

CompilerRun RunMobic(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{FOLIOPORT_MOBIC};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  CompilerRun run;
  ChildProcessResult result =
      RunChildProcess(argv, [&run](std::string_view chunk) { run.output += chunk; });
  // Any outcome other than Exited is reported as status -1 instead of an exit status.
  run.status = result.outcome == ChildProcessResult::Exited ? result.exitStatus : -1;
  return run;
}

namespace {

// Deleters for unique_ptr, so the libmobi structures are freed on every return path.
struct MobiDataDeleter {
  void operator()(MOBIData* m) const { mobi_free(m); }
};
struct RawmlDeleter {
  void operator()(MOBIRawml* r) const { mobi_free_rawml(r); }
};

// Takes a string that libmobi allocated, maps null to empty, and releases the string with free.
std::string TakeString(char* text) {
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

}  // namespace

LibmobiView ReadWithLibmobi(const std::string& path) {
  LibmobiView view;
  std::unique_ptr<MOBIData, MobiDataDeleter> m(mobi_init());
  // On a failed load, opened stays false and every other field is left empty.
  if (!m || mobi_load_filename(m.get(), path.c_str()) != MOBI_SUCCESS) return view;
  view.opened = true;
  view.title = TakeString(mobi_meta_get_title(m.get()));
  view.author = TakeString(mobi_meta_get_author(m.get()));
  view.subject = TakeString(mobi_meta_get_subject(m.get()));
  view.publishDate = TakeString(mobi_meta_get_publishdate(m.get()));
  view.language = TakeString(mobi_meta_get_language(m.get()));

  // One extra byte of room. size is passed in and out: it is replaced by the length actually
  // written, and text is trimmed to that length.
  std::size_t size = mobi_get_text_maxsize(m.get()) + 1;
  std::string text(size, '\0');
  if (mobi_get_rawml(m.get(), text.data(), &size) == MOBI_SUCCESS) {
    text.resize(size);
    view.rawml = text;
  }
  // coverOffset is set only when the book has a cover-offset EXTH record.
  if (MOBIExthHeader* cover = mobi_get_exthrecord_by_tag(m.get(), EXTH_COVEROFFSET))
    view.coverOffset = mobi_decode_exthvalue(static_cast<unsigned char*>(cover->data), cover->size);

  std::unique_ptr<MOBIRawml, RawmlDeleter> rawml(mobi_init_rawml(m.get()));
  if (rawml && mobi_parse_rawml(rawml.get(), m.get()) == MOBI_SUCCESS) {
    // Only resources of the four picture types are collected, so other resources do not count as
    // images.
    for (MOBIPart* part = rawml->resources; part; part = part->next)
      if (part->type == T_JPG || part->type == T_PNG || part->type == T_GIF ||
          part->type == T_BMP)
        view.images.emplace_back(reinterpret_cast<const char*>(part->data), part->size);
  }
  return view;
}

std::string TinyJpeg(unsigned seed) {
  // Start of image, a comment segment that makes each picture distinct, end of image. Readers
  // identify the format by its first bytes, which is all the compiler and libmobi look at.
  std::string jpeg = "\xFF\xD8\xFF\xFE";
  std::string comment = "folioport test picture " + std::to_string(seed);
  comment += std::string(seed % 200, static_cast<char>('a' + seed % 26));
  // The segment length is big-endian and includes its own two bytes. For seed 3, the 24-character
  // text gains 3 'd's, making 27 bytes, so the field holds 29, written as 0x00 0x1D.
  jpeg += static_cast<char>(((comment.size() + 2) >> 8) & 0xFF);
  jpeg += static_cast<char>((comment.size() + 2) & 0xFF);
  jpeg += comment;
  jpeg += "\xFF\xD9";
  return jpeg;
}
