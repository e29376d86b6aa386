#include "extract/HtmlPageText.h"

#include <GfxFont.h>
#include <GfxState.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "extract/HtmlEscape.h"
#include "extract/TruncateToInt.h"

namespace {

// The <b>/<i> tags open in the run being built, innermost last. Changes of style close and
// reopen tags so that they always nest properly.
class StyleTags {
 public:
  // Opens the style of the run's first font in front of its text: <i> outside <b>.
  void OpenAtFront(const HtmlFont& font, std::string& html) {
    open_.clear();
    std::string prefix;
    if (font.IsItalic()) {
      prefix += "<i>";
      open_.push_back('i');
    }
    if (font.IsBold()) {
      prefix += "<b>";
      open_.push_back('b');
    }
    html.insert(0, prefix);
  }

  // From font `from` to font `to` in the middle of a run.
  void Change(const HtmlFont& from, const HtmlFont& to, std::string& html) {
    const bool closeBold = from.IsBold() && !to.IsBold();
    const bool closeItalic = from.IsItalic() && !to.IsItalic();
    if (closeBold || closeItalic) {
      size_t lowest = open_.size();
      for (size_t i = 0; i < open_.size(); ++i) {
        if ((open_[i] == 'b' && closeBold) || (open_[i] == 'i' && closeItalic)) {
          lowest = i;
          break;
        }
      }
      std::vector<char> reopen;
      while (open_.size() > lowest) {
        char tag = open_.back();
        open_.pop_back();
        AppendClose(tag, html);
        if (!((tag == 'b' && closeBold) || (tag == 'i' && closeItalic))) {
          reopen.insert(reopen.begin(), tag);
        }
      }
      for (char tag : reopen) Open(tag, html);
    }
    if (!from.IsBold() && to.IsBold()) Open('b', html);
    if (!from.IsItalic() && to.IsItalic()) Open('i', html);
  }

  void CloseAll(std::string& html) {
    while (!open_.empty()) {
      AppendClose(open_.back(), html);
      open_.pop_back();
    }
  }

 private:
  void Open(char tag, std::string& html) {
    html += tag == 'b' ? "<b>" : "<i>";
    open_.push_back(tag);
  }
  static void AppendClose(char tag, std::string& html) { html += tag == 'b' ? "</b>" : "</i>"; }

  std::vector<char> open_;
};

}  // namespace

HtmlPageText::HtmlPageText(bool keepFontsAcrossPages, bool noMerge)
    : noMerge_(noMerge), keepFonts_(keepFontsAcrossPages) {}

HtmlTextRun* HtmlPageText::NewRun() {
  const size_t block = runsUsed_ / kRunsPerBlock;
  if (block == runBlocks_.size()) {
    runBlocks_.push_back(std::make_unique<HtmlTextRun[]>(kRunsPerBlock));
  }
  HtmlTextRun* run = &runBlocks_[block][runsUsed_ % kRunsPerBlock];
  ++runsUsed_;
  run->xMin = run->xMax = run->yMin = run->yMax = 0;
  run->begin = run->end = 0;
  run->next = nullptr;
  run->fontIndex = 0;
  run->html.clear();  // keeps its buffer
  return run;
}

void HtmlPageText::ResetPage() {
  runsUsed_ = 0;
  glyphText_.clear();
  lastFontIndex_ = -1;
  current_ = first_ = nullptr;
  closed_.clear();
  if (keepFonts_) {
    fontMark_ = fonts_.Size();
  } else {
    fonts_.Clear();
  }
}

void HtmlPageText::ApplyFont(GfxState* state) {
  const double* tm = state->getTextMat();
  double x, y;
  state->transformDelta(tm[2] * state->getFontSize(), tm[3] * state->getFontSize(), &x, &y);
  fontSize_ = std::sqrt(x * x + y * y);

  const std::shared_ptr<GfxFont>& font = state->getFont();
  if (font && font->getType() == fontType3) {
    // The glyph space of a Type 3 font is unknown without rendering it; the width of its "m"
    // against a typical 0.6 em tells the scale, when the font has an "m" at all.
    auto* font8 = static_cast<Gfx8BitFont*>(font.get());
    for (int code = 0; code < 256; ++code) {
      const char* name = font8->getCharName(code);
      if (name && name[0] == 'm' && name[1] == '\0') {
        double w = font8->getWidth(static_cast<unsigned char>(code));
        if (w != 0) fontSize_ *= w / 0.6;
        break;
      }
    }
    const double* fm = font->getFontMatrix();
    if (fm[0] != 0) fontSize_ *= std::fabs(fm[3] / fm[0]);
  }
}

void HtmlPageText::OpenRun(GfxState* state) {
  double x, y;
  state->transform(state->getCurX(), state->getCurY(), &x, &y);
  HtmlTextRun& run = *NewRun();
  run.begin = run.end = static_cast<int>(glyphText_.size());
  const std::shared_ptr<GfxFont>& font = state->getFont();
  if (font) {
    run.yMin = y - font->getAscent() * fontSize_;
    run.yMax = y - font->getDescent() * fontSize_;
    const int size = TruncateToInt(fontSize_ - 1);
    // The pointer alone could name a new font made at the address of a freed one (fonts of a
    // form live only while it is drawn); with the font's object reference it cannot.
    if (lastFontIndex_ < 0 || font.get() != lastFont_ || size != lastFontSize_ ||
        *font->getID() != lastFontId_) {
      const std::optional<std::string>& name = font->getName();
      lastFont_ = font.get();
      lastFontId_ = *font->getID();
      lastFontSize_ = size;
      lastFontIndex_ = fonts_.Add(HtmlFont(name ? *name : HtmlFont::DefaultFontName(), size));
    }
    run.fontIndex = lastFontIndex_;
  } else {
    run.yMin = y - 0.95 * fontSize_;
    run.yMax = y + 0.35 * fontSize_;
    run.fontIndex = 0;
  }
  if (run.yMin == run.yMax) {
    run.yMin = y;
    run.yMax = y + 1;
  }
  current_ = &run;
}

