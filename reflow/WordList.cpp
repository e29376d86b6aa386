#include "reflow/WordList.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <span>
#include <vector>

#include "reflow/TextScan.h"
#include "reflow/WordList_impl.h"

namespace {

using wordlist::kNone;
using wordlist::StemGroup;
using wordlist::StemLine;

// Bytes as folding has them in plain ASCII: capitals in lower case.
constexpr std::array<uint8_t, 256> kAsciiLower = [] {
  std::array<uint8_t, 256> lower{};
  for (int c = 0; c < 256; ++c)
    lower[c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
  return lower;
}();

// A folded core (of three bytes or more) is filed under its first three bytes, its last one and its
// length: taken from a stem without hashing every byte of it, and narrow enough that a piece of a
// word meets one or two cores at most, which it is then compared with in full.
uint32_t KeyOf(std::string_view folded) {
  const auto byte = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(folded[i]));
  };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(folded.size() - 1) << 24;
}
size_t BucketOf(uint32_t key, size_t length, int bits) {
  return static_cast<size_t>(((uint64_t{key} << 16 | length) * 0x9E3779B97F4A7C15ull) >>
                             (64 - bits));
}

// A file's bytes. Not a std::string: that would clear the whole buffer before the file is read
// into it.
struct FileBytes {
  std::unique_ptr<char[]> data;
  size_t size = 0, capacity = 0;
  std::string_view View() const { return {data.get(), size}; }
  void Reserve(size_t wanted) {
    if (wanted <= capacity) return;
    capacity = std::max(wanted, 2 * capacity);
    auto larger = std::make_unique_for_overwrite<char[]>(capacity);
    if (size > 0) std::memcpy(larger.get(), data.get(), size);
    data = std::move(larger);
  }
  // Ends the bytes with a line break (the reading of a .dic stops at line breaks only) and
  // follows them with zeros that it may read eight at a time.
  void EndLines() {
    Reserve(size + 1 + kPadding);
    if (size == 0 || data[size - 1] != '\n') data[size++] = '\n';
    std::memset(data.get() + size, 0, kPadding);
  }
  static constexpr size_t kPadding = wordlist::kTextPadding;
};

bool ReadFile(const std::string& path, FileBytes& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  out.size = 0;
  // Room for the padding the reading wants, and a byte to see the end of the file in.
  out.Reserve((fstat(fd, &info) == 0 && info.st_size > 0 ? info.st_size : 0) + 4096);
  bool ok = true;
  for (;;) {
    out.Reserve(out.size + 1 + FileBytes::kPadding);  // the file grew since fstat
    const ssize_t got = read(fd, out.data.get() + out.size, out.capacity - out.size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    out.size += static_cast<size_t>(got);
  }
  close(fd);
  return ok;
}

// A letter whose case may differ from its lower-case form: ASCII and Latin-1 capitals, and,
// since their case is not known here, all letters beyond Latin-1.
bool MaybeCapital(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || c >= 0x100;
}

// What the .aff tells about the stems: how many letters each affix flag may strip at either end,
// which flags its rules pass on to further affixes, and the flag of forbidden words. `followed`
// is false when the .aff uses something the partial loading does not follow.
struct AffixFacts {
  bool utf8 = false;
  bool followed = true;
  int forbidden = -1;
  std::array<uint8_t, 256> stripPrefix{}, stripSuffix{};
  std::array<std::bitset<256>, 256> passesOn{};
  // By flag: the letters a stem carrying it may lose at its start and at its end, with the
  // affixes its rules pass on (a second suffix, or the other half of a circumfix).
  std::array<int, 256> front{}, back{};
};

uint8_t StripLength(std::string_view strip) {
  if (strip == "0") return 0;
  size_t count = 0;
  for (size_t i = 0; i < strip.size();) {
    DecodeUtf8(strip, i);
    ++count;
  }
  return static_cast<uint8_t>(std::min<size_t>(count, 255));
}

void SettleStrips(AffixFacts& facts) {
  std::array<int, 256> second{};  // the largest strip of a suffix a flag's rules pass on
  for (int flag = 0; flag < 256; ++flag) {
    if (facts.passesOn[flag].none()) continue;  // most rules pass nothing on
    for (int other = 0; other < 256; ++other)
      if (facts.passesOn[flag].test(other))
        second[flag] = std::max<int>(second[flag], facts.stripSuffix[other]);
  }
  for (int flag = 0; flag < 256; ++flag) {
    int passedFront = 0, passedBack = 0;
    for (int other = 0; facts.passesOn[flag].any() && other < 256; ++other) {
      if (!facts.passesOn[flag].test(other)) continue;
      passedFront = std::max<int>(passedFront, facts.stripPrefix[other]);
      passedBack = std::max(passedBack, facts.stripSuffix[other] + second[other]);
    }
    facts.front[flag] = std::max<int>(facts.stripPrefix[flag], passedFront);
    facts.back[flag] = facts.stripSuffix[flag] + passedBack;
  }
}

AffixFacts ReadAffixFacts(std::string_view aff) {
  AffixFacts facts;
  int remaining = 0;  // rules left in the current PFX/SFX block
  std::vector<std::string_view> tokens;
  for (size_t begin = 0; begin < aff.size();) {
    size_t end = aff.find('\n', begin);
    if (end == std::string_view::npos) end = aff.size();
    const std::string_view line = aff.substr(begin, end - begin);
    begin = end + 1;
    tokens.clear();
    for (size_t i = 0; i < line.size();) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
      if (j > i) tokens.push_back(line.substr(i, j - i));
      i = j;
    }
    if (tokens.empty()) continue;
    const std::string_view directive = tokens[0];
    if (directive == "SET") {
      facts.utf8 = tokens.size() > 1 && tokens[1] == "UTF-8";
    } else if (directive == "FLAG" || directive == "AF" || directive == "IGNORE" ||
               directive == "COMPLEXPREFIXES" || directive == "CHECKCOMPOUNDREP" ||
               directive == "CHECKCOMPOUNDPATTERN" || directive == "SIMPLIFIEDTRIPLE") {
      facts.followed = false;
    } else if (directive == "LANG") {
      for (const char* special : {"hu", "tr", "az", "crh"})
        if (tokens.size() > 1 && tokens[1].starts_with(special)) facts.followed = false;
    } else if (directive == "ICONV") {
      // The count line, then pairs; only the typographic apostrophe is folded here.
      if (tokens.size() >= 3 && !(tokens[1] == "\xE2\x80\x99" && tokens[2] == "'"))
        facts.followed = false;
    } else if (directive == "FORBIDDENWORD") {
      if (tokens.size() > 1 && tokens[1].size() == 1)
        facts.forbidden = static_cast<unsigned char>(tokens[1][0]);
      else
        facts.followed = false;
    } else if (directive == "PFX" || directive == "SFX") {
      if (tokens.size() < 4 || tokens[1].size() != 1) {
        facts.followed = false;
        continue;
      }
      const auto flag = static_cast<unsigned char>(tokens[1][0]);
      if (remaining == 0) {
        remaining = std::max(0, std::atoi(std::string(tokens[3]).c_str()));
        continue;
      }
      --remaining;
      const uint8_t strip = StripLength(tokens[2]);
      auto& most = directive == "PFX" ? facts.stripPrefix : facts.stripSuffix;
      most[flag] = std::max(most[flag], strip);
      const size_t slash = tokens[3].find('/');
      if (slash != std::string_view::npos) {
        for (char c : tokens[3].substr(slash + 1))
          facts.passesOn[flag].set(static_cast<unsigned char>(c));
      }
    }
  }
  SettleStrips(facts);
  return facts;
}

