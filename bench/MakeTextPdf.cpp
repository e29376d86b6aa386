// Writes a text-only PDF of N pages for the engine benchmark: 46 lines of about 80 characters a
// page in Times (roman, with a bold heading and an italic line), compressed content streams.
// With --scattered, one page of N single letters at random places instead (the worst case for
// putting text in reading order).
//   folioport-make-text-pdf pages out.pdf
//   folioport-make-text-pdf --scattered glyphs out.pdf
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/testsupport/PdfWriter.h"

namespace {

int WriteScattered(int glyphs, const char* path) {
  PdfWriter pdf;
  pdf.CompressContents(true);
  const int page = pdf.AddPage();
  unsigned seed = 2024;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFFFF;
  };
  std::string content = "BT /" + pdf.FontResource("Helvetica") + " 9 Tf\n";
  for (int i = 0; i < glyphs; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "1 0 0 1 %.3f %.3f Tm (%c) Tj\n",
                  20 + next() % 570000 / 1000.0, 20 + next() % 760000 / 1000.0, 'a' + next() % 26);
    content += line;
  }
  pdf.AddContent(page, content + "ET\n");
  if (!pdf.WriteTo(path)) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--scattered") {
    return WriteScattered(std::atoi(argv[2]), argv[3]);
  }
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
