// Big-endian integers appended to or written into byte strings: the MOBI container's byte order.
#pragma once

#include <cstdint>
#include <string>

// Most significant byte first, and only the low 16 bits of value are written: 0x12345 appends 0x23
// 0x45.
inline void AppendU16(std::string& out, uint32_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

inline void AppendU32(std::string& out, uint32_t value) {
  out += static_cast<char>((value >> 24) & 0xFF);
  out += static_cast<char>((value >> 16) & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

// Overwrites bytes already in out, so offset + 1 must be below out.size(); operator[] does no
// bounds check.
inline void PutU16(std::string& out, std::size_t offset, uint32_t value) {
  out[offset] = static_cast<char>((value >> 8) & 0xFF);
  out[offset + 1] = static_cast<char>(value & 0xFF);
}

// The in-place form of AppendU32, for patching a field reserved earlier; offset + 3 must lie
// inside the string.
inline void PutU32(std::string& out, std::size_t offset, uint32_t value) {
  out[offset] = static_cast<char>((value >> 24) & 0xFF);
  out[offset + 1] = static_cast<char>((value >> 16) & 0xFF);
  out[offset + 2] = static_cast<char>((value >> 8) & 0xFF);
  out[offset + 3] = static_cast<char>(value & 0xFF);
}
