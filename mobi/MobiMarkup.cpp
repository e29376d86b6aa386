/*
 * Converts lenient HTML into the MOBI markup subset in two passes over the tokens. The first pass
 * only collects every a name and id, so links can be checked against anchors that appear later.
 * The second pass writes body_ front to back and keeps a stack of open elements whose start and
 * end offsets let empty ones be dropped and whose order forces correct nesting. Links to anchors
 * and the guide's table of contents are written as fixed-width zero placeholders and patched once
 * every anchor offset is known, so no recorded offset ever moves. Page breaks, collapsed spaces
 * and anchors share the flags pendingBreak_, blockStart_, lastSpace_ and anchorMark_, which let
 * white space and breaks with nothing visible after them be dropped.
 */
#include "mobi/MobiMarkup.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace {

enum class TagKind {
  Inline,     // b, i
  Block,      // p, h1-h6
  List,       // ul
  ListItem,   // li
  Break,      // br
  Image,      // img
  Anchor,     // a
  Rule,       // hr: a page break
  Separator,  // table cells: a space between their texts
  Skip,       // script, style: dropped with their content
  Head,       // elements that only belong in the head
};

struct TagRule {
  std::string_view source;
  TagKind kind;
  std::string_view output;
};

// What each input element becomes. Elements not listed are dropped and their text kept.
constexpr TagRule kTagRules[] = {
    {"b", TagKind::Inline, "b"},          {"strong", TagKind::Inline, "b"},
    {"i", TagKind::Inline, "i"},          {"em", TagKind::Inline, "i"},
    {"cite", TagKind::Inline, "i"},       {"var", TagKind::Inline, "i"},
    {"dfn", TagKind::Inline, "i"},        {"p", TagKind::Block, "p"},
    {"h1", TagKind::Block, "h1"},         {"h2", TagKind::Block, "h2"},
    {"h3", TagKind::Block, "h3"},         {"h4", TagKind::Block, "h4"},
    {"h5", TagKind::Block, "h5"},         {"h6", TagKind::Block, "h6"},
    {"div", TagKind::Block, "p"},         {"blockquote", TagKind::Block, "p"},
    {"center", TagKind::Block, "p"},      {"pre", TagKind::Block, "p"},
    {"address", TagKind::Block, "p"},     {"section", TagKind::Block, "p"},
    {"article", TagKind::Block, "p"},     {"header", TagKind::Block, "p"},
    {"footer", TagKind::Block, "p"},      {"nav", TagKind::Block, "p"},
    {"aside", TagKind::Block, "p"},       {"figure", TagKind::Block, "p"},
    {"figcaption", TagKind::Block, "p"},  {"main", TagKind::Block, "p"},
    {"table", TagKind::Block, "p"},       {"caption", TagKind::Block, "p"},
    {"tr", TagKind::Block, "p"},          {"dl", TagKind::Block, "p"},
    {"dt", TagKind::Block, "p"},          {"dd", TagKind::Block, "p"},
    {"ul", TagKind::List, "ul"},          {"ol", TagKind::List, "ul"},
    {"li", TagKind::ListItem, "li"},      {"br", TagKind::Break, "br"},
    {"img", TagKind::Image, "img"},       {"a", TagKind::Anchor, "a"},
    {"hr", TagKind::Rule, ""},            {"td", TagKind::Separator, ""},
    {"th", TagKind::Separator, ""},       {"script", TagKind::Skip, ""},
    {"style", TagKind::Skip, ""},         {"textarea", TagKind::Skip, ""},
    {"title", TagKind::Head, ""},         {"meta", TagKind::Head, ""},
    {"link", TagKind::Head, ""},          {"base", TagKind::Head, ""},
};

