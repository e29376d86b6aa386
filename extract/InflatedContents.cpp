#include "extract/InflatedContents.h"

#include <Array.h>
#include <Dict.h>
#include <Gfx.h>
#include <Lexer.h>
#include <Stream.h>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "extract/CoreSymbol.h"
#include "extract/StoredData.h"

namespace {

// Decoded bytes held by the inflated contents alive on this thread: nested forms each hold
// theirs while they are drawn.
thread_local size_t t_heldBytes = 0;

// A memory stream over inflated contents: the core's memory stream, with a read position the
// lexer's hook below can advance itself.
class CContentsStream : public BaseStream {
 public:
  CContentsStream(const char* bytes, Goffset length, Object&& dict)
      : BaseStream(std::move(dict), length), buf_(bytes), end_(bytes + length), at_(bytes) {}

  // The next byte, or EOF at the end, as getChar gives it.
  int Next() { return at_ < end_ ? static_cast<unsigned char>(*at_++) : EOF; }
  // The bytes not read yet, for the lexer's hook to read ahead in and take tokens from.
  const char* At() const { return at_; }
  const char* End() const { return end_; }
  void SkipTo(const char* at) { at_ = at; }

  BaseStream* copy() override { return new MemStream(buf_, start_, length, dict.copy()); }
  Stream* makeSubStream(Goffset from, bool limited, Goffset count, Object&& subDict) override {
    const Goffset available = start_ + length - from;
    return new MemStream(buf_, from, !limited || count > available ? available : count,
                         std::move(subDict));
  }
  StreamKind getKind() const override { return strWeird; }
  void reset() override { at_ = buf_ + start_; }
  void close() override {}
  int getChar() override { return Next(); }
  int lookChar() override { return at_ < end_ ? static_cast<unsigned char>(*at_) : EOF; }
  Goffset getPos() override { return static_cast<int>(at_ - buf_); }
  void setPos(Goffset pos, int dir = 0) override {
    Goffset i = dir >= 0 ? pos : start_ + length - pos;
    i = std::clamp(i, start_, start_ + length);
    at_ = buf_ + i;
  }
  Goffset getStart() override { return start_; }
  void moveStart(Goffset delta) override {
    start_ += delta;
    length -= delta;
    at_ = buf_ + start_;
  }
  int getUnfilteredChar() override { return Next(); }
  void unfilteredReset() override { reset(); }

 private:
  bool hasGetChars() override { return true; }
  int getChars(int count, unsigned char* buffer) override {
    if (count <= 0 || at_ >= end_) return 0;
    const int n = static_cast<int>(std::min<Goffset>(count, end_ - at_));
    std::memcpy(buffer, at_, static_cast<size_t>(n));
    at_ += n;
    return n;
  }

  const char* buf_;
  Goffset start_ = 0;
  const char* end_;
  const char* at_;
};

// The contents streams alive on this thread, which the lexer reads through the hook below (a
// page's and the forms it is drawing, nested; past kMaxFast more, a stream is read through its
// table like any other).
constexpr int kMaxFast = 8;
thread_local CContentsStream* t_fast[kMaxFast] = {};
thread_local int t_fastCount = 0;

// Flate as the only filter and no decode parameters, so the stream under the core's decoder
// holds exactly the bytes to inflate (after decryption, which that stream does).
bool IsPlainFlate(Stream* stream) {
  if (stream->getKind() != strFlate || !stream->getNextStream()) return false;
  Dict* dict = stream->getDict();
  return HasSoleFilter(dict, "FlateDecode", "Fl") && dict->lookup("DecodeParms").isNull() &&
         dict->lookup("DP").isNull();
}

// The whole zlib stream decoded, or false when it is damaged, cut off or longer than `limit`.
bool Inflate(libdeflate_decompressor* decompressor, const std::vector<uint8_t>& in, size_t limit,
             std::unique_ptr<unsigned char[]>& out, size_t& outLength) {
  // Text content streams shrink about four times; a guess too small is doubled and tried again,
  // which costs at most as much again as the final try.
  size_t capacity = std::min(limit, std::max<size_t>(16384, in.size() * 8));
  for (;;) {
    out = std::make_unique_for_overwrite<unsigned char[]>(capacity);
    size_t inLength = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(
        decompressor, in.data(), in.size(), out.get(), capacity, &inLength, &outLength);
    if (result == LIBDEFLATE_SUCCESS) return true;
    if (result != LIBDEFLATE_INSUFFICIENT_SPACE || capacity == limit) return false;
    capacity = std::min(limit, capacity * 2);
  }
}

}  // namespace

