// JPEG images copied out as files and listed at the top of their page.
#include <filesystem>

#include "tests/extract/ExtractionFixture.h"

namespace {

TEST_F(ExtractionTest, JpegImagesAreCopiedRawAndFlateImagesLeftOut) {
  const std::string jpeg = MakeTestJpeg(24, 16);
  const std::string gray = MakeTestJpeg(8, 8, 1);
  PdfWriter pdf;
  int first = pdf.AddPage();
  int second = pdf.AddPage();
  std::string photo = pdf.AddJpegImage(jpeg, 24, 16);
  // extraFlate puts a Flate layer over the JPEG data. The copied file holds the JPEG bytes with
  // that layer removed.
  std::string zipped = pdf.AddJpegImage(gray, 8, 8, 1, /*extraFlate=*/true);
  // A Flate-only image gets no file and no tag, so the numbers after it leave no gap.
  std::string flat = pdf.AddFlateImage(std::string(4 * 4 * 3, '\x40'), 4, 4);
  pdf.DrawImage(first, photo, 72, 600, 48, 32);
  pdf.DrawImage(first, flat, 72, 500, 48, 48);
  pdf.DrawImage(first, zipped, 72, 400, 48, 48);
  // Drawing the same object twice writes two files, numbered in drawing order on the page:
  // body-1_1 and body-1_3.
  pdf.DrawImage(first, photo, 200, 400, 48, 32);  // the same object again
  pdf.AddText(first, 72, 300, "caption");
  pdf.DrawImage(second, zipped, 72, 600, 48, 48);

  // A page's image tags come before its text, and the file names are the base, then the page, then
  // the image number.
  EXPECT_EQ(ContentBody(pdf),
            "<A name=1></a><IMG src=\"body-1_1.jpg\"><br>\n"
            "<IMG src=\"body-1_2.jpg\"><br>\n"
            "<IMG src=\"body-1_3.jpg\"><br>\n"
            "caption<br>\n<hr>\n"
            "<A name=2></a><IMG src=\"body-2_1.jpg\"><br>\n<hr>\n");
  EXPECT_EQ(Read("body-1_1.jpg"), jpeg);
  EXPECT_EQ(Read("body-1_2.jpg"), gray);  // Flate undone, JPEG bytes kept
  EXPECT_EQ(Read("body-1_3.jpg"), jpeg);
  EXPECT_EQ(Read("body-2_1.jpg"), gray);
  EXPECT_FALSE(Exists("body-1_4.jpg"));
}

TEST_F(ExtractionTest, IgnoreImagesWritesNoFilesAndNoTags) {
  PdfWriter pdf;
  int page = pdf.AddPage();
  pdf.DrawImage(page, pdf.AddJpegImage(MakeTestJpeg(8, 8), 8, 8), 72, 600, 48, 48);
  pdf.AddText(page, 72, 300, "text");
  EXPECT_EQ(ContentBody(pdf, {"-i"}), "<A name=1></a>text<br>\n<hr>\n");
  EXPECT_FALSE(Exists("body-1_1.jpg"));
}

TEST_F(ExtractionTest, InlineJpegIsCopiedUpToItsEnd) {
  const std::string jpeg = MakeTestJpeg(8, 8, 1);
  PdfWriter pdf;
  int page = pdf.AddPage();
  // The inline image carries the DCT filter, and a newline separates its data from EI.
  pdf.AddContent(
      page, "q 48 0 0 48 72 600 cm BI /W 8 /H 8 /CS /G /BPC 8 /F /DCT ID\n" + jpeg + "\nEI Q\n");
  pdf.AddText(page, 72, 300, "after the image");
  EXPECT_EQ(ContentBody(pdf),
            "<A name=1></a><IMG src=\"body-1_1.jpg\"><br>\nafter the image<br>\n<hr>\n");
  // The copied file equals the JPEG exactly, so the newline before EI is not part of it.
  EXPECT_EQ(Read("body-1_1.jpg"), jpeg);
}

TEST_F(ExtractionTest, ImageFileThatCannotBeMadeStillGetsItsTag) {
  PdfWriter pdf;
  int page = pdf.AddPage();
  std::string image = pdf.AddJpegImage(MakeTestJpeg(8, 8), 8, 8);
  pdf.DrawImage(page, image, 72, 600, 48, 48);
  pdf.DrawImage(page, image, 72, 500, 48, 48);
  // A folder with the first file's name makes that write fail. Its tag is still written, and the
  // next image still takes number 2.
  std::filesystem::create_directories(Path("body-1_1.jpg"));  // a folder in the way
  EXPECT_EQ(ContentBody(pdf),
            "<A name=1></a><IMG src=\"body-1_1.jpg\"><br>\n<IMG src=\"body-1_2.jpg\"><br>\n<hr>\n");
  EXPECT_TRUE(std::filesystem::is_directory(Path("body-1_1.jpg")));
  EXPECT_TRUE(std::filesystem::is_regular_file(Path("body-1_2.jpg")));
}

}  // namespace
