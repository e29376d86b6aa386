/*
 * Builds the package of a book in the scratch folder. WritePackage gathers the title and date
 * through BookMetadata, stores them escaped in a PlaceholderMap with the identifier and the
 * publisher address, and picks the cover block from the "OEBPS" listing. It then writes the fixed
 * files, lists "OEBPS" again, turns that listing into the manifest and spine, and fills
 * "content.opf" and the title page from the templates. The title page is written twice, unfilled
 * and then filled, because the listing must already contain it. The helpers map file names to
 * media types, manifest ids and a spine order in which part files sort by number.
 */
#include "epub/PackageDocument.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "epub/BookMetadata.h"
#include "epub/FileOutput.h"
#include "epub/PackageTemplates.h"
#include "epub/PlaceholderMap.h"
#include "epub/XmlPrint.h"
#include "epub/XmlText.h"
#include "platform/FileSystem.h"

namespace fs = std::filesystem;
namespace tpl = package_templates;

namespace {

std::string Extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  return ::strcasecmp(a.c_str(), b) == 0;
}

bool IsHtml(const std::string& name) { return EqualsIgnoringCase(Extension(name), ".html"); }

// "Part<digits>.html": the number, or -1 for any other name.
long PartNumber(const std::string& name) {
  // At least one digit is required ("Part.html" has size 9 and fails the first test), and the
  // prefix is case-sensitive. The bound is checked before each digit is appended, so the number
  // stays at most 1000000009 and fits even a 32-bit long; a longer run of digits gives -1.
  static constexpr std::string_view kPrefix = "Part", kSuffix = ".html";
  if (name.size() <= kPrefix.size() + kSuffix.size() || name.compare(0, 4, kPrefix) != 0 ||
      name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return -1;
  long number = 0;
  for (std::size_t i = kPrefix.size(); i < name.size() - kSuffix.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || number > 100000000) return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

// Letter case ignored first (the order a case-insensitive file system lists), bytes second.
bool ListingOrder(const std::string& a, const std::string& b) {
  // Example: "apple" sorts before "Banana" once case is folded, and "A" before "a" once folding
  // ties. Falling back to byte order means distinct names never compare equal, so the sort result
  // does not depend on the input order.
  const int folded = ::strcasecmp(a.c_str(), b.c_str());
  return folded != 0 ? folded < 0 : a < b;
}

// Two part files compare by number, so "Part2.html" precedes "Part10.html" although byte order
// would put it after. Any other pair, or two names with the same number, compare by bytes.
bool SpineOrder(const std::string& a, const std::string& b) {
  const long partA = PartNumber(a), partB = PartNumber(b);
  if (partA >= 0 && partB >= 0 && partA != partB) return partA < partB;
  return a < b;
}

std::string WithoutExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

std::string MediaTypeForExtension(const std::string& name) {
  static constexpr struct {
    const char* extension;
    const char* mediaType;
  } kTypes[] = {
      {".html", "application/xhtml+xml"},
      {".jpeg", "image/jpeg"},
      {".jpg", "image/jpeg"},
      {".png", "image/png"},
      {".css", "text/css"},
      {".ncx", "application/x-dtbncx+xml"},
  };
  const std::string extension = Extension(name);
  for (const auto& type : kTypes)
    if (EqualsIgnoringCase(extension, type.extension)) return type.mediaType;
  return "text/plain";
}

std::string MakeItemId(const std::string& name) {
  const std::string extension = Extension(name);
  std::string id;
  if (EqualsIgnoringCase(extension, ".html")) {
    id = WithoutExtension(name);
  } else if (EqualsIgnoringCase(extension, ".ncx")) {
    return "ncx";
  } else {
    id = name;
    std::replace(id.begin(), id.end(), '.', '-');
  }
  // An id must be an XML name: images named after a book such as "1984.pdf" or "Tom & Jerry.pdf"
  // would otherwise give ids that validators refuse. Ids are never shown, so plain ASCII serves.
  for (char& c : id) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    if (!keep) c = '_';
  }
  // Example: "1984.pdf" becomes "1984-pdf" and then "_1984-pdf", since a digit cannot start an XML
  // name; "Tom & Jerry.png" becomes "Tom___Jerry-png". Each byte of a multi-byte UTF-8 character
  // fails the tests and becomes its own "_".
  if (id.empty() ||
      !((id[0] >= 'a' && id[0] <= 'z') || (id[0] >= 'A' && id[0] <= 'Z') || id[0] == '_'))
    id.insert(0, "_");
  return id;
}

int32_t WriteFixedFile(const std::string& folder, const std::string& relativeName,
                       std::string_view bytes) {
  // lexically_normal folds the ".." of "../META-INF/container.xml", so the file lands beside
  // "OEBPS" under the scratch root, and "META-INF" is the parent to create.
  const fs::path path = (fs::path(folder) / relativeName).lexically_normal();
  const fs::path parent = path.parent_path();
  std::error_code ec;
  // The test after create_directory accepts a folder made in between and catches a failed create.
  // A missing grandparent is not created, so the write then reports 0.
  if (!fs::is_directory(parent, ec)) {
    fs::create_directory(parent, ec);
    if (!fs::is_directory(parent, ec)) return 0;
  }
  return WriteWholeFile(path.string(), bytes, CreateMode::kTruncate) ? 1 : 0;
}

std::string MakeCoverBlock(const std::string& oebpsFolder, const std::string& escapedTitle,
                           const std::string& escapedAuthor) {
  std::vector<std::string> images;
  // readdir order depends on the file system, so the candidates are collected and sorted with
  // ListingOrder. The same cover is then chosen on every system.
  if (DIR* dir = ::opendir(oebpsFolder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      // Only a picture can be the cover (a book named "Chapter-1_1.pdf" has an HTML file of
      // that pattern too).
      if (name.find("-1_1.") != std::string::npos &&
          MediaTypeForExtension(name).compare(0, 6, "image/") == 0)
        images.push_back(name);
    }
    ::closedir(dir);
  }
  std::string block;
  if (!images.empty()) {
    std::sort(images.begin(), images.end(), ListingOrder);
    const std::string name = EscapeXmlText(images.front());
    // The added bytes cover the format's own text and the terminating NUL, so snprintf prints the
    // whole block and its return value trims the string to size. The image name is escaped here
    // because it goes into an attribute; the title and author arrive escaped already.
    block.resize(name.size() + 64);
    block.resize(static_cast<std::size_t>(
        std::snprintf(block.data(), block.size(), tpl::kCoverImageFormat, name.c_str())));
  } else {
    block.resize(escapedTitle.size() + escapedAuthor.size() + 256);
    block.resize(
        static_cast<std::size_t>(std::snprintf(block.data(), block.size(), tpl::kTitleBlockFormat,
                                               escapedTitle.c_str(), escapedAuthor.c_str())));
  }
  return block;
}

std::vector<std::string> ListPackageFiles(const std::string& oebpsFolder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(oebpsFolder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end(), ListingOrder);
  return names;
}

std::string MakeManifestAndSpine(const std::vector<std::string>& files) {
  TiXmlElement manifest("manifest");
  for (const std::string& name : files) {
    auto* item = new TiXmlElement("item");
    item->SetAttribute("href", CleanXmlText(name));
    item->SetAttribute("id", CleanXmlText(MakeItemId(name)));
    item->SetAttribute("media-type", MediaTypeForExtension(name));
    manifest.LinkEndChild(item);
  }

  // Example: from "Part10.html", "Part2.html", "stylesheet.css", "titlepage.html" and "toc.ncx",
  // the manifest keeps all five in listing order, while the spine reads titlepage, Part2, Part10.
  // The title page is put first even when the listing lacks it.
  std::vector<std::string> pages;
  for (const std::string& name : files)
    if (IsHtml(name) && !EqualsIgnoringCase(name, "titlepage.html")) pages.push_back(name);
  std::sort(pages.begin(), pages.end(), SpineOrder);
  pages.insert(pages.begin(), "titlepage.html");
  TiXmlElement spine("spine");
  spine.SetAttribute("toc", "ncx");
  for (const std::string& name : pages) {
    auto* itemref = new TiXmlElement("itemref");
    itemref->SetAttribute("idref", CleanXmlText(MakeItemId(name)));
    spine.LinkEndChild(itemref);
  }
  return PrintXmlWithCrLf(manifest) + "\n" + PrintXmlWithCrLf(spine);
}

bool WritePackage(const std::string& scratchRoot, const std::string& framesetPath,
                  const std::string& uuid, std::time_t now) {
  const std::string oebps = JoinPath(scratchRoot, "OEBPS");
  const BookMetadata metadata(framesetPath, now);

  PlaceholderMap placeholders;
  placeholders.InsertText("##Author##", kPublisherAddress);
  placeholders.InsertText("##Publisher##", kPublisherAddress);
  placeholders.InsertText("##Title##", metadata.Title());
  placeholders.InsertText("##Date##", metadata.Date());
  placeholders.InsertText("##UUID##", uuid);
  placeholders.InsertMarkup("##Cover##", MakeCoverBlock(oebps, placeholders.Value("##Title##"),
                                                        placeholders.Value("##Author##")));

  // Each write is tried even after an earlier one failed; the result is false if any of them
  // failed.
  bool written = true;
  written &= WriteFixedFile(oebps, "../META-INF/container.xml", tpl::kContainerXml) == 1;
  written &= WriteFixedFile(oebps, "../mimetype", tpl::kMimetype) == 1;
  written &= WriteFixedFile(oebps, "stylesheet.css", tpl::kStylesheetCss) == 1;
  written &= WriteFixedFile(oebps, "titlepage.css", tpl::kTitlepageCss) == 1;
  // The unfilled title page, so that the listing finds it.
  written &= WriteFixedFile(oebps, "titlepage.html", tpl::kTitlepageHtml) == 1;

  // The listing comes after the fixed files, so "stylesheet.css", "titlepage.css" and
  // "titlepage.html" enter the manifest. The container and "mimetype" lie outside "OEBPS" and do
  // not.
  const std::vector<std::string> files = ListPackageFiles(oebps);
  placeholders.InsertMarkup("##files##", MakeManifestAndSpine(files));
  written &= placeholders.FillAndWrite(tpl::kContentOpf, JoinPath(oebps, "content.opf"));
  written &= placeholders.FillAndWrite(tpl::kTitlepageHtml, JoinPath(oebps, "titlepage.html"));
  return written;
}