CInflatedContents::CInflatedContents(Object contents, XRef* xref) : xref_(xref) {
  if (contents.isStream()) {
    contents_ = Inflated(std::move(contents));
    return;
  }
  if (!contents.isArray()) {
    contents_ = std::move(contents);
    return;
  }
  // The interpreter refuses an array holding anything but streams; it gets that array as it was.
  const int length = contents.arrayGetLength();
  std::vector<Object> streams;
  streams.reserve(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) {
    streams.push_back(contents.arrayGet(i));
    if (!streams.back().isStream()) {
      contents_ = std::move(contents);
      return;
    }
  }
  auto* array = new Array(xref_);
  for (Object& stream : streams) array->add(Inflated(std::move(stream)));
  contents_ = Object(array);
}

CInflatedContents::~CInflatedContents() {
  t_heldBytes -= held_;
  // The streams leave the lexer's list while this object still holds them.
  for (const void* stream : fast_) {
    for (int k = 0; k < t_fastCount; ++k) {
      if (t_fast[k] != stream) continue;
      t_fast[k] = t_fast[--t_fastCount];
      break;
    }
  }
}

Object CInflatedContents::Inflated(Object stream) {
  Stream* encoded = stream.getStream();
  if (t_heldBytes >= kMaxBytes || !IsPlainFlate(encoded)) return stream;
  std::vector<uint8_t> raw;
  AppendAllBytes(encoded->getNextStream(), raw);
  std::unique_ptr<unsigned char[]> bytes;
  size_t length = 0;
  // One decompressor a thread, kept for its pages (making one clears 11 KB of tables).
  struct FreeDecompressor {
    void operator()(libdeflate_decompressor* decompressor) const {
      libdeflate_free_decompressor(decompressor);
    }
  };
  static thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor || !Inflate(decompressor.get(), raw, kMaxBytes - t_heldBytes, bytes, length)) {
    return stream;
  }
  held_ += length;
  t_heldBytes += length;
  auto* memory = new CContentsStream(reinterpret_cast<const char*>(bytes.get()),
                                     static_cast<Goffset>(length), Object(new Dict(xref_)));
  buffers_.push_back(std::move(bytes));
  Object inflated(static_cast<Stream*>(memory));
  if (t_fastCount < kMaxFast) {
    t_fast[t_fastCount++] = memory;
    fast_.push_back(memory);
  }
  return inflated;
}

namespace {

// The core's own display function, which the definition below hides from the core's library.
// Found once; it is there whenever the core calls the definition below, since the core reaches
// it only through its exported name.
using CoreDisplay = void (*)(Gfx*, Object*, bool);

CoreDisplay FindCoreDisplay() {
  static const auto display =
      reinterpret_cast<CoreDisplay>(CoreSymbol("_ZN3Gfx7displayEP6Objectb", "display function"));
  return display;
}

}  // namespace

// Every content object the interpreter draws (a page's contents, a form, an appearance) comes
// through here and is drawn from memory where it can be.
void Gfx::display(Object* obj, bool topLevel) {
  CInflatedContents inflated(obj->copy(), xref);
  FindCoreDisplay()(this, inflated.Contents(), topLevel);
}

namespace {

// The core's own operator lookup, which the definition below hides from the core's library.
using CoreFindOp = const Operator* (*)(Gfx*, const char*);

CoreFindOp FindCoreFindOp() {
  static const auto findOp =
      reinterpret_cast<CoreFindOp>(CoreSymbol("_ZN3Gfx6findOpEPKc", "operator lookup"));
  return findOp;
}

// Operators looked up on this thread, by name: a name of up to seven bytes packed into a key
// with its length, in a table indexed by the key's top bits. Empty cells have key 0, which no
// name packs to.
struct OperatorCell {
  uint64_t key = 0;
  const Operator* op = nullptr;
};
constexpr int kOperatorCellBits = 8;
thread_local OperatorCell t_operators[1 << kOperatorCellBits];

}  // namespace

