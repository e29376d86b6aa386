/*
 * Implements the lenient tokenizer and two UTF-8 helpers. After a raw-text start tag, Next first
 * reads raw text up to the matching end tag. Otherwise it tries ReadTag at a '<' and falls back to
 * ReadText when ReadTag returns false, so the '<' becomes text. ReadTag never moves pos_ on
 * failure, and it sets rawTextEnd_ for TITLE, SCRIPT, STYLE and TEXTAREA, which the following Next
 * call consumes. DecodeHtmlEntities does not use the tokenizer and relies on AppendCodePointUtf8
 * for each reference it resolves.
 */
#include "mobi/HtmlTokenizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Characters that may continue a tag name; ReadRawText also uses them to tell '</titles' apart
// from '</title'.
bool IsNameChar(char c) {
  return IsAlpha(c) || (c >= '0' && c <= '9') || c == ':' || c == '_' || c == '-' || c == '.';
}
// ASCII-only, so names containing other bytes keep them unchanged.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

// Elements whose content is text up to their own end tag.
constexpr std::array<std::string_view, 4> kRawTextElements = {"title", "script", "style",
                                                               "textarea"};

// Names compare case-sensitively, so 'Auml' and 'auml' are separate entries and '&AMP;' is not
// decoded.
struct NamedEntity {
  std::string_view name;
  char32_t code;
};
// The references HTML writers commonly emit; anything else is left as written.
constexpr NamedEntity kNamedEntities[] = {
    {"amp", '&'},       {"lt", '<'},         {"gt", '>'},        {"quot", '"'},
    {"apos", '\''},     {"nbsp", 0xA0},      {"copy", 0xA9},     {"reg", 0xAE},
    {"trade", 0x2122},  {"hellip", 0x2026},  {"mdash", 0x2014},  {"ndash", 0x2013},
    {"lsquo", 0x2018},  {"rsquo", 0x2019},   {"ldquo", 0x201C},  {"rdquo", 0x201D},
    {"laquo", 0xAB},    {"raquo", 0xBB},     {"shy", 0xAD},      {"deg", 0xB0},
    {"middot", 0xB7},   {"bull", 0x2022},    {"euro", 0x20AC},   {"pound", 0xA3},
    {"sect", 0xA7},     {"para", 0xB6},      {"times", 0xD7},    {"divide", 0xF7},
    {"auml", 0xE4},     {"ouml", 0xF6},      {"uuml", 0xFC},     {"Auml", 0xC4},
    {"Ouml", 0xD6},     {"Uuml", 0xDC},      {"szlig", 0xDF},    {"eacute", 0xE9},
    {"egrave", 0xE8},   {"agrave", 0xE0},    {"aacute", 0xE1},   {"ccedil", 0xE7},
    {"Eacute", 0xC9},   {"iacute", 0xED},    {"oacute", 0xF3},   {"uacute", 0xFA},
    {"ntilde", 0xF1},   {"ecirc", 0xEA},     {"ocirc", 0xF4},    {"acirc", 0xE2},
};

}  // namespace

// A linear search that returns the first match, so a duplicated attribute yields its first value;
// stored names are lower case, so a mixed-case argument never matches.
const std::string* HtmlToken::Attribute(std::string_view attributeName) const {
  for (const HtmlAttribute& attribute : attributes)
    if (attribute.name == attributeName) return &attribute.value;
  return nullptr;
}

bool HtmlTokenizer::Next(HtmlToken& token) {
  // Checked first, so a finished tokenizer keeps returning false.
  if (pos_ >= html_.size()) return false;
  token.name.clear();
  token.attributes.clear();
  token.selfClosing = false;
  // The previous start tag arms raw-text mode. An empty raw token means the end tag follows at
  // once, and that end tag is then read below as an ordinary tag.
  if (!rawTextEnd_.empty()) {
    ReadRawText(token);
    if (!token.raw.empty()) return true;
    if (pos_ >= html_.size()) return false;
  }
  // On failure ReadTag leaves pos_ at the '<', and ReadText takes that byte as text.
  if (html_[pos_] == '<' && ReadTag(token)) return true;
  ReadText(token);
  return true;
}

