/*
 * Builds each ground-truth layout from its true blocks. Body turns the blocks into HTML, and Page
 * wraps that HTML with paged-media CSS that sets page size, margins, running heads and page
 * numbers. The furniture strings name those heads and numbers in Normalise's form (lower case,
 * digit runs as "#"), so ScoreFlow can count the ones left in a flow.
 */
#include "tests/reflow/truth/TruthLayouts.h"

namespace {

// Only `&`, `<` and `>` are escaped, since the text goes into element content and never into an
// attribute.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

// The blocks as HTML; list items of one run share a list, deeper ones nest.
std::string Body(const std::vector<TruthBlock>& blocks, bool firstHeadingBreaks) {
  std::string html;
  std::vector<bool> lists;  // open lists, true for <ol>
  // Closes the innermost lists down to `depth`, each together with its last open item.
  auto closeTo = [&](size_t depth) {
    while (lists.size() > depth) {
      html += lists.back() ? "</li></ol>\n" : "</li></ul>\n";
      lists.pop_back();
    }
  };
  bool firstHeading = true;
  for (const TruthBlock& b : blocks) {
    // Any non-list block closes every open list.
    if (b.kind != "li") closeTo(0);
    if (b.kind == "li") {
      const size_t depth = static_cast<size_t>(b.depth);
      // A shallower item closes the deeper lists, and an item at the current depth closes the
      // previous item. A deeper item opens lists inside the still-open item, so they nest.
      // Example: depths 1, 2, 1 give `<ul><li>a`, `<ul><li>b`, `</li></ul>`, `</li>`, `<li>c`, and
      // closeTo(0) adds `</li></ul>`.
      if (lists.size() > depth) closeTo(depth);
      if (lists.size() == depth) html += "</li>\n";
      while (lists.size() < depth) {
        html += b.ordered ? "<ol>\n" : "<ul>\n";
        lists.push_back(b.ordered);
      }
      html += "<li>" + Escape(b.text);
    } else if (b.kind == "code") {
      html += "<pre>" + Escape(b.text) + "</pre>\n";
    } else if (b.kind[0] == 'h') {
      // With firstHeadingBreaks, every h1 but the first gets the new-page class, which only the
      // book's CSS turns into a page break.
      const bool breakBefore = b.kind == "h1" && firstHeadingBreaks && !firstHeading;
      html += "<" + b.kind + (breakBefore ? " class=\"new-page\"" : "") + ">" + Escape(b.text) +
              "</" + b.kind + ">\n";
      if (b.kind == "h1") firstHeading = false;
    } else {
      html += "<p>" + Escape(b.text) + "</p>\n";
    }
  }
  closeTo(0);
  return html;
}

// The lang attribute decides which language's rules weasyprint uses for `hyphens: auto`; the
// German layout passes "de".
std::string Page(const std::string& css, const std::string& body,
                 const std::string& language = "en") {
  return "<!DOCTYPE html>\n<html lang=\"" + language +
         "\">\n<head>\n<meta charset=\"utf-8\">\n<style>\n" + css + "</style>\n</head>\n<body>\n" +
         body + "</body>\n</html>\n";
}

}  // namespace

