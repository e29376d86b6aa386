#include "mobi/PalmDocCompressor.h"

#include <algorithm>

namespace {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 10;
constexpr int kMaxDistance = 2047;
constexpr int kHashBits = 13;
constexpr int kHashSize = 1 << kHashBits;

inline unsigned Hash(const unsigned char* p) {
  uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Bytes the decoder reads as themselves.
inline bool IsPlain(unsigned char c) { return c == 0 || (c >= 0x09 && c <= 0x7F); }

}  // namespace

void PalmDocCompressor::Insert(std::string_view input, int position) {
  if (position + kMinMatch > static_cast<int>(input.size())) return;
  unsigned h = Hash(reinterpret_cast<const unsigned char*>(input.data()) + position);
  prev_[static_cast<std::size_t>(position)] = head_[h];
  head_[h] = position + 1;
}

PalmDocCompressor::Match PalmDocCompressor::FindMatch(std::string_view input, int position) const {
  Match best;
  const int size = static_cast<int>(input.size());
  if (position + kMinMatch > size) return best;
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  const int limit = std::min(kMaxMatch, size - position);
  int candidate = head_[Hash(data + position)] - 1;
  for (int steps = 0; candidate >= 0 && steps < kMaxChainSteps; ++steps) {
    const int distance = position - candidate;
    if (distance > kMaxDistance) break;  // chains run from near to far
    if (data[candidate + best.length] == data[position + best.length]) {
      int length = 0;
      // Overlapping copies are fine: the decoder copies byte by byte.
      while (length < limit && data[candidate + length] == data[position + length]) ++length;
      if (length > best.length) {
        best.length = length;
        best.distance = distance;
        if (length == limit) break;
      }
    }
    candidate = prev_[static_cast<std::size_t>(candidate)] - 1;
  }
  if (best.length < kMinMatch) best = Match{};
  return best;
}

void PalmDocCompressor::Compress(std::string_view input, std::string& out) {
  const int size = static_cast<int>(input.size());
  head_.assign(kHashSize, 0);
  prev_.assign(input.size(), 0);
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  out.reserve(out.size() + input.size());

  int i = 0;
  while (i < size) {
    Match match = FindMatch(input, i);
    if (match.length >= kMinMatch) {
      // Lazy matching: a literal now and a longer match one byte later beats this match.
      if (match.length < kMaxMatch && IsPlain(data[i]) &&
          FindMatch(input, i + 1).length > match.length) {
        out += static_cast<char>(data[i]);
        Insert(input, i);
        ++i;
        continue;
      }
      const int value = (match.distance << 3) | (match.length - kMinMatch);
      out += static_cast<char>(0x80 | (value >> 8));
      out += static_cast<char>(value & 0xFF);
      for (int k = 0; k < match.length; ++k) Insert(input, i + k);
      i += match.length;
      continue;
    }
    const unsigned char c = data[i];
    if (c == ' ' && i + 1 < size && data[i + 1] >= 0x40 && data[i + 1] <= 0x7F) {
      out += static_cast<char>(data[i + 1] ^ 0x80);
      Insert(input, i);
      Insert(input, i + 1);
      i += 2;
      continue;
    }
    if (IsPlain(c)) {
      out += static_cast<char>(c);
      Insert(input, i);
      ++i;
      continue;
    }
    // A run of bytes the decoder would misread: a count (1..8), then the bytes as they are.
    int run = 1;
    Insert(input, i);
    while (run < 8 && i + run < size && FindMatch(input, i + run).length < kMinMatch) {
      // A plain byte costs one byte inside the run too, and keeping the run going saves the
      // count byte of the next one.
      if (IsPlain(data[i + run]) &&
          !(run + 1 < 8 && i + run + 1 < size && !IsPlain(data[i + run + 1]) &&
            FindMatch(input, i + run + 1).length < kMinMatch))
        break;
      Insert(input, i + run);
      ++run;
    }
    out += static_cast<char>(run);
    out.append(input.data() + i, static_cast<std::size_t>(run));
    i += run;
  }
}

bool PalmDocDecompress(std::string_view input, std::string& out) {
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  const std::size_t size = input.size();
  const std::size_t base = out.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char c = data[i++];
    if (c == 0 || (c >= 0x09 && c <= 0x7F)) {
      out += static_cast<char>(c);
    } else if (c <= 0x08) {
      if (i + c > size) return false;
      out.append(input.data() + i, c);
      i += c;
    } else if (c <= 0xBF) {
      if (i >= size) return false;
      const unsigned value = ((unsigned{c} << 8) | data[i++]) & 0x3FFF;
      const std::size_t distance = value >> 3;
      const std::size_t length = (value & 7) + 3;
      if (distance == 0 || distance > out.size() - base) return false;
      for (std::size_t k = 0; k < length; ++k) out += out[out.size() - distance];
    } else {
      out += ' ';
      out += static_cast<char>(c ^ 0x80);
    }
  }
  return true;
}