void HtmlTokenizer::ReadText(HtmlToken& token) {
  // The first byte is always text here (it may be a "<" that starts no tag).
  std::size_t start = pos_;
  // Searching from one byte on guarantees progress, so Next never loops on a rejected '<'.
  std::size_t end = html_.find('<', pos_ + 1);
  if (end == std::string_view::npos) end = html_.size();
  token.kind = HtmlToken::Text;
  token.raw = html_.substr(start, end - start);
  pos_ = end;
}

void HtmlTokenizer::ReadRawText(HtmlToken& token) {
  std::size_t start = pos_;
  std::size_t at = pos_;
  std::size_t end = html_.size();
  // Looks at each '</' for the element name, matched case-insensitively and followed by a non-name
  // character. Inside a script, '</scripts' and '</p' stay text, while '</SCRIPT >' ends it.
  while ((at = html_.find("</", at)) != std::string_view::npos) {
    std::string_view rest = html_.substr(at + 2);
    if (rest.size() >= rawTextEnd_.size() &&
        LowerCopy(rest.substr(0, rawTextEnd_.size())) == rawTextEnd_ &&
        (rest.size() == rawTextEnd_.size() || !IsNameChar(rest[rawTextEnd_.size()]))) {
      // The end tag is left unread, so the next Next call returns it as an EndTag.
      end = at;
      break;
    }
    at += 2;
  }
  // Cleared even when no end tag was found; in that case the rest of the input becomes one text
  // token.
  rawTextEnd_.clear();
  token.kind = HtmlToken::Text;
  token.raw = html_.substr(start, end - start);
  pos_ = end;
}

bool HtmlTokenizer::ReadTag(HtmlToken& token) {
  const std::size_t start = pos_;
  const std::size_t size = html_.size();
  std::size_t at = start + 1;
  if (at >= size) return false;

  // Comments are handled before the lastClose_ test because they end at '-->'. An unclosed comment
  // runs to the end of the input.
  if (html_.compare(at, 3, "!--") == 0) {
    std::size_t close = html_.find("-->", at + 3);
    std::size_t end = close == std::string_view::npos ? size : close + 3;
    token.kind = HtmlToken::Comment;
    token.raw = html_.substr(start, end - start);
    pos_ = end;
    return true;
  }
  // Without a ">" ahead nothing can be a tag; this keeps a long tail of stray "<" linear.
  if (lastClose_ == std::string_view::npos || start > lastClose_) return false;
  // '<!DOCTYPE ...>' and '<?...?>' become Declaration tokens ending at the first '>', with no
  // regard for quotes.
  if (html_[at] == '!' || html_[at] == '?') {
    std::size_t close = html_.find('>', at);
    if (close == std::string_view::npos) return false;
    token.kind = HtmlToken::Declaration;
    token.raw = html_.substr(start, close + 1 - start);
    pos_ = close + 1;
    return true;
  }

  bool endTag = false;
  if (html_[at] == '/') {
    endTag = true;
    ++at;
  }
  // A '<' followed by a space, a digit or the end of input is not a tag, so 'a < b' stays text.
  if (at >= size || !IsAlpha(html_[at])) return false;
  std::size_t nameStart = at;
  while (at < size && IsNameChar(html_[at])) ++at;
  std::string name = LowerCopy(html_.substr(nameStart, at - nameStart));

  std::vector<HtmlAttribute> attributes;
  bool selfClosing = false;
  for (;;) {
    while (at < size && IsSpace(html_[at])) ++at;
    if (at >= size) return false;  // never closed: the "<" is text
    char c = html_[at];
    if (c == '>') {
      ++at;
      break;
    }
    if (c == '/') {
      ++at;
      // A '/' not followed by '>' is skipped, so '<a / href=x>' still reads href.
      if (at < size && html_[at] == '>') {
        selfClosing = true;
        ++at;
        break;
      }
      continue;
    }
    if (c == '<') return false;  // "<b <i>": the first "<" was text after all
    std::size_t attrStart = at;
    while (at < size && !IsSpace(html_[at]) && html_[at] != '=' && html_[at] != '>' &&
           html_[at] != '/' && html_[at] != '<')
      ++at;
    if (at == attrStart) {  // a lone "=" or similar: skip it
      ++at;
      continue;
    }
    HtmlAttribute attribute;
    attribute.name = LowerCopy(html_.substr(attrStart, at - attrStart));
    // Whitespace may surround '=', so 'width = 10' gives width=10. Without '=' the value stays
    // empty, as in 'checked'.
    std::size_t look = at;
    while (look < size && IsSpace(html_[look])) ++look;
    if (look < size && html_[look] == '=') {
      at = look + 1;
      while (at < size && IsSpace(html_[at])) ++at;
      if (at >= size) return false;
      char quote = html_[at];
      if (quote == '"' || quote == '\'') {
        // The closing quote is searched across '>' and newlines, so a quoted value may contain
        // '>'.
        std::size_t close = html_.find(quote, at + 1);
        if (close != std::string_view::npos) {
          attribute.value = std::string(html_.substr(at + 1, close - at - 1));
          at = close + 1;
        } else {  // an unmatched quote: the value ends where the tag does
          std::size_t tagEnd = html_.find('>', at + 1);
          if (tagEnd == std::string_view::npos) return false;
          attribute.value = std::string(html_.substr(at + 1, tagEnd - at - 1));
          // Leaving at on the '>' lets the next pass of the loop end the tag there.
          at = tagEnd;
        }
      } else {
        std::size_t valueStart = at;
        while (at < size && !IsSpace(html_[at]) && html_[at] != '>') ++at;
        attribute.value = std::string(html_.substr(valueStart, at - valueStart));
      }
    }
    // End tags are parsed the same way, but their attributes are discarded.
    if (!endTag) attributes.push_back(std::move(attribute));
  }

  token.kind = endTag ? HtmlToken::EndTag : HtmlToken::StartTag;
  token.raw = html_.substr(start, at - start);
  token.name = std::move(name);
  token.attributes = std::move(attributes);
  token.selfClosing = selfClosing;
  pos_ = at;
  // Only a start tag that is not self-closing enters raw-text mode, so '<title/>' does not swallow
  // the rest of the input.
  if (!endTag && !selfClosing &&
      std::find(kRawTextElements.begin(), kRawTextElements.end(), token.name) !=
          kRawTextElements.end())
    rawTextEnd_ = token.name;
  return true;
}

