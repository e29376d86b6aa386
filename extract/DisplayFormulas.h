// Display formulas: mathematics set apart from the text over several rows (fractions, matrices,
// sums with their limits, aligned equations). Read as words, such a formula comes apart into rows
// of symbols ("∂F ∂F", "i=1", "( ) ( ) = ( )"); the engine renders each one as a picture of its
// area instead. Plain data in, plain data out: no type of the PDF core.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reflow/PageContent.h"

// Whether a font (by its name without a subset prefix) sets mathematics: TeX's math italic,
// symbol and extension fonts and their kin, and fonts named for mathematics ("CambriaMath",
// "LatinModernMath-Regular").
bool IsMathFont(std::string_view name);
// Whether it is a math font's extension: big brackets, sum and integral signs ("CMEX10").
bool IsMathExtensionFont(std::string_view name);
// Whether it is TeX's extension font, or one laid out by its codes ("LMMathExtension10"), whose
// glyphs MathExtensionCharacter reads.
bool HasTexExtensionCodes(std::string_view name);

// The character the glyph of `code` in TeX's math extension font shows, from the one the PDF
// core read for it: without a map of the font's own, the core reads a glyph as its code ("P"
// for the sum sign, "S" for the union sign, control characters for big brackets). A character
// the file maps the glyph to is handed back as it is.
char32_t MathExtensionCharacter(unsigned char code, char32_t read);

// Adobe's private-use code points for the pieces of tall brackets and braces (a symbol font's
// "parenlefttp", "braceex"), as Unicode's bracket pieces; other characters as they are.
char32_t BracketPieceCharacter(char32_t read);

struct DisplayFormula {
  ContentBox box;    // its words' area, widened by the rules drawn through it
  std::string text;  // its words, row by row
};

// The display formulas among the words of `page` that lie within `crop` and on none of
// `taken` (areas already made pictures). `drawings` are the boxes of the page's strokes and
// fills: a fraction's bar or a root's rule that reaches out of the words widens the area.
// Only words in a math font start a formula, so a page without one costs a single look at
// its fonts.
std::vector<DisplayFormula> FindDisplayFormulas(const PageContent& page, const ContentBox& crop,
                                                const std::vector<ContentBox>& drawings,
                                                const std::vector<ContentBox>& taken);
