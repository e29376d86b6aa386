// The sample PDF the repository carries (samples/sample.pdf): three pages of a short guide with
// a title page photo (JPEG), bold headings, italic and bold words inside lines, an outline with a
// child level and document information. Built by our own PDF fixture writer, so the file is
// reproducible byte for byte.
#pragma once

#include <string>

std::string BuildSamplePdf();
