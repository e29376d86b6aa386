// Known prose for the reflow's ground truth: public-domain texts whose paragraphs, headings, list
// items and code lines are known exactly, laid out by TruthLayouts into the kinds of pages
// readers meet.
#pragma once

#include <string>
#include <vector>

struct TruthBlock {
  std::string kind;  // "h1", "h2", "h3", "p", "li", "code"
  std::string text;  // code: lines separated by "\n"
  int depth = 1;     // li: nesting depth
  bool ordered = false;
};

// Herman Melville, Moby-Dick (1851), chapters 1 and 2, in part.
std::vector<TruthBlock> MelvilleChapters();
// Henry David Thoreau, Resistance to Civil Government (1849), in part, under report headings.
std::vector<TruthBlock> ThoreauReport();
// Charles Darwin, On the Origin of Species (1859), the introduction, as a paper.
std::vector<TruthBlock> DarwinPaper();
// Franz Kafka, Die Verwandlung (1915), the opening, in German.
std::vector<TruthBlock> KafkaOpening();
// Benjamin Franklin's thirteen virtues (1791) as lists, and a short code listing.
std::vector<TruthBlock> FranklinListsAndCode();
