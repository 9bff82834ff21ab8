#pragma once

#include <cstdint>

namespace amv::os {

// The machine's total physical memory in bytes; 0 when the system cannot tell.
uint64_t GetPhysicalMemoryBytes();

// For tests: a non-zero value replaces what the system would answer; 0 restores the system.
void SetPhysicalMemoryOverride(uint64_t bytes);

} // namespace amv::os
