// The "##Name##" placeholders of the package templates and their values.
//
// Text values are stored XML-escaped, markup values (the cover block, the manifest and spine)
// as they are. Filling replaces the placeholders of the template only: a value that happens to
// contain "##UUID##" or "&" stays exactly what it is. A value type; any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

class PlaceholderMap {
 public:
  // Adds key -> escaped text; an existing key keeps its first value.
  void InsertText(const std::string& key, std::string_view text);
  // Adds key -> markup, inserted unchanged; an existing key keeps its first value.
  void InsertMarkup(const std::string& key, std::string markup);

  // The value stored for the key (escaped for text values); empty when absent.
  std::string Value(const std::string& key) const;

  // The template with every placeholder it contains replaced by its value.
  std::string Fill(std::string_view templateText) const;

  // Fills the template and writes it to `path`: an existing file there is deleted first and the
  // file is created anew. False when it could not be written completely.
  bool FillAndWrite(std::string_view templateText, const std::string& path) const;

 private:
  std::map<std::string, std::string> values_;  // byte-wise key order
};
