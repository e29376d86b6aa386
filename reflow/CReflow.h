// The reflow: takes a document's pages one at a time, as the engine finishes them, and hands on
// the book's flow of headings, paragraphs, list items, code, figures and page markers in
// reading order.
//
// Per page: text outside the crop box and invisible text (unless the page is a scan with its
// recognised text layer) are left out; running headers, footers and page numbers are removed by
// comparing the page's edges with its neighbours; the page is cut into columns and regions in
// reading order; lines become blocks by their spacing, indents, lengths and styles measured
// against the document's own body text; a paragraph cut by a page or column break continues;
// words hyphenated at line ends are joined where the document's words or the language's word
// list say so; outline titles found near their target fix a heading and its level.
//
// Owns a window of pages (ReflowOptions::lookAheadPages ahead of the page being written, a few
// pages' edge lines behind it), the document's word counts and its statistics; never the whole
// document's geometry. Call from one thread (the engine's); PreparePage alone from any thread.
// Nothing fails: odd input yields less structure (plain paragraphs), never an error; the sink gets
// BeginFlow, blocks, EndFlow.
#pragma once

#include <memory>
#include <string>

#include "reflow/Flow.h"
#include "reflow/PageContent.h"

struct ReflowOptions {
  // Pages held after they arrive before they are written: running headers and footers are
  // recognised by their repetition on the pages around.
  int lookAheadPages = 4;
  // Where hunspell's dictionaries are; empty to use the document's own words only.
  std::string dictionaryFolder = "/usr/share/hunspell";
  // Where the word list keeps the index it reads from a dictionary, for the next process to
  // map instead of building it again; empty to build it in every process.
  std::string wordListCacheFolder;
};

class CReflow : public IPageContentSink {
 public:
  CReflow(IFlowSink* out, const ReflowOptions& options);
  ~CReflow() override;
  CReflow(const CReflow&) = delete;
  CReflow& operator=(const CReflow&) = delete;

  void BeginDocument(const DocumentContent& document) override;
  // Filters and measures the page on the caller's thread (see IPageContentSink).
  void PreparePage(PageContent& page) const override;
  void AddPage(const PageContent& page) override;
  void EndDocument() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
