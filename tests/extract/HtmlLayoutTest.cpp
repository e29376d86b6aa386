// The files of both layouts byte for byte: frameset, index and content files, the single file,
// document information in the head, page anchors and separators, and the document outline.
#include <filesystem>

#include "tests/extract/ExtractionFixture.h"

namespace {

// A document of `pages` pages with "Text on page N" on each.
PdfWriter NumberedPages(int pages) {
  // The loop index starts at 0 but the text counts from 1, so the page with index i reads "Text on
  // page i+1"; later tests search for these strings and anchors by that 1-based number.
  PdfWriter pdf;
  for (int i = 0; i < pages; ++i) {
    int page = pdf.AddPage();
    pdf.AddText(page, 72, 700, "Text on page " + std::to_string(i + 1));
  }
  return pdf;
}

// The index and content files of the frames layout run straight from this doctype into <HTML>; the
// single-file layout puts a line break after it.
const char kTransitional[] = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">";

// With frames, the output path Report.html gives three files: the frameset in Report.html, the
// page index in Report_ind.html, and the content in Reports.html, which is the base name with an s
// added.
TEST_F(ExtractionTest, FramesLayoutOfTwoPagesWithoutOutline) {
  std::string pdf = WritePdf(NumberedPages(2), "Report.pdf");
  // The -enc value sets the charset named in the META line of the frameset.
  ASSERT_EQ(Run({pdf, Path("Report.html"), "-enc", "UTF-8"}), 0);

  // The document has no Title entry, so the frameset title is the base name. Expected texts are
  // written with \n and passed through Crlf because the written files end their lines with \r\n.
  EXPECT_EQ(Read("Report.html"),
            Crlf("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\"\n"
                 "\"http://www.w3.org/TR/html4/frameset.dtd\">\n"
                 "<HTML>\n<HEAD>\n<TITLE>Report</TITLE>\n"
                 "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
                 "<META name=\"generator\" content=\"Folioport 1.0\">\n"
                 "</HEAD>\n<FRAMESET cols=\"100,*\">\n"
                 "<FRAME name=\"links\" src=\"Report_ind.html\">\n"
                 "<FRAME name=\"contents\" src=\"Reports.html\">\n</FRAMESET>\n</HTML>\n"));
  // There is one link per page, each aimed at the contents frame and at that page's numbered
  // anchor. There is no Outline link because the document has no outline.
  EXPECT_EQ(Read("Report_ind.html"),
            Crlf(std::string(kTransitional) +
                 "<HTML>\n<HEAD>\n<TITLE></TITLE>\n</HEAD>\n<BODY>\n"
                 "<A href=\"Reports.html#1\" target=\"contents\" >Page 1</a><br>\n"
                 "<A href=\"Reports.html#2\" target=\"contents\" >Page 2</a><br>\n"
                 "</BODY>\n</HTML>\n"));
  // Every page opens with its anchor and closes with an <hr>, the last page included.
  EXPECT_EQ(Read("Reports.html"),
            Crlf(std::string(kTransitional) + "<HTML>\n<HEAD>\n<TITLE></TITLE>\n</HEAD>\n<BODY>\n"
                                              "<A name=1></a>Text on page 1<br>\n<hr>\n"
                                              "<A name=2></a>Text on page 2<br>\n<hr>\n"
                                              "</BODY>\n</HTML>\n"));
  // This list names everything in the folder: the input and the three outputs, and nothing else.
  EXPECT_EQ(Files(), (std::vector<std::string>{"Report.html", "Report.pdf", "Report_ind.html",
                                               "Reports.html"}));
}

TEST_F(ExtractionTest, SingleFileLayoutWithDocumentInformation) {
  PdfWriter doc;
  int page = doc.AddPage();
  (void)page;  // a page without text or images
  // The title is UTF-16 and holds characters outside Latin-1 as well as angle brackets. The
  // expected title shows them in UTF-8 with < and > left as they are.
  doc.SetInfo("Title", PdfUtf16("Caf\u00e9 <\u65e5\u672c>"));
  // Author, Keywords and Subject come in three different string forms. Each one ends up in UTF-8
  // in its META line.
  doc.SetInfo("Author", PdfDocText("Ren\u00e9e \u2022 Smith"));
  doc.SetInfo("Keywords", PdfLiteral("alpha, beta"));
  doc.SetInfo("Subject", PdfUtf16("Sub\u2014ject"));
  // Both dates are set, and the date META is taken from ModDate: D:20120627153000 comes out as
  // 2012-06-27T15:30:00.
  doc.SetInfo("CreationDate", PdfLiteral("D:20010101000000"));
  doc.SetInfo("ModDate", PdfLiteral("D:20120627153000+02'00'"));
  std::string pdf = WritePdf(doc, "Report.pdf");
  // With -noframes a single file is written under the output path, with no _ind or s file beside
  // it.
  ASSERT_EQ(Run({pdf, Path("Report.html"), "-enc", "UTF-8", "-noframes"}), 0);

  // Compared with the frames content file, the single file adds a line break after the doctype,
  // the META lines in the head and a colored BODY tag. The page has no text, but it still gets its
  // anchor and its <hr>.
  EXPECT_EQ(Read("Report.html"),
            Crlf(std::string(kTransitional) +
                 "\n<HTML>\n<HEAD>\n<TITLE>Caf\u00e9 <\u65e5\u672c></TITLE>\n"
                 "<META http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
                 "<META name=\"generator\" content=\"Folioport 1.0\">\n"
                 "<META name=\"author\" content=\"Ren\u00e9e \u2022 Smith\">\n"
                 "<META name=\"keywords\" content=\"alpha, beta\">\n"
                 "<META name=\"date\" content=\"2012-06-27T15:30:00+00:00\">\n"
                 "<META name=\"subject\" content=\"Sub\u2014ject\">\n"
                 "</HEAD>\n<BODY bgcolor=\"#A0A0A0\" vlink=\"blue\" link=\"blue\">\n"
                 "<A name=1></a><hr>\n"
                 "</BODY>\n</HTML>\n"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"Report.html", "Report.pdf"}));
}

