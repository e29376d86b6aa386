// What a document says about itself, as DocumentContent (reflow/PageContent.h): title, authors,
// subject, keywords and date from the document information dictionary, falling back to the XMP
// metadata stream where an entry is missing; the language from the catalog's /Lang (else XMP's
// dc:language); the page count; and the outline flattened in document order with its targets
// resolved to a page and a height.
//
// Pure functions over an open document; the thread that owns it. Nothing fails: what cannot be
// read stays empty.
#pragma once

#include <string>
#include <vector>

#include "reflow/PageContent.h"

class CPageDirectory;
class PDFDoc;

DocumentContent ReadDocumentContent(PDFDoc* doc, const std::string& pdfPath,
                                    const CPageDirectory& pages);

// The entries of an XMP packet that a book's metadata can use.
struct XmpFields {
  std::string title;
  std::vector<std::string> creators;
  std::string description;
  std::string keywords;
  std::string language;
  std::string date;  // as written ("2012-06-27T15:30:00+02:00")
};
// Reads an XMP packet; a packet that is not well-formed XML gives empty fields.
XmpFields ParseXmp(const std::string& packet);

// An author entry as a list of names: split at ";", or at "and" / "&" (with commas before the
// last name) where every part reads as a personal name; otherwise the whole entry as one name.
std::vector<std::string> SplitAuthors(const std::string& entry);

// "D:YYYYMMDD..." (PDF) or "YYYY-MM-DD..." (XMP) as "YYYY-MM-DD", "YYYY-MM" or "YYYY", as far as
// the text holds a plausible date; "" otherwise.
std::string ShortDate(const std::string& text);
