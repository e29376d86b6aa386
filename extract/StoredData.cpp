/*
 * Tells whether a stream dictionary names one filter and nothing else, and reads a stream's bytes
 * to its end.
 */
#include "extract/StoredData.h"

#include <Object.h>  // before the other core headers, which it completes

#include <Dict.h>
#include <Stream.h>

bool HasSoleFilter(Dict* dict, const char* name, const char* abbreviation) {
  if (!dict) return false;
  Object filter = dict->lookup("Filter");
  if (filter.isArray()) {
    // An array of any length but one, empty included, gives false.
    if (filter.arrayGetLength() != 1) return false;
    filter = filter.arrayGet(0);
  }
  return filter.isName(name) || filter.isName(abbreviation);
}

void AppendAllBytes(Stream* stream, std::vector<uint8_t>& out) {
  stream->reset();
  uint8_t chunk[65536];
  // Reads in 64 KiB chunks until doGetChars returns zero or less.
  for (int read; (read = stream->doGetChars(sizeof chunk, chunk)) > 0;) {
    out.insert(out.end(), chunk, chunk + read);
  }
  stream->close();
}