TEST_F(ExtractionTest, DocumentDateFallsBackToCreationDate) {
  PdfWriter doc;
  doc.AddPage();
  // With only a CreationDate, and one that holds just a year, the date META carries what follows
  // D:, here 2012.
  doc.SetInfo("CreationDate", PdfLiteral("D:2012"));
  std::string pdf = WritePdf(doc, "d.pdf");
  // Without an output path, the base name comes from the input, so d.pdf gives d.html.
  ASSERT_EQ(Run({pdf, "-noframes"}), 0);
  EXPECT_NE(Read("d.html").find("<META name=\"date\" content=\"2012\">\r\n"), std::string::npos);
}

TEST_F(ExtractionTest, TitleDefaultsToTheFileNameOfTheBase) {
  // Neither a missing nor an empty title puts the scratch path into the book.
  for (const char* title : {"", "<FEFF>"}) {
    PdfWriter doc;
    doc.AddPage();
    if (*title) doc.SetInfo("Title", title);
    std::string pdf = WritePdf(doc, "Named Book.pdf");
    ASSERT_EQ(Run({pdf, "-noframes"}), 0);
    // The fallback title is the base file name without folder or extension, and its space is kept.
    EXPECT_NE(Read("Named Book.html").find("<TITLE>Named Book</TITLE>"), std::string::npos)
        << title;
  }
}

// Chapter 1 (page 1) with Section 1.1 (page 2) below it, Chapter 2 (page 5, named).
PdfWriter OutlinedDocument() {
  PdfWriter pdf = NumberedPages(5);
  // Page index 4 is the fifth page, so Chapter 2's link ends in #5 even though it reaches the page
  // only through this name.
  pdf.AddNamedDest("chapter-2", 4);
  // Section 1.1 is a child of Chapter 1. Chapter 2 has a UTF-16 title and points at its page only
  // by name.
  pdf.SetOutline({
      {PdfLiteral("Chapter 1"),
       PdfDest::OfPage(0),
       {{PdfLiteral("Section 1.1"), PdfDest::OfPage(1), {}}}},
      {PdfUtf16("Chapter 2"), PdfDest::OfNamed("chapter-2"), {}},
  });
  return pdf;
}

