// Result codes that cross the interfaces between the runner, the book makers and the engine.
// The values are the classic 32-bit HRESULTs so that a result logged on one platform reads the
// same on another.
#pragma once

#include <cstdint>

using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

// A system error (errno) in HRESULT form: 0x80070000 | code.
inline constexpr HRESULT HResultFromErrno(int error) {
  return static_cast<HRESULT>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu));
}

inline constexpr bool IsSuccessCode(HRESULT hr) { return hr >= 0; }
