#include "extract/DisplayFormulas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fonts of a page set with TeX: its text face and the math fonts.
enum Font { kText, kMathItalic, kSymbols, kExtension, kRoman, kRomanSmall };

class PageOfMath {
 public:
  PageOfMath() {
    for (const char* name : {"SFRM1095", "CMMI10", "CMSY10", "CMEX10", "CMR10", "CMR7"}) {
      page_.fonts.push_back({name});
    }
    page_.width = 595;
    page_.height = 842;
    page_.cropBox = {0, 0, 595, 842};
  }

  // A word at (x, baseline), half an em a character wide; its box is the font's, which for
  // the math fonts reaches far over and under the letters.
  PageOfMath& Word(const std::string& text, double x, double baseline, Font font = kText,
                   double size = 10) {
    ContentWord& word = page_.words.emplace_back();
    word.text = text;
    word.font = font;
    word.fontSize = size;
    word.baseline = baseline;
    const double under = font == kSymbols ? 0.96 : 0.25;
    word.box = {x, baseline - 0.9 * size, x + 0.5 * size * static_cast<double>(text.size()),
                baseline + under * size};
    return *this;
  }
  // Words of text from x on, a space apart.
  PageOfMath& Line(const std::vector<std::string>& texts, double x, double baseline) {
    for (const std::string& text : texts) {
      Word(text, x, baseline);
      x += 5 * static_cast<double>(text.size()) + 3;
    }
    return *this;
  }

  std::vector<DisplayFormula> Find(const std::vector<ContentBox>& drawings = {}) const {
    return FindDisplayFormulas(page_, page_.cropBox, drawings, {});
  }

 private:
  PageContent page_;
};

// A sentence, a display "F(s) = (a b / c d) = ∂F/∂u (p)" over three rows between big brackets,
// and the next sentence.
PageOfMath& DisplayAt(PageOfMath& page, double top) {
  page.Line({"Sei", "die", "Matrix", "so", "definiert:"}, 72, top);
  const double axis = top + 30;
  page.Word("F", 150, axis, kMathItalic)
      .Word("(s)", 156, axis, kRoman)
      .Word("=", 175, axis, kRoman);
  page.Word("(", 188, axis - 7, kExtension);
  page.Word("a", 198, axis - 6, kMathItalic).Word("b", 215, axis - 6, kMathItalic);
  page.Word("c", 198, axis + 7, kMathItalic).Word("d", 215, axis + 7, kMathItalic);
  page.Word(")", 226, axis - 7, kExtension).Word("=", 240, axis, kRoman);
  page.Word("∂F", 255, axis - 7, kMathItalic).Word("∂u", 255, axis + 7, kMathItalic);
  page.Word("(p)", 268, axis, kRoman);
  page.Line({"Die", "Matrix", "heißt", "erste", "Fundamentalform."}, 72, top + 60);
  return page;
}

TEST(DisplayFormulas, AFormulaOverSeveralRowsIsFoundWithItsArea) {
  PageOfMath page;
  DisplayAt(page, 100);
  const std::vector<DisplayFormula> formulas = page.Find();
  ASSERT_EQ(formulas.size(), 1u);
  const ContentBox& box = formulas[0].box;
  // All of it, from the row over the axis to the row under it; the sentences stay out.
  EXPECT_LE(box.x0, 150);
  EXPECT_GE(box.x1, 283);
  EXPECT_LE(box.y0, 130 - 7 - 7.5);
  EXPECT_GE(box.y1, 130 + 7 + 2.5);
  EXPECT_GT(box.y0, 100 + 2.5);
  EXPECT_LT(box.y1, 160 - 7.5);
  // Its words, row by row, without the extension font's glyphs.
  EXPECT_EQ(formulas[0].text, "∂F a b F (s) = = (p) c d ∂u");
}