TEST_F(ExtractionTest, OutlineInFramesLayout) {
  std::string pdf = WritePdf(OutlinedDocument(), "Report.pdf");
  ASSERT_EQ(Run({pdf, Path("Report.html"), "-enc", "UTF-8"}), 0);
  std::string content = Read("Reports.html");
  // The outline comes after the last page's <hr> in the content file. A child level opens a nested
  // <ul> right after its parent's item, and every link names the content file.
  EXPECT_NE(content.find(Crlf("<A name=5></a>Text on page 5<br>\n<hr>\n"
                              "<A name=\"outline\"></a><h1>Document Outline</h1>\n"
                              "<ul><li><A href=\"Reports.html#1\">Chapter 1</A>\n"
                              "<ul><li><A href=\"Reports.html#2\">Section 1.1</A>\n"
                              "</ul><li><A href=\"Reports.html#5\">Chapter 2</A>\n"
                              "</ul><hr>\n</BODY>\n</HTML>\n")),
            std::string::npos)
      << content;
  // The index links the outline on the same line as page 1.
  EXPECT_NE(Read("Report_ind.html")
                .find("<BODY>\r\n<A href=\"Reports.html#outline\" target=\"contents\">Outline</a>"
                      "<br><A href=\"Reports.html#1\" target=\"contents\" >Page 1</a><br>\r\n"),
            std::string::npos);
}

TEST_F(ExtractionTest, OutlineInSingleFileLayout) {
  PdfWriter doc = OutlinedDocument();
  std::string pdf = WritePdf(doc, "Report.pdf");
  ASSERT_EQ(Run({pdf, Path("Report.html"), "-noframes"}), 0);
  // In one file the outline links are bare fragments with no file name in front.
  EXPECT_NE(Read("Report.html")
                .find(Crlf("<ul><li><A href=\"#1\">Chapter 1</A>\n"
                           "<ul><li><A href=\"#2\">Section 1.1</A>\n"
                           "</ul><li><A href=\"#5\">Chapter 2</A>\n</ul><hr>\n</BODY>")),
            std::string::npos);
}

TEST_F(ExtractionTest, OutlineItemsWithoutTitleLinkOrKnownPage) {
  PdfWriter doc = NumberedPages(2);
  doc.AddOldStyleDest("second", 1);
  // Expected mapping: a reference to a page that does not exist gives #0, and the raw page number
  // 6 gives #7. A missing name, no link at all, or a URI action gives the title with no link. The
  // item without a title ends the level, so "Never written" never appears.
  doc.SetOutline({
      {PdfLiteral("Old-style name"), PdfDest::OfName("second"), {}},
      {PdfLiteral("No link"), {}, {}},
      {PdfLiteral("Unknown page"), PdfDest::OfRaw("[999 0 R /XYZ 0 0 0]"), {}},
      {PdfLiteral("Page number"), PdfDest::OfRaw("[6 /Fit]"), {}},
      {PdfLiteral("Missing name"), PdfDest::OfName("nowhere"), {}},
      {PdfLiteral("GoTo action"), PdfDest::OfGoToPage(1), {}},
      {PdfLiteral("Named GoTo"), PdfDest::OfAction("<< /S /GoTo /D /second >>"), {}},
      {PdfLiteral("Web link"), PdfDest::OfAction("<< /S /URI /URI (http://example.org/) >>"), {}},
      {std::nullopt, PdfDest::OfPage(0), {}},  // ends the level
      {PdfLiteral("Never written"), PdfDest::OfPage(0), {}},
  });
  std::string pdf = WritePdf(doc, "o.pdf");
  ASSERT_EQ(Run({pdf, "-noframes"}), 0);
  // Each item writes <li> followed by either a link or its bare title.
  EXPECT_NE(Read("o.html").find(Crlf("<A name=\"outline\"></a><h1>Document Outline</h1>\n"
                                     "<ul><li><A href=\"#2\">Old-style name</A>\n"
                                     "<li>No link\n"
                                     "<li><A href=\"#0\">Unknown page</A>\n"
                                     "<li><A href=\"#7\">Page number</A>\n"
                                     "<li>Missing name\n"
                                     "<li><A href=\"#2\">GoTo action</A>\n"
                                     "<li><A href=\"#2\">Named GoTo</A>\n"
                                     "<li>Web link\n"
                                     "</ul><hr>\n</BODY>")),
            std::string::npos)
      << Read("o.html");
}

TEST_F(ExtractionTest, OutlineWithoutItemsWritesNoSeparator) {
  PdfWriter doc = NumberedPages(1);
  // The only item has no title, so the level ends at once. The list stays empty and, unlike
  // outlines that have items, no <hr> follows the </ul>.
  doc.SetOutline({{std::nullopt, PdfDest::OfPage(0), {}}});
  std::string pdf = WritePdf(doc, "e.pdf");
  ASSERT_EQ(Run({pdf, "-noframes"}), 0);
  EXPECT_NE(Read("e.html").find(Crlf("<hr>\n<A name=\"outline\"></a><h1>Document Outline</h1>\n"
                                     "<ul></ul></BODY>")),
            std::string::npos)
      << Read("e.html");
}

