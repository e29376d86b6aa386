// A new identifier for a book: the usual 36-character lower-case UUID text
// ("1b4e28ba-2fa1-41d2-8a4b-5a3c0123abcd"), never repeated. Any thread.
#pragma once

#include <string>

std::string MakeBookUuid();
