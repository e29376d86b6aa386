// A small typed key-value file that stands in for a registry key.
//
// Format: one value a line, "name<TAB>TYPE<TAB>value", TYPE being REG_DWORD (decimal) or REG_SZ
// (backslash escapes for "\\", tab "\t", newline "\n" and carriage return "\r"). A file that does
// not parse in full reads as no values at all: a damaged store falls back to the defaults.
// Only a regular file of at most kSizeLimit bytes is read: a pipe, a device, a folder or a larger
// file reads as no values, without blocking and without reading more than the limit.
// Saving writes a temporary file beside the target and renames it over, so readers never see a
// half-written file. Not thread-safe; each user keeps its own object.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

enum class SettingType { Dword, String };

class SettingsFile {
 public:
  struct Value {
    SettingType type;
    int32_t dword = 0;
    std::string text;
  };

  // Reads the file at `path`; false (and no values) when it is missing, damaged, too large or
  // not a regular file.
  bool Load(const std::string& path);

  // The values of a file's text; false (and no values) when it does not parse in full.
  bool Parse(std::string_view text);

  static constexpr std::size_t kSizeLimit = 64 * 1024;
  // Writes all values to `path` atomically, creating its folder; false on any failure.
  bool Save(const std::string& path) const;

  std::optional<int32_t> GetDword(std::string_view name) const;
  std::optional<std::string> GetString(std::string_view name) const;
  void SetDword(std::string_view name, int32_t value);
  void SetString(std::string_view name, std::string_view text);
  void Clear() { values_.clear(); }

 private:
  std::map<std::string, Value, std::less<>> values_;
};