// The lines of a .dic are read eight bytes at a time, each byte in a lane of its own (the first
// byte in the lowest). The tests below mark a lane by its top bit and never carry from one lane
// into the next, so they are exact for every byte.
constexpr uint64_t kLanes = 0x0101010101010101ull;
constexpr uint64_t kTops = 0x8080808080808080ull;

uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}
// The lanes holding `c`.
uint64_t LanesEqual(uint64_t w, uint8_t c) {
  const uint64_t x = w ^ (kLanes * c);
  return ~(((x & ~kTops) + ~kTops) | x) & kTops;
}
// The lanes holding a byte below 0x21 (blanks, line breaks, other controls).
uint64_t LanesBelow21(uint64_t w) { return ~((w & ~kTops) + kLanes * (0x80 - 0x21)) & ~w & kTops; }
// The lanes holding an ASCII capital.
uint64_t LanesCapital(uint64_t w) {
  const uint64_t low = w & ~kTops;
  return (low + kLanes * (0x80 - 'A')) & ~(low + kLanes * (0x80 - 'Z' - 1)) & ~w & kTops;
}
// The lanes before lane n (n < 8).
uint64_t LanesBefore(int n) { return (uint64_t{1} << (8 * n)) - 1; }

// The hash of a folded spelling, eight bytes at a time: each full eight, then the rest (perhaps
// nothing) padded with zeros, then the length. StemSorting::Read takes the same from a line.
constexpr uint64_t kHashBasis = 1469598103934665603ull;
uint64_t HashStep(uint64_t h, uint64_t word) { return (h ^ word) * 0x9E3779B97F4A7C15ull; }
// The last step takes in the length, then spreads the upper bits into the lower ones, which the
// tables index by (a product's low bits hold only its factors' low bits).
uint64_t HashEnd(uint64_t h, size_t length) {
  h = HashStep(h, length);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 33);
}
uint64_t HashOf(std::string_view folded) {
  uint64_t h = kHashBasis;
  size_t i = 0;
  for (; i + 8 <= folded.size(); i += 8) h = HashStep(h, Load8(folded.data() + i));
  char rest[8] = {};
  std::memcpy(rest, folded.data() + i, folded.size() - i);
  h = HashStep(h, Load8(rest));
  return HashEnd(h, folded.size());
}