// Builds the name index once, on first use; its entries point into kTagRules, which lives for the
// whole program. Lookup is an exact byte match, so only names spelled as in the table are found.
const TagRule* FindRule(std::string_view name) {
  static const std::unordered_map<std::string_view, const TagRule*> byName = [] {
    std::unordered_map<std::string_view, const TagRule*> map;
    for (const TagRule& rule : kTagRules) map.emplace(rule.source, &rule);
    return map;
  }();
  auto it = byName.find(name);
  return it == byName.end() ? nullptr : it->second;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Text bytes written as they are: everything but white space, control bytes, "<" and "&".
constexpr auto kOrdinary = [] {
  // Bytes 0x80 and up count as ordinary, so UTF-8 sequences are copied untouched. Space (0x20) is
  // excluded and handled by the white space rules instead.
  std::array<bool, 256> table{};
  for (int c = 0x21; c < 256; ++c) table[c] = c != '<' && c != '&' && c != 0x7F;
  return table;
}();
inline bool IsOrdinary(char c) { return kOrdinary[static_cast<unsigned char>(c)]; }

// p and h1 to h6 are the elements that a new block or a page break must close.
bool IsParagraphLike(std::string_view output) {
  return output == "p" || (output.size() == 2 && output[0] == 'h' && output[1] >= '1' &&
                           output[1] <= '6');
}

bool IsAllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// True when `rest` (starting right after "&") is a character reference worth keeping as it is.
bool StartsReference(std::string_view rest) {
  std::size_t i = 0;
  // Numeric form: "&#x41;" gives rest "#x41;". i moves past '#' and 'x' to 2, the digits take it
  // to 4, and rest[4] is ';', so the reference is kept. At least one digit and a closing ';' are
  // required, so "&#;" and "&#12" without ';' get escaped. The digit scan stops at index 12.
  if (i < rest.size() && rest[i] == '#') {
    ++i;
    bool hex = i < rest.size() && (rest[i] == 'x' || rest[i] == 'X');
    if (hex) ++i;
    std::size_t digits = i;
    while (i < rest.size() && i < 12 &&
           ((rest[i] >= '0' && rest[i] <= '9') ||
            (hex && ((rest[i] >= 'a' && rest[i] <= 'f') || (rest[i] >= 'A' && rest[i] <= 'F')))))
      ++i;
    return i > digits && i < rest.size() && rest[i] == ';';
  }
  // Named form: one to 32 letters or digits followed by ';', as in "amp;". Anything longer or
  // unterminated is escaped.
  std::size_t start = i;
  while (i < rest.size() && i < 32 &&
         ((rest[i] >= 'a' && rest[i] <= 'z') || (rest[i] >= 'A' && rest[i] <= 'Z') ||
          (rest[i] >= '0' && rest[i] <= '9')))
    ++i;
  return i > start && i < rest.size() && rest[i] == ';';
}

// Leading and trailing white space is dropped, and inner runs become one space: "  a \n b " gives
// "a b". A trailing run sets space but never reaches an append.
std::string CollapseWhitespace(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (IsSpace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// '>' and single quotes are written as they are; the result is only used inside a double-quoted
// href.
std::string EscapeAttribute(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '"')
      out += "&quot;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

bool IsExternalLink(std::string_view href) {
  for (std::string_view scheme : {"http://", "https://", "mailto:", "ftp://"}) {
    if (href.size() >= scheme.size()) {
      bool same = true;
      for (std::size_t k = 0; k < scheme.size() && same; ++k)
        same = (href[k] | 0x20) == (scheme[k] | 0x20) || href[k] == scheme[k];
      if (same) return true;
    }
  }
  return false;
}

// Zero-padded to kFileposDigits, so 1234 becomes "0000001234". A placeholder written as
// FormatFilepos(0) can therefore be overwritten in place without shifting any later byte.
std::string FormatFilepos(std::size_t value) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%0*zu", MobiMarkup::kFileposDigits, value);
  return digits;
}

}  // namespace

MobiMarkup::MobiMarkup(bool keepWhitespace, ImageResolver resolver)
    : keepWhitespace_(keepWhitespace), resolver_(std::move(resolver)) {}

// First pass: keeps the decoded names of a elements and the ids of any start tag, so OpenAnchor
// can write a filepos link to an anchor that appears later in the file. Offsets are not known yet;
// only names are kept.
void MobiMarkup::CollectAnchorNames(std::string_view html) {
  HtmlTokenizer tokenizer(html);
  HtmlToken token;
  while (tokenizer.Next(token)) {
    if (token.kind != HtmlToken::StartTag) continue;
    if (token.name == "a")
      if (const std::string* name = token.Attribute("name"))
        knownAnchors_.insert(DecodeHtmlEntities(*name));
    if (const std::string* id = token.Attribute("id")) knownAnchors_.insert(DecodeHtmlEntities(*id));
  }
}

MobiDocument MobiMarkup::Convert(std::string_view html) {
  CollectAnchorNames(html);
  body_.reserve(html.size() + html.size() / 16 + 256);

  // The head comes first; its guide entry is filled in at the end. Writing it now keeps every
  // offset final as the body is written, so the text is never copied or shifted.
  body_ = "<html><head>";
  std::size_t tocDigits = std::string::npos;
  if (knownAnchors_.count("outline")) {
    body_ += "<guide><reference type=\"toc\" title=\"Table of Contents\" filepos=";
    // tocDigits marks the first placeholder digit; npos means no guide was written and nothing is
    // patched later.
    tocDigits = body_.size();
    body_ += FormatFilepos(0);
    body_ += " /></guide>";
  }
  body_ += "</head><body>";
  // The offset just past "<body>", given to links whose anchor never received an offset.
  const std::size_t bodyStart = body_.size();

  HtmlTokenizer tokenizer(html);
  HtmlToken token;
  while (tokenizer.Next(token)) {
    switch (token.kind) {
      case HtmlToken::Text:
        // Title text is gathered raw and decoded once at the end. Text inside a skipped element or
        // the head is dropped.
        if (inTitle_)
          title_ += token.raw;
        else if (!skipping_ && !inHead_)
          Text(token.raw);
        break;
      case HtmlToken::StartTag:
        StartTag(token);
        break;
      case HtmlToken::EndTag:
        EndTag(token);
        break;
      case HtmlToken::Comment:
      case HtmlToken::Declaration:
        break;
    }
  }
  // Closes every element still open so the body ends well nested.
  if (!stack_.empty()) CloseAt(0, false);
  TrimTrailingSpace();
  // A break or white space with nothing after it would only add an empty page.
  pendingBreak_ = false;
  pendingSpace_.clear();
  body_ += "</body></html>";

  if (tocDigits != std::string::npos) {
    // An "outline" anchor that only stood where nothing is written leaves the body's start.
    auto outline = anchors_.find("outline");
    document_.tableOfContents = outline != anchors_.end() ? outline->second : bodyStart;
    // Offsets were taken in body_ with the head included, which is the text that filepos values
    // address. Each replace writes exactly kFileposDigits over the same count, so no other offset
    // moves.
    body_.replace(tocDigits, kFileposDigits, FormatFilepos(document_.tableOfContents));
  }
  for (const Fixup& fixup : fixups_) {
    auto target = anchors_.find(fixup.target);
    // Every target was seen in the first pass; one that stood where nothing is written (in
    // the head, inside a script) leads to the body's start.
    std::size_t offset = target != anchors_.end() ? target->second : bodyStart;
    body_.replace(fixup.position, kFileposDigits, FormatFilepos(offset));
  }
  document_.links = fixups_.size();
  document_.title = CollapseWhitespace(DecodeHtmlEntities(title_));
  document_.text = std::move(body_);
  // document_ is moved out, so each object converts only once.
  return std::move(document_);
}

void MobiMarkup::StartTag(const HtmlToken& token) {
  const std::string& name = token.name;
  if (name == "html") return;
  if (name == "head") {
    inHead_ = true;
    return;
  }
  if (name == "body") {
    inHead_ = false;
    return;
  }
  const TagRule* rule = FindRule(name);
  if (rule && rule->kind == TagKind::Head) {
    if (name == "title") {
      // A self-closing title has no text to collect, so the flag stays off.
      inTitle_ = !token.selfClosing;
    } else if (name == "meta") {
      const std::string* metaName = token.Attribute("name");
      const std::string* content = token.Attribute("content");
      if (metaName && content && !metaName->empty()) {
        MobiMetaEntry entry;
        entry.name = *metaName;
        // ASCII-only lowercasing: "Description" becomes "description". The content is decoded and
        // has its white space collapsed.
        for (char& c : entry.name)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        entry.content = CollapseWhitespace(DecodeHtmlEntities(*content));
        document_.meta.push_back(std::move(entry));
      }
    }
    return;
  }
  if (rule && rule->kind == TagKind::Skip) {
    // Skipping ends at the next script, style or textarea end tag; nesting is not counted.
    skipping_ = !token.selfClosing;
    return;
  }
  // Content in the head means the body has begun, as browsers read it.
  if (inHead_) inHead_ = false;
  // An id on an a element is recorded by OpenAnchor, together with its name, after any open anchor
  // has been closed.
  if (const std::string* id = token.Attribute("id"))
    if (name != "a") RecordAnchor(DecodeHtmlEntities(*id));
  if (!rule) return;

  switch (rule->kind) {
    case TagKind::Inline:
      // A self-closing b or i would only write an empty pair, so nothing is opened.
      if (!token.selfClosing) OpenInline(name, rule->output);
      break;
    case TagKind::Block:
    case TagKind::List:
      OpenBlock(name, rule->output);
      // A self-closing block is closed at once; with nothing inside it, CloseAt removes its start
      // tag again.
      if (token.selfClosing) CloseAt(stack_.size() - 1, false);
      break;
    case TagKind::ListItem: {
      // A new item ends the previous one of the same list.
      for (std::size_t k = stack_.size(); k-- > 0;) {
        // The search stops at the nearest list, so an item of a nested list never closes an item
        // of the outer list.
        if (stack_[k].output == "ul") break;
        if (stack_[k].output == "li") {
          CloseAt(k, false);
          break;
        }
      }
      FlushPendingBreak();
      const std::size_t start = body_.size();
      Emit("<li>");
      Push(name, "li", start);
      blockStart_ = true;
      break;
    }
    case TagKind::Break:
      FlushPendingBreak();
      // A collapsed space before the break would sit unseen at the end of the line.
      TrimTrailingSpace();
      Emit("<br/>");
      blockStart_ = true;
      break;
    case TagKind::Image:
      Image(token);
      break;
    case TagKind::Anchor:
      OpenAnchor(token);
      break;
    case TagKind::Rule:
      PageBreak();
      break;
    case TagKind::Separator:
      // Keeps cell texts apart; in collapsing mode, Text turns this into at most one space.
      Text(" ");
      break;
    case TagKind::Skip:
    case TagKind::Head:
      break;
  }
}

void MobiMarkup::EndTag(const HtmlToken& token) {
  const std::string& name = token.name;
  if (name == "head") {
    inHead_ = false;
    return;
  }
  if (name == "title") {
    inTitle_ = false;
    return;
  }
  // Any of the three end tags ends skipping, whichever of them started it.
  if (name == "script" || name == "style" || name == "textarea") {
    skipping_ = false;
    return;
  }
  if (name == "body" || name == "html") return;
  // With b and i open, "</b>" closes i, then b, and opens i again, so "<b><i>x</b>y</i>" writes
  // "<b><i>x</i></b><i>y</i>". An end tag with no matching open element is ignored.
  for (std::size_t k = stack_.size(); k-- > 0;) {
    if (stack_[k].source == name) {
      const TagRule* rule = FindRule(name);
      CloseAt(k, rule && rule->kind == TagKind::Inline);
      return;
    }
    // An end tag does not reach through a list into the elements around it.
    if (stack_[k].output == "ul" && name != "ul" && name != "ol") return;
  }
}

// end is the size after the start tag, so CloseAt can tell that the element received no content
// when body_ has not grown since.
void MobiMarkup::Push(const std::string& source, std::string_view output, std::size_t start) {
  stack_.push_back({source, std::string(output), start, body_.size()});
}

void MobiMarkup::OpenInline(const std::string& source, std::string_view output) {
  FlushPendingBreak();
  const std::size_t start = body_.size();
  Emit("<");
  Emit(output);
  Emit(">");
  Push(source, output, start);
}

// Stops at a list or an item, so a block opened inside li does not close a paragraph that encloses
// the list.
void MobiMarkup::CloseParagraph() {
  for (std::size_t k = stack_.size(); k-- > 0;) {
    if (stack_[k].output == "ul" || stack_[k].output == "li") return;
    if (IsParagraphLike(stack_[k].output)) {
      CloseAt(k, false);
      return;
    }
  }
}

void MobiMarkup::OpenBlock(const std::string& source, std::string_view output) {
  CloseParagraph();
  FlushPendingBreak();
  // Removes the collapsed space left at the end of the previous text before the new block's start
  // tag is written.
  TrimTrailingSpace();
  const std::size_t start = body_.size();
  Emit("<");
  Emit(output);
  Emit(">");
  Push(source, output, start);
  blockStart_ = true;
}

void MobiMarkup::CloseAt(std::size_t index, bool reopenInline) {
  std::vector<OpenElement> reopen;
  while (stack_.size() > index) {
    OpenElement element = std::move(stack_.back());
    stack_.pop_back();
    // An element is dropped only when nothing followed its start tag and the last anchor lies
    // before its start. Offsets only grow, so the last anchor is the latest one, and cutting body_
    // back past it would leave its offset beyond the text. a is never dropped, because its stack
    // offsets are not tracked and a link's placeholder must stay for its fixup.
    if (!element.output.empty() && body_.size() == element.end && anchorMark_ <= element.start &&
        element.output != "a") {
      body_.resize(element.start);  // an element left empty is dropped
    } else if (!element.output.empty()) {
      if (IsParagraphLike(element.output) || element.output == "li") TrimTrailingSpace();
      Emit("</");
      Emit(element.output);
      Emit(">");
      if (IsParagraphLike(element.output) || element.output == "ul" || element.output == "li")
        blockStart_ = true;
    }
    // Only inline elements above the target are reopened, never the target itself. They are opened
    // again in their original order after all the closing tags.
    if (stack_.size() > index && reopenInline &&
        (element.output == "b" || element.output == "i"))
      reopen.push_back(std::move(element));
  }
  for (auto it = reopen.rbegin(); it != reopen.rend(); ++it) OpenInline(it->source, it->output);
}

void MobiMarkup::OpenAnchor(const HtmlToken& token) {
  // Anchors do not nest: a new one ends the open one.
  for (std::size_t k = stack_.size(); k-- > 0;) {
    if (stack_[k].source == "a") {
      CloseAt(k, true);
      break;
    }
  }
  if (const std::string* name = token.Attribute("name")) RecordAnchor(DecodeHtmlEntities(*name));
  if (const std::string* id = token.Attribute("id")) RecordAnchor(DecodeHtmlEntities(*id));

  std::string output;
  // A "#name" link gets a filepos placeholder only when name was seen in the first pass. Other
  // local targets and unlisted schemes keep their text but write no a tag.
  if (const std::string* href = token.Attribute("href")) {
    std::string target = DecodeHtmlEntities(*href);
    if (!target.empty() && target[0] == '#' && knownAnchors_.count(target.substr(1))) {
      FlushPendingBreak();
      Emit("<a filepos=");
      // The fixup records the offset of the first placeholder digit, right after "<a filepos=".
      fixups_.push_back({body_.size(), target.substr(1)});
      Emit(FormatFilepos(0));
      Emit(">");
      output = "a";
    } else if (IsExternalLink(target)) {
      FlushPendingBreak();
      Emit("<a href=\"");
      Emit(EscapeAttribute(target));
      Emit("\">");
      output = "a";
    }
  }
  // The entry is pushed even with empty output, so a matching </a> has something to close. Its
  // offsets stay 0 because CloseAt never drops an a.
  if (!token.selfClosing)
    stack_.push_back({"a", std::move(output), 0, 0});
  else if (!output.empty())
    Emit("</a>");
}

void MobiMarkup::Image(const HtmlToken& token) {
  const std::string* src = token.Attribute("src");
  if (!src || !resolver_) return;
  uint32_t index = resolver_(DecodeHtmlEntities(*src));
  if (index == 0) return;
  FlushPendingBreak();
  char markup[48];
  // Index 7 is written as recindex="00007".
  std::snprintf(markup, sizeof markup, "<img recindex=\"%05u\" />", index);
  Emit(markup);
  blockStart_ = false;
  // The first resolved image while page_ is 1 becomes the cover; page_ moves with page breaks and
  // numeric anchors.
  if (page_ == 1 && document_.coverImage == 0) document_.coverImage = index;
}

void MobiMarkup::PageBreak() {
  // A page break ends the paragraph and formatting it interrupts.
  for (std::size_t k = 0; k < stack_.size(); ++k) {
    const std::string& output = stack_[k].output;
    if (IsParagraphLike(output) || output == "b" || output == "i" || stack_[k].source == "a") {
      CloseAt(k, false);
      break;
    }
  }
  // Two breaks in a row both survive: the earlier one is written out before the new one is held
  // back.
  if (pendingBreak_) FlushPendingBreak();
  TrimTrailingSpace();
  // The break is written only when later content flushes it, so a break at the very end of the
  // book disappears.
  pendingBreak_ = true;
  pendingSpace_.clear();
  ++page_;
}

void MobiMarkup::RecordAnchor(const std::string& name) {
  if (name.empty()) return;
  // Flushing first places the anchor after a pending page break, at the start of the new page.
  FlushPendingBreak();
  // emplace keeps the first offset when a name repeats.
  anchors_.emplace(name, body_.size());
  anchorMark_ = body_.size() + 1;
  // A name of one to eight digits, such as "12", sets the page number; the length limit keeps stoi
  // within int range.
  if (IsAllDigits(name) && name.size() < 9) page_ = std::stoi(name);
}

void MobiMarkup::FlushPendingBreak() {
  if (!pendingBreak_) return;
  pendingBreak_ = false;
  body_ += "<mbp:pagebreak/>";
  // White space held behind the break in -nomin mode goes after the marker.
  body_ += pendingSpace_;
  pendingSpace_.clear();
  blockStart_ = true;
}

void MobiMarkup::Emit(std::string_view markup) { body_.append(markup); }

void MobiMarkup::TrimTrailingSpace() {
  // Only a space that Text wrote as collapsed is removed. It is kept when an anchor was recorded
  // right after it (anchorMark_ beyond body_.size()), so that anchor's offset still lies within
  // the text.
  if (lastSpace_ && !body_.empty() && body_.back() == ' ' && anchorMark_ <= body_.size()) {
    body_.pop_back();
    lastSpace_ = false;
  }
}

void MobiMarkup::AppendEscaped(char c, std::string_view rest) {
  if (c == '<') {
    body_ += "&lt;";
  } else if (c == '&' && !StartsReference(rest)) {
    body_ += "&amp;";
  } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
    // Other control characters are not text.
  } else {
    body_ += c;
  }
}

