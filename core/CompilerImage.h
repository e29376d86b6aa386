// The MOBI compiler the program carries: the built folioport-mobic executable, stored in the
// program as one block and run from a sealed memory file (memfd_create) as /proc/self/fd/<n>.
//
// Why a memory file: nothing is written into a folder that other processes share, so no process
// can remove, replace or half-write the compiler another one is about to start, nothing is left
// behind by a killed process, and every process runs exactly the compiler it was built with.
// Where the system has no memory files (or no /proc), the block is written, executable, into a
// private scratch folder of this instance (CScratchFolder), which is removed with it.
//
// Front ends create one instance at start-up and keep it until they exit; the block is placed
// when the first MOBI job asks for it. GetPath may be called from any thread. While an instance
// lives it is registered as Current(), which the MOBI book maker uses when it is given no
// instance of its own. Nothing throws: a compiler that cannot be placed makes GetPath answer
// false.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "core/ScratchFolder.h"

class CompilerImage {
 public:
  enum class Placement {
    kMemoryFile,  // a sealed memory file, falling back to a file when there is none
    kFile,        // a file in a private scratch folder (what the fallback uses)
  };

  // The block embedded in this program at build time.
  CompilerImage();
  // Any block (tests); it must outlive the object.
  explicit CompilerImage(std::span<const unsigned char> block,
                         Placement placement = Placement::kMemoryFile);
  ~CompilerImage();
  CompilerImage(const CompilerImage&) = delete;
  CompilerImage& operator=(const CompilerImage&) = delete;

  // Places the block on the first call; then sets `path` to what a child process executes and
  // returns true, else returns false and leaves `path` as it was.
  bool GetPath(std::string& path);

  // The descriptor a child must inherit for the path to work (the memory file), or -1.
  int InheritedFd();

  // The instance that lives now (the latest one created), or nullptr.
  static CompilerImage* Current();

  // The folioport-mobic executable as built with this program.
  static std::span<const unsigned char> EmbeddedBlock();

 private:
  bool Place();
  bool PlaceInMemory();
  bool PlaceInFile();

  std::span<const unsigned char> block_;
  Placement placement_;
  std::mutex mutex_;  // guards everything below
  bool tried_ = false;
  int fd_ = -1;  // the sealed memory file, read-only
  CScratchFolder folder_;
  std::string path_;
  CompilerImage* previous_ = nullptr;  // Current() before this instance
};