std::vector<TruthLayout> TruthLayouts() {
  std::vector<TruthLayout> layouts;

  TruthLayout book{"book", MelvilleChapters(), "", {}};
  book.html = Page(
      "@page { size: 115mm 175mm; margin: 18mm 14mm 16mm 14mm;\n"
      "  @bottom-center { content: counter(page); font: 9pt 'DejaVu Serif'; } }\n"
      "@page :left { @top-left { content: 'MOBY-DICK'; font: 8pt 'DejaVu Serif'; } }\n"
      "@page :right { @top-right { content: string(chapter); font: 8pt 'DejaVu Serif'; } }\n"
      "body { font: 9.5pt/1.3 'DejaVu Serif'; text-align: justify; hyphens: auto; }\n"
      "p { margin: 0; text-indent: 1.5em; }\n"
      "h1 { font-size: 15pt; margin: 1.5em 0 1em; string-set: chapter content(); }\n"
      "h1 + p { text-indent: 0; }\n"
      "h1.new-page { break-before: page; }\n",
      Body(book.blocks, true));
  // The left head prints the title, the right head prints the chapter's h1 text through
  // string-set, and the page number is printed at the bottom.
  book.furniture = {"moby-dick", "chapter #. loomings", "chapter #. the carpet-bag", "#"};
  layouts.push_back(book);

  TruthLayout report{"report", ThoreauReport(), "", {}};
  report.html = Page(
      "@page { size: A4; margin: 25mm 22mm;\n"
      "  @top-left { content: 'Report on Government'; font: 9pt 'DejaVu Sans'; }\n"
      "  @top-right { content: '12 July 1849'; font: 9pt 'DejaVu Sans'; }\n"
      "  @bottom-right { content: 'Page ' counter(page) ' of ' counter(pages); "
      "font: 9pt 'DejaVu Sans'; } }\n"
      "body { font: 11pt/1.35 'DejaVu Sans'; text-align: left; }\n"
      "p { margin: 0 0 0.8em; }\n"
      "h1 { font-size: 20pt; } h2 { font-size: 15pt; margin-top: 1.2em; }\n"
      "h3 { font-size: 12pt; }\n",
      Body(report.blocks, false));
  // The dated head and the "Page N of M" footer reduce to "# july #" and "page # of #" once digits
  // are normalised.
  report.furniture = {"report on government", "# july #", "page # of #"};
  layouts.push_back(report);

  TruthLayout paper{"two-column", DarwinPaper(), "", {}};
  // The first two blocks stay above the columns at full width, and the rest go into the two-column
  // div; DarwinPaper must give at least two blocks.
  std::vector<TruthBlock> head(paper.blocks.begin(), paper.blocks.begin() + 2);
  std::vector<TruthBlock> rest(paper.blocks.begin() + 2, paper.blocks.end());
  paper.html = Page(
      "@page { size: letter; margin: 20mm 18mm;\n"
      "  @bottom-center { content: counter(page); font: 9pt 'DejaVu Serif'; } }\n"
      "body { font: 9.5pt/1.25 'DejaVu Serif'; }\n"
      "h1 { font-size: 18pt; text-align: center; margin: 0 0 0.8em; }\n"
      "body > p { font-style: italic; margin: 0 3em 1.5em; text-align: justify; }\n"
      ".columns { column-count: 2; column-gap: 2em; text-align: justify; hyphens: auto; }\n"
      ".columns p { margin: 0; text-indent: 1em; }\n"
      ".columns h2 { font-size: 11pt; margin: 1em 0 0.4em; }\n",
      Body(head, false) + "<div class=\"columns\">\n" + Body(rest, false) + "</div>\n");
  paper.furniture = {"#"};
  layouts.push_back(paper);

  TruthLayout lists{"lists-and-code", FranklinListsAndCode(), "", {}};
  lists.html = Page(
      "@page { size: A5; margin: 18mm 15mm;\n"
      "  @bottom-center { content: '- ' counter(page) ' -'; font: 9pt 'DejaVu Sans'; } }\n"
      "body { font: 10pt/1.3 'DejaVu Sans'; }\n"
      "p { margin: 0 0 0.6em; } li { margin: 0.2em 0; }\n"
      "pre { font: 9pt/1.25 'DejaVu Sans Mono'; margin: 0.8em 0; }\n"
      "h1 { font-size: 16pt; } h2 { font-size: 13pt; }\n",
      Body(lists.blocks, false));
  // The footer prints "- N -", which normalises to "- # -"; the bare "#" catches a number that is
  // split from its dashes.
  lists.furniture = {"- # -", "#"};
  layouts.push_back(lists);

  // German in a narrow measure: long words, many of them hyphenated at line ends.
  TruthLayout german{"german-book", KafkaOpening(), "", {}};
  german.html = Page(
      "@page { size: 105mm 148mm; margin: 14mm 12mm;\n"
      "  @top-center { content: 'Franz Kafka'; font: 7pt 'DejaVu Serif'; }\n"
      "  @bottom-center { content: counter(page); font: 7pt 'DejaVu Serif'; } }\n"
      "body { font: 9pt/1.3 'DejaVu Serif'; text-align: justify; hyphens: auto; }\n"
      "p { margin: 0; text-indent: 1.2em; }\n"
      "h1 { font-size: 14pt; text-align: center; } h2 { font-size: 11pt; text-align: center; }\n",
      Body(german.blocks, false), "de");
  german.furniture = {"franz kafka", "#"};
  layouts.push_back(german);
  return layouts;
}