// Writes all `size` bytes; false on failure.
bool WriteAll(int fd, const char* bytes, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t wrote = ::write(fd, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// A file in memory that hunspell can open by name.
class CMemoryFile {
 public:
  explicit CMemoryFile(std::string_view bytes) : fd_(memfd_create("folioport-words", MFD_CLOEXEC)) {
    if (fd_ >= 0 && !WriteAll(fd_, bytes.data(), bytes.size())) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~CMemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  CMemoryFile(const CMemoryFile&) = delete;
  CMemoryFile& operator=(const CMemoryFile&) = delete;
  bool Ok() const { return fd_ >= 0; }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

// The stems of a .dic sorted into those hunspell is given at once and those it is given when a
// question needs them.
//
// A group is given at once (`initial`) when adding it later could differ from loading it: lines
// with escapes, blanks or morphological fields (hunspell's own reading of them is kept),
// forbidden words (adding a homonym would clear their flag), a flagless homonym after the first
// (adding one to a known spelling does nothing), spellings that a mixed-case stem's hidden
// capitalised form may share, spellings that hunspell may read from a line with blanks (the word
// before its morphological fields: a homonym added later would come after it, and its hidden
// capitalised form, if any, too), and stems whose core is too short to index (adding them as
// questions need them would cost more than loading them: a core of one or two letters stands in
// most words).
struct StemSorting {
  // A set of flags that stems carry: where its first carrier has it in the .dic, its first
  // eight bytes, and what the flags tell about a stem.
  struct FlagSet {
    uint32_t at = 0, length = 0;
    uint64_t head = 0, hash = 0;
    int front = 0, back = 0;  // the letters its affixes may strip at either end
    bool handsOver = false;   // a blank, an escape or the flag of forbidden words
  };
  std::vector<StemLine> lines;
  std::vector<StemGroup> groups;
  std::vector<uint64_t> foldedHash;  // by group: of its spelling folded
  // Folded hashes of the spellings that groups given later must not have: of mixed-case stems,
  // and of the words hunspell may read from lines with blanks.
  std::vector<uint64_t> shared;
  std::vector<FlagSet> flagSets;
  std::vector<uint32_t> flagSlots;  // open addressing over flagSets by hash
  size_t flagSlotMask = 0;
  uint32_t flagSetCount = 0;
  std::string folded;
  // What Settle leaves: the keyed groups filed by key, the longest folded core, the lines
  // given at once (in file order) and the flag sets the other lines use.
  std::vector<uint32_t> buckets;
  int bucketBits = 0;
  size_t longestCore = 0;
  std::vector<uint32_t> initialLines;
  std::vector<uint8_t> flagSetUsed;

  // `text` ends with a line break, and eight readable bytes follow it.
  void Read(std::string_view text, size_t from, const AffixFacts& facts);
  void Settle(std::string_view text);
  std::string StartingDictionary(std::string_view text) const;

 private:
  uint32_t FlagSetOf(std::string_view text, uint32_t at, uint32_t length, uint64_t head,
                     const AffixFacts& facts);
  void Key(std::string_view text, StemGroup& group);
};

// The set of the flags text[at, at + length), whose first eight bytes (zeros beyond the flags)
// are `head`: the one read before, else a new one.
uint32_t StemSorting::FlagSetOf(std::string_view text, uint32_t at, uint32_t length, uint64_t head,
                                const AffixFacts& facts) {
  const std::string_view flags = text.substr(at, length);
  const uint64_t hash = length <= 8 ? HashEnd(HashStep(kHashBasis, head), length) : HashOf(flags);
  const uint32_t count = flagSetCount;
  if (count >= flagSlotMask / 2) {  // also on the first call: the mask starts at 0
    flagSlots.assign(std::max<size_t>(1024, 2 * (flagSlotMask + 1)), kNone);
    flagSlotMask = flagSlots.size() - 1;
    for (uint32_t s = 0; s < count; ++s) {
      size_t k = flagSets[s].hash & flagSlotMask;
      while (flagSlots[k] != kNone) k = (k + 1) & flagSlotMask;
      flagSlots[k] = s;
    }
  }
  for (size_t k = hash & flagSlotMask;; k = (k + 1) & flagSlotMask) {
    const uint32_t s = flagSlots[k];
    if (s == kNone) {
      flagSlots[k] = count;
      ++flagSetCount;
      FlagSet& set = flagSets.emplace_back();
      set.at = at;
      set.length = length;
      set.head = head;
      set.hash = hash;
      for (char c : flags) {
        const auto flag = static_cast<uint8_t>(c);
        set.handsOver |=
            flag == '\t' || flag == ' ' || flag == '\\' || flag == '\r' || flag == facts.forbidden;
        set.front = std::max(set.front, facts.front[flag]);
        set.back = std::max(set.back, facts.back[flag]);
      }
      return flagSlots[k];
    }
    const FlagSet& set = flagSets[s];
    if (set.hash == hash && set.length == length && set.head == head &&
        (length <= 8 || text.compare(set.at, length, flags) == 0))
      return s;
  }
}

// One pass over each line, eight bytes at a time; a stem beyond ASCII (a few in English, a sixth
// in German) is looked at again letter by letter, and a stem with blanks, escapes or control
// characters byte by byte.
void StemSorting::Read(std::string_view text, size_t from, const AffixFacts& facts) {
  const size_t expected = std::min<size_t>(
      std::strtoul(std::string(text.substr(0, from)).c_str(), nullptr, 10), text.size() / 2);
  lines.reserve(expected);
  groups.reserve(expected);
  foldedHash.reserve(expected);
  // Open addressing over the folded hashes: a slot holds a group and the upper half of its hash,
  // so that a probe reads no more than the slot. Spellings that differ in case only share a hash
  // and are told apart by their text.
  constexpr uint64_t kFree = ~uint64_t{0};
  std::vector<uint64_t> slots(std::bit_ceil(expected + expected / 2 + 1024), kFree);
  size_t mask = slots.size() - 1;
  size_t growAt = slots.size() / 4 * 3;
  uint32_t groupCount = 0, lineCount = 0;
  const auto findGroup = [&](std::string_view stem, uint64_t hash) -> uint64_t& {
    if (groupCount >= growAt) {
      slots.assign(slots.size() * 2, kFree);
      mask = slots.size() - 1;
      growAt = slots.size() / 4 * 3;
      for (uint32_t g = 0; g < groupCount; ++g) {
        size_t k = foldedHash[g] & mask;
        while (slots[k] != kFree) k = (k + 1) & mask;
        slots[k] = (foldedHash[g] & 0xFFFFFFFF00000000ull) | g;
      }
    }
    const uint64_t tag = hash & 0xFFFFFFFF00000000ull;
    for (size_t k = hash & mask;; k = (k + 1) & mask) {
      const uint64_t slot = slots[k];
      if (slot == kFree) return slots[k];
      if ((slot & 0xFFFFFFFF00000000ull) != tag) continue;
      const uint32_t g = static_cast<uint32_t>(slot);
      if (foldedHash[g] == hash && lines[groups[g].first].Stem(text) == stem) return slots[k];
    }
  };
  // What a byte of a line can be, for the stems read a byte at a time.
  enum : uint8_t { kBlank = 1, kSlash = 2, kHigh = 4, kCapital = 8 };
  static const std::array<uint8_t, 256> kKind = [] {
    std::array<uint8_t, 256> kind{};
    for (unsigned char c : {'\t', ' ', '\\', '\r'}) kind[c] = kBlank;
    kind['/'] = kSlash;
    for (int c = 0x80; c < 256; ++c) kind[c] = kHigh;
    for (int c = 'A'; c <= 'Z'; ++c) kind[c] = kCapital;
    return kind;
  }();

  const char* const bytes = text.data();
  for (size_t begin = from; begin < text.size();) {
    const char* const line = bytes + begin;
    const uint32_t index = lineCount++;

    // The stem, up to the line break or a slash after its first byte: its kinds of bytes,
    // whether a capital follows its first byte, and the hash of its ASCII letters in lower case.
    uint8_t kinds = kBlank;  // an empty line counts as a blank
    bool laterCapital = false;
    uint64_t hash = kHashBasis;
    size_t stemEnd = 0;
    if (line[0] != '\n') {
      uint64_t high = 0, capitals = 0, doubtful = 0;
      uint64_t notFirst = ~uint64_t{0xFF};  // the first lane of the first eight may hold a slash
      for (size_t i = 0;; i += 8, notFirst = ~uint64_t{0}) {
        const uint64_t w = Load8(line + i);
        const uint64_t stop = LanesEqual(w, '\n') | (LanesEqual(w, '/') & notFirst);
        const int kept = stop ? std::countr_zero(stop) >> 3 : 8;
        const uint64_t keep = kept < 8 ? LanesBefore(kept) : ~uint64_t{0};
        const uint64_t word = w & keep;
        high |= word & kTops;
        doubtful |= (LanesBelow21(w) | LanesEqual(w, '\\')) & keep;
        const uint64_t capital = LanesCapital(word);
        capitals |= capital & notFirst;
        hash = HashStep(hash, word | capital >> 2);
        if (kept < 8) {
          stemEnd = i + kept;
          break;
        }
      }
      hash = HashEnd(hash, stemEnd);
      kinds = static_cast<uint8_t>((line[0] == '/' ? kSlash : 0) | (high ? kHigh : 0));
      laterCapital = capitals != 0;
      if (doubtful) {
        // Blanks and escapes are told from other control characters here.
        kinds = 0;
        for (size_t i = 0; i < stemEnd; ++i) kinds |= kKind[static_cast<uint8_t>(line[i])];
      }
    }
    // The flags: the set they make, found eight bytes at a time (the rest of a longer one by
    // memchr), and what it tells about the stem.
    size_t end = stemEnd;
    uint32_t flagSet = kNone;
    int front = 0, back = 0;
    bool special = false;
    if (line[stemEnd] == '/') {
      const uint64_t w = Load8(line + stemEnd + 1);
      const uint64_t breaks = LanesEqual(w, '\n');
      size_t length = 8;
      uint64_t head = w;
      if (breaks) {
        length = std::countr_zero(breaks) >> 3;
        head = w & LanesBefore(static_cast<int>(length));
      } else {
        const char* const from9 = line + stemEnd + 9;
        length = static_cast<const char*>(std::memchr(from9, '\n', bytes + text.size() - from9)) -
                 (line + stemEnd + 1);
      }
      end = stemEnd + 1 + length;
      if (length > 0) {
        flagSet = FlagSetOf(text, static_cast<uint32_t>(begin + stemEnd + 1),
                            static_cast<uint32_t>(length), head, facts);
        front = flagSets[flagSet].front;
        back = flagSets[flagSet].back;
        special = flagSets[flagSet].handsOver;
      }
    }
    StemLine& entry = lines.emplace_back();
    entry.at = static_cast<uint32_t>(begin);
    entry.length = static_cast<uint32_t>(end);
    entry.stemLength = static_cast<uint32_t>(stemEnd);
    begin += end + 1;
    const std::string_view stem(text.data() + entry.at, stemEnd);
    entry.exemplar = flagSet;
    const bool hasFlags = end > stemEnd + 1;

    // Lines starting with a slash, with blanks or escapes anywhere, or too long for the group's
    // byte counts, are hunspell's to read.
    special |= (kinds & (kBlank | kSlash)) != 0 || end > 0xFFFF;
    const bool ascii = (kinds & kHigh) == 0;
    size_t letters = stemEnd;
    if (!ascii) {
      letters = 0;
      laterCapital = false;
      for (size_t k = 0; k < stem.size(); ++letters) {
        const size_t at = k;
        laterCapital |= MaybeCapital(DecodeUtf8(stem, k)) && at > 0;
      }
      CWordList::Fold(stem, folded);
      hash = HashOf(folded);
    }

    uint64_t& slot = findGroup(stem, hash);
    const bool isNew = slot == kFree;
    if (isNew) {
      slot = (hash & 0xFFFFFFFF00000000ull) | groupCount++;
      StemGroup& group = groups.emplace_back();
      group.first = group.last = index;
      group.ascii = ascii;
      foldedHash.push_back(hash);
    }
    const uint32_t g = static_cast<uint32_t>(slot);
    if (!isNew) {
      lines[groups[g].last].nextInGroup = index;
      groups[g].last = index;
      if (!hasFlags) special = true;  // a flagless homonym after the first
    }
    if (laterCapital) shared.push_back(hash);
    // Hunspell ends the word of a line with blanks at one of them (before the morphological
    // fields); each spelling it may so read is kept from the groups given later.
    if (kinds & kBlank) {
      for (size_t i = 0; i < stemEnd; ++i) {
        if (line[i] != ' ' && line[i] != '\t') continue;
        CWordList::Fold(stem.substr(0, i), folded);
        shared.push_back(HashOf(folded));
      }
    }
    if (special || static_cast<int>(letters) - front - back < 3) {
      groups[g].initial = true;
      continue;
    }
    // The core: the stem less what its affixes may strip. A homonym with larger strips narrows
    // the group's core.
    size_t coreBegin = front, coreEnd = letters - back;
    if (!ascii) {
      size_t k = 0;
      for (int n = 0; n < front; ++n) DecodeUtf8(stem, k);
      coreBegin = k;
      for (size_t n = front; n + back < letters; ++n) DecodeUtf8(stem, k);
      coreEnd = k;
    }
    StemGroup& group = groups[g];
    if (isNew) {
      group.coreBegin = static_cast<uint16_t>(coreBegin);
      group.coreEnd = static_cast<uint16_t>(coreEnd);
    } else {
      group.coreBegin = std::max(group.coreBegin, static_cast<uint16_t>(coreBegin));
      group.coreEnd = std::min(group.coreEnd, static_cast<uint16_t>(coreEnd));
    }
  }
}

// Marks the groups that share a spelling with a hidden capitalised form or a word hunspell reads
// from a line with blanks, keys the rest and files
// them in `buckets`; notes the lines given at once and the flag sets the rest use.
void StemSorting::Settle(std::string_view text) {
  std::sort(shared.begin(), shared.end());
  auto maybeShared = std::make_unique<std::bitset<1 << 16>>();
  for (uint64_t h : shared) maybeShared->set(h & 0xFFFF);
  bucketBits = std::max(10, static_cast<int>(std::bit_width(groups.size())));
  buckets.assign(size_t{1} << bucketBits, kNone);
  flagSetUsed.assign(flagSets.size(), 0);
  for (size_t g = 0; g < groups.size(); ++g) {
    StemGroup& group = groups[g];
    if (!group.initial && maybeShared->test(foldedHash[g] & 0xFFFF) &&
        std::binary_search(shared.begin(), shared.end(), foldedHash[g]))
      group.initial = true;
    if (!group.initial) Key(text, group);
    if (group.initial) {
      for (uint32_t e = group.first; e != kNone; e = lines[e].nextInGroup)
        initialLines.push_back(e);
      continue;
    }
    longestCore = std::max<size_t>(longestCore, group.foldedLength);
    const size_t bucket = BucketOf(group.key, group.foldedLength, bucketBits);
    group.nextInBucket = buckets[bucket];
    buckets[bucket] = static_cast<uint32_t>(g);
    for (uint32_t e = group.first; e != kNone; e = lines[e].nextInGroup)
      if (lines[e].exemplar != kNone) flagSetUsed[lines[e].exemplar] = 1;
  }
  std::sort(initialLines.begin(), initialLines.end());
}

// The key of a group's folded core and its length; a core too short to index leaves the group
// to be given at once.
void StemSorting::Key(std::string_view text, StemGroup& group) {
  const std::string_view core =
      text.substr(lines[group.first].at + group.coreBegin,
                  group.coreEnd - std::min(group.coreEnd, group.coreBegin));
  if (group.ascii) {
    // Plain ASCII folds byte for byte: only the bytes the key takes are folded.
    if (core.size() < 3) {
      group.initial = true;  // homonyms with other strips left too little
      return;
    }
    const auto lower = [&](size_t i) {
      return static_cast<char>(kAsciiLower[static_cast<uint8_t>(core[i])]);
    };
    const char ends[4] = {lower(0), lower(1), lower(2), lower(core.size() - 1)};
    group.key = KeyOf(std::string_view(ends, 4));
    group.foldedLength = static_cast<uint16_t>(core.size());
    return;
  }
  CWordList::Fold(core, folded);
  if (folded.size() < 3) {
    group.initial = true;
    return;
  }
  group.key = KeyOf(folded);
  group.foldedLength = static_cast<uint16_t>(folded.size());
}

// Stems a book's questions add to those hunspell starts with, as its table is sized for.
constexpr size_t kRoomForAddedStems = 4096;

// The dictionary hunspell starts with: the count line, a made-up stem for each set of flags the
// later stems carry (they are added "with the affixes of" it; a stem starting with U+0001 never
// meets a word of a book), then the initial stems in file order.
std::string StemSorting::StartingDictionary(std::string_view text) const {
  size_t size = 24;  // the count line
  for (size_t s = 0; s < flagSets.size(); ++s)
    if (flagSetUsed[s]) size += flagSets[s].length + 16;
  for (uint32_t e : initialLines) size += lines[e].length + 1;
  std::string start;
  start.reserve(size);
  // hunspell sizes its table of stems by the count on the first line (a table for the whole
  // list is 80,000 slots, zeroed on every start). It holds only the stems given at once and those
  // that questions add, so the count is theirs; the table's size only spreads the stems and
  // decides no answer.
  size_t stems = initialLines.size() + kRoomForAddedStems;
  for (size_t s = 0; s < flagSets.size(); ++s) stems += flagSetUsed[s] ? 1 : 0;
  start += std::to_string(stems);
  start += '\n';
  for (size_t s = 0; s < flagSets.size(); ++s) {
    if (!flagSetUsed[s]) continue;
    start += '\x01';
    start += std::to_string(s);
    start += '/';
    start += text.substr(flagSets[s].at, flagSets[s].length);
    start += '\n';
  }
  for (uint32_t e : initialLines) {
    start += text.substr(lines[e].at, lines[e].length);
    start += '\n';
  }
  return start;
}

using wordlist::FileIdentity;
using wordlist::IndexFileHeader;
using wordlist::IndexLayout;

// The identity of the file at `path` as stat gives it.
bool Identify(const std::string& path, FileIdentity& out) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  out.device = info.st_dev;
  out.inode = info.st_ino;
  out.size = static_cast<uint64_t>(info.st_size);
  out.seconds = static_cast<uint64_t>(info.st_mtim.tv_sec);
  out.nanoseconds = static_cast<uint64_t>(info.st_mtim.tv_nsec);
  return true;
}

// <cacheFolder>/<the .aff's name less ".aff">-<hash of its absolute path>.words: lists of one
// name in different folders keep files of their own.
std::string IndexFilePath(const std::string& cacheFolder, const std::string& aff) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(aff, ec);
  std::string name = std::filesystem::path(aff).filename().string();
  if (name.ends_with(".aff")) name.resize(name.size() - 4);
  char hash[9];
  std::snprintf(hash, sizeof hash, "%08x",
                static_cast<uint32_t>(HashOf(ec ? aff : absolute.string())));
  return cacheFolder + "/" + name + "-" + hash + ".words";
}

// Makes each missing level of `folder`, readable by its owner only (a cache folder holds what
// the user reads).
bool MakeFolders(const std::string& folder) {
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/') continue;
    if (mkdir(folder.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return !folder.empty();
}

}  // namespace

bool wordlist::LayOutIndexFile(const IndexFileHeader& header, uint64_t limit, IndexLayout& out) {
  if (header.textSize > limit || header.lineCount > limit / sizeof(StemLine) ||
      header.groupCount > limit / sizeof(StemGroup) || header.bucketBits > 31 ||
      header.startSize > limit)
    return false;
  uint64_t at = sizeof(IndexFileHeader);
  out.text = at;
  at += (header.textSize + wordlist::kTextPadding + 7) & ~uint64_t{7};
  out.lines = at;
  at += header.lineCount * sizeof(StemLine);
  out.groups = at;
  at += header.groupCount * sizeof(StemGroup);
  out.buckets = at;
  at += (uint64_t{1} << header.bucketBits) * sizeof(uint32_t);
  out.start = at;
  at += header.startSize;
  out.end = at;
  return true;
}

namespace {

// A sum of bytes given in pieces, the same however they are cut: four lanes of HashStep, so that
// one step's multiplications need not wait for another's. Every step is invertible, so bytes
// that differ in one eight-byte word always sum apart.
class CByteSum {
 public:
  void Add(const char* bytes, size_t size) {
    total_ += size;
    if (held_ > 0) {
      const size_t taken = std::min(size, sizeof block_ - held_);
      std::memcpy(block_ + held_, bytes, taken);
      held_ += taken;
      bytes += taken;
      size -= taken;
      if (held_ < sizeof block_) return;
      Step(block_);
      held_ = 0;
    }
    for (; size >= sizeof block_; bytes += sizeof block_, size -= sizeof block_) Step(bytes);
    std::memcpy(block_, bytes, size);
    held_ = size;
  }
  uint64_t End() {
    std::memset(block_ + held_, 0, sizeof block_ - held_);
    Step(block_);
    return HashEnd(a_ ^ std::rotl(b_, 17) ^ std::rotl(c_, 31) ^ std::rotl(d_, 47), total_);
  }

 private:
  void Step(const char* p) {
    a_ = HashStep(a_, Load8(p));
    b_ = HashStep(b_, Load8(p + 8));
    c_ = HashStep(c_, Load8(p + 16));
    d_ = HashStep(d_, Load8(p + 24));
  }
  uint64_t a_ = kHashBasis, b_ = kHashBasis ^ 0x243F6A8885A308D3ull,
           c_ = kHashBasis ^ 0x13198A2E03707344ull, d_ = kHashBasis ^ 0xA4093822299F31D0ull;
  uint64_t total_ = 0;
  char block_[32];
  size_t held_ = 0;
};

}  // namespace

// The .dic as read, and the stems not yet given to hunspell, filed by the key of their folded
// core and its length. The questions read the views; they show either the vectors built in this
// process or the arrays of a mapped index file (whose pages the unlinking of groups from their
// buckets copies for this process alone: the mapping is private).
struct CWordList::Index {
  std::string_view text;  // the .dic's
  std::span<const StemLine> lines;
  std::span<StemGroup> groups;  // those given at once too, filed in no bucket
  std::span<uint32_t> buckets;  // first group of each bucket
  int bucketBits = 0;
  size_t longestCore = 0;  // folded bytes
  std::string folded, scratch, exemplar;

  // What the views show: built here, or mapped.
  FileBytes dic;
  std::vector<StemLine> ownedLines;
  std::vector<StemGroup> ownedGroups;
  std::vector<uint32_t> ownedBuckets;
  void* mapped = nullptr;
  size_t mappedSize = 0;

  Index() = default;
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;
  ~Index() {
    if (mapped) munmap(mapped, mappedSize);
  }

  // Gives hunspell every group whose folded core is a piece of the folded word: each piece of
  // three bytes or more, up to the longest core, is looked up by its key and length, and the
  // groups filed there are compared with it in full. A group given to hunspell leaves its bucket,
  // so that later questions do not walk past it.
  void AddTakingPart(Hunspell& hunspell, const std::string& word) {
    CWordList::Fold(word, folded);
    for (size_t i = 0; i + 3 <= folded.size(); ++i) {
      for (size_t length = 3; i + length <= folded.size() && length <= longestCore; ++length) {
        const std::string_view piece = std::string_view(folded).substr(i, length);
        const uint32_t key = KeyOf(piece);
        uint32_t* link = &buckets[BucketOf(key, length, bucketBits)];
        while (*link != kNone) {
          StemGroup& group = groups[*link];
          if (group.key == key && group.foldedLength == length && Matches(group, piece)) {
            *link = group.nextInBucket;
            Add(hunspell, group);
            continue;
          }
          link = &group.nextInBucket;
        }
      }
    }
  }
  // Whether the group's folded core is `piece`; a core in plain ASCII is compared as it folds,
  // byte by byte, without being copied.
  bool Matches(const StemGroup& group, std::string_view piece) {
    const std::string_view core =
        text.substr(lines[group.first].at + group.coreBegin, group.coreEnd - group.coreBegin);
    if (!group.ascii) {
      CWordList::Fold(core, scratch);
      return piece == scratch;
    }
    if (core.size() != piece.size()) return false;
    for (size_t i = 0; i < core.size(); ++i)
      if (kAsciiLower[static_cast<uint8_t>(core[i])] != static_cast<uint8_t>(piece[i]))
        return false;
    return true;
  }
  void Add(Hunspell& hunspell, const StemGroup& group) {
    for (uint32_t e = group.first; e != kNone; e = lines[e].nextInGroup) {
      const std::string stem(lines[e].Stem(text));
      if (lines[e].exemplar == kNone) {
        hunspell.add(stem);
      } else {
        exemplar = '\x01';
        exemplar += std::to_string(lines[e].exemplar);
        hunspell.add_with_affix(stem, exemplar);
      }
    }
  }

  // Views the vectors built in this process.
  void ViewOwned() {
    text = dic.View();
    lines = ownedLines;
    groups = ownedGroups;
    buckets = ownedBuckets;
  }

  // Maps the index file at `path` and views it, when it is whole and was built from the list
  // as it is now (`aff`, `dicFile`); `start` is then the dictionary hunspell starts with, in the
  // mapping. False, with nothing kept, for any other file.
  bool Map(const std::string& path, const FileIdentity& aff, const FileIdentity& dicFile,
           std::string_view& start) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    void* at = MAP_FAILED;
    size_t size = 0;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size >= static_cast<off_t>(sizeof(IndexFileHeader))) {
      size = static_cast<size_t>(info.st_size);
      at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    }
    close(fd);
    if (at == MAP_FAILED) return false;
    mapped = at;
    mappedSize = size;
    if (ViewMapped(aff, dicFile, start)) return true;
    munmap(mapped, mappedSize);
    mapped = nullptr;
    text = {};
    lines = {};
    groups = {};
    buckets = {};
    return false;
  }

  // Checks the mapped file in one pass (its header, its sum, then every index it holds, so that
  // no question can read outside it or walk a chain for ever) and views its arrays.
  bool ViewMapped(const FileIdentity& aff, const FileIdentity& dicFile, std::string_view& start) {
    const char* const bytes = static_cast<const char*>(mapped);
    IndexFileHeader header;
    std::memcpy(&header, bytes, sizeof header);
    IndexLayout layout;
    if (std::memcmp(header.magic, wordlist::kIndexFileMagic, sizeof header.magic) != 0 ||
        header.version != wordlist::kIndexFileVersion ||
        header.byteOrder != wordlist::kByteOrderMark ||
        header.headerSize != sizeof(IndexFileHeader) || header.lineSize != sizeof(StemLine) ||
        header.groupSize != sizeof(StemGroup) || header.bucketSize != sizeof(uint32_t) ||
        !(header.aff == aff) || !(header.dic == dicFile) || header.textSize >= kNone ||
        header.bucketBits < 10 || header.longestCore > 0xFFFF ||
        !wordlist::LayOutIndexFile(header, mappedSize, layout) || layout.end != mappedSize ||
        wordlist::IndexFileSum(std::string_view(bytes, mappedSize)) != header.sum)
      return false;
    char* const base = static_cast<char*>(mapped);
    const std::span<const StemLine> fileLines(
        reinterpret_cast<const StemLine*>(base + layout.lines), header.lineCount);
    const std::span<StemGroup> fileGroups(reinterpret_cast<StemGroup*>(base + layout.groups),
                                          header.groupCount);
    const std::span<uint32_t> fileBuckets(reinterpret_cast<uint32_t*>(base + layout.buckets),
                                          size_t{1} << header.bucketBits);
    // A group's homonyms follow each other in file order, and a bucket's groups come in
    // falling order: a chain that went back would be a loop. (A group given at once may have a
    // core that ends before it begins: its homonyms' strips left nothing to index.)
    for (size_t e = 0; e < fileLines.size(); ++e) {
      const StemLine& line = fileLines[e];
      if (uint64_t{line.at} + line.length > header.textSize || line.stemLength > line.length ||
          (line.nextInGroup != kNone &&
           (line.nextInGroup <= e || line.nextInGroup >= fileLines.size())) ||
          (line.exemplar != kNone && line.exemplar >= header.flagSetCount))
        return false;
    }
    for (size_t g = 0; g < fileGroups.size(); ++g) {
      const StemGroup& group = fileGroups[g];
      uint8_t flags[2];
      std::memcpy(&flags[0], &group.initial, 1);
      std::memcpy(&flags[1], &group.ascii, 1);
      if (flags[0] > 1 || flags[1] > 1 || group.first > group.last ||
          group.last >= fileLines.size() ||
          (group.nextInBucket != kNone && group.nextInBucket >= g) ||
          std::max(group.coreBegin, group.coreEnd) > fileLines[group.first].stemLength ||
          (!group.initial && group.coreBegin > group.coreEnd))
        return false;
    }
    for (uint32_t first : fileBuckets)
      if (first != kNone && first >= fileGroups.size()) return false;
    text = std::string_view(bytes + layout.text, header.textSize);
    lines = fileLines;
    groups = fileGroups;
    buckets = fileBuckets;
    bucketBits = static_cast<int>(header.bucketBits);
    longestCore = header.longestCore;
    start = std::string_view(bytes + layout.start, header.startSize);
    return true;
  }

  // Writes the index as it stands before any question into `path` (through a temporary file
  // beside it, renamed over it, so that a reader never meets half a file). A failure leaves no
  // file and is not reported: the list works without one.
  void Write(const std::string& folder, const std::string& path, const FileIdentity& aff,
             const FileIdentity& dicFile, size_t flagSetCount, std::string_view start) const {
    IndexFileHeader header;
    std::memcpy(header.magic, wordlist::kIndexFileMagic, sizeof header.magic);
    header.version = wordlist::kIndexFileVersion;
    header.byteOrder = wordlist::kByteOrderMark;
    header.headerSize = sizeof(IndexFileHeader);
    header.lineSize = sizeof(StemLine);
    header.groupSize = sizeof(StemGroup);
    header.bucketSize = sizeof(uint32_t);
    header.aff = aff;
    header.dic = dicFile;
    header.textSize = text.size();
    header.lineCount = lines.size();
    header.groupCount = groups.size();
    header.flagSetCount = flagSetCount;
    header.startSize = start.size();
    header.bucketBits = static_cast<uint32_t>(bucketBits);
    header.longestCore = static_cast<uint32_t>(longestCore);
    IndexLayout layout;
    if (buckets.size() != size_t{1} << bucketBits ||
        !wordlist::LayOutIndexFile(header, std::numeric_limits<uint32_t>::max(), layout) ||
        !MakeFolders(folder))
      return;
    // The parts as the file has them, written from where they are (no copy of the whole file).
    static constexpr char kZeros[wordlist::kTextPadding + 8] = {};
    const std::string_view parts[] = {
        {reinterpret_cast<const char*>(&header), sizeof header},
        text,
        {kZeros, layout.lines - layout.text - text.size()},
        {reinterpret_cast<const char*>(lines.data()), lines.size_bytes()},
        {reinterpret_cast<const char*>(groups.data()), groups.size_bytes()},
        {reinterpret_cast<const char*>(buckets.data()), buckets.size_bytes()},
        start};
    CByteSum sum;
    for (std::string_view part : parts) sum.Add(part.data(), part.size());
    header.sum = sum.End();

    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return;
    bool ok = true;
    for (std::string_view part : parts) ok = ok && WriteAll(fd, part.data(), part.size());
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
  }
};

uint64_t wordlist::IndexFileSum(std::string_view file) {
  CByteSum sum;
  if (file.size() < sizeof(IndexFileHeader)) {
    sum.Add(file.data(), file.size());
    return sum.End();
  }
  IndexFileHeader header;
  std::memcpy(&header, file.data(), sizeof header);
  header.sum = 0;
  sum.Add(reinterpret_cast<const char*>(&header), sizeof header);
  sum.Add(file.data() + sizeof header, file.size() - sizeof header);
  return sum.End();
}

void CWordList::Fold(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += static_cast<char>(static_cast<unsigned>(b) - 'A' < 26u ? b | 0x20u : b);
      ++i;
      continue;
    }
    const char32_t c = DecodeUtf8(text, i);
    if (c == 0xDF || c == 0x1E9E) {
      out += "ss";
    } else if (c == 0x2019) {
      out += '\'';
    } else if (c == 0x130) {
      out += 'i';
    } else if (c == 0x212A) {
      out += 'k';
    } else if (c == 0x212B) {
      AppendUtf8(out, 0xE5);
    } else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
      AppendUtf8(out, c + 0x20);
    } else if (c < 0x100 && c != 0xB5 && c != 0xFF) {
      AppendUtf8(out, c);
    } else {
      // µ and ÿ have their capitals beyond Latin-1, so they fold with those.
      out += '\xFF';
    }
  }
}

