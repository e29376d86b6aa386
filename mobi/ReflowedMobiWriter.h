// The reflowed MOBI: a MOBI book written from a book's flow through the compiler's own book
// writer (MobiBookWriter), in this process.
//
// The text is the markup MOBI readers understand: a title page, a contents page (the outline
// with its nesting, or the headings; the guide's "toc" reference), then the text itself (the
// guide's "text" reference): h1-h3 headings, p paragraphs, list items indented by blockquotes
// and led by their printed markers, code lines kept line by line with no-break spaces for their
// indentation, pictures as image records, inline b, i, sup and sub, and links (internal ones as
// filepos offsets to the heading or page they lead to). A page break comes only before a
// chapter (a level-1 heading). Title, authors, subjects, date and language go into the EXTH
// header and the locale; the cover picture (see CFlowBookWriter) into EXTH 201.
//
// The text is held in memory until the end, since the record table names every record's offset
// before the text; pictures wait in an unnamed temporary file beside the book, so memory does not
// grow with them. Every picture, the cover too, goes in as FitPictureForMobi makes it: opaque and
// below the image record limit that readers accept (re-encoded or scaled down where larger). A
// picture that cannot be read or made to fit is left out and counted by PicturesLeftOut(); its
// caption stays. A flow without text whose pictures are all left out gives no book (kNoContent,
// "no text, and no picture could be made to fit a MOBI book").
//
// The book file is the caller's (a fresh temporary file, replaced here); it is written at
// EndFlow and removed after a failure. One thread; nothing is thrown (see CFlowBookWriter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "epub/FlowBook.h"
#include "mobi/MobiBookWriter.h"

class CReflowedMobiWriter final : public CFlowBookWriter {
 public:
  CReflowedMobiWriter(std::string bookPath, FlowBookOptions options);
  ~CReflowedMobiWriter() override;

  // Pictures left out: unreadable, or too large even when scaled down.
  int PicturesLeftOut() const { return picturesLeftOut_; }

 private:
  struct Fixup {
    std::size_t position;  // of the first digit in body_
    int page;
    double y;
  };

  bool Begin() override;
  bool Place(const FlowBlock& block, const std::vector<FlowPageMark>& marks) override;
  bool TakeCoverMarks(const std::vector<FlowPageMark>&) override { return false; }
  bool Finish(const std::vector<FlowPageMark>& trailingMarks) override;
  void Discard() override;

  void AppendInline(const std::vector<FlowSpan>& spans);
  void SetListDepth(int depth);
  int NewPlace();
  // The record index (1-based) of a picture, adding it; 0 when it cannot go into the book.
  uint32_t PictureRecord(const ContentImage& image);
  uint32_t AddPicture(const std::shared_ptr<const ContentImageData>& picture);

  std::string bookPath_;
  bool finished_ = false;
  std::string body_;                 // the text after the contents page
  std::vector<std::size_t> places_;  // body_ offset of each place
  std::vector<Fixup> fixups_;
  int listDepth_ = 0;

  int spill_ = -1;  // the unnamed file that holds the pictures until the book is written
  uint64_t spillSize_ = 0;
  std::vector<MobiImage> images_;
  std::unordered_map<std::string, uint32_t> picturesByKey_;
  std::map<std::weak_ptr<const ContentImageData>, uint32_t,
           std::owner_less<std::weak_ptr<const ContentImageData>>>
      picturesByData_;
  int picturesLeftOut_ = 0;
};

// The MOBI header's locale for a language tag: its Windows language id ("en-US" 0x0409, "ja"
// 0x0011, "de" 0x0007); 0 for a language that has none.
uint32_t MobiLocale(std::string_view languageTag);
