#include "platform/os/Clock.h"

#include <ctime>

namespace amv::os {

uint64_t GetMonotonicTicks() {
    timespec now{};
    // CLOCK_MONOTONIC cannot fail for a valid timespec; 0 keeps a caller's subtraction sane
    // should it ever do so.
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t GetTickFrequency() {
    return 1000000000ull;
}

} // namespace amv::os
