// CCITT Group 4 image data decoded whole by libtiff's fax decoder.
//
// The PDF core decodes CCITT data bit by bit and hands it out a byte at a time; for the large
// line-art masks of scanned and printed books (a hundred million pixels a page) that is most of
// the page's extraction. Here a Group 4 stream with the common parameters is decoded in one go
// into the same rows of bits the core would give: the same bits for the same data, so the picture
// is the same. Anything else (Group 3, byte-aligned or end-of-line-marked rows, rows the data
// lacks, any data the decoder finds damaged) is declined, and the caller reads the core's stream
// as before, which then recovers from damage as it always has.
//
// A function of its arguments; any thread.
#pragma once

#include <cstdint>
#include <vector>

class Stream;

// `image`: the image's stream, its CCITT filter on top of the stored data; its data must be a
// stream object of the file (not inline data of a content stream), since it is read again when
// this declines. `rows`: height rows of (width + 7) / 8 bytes, as the core's filter gives them
// (a set bit is white unless the data says BlackIs1). False, with `rows` empty, when declined.
bool DecodeFaxWhole(Stream* image, int width, int height, std::vector<uint8_t>& rows);
