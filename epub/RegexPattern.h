// One compiled regular expression of the ePub post-processing, over PCRE2.
//
// Owns the compiled pattern and its match data; searches are byte-oriented (no UTF checks), so
// any byte sequence can be searched. The patterns are fixed texts of the program: a pattern that
// does not compile is a programming error and is reported by Compiled() (searches then find
// nothing). Not thread-safe: one object per thread (each post-processor makes its own).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

class RegexPattern {
 public:
  enum Options : unsigned {
    kNone = 0,
    kIgnoreCase = 1u << 0,  // option I
    kDotAll = 1u << 1,      // option S: the dot also matches LF
  };

  RegexPattern(std::string_view pattern, unsigned options);
  ~RegexPattern();
  RegexPattern(const RegexPattern&) = delete;
  RegexPattern& operator=(const RegexPattern&) = delete;

  bool Compiled() const { return code_ != nullptr; }

  // The leftmost match at or after `start`; false when there is none (or start is beyond the
  // text). `matchStart`/`matchEnd` are byte offsets into `text`.
  bool Search(std::string_view text, std::size_t start, std::size_t& matchStart,
              std::size_t& matchEnd) const;

  // True when the pattern matches anywhere in `text`.
  bool Matches(std::string_view text) const {
    std::size_t s, e;
    return Search(text, 0, s, e);
  }

 private:
  pcre2_real_code_8* code_ = nullptr;
  pcre2_real_match_data_8* matchData_ = nullptr;
};
