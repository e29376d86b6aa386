// Content streams decoded in one go, for the PDF core's interpreter to read from memory.
//
// The core inflates a Flate content stream with its own decoder, one byte at a time as its lexer
// asks for them; on a text page that costs a tenth of the page's extraction. Here every content
// stream that is Flate alone (no predictor, no second filter) is inflated with libdeflate before
// it is drawn, and the interpreter gets memory streams holding the same bytes.
//
// The bytes are the same, so the drawing is: any stream that cannot be inflated whole (damaged or
// cut off data, a failed check, more than kMaxBytes decoded and held on the thread) is left to
// the core's own decoder, which reads what it can as before.
//
// How the interpreter is reached: it draws a page's contents, a form or an annotation's
// appearance through its exported display function, which it calls from inside its library
// through the dynamic linker, so this program's own definition of that function
// (InflatedContents.cpp) is the one that runs; it inflates what it is given and hands that to the
// core's own display function. Every document this program draws is drawn this way. The
// interpreter's lookup of an operator by its name is taken over the same way, to remember each
// name's answer (InflatedContents.cpp).
//
// Owned by the drawing of one content object; one thread. The object handed out lives as long as
// this one and must not be used after it.
#pragma once

#include <Object.h>
#include <libdeflate.h>

#include <cstddef>
#include <memory>
#include <vector>

class XRef;

class CInflatedContents {
 public:
  // Beyond this many decoded bytes held on one thread (a page and the forms it is drawing) the
  // rest is left to the core's decoder, so hostile streams cannot make a page hold gigabytes.
  static constexpr size_t kMaxBytes = 64u << 20;

  // `contents` is the page's fetched Contents: a stream, an array of (references to) streams, or
  // anything else, which is handed back untouched.
  CInflatedContents(Object contents, XRef* xref);
  ~CInflatedContents();
  CInflatedContents(const CInflatedContents&) = delete;
  CInflatedContents& operator=(const CInflatedContents&) = delete;

  Object* Contents() { return &contents_; }

 private:
  // A memory stream over the stream's decoded bytes, or the stream itself.
  Object Inflated(Object stream);

  XRef* xref_;
  size_t held_ = 0;  // decoded bytes this object holds
  // Declared before the contents so that the memory streams go first.
  std::vector<std::unique_ptr<unsigned char[]>> buffers_;
  Object contents_;
  // The memory streams the lexer reads directly (see InflatedContents.cpp).
  std::vector<const void*> fast_;
};
