/*
 * Turns the compiler block into something a child can execute, doing so on the first GetPath call.
 * It first tries a sealed memory file reopened read-only; if that fails, or the placement asks for
 * a file, it writes a file in a private scratch folder. mutex_ serialises placement and reads of
 * fd_ and path_. Instances register in g_current: the constructor installs itself and the
 * destructor restores the previous instance only if it is still current.
 */
#include "core/CompilerImage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/FileSystem.h"

// The block: symbols of the assembler file CMake generates around the built compiler.
extern "C" const unsigned char folioport_compiler_block_begin[];
// The block's size is the distance between the two symbols.
extern "C" const unsigned char folioport_compiler_block_end[];

namespace {

std::atomic<CompilerImage*> g_current{nullptr};

constexpr const char* kCompilerName = "folioport-mobic";

// Retries when interrupted and loops over short writes; a write of 0 bytes counts as failure.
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

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

std::span<const unsigned char> CompilerImage::EmbeddedBlock() {
  return {folioport_compiler_block_begin,
          static_cast<std::size_t>(folioport_compiler_block_end - folioport_compiler_block_begin)};
}

CompilerImage::CompilerImage() : CompilerImage(EmbeddedBlock()) {}

CompilerImage::CompilerImage(std::span<const unsigned char> block, Placement placement)
    : block_(block), placement_(placement) {
  previous_ = g_current.exchange(this);
}

CompilerImage::~CompilerImage() {
  {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    folder_.Remove();
  }
  CompilerImage* self = this;
  // If a newer instance registered after this one, g_current is left pointing at it.
  g_current.compare_exchange_strong(self, previous_);
}

CompilerImage* CompilerImage::Current() { return g_current.load(); }

bool CompilerImage::GetPath(std::string& path) {
  std::lock_guard lock(mutex_);
  // Placement is attempted once; a failure is remembered, and later calls return false without
  // retrying.
  if (!tried_) {
    tried_ = true;
    if (!Place()) path_.clear();
  }
  if (path_.empty()) return false;
  path = path_;
  return true;
}

int CompilerImage::InheritedFd() {
  std::lock_guard lock(mutex_);
  return fd_;
}

bool CompilerImage::Place() {
  if (block_.empty()) return false;
  // A failed memory placement falls back to a file.
  if (placement_ == Placement::kMemoryFile && PlaceInMemory()) return true;
  return PlaceInFile();
}

bool CompilerImage::PlaceInMemory() {
  // With MFD_CLOEXEC the writable descriptor is never inherited by a child.
  const int writable = ::memfd_create(kCompilerName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (writable < 0) return false;
  // Sealed, nothing can change the compiler any more; the writable descriptor is then given
  // up for a read-only one, so that the kernel does not refuse to execute a file open for
  // writing.
  constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;
  int readable = -1;
  if (WriteAll(writable, block_.data(), block_.size()) && ::fchmod(writable, 0500) == 0 &&
      ::fcntl(writable, F_ADD_SEALS, kSeals) == 0)
    readable = ::open(DescriptorPath(writable).c_str(), O_RDONLY | O_CLOEXEC);
  ::close(writable);
  if (readable < 0) return false;
  fd_ = readable;
  path_ = DescriptorPath(fd_);
  return true;
}

bool CompilerImage::PlaceInFile() {
  if (!folder_.Create()) return false;
  const int fd = ::openat(folder_.Fd(), kCompilerName,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, block_.data(), block_.size());
  // close is checked because a write error can first show up there.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    folder_.Remove();
    return false;
  }
  path_ = JoinPath(folder_.Path(), kCompilerName);
  return true;
}
