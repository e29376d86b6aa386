/*
 * Turns a flow's printed HTML, or an ePub's XHTML, into typed text blocks and scores them against
 * the true prose blocks. ParseFlowHtml and AppendBookXhtmlBlocks both pass block text through
 * Unescape, so tags and entities are gone before scoring. ScoreFlow splits both sides into Words
 * through Plain, Light and Key, and matches them by a longest common subsequence. Recall, breaks
 * and headings come from the matched pairs. The furniture count starts from flow blocks that have
 * no matched word, and the hyphen count compares Light forms against the set of true forms.
 */
#include "tests/reflow/truth/FlowScore.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>

#include "reflow/TextScan.h"

namespace {

// Drops everything from a `<` to the next `>`, and an unclosed `<` ends the text. It turns the
// five named entities and decimal or hex character references into characters; any other `&` is
// copied as it stands. Example: "a&#xA0;b" takes the hex branch with digits "A0", so c = 160 is
// appended as UTF-8.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '<') {
      const size_t end = s.find('>', i);
      if (end == std::string::npos) break;
      i = end + 1;
      continue;
    }
    if (s[i] == '&') {
      static const std::pair<const char*, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool done = false;
      for (const auto& [name, c] : kEntities) {
        if (s.compare(i, std::char_traits<char>::length(name), name) == 0) {
          out += c;
          i += std::char_traits<char>::length(name);
          done = true;
          break;
        }
      }
      if (done) continue;
      // A character reference (&#160; &#xA0;), as UTF-8.
      const size_t semicolon = s.find(';', i);
      // A reference must end in a semicolon fewer than ten characters on, so a stray `&` far from
      // any `;` is not read as one.
      if (i + 2 < s.size() && s[i + 1] == '#' && semicolon != std::string::npos &&
          semicolon - i < 10) {
        const bool hex = s[i + 2] == 'x' || s[i + 2] == 'X';
        const std::string digits = s.substr(i + (hex ? 3 : 2), semicolon - i - (hex ? 3 : 2));
        char* end = nullptr;
        const unsigned long c = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        // The digits must be non-empty and fully consumed, and the code point must be in
        // 1..0x10FFFF; otherwise control falls through and the `&` is copied as plain text.
        if (!digits.empty() && end && *end == '\0' && c > 0 && c < 0x110000) {
          AppendUtf8(out, static_cast<char32_t>(c));
          i = semicolon + 1;
          continue;
        }
      }
    }
    out += s[i++];
  }
  return out;
}

// Typographic variants the typesetter may bring in: ligatures, curly quotes, dashes.
std::string Plain(const std::string& text) {
  static const std::pair<const char*, const char*> kMap[] = {
      {"\xEF\xAC\x80", "ff"},  {"\xEF\xAC\x81", "fi"},  {"\xEF\xAC\x82", "fl"},
      {"\xEF\xAC\x83", "ffi"}, {"\xEF\xAC\x84", "ffl"}, {"\xE2\x80\x99", "'"},
      {"\xE2\x80\x98", "'"},   {"\xE2\x80\x9C", "\""},  {"\xE2\x80\x9D", "\""},
      {"\xE2\x80\x90", "-"},   {"\xC2\xAD", ""}};
  std::string out = text;
  for (const auto& [from, to] : kMap) {
    // Every occurrence of each mapping is replaced, and `at` moves past the replacement so the
    // inserted text is never scanned again for the same pattern; a mapping to "" leaves `at` in
    // place.
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at)) {
      out.replace(at, std::char_traits<char>::length(from), to);
      at += std::char_traits<char>::length(to);
    }
  }
  return out;
}

// The hyphen is deliberately absent, so Light keeps hyphens for the hyphen count, while Key strips
// them at the ends.
bool IsPunct(char c) {
  return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == '"' ||
         c == '\'' || c == '(' || c == ')' || c == '[' || c == ']' || c == '*';
}

