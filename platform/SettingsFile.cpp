/*
 * Reads, parses and writes the tab-separated settings text held in values_, a map ordered by name
 * whose std::less<> lets string_view look-ups run without a copy. Load reads a capped regular file
 * and hands it to Parse, which clears values_, builds a separate map and moves it in only at the
 * end, so a failure leaves no values. Save writes values_ in name order through Escape and renames
 * a temporary file over the target.
 */
#include "platform/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <sstream>

namespace {

constexpr std::string_view kDwordType = "REG_DWORD";
constexpr std::string_view kStringType = "REG_SZ";

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A backslash at the end of the text has nothing to escape and fails the parse.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      // Any other escape, such as "\x", fails too, so only text that Escape could have written is
      // accepted.
      default:
        return std::nullopt;
    }
  }
  return out;
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes is taken as a failure rather than retried forever.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the whole file when it is a regular file of at most `limit` bytes. The open does not
// block (a pipe or a device never stalls the program) and nothing larger than the limit is read.
bool ReadSmallRegularFile(const std::string& path, std::size_t limit, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info;
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<uint64_t>(info.st_size) <= limit;
  text.clear();
  char buffer[4096];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // EINTR retries, an error fails, and end of file ends the loop with ok as it stands.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // The file may have grown since fstat.
    if (text.size() > limit) ok = false;
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool SettingsFile::Load(const std::string& path) {
  values_.clear();
  std::string text;
  if (!ReadSmallRegularFile(path, kSizeLimit, text)) return false;
  return Parse(text);
}

bool SettingsFile::Parse(std::string_view text) {
  values_.clear();
  std::istringstream in{std::string(text)};
  std::map<std::string, Value, std::less<>> parsed;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::size_t tab1 = line.find('\t');
    // Example: "a\tREG_DWORD\t5" gives tab1 1 and tab2 11, so the name is "a", the type
    // "REG_DWORD" and raw "5"; a tab inside the value stays in raw.
    std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    // A line without two tabs, or with an empty name, fails the whole text.
    if (tab2 == std::string::npos || tab1 == 0) return false;
    std::optional<std::string> name = Unescape(std::string_view(line.data(), tab1));
    if (!name) return false;
    std::string_view type(line.data() + tab1 + 1, tab2 - tab1 - 1);
    std::string_view raw(line.data() + tab2 + 1, line.size() - tab2 - 1);
    Value value;
    if (type == kDwordType) {
      value.type = SettingType::Dword;
      auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value.dword);
      // The number must fill raw exactly: "5x" or an empty value fails, and from_chars also fails
      // on values outside int32_t.
      if (error != std::errc() || end != raw.data() + raw.size() || raw.empty()) return false;
    } else if (type == kStringType) {
      value.type = SettingType::String;
      std::optional<std::string> text = Unescape(raw);
      if (!text) return false;
      value.text = std::move(*text);
    } else {
      return false;
    }
    // A name given twice keeps the value from its last line.
    parsed.insert_or_assign(std::move(*name), std::move(value));
  }
  // Only a read error on the stream fails; getline stopping at the end of the text does not.
  if (in.bad()) return false;
  values_ = std::move(parsed);
  return true;
}

bool SettingsFile::Save(const std::string& path) const {
  std::ostringstream out;
  for (const auto& [name, value] : values_) {
    out << Escape(name) << '\t';
    if (value.type == SettingType::Dword)
      out << kDwordType << '\t' << value.dword << '\n';
    else
      out << kStringType << '\t' << Escape(value.text) << '\n';
  }
  std::error_code ec;
  std::filesystem::path target(path);
  // A failure to create the folder is ignored here; mkstemp then fails if the folder is missing.
  std::filesystem::create_directories(target.parent_path(), ec);
  // mkstemp replaces the six X's in place, so temporary then holds the name actually used below.
  std::string temporary = path + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  // fsync comes before the rename, so the data is on disk before the target's name moves to it.
  bool ok = WriteAll(fd, out.str()) && ::fsync(fd) == 0;
  // close runs even when writing failed, so the descriptor is never left open, and its own failure
  // counts too.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
  // Any failure removes the temporary file and leaves the old target as it was.
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

std::optional<int32_t> SettingsFile::GetDword(std::string_view name) const {
  auto it = values_.find(name);
  if (it == values_.end() || it->second.type != SettingType::Dword) return std::nullopt;
  return it->second.dword;
}

std::optional<std::string> SettingsFile::GetString(std::string_view name) const {
  auto it = values_.find(name);
  if (it == values_.end() || it->second.type != SettingType::String) return std::nullopt;
  return it->second.text;
}

void SettingsFile::SetDword(std::string_view name, int32_t value) {
  values_.insert_or_assign(std::string(name), Value{SettingType::Dword, value, {}});
}

void SettingsFile::SetString(std::string_view name, std::string_view text) {
  values_.insert_or_assign(std::string(name), Value{SettingType::String, 0, std::string(text)});
}
