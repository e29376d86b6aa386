// The reflowed ePub: an ePub 2.0.1 book written from a book's flow straight into its archive.
//
// Blocks become XHTML part files of at most kPartLimit bytes, cut only between blocks and, where
// a chapter (a level-1 heading) begins, before it; a block too large for any part is cut into
// pieces at word or line boundaries. A part goes into the archive as soon as every internal link
// in it can be resolved (a link forward waits until its target page has gone by), a picture as
// soon as it appears, so nothing of the book is written and read back, and memory holds only the
// parts still waiting. At the end come the cover page (for a cover picture), the title page, the
// style sheet, toc.ncx (the outline with its nesting, or the headings; the page list of printed
// page labels) and content.opf with the document's metadata.
//
// The archive file is the caller's (a fresh temporary file, replaced here) and is written from
// BeginFlow to EndFlow; after a failure, or when the writer is destroyed before EndFlow, it is
// removed. One thread calls it; with spare cores (FlowBookOptions), the entries are compressed on
// a thread of the writer's own while the next parts are laid out. Nothing is thrown (see
// CFlowBookWriter for results).
#pragma once

#include <cstddef>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "epub/FlowBook.h"
#include "epub/TaskThread.h"
#include "epub/ZipWriter.h"

class CReflowedEpubWriter final : public CFlowBookWriter {
 public:
  CReflowedEpubWriter(std::string archivePath, FlowBookOptions options);
  ~CReflowedEpubWriter() override;

  // The largest part file, in bytes.
  static constexpr std::size_t kPartLimit = 102400;

 private:
  // A finished or growing part file; links whose targets are not known yet stand in its text
  // as "\x01<slot>\x02" (characters the book's text never holds).
  struct Part {
    int number = 0;
    std::string text;
    int needsPage = 0;  // the last page its links lead to
    bool hasSlots = false;
  };
  // One element of a block as it goes into a part: a whole element, or a list item whose "li"
  // stays open for the items nested in it.
  struct Piece {
    std::string html;
    bool listItem = false;
    int level = 0;
    bool ordered = false;
    std::size_t slots = 0;
    int needsPage = 0;
  };
  // Where a place is: a part (0 for the cover page) and an id in it.
  struct Anchor {
    int part;
    std::string id;
  };
  struct PageTarget {
    std::string label;
    int page;
    int place;
  };
  struct ManifestItem {
    std::string href, id, mediaType;
  };

  bool Begin() override;
  bool Place(const FlowBlock& block, const std::vector<FlowPageMark>& marks) override;
  bool TakeCoverMarks(const std::vector<FlowPageMark>& marks) override;
  void PagesComplete(int page) override;
  bool Finish(const std::vector<FlowPageMark>& trailingMarks) override;
  void Discard() override;

  // Rendering
  std::vector<Piece> Render(const FlowBlock& block, const std::string& prefix,
                            const std::string& headingId);
  void AppendInline(const std::vector<FlowSpan>& spans, Piece& piece);
  std::string PictureFile(const ContentImage& image);
  std::string MarkPrefix(const std::vector<FlowPageMark>& marks, std::vector<std::string>& ids);
  std::string DirectionAttribute(const std::vector<FlowSpan>& spans) const;

  // Parts
  std::string CloseLists();
  bool AddPiece(const Piece& piece);
  bool OpenPart();
  bool ClosePart();
  bool WritePart(Part& part);
  bool FlushWaiting(bool all);
  int NewPlace(int part, std::string id);
  std::string Href(int place) const;

  // The rest of the book
  // Adds an entry to the archive; with cores to spare, it is compressed on the compressor's
  // thread and goes into the archive in order.
  bool WriteEntry(const std::string& name, std::string bytes);
  // Puts compressed entries into the archive in the order they were written: all of them, or
  // those that are done and the oldest while more than kCompressing are in flight.
  bool AddCompressed(bool all);
  // A whole XHTML file; `final` gives it the book's final language (else the declared one).
  std::string XhtmlFile(const std::string& title, const std::string& body, bool final) const;
  std::string NavigationText(const std::vector<FlowTocEntry>& toc) const;
  std::string PackageText() const;

  std::string archivePath_;
  std::string identifier_;  // "urn:uuid:..."
  ZipWriter zip_;  // declared before the compressor: its compressions use zip_'s compressors
  // Entries being compressed beside the book's making (parts are deflated while the next ones
  // are laid out), one after the other on one thread; memory holds at most kCompressing of them
  // besides the one being added.
  static constexpr std::size_t kCompressing = 2;
  std::deque<std::future<ZipWriter::PreparedEntry>> compressing_;
  CTaskThread<ZipWriter::PreparedEntry> compressor_;
  bool archiveOpen_ = false;
  bool finished_ = false;
  bool rightToLeft_ = false;  // the document declares a language written right to left
  std::string partHead_;

  Part open_;
  std::size_t openSize_ = 0;  // the open part's bytes as they will be, links resolved
  std::vector<bool> lists_;   // open lists, outermost first: true for an ordered list
  int partCount_ = 0;
  std::multimap<int, Part> waiting_;  // by the page their links wait for

  std::vector<Anchor> anchors_;  // by place
  struct LinkSlot {
    int page;
    double y;
  };
  std::vector<LinkSlot> slots_;
  std::vector<PageTarget> pageTargets_;
  std::vector<std::string> coverMarkIds_;
  int markCount_ = 0;
  int headingCount_ = 0;

  int pictureCount_ = 0;
  std::unordered_map<std::string, std::string> picturesByKey_;
  std::map<std::weak_ptr<const ContentImageData>, std::string,
           std::owner_less<std::weak_ptr<const ContentImageData>>>
      picturesByData_;
  std::vector<ManifestItem> pictures_;
  std::string coverFile_;  // "images/cover.jpg" once written, or the text's own file of it
  std::string coverId_;    // the manifest item of coverFile_
};