// Punctuation stripped at both ends, hyphens kept; lower case.
std::string Light(const std::string& raw) {
  // Example: "(Well-known," loses "(" and ",", giving "well-known"; a token made only of these
  // marks gives "".
  size_t b = 0, e = raw.size();
  while (b < e && IsPunct(raw[b])) ++b;
  while (e > b && IsPunct(raw[e - 1])) --e;
  std::string out = raw.substr(b, e - b);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The word as compared: also without hyphens at its ends.
std::string Key(const std::string& raw) {
  // Example: "re-" gives "re". A token that ends up empty, such as "--", is skipped by Words.
  std::string s = Light(raw);
  while (!s.empty() && s.back() == '-') s.pop_back();
  while (!s.empty() && s.front() == '-') s.erase(s.begin());
  return s;
}

// key is what the subsequence match compares, light is what the hyphen count compares, block
// indexes the input text vector, and blockStart marks the first kept word of its block.
struct Word {
  std::string key, light;
  int block = 0;
  bool blockStart = false;
};

std::vector<Word> Words(const std::vector<std::string>& texts) {
  std::vector<Word> words;
  for (size_t b = 0; b < texts.size(); ++b) {
    std::istringstream in(Plain(texts[b]));
    std::string raw;
    // `first` is cleared only once a word is kept, so when a block opens with punctuation-only
    // tokens, its first real word still carries the block break. A block with no words yields no
    // Word at all, so it shows no break.
    bool first = true;
    while (in >> raw) {
      Word w{Key(raw), Light(raw), static_cast<int>(b), first};
      if (w.key.empty()) continue;
      words.push_back(w);
      first = false;
    }
  }
  return words;
}

// Collapses each whitespace run to one space, drops leading and trailing space, turns each digit
// run into a single "#", and lowers case, matching the furniture strings. Example: "Page 12  of 30
// " gives "page # of #".
std::string Normalise(const std::string& text) {
  std::string out;
  bool digits = false, space = false;
  for (char c : Plain(text)) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = !out.empty();
      digits = false;
      continue;
    }
    if (space) out += ' ';
    space = false;
    if (std::isdigit(static_cast<unsigned char>(c))) {
      if (!digits) out += '#';
      digits = true;
      continue;
    }
    digits = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

// Scans from each `<`. Page anchors are counted and skipped; a known block opener takes the text
// up to its closing tag; any other tag moves on by one character.
std::vector<FlowBlockText> ParseFlowHtml(const std::string& html, int& pages) {
  std::vector<FlowBlockText> blocks;
  pages = 0;
  size_t at = 0;
  // Returns the earliest of the given markers after `from`, or html.size() when none occurs, so an
  // unclosed list item runs to the end rather than being dropped.
  auto until = [&](size_t from, std::initializer_list<const char*> ends) {
    size_t best = html.size();
    for (const char* e : ends) best = std::min(best, html.find(e, from));
    return best;
  };
  while ((at = html.find('<', at)) != std::string::npos) {
    if (html.compare(at, 12, "<a id=\"page-") == 0) {
      ++pages;
      at = html.find("</a>", at);
      continue;
    }
    std::string kind;
    size_t start = html.find('>', at) + 1, end = std::string::npos;
    if (html.compare(at, 3, "<h1") == 0 || html.compare(at, 3, "<h2") == 0 ||
        html.compare(at, 3, "<h3") == 0) {
      // Keeps "h1", "h2" or "h3" as the block kind and uses it to build the matching close tag.
      kind = html.substr(at + 1, 2);
      end = html.find("</" + kind + ">", start);
    } else if (html.compare(at, 3, "<p>") == 0) {
      kind = "p";
      end = html.find("</p>", start);
    } else if (html.compare(at, 3, "<li") == 0) {
      kind = "li";
      end = until(start, {"</li>", "<ol>", "<ul>", "<li", "<a id=\"page-"});
    } else if (html.compare(at, 5, "<pre>") == 0) {
      kind = "code";
      end = html.find("</pre>", start);
    } else if (html.compare(at, 8, "<figure>") == 0) {
      kind = "figure";
      end = html.find("</figure>", start);
    }
    if (kind.empty() || end == std::string::npos) {
      ++at;
      continue;
    }
    blocks.push_back({kind, Unescape(html.substr(start, end - start))});
    // Resuming at the close tag lets the next pass treat it as an unknown tag and step past it.
    at = end;
  }
  return blocks;
}

// Walks from `<body`, gathering the text between tags. It emits a block at every block-element tag
// and at each `br`, with the kind taken from the innermost open heading, pre, li, p or figure
// element.
void AppendBookXhtmlBlocks(const std::string& xhtml, std::vector<FlowBlockText>& blocks) {
  static const char* const kBlockElements[] = {
      "address", "blockquote", "body",    "dd",    "div", "dl", "dt", "figcaption", "figure",
      "h1",      "h2",         "h3",      "h4",    "h5",  "h6", "hr", "li",         "ol",
      "p",       "pre",        "section", "table", "td",  "th", "tr", "ul"};
  std::vector<std::string> open;  // block elements, outermost first
  std::string text;
  int markerDepth = 0;  // inside a list item's marker, by the inline elements open in it
  bool picture = false;
  const auto kindOf = [&]() -> std::string {
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
      const std::string& name = *it;
      // h4 to h6 are reported as "h3", the deepest level the flow kinds have.
      if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
        return name[1] <= '3' ? name : "h3";
      if (name == "pre") return "code";
      if (name == "li") return "li";
      if (name == "p" || name == "figure" || name == "figcaption")
        return name == "p" ? "p" : "figure";
    }
    return "p";
  };
  // Text that is only whitespace produces nothing, unless an image tag was seen since the last
  // flush; then an empty "figure" block stands for the picture.
  const auto flush = [&] {
    const std::string plain = Unescape(text);
    const bool shows = plain.find_first_not_of(" \t\r\n") != std::string::npos;
    if (shows)
      blocks.push_back({kindOf(), plain});
    else if (picture)
      blocks.push_back({"figure", ""});
    text.clear();
    picture = false;
  };
  const std::size_t body = xhtml.find("<body");
  std::size_t at = body == std::string::npos ? 0 : body;
  while (at < xhtml.size()) {
    const std::size_t tag = xhtml.find('<', at);
    if (markerDepth == 0)
      text.append(xhtml, at, (tag == std::string::npos ? xhtml.size() : tag) - at);
    if (tag == std::string::npos) break;
    const std::size_t end = xhtml.find('>', tag);
    if (end == std::string::npos) break;
    at = end + 1;
    const bool closing = xhtml[tag + 1] == '/';
    const std::size_t nameStart = tag + (closing ? 2 : 1);
    std::size_t nameEnd = nameStart;
    while (nameEnd < end && (std::isalnum(static_cast<unsigned char>(xhtml[nameEnd])))) ++nameEnd;
    std::string name = xhtml.substr(nameStart, nameEnd - nameStart);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool selfClosing = xhtml[end - 1] == '/';
    // A list item's printed marker ("1.", a bullet) is the list's numbering, which the flow
    // keeps apart from the item's text as well.
    if (markerDepth > 0 && !selfClosing) markerDepth += closing ? -1 : 1;
    if (markerDepth == 0 && !closing && !selfClosing &&
        xhtml.substr(tag, end - tag).find("class=\"marker\"") != std::string::npos)
      markerDepth = 1;
    if (name == "br") {
      flush();
      continue;
    }
    if (name == "img" || name == "image") picture = true;
    bool block = false;
    for (const char* element : kBlockElements) block = block || name == element;
    if (!block) continue;
    flush();
    if (closing) {
      // A close tag pops the innermost element of that name and everything opened inside it. A
      // close tag with no matching open element leaves the stack as it is.
      for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (*it == name) {
          open.erase(std::next(it).base(), open.end());
          break;
        }
      }
    } else if (!selfClosing) {
      open.push_back(name);
    }
  }
  // Emits any text left after the last tag.
  flush();
}

