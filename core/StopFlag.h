// The one process-wide stop request: 0 = run, 1 = stop requested.
//
// Written by the front end's Stop command (any thread) or folioport-cli's signal handler (a
// lock-free atomic store is safe there), cleared by the runner when a batch starts, read by the
// engine before every page, by the ePub assembly before every page and archive entry, while the
// MOBI compiler runs, and by the book makers between their steps. A late read only moves the stop
// to the next page, entry or step, so relaxed atomics are enough; the atomic type is what keeps
// the unsynchronised access free of data races.
#pragma once

#include <atomic>
#include <cstdint>

inline std::atomic<int32_t> g_stopFlag{0};
