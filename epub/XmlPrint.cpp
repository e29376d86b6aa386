#include "epub/XmlPrint.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>

std::string PrintXmlWithCrLf(const TiXmlNode& node) {
  // The FILE printer is the layout the book's files follow; it goes to memory here. Text and
  // attribute values never hold a raw line break (the printer writes control bytes as character
  // references), so every LF in the printed text is one of the printer's.
  char* buffer = nullptr;
  size_t size = 0;
  FILE* stream = ::open_memstream(&buffer, &size);
  if (!stream) return std::string();
  node.Print(stream, 0);
  std::fputc('\n', stream);
  std::fclose(stream);
  std::string text;
  text.reserve(size + size / 16);
  for (size_t i = 0; i < size; ++i) {
    if (buffer[i] == '\n') text += '\r';
    text += buffer[i];
  }
  std::free(buffer);
  return text;
}