void AppendCodePointUtf8(std::string& out, char32_t code) {
  // Out-of-range values and surrogates become U+FFFD before encoding. For example, 0x20AC encodes
  // as E2 82 AC.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string DecodeHtmlEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '&') {
      out += c;
      ++i;
      continue;
    }
    std::size_t semicolon = text.find(';', i + 1);
    // An '&' with no ';' after it, or with more than 11 characters before the ';', is copied as
    // is, so 'AT&T' stays.
    if (semicolon == std::string_view::npos || semicolon - i > 12) {
      out += c;
      ++i;
      continue;
    }
    std::string_view body = text.substr(i + 1, semicolon - i - 1);
    bool decoded = false;
    if (body.size() >= 2 && body[0] == '#') {
      // Only '#x' or '#X' selects hex. '&#x;' has no digits and '&#;' matches no name, so both
      // stay as written.
      bool hex = body[1] == 'x' || body[1] == 'X';
      std::string_view digits = body.substr(hex ? 2 : 1);
      uint32_t value = 0;
      bool valid = !digits.empty();
      for (char d : digits) {
        int v = (d >= '0' && d <= '9')                 ? d - '0'
                : hex && (d >= 'a' && d <= 'f')        ? d - 'a' + 10
                : hex && (d >= 'A' && d <= 'F')        ? d - 'A' + 10
                                                       : -1;
        // The check comes before each multiply, so value never wraps. '&#x110000;' passes 0x10FFFF
        // only on its last digit and becomes U+FFFD, while '&#x1100000;' stays as written.
        if (v < 0 || value > 0x10FFFF) {
          valid = false;
          break;
        }
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      }
      // '&#0;' stays as written rather than producing a NUL.
      if (valid && value != 0) {
        AppendCodePointUtf8(out, value);
        decoded = true;
      }
    } else {
      for (const NamedEntity& entity : kNamedEntities) {
        if (entity.name == body) {
          AppendCodePointUtf8(out, entity.code);
          decoded = true;
          break;
        }
      }
    }
    // On failure only the '&' is emitted and scanning resumes right after it, so '&&amp;' gives
    // '&&'.
    if (decoded) {
      i = semicolon + 1;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}
