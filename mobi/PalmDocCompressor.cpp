#include "mobi/PalmDocCompressor.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 10;
constexpr int kMaxDistance = 2047;
constexpr int kHashBits = 12;
constexpr int kHashSize = 1 << kHashBits;
// A chain walk ends at a match this long; longer ones save too little to keep looking.
constexpr int kGoodEnough = 6;
// Matches up to this length have every position linked into the chains.
constexpr int kLinkWholeMatchUpTo = 5;
// Positions are counted across records so that the hash heads never need clearing; they start
// again from 0 long before they could overflow.
constexpr int64_t kRestartBase = int64_t{1} << 30;

// Chains link positions whose next four bytes agree, so almost every candidate is a real match
// of four bytes or more; three-byte matches are left to literals, which costs little.
constexpr int kHashBytes = 4;
inline unsigned Hash(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// How many bytes (up to `limit`) at `a` and `b` agree; eight are compared in one step.
inline int MatchLength(const unsigned char* a, const unsigned char* b, int limit) {
  int n = 0;
  if (std::endian::native == std::endian::little && limit >= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (const uint64_t differ = x ^ y) return std::countr_zero(differ) >> 3;
    n = 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Bytes the decoder reads as themselves.
inline bool IsPlain(unsigned char c) { return c == 0 || (c >= 0x09 && c <= 0x7F); }

}  // namespace

void PalmDocCompressor::Insert(const unsigned char* data, int size, int position) {
  if (position + kHashBytes > size) return;
  int32_t& head = head_[Hash(data + position)];
  prev_[static_cast<std::size_t>(position)] = head;
  head = static_cast<int32_t>(base_ + position);
}

PalmDocCompressor::Match PalmDocCompressor::FindMatch(const unsigned char* data, int size,
                                                      int position) const {
  Match best;
  if (position + kHashBytes > size) return best;
  const int limit = std::min(kMaxMatch, size - position);
  const unsigned char* target = data + position;
  int64_t global = head_[Hash(target)];
  for (int steps = 0; global >= base_ && steps < kMaxChainSteps; ++steps) {
    const int candidate = static_cast<int>(global - base_);
    const int distance = position - candidate;
    if (distance > kMaxDistance) break;  // chains run from near to far
    const unsigned char* source = data + candidate;
    if (source[best.length] == target[best.length] && source[0] == target[0]) {
      // Overlapping copies are fine: the decoder copies byte by byte.
      const int length = MatchLength(source, target, limit);
      if (length > best.length) {
        best.length = length;
        best.distance = distance;
        if (length >= std::min(limit, kGoodEnough)) break;
      }
    }
    global = prev_[static_cast<std::size_t>(candidate)];
  }
  if (best.length < kMinMatch) best = Match{};
  return best;
}

void PalmDocCompressor::Compress(std::string_view input, std::string& out) {
  const int size = static_cast<int>(input.size());
  if (head_.empty() || base_ >= kRestartBase) {
    head_.assign(kHashSize, -1);
    base_ = 0;
  }
  // prev_ needs no clearing: a chain only ever reaches positions that Insert linked.
  if (prev_.size() < input.size()) prev_.resize(input.size());
  const auto* data = reinterpret_cast<const unsigned char*>(input.data());
  // No byte costs more than two (a lone escaped byte with its count); the output goes through
  // a pointer into a buffer kept between records.
  if (buffer_.size() < 2 * input.size() + 16) buffer_.resize(2 * input.size() + 16);
  char* put = buffer_.data();

  int i = 0;
  while (i < size) {
    // Greedy: the longest match here is taken. (Looking one byte ahead for a longer one gained
    // nothing measurable once chains hold four-byte prefixes.)
    const Match match = FindMatch(data, size, i);
    if (match.length >= kMinMatch) {
      const int value = (match.distance << 3) | (match.length - kMinMatch);
      *put++ = static_cast<char>(0x80 | (value >> 8));
      *put++ = static_cast<char>(value & 0xFF);
      if (match.length <= kLinkWholeMatchUpTo) {
        for (int k = 0; k < match.length; ++k) Insert(data, size, i + k);
      } else {
        // Inside a long match only its edges are linked: the middle positions rarely start a
        // better match, and skipping them saves a good part of the work.
        Insert(data, size, i);
        Insert(data, size, i + 1);
        Insert(data, size, i + match.length - 2);
        Insert(data, size, i + match.length - 1);
      }
      i += match.length;
      continue;
    }
    const unsigned char c = data[i];
    if (c == ' ' && i + 1 < size && data[i + 1] >= 0x40 && data[i + 1] <= 0x7F) {
      *put++ = static_cast<char>(data[i + 1] ^ 0x80);
      Insert(data, size, i);
      Insert(data, size, i + 1);
      i += 2;
      continue;
    }
    if (IsPlain(c)) {
      *put++ = static_cast<char>(c);
      Insert(data, size, i);
      ++i;
      continue;
    }
    // A run of bytes the decoder would misread: a count (1..8), then the bytes as they are.
    int run = 1;
    Insert(data, size, i);
    while (run < 8 && i + run < size && FindMatch(data, size, i + run).length < kMinMatch) {
      // A plain byte costs one byte inside the run too, and keeping the run going saves the
      // count byte of the next one.
      if (IsPlain(data[i + run]) &&
          !(run + 1 < 8 && i + run + 1 < size && !IsPlain(data[i + run + 1]) &&
            FindMatch(data, size, i + run + 1).length < kMinMatch))
        break;
      Insert(data, size, i + run);
      ++run;
    }
    *put++ = static_cast<char>(run);
    std::memcpy(put, input.data() + i, static_cast<std::size_t>(run));
    put += run;
    i += run;
  }
  out.append(buffer_.data(), static_cast<std::size_t>(put - buffer_.data()));
  base_ += size + kMaxDistance + 1;  // nothing of this record is within reach of the next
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
