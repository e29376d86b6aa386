// The settings file parser over any text: a file either reads in full or as no values, and
// what it read is written back and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/SettingsFile.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SettingsFile file;
  if (!file.Parse(text)) {
    if (file.GetDword("Output Format") || file.GetString("Output Path")) std::abort();
    return 0;
  }
  const std::string path = FuzzWorkFolder() + "/settings";
  if (!file.Save(path)) std::abort();
  SettingsFile again;
  if (!again.Load(path)) std::abort();
  for (const char* name : {"Output Format", "Conversion Mode", "Output Path"}) {
    if (file.GetDword(name) != again.GetDword(name)) std::abort();
    if (file.GetString(name) != again.GetString(name)) std::abort();
  }
  return 0;
}
