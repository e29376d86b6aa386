// The stored data under a stream's one decoding filter, for the decoders that take over from the
// PDF core's own filters (whole Flate content streams, Group 4 pictures).
//
// Plain functions; any thread that owns the stream.
#pragma once

#include <cstdint>
#include <vector>

class Dict;
class Stream;

// True when the stream dictionary names exactly one filter, `name` or its abbreviation (given
// directly or as an array of one).
bool HasSoleFilter(Dict* dict, const char* name, const char* abbreviation);

// Appends everything `stream` gives from its start to its end to `out`, then closes it.
void AppendAllBytes(Stream* stream, std::vector<uint8_t>& out);
