#include "reflow/HyphenJoiner.h"

#include <hunspell/hunspell.hxx>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "reflow/TextScan.h"

CHyphenJoiner::CHyphenJoiner(std::string dictionaryFolder) : folder_(std::move(dictionaryFolder)) {}

CHyphenJoiner::~CHyphenJoiner() = default;

void CHyphenJoiner::Count(const std::string& word) {
  std::string key = WordKey(word);
  if (key.empty() || key.size() > 64) return;
  ++counts_[key];
}

void CHyphenJoiner::SetLanguage(const std::string& language) {
  if (language == language_) return;
  language_ = language;
  dictionaryTried_ = false;
  dictionary_.reset();
}

int CHyphenJoiner::CountOf(const std::string& key) const {
  auto it = counts_.find(key);
  return it == counts_.end() ? 0 : it->second;
}

bool CHyphenJoiner::Knows(const std::string& word) {
  if (!dictionaryTried_) {
    dictionaryTried_ = true;
    const std::string aff = FindDictionary(folder_, language_);
    if (!aff.empty()) {
      const std::string dic = aff.substr(0, aff.size() - 4) + ".dic";
      dictionary_ = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
      // Every dictionary Debian ships for the languages we guess is UTF-8; a list in another
      // encoding would answer nonsense, so it is not used.
      if (dictionary_->get_dict_encoding() != "UTF-8") dictionary_.reset();
    }
  }
  return dictionary_ && dictionary_->spell(word);
}

bool CHyphenJoiner::ShouldJoin(const std::string& head, const std::string& tail) {
  const std::string h = WordKey(head), t = WordKey(tail);
  if (h.empty() || t.empty()) return true;
  const std::string joined = h + t;
  const int joinedCount = CountOf(joined);
  const int hyphenedCount = CountOf(h + "-" + t);
  if (joinedCount > 0 || hyphenedCount > 0) return joinedCount >= hyphenedCount;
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
