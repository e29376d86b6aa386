/*
 * Keeps the application settings in a file under the XDG configuration folder, behind a
 * registry-style key. Open loads the file into file_, the Write calls change it and mark it dirty,
 * and Close saves only a key that was opened for writing and is dirty, then forgets everything.
 * LoadAppSettings starts from the defaults and takes only stored values that lie inside each
 * setting's range. SaveAppSettings writes all four settings through one open key and answers
 * whether the save succeeded.
 */
#include "core/AppSettings.h"

#include "core/Folders.h"
#include "platform/FileSystem.h"
#include "platform/XdgFolders.h"

namespace {

constexpr std::size_t kMaxKeyPath = 259;

// "Software\Quillmark\Folioport" becomes Quillmark/Folioport under the configuration folder.
std::string KeyFolder(std::string_view subKey) {
  std::string key(kSettingsKey);
  if (!subKey.empty()) {
    key += '\\';
    key += subKey;
  }
  if (key.size() > kMaxKeyPath) key.resize(kMaxKeyPath);
  std::string folder = XdgConfigHome();
  // Without a configuration folder there is no path, and Open then fails.
  if (folder.empty()) return {};
  // The first level ("Software") is the registry's own and has no folder here.
  std::size_t start = key.find('\\');
  std::string rest = start == std::string::npos ? std::string() : key.substr(start + 1);
  for (char& c : rest)
    if (c == '\\') c = '/';
  return JoinPath(folder, rest);
}

int32_t InRange(int32_t value, const SettingDescriptor& setting) {
  // A stored value outside the range falls back to the default: with a range of 0 to 1 and a
  // default of 0, a stored 7 gives 0.
  return value < setting.minimum || value > setting.maximum ? setting.defaultValue : value;
}

}  // namespace

std::string SettingsFilePath(std::string_view subKey) {
  std::string folder = KeyFolder(subKey);
  return folder.empty() ? std::string() : JoinPath(folder, "settings");
}

bool RegistryKey::Open(uint32_t access, std::string_view subKey) {
  Close();
  const std::string path = SettingsFilePath(subKey);
  if (path.empty()) return false;
  if (file_.Load(path)) {
    open_ = true;
  } else if ((access & KEY_SET_VALUE) != 0) {
    // A missing or damaged store opened for writing starts empty and is created at Close.
    file_.Clear();
    open_ = true;
    // The key is dirty only when no file exists, so Close creates the file even without writes; a
    // damaged existing file is replaced only once something is written.
    dirty_ = !PathExists(path);
  }
  // A read-only open of a missing or unreadable file fails.
  if (!open_) return false;
  writable_ = (access & KEY_SET_VALUE) != 0;
  path_ = path;
  return true;
}

bool RegistryKey::ReadDword(std::string_view name, int32_t& value) const {
  if (!open_) return false;
  std::optional<int32_t> stored = file_.GetDword(name);
  if (!stored) return false;
  value = *stored;
  return true;
}

bool RegistryKey::ReadString(std::string_view name, std::string& value) const {
  value.clear();
  if (!open_) return false;
  std::optional<std::string> stored = file_.GetString(name);
  if (!stored) return false;
  value = std::move(*stored);
  return true;
}

bool RegistryKey::WriteDword(std::string_view name, int32_t value) {
  if (!open_ || !writable_) return false;
  file_.SetDword(name, value);
  dirty_ = true;
  return true;
}

bool RegistryKey::WriteString(std::string_view name, std::string_view text) {
  if (!open_ || !writable_) return false;
  file_.SetString(name, text);
  dirty_ = true;
  return true;
}

bool RegistryKey::Close() {
  bool saved = true;
  // Close answers true when nothing had to be saved, and it clears the key either way, so the key
  // can be opened again.
  if (open_ && writable_ && dirty_) saved = file_.Save(path_);
  open_ = writable_ = dirty_ = false;
  file_.Clear();
  path_.clear();
  return saved;
}

AppSettings LoadAppSettings() {
  AppSettings settings;
  settings.outputFormat = kOutputFormatSetting.defaultValue;
  settings.conversionMode = kConversionModeSetting.defaultValue;
  settings.layout = kLayoutSetting.defaultValue;
  RegistryKey key;
  std::string storedPath;
  if (key.Open(KEY_QUERY_VALUE)) {
    int32_t value = 0;
    if (key.ReadDword(kOutputFormatSetting.name, value))
      settings.outputFormat = InRange(value, kOutputFormatSetting);
    if (key.ReadDword(kConversionModeSetting.name, value))
      settings.conversionMode = InRange(value, kConversionModeSetting);
    if (key.ReadDword(kLayoutSetting.name, value)) settings.layout = InRange(value, kLayoutSetting);
    key.ReadString(kOutputPathSetting.name, storedPath);
    key.Close();
  }
  // A stored folder that is not an existing directory is ignored in favour of the default output
  // folder.
  if (!storedPath.empty() && IsDirectory(storedPath))
    settings.outputPath = storedPath;
  else
    GetDefaultOutputFolder(settings.outputPath);
  return settings;
}

bool SaveAppSettings(const AppSettings& settings) {
  RegistryKey key;
  if (!key.Open(KEY_QUERY_VALUE | KEY_SET_VALUE)) return false;
  key.WriteDword(kOutputFormatSetting.name, settings.outputFormat);
  key.WriteDword(kConversionModeSetting.name, settings.conversionMode);
  key.WriteString(kOutputPathSetting.name, settings.outputPath);
  key.WriteDword(kLayoutSetting.name, settings.layout);
  return key.Close();
}
