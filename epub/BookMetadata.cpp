/*
 * Derives the title from the frameset's file name without its last extension, and the date from
 * the local calendar day of `now`.
 */
#include "epub/BookMetadata.h"

#include <cstdio>

BookMetadata::BookMetadata(const std::string& framesetPath, std::time_t now) {
  const std::size_t slash = framesetPath.rfind('/');
  std::string name = slash == std::string::npos ? framesetPath : framesetPath.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // Example: "/b/OEBPS/Guide.v2.html" gives "Guide.v2".
  title_ = dot == std::string::npos ? name : name.substr(0, dot);

  int year = 0, month = 0, day = 0;
  std::tm local{};
  // If localtime_r fails, the date is printed as "0-00-00".
  if (::localtime_r(&now, &local)) {
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%d-%02d-%02d", year, month, day);
  date_ = text;
}
