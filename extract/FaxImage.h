// CCITT Group 4 image data decoded by libtiff's fax decoder, row by row.
//
// The PDF core decodes CCITT data bit by bit and hands it out a byte at a time; for the large
// line-art masks of scanned and printed books (a hundred million pixels a page) that is most of
// the page's extraction. Here a Group 4 stream with the common parameters is decoded by libtiff
// into the same rows of bits the core would give: the same bits for the same data, so the picture
// is the same. Anything else (Group 3, byte-aligned or end-of-line-marked rows, a row count other
// than the image's) is declined by Open, and data the decoder finds damaged makes Next fail; the
// caller then reads the core's stream from its start, which recovers from damage as it always
// has.
//
// Owns the stored data (read into memory once) and libtiff's decoder; one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Stream;
struct tiff;
struct TIFFOpenOptions;

class CFaxRows {
 public:
  CFaxRows() = default;
  ~CFaxRows();
  CFaxRows(const CFaxRows&) = delete;
  CFaxRows& operator=(const CFaxRows&) = delete;

  // `image`: the image's stream, its CCITT filter on top of the stored data; its data must be a
  // stream object of the file (not inline data of a content stream), since the core reads it
  // again when this fails. False when declined.
  bool Open(Stream* image, int width, int height);
  // The next row, (width + 7) / 8 bytes as the core's filter gives them (a set bit is white
  // unless the data says BlackIs1). False past the last row and once the data is found damaged.
  bool Next(uint8_t* row);

  // The stored data in memory as libtiff reads a file (through FaxImage.cpp's callbacks).
  struct MemoryFile {
    const std::vector<uint8_t>* bytes = nullptr;
    uint64_t position = 0;
  };

 private:
  std::vector<uint8_t> file_;  // a TIFF header and the stored data
  MemoryFile reader_;
  TIFFOpenOptions* options_ = nullptr;
  tiff* tif_ = nullptr;
  bool failed_ = false;  // set by libtiff's messages too
  bool blackIs1_ = false;
  size_t rowBytes_ = 0;
  int row_ = 0, height_ = 0;
};
