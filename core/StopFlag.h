// The one process-wide stop request: 0 = run, 1 = stop requested.
//
// Written by the front end's Stop command (any thread), cleared by the runner when a batch starts,
// read by the engine before every page and by the book makers right after extraction. A late read
// only moves the stop to the next page or the next job, so relaxed atomics are enough; the atomic
// type is what keeps the unsynchronised access free of data races.
#pragma once

#include <atomic>
#include <cstdint>

inline std::atomic<int32_t> g_stopFlag{0};
