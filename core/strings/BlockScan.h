#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

// The first position from p where stops(block) has a bit set, for the 16-byte blocks of the
// text that holds p; stops answers a 16-bit mask, one bit a byte, and must be set for NUL, so
// that the scan ends with the text. Reads whole aligned blocks, which never cross a page, so it
// may look at bytes after the NUL but never faults; the sanitizers are told so (those bytes may
// belong to a neighbouring block, freed or in another thread's hands, and are never used).
template <typename Stops>
__attribute__((no_sanitize("address", "thread"))) inline const char* ScanBlocks(const char* p,
                                                                                Stops stops) {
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

// ScanBlocks for runs that are mostly short (values, names, printed pieces): the 16 bytes from p
// are tried first with one unaligned load when they lie in one page, which spares the shift of
// the aligned block for a stop found there.
template <typename Stops>
__attribute__((no_sanitize("address", "thread"))) inline const char* ScanShortRun(const char* p,
                                                                                  Stops stops) {
    constexpr uintptr_t kPage = 4096;
    if ((reinterpret_cast<uintptr_t>(p) & (kPage - 1)) <= kPage - 16) {
        const unsigned mask = stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) & 0xFFFFu;
        if (mask != 0) {
            return p + __builtin_ctz(mask);
        }
    }
    return ScanBlocks(p, stops);
}

// Bit mask of the bytes of v equal to ch.
inline unsigned BytesEqual(__m128i v, char ch) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(ch))));
}
#endif
