#include "epub/RegexPattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

RegexPattern::RegexPattern(std::string_view pattern, unsigned options) {
  uint32_t flags = 0;
  if (options & kIgnoreCase) flags |= PCRE2_CASELESS;
  if (options & kDotAll) flags |= PCRE2_DOTALL;
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error,
                        &offset, nullptr);
  if (!code_) return;
  // The JIT makes the separator scan over a whole book cheap; without it the interpreter
  // gives the same matches.
  pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  matchData_ = pcre2_match_data_create_from_pattern(code_, nullptr);
}

RegexPattern::~RegexPattern() {
  if (matchData_) pcre2_match_data_free(matchData_);
  if (code_) pcre2_code_free(code_);
}

bool RegexPattern::Search(std::string_view text, std::size_t start, std::size_t& matchStart,
                          std::size_t& matchEnd) const {
  if (!code_ || !matchData_ || start > text.size()) return false;
  // An empty view may have a null data pointer; PCRE2 wants a valid one.
  PCRE2_SPTR subject = reinterpret_cast<PCRE2_SPTR>(text.empty() ? "" : text.data());
  int rc = pcre2_match(code_, subject, text.size(), start, 0, matchData_, nullptr);
  if (rc < 0) return false;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData_);
  matchStart = ovector[0];
  matchEnd = ovector[1];
  return true;
}