void MobiMarkup::Text(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (keepWhitespace_) {
    // White space alone after a pending break is held back, so a break followed only by white
    // space at the end can still be dropped.
    if (pendingBreak_ && std::all_of(p, end, IsSpace)) {
      pendingSpace_.append(text);
      return;
    }
    FlushPendingBreak();
    // Runs of ordinary bytes and white space are copied whole. Each other byte goes through
    // AppendEscaped with the remaining text, for the reference check, and p moves one byte past
    // it.
    while (p < end) {
      const char* run = p;
      while (run < end && (IsOrdinary(*run) || IsSpace(*run))) ++run;
      body_.append(p, static_cast<std::size_t>(run - p));
      if (run < end) AppendEscaped(*run, std::string_view(run + 1, static_cast<std::size_t>(end - run - 1)));
      p = run + (run < end ? 1 : 0);
    }
    blockStart_ = false;
    lastSpace_ = false;
    return;
  }
  // After "x", the text "  a  b " writes " a b" and then one trailing space with lastSpace_ set; a
  // following "c" then gives "x a b c". At a block start, the leading space is left out.
  bool space = false;
  while (p < end) {
    if (IsSpace(*p)) {
      space = true;
      ++p;
      continue;
    }
    FlushPendingBreak();
    // A space is written only between visible text: not at a block start, and not after a trailing
    // space that is already written.
    if (space && !blockStart_ && !lastSpace_) body_ += ' ';
    space = false;
    // Ordinary text is copied a run at a time; only "<", "&" and control bytes need a look.
    const char* run = p;
    while (run < end) {
      if (IsOrdinary(*run)) {
        ++run;
      } else if (*run == ' ' && run + 1 < end && IsOrdinary(run[1])) {
        run += 2;  // a single space between words needs no collapsing
      } else {
        break;
      }
    }
    if (run > p) {
      body_.append(p, static_cast<std::size_t>(run - p));
      p = run;
    } else {
      AppendEscaped(*p, std::string_view(p + 1, static_cast<std::size_t>(end - p - 1)));
      ++p;
    }
    blockStart_ = false;
    lastSpace_ = false;
  }
  // A trailing run is kept as one space: the next text may continue the sentence.
  if (space && !blockStart_ && !pendingBreak_ && !lastSpace_) {
    body_ += ' ';
    lastSpace_ = true;
  }
}