// x1 is the device x of the glyph origin; only it matters from here on, since the run's vertical
// extent was fixed when the run began.
void HtmlPageText::AppendGlyphsSlow(GfxState* state, double x1, double /*y*/, double dx, double dy,
                                    const uint32_t* u, int count) {
  const double* ctm = state->getCTM();
  if (!current_) OpenRun(state);
  if (current_->end > current_->begin &&
      std::fabs(x1 - current_->xMax) > kWordBreakThreshold * (current_->yMax - current_->yMin)) {
    CloseRun();
    OpenRun(state);
  }
  // The advance without the character spacing: only the glyph's own width counts.
  if (const double charSpace = state->getCharSpace(); charSpace != 0) {
    double spacingX, spacingY;
    state->textTransformDelta(charSpace * state->getHorizScaling(), 0, &spacingX, &spacingY);
    dx -= spacingX;
    dy -= spacingY;
  }
  if (count <= 0) return;
  const double w = (ctm[0] * dx + ctm[2] * dy) / count;
  HtmlTextRun& run = *current_;
  if (run.end == run.begin) run.xMin = x1;
  if (count == 1) {
    glyphText_.push_back(u[0]);
  } else {
    glyphText_.insert(glyphText_.end(), u, u + count);
  }
  run.end += count;
  run.xMax = x1 + count * w;
}

void HtmlPageText::CloseRun() {
  HtmlTextRun* run = current_;
  current_ = nullptr;
  if (!run || run->end == run->begin) {
    // The empty run is the newest: give its slot back.
    if (run && runsUsed_ > 0 &&
        run == &runBlocks_[(runsUsed_ - 1) / kRunsPerBlock][(runsUsed_ - 1) % kRunsPerBlock]) {
      --runsUsed_;
    }
    return;
  }
  run->closeIndex = static_cast<int>(closed_.size());
  closed_.push_back(run);
}

bool HtmlPageText::OrderRuns() {
  return OrderRunList(closed_, first_, orderIndex_, RunWalkBudget{}, stopCheck_, stopData_);
}

void HtmlPageText::EscapeRuns(const UnicodeMap* map) {
  const bool utf8 = IsUtf8Map(map);
  for (HtmlTextRun* run = first_; run; run = run->next) {
    run->html.clear();
    HtmlEscapeAppend(glyphText_.data() + run->begin, run->Length(), map, utf8, run->html);
  }
}

bool HtmlPageText::MergeRuns() {
  if (!first_) return true;
  if (!RemoveDuplicateRuns(first_, closed_.size(), glyphText_, duplicateIndex_, RunWalkBudget{},
                           stopCheck_, stopData_)) {
    return false;
  }

  HtmlTextRun* a = first_;
  int font1 = a->fontIndex;
  StyleTags tags;
  tags.OpenAtFront(fonts_.Get(font1), a->html);
  double curX = a->xMin, curY = a->yMin;

  while (HtmlTextRun* b = a->next) {
    const int font2 = b->fontIndex;
    const double space = a->yMax - a->yMin;
    const double horizontalGap = b->xMin - a->xMax;
    const double verticalGap = b->yMin - a->yMax;
    const bool lineBreak = !noMerge_ && std::fabs(a->xMin - b->xMin) < 0.4;
    const bool merge =
        (b->yMin < a->yMax && horizontalGap > -0.5 * space && horizontalGap < space) ||
        (verticalGap >= 0 && verticalGap < 0.5 * space && lineBreak);
    if (merge) {
      // The code points of a merged run are not looked at again (duplicates are gone by now),
      // so only the HTML text and the extent grow.
      if (horizontalGap > kWordBreakThreshold * space) a->html += ' ';
      if (lineBreak) {
        a->html += ' ';
        a->yMin = b->yMin;
        a->yMax = b->yMax;
        a->xMax = b->xMax;
        const int lineSize = TruncateToInt(verticalGap + space);
        if (lineSize != fonts_.Get(font1).LineSize()) {
          HtmlFont withLineSize = fonts_.Get(font1);
          withLineSize.SetLineSize(lineSize);
          a->fontIndex = fonts_.Add(withLineSize);
          font1 = a->fontIndex;
        }
      }
      tags.Change(fonts_.Get(font1), fonts_.Get(font2), a->html);
      a->html += b->html;
      a->xMax = std::max(a->xMax, b->xMax);
      a->yMax = std::max(a->yMax, b->yMax);
      a->next = b->next;
      font1 = font2;
    } else {
      tags.CloseAll(a->html);
      a->xMin = curX;
      a->yMin = curY;
      a = b;
      curX = a->xMin;
      curY = a->yMin;
      font1 = font2;
      tags.OpenAtFront(fonts_.Get(font1), a->html);
    }
  }
  a->xMin = curX;
  a->yMin = curY;
  tags.CloseAll(a->html);
  return true;
}