TEST(DisplayFormulas, AnOperatorsNameGoesWithTheMatrixAfterIt) {
  // "det (a b / c d) ≠ 0": the name stands a space and a bracket's side bearing off the matrix.
  PageOfMath page;
  page.Line({"Dann", "ist", "die", "Matrix", "invertierbar:"}, 72, 100);
  page.Word("det", 120, 130, kRoman).Word("(", 150, 123, kExtension);
  page.Word("a", 160, 124, kMathItalic).Word("b", 175, 124, kMathItalic);
  page.Word("c", 160, 137, kMathItalic).Word("d", 175, 137, kMathItalic);
  page.Word(")", 185, 123, kExtension).Word("≠", 198, 130, kSymbols).Word("0", 208, 130, kRoman);
  page.Line({"und", "damit", "ist", "alles", "gezeigt."}, 72, 160);
  const std::vector<DisplayFormula> formulas = page.Find();
  ASSERT_EQ(formulas.size(), 1u);
  EXPECT_LE(formulas[0].box.x0, 120);
  EXPECT_NE(formulas[0].text.find("det"), std::string::npos);
}

TEST(DisplayFormulas, RowsThatReadAsTextStayText) {
  // Lines of a list, each an equation with its scripts, at the text's pitch.
  PageOfMath list;
  for (int i = 0; i < 4; ++i) {
    const double base = 100 + 14 * i;
    list.Word("a", 90, base, kMathItalic).Word("n", 95, base + 2, kMathItalic, 7);
    list.Word("=", 102, base, kRoman).Word("dim", 112, base, kRoman);
    list.Word("Z", 130, base, kMathItalic).Word("n", 136, base + 2, kMathItalic, 7);
    list.Word("für", 145, base).Word("n", 165, base, kMathItalic).Word("≥", 172, base, kSymbols);
    list.Word("1", 180, base, kRoman);
  }
  EXPECT_TRUE(list.Find().empty());

  // A fraction within a sentence: its numerator and denominator stand over and under the line.
  PageOfMath inline_;
  inline_.Line({"Hier", "ist", "der", "Wert", "von"}, 72, 100);
  inline_.Word("x", 160, 96, kMathItalic, 7).Word("y", 160, 104, kMathItalic, 7);
  inline_.Line({"gleich", "eins", "und", "so", "weiter", "im", "Text"}, 170, 100);
  inline_.Line({"und", "die", "nächste", "Zeile", "des", "Textes", "geht", "weiter"}, 72, 113);
  EXPECT_TRUE(inline_.Find().empty());

  // A matrix set within a sentence, its rows over and under the sentence's line.
  PageOfMath matrix;
  matrix.Line({"Die", "Matrix"}, 72, 100);
  matrix.Word("(", 120, 93, kExtension).Word("a", 128, 94, kMathItalic);
  matrix.Word("b", 140, 94, kMathItalic).Word("c", 128, 107, kMathItalic);
  matrix.Word("d", 140, 107, kMathItalic).Word(")", 148, 93, kExtension);
  matrix.Line({"ist", "invertierbar,", "wenn", "ihre", "Determinante", "nicht", "null", "ist."},
              158, 100);
  EXPECT_TRUE(matrix.Find().empty());

  // Two equations of a row each, a note in small type between them.
  PageOfMath note;
  note.Word("a", 150, 100, kMathItalic).Word("=", 160, 100, kRoman).Word("1", 170, 100, kRoman);
  note.Word("(n", 155, 108, kMathItalic, 7).Word("gerade)", 165, 108, kText, 7);
  note.Word("b", 150, 116, kMathItalic).Word("=", 160, 116, kRoman).Word("2", 170, 116, kRoman);
  EXPECT_TRUE(note.Find().empty());

  // One row, however much mathematics it holds.
  PageOfMath row;
  row.Word("f", 150, 100, kMathItalic).Word("(x)", 155, 100, kRoman).Word("=", 172, 100, kRoman);
  row.Word("x", 185, 100, kMathItalic).Word("2", 190, 96, kRomanSmall, 7);
  EXPECT_TRUE(row.Find().empty());

  // No math font: a table of numbers.
  PageOfMath table;
  for (int i = 0; i < 5; ++i) {
    table.Word("1" + std::to_string(i), 100, 100 + 6 * i, kRoman);
    table.Word("(" + std::to_string(i) + ")", 140, 103 + 6 * i, kRoman);
  }
  EXPECT_TRUE(table.Find().empty());
}

