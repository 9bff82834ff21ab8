#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

// The first position from p where stops(block) has a bit set, for the 16-byte blocks of the
// text that holds p; stops answers a 16-bit mask, one bit a byte, and must be set for NUL, so
// that the scan ends with the text. Reads whole aligned blocks, which never cross a page, so it
// may look at bytes after the NUL but never faults; the sanitizer is told so.
template <typename Stops>
__attribute__((no_sanitize("address"))) inline const char* ScanBlocks(const char* p, Stops stops) {
    const auto address = reinterpret_cast<uintptr_t>(p);
    const char* block = p - (address & 15u);
    unsigned shift = address & 15u;
    while (true) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
        const unsigned mask = (stops(v) & 0xFFFFu) >> shift;
        if (mask != 0) {
            return block + shift + __builtin_ctz(mask);
        }
        block += 16;
        shift = 0;
    }
}

// Bit mask of the bytes of v equal to ch.
inline unsigned BytesEqual(__m128i v, char ch) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(ch))));
}
#endif