CWordList::CWordList() = default;

CWordList::~CWordList() = default;

std::unique_ptr<CWordList> CWordList::Open(const std::string& aff, const std::string& cacheFolder) {
  const std::string dic = aff.size() > 4 ? aff.substr(0, aff.size() - 4) + ".dic" : aff;
  std::unique_ptr<CWordList> list(new CWordList);
  auto index = std::make_unique<Index>();
  // The index kept in the cache folder, when it was built from the list as it is now. The
  // files are looked at before they are read: a file that changes in between leaves an index
  // file that names the older one, which the next process rebuilds.
  FileIdentity affIdentity, dicIdentity;
  std::string indexPath;
  if (!cacheFolder.empty() && Identify(aff, affIdentity) && Identify(dic, dicIdentity)) {
    indexPath = IndexFilePath(cacheFolder, aff);
    std::string_view startText;
    if (index->Map(indexPath, affIdentity, dicIdentity, startText)) {
      const CMemoryFile start(startText);
      if (start.Ok()) {
        list->hunspell_ = std::make_unique<Hunspell>(aff.c_str(), start.Path().c_str());
        if (list->hunspell_->get_dict_encoding() != "UTF-8") return nullptr;
        list->index_ = std::move(index);
        return list;
      }
      index = std::make_unique<Index>();
    }
  }
  FileBytes affBytes;
  if (!ReadFile(aff, affBytes) || !ReadFile(dic, index->dic)) return nullptr;
  const AffixFacts facts = ReadAffixFacts(affBytes.View());
  affBytes = {};
  if (!facts.utf8) return nullptr;
  std::string_view text = index->dic.View();
  const size_t countEnd = text.find('\n');
  std::string startText;
  size_t flagSetCount = 0;
  if (facts.followed && countEnd != std::string_view::npos && text.size() < kNone) {
    index->dic.EndLines();
    text = index->dic.View();
    StemSorting sorting;
    sorting.Read(text, countEnd + 1, facts);
    sorting.Settle(text);
    startText = sorting.StartingDictionary(text);
    const CMemoryFile start(startText);
    // What only the sorting needed goes before hunspell takes its share.
    std::vector<uint64_t>().swap(sorting.foldedHash);
    std::vector<uint64_t>().swap(sorting.shared);
    std::vector<uint32_t>().swap(sorting.initialLines);
    if (start.Ok()) {
      list->hunspell_ = std::make_unique<Hunspell>(aff.c_str(), start.Path().c_str());
      index->ownedLines = std::move(sorting.lines);
      index->ownedGroups = std::move(sorting.groups);
      index->ownedBuckets = std::move(sorting.buckets);
      index->bucketBits = sorting.bucketBits;
      index->longestCore = sorting.longestCore;
      index->ViewOwned();
      flagSetCount = sorting.flagSets.size();
      list->index_ = std::move(index);
    }
  }
  if (!list->hunspell_) list->hunspell_ = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
  if (list->hunspell_->get_dict_encoding() != "UTF-8") return nullptr;
  // Written before any question has taken a group out of its bucket.
  if (list->index_ && !indexPath.empty())
    list->index_->Write(cacheFolder, indexPath, affIdentity, dicIdentity, flagSetCount, startText);
  return list;
}

bool CWordList::Knows(const std::string& word) {
  if (index_) {
    // Made-up stems carry U+0001; no word with it is in the list.
    if (word.find('\x01') != std::string::npos) return false;
    index_->AddTakingPart(*hunspell_, word);
  }
  return hunspell_->spell(word);
}