TEST_F(ExtractionTest, OutlineCycleEndsInsteadOfLooping) {
  // Item 2's /Next points back at item 1.
  PdfWriter doc = NumberedPages(1);
  doc.SetOutline(
      {{PdfLiteral("One"), PdfDest::OfPage(0), {}}, {PdfLiteral("Two"), PdfDest::OfPage(0), {}}});
  // Build returns the raw bytes so they can be changed before the file is written.
  std::string bytes = doc.Build();
  // The outline items are the two objects before the root-relative /Next; rewrite item 2.
  size_t two = bytes.find("/Title (Two)");
  ASSERT_NE(two, std::string::npos);
  // The first /Prev after item 2's title is taken as the key that refers to item 1. Renaming it to
  // /Next keeps that reference and closes the loop.
  size_t prev = bytes.find("/Prev ", two);
  ASSERT_NE(prev, std::string::npos);
  size_t refEnd = bytes.find(" R", prev);
  std::string itemOne = bytes.substr(prev + 6, refEnd - prev - 6);
  bytes.replace(prev, 5, "/Next");  // same length: the xref offsets stay right
  WriteFile(Path("cycle.pdf"), bytes);
  ASSERT_EQ(Run({Path("cycle.pdf"), "-noframes"}), 0);
  // The walk writes Two and stops instead of going back to One. Both links read #1 because both
  // items point at the first page.
  EXPECT_NE(Read("cycle.html")
                .find(Crlf("<ul><li><A href=\"#1\">One</A>\n<li><A href=\"#1\">"
                           "Two</A>\n</ul><hr>\n")),
            std::string::npos)
      << Read("cycle.html");
}

TEST_F(ExtractionTest, PageRangeIsClampedAndEmptyRangeStillClosesFiles) {
  std::string pdf = WritePdf(OutlinedDocument(), "r.pdf");
  // Here -f 5 is after -l 2, so no page is written, but the outline and the closing tags still
  // are.
  ASSERT_EQ(Run({pdf, "-noframes", "-f", "5", "-l", "2"}), 0);
  std::string html = Read("r.html");
  EXPECT_EQ(html.find("<A name=1></a>"), std::string::npos);
  EXPECT_NE(html.find("<h1>Document Outline</h1>"), std::string::npos);
  EXPECT_TRUE(html.ends_with("</ul><hr>\r\n</BODY>\r\n</HTML>\r\n"));

  // The values -3 and 99 are clamped to page 1 and to the page count of 5, so the first and last
  // pages both appear.
  ASSERT_EQ(Run({pdf, "-noframes", "-f", "-3", "-l", "99"}), 0);
  html = Read("r.html");
  EXPECT_NE(html.find("<A name=1></a>"), std::string::npos);
  EXPECT_NE(html.find("<A name=5></a>"), std::string::npos);

  // The range is inclusive: pages 2 and 3 are written, and pages 1 and 4 are not.
  ASSERT_EQ(Run({pdf, "-noframes", "-f", "2", "-l", "3"}), 0);
  html = Read("r.html");
  EXPECT_EQ(html.find("<A name=1></a>"), std::string::npos);
  EXPECT_NE(html.find("<A name=3></a>"), std::string::npos);
  EXPECT_EQ(html.find("<A name=4></a>"), std::string::npos);
}

struct BaseNameCase {
  std::vector<std::string> args;  // "@" stands for the work folder
  std::string expectedFile;
};

TEST_F(ExtractionTest, BaseNameRule) {
  // The .html ending is removed only when it is .html or .HTML; any other ending is kept and .html
  // is added after it. With a third argument the output path is ignored and the base comes from
  // the input, whose .PDF is dropped as well.
  const BaseNameCase cases[] = {
      {{"@/in.pdf", "@/out.html"}, "out.html"},
      {{"@/in.pdf", "@/out.HTML"}, "out.html"},
      {{"@/in.pdf", "@/out.htm"}, "out.htm.html"},
      {{"@/in.pdf", "@/out.Html"}, "out.Html.html"},
      {{"@/in.pdf"}, "in.html"},
      {{"@/in.pdf", "@/out.html", "extra"}, "in.html"},
      {{"@/IN.PDF"}, "IN.html"},
      {{"@/noext"}, "noext.html"},
  };
  PdfWriter doc = NumberedPages(1);
  for (const BaseNameCase& c : cases) {
    std::vector<std::string> args = {"-noframes"};
    for (std::string arg : c.args) {
      if (arg[0] == '@') arg = folder_ + arg.substr(1);
      args.push_back(arg);
    }
    // The folder is emptied for each case so that Exists sees only that case's output.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    // args[1] is the input path, since -noframes comes first. Stripping the folder and the slash
    // gives the bare name that WritePdf expects.
    WritePdf(doc, args[1].substr(folder_.size() + 1));
    EXPECT_EQ(Run(args), 0);
    EXPECT_TRUE(Exists(c.expectedFile)) << c.expectedFile;
  }
}

