// The fixed files of every book and the two templates the package step fills, byte for byte.
// Line breaks are part of the formats: container.xml, content.opf and titlepage.css use CR LF,
// stylesheet.css and titlepage.html use LF.
#pragma once

#include <string_view>

namespace package_templates {

// Written as the whole "mimetype" file with no line break after it. The reflowed writer also uses
// it as its first archive entry.
inline constexpr std::string_view kMimetype = "application/epub+zip";

// Points readers at "OEBPS/content.opf", relative to the scratch root. WritePackage writes this
// text as "../META-INF/container.xml" from "OEBPS", so the two paths agree. The last line has no
// line break.
inline constexpr std::string_view kContainerXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" version=\"1.0\">\r\n"
    "   <rootfiles>\r\n"
    "      <rootfile full-path=\"OEBPS/content.opf\" "
    "media-type=\"application/oebps-package+xml\"/>\r\n"
    "   </rootfiles>\r\n"
    "</container>";

// Copied unchanged to "stylesheet.css"; the last rule ends without a line break. The page-break
// rule on body makes each part file start on a new page.
inline constexpr std::string_view kStylesheetCss =
    "@namespace h \"http://www.w3.org/1999/xhtml\";\n"
    "body {\n"
    "    display: block;\n"
    "\tfont-family: sans-serif;\n"
    "    font-size: 1em;\n"
    "    margin-bottom: 0;\n"
    "    margin-left: 5pt;\n"
    "    margin-right: 5pt;\n"
    "    margin-top: 0;\n"
    "    page-break-before: always;\n"
    "}\n"
    "\n"
    "p \n"
    "{\n"
    "    display: block;\n"
    "    margin-bottom: 0.2em;\n"
    "    margin-top: 0.2em;\n"
    "}\n"
    "\n"
    "a \n"
    "{\n"
    "    color: inherit;\n"
    "    text-decoration: inherit;\n"
    "    cursor: default\n"
    "}\n"
    "\n"
    "a[href] \n"
    "{\n"
    "    color: blue;\n"
    "    text-decoration: underline;\n"
    "    cursor: pointer\n"
    "}\n"
    "\n"
    "pre     \n"
    "{\n"
    "\twhite-space: -moz-pre-wrap; /* Mozilla, supported since 1999 */    \n"
    "\twhite-space: -pre-wrap; /* Opera */    \n"
    "\twhite-space: -o-pre-wrap; /* Opera */    \n"
    "\twhite-space: pre-wrap; /* CSS3 - Text module (Candidate Recommendation) "
    "http://www.w3.org/TR/css3-text/#white-space */    \n"
    "\tword-wrap: break-word; /* IE 5.5+ */\n"
    "    margin-bottom: 0;\n"
    "    margin-top: 0;\n"
    "}    \n"
    "\n"
    "img \n"
    "{\n"
    "\twidth: 100%;\n"
    "}";

// Its classes "part-title", "title-break" and "author" are the ones kTitleBlockFormat uses. Every
// line ends in CR LF, the last one included.
inline constexpr std::string_view kTitlepageCss =
    " * { font-size: 1em; text-align: center; } \r\n"
    " body { margin: 0 auto; padding: 0.75em; } \r\n"
    " div, h1, h2, h3, h4, h5, p { font-size: 1em; text-align: center; } \r\n"
    " a { text-decoration: none; color: #000044; } \r\n"
    " h1.part-title { margin-bottom: 0; font-size: 2em;  } \r\n"
    " h2.part-subtitle { margin-top: 0.5em;  font-size: 1.25em; font-style: italic; "
    "font-weight: normal; } \r\n"
    " h3.title-break { margin-top: 1.25em; margin-bottom: 0.75em; font-size: 1.1em; } \r\n"
    " h3.author { margin-top: 0; margin-bottom: 1.75em; font-size: 1.25em; } \r\n"
    " h5 { margin: 0; font-size: 90%; } \r\n"
    " h5 a { color: #222222; } \r\n";

// WritePackage writes this twice. The first copy goes out as it is, so the listing of "OEBPS"
// finds the file. The second has "##Title##" and "##UUID##" replaced by escaped text and
// "##Cover##" by the cover markup.
inline constexpr std::string_view kTitlepageHtml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE html\n"
    "  PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\">\n"
    "   <head>\n"
    "      <title>##Title##</title>\n"
    "      <link rel=\"stylesheet\" href=\"titlepage.css\" type=\"text/css\"/>\n"
    "      <meta http-equiv=\"Content-Type\" content=\"application/xhtml+xml; "
    "charset=utf-8\"/>\n"
    "      <meta name=\"EPB-UUID\" content=\"##UUID##\"/>\n"
    "   </head>\n"
    "   <body>\n"
    "      <div class=\"body\">\n"
    "         <div id=\"frontmatter\">\n"
    "##Cover##    \n"
    "         </div>\n"
    "      </div>\n"
    "   </body>\n"
    "</html>";

// "##Publisher##", "##Title##", "##Author##", "##Date##" and "##UUID##" take escaped text, and
// "##files##" takes the manifest and spine markup. The identifier element's id matches
// unique-identifier. Its value, "urn:uuid:" followed by the uuid, is the form that the navigation
// document's "dtb:uid" repeats.
inline constexpr std::string_view kContentOpf =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<package xmlns=\"http://www.idpf.org/2007/opf\" unique-identifier=\"EPB-UUID\" "
    "version=\"2.0\">\r\n"
    "   <metadata xmlns:opf=\"http://www.idpf.org/2007/opf\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\r\n"
    "\t\t<dc:publisher>##Publisher##</dc:publisher>\r\n"
    "      <dc:title>##Title##</dc:title>\r\n"
    "      <dc:creator opf:role=\"aut\" >##Author##</dc:creator>\r\n"
    "      <dc:date opf:event=\"original-publication\">##Date##</dc:date>\r\n"
    "      <dc:subject/>\r\n"
    "      <dc:identifier id=\"EPB-UUID\">urn:uuid:##UUID##</dc:identifier>\r\n"
    "\t  <dc:language>en-gb</dc:language>\r\n"
    "   </metadata>\r\n"
    "##files## \r\n"
    "  <guide>\r\n"
    "    <reference href=\"titlepage.html\" type=\"cover\" title=\"Cover\"/>\r\n"
    "  </guide> \r\n"
    "</package>";

// The cover: the first image of page 1 when there is one, else the title block.
inline constexpr const char* kCoverImageFormat =
    "<img src=\"%s\" alt=\"cover\" style=\"height: 100%%\"/>";
// An snprintf format with two "%s": the escaped title, then the escaped author. MakeCoverBlock
// sizes its buffer at 256 bytes beyond the lengths of both.
inline constexpr const char* kTitleBlockFormat =
    "            <div id=\"titlepage\">\n"
    "               <h1 class=\"part-title\">%s</h1>\n"
    "               <h3 class=\"title-break\">***</h3>\n"
    "               <h3 class=\"author\">%s</h3>\n"
    "            </div>";

}  // namespace package_templates
