/*
 * Builds content files in the layout the extraction engine writes, writes them with a frameset and
 * an index file into a folder beside a scratch root, and reads back what the post-processor makes
 * of them. Page strings from MakePage go into MakeContentFile, and its result goes to
 * WriteEngineFiles. AddEngineImage extends the EngineFiles that WriteEngineFiles returned, so it
 * has to be called after it on the same object. NavPoints and PartBody only parse text and touch
 * no files.
 */
#include "tests/epub/EpubFixtures.h"

#include <tinyxml.h>

#include "epub/HtmlPostProcessor.h"
#include "tests/testsupport/TempHome.h"

namespace {

// Puts a CR before every LF without looking at the character before it, so input must use bare
// "\n": "a\r\nb" would become "a\r\r\nb".
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Drops the last dot and everything after it, so "Report.pdf" gives "Report". With no dot, rfind
// gives npos and substr keeps the whole name.
std::string Base(const std::string& bookName) { return bookName.substr(0, bookName.rfind('.')); }

}  // namespace

std::string MakeContentFile(const std::vector<std::string>& pages, const std::string& outline) {
  std::string text =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><HTML>\n<HEAD>\n"
      "<TITLE></TITLE>\n</HEAD>\n<BODY>\n";
  for (const std::string& page : pages) text += page + "<hr>\n";
  if (!outline.empty()) text += outline + "<hr>\n";
  text += "</BODY>\n</HTML>\n";
  return WithCrLf(text);
}

std::string MakePage(int number, const std::vector<std::string>& lines,
                     const std::vector<std::string>& images) {
  std::string page = "<A name=" + std::to_string(number) + "></a>";
  for (const std::string& image : images) page += "<IMG src=\"" + image + "\"><br>\n";
  for (const std::string& line : lines) page += line + "<br>\n";
  return page;
}

// No separator goes before the suffix, so "/h/scratch" gives "/h/scratch-engine/", a sibling of
// the scratch folder rather than a child of it.
std::string EngineFolder(const std::string& scratchRoot) { return scratchRoot + "-engine/"; }

EngineFiles WriteEngineFiles(const std::string& scratchRoot, const std::string& bookName,
                             const std::string& contentFile) {
  const std::string folder = EngineFolder(scratchRoot);
  const std::string base = Base(bookName);
  EngineFiles files;
  // For "Report.pdf" the frameset is Report.html and the content file is Reports.html. The index
  // file is written below but is not recorded in EngineFiles.
  files.frameset = folder + base + ".html";
  files.content = folder + base + "s.html";
  WriteFile(files.frameset, "<HTML>frameset</HTML>\r\n");
  WriteFile(files.content, contentFile);
  WriteFile(folder + base + "_ind.html", "<HTML>index</HTML>\r\n");
  return files;
}

void AddEngineImage(EngineFiles& files, const std::string& scratchRoot, const std::string& name,
                    const std::string& bytes) {
  // The path is pushed first so that back() names the file to write.
  files.images.push_back(EngineFolder(scratchRoot) + name);
  WriteFile(files.images.back(), bytes);
}

std::vector<std::pair<std::string, std::string>> NavPoints(const std::string& ncx) {
  std::vector<std::pair<std::string, std::string>> points;
  TiXmlDocument document;
  document.Parse(ncx.c_str(), nullptr, TIXML_ENCODING_UTF8);
  const TiXmlElement* root = document.RootElement();
  // Text that does not parse, or has no root or no navMap, gives an empty list.
  const TiXmlElement* navMap = root ? root->FirstChildElement("navMap") : nullptr;
  if (!navMap) return points;
  for (const TiXmlElement* point = navMap->FirstChildElement("navPoint"); point;
       point = point->NextSiblingElement("navPoint")) {
    const TiXmlElement* text = point->FirstChildElement("navLabel")
                                   ? point->FirstChildElement("navLabel")->FirstChildElement("text")
                                   : nullptr;
    const TiXmlElement* content = point->FirstChildElement("content");
    // A navPoint with no label text or no content src still gives an entry, with an empty string
    // in that slot, so the list keeps one entry per navPoint.
    points.emplace_back(text && text->GetText() ? text->GetText() : "",
                        content && content->Attribute("src") ? content->Attribute("src") : "");
  }
  return points;
}

std::string PartBody(const std::string& part) {
  const std::string head(HtmlPostProcessor::kPartHead), tail(HtmlPostProcessor::kPartTail);
  // The length check comes first so the tail comparison cannot start before index 0. On any
  // mismatch a marker string is returned that no expected body equals.
  if (part.size() < head.size() + tail.size() || part.compare(0, head.size(), head) != 0 ||
      part.compare(part.size() - tail.size(), tail.size(), tail) != 0)
    return "<not a part file>";
  return part.substr(head.size(), part.size() - head.size() - tail.size());
}
