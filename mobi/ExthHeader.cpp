/*
 * Stores entries until Build serialises them; Build leaves the entries in place, so it can run
 * again.
 */
#include "mobi/ExthHeader.h"

#include "mobi/BigEndian.h"

void ExthHeader::AddString(uint32_t type, std::string_view value) {
  entries_.push_back({type, std::string(value)});
}

void ExthHeader::AddNumber(uint32_t type, uint32_t value) {
  std::string data;
  AppendU32(data, value);
  entries_.push_back({type, std::move(data)});
}

std::string ExthHeader::Build() const {
  std::string records;
  for (const Entry& entry : entries_) {
    AppendU32(records, entry.type);
    // A record's length includes its 8-byte prefix, so a number entry gives 12.
    AppendU32(records, static_cast<uint32_t>(entry.data.size() + 8));
    records += entry.data;
  }
  std::string block = "EXTH";
  // Counts the 12-byte header but not the padding.
  AppendU32(block, static_cast<uint32_t>(records.size() + 12));
  AppendU32(block, static_cast<uint32_t>(entries_.size()));
  block += records;
  while (block.size() % 4 != 0) block += '\0';
  return block;
}
