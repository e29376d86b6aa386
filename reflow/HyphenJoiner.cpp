#include "reflow/HyphenJoiner.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

#include "reflow/TextScan.h"

CHyphenJoiner::CHyphenJoiner(std::string dictionaryFolder, std::string cacheFolder)
    : folder_(std::move(dictionaryFolder)), cacheFolder_(std::move(cacheFolder)) {}

CHyphenJoiner::~CHyphenJoiner() = default;

namespace {

// KeyBytesHash of the word without punctuation at its ends. With asciiOnly, false as soon as a
// byte beyond ASCII turns up.
bool StrippedHash(std::string_view word, bool asciiOnly, uint64_t& hash) {
  auto wordChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c & 0x80);
  };
  size_t begin = 0, end = word.size();
  while (begin < end && !wordChar(word[begin])) ++begin;
  while (end > begin && !wordChar(word[end - 1])) --end;
  const auto* bytes = reinterpret_cast<const unsigned char*>(word.data());
  if (asciiOnly) {
    for (size_t i = begin; i < end; ++i) {
      if (bytes[i] & 0x80) return false;
    }
  }
  hash = KeyBytesHash(bytes + begin, end - begin);
  return true;
}

}  // namespace

uint64_t CHyphenJoiner::KeyHash(std::string_view word) {
  // Plain ASCII is hashed as it is read; anything else is hashed through WordKey. (Bytes
  // beyond ASCII count as letters, so the stripping never passes one: a word that has any
  // meets it in the loop.)
  uint64_t hash = 0;
  if (StrippedHash(word, true, hash)) return hash;
  // WordKey(word), made without a list of its characters: where its first word character
  // starts and its last ends are found first, then the characters between are lowered (a
  // short key needs no memory of its own).
  size_t begin = word.size(), end = 0;
  for (size_t pos = 0; pos < word.size();) {
    const size_t at = pos;
    const char32_t c = DecodeUtf8(word, pos);
    if (c != 0xAD && (IsLetter(c) || IsDigit(c))) {
      if (begin == word.size()) begin = at;
      end = pos;
    }
  }
  std::string key;
  for (size_t pos = begin; pos < end;) {
    const char32_t c = DecodeUtf8(word, pos);
    if (c != 0xAD) AppendUtf8(key, ToLower(c));
  }
  StrippedHash(key, false, hash);
  return hash;
}

void CHyphenJoiner::Grow() {
  std::vector<uint64_t> oldHashes = std::move(hashes_);
  std::vector<uint32_t> oldCounts = std::move(counts_);
  const size_t size = std::max<size_t>(1024, oldHashes.size() * 2);
  hashes_.assign(size, 0);
  counts_.assign(size, 0);
  used_ = 0;
  for (size_t i = 0; i < oldHashes.size(); ++i) {
    if (oldHashes[i]) Slot(oldHashes[i]) = oldCounts[i];
  }
}

uint32_t& CHyphenJoiner::Slot(uint64_t hash) {
  // Grow at half full, so that probes stay short.
  if ((used_ + 1) * 2 > hashes_.size()) Grow();
  const size_t mask = hashes_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    if (hashes_[i] == hash) return counts_[i];
    if (hashes_[i] == 0) {
      hashes_[i] = hash;
      ++used_;
      return counts_[i];
    }
  }
}

void CHyphenJoiner::CountKeys(const std::vector<uint64_t>& keys) {
  // Slot's work for each key, with the table's place and size at hand between growths.
  // (In locals: a count written could otherwise be any of the table's own fields.)
  uint64_t* hashes = hashes_.data();
  uint32_t* counts = counts_.data();
  size_t size = hashes_.size(), mask = size - 1, used = used_;
  for (const uint64_t key : keys) {
    if (!key) continue;
    if ((used + 1) * 2 > size) {
      used_ = used;
      Grow();
      hashes = hashes_.data(), counts = counts_.data(), size = hashes_.size(), mask = size - 1;
      used = used_;
    }
    size_t i = key & mask;
    while (hashes[i] != key && hashes[i] != 0) i = (i + 1) & mask;
    if (hashes[i] == 0) hashes[i] = key, ++used;
    ++counts[i];
  }
  used_ = used;
}

void CHyphenJoiner::Count(const std::string& word) {
  const uint64_t hash = KeyHash(word);
  if (hash) ++Slot(hash);
}

void CHyphenJoiner::SetLanguage(const std::string& language) {
  if (language == language_) return;
  language_ = language;
  dictionaryTried_ = false;
  dictionary_ = CDictionaryShelf::Lease();
}

int CHyphenJoiner::CountOf(const std::string& key) const {
  const uint64_t hash = KeyHash(key);
  if (!hash || hashes_.empty()) return 0;
  const size_t mask = hashes_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    if (hashes_[i] == hash) return static_cast<int>(counts_[i]);
    if (hashes_[i] == 0) return 0;
  }
}

bool CHyphenJoiner::Knows(const std::string& word) {
  if (!dictionaryTried_) {
    dictionaryTried_ = true;
    const std::string aff = FindDictionary(folder_, language_);
    if (!aff.empty()) dictionary_ = CDictionaryShelf::Borrow(aff, cacheFolder_);
  }
  return dictionary_ && dictionary_.get()->Knows(word);
}

bool CHyphenJoiner::ShouldJoin(std::string_view head, std::string_view tail, bool unicodeHyphen) {
  const std::string h = WordKey(head), t = WordKey(tail);
  if (h.empty() || t.empty()) return true;
  const std::string joined = h + t;
  const int joinedCount = CountOf(joined);
  const int hyphenedCount = CountOf(h + "-" + t);
  if (joinedCount > 0 || hyphenedCount > 0) return joinedCount >= hyphenedCount;
  if (unicodeHyphen) return true;
  // The word list sees the words with their case ("English" is not "english").
  const std::string head0 = TrimPunctuation(head), tail0 = TrimPunctuation(tail);
  if (Knows(head0 + tail0)) return true;
  // Both halves are words of their own: a compound that keeps its hyphen.
  if (Knows(head0) && Knows(tail0)) return false;
  return true;
}

std::string FindDictionary(const std::string& folder, const std::string& language) {
  if (folder.empty() || language.empty()) return {};
  std::string primary, region;
  const size_t dash = language.find_first_of("-_");
  primary = language.substr(0, dash);
  for (char& c : primary) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (dash != std::string::npos) {
    region = language.substr(dash + 1, 2);
    for (char& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::string upper = primary;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::error_code ec;
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.ends_with(".aff") &&
        (name == primary + ".aff" || name.starts_with(primary + "_"))) {
      found.push_back(name.substr(0, name.size() - 4));
    }
  }
  if (found.empty()) return {};
  for (const std::string& want :
       {primary + "_" + region, primary + "_" + upper, primary + "_US", primary}) {
    if (std::find(found.begin(), found.end(), want) != found.end()) {
      return folder + "/" + want + ".aff";
    }
  }
  std::sort(found.begin(), found.end());
  return folder + "/" + found.front() + ".aff";
}
