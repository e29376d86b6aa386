// Runs the extraction engine on PDFs written by PdfWriter in a temporary folder and reads back
// what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "reflow/PageContent.h"
#include "tests/testsupport/PdfWriter.h"
#include "tests/testsupport/TempHome.h"

class PDFDoc;

// "\n" → "\r\n", so that expected HTML reads naturally in the tests.
std::string Crlf(const std::string& text);

// Everything a page holds, numbers at full precision and image bytes by their hash, one item a
// line: two pages print the same exactly when they are the same.
std::string DescribeExactly(const PageContent& page);

// Keeps every page the engine hands on.
class PageCollector : public IPageContentSink {
 public:
  void BeginDocument(const DocumentContent&) override {}
  void AddPage(const PageContent& page) override { pages.push_back(page); }
  void EndDocument() override {}
  std::vector<PageContent> pages;
};

// The pages the engine hands on for the PDF at `path` (expecting a whole run).
std::vector<PageContent> ExtractPages(const std::string& path);

class ExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the document as <folder>/<name> and returns its path.
  std::string WritePdf(const PdfWriter& pdf, const std::string& name = "doc.pdf");
  // ExtractionMain over {"folioport-extract", args...}, collecting every message.
  int Run(const std::vector<std::string>& args);
  // The file in the work folder ("" when missing).
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // The names of the files in the work folder, sorted.
  std::vector<std::string> Files() const;
  // The content file body of `pdf` in the frames layout: the text between the opening lines
  // and "</BODY>", with LF line breaks (options are passed on).
  std::string ContentBody(const PdfWriter& pdf, const std::vector<std::string>& options = {});

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  TempHome home_;
  std::string folder_;
  std::vector<std::pair<int, std::string>> messages_;
};

// For tests that open documents with the PDF core directly: its global parameters exist (quiet)
// for the test's length.
class CoreTest : public ExtractionTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The PDF `bytes`, written to `name` in the work folder and opened by the core.
  std::unique_ptr<PDFDoc> Open(const std::string& bytes, const std::string& name = "doc.pdf");
};
