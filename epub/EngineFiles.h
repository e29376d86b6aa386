// The extraction engine's files of one book in the frames layout, as the engine reported them
// while it wrote them. The ePub assembly takes its input from this list and never recognises the
// engine's files by their names, so no PDF name can make a book file look like an engine file or
// the other way round. A plain value; any thread.
#pragma once

#include <string>
#include <vector>

struct EngineFiles {
  std::string frameset;             // <base>.html: its name gives the book's title
  std::string content;              // <base>s.html: the pages and the outline
  std::vector<std::string> images;  // <base>-<page>_<n>.jpg, in the order they were written
};
