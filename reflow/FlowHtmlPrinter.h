// Prints a flow as simple, readable HTML so that anyone can see what the reflow made of a
// document: h1-h3, p, ul/ol with li, pre, a placeholder for each figure with its width, and a
// comment where each printed page begins.
//
// Writes to the stream it is given (not owned); one thread at a time. Nothing fails here; a
// failing stream is the caller's to check.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "reflow/Flow.h"

class FlowHtmlPrinter : public IFlowSink {
 public:
  explicit FlowHtmlPrinter(std::ostream& out) : out_(out) {}

  void BeginFlow(const DocumentContent& document) override;
  void AddBlock(FlowBlock&& block) override;
  void EndFlow(const FlowSummary& summary) override;

  // Text with &, <, > and " escaped and control characters (but tab and line breaks) dropped.
  static std::string Escape(const std::string& text);

 private:
  void CloseLists(size_t depth);
  void WriteSpans(const std::vector<FlowSpan>& spans);

  std::ostream& out_;
  // The lists open around the current item: true for a numbered one.
  std::vector<bool> lists_;
};
