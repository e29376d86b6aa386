// A lenient HTML tokenizer for the compiler's input.
//
// Splits HTML 4 text into text, start tags, end tags, comments and declarations the way browsers
// forgive it: a "<" that does not begin a tag is text, tag and attribute names are returned in
// lower case, attribute values may be quoted, unquoted or missing, and a tag that never closes
// makes the rest of the input text. The contents of TITLE, SCRIPT, STYLE and TEXTAREA are taken
// as raw text up to their end tag, so a "<" inside a title does not start a tag.
//
// Works on a view of the caller's buffer, which must outlive the tokenizer and its tokens. Any
// thread; one tokenizer per thread. Never fails: every byte of the input lands in some token.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct HtmlAttribute {
  std::string name;   // lower case
  std::string value;  // as written between the quotes (entities not decoded)
};

struct HtmlToken {
  enum Kind { Text, StartTag, EndTag, Comment, Declaration };
  Kind kind = Text;
  std::string_view raw;  // the token's bytes in the input
  std::string name;      // tags: the lower-case name
  std::vector<HtmlAttribute> attributes;
  bool selfClosing = false;  // "<br/>"

  // The attribute's value, or nullptr when the tag has no such attribute.
  const std::string* Attribute(std::string_view attributeName) const;
};

class HtmlTokenizer {
 public:
  explicit HtmlTokenizer(std::string_view html) : html_(html), lastClose_(html.rfind('>')) {}

  // Fills `token` with the next token; false at the end of the input.
  bool Next(HtmlToken& token);

  // Offset of the next unread byte.
  std::size_t Position() const { return pos_; }

 private:
  bool ReadTag(HtmlToken& token);
  void ReadText(HtmlToken& token);
  void ReadRawText(HtmlToken& token);

  std::string_view html_;
  std::size_t pos_ = 0;
  std::size_t lastClose_;  // the last ">" of the input: no tag can start after it
  std::string rawTextEnd_;  // set after a raw-text start tag: the element whose end tag ends it
};

// Decodes character references (&amp;, &#233;, &#x20AC;, the common named ones) into UTF-8.
// Unknown or malformed references stay as written.
std::string DecodeHtmlEntities(std::string_view text);

// Appends `code` as UTF-8 (U+FFFD for values that are not Unicode scalar values).
void AppendCodePointUtf8(std::string& out, char32_t code);
