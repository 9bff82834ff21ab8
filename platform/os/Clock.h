#pragma once

#include <cstdint>

namespace amv::os {

// The high-resolution counter: CLOCK_MONOTONIC, in nanoseconds, so it never steps back when
// the wall clock is set.
uint64_t GetMonotonicTicks();
// Ticks per second of GetMonotonicTicks.
uint64_t GetTickFrequency();

} // namespace amv::os
