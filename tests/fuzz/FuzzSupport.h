// What the fuzz targets share: a private working folder for the targets whose code works on
// files, and splitting an input into an argument vector.
//
// One process runs one target on one thread; the folder lives until the process ends and is
// removed then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A fresh folder of this process (under $TMPDIR), emptied on every call.
const std::string& FuzzWorkFolder();

// Writes the bytes to `path`; aborts when that fails (a broken set-up, not a finding).
void FuzzWriteFile(const std::string& path, const uint8_t* data, std::size_t size);

// The input cut at NUL bytes: an argument vector as a shell would hand it over.
std::vector<std::string> FuzzArguments(const uint8_t* data, std::size_t size);