TEST(DisplayFormulas, TheLineOverAFormulaStaysOut) {
  // The last line of a list, its scripts set over a big brace, at the text's pitch over the
  // first row of the cases under the brace: the formula is the brace and its cases.
  PageOfMath page;
  page.Word("transitiv:", 90, 100).Word("H", 140, 100, kMathItalic);
  page.Word("nach", 150, 100).Word("γ", 175, 100, kMathItalic).Word("1", 180, 103, kRoman, 7);
  page.Word("γ", 222, 100, kMathItalic).Word("2", 227, 103, kRoman, 7);
  page.Word("Dann", 100, 120).Word("sei", 125, 120).Word("H", 143, 120, kMathItalic);
  page.Word(":=", 152, 120, kRoman).Word("{", 165, 109, kExtension);
  page.Word("H", 176, 114, kMathItalic).Word("(t,2s)", 183, 114, kMathItalic);
  page.Word("falls", 225, 114).Word("s", 255, 114, kMathItalic).Word("<", 262, 114, kMathItalic);
  page.Word("H", 176, 127, kMathItalic).Word("(t,2s-1)", 183, 127, kMathItalic);
  page.Word("falls", 225, 127).Word("s", 255, 127, kMathItalic).Word(">", 262, 127, kMathItalic);
  const std::vector<DisplayFormula> formulas = page.Find();
  ASSERT_EQ(formulas.size(), 1u);
  EXPECT_LE(formulas[0].box.x0, 100);
  EXPECT_GE(formulas[0].box.y0, 101);
  EXPECT_GE(formulas[0].box.y1, 129);
  EXPECT_EQ(formulas[0].text.find("transitiv"), std::string::npos);
}

TEST(DisplayFormulas, AFractionInTextStyleStandsOverItsBar) {
  // "b) DV = (z1-z2)/(z1-z4) = 1/DV" in a line of its own: numerators and denominators in small
  // type over and under their bars, less than a row of text apart. Without the bars the small
  // rows are scripts of no formula.
  for (const bool bars : {true, false}) {
    PageOfMath page;
    page.Line({"Es", "gilt", "für", "alle", "Punkte:"}, 72, 100);
    page.Word("b)", 80, 130).Word("DV", 95, 130, kRoman).Word("=", 112, 130, kRoman);
    page.Word("(z1-z2)", 122, 126, kMathItalic, 7).Word("(z1-z4)", 122, 134.5, kMathItalic, 7);
    page.Word("=", 152, 130, kRoman).Word("1", 166, 126, kRoman, 7);
    page.Word("DV", 162, 134.5, kRoman, 7);
    page.Line({"Damit", "ist", "alles", "gezeigt."}, 72, 160);
    std::vector<ContentBox> drawings;
    if (bars) drawings = {{122, 127.6, 147, 128.0}, {162, 127.6, 172, 128.0}};
    EXPECT_EQ(page.Find(drawings).size(), bars ? 1u : 0u) << bars;
  }
}

TEST(DisplayFormulas, AccentsLabelsAndOverlinesMakeNoFormula) {
  // A line of text with a wide tilde (the extension font's "f") over a letter, and a power.
  PageOfMath accent;
  accent.Word("Definiere", 72, 100).Word("f", 130, 97.5, kExtension);
  accent.Word("F", 130, 100, kMathItalic);
  accent.Word(":", 140, 100, kRoman).Word("U", 148, 100, kMathItalic);
  accent.Word("→", 158, 100, kSymbols).Word("R", 170, 100, kMathItalic);
  accent.Word("3", 175, 96.4, kRomanSmall, 7).Word("durch", 180, 100);
  EXPECT_TRUE(accent.Find().empty());

  // The labels under the braces of a line of text, and a brace under them with its label, in
  // small type.
  PageOfMath labels;
  labels.Line({"B", "=", "U", "ist", "eine", "unerlaubte", "Zerlegung."}, 72, 100);
  labels.Word("|{z}", 80, 103, kExtension).Word("=U", 85, 110, kMathItalic, 7);
  labels.Word("|{z}", 100, 103, kExtension).Word("=V", 105, 110, kMathItalic, 7);
  labels.Word("|{z}", 80, 114, kExtension).Word("disjunkt", 85, 122, kText, 7);
  EXPECT_TRUE(labels.Find().empty());

  // Two rows at the text's pitch, a letter of the second overlined (a short rule over it).
  PageOfMath overline;
  overline.Word("A", 90, 100, kMathItalic)
      .Word("=", 100, 100, kRoman)
      .Word("B", 110, 100, kMathItalic);
  overline.Word("A", 90, 114, kMathItalic)
      .Word("⊆", 100, 114, kSymbols)
      .Word("C", 110, 114, kMathItalic);
  EXPECT_TRUE(overline.Find({{110, 105.5, 115, 105.9}}).empty());
}

