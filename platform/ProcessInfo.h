// What the system tells about a process by its id, to judge whether a folder that names its
// owner process still belongs to a living one, and how many processor cores this process may
// use; and how this process's allocator keeps the memory it frees. Any thread; holds nothing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

// When the process started, in clock ticks after boot (field 22 of /proc/<pid>/stat), or nothing
// when there is no such process. A process id can be reused; the pair (id, start time) cannot.
std::optional<uint64_t> ProcessStartTime(pid_t pid);

// The processor cores this process may run on (its affinity mask, which also follows a batch
// system's allocation or taskset), at least 1.
int AvailableProcessorCount();

// Asks the C library to keep the memory this process frees for its own reuse: blocks of up to
// 32 MB come from the heap instead of being mapped for each use and unmapped after it, and the
// heap goes back to the system only when more than 32 MB lie free at its top. A conversion
// allocates and frees the same sizes page after page (a page's words, a part's text and its
// compressed copy, a picture's pixels); memory given back is mapped again and every page of it
// faulted in anew, which on a virtual machine costs more than the work done in it. For processes
// that convert documents. The price is memory held back: a book of large pictures peaks about
// 10 MB higher (Free Culture 46 -> 57 MB).
void KeepFreedMemoryForReuse();
