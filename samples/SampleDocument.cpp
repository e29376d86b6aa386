/*
 * Lays out a three-page PDF with the fixture writer, placing every line at explicit page
 * coordinates. All three pages are added first because text, images and outline entries refer to
 * them by number. The title page gets a JPEG, and both chapter pages get a page number near the
 * bottom. The outline and info entries are set last, and then Build serializes everything.
 */
#include "samples/SampleDocument.h"

#include <vector>

#include "tests/testsupport/PdfWriter.h"

namespace {

// One line to draw: its left x, its text and its font name. It sets no size, so AddText's options
// keep their own.
struct Line {
  double x;
  const char* text;
  const char* font;
};

// Each line sits 15 units below the one before it, so five lines that start at 690 end at a
// baseline of 630.
void AddLines(PdfWriter& pdf, int page, double top, const std::vector<Line>& lines) {
  double y = top;
  for (const Line& line : lines) {
    pdf.AddText(page, line.x, y, line.text, {.font = line.font});
    y -= 15;
  }
}

}  // namespace

std::string BuildSamplePdf() {
  PdfWriter pdf;
  const int title = pdf.AddPage();
  const int first = pdf.AddPage();
  const int second = pdf.AddPage();

  pdf.AddText(title, 72, 720, "A Short Guide to Folioport", {.font = "Helvetica-Bold", .size = 22});
  pdf.AddText(title, 72, 694, "Turning PDF files into e-books",
              {.font = "Helvetica-Oblique", .size = 14});
  // The image is registered once and named by the returned string. DrawImage then places it with
  // its lower left corner at 72,440, at its own 320 by 200 size.
  const std::string photo = pdf.AddJpegImage(MakeTestJpeg(320, 200), 320, 200);
  pdf.DrawImage(title, photo, 72, 440, 320, 200);
  AddLines(
      pdf, title, 410,
      {{72, "This sample travels with the program. Convert it with", "Times-Roman"},
       {72, "folioport-cli samples/sample.pdf and open the book in any reader.", "Times-Roman"}});

  pdf.AddText(first, 72, 720, "Chapter 1. Collecting PDF files",
              {.font = "Times-Bold", .size = 16});
  AddLines(pdf, first, 690,
           {{72, "Add the files you want to read on the go to the list.", "Times-Roman"},
            {72, "Every file becomes one book in your output folder.", "Times-Roman"},
            {72, "A name that is taken is never replaced:", "Times-Roman"},
            {90, "Report.epub becomes Report (1).epub.", "Times-Italic"},
            {72, "The text keeps its bold and italic words.", "Times-Bold"}});
  pdf.AddText(first, 72, 600, "Books are written in the ePub or MOBI format.",
              {.font = "Times-Roman"});
  pdf.AddText(first, 306, 60, "1", {.font = "Times-Bold", .size = 10});

  pdf.AddText(second, 72, 720, "Chapter 2. Converting", {.font = "Times-Bold", .size = 16});
  AddLines(pdf, second, 690,
           {{72, "Press Convert and watch the progress of every file.", "Times-Roman"},
            {72, "The running header and the page numbers of the PDF", "Times-Roman"},
            {72, "do not end up in the middle of the text.", "Times-Roman"}});
  pdf.AddText(second, 72, 630, "2.1 Stopping", {.font = "Times-Bold", .size = 13});
  AddLines(pdf, second, 605,
           {{72, "Stop ends the conversion between two pages;", "Times-Roman"},
            {72, "nothing half-written is left behind.", "Times-Italic"}});
  pdf.AddText(second, 306, 60, "2", {.font = "Times-Bold", .size = 10});

  // Chapter 2's entry has a child that points at the same page, which gives the outline its second
  // level.
  pdf.SetOutline({
      {PdfLiteral("A Short Guide to Folioport"), PdfDest::OfPage(title), {}},
      {PdfLiteral("Chapter 1. Collecting PDF files"), PdfDest::OfPage(first), {}},
      {PdfLiteral("Chapter 2. Converting"),
       PdfDest::OfPage(second),
       {{PdfLiteral("2.1 Stopping"), PdfDest::OfPage(second), {}}}},
  });
  pdf.SetInfo("Title", PdfLiteral("A Short Guide to Folioport"));
  pdf.SetInfo("Author", PdfLiteral("Quillmark"));
  // A fixed creation date keeps the built bytes the same on every run.
  pdf.SetInfo("CreationDate", PdfLiteral("D:20240101120000Z"));
  return pdf.Build();
}