FlowScores ScoreFlow(const std::vector<TruthBlock>& truth, const std::vector<FlowBlockText>& flow,
                     const std::vector<std::string>& furniture, int pages) {
  FlowScores score;
  std::vector<std::string> truthTexts, flowTexts;
  for (const TruthBlock& b : truth) truthTexts.push_back(b.text);
  for (const FlowBlockText& b : flow) flowTexts.push_back(b.text);
  const std::vector<Word> t = Words(truthTexts), f = Words(flowTexts);
  const size_t n = t.size(), m = f.size();
  score.truthWords = static_cast<int>(n);
  score.flowWords = static_cast<int>(m);
  score.pages = pages;
  // With no true words, every ratio stays 0. The table holds uint16_t, so both word counts must
  // stay below 65535 for the subsequence lengths to fit.
  if (n == 0 || n >= 65535 || m >= 65535) return score;

  // Longest common subsequence of the words, and the pairs it matches.
  std::vector<uint16_t> table((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> uint16_t& { return table[i * (m + 1) + j]; };
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      at(i, j) = t[i].key == f[j].key ? static_cast<uint16_t>(at(i + 1, j + 1) + 1)
                                      : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::vector<std::pair<size_t, size_t>> pairs;
  std::vector<int> flowMatch(m, -1), truthMatch(n, -1);
  // Walks forward, taking a pair only where the keys match and the pair lies on an optimal path;
  // otherwise it steps to the larger remainder, preferring to skip a true word on ties. Example: t
  // = a b c and f = a x c give pairs (0,0) and (2,2), so recall is 2/3.
  for (size_t i = 0, j = 0; i < n && j < m;) {
    if (t[i].key == f[j].key && at(i, j) == at(i + 1, j + 1) + 1) {
      pairs.push_back({i, j});
      truthMatch[i] = static_cast<int>(j);
      flowMatch[j] = static_cast<int>(i);
      ++i, ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  score.recall = static_cast<double>(pairs.size()) / static_cast<double>(n);

  // Breaks between two words that follow each other in both.
  int tp = 0, fp = 0, fn = 0;
  // A break is judged only between two pairs that are adjacent on both sides. Example: with pairs
  // (4,7) and (5,8), true word 5's blockStart is compared with flow word 8's.
  for (size_t k = 1; k < pairs.size(); ++k) {
    if (pairs[k].first != pairs[k - 1].first + 1 || pairs[k].second != pairs[k - 1].second + 1)
      continue;
    const bool trueBreak = t[pairs[k].first].blockStart;
    const bool shown = f[pairs[k].second].blockStart;
    tp += trueBreak && shown;
    fp += !trueBreak && shown;
    fn += trueBreak && !shown;
  }
  // A score with no cases at all counts as 1, so a prose without breaks is not penalised.
  score.breakPrecision = tp + fp ? static_cast<double>(tp) / (tp + fp) : 1;
  score.breakRecall = tp + fn ? static_cast<double>(tp) / (tp + fn) : 1;
  score.breakF1 = score.breakPrecision + score.breakRecall > 0
                      ? 2 * score.breakPrecision * score.breakRecall /
                            (score.breakPrecision + score.breakRecall)
                      : 0;

  // Hyphens: a word left ending in one, or one inside a word the prose writes without it.
  std::set<std::string> truthForms;
  for (const Word& w : t) truthForms.insert(w.light);
  int hyphens = 0;
  // A flow word counts when its light form is not a true form, and it either ends in a hyphen (and
  // is longer than one character) or becomes a true form once every hyphen is removed. Example:
  // "whal-ing" counts if "whaling" is in the prose.
  for (const Word& w : f) {
    if (truthForms.count(w.light)) continue;
    std::string joined = w.light;
    joined.erase(std::remove(joined.begin(), joined.end(), '-'), joined.end());
    if (w.light.size() > 1 && (w.light.back() == '-' || truthForms.count(joined))) ++hyphens;
  }
  score.hyphensPer1000 = 1000.0 * hyphens / static_cast<double>(n);

  // Running heads and page numbers: blocks made of nothing else, and numbers or heads that
  // stand in the text without being part of the prose.
  std::vector<std::string> patterns = furniture;
  // Longest patterns first, so that "page # of #" is removed whole before "#" can take its digits.
  std::sort(patterns.begin(), patterns.end(),
            [](const std::string& l, const std::string& r) { return l.size() > r.size(); });
  int left = 0;
  std::vector<bool> furnitureBlock(flow.size(), false);
  std::vector<bool> prose(flow.size(), false);  // blocks with words of the prose in them
  for (size_t j = 0; j < m; ++j) {
    if (flowMatch[j] >= 0) prose[f[j].block] = true;
  }
  for (size_t b = 0; b < flow.size(); ++b) {
    if (prose[b]) continue;
    std::string text = Normalise(flow[b].text);
    if (text.empty()) continue;
    bool removed = false;
    for (const std::string& p : patterns) {
      // The search restarts from the beginning after each erase, because the erase can join text
      // into a new match.
      for (size_t pos = text.find(p); pos != std::string::npos; pos = text.find(p)) {
        text.erase(pos, p.size());
        removed = true;
      }
    }
    // A block counts once when it has no matched word, and only spaces, dots and hyphens remain
    // after the patterns are removed.
    if (removed && text.find_first_not_of(" .-") == std::string::npos) {
      furnitureBlock[b] = true;
      ++left;
    }
  }
  // Unmatched words outside such blocks that equal a whole pattern also count, one each.
  for (size_t j = 0; j < m; ++j) {
    if (flowMatch[j] >= 0 || furnitureBlock[f[j].block]) continue;
    const std::string norm = Normalise(f[j].light);
    if (std::find(patterns.begin(), patterns.end(), norm) != patterns.end()) ++left;
  }
  score.furniturePerPage = pages > 0 ? static_cast<double>(left) / pages : 0;

  // Headings.
  int headings = 0, alone = 0, withLevel = 0;
  // A heading is alone when every word of it was matched, all into one flow block, and that block
  // holds exactly as many words. It also has a level when that flow block's kind starts with 'h'.
  // A heading with no words never counts as alone.
  for (size_t b = 0; b < truth.size(); ++b) {
    if (truth[b].kind[0] != 'h') continue;
    ++headings;
    int flowBlock = -1;
    bool whole = true;
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
      if (t[i].block != static_cast<int>(b)) continue;
      ++count;
      if (truthMatch[i] < 0) {
        whole = false;
        break;
      }
      const int fb = f[truthMatch[i]].block;
      if (flowBlock >= 0 && fb != flowBlock) whole = false;
      flowBlock = fb;
    }
    if (!whole || flowBlock < 0) continue;
    size_t flowCount = 0;
    for (const Word& w : f) flowCount += w.block == flowBlock;
    if (flowCount != count) continue;
    ++alone;
    if (flow[flowBlock].kind[0] == 'h') ++withLevel;
  }
  // With no true headings, both shares are 1.
  score.headingsAlone = headings ? static_cast<double>(alone) / headings : 1;
  score.headingsWithLevel = headings ? static_cast<double>(withLevel) / headings : 1;
  return score;
}
