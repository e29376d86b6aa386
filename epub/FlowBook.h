// What the book writers of a flow (the reflowed ePub and MOBI) share: the result codes and
// options a book maker hands them, the facts of the book drawn from the document (title,
// authors, subjects, date, language), and CFlowBookWriter, the common half of every such writer.
//
// CFlowBookWriter takes the flow as an IFlowSink. It drops blocks that would show nothing,
// carries page markers on to the block that follows them, sets aside the first page's picture
// when it is the whole first page (the cover), knows which pages are complete, remembers where
// pages and headings were placed so that links and the table of contents can be resolved, and
// refuses a flow with neither text nor pictures. The format is the derived class's: it places
// blocks and writes the book.
//
// A maker uses a writer like this:
//
//   FlowBookOptions options;                               // identifier, cover picture, time
//   CReflowedEpubWriter writer(temporaryPath, options);   // or CReflowedMobiWriter
//   ... run the engine with the reflow as its page sink and `writer` as the reflow's flow sink
//   (BeginFlow, AddBlock..., EndFlow) ...
//   if (writer.Result() != FlowBookResult::kWritten) fail with writer.Message();
//   else move the file at temporaryPath to its place.
//
// A writer is made for one book and used on one thread (the one that runs the flow). Nothing is
// thrown out of it: every failure ends in Result() and Message(); after the first failure the
// rest of the flow is ignored and nothing is left at the output path. A writer destroyed before
// EndFlow leaves nothing either. A flow cut short by a stop still ends with EndFlow and gives a
// book of the pages it had: the maker decides whether to keep it.
#pragma once

#include <climits>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reflow/Flow.h"

enum class FlowBookResult : int32_t {
  kWritten = 0,      // the book is complete at the output path
  kNoContent = 1,    // the flow had neither text nor pictures: nothing was written
  kWriteFailed = 2,  // the book could not be written (output folder gone, disk full, ...)
  kUnfinished = 3,   // the flow has not ended (EndFlow not called yet)
};

// The text a maker shows for a result: "no text or pictures found" for kNoContent.
const char* DescribeFlowBookResult(FlowBookResult result);

struct FlowBookOptions {
  // The book's identifier, a UUID without "urn:uuid:"; empty: a new one (MakeBookUuid).
  std::string identifier;
  // A cover picture the caller made (JPEG, PNG or GIF). Null: the first page's picture when that
  // page is one full-page picture, else the title page serves as the cover.
  std::shared_ptr<const ContentImageData> cover;
  // The time stamp of the book's files; 0: the time the writer is made.
  std::time_t now = 0;
  // The conversion has cores to spare: the archive's entries are compressed on threads of their
  // own while the book goes on (where the format compresses anything).
  bool spareCores = false;
};

// The interface a maker holds: a flow sink that says at its end how the book came out.
class IFlowBookWriter : public IFlowSink {
 public:
  virtual FlowBookResult Result() const = 0;
  // "" after success; else one line for the user ("no text or pictures found", ...).
  virtual const std::string& Message() const = 0;
};

// What the book says about itself, taken from the document.
struct FlowBookFacts {
  std::string title;  // the document's title, else its file name; never empty
  std::vector<std::string> authors;
  std::vector<std::string> subjects;  // the subject, then every keyword
  std::string date;                   // "YYYY", "YYYY-MM" or "YYYY-MM-DD"; empty when none
  // The document's own language (its /Lang) as a valid tag; empty when it declares none.
  std::string declaredLanguage;
  // The declared language, else the flow's guess, else "en"; final once the flow has ended.
  std::string language;
};

// One entry of the book's table of contents.
struct FlowTocEntry {
  std::string label;
  int depth = 1;   // 1 for the top level; never more than one below the entry before
  int place = -1;  // where it leads (a writer's place); -1 for the start of the book
};

// A page that begins in the text: its number and its printed label (empty when none).
struct FlowPageMark {
  int page = 0;
  std::string label;
};

class CFlowBookWriter : public IFlowBookWriter {
 public:
  explicit CFlowBookWriter(FlowBookOptions options);
  ~CFlowBookWriter() override = default;
  CFlowBookWriter(const CFlowBookWriter&) = delete;
  CFlowBookWriter& operator=(const CFlowBookWriter&) = delete;

  void BeginFlow(const DocumentContent& document) final;
  void AddBlock(FlowBlock&& block) final;
  void EndFlow(const FlowSummary& summary) final;

  FlowBookResult Result() const final { return result_; }
  const std::string& Message() const final { return message_; }

  // A cover made while the flow ran (the engine renders the first page once every page is done):
  // the book's cover unless the options named one or the flow's first page was one full-page
  // picture. Call before EndFlow.
  void SetLateCover(std::shared_ptr<const ContentImageData> cover) {
    lateCover_ = std::move(cover);
  }

  // A figure whose relative width reaches this, alone on the first page, is the cover.
  static constexpr double kCoverWidth = 0.9;

 protected:
  // ---- what a format does ----
  // After BeginFlow, with Facts() known (the language only as far as the document declares
  // it). False when the book cannot be started (call Fail first).
  virtual bool Begin() = 0;
  // Places a block that shows something; `marks` are the pages that begin right before it.
  virtual bool Place(const FlowBlock& block, const std::vector<FlowPageMark>& marks) = 0;
  // The pages that begin where the first page's picture stood, once that picture became the
  // cover. Returns false to have them carried on to the next block instead.
  virtual bool TakeCoverMarks(const std::vector<FlowPageMark>& marks) = 0;
  // Every page up to `page` is complete (called as the flow moves on).
  virtual void PagesComplete(int page) { (void)page; }
  // EndFlow of a book with content: `trailingMarks` are pages that begin after the last block.
  // Writes the rest of the book; false on failure (call Fail first).
  virtual bool Finish(const std::vector<FlowPageMark>& trailingMarks) = 0;
  // Removes whatever was written (a failure, or the writer is destroyed unfinished).
  virtual void Discard() = 0;

