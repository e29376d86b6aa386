#include "extract/FaxImage.h"

#include <Object.h>  // before the other core headers, which it completes

#include <Dict.h>
#include <Stream.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "extract/StoredData.h"

namespace {

using MemoryFile = CFaxRows::MemoryFile;

tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  const uint64_t total = file->bytes->size();
  const uint64_t count = file->position >= total ? 0
                                                 : std::min<uint64_t>(static_cast<uint64_t>(size),
                                                                      total - file->position);
  std::memcpy(buffer, file->bytes->data() + file->position, count);
  file->position += count;
  return static_cast<tmsize_t>(count);
}
tmsize_t WriteNothing(thandle_t, void*, tmsize_t) { return 0; }
toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  const uint64_t base = whence == SEEK_CUR   ? file->position
                        : whence == SEEK_END ? file->bytes->size()
                                             : 0;
  file->position = base + offset;
  return file->position;
}
int CloseNothing(thandle_t) { return 0; }
toff_t SizeOfMemory(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes->size(); }
int MapNothing(thandle_t, void**, toff_t*) { return 0; }
void UnmapNothing(thandle_t, void*, toff_t) {}

// Any message from libtiff about the data means the core decides.
int NoteTrouble(TIFF*, void* failed, const char*, const char*, va_list) {
  *static_cast<bool*>(failed) = true;
  return 1;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The header of a little-endian TIFF of one strip, white as zero, whose Group 4 data of
// `dataBytes` bytes follows it at kTiffDataOffset.
constexpr uint32_t kTiffEntries = 10;
constexpr uint32_t kTiffDataOffset = 8 + 2 + 12 * kTiffEntries + 4;

std::vector<uint8_t> TiffHeader(uint32_t width, uint32_t height, uint32_t dataBytes) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  constexpr uint16_t kShort = 3, kLong = 4;
  const Entry entries[kTiffEntries] = {
      {256, kLong, width},            // ImageWidth
      {257, kLong, height},           // ImageLength
      {258, kShort, 1},               // BitsPerSample
      {259, kShort, 4},               // Compression: CCITT T.6 (Group 4)
      {262, kShort, 0},               // PhotometricInterpretation: white is zero
      {273, kLong, kTiffDataOffset},  // StripOffsets
      {277, kShort, 1},               // SamplesPerPixel
      {278, kLong, height},           // RowsPerStrip
      {279, kLong, dataBytes},        // StripByteCounts
      {293, kLong, 0},                // T6Options
  };
  std::vector<uint8_t> out = {'I', 'I', 42, 0};
  Put32(out, 8);
  Put16(out, kTiffEntries);
  for (const Entry& e : entries) {
    Put16(out, e.tag);
    Put16(out, e.type);
    Put32(out, 1);
    if (e.type == kShort) {
      Put16(out, e.value);
      Put16(out, 0);
    } else {
      Put32(out, e.value);
    }
  }
  Put32(out, 0);  // no next directory
  return out;
}

// The decode parameters the core would use, when they are the ones handled here. `blackIs1`
// is set from them.
bool PlainGroup4(Stream* image, int width, int height, bool& blackIs1) {
  Dict* dict = image->getDict();
  if (!HasSoleFilter(dict, "CCITTFaxDecode", "CCF")) return false;
  Object params = dict->lookup("DecodeParms");
  if (params.isNull()) params = dict->lookup("DP");
  if (params.isArray()) {
    if (params.arrayGetLength() != 1) return false;
    params = params.arrayGet(0);
  }
  if (!params.isDict()) return false;  // no parameters: Group 3 (K 0)
  Dict* p = params.getDict();
  const auto integer = [p](const char* key, int fallback) {
    Object value = p->lookup(key);
    return value.isInt() ? value.getInt() : fallback;
  };
  const auto boolean = [p](const char* key) {
    Object value = p->lookup(key);
    return value.isBool() && value.getBool();
  };
  const int rows = integer("Rows", 0);
  blackIs1 = boolean("BlackIs1");
  return integer("K", 0) < 0 && integer("Columns", 1728) == width &&
         (rows == 0 || rows == height) && !boolean("EncodedByteAlign") && !boolean("EndOfLine");
}

}  // namespace

CFaxRows::~CFaxRows() {
  if (tif_) TIFFClose(tif_);
  if (options_) TIFFOpenOptionsFree(options_);
}

bool CFaxRows::Open(Stream* image, int width, int height) {
  if (tif_ || !image || image->getKind() != strCCITTFax || !image->getNextStream() || width <= 0 ||
      height <= 0 || !PlainGroup4(image, width, height, blackIs1_)) {
    return false;
  }
  // The stored data goes straight in behind the header, whose strip length is set after.
  file_ = TiffHeader(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0);
  AppendAllBytes(image->getNextStream(), file_);
  const size_t dataBytes = file_.size() - kTiffDataOffset;
  if (dataBytes == 0 || dataBytes > UINT32_MAX / 2) return false;
  std::vector<uint8_t> header =
      TiffHeader(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                 static_cast<uint32_t>(dataBytes));
  std::copy(header.begin(), header.end(), file_.begin());

  options_ = TIFFOpenOptionsAlloc();
  if (!options_) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(options_, &NoteTrouble, &failed_);
  TIFFOpenOptionsSetWarningHandlerExtR(options_, &NoteTrouble, &failed_);
  reader_ = MemoryFile{&file_};
  tif_ = TIFFClientOpenExt("fax", "rm", &reader_, &ReadMemory, &WriteNothing, &SeekMemory,
                           &CloseNothing, &SizeOfMemory, &MapNothing, &UnmapNothing, options_);
  rowBytes_ = (static_cast<size_t>(width) + 7) / 8;
  height_ = height;
  return tif_ && !failed_ && static_cast<size_t>(TIFFScanlineSize(tif_)) == rowBytes_;
}

bool CFaxRows::Next(uint8_t* row) {
  if (!tif_ || failed_ || row_ >= height_) return false;
  if (TIFFReadScanline(tif_, row, static_cast<uint32_t>(row_), 0) != 1 || failed_) {
    failed_ = true;
    return false;
  }
  ++row_;
  // libtiff writes black runs as set bits; the core's filter writes them as clear bits unless
  // the data says BlackIs1.
  if (!blackIs1_) {
    // (The count in a local: a byte written through `row` could otherwise be the member's, and
    // the loop would not be vectorised.)
    const size_t bytes = rowBytes_;
    for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
  }
  return true;
}
