// What the system tells about a process by its id, to judge whether a folder that names its
// owner process still belongs to a living one. Any thread; holds nothing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

// When the process started, in clock ticks after boot (field 22 of /proc/<pid>/stat), or nothing
// when there is no such process. A process id can be reused; the pair (id, start time) cannot.
std::optional<uint64_t> ProcessStartTime(pid_t pid);
