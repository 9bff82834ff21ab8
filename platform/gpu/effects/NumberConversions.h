#pragma once

#include <cmath>
#include <cstdint>

// Effect numbers are read as decimals but land in 32-bit registers and state words. A value that
// does not fit becomes 0: a converted out-of-range float is undefined, and fuzzed files hold many.
namespace amv::gpu {

inline int32_t ToInt32OrZero(double v) {
    return std::isfinite(v) && v > -2147483649.0 && v < 2147483648.0 ? static_cast<int32_t>(v) : 0;
}

// State words are written both signed (-1) and unsigned (0xFFFFFFFF).
inline uint32_t ToDwordOrZero(double v) {
    if (std::isfinite(v) && v > -2147483649.0 && v < 2147483648.0) {
        return static_cast<uint32_t>(static_cast<int32_t>(v));
    }
    return std::isfinite(v) && v > 0.0 && v < 4294967296.0 ? static_cast<uint32_t>(v) : 0;
}

} // namespace amv::gpu
