/*
 * Streams page chunks into numbered part files. Write opens each part on demand and wraps it in
 * the head and the tail, and Finish closes the last one. Failures are remembered in writeFailed_,
 * and error_ keeps the first errno.
 */
#include "epub/PartWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "epub/FileOutput.h"
#include "epub/PostProcessFailure.h"
#include "platform/FileSystem.h"

PartWriter::PartWriter(std::string folder, std::string head, std::string tail)
    : folder_(std::move(folder)), head_(std::move(head)), tail_(std::move(tail)) {}

PartWriter::~PartWriter() { ClosePart(); }

void PartWriter::Write(std::string_view chunk) {
  const auto length = static_cast<int64_t>(chunk.size());
  // Example with a 500-byte head: a 50000-byte chunk brings the count to 50502, CR LF included. A
  // second brings it to 100504, still within 102400, and a third opens the next part. The tail is
  // not counted.
  if (fd_ < 0 || bytesInPart_ + length > sizeLimit_) OpenNextPart();
  // Two unbuffered writes per chunk: the chunk and its line break.
  WriteAll(chunk);
  WriteAll("\r\n");
  bytesInPart_ = static_cast<int32_t>(bytesInPart_ + length + 2);
  if (writeFailed_) throw PostProcessFailure("write failed");
}

bool PartWriter::Finish() {
  ClosePart();
  return !writeFailed_;
}

void PartWriter::OpenNextPart() {
  ClosePart();
  char name[32];
  std::snprintf(name, sizeof name, "Part%d.html", partCounter_);
  currentName_ = name;
  ++partCounter_;
  const std::string path = JoinPath(folder_, currentName_);
  ::unlink(path.c_str());
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0 && error_ == 0) error_ = errno;
  if (fd_ < 0) throw PostProcessFailure(errno == EEXIST ? "file exists" : "cannot create part");
  WriteAll(head_);
  bytesInPart_ = static_cast<int32_t>(head_.size());
}

void PartWriter::ClosePart() {
  if (fd_ < 0) return;
  WriteAll(tail_);
  if (::close(fd_) != 0) {
    if (error_ == 0) error_ = errno;
    writeFailed_ = true;
  }
  fd_ = -1;
}

void PartWriter::WriteAll(std::string_view bytes) {
  if (!WriteAllBytes(fd_, bytes)) {
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
    writeFailed_ = true;
  }
}