// The interpreter looks up every operator of a content stream by its name, which the core does
// by a binary search with string comparisons (a page of text spends 2-4 % of its time there).
// The core's table never changes, so each name's answer is kept here, and a page's operators,
// a few dozen names, are found in one probe each. Longer names (no operator has one) go to the
// core every time.
const Operator* Gfx::findOp(const char* name) {
  uint64_t key = 0;
  size_t length = 0;
  for (; length < 8 && name[length] != '\0'; ++length) {
    key |= static_cast<uint64_t>(static_cast<unsigned char>(name[length])) << (8 * length);
  }
  if (length == 8) return FindCoreFindOp()(this, name);
  key |= static_cast<uint64_t>(length + 1) << 56;
  OperatorCell& cell = t_operators[(key * 0x9E3779B97F4A7C15ull) >> (64 - kOperatorCellBits)];
  if (cell.key != key) {
    cell.op = FindCoreFindOp()(this, name);
    cell.key = key;
  }
  return cell.op;
}

namespace {

// The lexer's own reading of a character, which the definition below hides from the core's
// library.
using CoreGetChar = int (*)(Lexer*, bool);

// The inflated contents stream `current` is, when it is one this thread reads directly.
CContentsStream* FastStreamOf(const Object& current) {
  if (!current.isStream()) return nullptr;
  const Stream* stream = current.getStream();
  for (int k = 0; k < t_fastCount; ++k) {
    if (t_fast[k] == stream) return t_fast[k];
  }
  return nullptr;
}

// Out of line, so that the hook's own way needs no registers saved.
[[gnu::noinline]] int CoreGetCharOf(Lexer* lexer, bool comesFromLook) {
  static const auto getChar =
      reinterpret_cast<CoreGetChar>(CoreSymbol("_ZN5Lexer7getCharEb", "lexer's reading"));
  return getChar(lexer, comesFromLook);
}

}  // namespace

// The lexer reads the content streams a character at a time, through its stream's table and
// checks of its own, which is a tenth of the instructions of a page of text. Here a character
// looked at before is handed back as the core does, and one of an inflated contents stream (above)
// is read directly; the core's own reading does everything else (the end of a stream and the move
// to the next one, streams of every other kind).
int Lexer::getChar(bool comesFromLook) {
  if (lookCharLastValueCached != LOOK_VALUE_NOT_CACHED) {
    const int c = lookCharLastValueCached;
    lookCharLastValueCached = LOOK_VALUE_NOT_CACHED;
    return c;
  }
  if (CContentsStream* fast = FastStreamOf(curStr)) {
    const int c = fast->Next();
    if (c != EOF) return c;
  }
  return CoreGetCharOf(this, comesFromLook);
}

namespace {

// The lexer's own reading of an object, which the definition below hides from the core's
// library.
using CoreGetObj = Object (*)(Lexer*, int);

[[gnu::noinline]] Object CoreGetObjOf(Lexer* lexer, int objNum) {
  static const auto getObj =
      reinterpret_cast<CoreGetObj>(CoreSymbol("_ZN5Lexer6getObjEi", "lexer's reading of objects"));
  return getObj(lexer, objNum);
}

// The lexer's classes of bytes: white space (NUL, tab, line feed, form feed, carriage return,
// space), the delimiters ( ) < > [ ] { } / %, and the rest, which make up numbers, names and
// operators.
enum : uint8_t { kRegular = 0, kWhite = 1, kDelimiter = 2 };
constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> table{};
  for (const unsigned char c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) table[c] = kWhite;
  for (const unsigned char c : std::string_view("()<>[]{}/%")) table[c] = kDelimiter;
  return table;
}();

// Longest name or operator taken here; longer ones (which the core cuts at its token buffer) go
// to the core.
constexpr ptrdiff_t kLongestToken = 64;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
bool Regular(char c) { return kByteClass[static_cast<unsigned char>(c)] == kRegular; }

}  // namespace

