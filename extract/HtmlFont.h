// The style of a text run as far as the HTML cares: bold and italic (from the font's name), plus
// the size, line size and base-font family that tell fonts apart in the font table.
//
// A plain value type; any thread. Nothing here fails.
#pragma once

#include <optional>
#include <string>

class HtmlFont {
 public:
  // `size` is stored minus 1. A font without a name is neither bold nor italic (family 13).
  HtmlFont(const std::optional<std::string>& name, int size);

  bool IsBold() const { return bold_; }
  bool IsItalic() const { return italic_; }
  int Size() const { return size_; }
  int LineSize() const { return lineSize_; }
  void SetLineSize(int lineSize) { lineSize_ = lineSize; }
  int FamilyIndex() const { return family_; }
  const std::optional<std::string>& Name() const { return name_; }

  // Same size, line size, family, bold and italic (the name itself is not compared).
  bool operator==(const HtmlFont& other) const;

  // Used for fonts without a name.
  static const std::string& DefaultFontName();

 private:
  int size_;
  int lineSize_ = -1;
  bool italic_ = false;
  bool bold_ = false;
  int family_ = 13;
  std::optional<std::string> name_;
};
