// Hand-written stand-ins for what the extraction engine writes into the scratch folder, and
// small readers for what the ePub assembly makes of them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "epub/EngineFiles.h"

// The frames-layout content file: the opening lines, every page text followed by the page
// separator, the optional outline section (with its own separator) and the closing lines. Pages
// and outline are written with "\n", which becomes CR LF like every line break of the engine.
std::string MakeContentFile(const std::vector<std::string>& pages,
                            const std::string& outline = std::string());

// One page as the engine writes it: the anchor, the image tags, then one "<br>" line per text.
std::string MakePage(int number, const std::vector<std::string>& lines,
                     const std::vector<std::string>& images = {});

// The folder beside the book folder `scratchRoot` where the engine's files are written.
std::string EngineFolder(const std::string& scratchRoot);

// Writes the engine's three HTML files for `bookName` ("Report.pdf") into
// EngineFolder(scratchRoot) and returns them as the engine reports them.
EngineFiles WriteEngineFiles(const std::string& scratchRoot, const std::string& bookName,
                             const std::string& contentFile);

// Writes a picture of the engine beside its HTML files and adds it to the list.
void AddEngineImage(EngineFiles& files, const std::string& scratchRoot, const std::string& name,
                    const std::string& bytes);

// (label, src) of every navPoint of a "toc.ncx" text, in document order.
std::vector<std::pair<std::string, std::string>> NavPoints(const std::string& ncx);

// The text of a part file between the part head and the part tail.
std::string PartBody(const std::string& part);
