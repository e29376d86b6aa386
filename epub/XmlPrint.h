// TinyXML's printer with CR LF line breaks, for the XML texts of the book ("toc.ncx", the
// manifest and the spine). Any thread.
#pragma once

#include <string>

class TiXmlNode;

// The node printed as a top-level node of a document (followed by one line break), with every
// line break written as CR LF.
std::string PrintXmlWithCrLf(const TiXmlNode& node);
