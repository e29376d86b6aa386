/*
 * Keeps placeholder values and substitutes them into template text in one left-to-right pass.
 * FillAndWrite fills a template and writes the result as a new file.
 */
#include "epub/PlaceholderMap.h"

#include <unistd.h>

#include "epub/FileOutput.h"
#include "epub/XmlText.h"

void PlaceholderMap::InsertText(const std::string& key, std::string_view text) {
  values_.emplace(key, EscapeXmlText(text));
}

void PlaceholderMap::InsertMarkup(const std::string& key, std::string markup) {
  values_.emplace(key, std::move(markup));
}

std::string PlaceholderMap::Value(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? std::string() : it->second;
}

std::string PlaceholderMap::Fill(std::string_view templateText) const {
  std::string out;
  out.reserve(templateText.size() + 1024);
  std::size_t pos = 0;
  while (pos < templateText.size()) {
    const std::size_t mark = templateText.find("##", pos);
    if (mark == std::string_view::npos) break;
    out.append(templateText, pos, mark - pos);
    pos = mark;
    bool replaced = false;
    // Keys are tried in byte order, and the first one that matches at the "##" wins. When none
    // matches, one "#" is copied and scanning resumes at the next byte, so "###Title##" gives "#"
    // followed by the title. Replaced values are never scanned again.
    for (const auto& [key, value] : values_) {
      if (templateText.substr(mark, key.size()) == key) {
        out += value;
        pos = mark + key.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out += templateText[mark];
      ++pos;
    }
  }
  out.append(templateText, pos, std::string_view::npos);
  return out;
}

bool PlaceholderMap::FillAndWrite(std::string_view templateText, const std::string& path) const {
  const std::string text = Fill(templateText);
  ::unlink(path.c_str());
  return WriteWholeFile(path, text, CreateMode::kExclusive);
}