// The interpreter reads every operator and operand of a content stream through here. Where the
// next token lies whole in an inflated contents stream and is one of the common plain kinds (an
// integer of up to nine digits or a real with as many before its point, a name without #
// escapes, an operator or keyword starting with a letter or a quote, a bracket, a string without
// backslashes, parentheses or carriage returns inside, a hex string), it is made straight from
// the bytes, as the core would make it; everything else (longer numbers, escapes, dictionaries,
// comments, a token that runs to the stream's end, a character the lexer looked at before) is
// left to the core's own reading, from the same place. (After an inline image's ID the core's
// parser skips one byte, which the core's reading of ID has looked at and this one has left in
// the stream: the image's data starts at the same byte either way.) A page of text spends about
// a tenth of its instructions in the core's reading.
Object Lexer::getObj(int objNum) {
  CContentsStream* fast =
      lookCharLastValueCached == LOOK_VALUE_NOT_CACHED ? FastStreamOf(curStr) : nullptr;
  if (!fast) return CoreGetObjOf(this, objNum);
  const char* p = fast->At();
  const char* const end = fast->End();
  while (p < end && kByteClass[static_cast<unsigned char>(*p)] == kWhite) ++p;
  fast->SkipTo(p);  // white space is skipped alike by either reading
  if (p == end) return CoreGetObjOf(this, objNum);
  const char c = *p;
  const bool sign = c == '-' || c == '+';
  if (IsDigit(c) || c == '.' ||
      (sign && end - p > 1 && (IsDigit(p[1]) || (p[1] == '.' && end - p > 2 && IsDigit(p[2]))))) {
    const char* q = sign ? p + 1 : p;
    int value = 0;
    const char* const first = q;
    while (q < end && IsDigit(*q) && q - first < 9) value = value * 10 + (*q++ - '0');
    // More digits than an int surely holds, or the stream's end: the core reads it.
    if (q == end || IsDigit(*q)) return CoreGetObjOf(this, objNum);
    if (*q != '.') {
      fast->SkipTo(q);
      return Object(c == '-' ? -value : value);
    }
    // A real: its fraction's digits added up as the core adds them, a tenth smaller each, and
    // the sign applied last. (A minus sign within the digits, which the core skips with a
    // warning, and the stream's end go to the core.)
    double real = value, scale = 0.1;
    for (++q; q < end && IsDigit(*q); ++q) {
      real = real + scale * (*q - '0');
      scale *= 0.1;
    }
    if (q == end || *q == '-') return CoreGetObjOf(this, objNum);
    fast->SkipTo(q);
    return Object(c == '-' ? -real : real);
  }
  if (c == '[' || c == ']') {
    fast->SkipTo(p + 1);
    const char token[2] = {c, '\0'};
    return Object(objCmd, token);
  }
  if (c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'' || c == '"') {
    const char* const start = c == '/' ? p + 1 : p;
    const char* q = start;
    while (q < end && q - start <= kLongestToken && Regular(*q) && *q != '#') ++q;
    if (q == end || q - start > kLongestToken || *q == '#') return CoreGetObjOf(this, objNum);
    char token[kLongestToken + 2];
    std::memcpy(token, start, static_cast<size_t>(q - start));
    token[q - start] = '\0';
    fast->SkipTo(q);
    if (c == '/') return Object(objName, token);
    const std::string_view word(token, static_cast<size_t>(q - start));
    if (word == "true") return Object(true);
    if (word == "false") return Object(false);
    if (word == "null") return Object(objNull);
    return Object(objCmd, token);
  }
  if (c == '<' && end - p > 1 && p[1] != '<') {
    // A hex string: pairs of hex digits, white space between them skipped, a last lone digit
    // taken as the high half of a byte. Any other byte inside goes to the core.
    const auto* close = static_cast<const char*>(std::memchr(p + 1, '>', end - p - 1));
    if (!close) return CoreGetObjOf(this, objNum);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(close - p) / 2);
    int high = -1;
    for (const char* q = p + 1; q < close; ++q) {
      const int digit = HexDigit(*q);
      if (digit < 0) {
        if (kByteClass[static_cast<unsigned char>(*q)] == kWhite) continue;
        return CoreGetObjOf(this, objNum);
      }
      if (high < 0) {
        high = digit;
      } else {
        bytes += static_cast<char>(high << 4 | digit);
        high = -1;
      }
    }
    if (high >= 0) bytes += static_cast<char>(high << 4);
    fast->SkipTo(close + 1);
    return Object(new GooString(std::move(bytes)));
  }
  if (c == '(') {
    // The closing parenthesis, and none of the bytes that need the core's reading before it
    // (each looked for by the C library's fast search).
    const auto* close = static_cast<const char*>(std::memchr(p + 1, ')', end - p - 1));
    if (!close) return CoreGetObjOf(this, objNum);
    const size_t length = static_cast<size_t>(close - p - 1);
    for (const char other : {'(', '\\', '\r'}) {
      if (std::memchr(p + 1, other, length)) return CoreGetObjOf(this, objNum);
    }
    fast->SkipTo(close + 1);
    return Object(new GooString(p + 1, length));
  }
  return CoreGetObjOf(this, objNum);
}
