#include "reflow/WordList.h"

#include <sys/mman.h>
#include <unistd.h>
#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "reflow/TextScan.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFF;

// A stem of the .dic: one line of it.
struct StemLine {
  uint32_t at = 0;      // where the line starts in the .dic's text
  uint32_t length = 0;  // of the line, without its line break
  uint32_t slash = 0;   // where its flags start (after the '/'); `length` when it has none
  uint32_t nextInGroup = kNone;

  std::string_view Stem(std::string_view dic) const {
    return dic.substr(at, slash < length ? slash - 1 : length);
  }
  std::string_view Flags(std::string_view dic) const {
    return dic.substr(at + slash, length - slash);
  }
};

// The stems of one spelling (hunspell keeps them as homonyms, in file order), added together.
struct StemGroup {
  uint64_t key = 0;              // the hash of the folded core (HashOf)
  uint32_t first = 0, last = 0;  // lines
  uint32_t nextInBucket = kNone;
  // Bytes of the spelling that every homonym keeps, and the folded core's length; a line longer
  // than these can count is loaded at once.
  uint16_t coreBegin = 0, coreEnd = 0, foldedLength = 0;
  bool added = false;
};

bool ReadFile(const std::string& path, std::string& out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  out.clear();
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, got);
  const bool ok = !std::ferror(file);
  std::fclose(file);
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
    for (int other = 0; other < 256; ++other)
      if (facts.passesOn[flag].test(other))
        second[flag] = std::max<int>(second[flag], facts.stripSuffix[other]);
  }
  for (int flag = 0; flag < 256; ++flag) {
    int passedFront = 0, passedBack = 0;
    for (int other = 0; other < 256; ++other) {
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

// FNV-1a, a byte at a time, so that a word's substrings are hashed as they grow.
constexpr uint64_t kHashBasis = 1469598103934665603ull;
uint64_t HashStep(uint64_t h, char c) {
  return (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
}
uint64_t HashOf(std::string_view text) {
  uint64_t h = kHashBasis;
  for (char c : text) h = HashStep(h, c);
  return h;
}

// A file in memory that hunspell can open by name.
class CMemoryFile {
 public:
  explicit CMemoryFile(const std::string& bytes)
      : fd_(memfd_create("folioport-words", MFD_CLOEXEC)) {
    for (size_t done = 0; fd_ >= 0 && done < bytes.size();) {
      const ssize_t wrote = write(fd_, bytes.data() + done, bytes.size() - done);
      if (wrote <= 0) {
        close(fd_);
        fd_ = -1;
      } else {
        done += static_cast<size_t>(wrote);
      }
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
// capitalised form may share, and stems whose core is too short to index.
struct StemSorting {
  std::vector<StemLine> lines;
  std::vector<StemGroup> groups;
  std::vector<uint8_t> initial;      // by group
  std::vector<uint64_t> foldedHash;  // by group: of its spelling folded
  std::vector<uint32_t> groupOfLine;
  std::vector<uint64_t> capitalised;  // folded hashes of mixed-case stems
  std::string folded;

  void Read(std::string_view text, size_t from, const AffixFacts& facts);
  void Release() {
    std::vector<uint64_t>().swap(foldedHash);
    std::vector<uint32_t>().swap(groupOfLine);
    std::vector<uint64_t>().swap(capitalised);
    std::string().swap(folded);
  }
  void Settle(std::string_view text);
  std::string StartingDictionary(std::string_view text, size_t countEnd,
                                 std::vector<std::string>& exemplars,
                                 std::vector<uint32_t>& exemplarOf) const;
};

// One pass over the bytes of each line; a stem beyond ASCII (a few in English, a sixth in German)
// is looked at again letter by letter.
void StemSorting::Read(std::string_view text, size_t from, const AffixFacts& facts) {
  const size_t expected = std::min<size_t>(
      std::strtoul(std::string(text.substr(0, from)).c_str(), nullptr, 10), text.size() / 2);
  lines.reserve(expected);
  groups.reserve(expected);
  initial.reserve(expected);
  foldedHash.reserve(expected);
  groupOfLine.reserve(expected);
  // Open addressing over the folded hashes; spellings that differ in case only share a hash
  // and are told apart by their text.
  std::vector<uint32_t> slots(std::bit_ceil(2 * expected + 1024), kNone);
  const auto findGroup = [&](std::string_view stem, uint64_t hash) -> uint32_t& {
    if ((groups.size() + 1) * 2 > slots.size()) {
      slots.assign(slots.size() * 2, kNone);
      for (uint32_t g = 0; g < groups.size(); ++g) {
        size_t k = foldedHash[g] & (slots.size() - 1);
        while (slots[k] != kNone) k = (k + 1) & (slots.size() - 1);
        slots[k] = g;
      }
    }
    for (size_t k = hash & (slots.size() - 1);; k = (k + 1) & (slots.size() - 1)) {
      const uint32_t g = slots[k];
      if (g == kNone) return slots[k];
      if (foldedHash[g] != hash) continue;
      if (lines[groups[g].first].Stem(text) == stem) return slots[k];
    }
  };
  // What a byte of a line can be.
  enum : uint8_t { kBlank = 1, kSlash = 2, kHigh = 4, kCapital = 8 };
  static const std::array<uint8_t, 256> kKind = [] {
    std::array<uint8_t, 256> kind{};
    for (unsigned char c : {'\t', ' ', '\\', '\r'}) kind[c] = kBlank;
    kind['/'] = kSlash;
    for (int c = 0x80; c < 256; ++c) kind[c] = kHigh;
    for (int c = 'A'; c <= 'Z'; ++c) kind[c] = kCapital;
    return kind;
  }();
  for (size_t begin = from; begin < text.size();) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(begin, end - begin);
    const uint32_t index = static_cast<uint32_t>(lines.size());
    StemLine& entry = lines.emplace_back();
    entry.at = static_cast<uint32_t>(begin);
    entry.length = static_cast<uint32_t>(line.size());
    begin = end + 1;

    // The stem: its kinds of bytes, and the hash of its ASCII letters in lower case.
    uint8_t kinds = line.empty() ? kBlank : 0;
    bool laterCapital = false;
    int capitals = 0;
    uint64_t hash = kHashBasis;
    size_t i = 0;
    for (; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      const uint8_t kind = kKind[c];
      if (kind == kSlash && i > 0) break;
      if (kind == kCapital) {
        ++capitals;
        laterCapital |= i > 0;
      }
      kinds |= kind;
      hash = HashStep(hash, static_cast<char>(kind == kCapital ? c | 0x20u : c));
    }
    const size_t stemEnd = i;
    entry.slash = static_cast<uint32_t>(stemEnd < line.size() ? stemEnd + 1 : line.size());
    const std::string_view stem = line.substr(0, stemEnd);
    const std::string_view flags = line.substr(entry.slash);
    // Lines starting with a slash, with blanks or escapes anywhere, or too long for the group's
    // byte counts, are hunspell's to read.
    bool special = (kinds & (kBlank | kSlash)) != 0 || line.size() > 0xFFFF;
    int front = 0, back = 0;
    for (char c : flags) {
      const auto flag = static_cast<unsigned char>(c);
      special |= kKind[flag] == kBlank || flag == facts.forbidden;
      front = std::max(front, facts.front[flag]);
      back = std::max(back, facts.back[flag]);
    }
    const bool ascii = (kinds & kHigh) == 0;
    size_t letters = stemEnd;
    if (!ascii) {
      letters = 0;
      capitals = 0;
      laterCapital = false;
      for (size_t k = 0; k < stem.size(); ++letters) {
        const size_t at = k;
        if (MaybeCapital(DecodeUtf8(stem, k))) {
          ++capitals;
          laterCapital |= at > 0;
        }
      }
      CWordList::Fold(stem, folded);
      hash = HashOf(folded);
    }

    uint32_t& slot = findGroup(stem, hash);
    const bool isNew = slot == kNone;
    if (isNew) {
      slot = static_cast<uint32_t>(groups.size());
      StemGroup& group = groups.emplace_back();
      group.first = group.last = index;
      initial.push_back(0);
      foldedHash.push_back(hash);
    }
    const uint32_t g = slot;
    if (!isNew) {
      lines[groups[g].last].nextInGroup = index;
      groups[g].last = index;
      if (flags.empty()) special = true;  // a flagless homonym after the first
    }
    groupOfLine.push_back(g);
    // Hidden capitalised forms come from stems with a capital after the first letter, or with
    // more than one capital.
    if (laterCapital || capitals > 1) capitalised.push_back(hash);
    if (special || static_cast<int>(letters) - front - back < 3) {
      initial[g] = 1;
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

// Marks the groups that share a spelling with a hidden capitalised form, and keys the rest.
void StemSorting::Settle(std::string_view text) {
  std::sort(capitalised.begin(), capitalised.end());
  std::vector<bool> maybeCapitalised(1 << 16);
  for (uint64_t h : capitalised) maybeCapitalised[h & 0xFFFF] = true;
  // The key of the rest: the hash of the folded core.
  for (size_t g = 0; g < groups.size(); ++g) {
    if (initial[g]) continue;
    if (maybeCapitalised[foldedHash[g] & 0xFFFF] &&
        std::binary_search(capitalised.begin(), capitalised.end(), foldedHash[g])) {
      initial[g] = 1;
      continue;
    }
    StemGroup& group = groups[g];
    const std::string_view core =
        text.substr(lines[group.first].at + group.coreBegin,
                    group.coreEnd - std::min(group.coreEnd, group.coreBegin));
    uint64_t h = kHashBasis;
    bool ascii = true;
    for (char c : core) {
      ascii &= static_cast<unsigned char>(c) < 0x80;
      h = HashStep(h, static_cast<char>(static_cast<unsigned>(c) - 'A' < 26u ? c | 0x20 : c));
    }
    size_t length = core.size();
    if (!ascii) {
      CWordList::Fold(core, folded);
      h = HashOf(folded);
      length = folded.size();
    }
    if (length < 3) {
      initial[g] = 1;  // homonyms with other strips left too little
      continue;
    }
    group.key = h;
    group.foldedLength = static_cast<uint16_t>(length);
  }
}

// The dictionary hunspell starts with: the count line, a made-up stem for each set of flags the
// later stems carry (they are added "with the affixes of" it; a stem starting with U+0001 never
// meets a word of a book), then the initial stems in file order.
std::string StemSorting::StartingDictionary(std::string_view text, size_t countEnd,
                                            std::vector<std::string>& exemplars,
                                            std::vector<uint32_t>& exemplarOf) const {
  std::string start(text.substr(0, countEnd + 1));
  std::unordered_map<std::string_view, uint32_t> exemplarOfFlags;
  exemplarOf.assign(lines.size(), kNone);
  for (size_t g = 0; g < groups.size(); ++g) {
    if (initial[g]) continue;
    for (uint32_t e = groups[g].first; e != kNone; e = lines[e].nextInGroup) {
      const std::string_view flags = lines[e].Flags(text);
      if (flags.empty()) continue;
      const auto [found, isNew] =
          exemplarOfFlags.try_emplace(flags, static_cast<uint32_t>(exemplars.size()));
      if (isNew) {
        exemplars.push_back("\x01" + std::to_string(found->second));
        start += exemplars.back();
        start += '/';
        start += flags;
        start += '\n';
      }
      exemplarOf[e] = found->second;
    }
  }
  for (size_t e = 0; e < lines.size(); ++e) {
    if (!initial[groupOfLine[e]]) continue;
    start += text.substr(lines[e].at, lines[e].length);
    start += '\n';
  }
  return start;
}

}  // namespace

// The .dic as read, and the stems not yet given to hunspell, by the hash of their folded core.
struct CWordList::Index {
  std::string dic;
  std::vector<StemLine> lines;
  std::vector<StemGroup> groups;       // the keyed ones
  std::vector<uint32_t> buckets;       // first group of each bucket of keys
  std::vector<std::string> exemplars;  // by set of flags
  std::vector<uint32_t> exemplarOf;    // by line; kNone for a flagless stem
  size_t longestCore = 0;              // folded bytes
  std::string folded, scratch;

  size_t BucketOf(uint64_t key) const { return (key ^ (key >> 29)) & (buckets.size() - 1); }
  // Keeps the groups not given at once (compacted in place, so that the list is not held twice)
  // and files them by key.
  void Build(std::vector<StemGroup> all, const std::vector<uint8_t>& initial) {
    size_t kept = 0;
    for (size_t g = 0; g < all.size(); ++g) {
      if (initial[g]) continue;
      longestCore = std::max<size_t>(longestCore, all[g].foldedLength);
      all[kept++] = all[g];
    }
    all.resize(kept);
    all.shrink_to_fit();
    groups = std::move(all);
    size_t count = 1024;
    while (count < 2 * groups.size()) count *= 2;
    buckets.assign(count, kNone);
    for (size_t g = 0; g < groups.size(); ++g) {
      const size_t bucket = BucketOf(groups[g].key);
      groups[g].nextInBucket = buckets[bucket];
      buckets[bucket] = static_cast<uint32_t>(g);
    }
  }
  // Gives hunspell every group whose folded core is a piece of the folded word: each piece of
  // three bytes or more, up to the longest core, is hashed as it grows and looked up.
  void AddTakingPart(Hunspell& hunspell, const std::string& word) {
    CWordList::Fold(word, folded);
    for (size_t i = 0; i + 3 <= folded.size(); ++i) {
      uint64_t h = HashStep(HashStep(kHashBasis, folded[i]), folded[i + 1]);
      for (size_t end = i + 3; end <= folded.size() && end - i <= longestCore; ++end) {
        h = HashStep(h, folded[end - 1]);
        for (uint32_t g = buckets[BucketOf(h)]; g != kNone; g = groups[g].nextInBucket) {
          StemGroup& group = groups[g];
          if (group.added || group.key != h || group.foldedLength != end - i) continue;
          CWordList::Fold(std::string_view(dic).substr(lines[group.first].at + group.coreBegin,
                                                       group.coreEnd - group.coreBegin),
                          scratch);
          if (folded.compare(i, scratch.size(), scratch) == 0) Add(hunspell, group);
        }
      }
    }
  }
  void Add(Hunspell& hunspell, StemGroup& group) {
    group.added = true;
    for (uint32_t e = group.first; e != kNone; e = lines[e].nextInGroup) {
      const std::string stem(lines[e].Stem(dic));
      if (exemplarOf[e] == kNone)
        hunspell.add(stem);
      else
        hunspell.add_with_affix(stem, exemplars[exemplarOf[e]]);
    }
  }
};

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

std::unique_ptr<CWordList> CWordList::Open(const std::string& aff) {
  const std::string dic = aff.size() > 4 ? aff.substr(0, aff.size() - 4) + ".dic" : aff;
  std::unique_ptr<CWordList> list(new CWordList);
  auto index = std::make_unique<Index>();
  std::string affText;
  if (!ReadFile(aff, affText) || !ReadFile(dic, index->dic)) return nullptr;
  const AffixFacts facts = ReadAffixFacts(affText);
  if (!facts.utf8) return nullptr;
  const std::string_view text = index->dic;
  const size_t countEnd = text.find('\n');
  if (facts.followed && countEnd != std::string_view::npos && text.size() < kNone) {
    StemSorting sorting;
    sorting.Read(text, countEnd + 1, facts);
    sorting.Settle(text);
    const CMemoryFile start(
        sorting.StartingDictionary(text, countEnd, index->exemplars, index->exemplarOf));
    sorting.Release();  // what only the sorting needed, before hunspell takes its share
    if (start.Ok()) {
      list->hunspell_ = std::make_unique<Hunspell>(aff.c_str(), start.Path().c_str());
      index->lines = std::move(sorting.lines);
      index->Build(std::move(sorting.groups), sorting.initial);
      list->index_ = std::move(index);
    }
  }
  if (!list->hunspell_) list->hunspell_ = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
  if (list->hunspell_->get_dict_encoding() != "UTF-8") return nullptr;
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