  // ---- what the formats share ----
  const DocumentContent& Document() const { return document_; }
  const FlowBookFacts& Facts() const { return facts_; }
  const FlowBookOptions& Options() const { return options_; }
  // The cover picture: the caller's, else the first page's picture, else the late cover; null
  // for the title page.
  std::shared_ptr<const ContentImageData> Cover() const;
  bool Started() const { return state_ != State::kNew; }
  // True once a block with text went by.
  bool HasText() const { return hasText_; }
  bool Ended() const { return state_ == State::kWritten || state_ == State::kFailed; }

  // Records failure (first one wins), discards the book, returns false.
  bool Fail(FlowBookResult result, std::string message);

  // Places the writer made, in document order (a place is any number the writer chooses, as
  // long as later places get larger numbers).
  void NotePagePlace(int page, int place);
  void NoteHeadingPlace(const FlowBlock& heading, int place);
  // Where a link to (page, y) leads: the heading standing near y on that page, else the page's
  // own marker, else the closest page before it with a marker, else the start of the text; -1
  // when nothing was placed yet.
  int ResolveLink(int page, double y) const;
  // True once ResolveLink(page, ...) gives its final answer (the page and every page before it
  // is complete and placed).
  bool LinkResolvable(int page) const;
  // The place of the first block of the text; -1 when the text is empty.
  int TextStart() const { return textStart_; }
  // The table of contents: the outline with its nesting, each entry at its heading or its
  // target page; without an outline, the headings of levels 1 and 2. Valid in Finish.
  std::vector<FlowTocEntry> TableOfContents() const;

 private:
  enum class State { kNew, kOpen, kWritten, kFailed };

  struct HeadingPlace {
    double top;
    int place;
    bool operator<(const HeadingPlace& other) const {
      return top < other.top || (top == other.top && place < other.place);
    }
  };
  // A page's headings that have a known top; sorted by top when first looked up, so that a page
  // of many headings and many links to it costs a search per link, not a walk.
  struct PageHeadings {
    std::vector<HeadingPlace> list;
    bool sorted = true;
  };

  void NotePage(int page);
  bool Shows(const FlowBlock& block) const;
  void CountContent(const FlowBlock& block);
  bool IsCoverCandidate(const FlowBlock& block) const;
  bool PlaceHeld();
  bool TakeHeldAsCover();
  bool PlaceWithMarks(const FlowBlock& block);

  FlowBookOptions options_;
  DocumentContent document_;
  FlowBookFacts facts_;
  State state_ = State::kNew;
  FlowBookResult result_ = FlowBookResult::kUnfinished;
  std::string message_;

  bool hasText_ = false;
  bool hasPicture_ = false;
  int maxPage_ = 0;
  int completeThrough_ = 0;  // every page up to this one is complete
  std::vector<FlowPageMark> pendingMarks_;

  // The first page's picture while it may still be the cover, with the marks before it.
  std::optional<FlowBlock> held_;
  std::vector<FlowPageMark> heldMarks_;
  bool coverDecided_ = false;
  std::shared_ptr<const ContentImageData> coverPicture_;
  std::shared_ptr<const ContentImageData> lateCover_;

  int textStart_ = -1;
  std::map<int, int> pagePlaces_;  // page -> place of its first marker
  mutable std::unordered_map<int, PageHeadings> headingsByPage_;
  std::vector<int> outlinePlaces_;            // per outline entry: its heading's place, or -1
  std::vector<std::string> outlineHeadings_;  // per outline entry: its heading's text
  std::vector<FlowTocEntry> headingToc_;      // headings of levels 1 and 2
  std::unordered_map<int, std::string> pageLabels_;
};

// ---- helpers of both formats ----

// CleanXmlText, then every run of white space as one blank, none at either end.
std::string CollapsedText(std::string_view text);
// The spans' texts joined, a line break as a blank.
std::string SpansText(const std::vector<FlowSpan>& spans);
// True when the text has a character that is not white space or a control character.
bool HasVisibleText(std::string_view text);
// The same for the spans' texts joined (without joining them).
bool HasVisibleText(const std::vector<FlowSpan>& spans);

// A language tag as XML and the book's metadata accept it ("en-US", "ja"): "_" becomes "-",
// subtags of 1 to 8 letters or digits (the first of letters). "" when it is not one.
std::string NormalizeLanguageTag(std::string_view tag);
// True for the languages written right to left (Arabic, Hebrew, Persian, Urdu, ...).
bool IsRightToLeftLanguage(std::string_view tag);
// The direction the text's first strong character gives: 1 left to right, -1 right to left, 0
// when it has none (digits, punctuation).
int FirstStrongDirection(std::string_view text);
// The same for the spans' texts joined (without joining them).
int FirstStrongDirection(const std::vector<FlowSpan>& spans);

// The file extension for a picture a book can carry ("jpg", "png", "gif"): the media type must
// be one of these and the bytes must start like one. nullptr for anything else.
const char* PictureExtension(const ContentImageData* picture);

// An external address as a book may link it: http, https, ftp or mailto, with every byte a URI
// cannot hold percent-encoded. "" for anything else (relative or local addresses, scripts).
std::string SafeExternalUri(std::string_view uri);
