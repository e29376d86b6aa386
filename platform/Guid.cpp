/*
 * Makes random identifiers with libuuid, unless a test has installed a source in GuidSource, and
 * prints them in libuuid's lower-case form.
 */
#include "platform/Guid.h"

#include <uuid/uuid.h>

namespace {
std::function<Guid()>& GuidSource() {
  static std::function<Guid()> source;
  return source;
}
}  // namespace

Guid CreateGuid() {
  if (GuidSource()) return GuidSource()();
  uuid_t raw;
  uuid_generate_random(raw);
  Guid guid;
  for (std::size_t i = 0; i < guid.size(); ++i) guid[i] = raw[i];
  return guid;
}

std::string FormatGuid(const Guid& guid) {
  uuid_t raw;
  for (std::size_t i = 0; i < guid.size(); ++i) raw[i] = guid[i];
  // 36 characters plus the terminating null.
  char text[37];
  uuid_unparse_lower(raw, text);
  return text;
}

void SetGuidSourceForTesting(std::function<Guid()> source) { GuidSource() = std::move(source); }
