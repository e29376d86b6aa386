/*
 * Compiles one HTML file into a MOBI book from the command line. MobiCompilerMain parses the
 * arguments with ParseCompilerArguments and hands the options to CompileMobi. CompileMobi maps the
 * input and converts it to UTF-8 when needed. It then runs MobiMarkup with an ImageTable as its
 * image resolver and gives the resulting document, the image list and the settings to
 * MobiBookWriter. The book is written to a temporary file beside the target and renamed over it
 * only after a complete write; once that file exists, every failure removes it. Errors travel back
 * as false plus a message string, and no step throws on purpose.
 */
#include "mobi/MobiCompiler.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <unordered_map>

#include "mobi/HtmlCharset.h"
#include "mobi/MobiBookWriter.h"
#include "mobi/MobiMarkup.h"
#include "platform/FileSystem.h"

namespace {

const char kUsage[] = "usage: folioport-mobic BOOK.html [-c0|-c1|-c2] [-s0|-s1] [-nomin]\n";

// The input file mapped into memory (read-only, unmapped at the end of the scope).
class MappedFile {
 public:
  // Maps the whole file read-only and closes the descriptor before returning, since the mapping
  // stays valid without it. Directories and other non-regular files fail. An empty file maps
  // nothing and leaves data_ null.
  bool Open(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = "cannot open " + path + ": " + std::strerror(errno);
      return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      error = "cannot read " + path + ": not a regular file";
      ::close(fd);
      return false;
    }
    size_ = static_cast<std::size_t>(info.st_size);
    if (size_ > 0) {
      void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (data == MAP_FAILED) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
      }
      data_ = static_cast<const char*>(data);
    }
    ::close(fd);
    return true;
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }
  // A null data_ (empty file) gives an empty view over a literal rather than a view built on a
  // null pointer.
  std::string_view View() const { return {data_ ? data_ : "", size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Examples: "book.html" gives ".", "/book.html" gives "/", and "a/b/c.html" gives "a/b". Relative
// image names are joined to this folder.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Decodes %XX escapes, for image names written as URLs.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a '%' followed by two hex digits is decoded: "my%20cover.jpg" becomes "my cover.jpg",
    // while "100%" and "%4" stay as written.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// True when the first bytes are those of an image format MOBI readers show.
bool LooksLikeImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char magic[8] = {};
  in.read(reinterpret_cast<char*>(magic), sizeof magic);
  // Fewer than four bytes read (a short or unreadable file) is never an image, even for the
  // two-byte BMP check.
  if (in.gcount() < 4) return false;
  if (magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return true;       // JPEG
  if (std::memcmp(magic, "\x89PNG", 4) == 0) return true;                          // PNG
  if (std::memcmp(magic, "GIF8", 4) == 0) return true;                             // GIF
  if (magic[0] == 'B' && magic[1] == 'M') return true;                             // BMP
  return false;
}

// Collects the images the markup references, one record per distinct file.
class ImageTable {
 public:
  explicit ImageTable(std::string folder) : folder_(std::move(folder)) {}

  // Returns the 1-based record index of src, or 0 for an empty name, a URL containing "://", or a
  // file that is missing, empty, not regular or not a recognised image. Results, 0 included, are
  // cached under the src string as written, so a repeated reference costs one lookup and shares
  // one record. The name is tried as written first, then percent-decoded; a relative name is
  // joined to the HTML's folder.
  uint32_t Resolve(const std::string& src) {
    if (src.empty() || src.find("://") != std::string::npos) return 0;
    auto known = bySource_.find(src);
    if (known != bySource_.end()) return known->second;
    uint32_t index = 0;
    for (const std::string& candidate : {src, PercentDecoded(src)}) {
      std::string path = candidate[0] == '/' ? candidate : JoinPath(folder_, candidate);
      struct stat info;
      if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
        continue;
      if (!LooksLikeImage(path)) continue;
      images_.push_back({path, static_cast<uint64_t>(info.st_size)});
      // The index is the new size, so the first image is 1 and 0 stays free to mean no image.
      index = static_cast<uint32_t>(images_.size());
      break;
    }
    bySource_.emplace(src, index);
    return index;
  }

  const std::vector<MobiImage>& Images() const { return images_; }

 private:
  std::string folder_;
  std::vector<MobiImage> images_;
  std::unordered_map<std::string, uint32_t> bySource_;
};

// The result is truncated to 32 bits. A SOURCE_DATE_EPOCH value that is not a number parses as 0.
uint32_t CurrentTime() {
  // A fixed time makes books reproducible when the build environment asks for it.
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"))
    return static_cast<uint32_t>(std::strtoul(epoch, nullptr, 10));
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
}

}  // namespace

// Options are reset first, then each argument is matched in order. "-c0" stores the text, and
// "-c1" and "-c2" both give compression 1. A later flag of the same kind overrides an earlier one.
// Any other argument starting with '-' fails, as does a second path or an empty one.
bool ParseCompilerArguments(const std::vector<std::string>& arguments, CompilerOptions& options,
                            std::string& error) {
  options = CompilerOptions{};
  bool havePath = false;
  for (const std::string& argument : arguments) {
    if (argument == "-nomin") {
      options.keepWhitespace = true;
    } else if (argument.size() == 3 && argument[0] == '-' && argument[1] == 'c' &&
               argument[2] >= '0' && argument[2] <= '2') {
      options.compression = argument[2] == '0' ? 0 : 1;
    } else if (argument.size() == 3 && argument[0] == '-' && argument[1] == 's' &&
               (argument[2] == '0' || argument[2] == '1')) {
      options.appendSource = argument[2] == '1';
    } else if (!argument.empty() && argument[0] == '-') {
      error = "unknown option " + argument;
      return false;
    } else if (havePath) {
      error = "more than one input file: " + argument;
      return false;
    } else if (argument.empty()) {
      error = "empty input file name";
      return false;
    } else {
      options.htmlPath = argument;
      havePath = true;
    }
  }
  if (!havePath) {
    error = "no input file";
    return false;
  }
  return true;
}

// A dot before the last slash belongs to a folder and is ignored: "dir.v2/book" gives
// "dir.v2/book.mobi", while "a/b.html" gives "a/b.mobi".
std::string MobiPathFor(const std::string& htmlPath) {
  std::size_t slash = htmlPath.rfind('/');
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = htmlPath.rfind('.');
  if (dot == std::string::npos || dot < nameStart) return htmlPath + ".mobi";
  return htmlPath.substr(0, dot) + ".mobi";
}

bool CompileMobi(const CompilerOptions& options, std::string& error) {
  MappedFile input;
  if (!input.Open(options.htmlPath, error)) return false;
  const std::string_view raw = input.View();
  const uint64_t sourceSize = raw.size();
  const std::string charset = FindDeclaredCharset(raw);
  // Valid UTF-8 (the engine's output) is read where it lies; anything else is converted.
  std::string converted;
  std::string_view html = raw;
  // The declared charset decides whether the mapped bytes are used directly or copied into
  // converted; html views whichever one holds the text.
  if (!IsUsableAsUtf8(raw, charset)) {
    converted = ConvertToUtf8(std::string(raw), charset);
    html = converted;
  }

  ImageTable images(FolderOf(options.htmlPath));
  MobiMarkup markup(options.keepWhitespace,
                    [&images](const std::string& src) { return images.Resolve(src); });
  MobiDocument document = markup.Convert(html);
  // The converted copy is released as soon as Convert has returned, since the document now carries
  // its own markup, which lowers peak memory during writing.
  converted.clear();
  converted.shrink_to_fit();
  if (document.title.empty()) {
    // Without a TITLE the book is named after its file.
    std::string name = options.htmlPath.substr(options.htmlPath.rfind('/') + 1);
    document.title = name.substr(0, name.rfind('.'));
  }

  MobiBookSettings settings;
  settings.compress = options.compression != 0;
  if (options.appendSource) {
    settings.sourcePath = options.htmlPath;
    // sourceSize is the byte size of the file as read, before any charset conversion.
    settings.sourceSize = sourceSize;
  }
  settings.time = CurrentTime();
  settings.uniqueId = std::random_device{}();

  const std::string target = MobiPathFor(options.htmlPath);
  // mkstemp fills in the six X's and creates the file in the target's folder, so the final rename
  // stays on one file system and replaces the target in one step.
  std::string temporary = target + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    error = "cannot create a file beside " + target + ": " + std::strerror(errno);
    return false;
  }
  ::fchmod(fd, 0644);
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    error = std::strerror(errno);
    ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  }
  MobiBookWriter writer(document, images.Images(), settings);
  bool written = writer.Write(file, error);
  // fclose flushes buffered data, so it can still fail after Write succeeded. An earlier Write
  // error is kept rather than overwritten.
  if (std::fclose(file) != 0 && written) {
    error = "cannot write " + target + ": " + std::strerror(errno);
    written = false;
  }
  if (written && std::rename(temporary.c_str(), target.c_str()) != 0) {
    error = "cannot rename the book to " + target + ": " + std::strerror(errno);
    written = false;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    // Messages that already name the target are left alone; the others get it as a prefix so that
    // every failure names the book.
    if (error.find(target) == std::string::npos) error = target + ": " + error;
  }
  return written;
}

int MobiCompilerMain(int argc, char** argv) {
  // Skips the program name. An argc of 0 gives an empty range rather than starting past argv's
  // end.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  CompilerOptions options;
  std::string error;
  if (!ParseCompilerArguments(arguments, options, error)) {
    std::cerr << "folioport-mobic: " << error << "\n" << kUsage;
    return 2;
  }
  if (!CompileMobi(options, error)) {
    std::cerr << "folioport-mobic: " << error << "\n";
    return 1;
  }
  return 0;
}
