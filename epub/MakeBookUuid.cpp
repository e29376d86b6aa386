/*
 * Creates a new GUID and returns the text form given by FormatGuid.
 */
#include "epub/MakeBookUuid.h"

#include "platform/Guid.h"

std::string MakeBookUuid() { return FormatGuid(CreateGuid()); }
