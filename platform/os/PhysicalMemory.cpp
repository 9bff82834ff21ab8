/*
 * Multiplies the system's page count by its page size, unless a non-zero override is set.
 */
#include "platform/os/PhysicalMemory.h"

#include <unistd.h>

namespace amv::os {
namespace {

uint64_t g_override = 0;

} // namespace

uint64_t GetPhysicalMemoryBytes() {
    if (g_override != 0) {
        return g_override;
    }
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    // Widened before multiplying, since 1048576 pages of 4096 bytes already exceed 32 bits.
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

void SetPhysicalMemoryOverride(uint64_t bytes) {
    g_override = bytes;
}

} // namespace amv::os
