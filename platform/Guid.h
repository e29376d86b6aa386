// Globally unique identifiers from libuuid.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

using Guid = std::array<uint8_t, 16>;

// A new random (version 4) identifier.
Guid CreateGuid();

// The usual 36-character lower-case form: 8-4-4-4-12 hexadecimal digits.
std::string FormatGuid(const Guid& guid);

// Where a caller needs repeatable identifiers (tests comparing two conversions), it installs its
// own source; an empty function restores libuuid. Process-wide; set it before work starts.
void SetGuidSourceForTesting(std::function<Guid()> source);
