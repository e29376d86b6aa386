/*
 * Writes a flow as one HTML page while blocks arrive. BeginFlow opens the page and its head,
 * AddBlock writes each block, and EndFlow closes what is still open and adds a summary comment.
 * List items are left open until the next block shows where they end. lists_ keeps one entry per
 * open list, true for a numbered one, and CloseLists unwinds them. Every piece of document text
 * goes through Escape.
 */
#include "reflow/FlowHtmlPrinter.h"

#include <cmath>

// Works byte by byte: bytes of multibyte UTF-8 characters are all 0x80 or above and pass
// unchanged. For example, "a<b" becomes "a&lt;b".
std::string FlowHtmlPrinter::Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control characters other than tab and line breaks are no text.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
          out += c;
        }
    }
  }
  return out;
}

void FlowHtmlPrinter::BeginFlow(const DocumentContent& document) {
  // An untitled document takes its file name as the title.
  const std::string title = document.title.empty() ? document.fileName : document.title;
  out_ << "<!DOCTYPE html>\n<html";
  if (!document.language.empty()) out_ << " lang=\"" << Escape(document.language) << '"';
  out_ << ">\n<head>\n<meta charset=\"utf-8\">\n<title>" << Escape(title) << "</title>\n"
       << "<style>.page{color:#888;font-size:small} figure{border:1px dashed #888;margin:1em 0}"
          " pre{background:#f4f4f4}</style>\n</head>\n<body>\n";
}

// Closes the innermost lists first until `depth` remain. Each close also ends that list's last
// item, which AddBlock left open.
void FlowHtmlPrinter::CloseLists(size_t depth) {
  while (lists_.size() > depth) {
    out_ << (lists_.back() ? "</li></ol>\n" : "</li></ul>\n");
    lists_.pop_back();
  }
}

void FlowHtmlPrinter::WriteSpans(const std::vector<FlowSpan>& spans) {
  for (const FlowSpan& s : spans) {
    std::string open, close;
    // An external uri takes precedence over an internal page target. Page links aim at the ids
    // that page markers write.
    if (!s.uri.empty()) {
      open += "<a href=\"" + Escape(s.uri) + "\">";
      close = "</a>" + close;
    } else if (s.targetPage > 0) {
      open += "<a href=\"#page-" + std::to_string(s.targetPage) + "\">";
      close = "</a>" + close;
    }
    // Closing tags are prepended, so the tags nest properly: a bold italic link opens a, b, i and
    // closes i, b, a.
    static const struct {
      uint8_t bit;
      const char* tag;
    } kTags[] = {{kStyleBold, "b"},
                 {kStyleItalic, "i"},
                 {kStyleMonospace, "code"},
                 {kStyleSuperscript, "sup"},
                 {kStyleSubscript, "sub"}};
    for (const auto& t : kTags) {
      if (s.style & t.bit) {
        open += std::string("<") + t.tag + ">";
        close = std::string("</") + t.tag + ">" + close;
      }
    }
    std::string text;
    // Escaping comes first so that the inserted <br> stays markup. The separator's bytes pass
    // through Escape unchanged.
    AppendWithLineBreaks(text, Escape(s.text), "<br>");
    out_ << open << text << close;
  }
}

void FlowHtmlPrinter::AddBlock(FlowBlock&& block) {
  if (block.kind == FlowBlockKind::PageMarker) {
    // Page markers sit between blocks, also inside a list.
    out_ << "<a id=\"page-" << block.page << "\" class=\"page\">[page " << block.page;
    if (!block.label.empty()) out_ << " \xE2\x80\x9C" << Escape(block.label) << "\xE2\x80\x9D";
    out_ << "]</a>\n";
    return;
  }
  // Any block other than a list item or page marker ends all open lists.
  if (block.kind != FlowBlockKind::ListItem) CloseLists(0);
  switch (block.kind) {
    case FlowBlockKind::Heading: {
      // Clamps the level into 1..3: level 0 gives h1 and level 5 gives h3.
      const int level = block.level < 1 ? 1 : (block.level > 3 ? 3 : block.level);
      out_ << "<h" << level;
      if (block.outlineEntry >= 0) out_ << " id=\"outline-" << block.outlineEntry << '"';
      out_ << '>';
      WriteSpans(block.spans);
      out_ << "</h" << level << ">\n";
      break;
    }
    case FlowBlockKind::Paragraph:
      out_ << "<p>";
      WriteSpans(block.spans);
      out_ << "</p>\n";
      break;
    case FlowBlockKind::ListItem: {
      const size_t depth = static_cast<size_t>(block.level < 1 ? 1 : block.level);
      if (lists_.size() > depth) CloseLists(depth);
      // Same depth but a different kind of list: that list is closed and a new one is opened
      // below. Example: open [unordered] and an ordered item at level 1 gives </li></ul> then
      // <ol>.
      if (lists_.size() == depth && lists_.back() != block.ordered) CloseLists(depth - 1);
      // Same list: only the previous item is ended. A deeper item instead opens new lists inside
      // the still-open item.
      if (lists_.size() == depth) {
        out_ << "</li>\n";
      }
      while (lists_.size() < depth) {
        out_ << (block.ordered ? "<ol>\n" : "<ul>\n");
        lists_.push_back(block.ordered);
      }
      out_ << "<li data-marker=\"" << Escape(block.marker) << "\">";
      WriteSpans(block.spans);
      break;
    }
    case FlowBlockKind::Code:
      out_ << "<pre>";
      for (size_t i = 0; i < block.lines.size(); ++i) {
        out_ << (i ? "\n" : "") << Escape(block.lines[i]);
      }
      out_ << "</pre>\n";
      break;
    case FlowBlockKind::Figure: {
      // Rounds the share to a whole percent: 0.456 gives 46%.
      const int percent = static_cast<int>(std::lround(block.relativeWidth * 100));
      out_ << (block.image.formula ? "<figure class=\"formula\">" : "<figure>") << "<img alt=\"";
      // For a formula, alt holds its text and the pixel size moves to data-size; for other
      // figures, the size is the alt text.
      if (block.image.formula) out_ << Escape(block.image.formulaText) << "\" data-size=\"";
      out_ << "image " << block.image.pixelWidth << "x" << block.image.pixelHeight
           << "\" style=\"width:" << percent << "%\" data-width=\"" << percent << "%\">";
      if (!block.spans.empty()) {
        out_ << "<figcaption>";
        WriteSpans(block.spans);
        out_ << "</figcaption>";
      }
      out_ << "</figure>\n";
      break;
    }
    // Page markers already returned above; this case keeps the switch complete.
    case FlowBlockKind::PageMarker:
      break;
  }
}

void FlowHtmlPrinter::EndFlow(const FlowSummary& summary) {
  // Lists still open at the end of the flow are closed before the body ends.
  CloseLists(0);
  out_ << "<!-- pages " << summary.pages << ", words " << summary.words << ", figures "
       << summary.figures << ", language " << (summary.language.empty() ? "?" : summary.language)
       << " -->\n</body>\n</html>\n";
}
