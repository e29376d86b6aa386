// The settings a job works with: one snapshot taken when the job starts, from the settings store
// once, with the front end's choices for the run laid over it (folioport-cli's --format,
// --layout, --output) and the job's password. The maker, the engine adapter and the writers all
// get this snapshot, so a job never sees two different settings, and a settings change saved
// during a batch applies from the next job on.
//
// Plain values and one function; any thread. Taking a snapshot creates no folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/ConversionJob.h"

// What a front end decides for a whole run instead of the store.
struct SettingsOverrides {
  std::optional<int32_t> outputFormat{};    // 0 ePub, 1 MOBI
  std::optional<int32_t> layout{};          // a BookLayout value
  std::optional<int32_t> conversionMode{};  // 0 Text, 1 Picture
  std::string outputFolder{};               // empty: the stored (or default) output folder
};

struct JobSettings {
  ConversionSettings conversion{};
  // Where the book goes: the front end's folder, else the stored one, else the default output
  // folder. It may not exist yet: the runner makes it before the maker starts.
  std::string outputFolder{};
  // The stored "Output Path" when it named no folder and the default folder took its place.
  std::string unusableOutputPath{};
};

// Loads the store once and applies the overrides and the password.
JobSettings TakeJobSettings(const SettingsOverrides& overrides, const std::string& password);
