// A compact ZIP writer for the book archive (PKWARE application note format, deflate of
// RFC 1951 through libdeflate at level 4, pictures at level 1; CRC-32 through libdeflate too).
//
// The layout is fixed by the OCF rules and kept minimal: entries in the order they are added,
// no folder entries, no extra fields, no data descriptors, no archive comment; an entry that
// deflate does not shrink, or a PNG or JPEG picture that a quick pass over part of it shows will
// not shrink, is stored (method 0, version needed 1.0), others are deflated (version needed 2.0);
// time stamps in MS-DOS form; names with "/" separators, flagged as UTF-8 when they are not plain
// ASCII. Each entry is compressed in memory on its own, so memory follows the largest files in
// flight, not the archive.
//
// Owns the archive file while it is open. The writing operations belong to one thread at a
// time; Prepare/PrepareFile may run on any thread. Failures are returned (false) and stick:
// once a call failed, Finish() fails too.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct libdeflate_compressor;

// Compressors kept for reuse. Making one takes its tables' memory afresh (some hundreds of KB at
// the text level), which a book of forty entries, each compressed on a thread of its own, would
// otherwise take from the system and give back forty times over. Any thread.
class CDeflaters {
 public:
  CDeflaters() = default;
  ~CDeflaters();
  CDeflaters(const CDeflaters&) = delete;
  CDeflaters& operator=(const CDeflaters&) = delete;

  // A compressor of `level` until it is given back; null when none can be made.
  libdeflate_compressor* Borrow(int level);
  void GiveBack(int level, libdeflate_compressor* compressor);

 private:
  std::mutex mutex_;
  std::vector<std::pair<int, libdeflate_compressor*>> idle_;
};

class ZipWriter {
 public:
  ZipWriter() = default;
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Creates the archive file (an existing file at the path is truncated).
  bool Open(const std::string& path);

  // An entry compressed and ready to be written: preparing is independent of the archive, so
  // several entries can be prepared on several threads and then added in order.
  struct PreparedEntry {
    std::string name;
    uint16_t method = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t crc = 0;
    uint64_t size = 0;
    std::string stored;  // the bytes as they go into the archive (deflated or as they are)
    bool ok = false;     // false: the source could not be read
  };
  // `deflaters`, when given, lends the compressors (else each is made for the entry); an
  // archive's own are Deflaters(), for entries prepared on other threads.
  static PreparedEntry Prepare(const std::string& name, std::string_view data, std::time_t modified,
                               CDeflaters* deflaters = nullptr);
  static PreparedEntry PrepareFile(const std::string& name, const std::string& sourcePath,
                                   CDeflaters* deflaters = nullptr);
  bool AddPrepared(const PreparedEntry& entry);
  CDeflaters& Deflaters() { return deflaters_; }

  // Adds `data` as entry `name`, time-stamped with `modified` (local time).
  bool AddEntry(const std::string& name, std::string_view data, std::time_t modified);
  // Adds the file at `sourcePath` as entry `name` with the file's modification time.
  bool AddFile(const std::string& name, const std::string& sourcePath);

  // Writes the central directory and the end record and closes the file.
  bool Finish();

  // The archive file's device and inode, so that a folder walk can skip the archive itself.
  bool IsArchiveFile(dev_t device, ino_t inode) const {
    return fd_ >= 0 && device == device_ && inode == inode_;
  }

 private:
  struct CentralEntry {
    std::string name;
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;
    uint16_t time;
    uint16_t date;
    uint32_t crc;
    uint32_t compressedSize;
    uint32_t size;
    uint32_t offset;
  };

  bool Fail();
  bool Write(std::string_view bytes);

  CDeflaters deflaters_;  // lent to every entry of this archive

  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  uint64_t offset_ = 0;
  bool failed_ = false;
  std::vector<CentralEntry> entries_;
};
