/*
 * Builds one job's settings snapshot by reading the store once and laying the run's overrides and
 * the password over it.
 */
#include "core/JobSettings.h"

#include "core/AppSettings.h"

JobSettings TakeJobSettings(const SettingsOverrides& overrides, const std::string& password) {
  const AppSettings stored = LoadAppSettings();
  JobSettings settings;
  settings.conversion.outputFormat = overrides.outputFormat.value_or(stored.outputFormat);
  settings.conversion.conversionMode = overrides.conversionMode.value_or(stored.conversionMode);
  settings.conversion.layout = overrides.layout.value_or(stored.layout);
  settings.conversion.password = password;
  // The stored unusable output path is carried over only when the stored folder is used, so it
  // stays empty when the front end chose one.
  if (!overrides.outputFolder.empty()) {
    settings.outputFolder = overrides.outputFolder;
  } else {
    settings.outputFolder = stored.outputPath;
    settings.unusableOutputPath = stored.unusableOutputPath;
  }
  return settings;
}
