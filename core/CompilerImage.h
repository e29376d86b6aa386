// The MOBI compiler the program carries: the built folioport-mobic executable, stored in the
// program as one block and written, executable, to "t0.tmp" in the maker folder.
//
// Front ends create one instance at start-up, before any window, and keep it until they exit.
// It writes the file on its own thread so that start-up does not wait; the first MOBI job waits
// for that thread in GetPath. A file already there is kept when it is byte-identical to the block
// and replaced through a temporary name when it is not, so a new build never runs an older
// compiler. The destructor joins the thread and removes the file only when this instance wrote
// it; a file found in place stays for whoever placed it.
//
// GetPath may be called from any thread. While an instance lives it is registered as Current(),
// which the MOBI book maker uses when it is given no instance of its own. Nothing throws: a file
// that cannot be written makes GetPath answer false.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>

class CompilerImage {
 public:
  // The block embedded in this program at build time.
  CompilerImage();
  // Any block (tests); it must outlive the object. `folder` empty: the maker folder.
  explicit CompilerImage(std::span<const unsigned char> block, std::string folder = {});
  ~CompilerImage();
  CompilerImage(const CompilerImage&) = delete;
  CompilerImage& operator=(const CompilerImage&) = delete;

  // Waits for the writer thread; then sets `path` and returns true when the compiler file is in
  // place (writing it again when it has vanished meanwhile), else returns false and leaves `path`
  // as it was.
  bool GetPath(std::string& path);

  // Whether this instance wrote the file (and so removes it at the end).
  bool WroteFile();

  // The instance that lives now (the latest one created), or nullptr.
  static CompilerImage* Current();

  // The folioport-mobic executable as built with this program.
  static std::span<const unsigned char> EmbeddedBlock();

  static constexpr const char* kFileName = "t0.tmp";

 private:
  void WaitForWriter();
  // Writes the file unless an identical one is there; true when it is in place.
  bool PlaceFile();

  std::span<const unsigned char> block_;
  std::string path_;  // empty when the maker folder cannot be made
  std::mutex mutex_;  // guards the join, written_ and placing the file again
  std::thread writer_;
  bool written_ = false;
  CompilerImage* previous_ = nullptr;  // Current() before this instance
};
