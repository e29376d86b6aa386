// Writes a text-only PDF of N pages for the engine benchmark: 46 lines of about 80 characters a
// page in Times (roman, with a bold heading and an italic line), compressed content streams.
//   folioport-make-text-pdf pages out.pdf
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/testsupport/PdfWriter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: folioport-make-text-pdf pages out.pdf\n");
    return 1;
  }
  const int pages = std::atoi(argv[1]);
  static const char* const kWords[] = {
      "the",    "engine", "reads",   "every", "page",    "of",    "a",       "document",
      "and",    "writes", "its",     "text",  "into",    "lines", "with",    "paragraphs",
      "reader", "book",   "chapter", "river", "morning", "quiet", "because", "house"};
  unsigned seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  PdfWriter pdf;
  pdf.CompressContents(true);
  for (int p = 0; p < pages; ++p) {
    int page = pdf.AddPage();
    pdf.AddText(page, 72, 740, "Chapter " + std::to_string(p + 1),
                {.font = "Times-Bold", .size = 16});
    for (int line = 0; line < 46; ++line) {
      std::string text;
      while (text.size() < 78) {
        if (!text.empty()) text += ' ';
        text += kWords[next() % (sizeof kWords / sizeof kWords[0])];
      }
      PdfTextStyle style;
      if (line % 15 == 7) style.font = "Times-Italic";
      pdf.AddText(page, line % 9 == 0 ? 90 : 72, 710 - line * 14, text, style);
    }
  }
  if (!pdf.WriteTo(argv[2])) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