struct FailureCase {
  const char* name;
  std::vector<std::string> options;
  int result;
};

TEST_F(ExtractionTest, FailuresWriteNothing) {
  std::string plain = WritePdf(NumberedPages(1), "plain.pdf");
  // locked.pdf needs the user password. nocopy.pdf opens with an empty one, yet its run ends with
  // 3 unless the owner password is given.
  ASSERT_TRUE(EncryptWithQpdf(plain, Path("locked.pdf"), "user", "owner", true));
  ASSERT_TRUE(EncryptWithQpdf(plain, Path("nocopy.pdf"), "", "owner", false));
  WriteFile(Path("text.pdf"), "this is not a PDF file\n");
  // Exit 2 means an unknown encoding, exit 3 means nocopy.pdf opened without the owner password,
  // and exit 4 means the document could not be opened: a wrong or missing password, bytes that are
  // not a PDF, or no file at all.
  const FailureCase cases[] = {
      {"plain.pdf", {"-enc", "NoSuchEncoding"}, 2},
      {"nocopy.pdf", {}, 3},
      {"nocopy.pdf", {"-upw", "wrong"}, 4},
      {"locked.pdf", {}, 4},
      {"locked.pdf", {"-upw", "wrong"}, 4},
      {"text.pdf", {}, 4},
      {"missing.pdf", {}, 4},
  };
  for (const FailureCase& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(Path(c.name));
    args.push_back(Path("out.html"));
    // The messages are cleared so the checks below see only this run.
    messages_.clear();
    EXPECT_EQ(Run(args), c.result) << c.name;
    EXPECT_FALSE(Exists("out.html")) << c.name;
    EXPECT_FALSE(Exists("outs.html")) << c.name;
    // No failing run may report a page count, so a line starting with total_pages: appears only
    // once a document has opened.
    for (const auto& [flag, text] : messages_) {
      EXPECT_NE(text.rfind("total_pages:", 0), 0u) << c.name;
    }
  }
}

TEST_F(ExtractionTest, PasswordsOpenEncryptedDocuments) {
  std::string plain = WritePdf(NumberedPages(1), "plain.pdf");
  ASSERT_TRUE(EncryptWithQpdf(plain, Path("locked.pdf"), "user", "owner", true));
  ASSERT_TRUE(EncryptWithQpdf(plain, Path("nocopy.pdf"), "", "owner", false));
  // Without -noframes the content lands in the s file, as.html.
  EXPECT_EQ(Run({"-upw", "user", Path("locked.pdf"), Path("a.html")}), 0);
  EXPECT_NE(Read("as.html").find("Text on page 1"), std::string::npos);
  // The owner password gets past the refusal that gave nocopy.pdf exit 3.
  EXPECT_EQ(Run({"-opw", "owner", Path("nocopy.pdf"), Path("b.html")}), 0);
  EXPECT_NE(Read("bs.html").find("Text on page 1"), std::string::npos);
}

TEST_F(ExtractionTest, OtherTextEncodingsAndTheirCharsetName) {
  PdfWriter doc;
  doc.AddText(doc.AddPage(), 72, 700, "caf\u00e9 \u20ac");
  std::string pdf = WritePdf(doc, "l.pdf");
  // Latin1 is named ISO-8859-1 in the META line. The é is written as the single byte E9, and the
  // euro is dropped, which leaves the space before <br>.
  ASSERT_EQ(Run({"-noframes", "-enc", "Latin1", pdf}), 0);
  const std::string html = Read("l.html");
  EXPECT_NE(html.find("charset=ISO-8859-1"), std::string::npos);
  EXPECT_NE(html.find("<A name=1></a>caf\xE9 <br>"), std::string::npos);  // no euro in Latin-1
  // ASCII7 is named in the META line just as it was given.
  ASSERT_EQ(Run({"-noframes", "-enc", "ASCII7", pdf}), 0);
  EXPECT_NE(Read("l.html").find("charset=ASCII7"), std::string::npos);
}

