// Turns lenient HTML into the markup subset MOBI readers understand.
//
// Keeps html, head with guide, body, p, br, b, i, h1-h6, ul/li, a and img; maps the common HTML 4
// relatives onto them (strong to b, div to p, ol to ul, ...), drops every other tag but keeps its
// text, and drops script and style entirely. Page separators (<hr>) become <mbp:pagebreak/>,
// links to anchors in the file become filepos links to the anchor's byte offset, images become
// recindex references through the caller's resolver, and an anchor named "outline" is announced
// as the table of contents in the guide. Tags are re-nested so that every element closes in the
// reverse order of opening. Text stays as written apart from white space (collapsed unless asked
// to keep it) and escaping of a stray "<" or "&".
//
// One object per conversion, any thread. Never fails: every input gives a document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mobi/HtmlTokenizer.h"

struct MobiMetaEntry {
  std::string name;     // lower case
  std::string content;  // entities decoded
};

struct MobiDocument {
  std::string text;  // the book's markup: "<html><head>...</head><body>...</body></html>"
  std::string title;  // the TITLE element, entities decoded and white space collapsed
  std::vector<MobiMetaEntry> meta;  // the named META entries in document order
  uint32_t coverImage = 0;          // recindex of the first image on page 1; 0 when none
  std::size_t tableOfContents = std::string::npos;  // offset of the outline in `text`
  std::size_t links = 0;                            // filepos links written
};

class MobiMarkup {
 public:
  // Returns the recindex (1-based) of the image `src` names, or 0 to drop the image.
  using ImageResolver = std::function<uint32_t(const std::string& src)>;

  MobiMarkup(bool keepWhitespace, ImageResolver resolver);

  // `html` must be valid UTF-8 (see ConvertToUtf8).
  MobiDocument Convert(std::string_view html);

  // Width of every filepos value; fixed so that offsets can be filled in after the text is known.
  static constexpr int kFileposDigits = 10;

 private:
  struct OpenElement {
    std::string source;  // the tag name in the input
    std::string output;  // the tag written for it; empty when nothing was written
    std::size_t start = 0;  // body_ size before and after its start tag
    std::size_t end = 0;
  };
  struct Fixup {
    std::size_t position;  // of the first digit in body_
    std::string target;
  };

  void CollectAnchorNames(std::string_view html);
  void StartTag(const HtmlToken& token);
  void EndTag(const HtmlToken& token);
  void Text(std::string_view text);
  void AppendEscaped(char c, std::string_view rest);

  void OpenBlock(const std::string& source, std::string_view output);
  void OpenInline(const std::string& source, std::string_view output);
  void OpenAnchor(const HtmlToken& token);
  void Image(const HtmlToken& token);
  void PageBreak();
  // Closes the element at `index` of the stack and everything above it; inline elements above
  // it are opened again when `reopenInline` is set.
  void CloseAt(std::size_t index, bool reopenInline);
  // Closes an open p or heading that a new block may not sit in.
  void CloseParagraph();
  void RecordAnchor(const std::string& name);
  void FlushPendingBreak();
  void Emit(std::string_view markup);
  // Drops a collapsed space at the end of a block, where it would not be seen.
  void TrimTrailingSpace();
  void Push(const std::string& source, std::string_view output, std::size_t start);

  bool keepWhitespace_;
  ImageResolver resolver_;

  MobiDocument document_;
  std::string body_;
  std::unordered_set<std::string> knownAnchors_;
  std::unordered_map<std::string, std::size_t> anchors_;  // name -> offset in body_
  std::vector<Fixup> fixups_;
  std::vector<OpenElement> stack_;
  std::string title_;
  bool inHead_ = false;
  bool inTitle_ = false;
  bool skipping_ = false;   // inside script or style
  bool blockStart_ = true;  // white space here is not rendered
  bool lastSpace_ = false;  // the last text written ends in a collapsed space
  bool pendingBreak_ = false;
  std::string pendingSpace_;  // white space held back behind a pending page break (-nomin)
  int page_ = 1;
  std::size_t anchorMark_ = 0;  // 1 + offset of the last anchor recorded; 0 when none
};
