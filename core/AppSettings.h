// The user settings and the store they live in.
//
// The store is a per-user settings file (platform/SettingsFile) standing in for the key
// "Software\Quillmark\Folioport". Nothing is cached: every reader loads afresh, so a value saved
// by the settings dialog is seen by the next job of a running batch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/SettingsFile.h"

struct AppSettings {
  int32_t outputFormat = 0;    // "Output Format": 0 ePUB, 1 MOBI
  int32_t conversionMode = 1;  // "Conversion Mode": 0 Text, 1 Picture
  std::string outputPath;      // "Output Path": an existing folder, else the default output folder
  int32_t layout = 0;          // "Layout": 0 Reflowed, 1 As printed (the page's lines as drawn)
};

enum BookLayout : int32_t {
  kLayoutReflowed = 0,
  kLayoutAsPrinted = 1,
};

// One row per setting: its stored name, type, default and range.
struct SettingDescriptor {
  std::string_view name;
  SettingType type;
  int32_t defaultValue;  // REG_DWORD only
  int32_t minimum;
  int32_t maximum;
};
inline constexpr SettingDescriptor kOutputFormatSetting{"Output Format", SettingType::Dword, 0, 0,
                                                        1};
inline constexpr SettingDescriptor kConversionModeSetting{"Conversion Mode", SettingType::Dword, 1,
                                                          0, 1};
inline constexpr SettingDescriptor kOutputPathSetting{"Output Path", SettingType::String, 0, 0, 0};
inline constexpr SettingDescriptor kLayoutSetting{"Layout", SettingType::Dword, kLayoutReflowed,
                                                  kLayoutReflowed, kLayoutAsPrinted};

inline constexpr std::string_view kSettingsKey = "Software\\Quillmark\\Folioport";

// Access rights of RegistryKey::Open.
inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;

// Open, read or write, close within one operation. Opening for writing creates the store when it
// is missing; writes reach the file at Close (atomically), or are dropped silently when it cannot
// be written.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() { Close(); }

  bool Open(uint32_t access, std::string_view subKey = {});
  bool ReadDword(std::string_view name, int32_t& value) const;
  bool ReadString(std::string_view name, std::string& value) const;
  bool WriteDword(std::string_view name, int32_t value);
  bool WriteString(std::string_view name, std::string_view text);
  // Writes what was changed; false when that failed.
  bool Close();
  bool IsOpen() const { return open_; }

 private:
  SettingsFile file_;
  std::string path_;
  bool open_ = false;
  bool writable_ = false;
  bool dirty_ = false;
};

// The store file's path for the key (and sub-key): $XDG_CONFIG_HOME/Quillmark/Folioport/settings.
std::string SettingsFilePath(std::string_view subKey = {});

AppSettings LoadAppSettings();
// Writes "Output Format", "Conversion Mode", "Output Path" and "Layout" in that order; false
// when the store could not be written.
bool SaveAppSettings(const AppSettings& settings);
