#include "core/CompilerImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/Folders.h"
#include "platform/FileSystem.h"

// The block: symbols of the assembler file CMake generates around the built compiler.
extern "C" const unsigned char folioport_compiler_block_begin[];
extern "C" const unsigned char folioport_compiler_block_end[];

namespace {

std::atomic<CompilerImage*> g_current{nullptr};

// True when the file at `path` holds exactly `block`.
bool HoldsBlock(const std::string& path, std::span<const unsigned char> block) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) != block.size())
    return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<unsigned char> buffer(1 << 16);
  std::size_t compared = 0;
  bool same = true;
  while (same && compared < block.size()) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || compared + static_cast<std::size_t>(n) > block.size()) {
      same = false;
      break;
    }
    same = std::memcmp(buffer.data(), block.data() + compared, static_cast<std::size_t>(n)) == 0;
    compared += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return same && compared == block.size();
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::span<const unsigned char> CompilerImage::EmbeddedBlock() {
  return {folioport_compiler_block_begin,
          static_cast<std::size_t>(folioport_compiler_block_end - folioport_compiler_block_begin)};
}

CompilerImage::CompilerImage() : CompilerImage(EmbeddedBlock()) {}

CompilerImage::CompilerImage(std::span<const unsigned char> block, std::string folder)
    : block_(block) {
  if (folder.empty() && !GetMakerFolder(folder)) folder.clear();
  if (!folder.empty() && IsDirectory(folder)) path_ = JoinPath(folder, kFileName);
  previous_ = g_current.exchange(this);
  if (!path_.empty() && !block_.empty()) writer_ = std::thread([this] { PlaceFile(); });
}

CompilerImage::~CompilerImage() {
  WaitForWriter();
  std::lock_guard lock(mutex_);
  if (written_) ::unlink(path_.c_str());
  CompilerImage* self = this;
  g_current.compare_exchange_strong(self, previous_);
}

CompilerImage* CompilerImage::Current() { return g_current.load(); }

void CompilerImage::WaitForWriter() {
  std::lock_guard lock(mutex_);
  if (writer_.joinable()) writer_.join();
}

bool CompilerImage::PlaceFile() {
  if (HoldsBlock(path_, block_)) return true;
  std::string temporary = path_ + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  bool ok = WriteAll(fd, block_.data(), block_.size()) && ::fchmod(fd, 0755) == 0;
  ok = ::close(fd) == 0 && ok;
  // The rename replaces the old file in one step; a compiler running from it keeps its copy.
  if (ok && ::rename(temporary.c_str(), path_.c_str()) == 0) {
    written_ = true;
    return true;
  }
  ::unlink(temporary.c_str());
  return false;
}

bool CompilerImage::GetPath(std::string& path) {
  WaitForWriter();
  std::lock_guard lock(mutex_);
  if (path_.empty() || block_.empty()) return false;
  struct stat info;
  const bool inPlace = ::stat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                       static_cast<uint64_t>(info.st_size) == block_.size() &&
                       (info.st_mode & S_IXUSR);
  // Another process that placed the file may have removed it at its exit.
  if (!inPlace && !PlaceFile()) return false;
  path = path_;
  return true;
}

bool CompilerImage::WroteFile() {
  WaitForWriter();
  std::lock_guard lock(mutex_);
  return written_;
}
