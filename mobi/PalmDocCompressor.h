// PalmDOC (LZ77-style) compression of one text record.
//
// The matcher keeps hash chains over 3-byte prefixes, so each position looks only at earlier
// positions that can match instead of scanning the whole 2047-byte window. Buffers are reused
// between records; one compressor per thread. Never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class PalmDocCompressor {
 public:
  // Appends the compressed form of `input` to `out`. Any length works; records are 4096 bytes.
  void Compress(std::string_view input, std::string& out);

  // How many earlier candidates one position examines at most.
  static constexpr int kMaxChainSteps = 8;

 private:
  struct Match {
    int length = 0;
    int distance = 0;
  };
  Match FindMatch(const unsigned char* data, int size, int position) const;
  void Insert(const unsigned char* data, int size, int position);

  // Hash chains over positions counted from base_ (earlier records lie below it).
  std::vector<int32_t> head_;  // hash -> latest position with it, or below base_ for none
  std::vector<int32_t> prev_;  // position in the record -> the previous one with its hash
  int64_t base_ = 0;
  std::vector<char> buffer_;  // one record's output
};

// Expands PalmDOC data. False when the data is malformed (a copy reaching before the start, or a
// literal run cut off); `out` then holds what was decoded so far.
bool PalmDocDecompress(std::string_view input, std::string& out);