TEST_F(ExtractionTest, OptionsDoNotCarryOverToTheNextRun) {
  PdfWriter doc;
  int page = doc.AddPage();
  doc.DrawImage(page, doc.AddJpegImage(MakeTestJpeg(8, 8), 8, 8), 72, 600, 48, 48);
  doc.AddText(page, 72, 500, "first line");
  doc.AddText(page, 72, 488, "second line");
  std::string pdf = WritePdf(doc, "o.pdf");
  // The first run uses -i, -nomerge and -q, so the two lines stay separate, with a <br> between
  // them.
  ASSERT_EQ(Run({"-noframes", "-i", "-nomerge", "-q", pdf, Path("first.html")}), 0);
  EXPECT_NE(Read("first.html").find("first line<br>\r\nsecond line"), std::string::npos);
  messages_.clear();
  // The second run has none of those options, so the image is written under the new base name and
  // the two lines merge into one.
  ASSERT_EQ(Run({pdf, Path("second.html")}), 0);
  EXPECT_NE(Read("seconds.html").find("<IMG src=\"second-1_1.jpg\"><br>\r\nfirst line second line"),
            std::string::npos);
  // A Page-1 message shows that -q did not carry over from the first run.
  EXPECT_EQ(messages_.back(), (std::pair<int, std::string>{0, "Page-1\n"}));
}

TEST_F(ExtractionTest, UsageErrorsReturnOne) {
  // Each case ends in exit 1 with a first message carrying flag 1: no arguments, -h, -v, -f with
  // no value or with a non-number, -c and -xml.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"-h"}, {"-v"}, {"-f"}, {"-f", "x", "a.pdf"}, {"-c", "a.pdf"}, {"-xml", "a.pdf"},
  };
  for (const auto& args : cases) {
    messages_.clear();
    EXPECT_EQ(Run(args), 1);
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_.front().first, 1);
  }
}

TEST_F(ExtractionTest, MessagesOfARun) {
  std::string pdf = WritePdf(NumberedPages(2), "m.pdf");
  ASSERT_EQ(Run({pdf}), 0);
  std::vector<std::pair<int, std::string>> expected = {
      {0, "total_pages:2\r\n"}, {0, "Page-1\n"}, {0, "Page-2\n"}};
  EXPECT_EQ(messages_, expected);
  messages_.clear();
  ASSERT_EQ(Run({"-q", pdf}), 0);
  expected = {{0, "total_pages:2\r\n"}};
  EXPECT_EQ(messages_, expected);
}

TEST_F(ExtractionTest, CoreDiagnosticsCarryTheErrorFlagUnlessQuiet) {
  PdfWriter doc = NumberedPages(1);
  doc.AddContent(0, "1 2 nonsense\n");  // an unknown operator: the core complains and goes on
  WritePdf(doc, "broken.pdf");
  ASSERT_EQ(Run({Path("broken.pdf")}), 0);
  bool diagnostic = false;
  // At least one message from this run must carry flag 1.
  for (const auto& [flag, text] : messages_) diagnostic |= (flag == 1);
  EXPECT_TRUE(diagnostic);
  EXPECT_NE(Read("brokens.html").find("Text on page 1"), std::string::npos);

  messages_.clear();
  // With -q, every message that still arrives has flag 0.
  ASSERT_EQ(Run({"-q", Path("broken.pdf")}), 0);
  for (const auto& [flag, text] : messages_) EXPECT_EQ(flag, 0) << text;
}

TEST_F(ExtractionTest, UnwritableOutputLeavesDeviceNotReady) {
  std::string pdf = WritePdf(NumberedPages(2), "u.pdf");
  // The output folder does not exist, yet the run returns 0 and still reports the page count
  // first.
  ASSERT_EQ(Run({pdf, Path("no/such/folder/u.html")}), 0);
  std::vector<std::pair<int, std::string>> expected = {{0, "total_pages:2\r\n"}};
  EXPECT_EQ(messages_.front(), expected.front());
  // No message may start with Page-, since no page is written.
  for (const auto& [flag, text] : messages_) EXPECT_NE(text.rfind("Page-", 0), 0u);
}

}  // namespace
