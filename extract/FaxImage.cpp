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

namespace {

// The stored data in memory, as libtiff reads a file.
struct MemoryFile {
  const std::vector<uint8_t>* bytes;
  uint64_t position = 0;
};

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

// A little-endian TIFF of one strip holding the Group 4 data, white as zero.
std::vector<uint8_t> WrapInTiff(const std::vector<uint8_t>& data, uint32_t width, uint32_t height) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  constexpr uint16_t kShort = 3, kLong = 4;
  constexpr uint32_t kEntries = 10;
  constexpr uint32_t kDataOffset = 8 + 2 + 12 * kEntries + 4;
  const Entry entries[kEntries] = {
      {256, kLong, width},                               // ImageWidth
      {257, kLong, height},                              // ImageLength
      {258, kShort, 1},                                  // BitsPerSample
      {259, kShort, 4},                                  // Compression: CCITT T.6 (Group 4)
      {262, kShort, 0},                                  // PhotometricInterpretation: white is zero
      {273, kLong, kDataOffset},                         // StripOffsets
      {277, kShort, 1},                                  // SamplesPerPixel
      {278, kLong, height},                              // RowsPerStrip
      {279, kLong, static_cast<uint32_t>(data.size())},  // StripByteCounts
      {293, kLong, 0},                                   // T6Options
  };
  std::vector<uint8_t> out = {'I', 'I', 42, 0};
  Put32(out, 8);
  Put16(out, kEntries);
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
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The decode parameters the core would use, when they are the ones handled here. `blackIs1`
// is set from them.
bool PlainGroup4(Stream* image, int width, int height, bool& blackIs1) {
  Dict* dict = image->getDict();
  if (!dict) return false;
  Object filter = dict->lookup("Filter");
  if (filter.isArray()) {
    if (filter.arrayGetLength() != 1) return false;
    filter = filter.arrayGet(0);
  }
  if (!filter.isName("CCITTFaxDecode") && !filter.isName("CCF")) return false;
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

bool DecodeFaxWhole(Stream* image, int width, int height, std::vector<uint8_t>& rows) {
  rows.clear();
  bool blackIs1 = false;
  if (!image || image->getKind() != strCCITTFax || !image->getNextStream() || width <= 0 ||
      height <= 0 || !PlainGroup4(image, width, height, blackIs1)) {
    return false;
  }
  Stream* stored = image->getNextStream();
  std::vector<uint8_t> data;
  stored->reset();
  uint8_t chunk[65536];
  for (int read; (read = stored->doGetChars(sizeof chunk, chunk)) > 0;) {
    data.insert(data.end(), chunk, chunk + read);
  }
  stored->close();
  if (data.empty() || data.size() > UINT32_MAX / 2) return false;
  const std::vector<uint8_t> tiff =
      WrapInTiff(data, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  data = {};

  bool failed = false;
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                       &TIFFOpenOptionsFree);
  if (!options) return false;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &NoteTrouble, &failed);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &NoteTrouble, &failed);
  MemoryFile file{&tiff};
  std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
      TIFFClientOpenExt("fax", "rm", &file, &ReadMemory, &WriteNothing, &SeekMemory, &CloseNothing,
                        &SizeOfMemory, &MapNothing, &UnmapNothing, options.get()),
      &TIFFClose);
  if (!tif || failed) return false;
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  const size_t size = rowBytes * static_cast<size_t>(height);
  rows.resize(size);
  const tmsize_t got = TIFFReadEncodedStrip(tif.get(), 0, rows.data(), static_cast<tmsize_t>(size));
  if (failed || got != static_cast<tmsize_t>(size)) {
    rows.clear();
    return false;
  }
  // libtiff writes black runs as set bits; the core's filter writes them as clear bits unless
  // the data says BlackIs1.
  if (!blackIs1) {
    for (uint8_t& byte : rows) byte = static_cast<uint8_t>(~byte);
  }
  return true;
}
