// PalmDOC compression round trip: whatever the record, decompressing what the compressor made
// gives the record back, and the decompressor never reads or writes out of bounds on its own
// input either.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mobi/PalmDocCompressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Records are 4096 bytes; the compressor takes them one after another with one state.
  PalmDocCompressor compressor;
  for (std::size_t start = 0; start < input.size() || start == 0; start += 4096) {
    const std::string_view record = input.substr(start, 4096);
    std::string compressed;
    compressor.Compress(record, compressed);
    std::string restored;
    if (!PalmDocDecompress(compressed, restored) || restored != record) std::abort();
    if (input.empty()) break;
  }
  // The raw input as compressed data: may be refused, must not misbehave.
  std::string decoded;
  PalmDocDecompress(input, decoded);
  return 0;
}
