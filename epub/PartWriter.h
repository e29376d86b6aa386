// Writes the processed page chunks into the numbered part files "Part0.html", "Part1.html", ...
// of the "OEBPS" folder, starting a new part when the next chunk would push the open one past the
// size limit (102400 bytes, head included).
//
// Owns the open part file; every part gets the head when it is opened and the tail when it is
// closed (by the next part or by the destructor). Used by one post-processor on one thread.
// Failures are raised as PostProcessFailure (a part that cannot be created, a write that fails),
// which the post-processor's page loop catches; they never leave the epub module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class PartWriter {
 public:
  static constexpr int32_t kSizeLimit = 102400;

  PartWriter(std::string folder, std::string head, std::string tail);
  ~PartWriter();
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  // Appends the chunk and a CR LF to the open part, opening the next part first when none is
  // open or when the chunk would not fit. A chunk larger than the limit goes whole into a fresh
  // part.
  void Write(std::string_view chunk);

  // Writes the tail of the open part and closes it. False when any write of any part failed
  // (a full disk, for example): the parts are then incomplete.
  bool Finish();

  // "PartN.html" of the open part; empty before the first chunk.
  const std::string& CurrentPartName() const { return currentName_; }
  // The number of part files made so far.
  int32_t PartCount() const { return partCounter_; }
  // errno of the first failed create or write, 0 when none failed.
  int Error() const { return error_; }

 private:
  void OpenNextPart();
  void ClosePart();
  void WriteAll(std::string_view bytes);

  std::string folder_;
  std::string head_;
  std::string tail_;
  int32_t sizeLimit_ = kSizeLimit;
  std::string currentName_;
  int32_t bytesInPart_ = 0;
  int32_t partCounter_ = 0;
  int fd_ = -1;
  bool writeFailed_ = false;
  int error_ = 0;
};
