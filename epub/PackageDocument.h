// The package step of the book: the fixed files (container, "mimetype", style sheets, title
// page), the listing of the "OEBPS" folder, and "content.opf" with metadata, manifest, spine and
// guide, then the final "titlepage.html".
//
// Free functions over the scratch folder; called on the thread that builds the book. Nothing is
// thrown; WritePackage reports whether every file was written.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// "application/xhtml+xml", "image/jpeg", "image/png", "text/css", "application/x-dtbncx+xml",
// else "text/plain"; by the extension from the last dot, ignoring case.
std::string MediaTypeForExtension(const std::string& name);

// The manifest id of a file: "Part0" for "Part0.html", "ncx" for "toc.ncx", else the name with
// every "." replaced by "-" ("stylesheet-css"). Bytes an XML name cannot hold become "_", and an
// id that would not start with a letter or "_" gets a leading "_" ("_1984-1_1-jpg").
std::string MakeItemId(const std::string& name);

// Writes the bytes to folder/relativeName ("." and ".." resolved), creating its parent folder
// (one level) when missing; an existing file is truncated. 1 when every byte was written, else 0.
int32_t WriteFixedFile(const std::string& folder, const std::string& relativeName,
                       std::string_view bytes);

// The cover block of the title page: the first file of `oebpsFolder` named "*-1_1.*" as an image,
// else the title block with the (escaped) title and author.
std::string MakeCoverBlock(const std::string& oebpsFolder, const std::string& escapedTitle,
                           const std::string& escapedAuthor);

// The names in the folder, folders included, in listing order (letter case ignored, then byte
// order, so that the order does not depend on the file system). The engine's files live outside
// "OEBPS", so every name here belongs to the book, whatever it is called.
std::vector<std::string> ListPackageFiles(const std::string& oebpsFolder);

// The "##files##" text: the manifest and the spine, each printed as an XML document, joined by
// one LF.
std::string MakeManifestAndSpine(const std::vector<std::string>& files);

// The whole package step for the book in `scratchRoot` ("OEBPS" holding the part files and
// "toc.ncx"). `framesetPath` is the engine's frameset (BookMetadata takes the title from it);
// `uuid` is the book identifier without "urn:uuid:". False when a file of the book could not be
// written.
bool WritePackage(const std::string& scratchRoot, const std::string& framesetPath,
                  const std::string& uuid, std::time_t now = std::time(nullptr));

// The publisher web address: the only author and publisher the package names.
inline constexpr std::string_view kPublisherAddress = "http://www.quillmark.example";