TEST(DisplayFormulas, TheNextColumnAndEquationNumbers) {
  // A formula in the right column, a contents line with its page number ending a column's gap
  // (1.2 ems) to its left; the formula's number at the column's right edge goes with it.
  PageOfMath page;
  DisplayAt(page, 100);
  page.Line({"2", "Mathematik"}, 60, 130);
  page.Word("7", 133, 130, kRoman);
  page.Word("(2.1)", 330, 130, kRoman);
  const std::vector<DisplayFormula> formulas = page.Find();
  ASSERT_EQ(formulas.size(), 1u);
  EXPECT_GE(formulas[0].box.x0, 143);
  EXPECT_GE(formulas[0].box.x1, 355);
}

TEST(DisplayFormulas, AnEquationWithItsNumberIsADisplayOfOneRow) {
  // "f = x + y" with its number at the column's edge, or set apart from it by a quad; the same
  // with "(3)" right after it is no number.
  for (const double numberAt : {300.0, 197.0, 192.0}) {
    PageOfMath page;
    page.Line({"Es", "gilt", "die", "Gleichung"}, 72, 80);
    page.Word("f", 150, 100, kMathItalic).Word("=", 160, 100, kRoman);
    page.Word("x", 170, 100, kMathItalic).Word("+", 178, 100, kRoman);
    page.Word("y", 186, 100, kMathItalic).Word("(3)", numberAt, 100, kRoman);
    page.Line({"und", "damit", "ist", "es", "gezeigt."}, 72, 120);
    const std::vector<DisplayFormula> formulas = page.Find();
    if (numberAt == 192.0) {
      EXPECT_TRUE(formulas.empty());
      continue;
    }
    ASSERT_EQ(formulas.size(), 1u) << numberAt;
    EXPECT_GE(formulas[0].box.x1, numberAt + 15);
    EXPECT_EQ(formulas[0].text, "f = x + y (3)");
  }
}

TEST(DisplayFormulas, GlyphsOfTheExtensionFontReadAsTheSignsTheyShow) {
  struct Case {
    unsigned char code;
    char32_t read, shown;
  };
  for (const Case& c : {Case{0x50, U'P', U'∑'}, Case{0x53, U'S', U'⋃'}, Case{0x5A, U'Z', U'∫'},
                        Case{0x00, 0x00, U'('}, Case{0x28, U'(', U'{'}, Case{0x66, U'f', U'˜'},
                        Case{0x70, U'p', U'√'},
                        // The file's own map for the font is kept.
                        Case{0x50, U'∑', U'∑'}, Case{0x00, U'(', U'('}}) {
    EXPECT_EQ(MathExtensionCharacter(c.code, c.read), c.shown) << int{c.code};
  }
  EXPECT_EQ(BracketPieceCharacter(0xF8EB), U'⎛');
  EXPECT_EQ(BracketPieceCharacter(0xF8F4), U'⎪');
  EXPECT_EQ(BracketPieceCharacter(0xF8FE), U'⎭');
  EXPECT_EQ(BracketPieceCharacter(U'a'), U'a');
}

TEST(DisplayFormulas, OnlyMathFontsStartAFormula) {
  EXPECT_TRUE(IsMathFont("CMMI10"));
  EXPECT_TRUE(IsMathFont("LatinModernMath-Regular"));
  EXPECT_TRUE(IsMathFont("MSBM10"));
  EXPECT_FALSE(IsMathFont("CMR10"));
  EXPECT_FALSE(IsMathFont("Times-Roman"));
  EXPECT_TRUE(IsMathExtensionFont("CMEX10"));
  EXPECT_FALSE(IsMathExtensionFont("CMSY10"));
}

}  // namespace
