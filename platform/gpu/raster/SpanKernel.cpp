#include "platform/gpu/raster/SpanKernel.h"

#include "platform/gpu/raster/SpanSimd.h"

#include <atomic>
#include <cstring>

#include <immintrin.h>

namespace amv::gpu {

// Taps sit half a texel back, with weights in 1/256 rounded (a weight rounded up to a whole
// texel picks the same texel). Per channel: the taps' rows lerped across in 8.8 (at most
// 255 * 256, so 16 bits hold them), down by the high halves of 16 x 16 products, times the
// diffuse colour by the high half again; the blend takes source alpha as a + a / 256
// (1/255 = 1/256 + 1/65280) in 1/65536. Each truncation loses under 1/256 of a colour step.

namespace {

int Address(int i, int n, bool clamp) {
    if (clamp) {
        return i < 0 ? 0 : (i >= n ? n - 1 : i);
    }
    return i & (n - 1);
}

struct Taps {
    const std::uint8_t* p00;
    const std::uint8_t* p01;
    const std::uint8_t* p10;
    const std::uint8_t* p11;
    std::uint32_t ax;
    std::uint32_t ay;
};

Taps TapsAt(const SpanLevel& t, bool clampU, bool clampV, std::int32_t u, std::int32_t v) {
    const std::int32_t xs = (u - 32640) >> 8;
    const std::int32_t ys = (v - 32640) >> 8;
    const int x0 = 4 * Address(xs >> 8, t.width, clampU);
    const int x1 = 4 * Address((xs >> 8) + 1, t.width, clampU);
    const std::uint8_t* r0 =
        t.bits + static_cast<std::ptrdiff_t>(Address(ys >> 8, t.height, clampV)) * t.pitch;
    const std::uint8_t* r1 =
        t.bits + static_cast<std::ptrdiff_t>(Address((ys >> 8) + 1, t.height, clampV)) * t.pitch;
    return {r0 + x0,
            r0 + x1,
            r1 + x0,
            r1 + x1,
            static_cast<std::uint32_t>(xs & 255),
            static_cast<std::uint32_t>(ys & 255)};
}

Taps TapsAt(const TexturedSpan& t, std::int32_t u, std::int32_t v) {
    return TapsAt(SpanLevel{t.bits, t.pitch, t.width, t.height}, t.clampU, t.clampV, u, v);
}

// The filtered texel, B G R A in 8.8.
void Filter(const Taps& taps, std::uint32_t texel[4]) {
    const std::uint32_t wy = taps.ay << 8;
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t top = taps.p00[k] * (256u - taps.ax) + taps.p01[k] * taps.ax;
        const std::uint32_t bottom = taps.p10[k] * (256u - taps.ax) + taps.p11[k] * taps.ax;
        texel[k] = top - ((top * wy) >> 16) + ((bottom * wy) >> 16);
    }
}

// Modulates a filtered texel by the diffuse colour, blends and writes the pixel.
void Finish(const std::uint32_t texel[4], const std::uint16_t diffuse[4], bool blend,
            bool opaqueTarget, std::uint8_t* out) {
    std::uint32_t shaded[4];
    for (int k = 0; k < 4; ++k) {
        shaded[k] = (texel[k] * diffuse[k]) >> 16;
    }
    std::uint32_t result[4];
    if (blend) {
        const std::uint32_t a = shaded[3] + ((shaded[3] + 128u) >> 8);
        const std::uint32_t inverse = 65535u - a;
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t sum =
                ((shaded[k] * a) >> 16) + (((std::uint32_t{out[k]} << 8) * inverse) >> 16);
            result[k] = (sum + 128u) >> 8;
        }
    } else {
        for (int k = 0; k < 4; ++k) {
            result[k] = (shaded[k] + 128u) >> 8;
        }
    }
    if (opaqueTarget) {
        result[3] = 255u; // the unused byte always reads back opaque
    }
    for (int k = 0; k < 4; ++k) {
        out[k] = static_cast<std::uint8_t>(result[k]);
    }
}

std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

void SpanFixedValues(const TexturedSpan& t, const float values[6], std::int32_t out[6]) {
    if ((t.width & (t.width - 1)) == 0 && (t.height & (t.height - 1)) == 0) {
        // Power-of-two sides scale exactly in single precision.
        const __m128 scaled =
            _mm_mul_ps(_mm_setr_ps(values[0], values[1], 0.0f, 0.0f),
                       _mm_setr_ps(static_cast<float>(t.width) * 65536.0f,
                                   static_cast<float>(t.height) * 65536.0f, 0.0f, 0.0f));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), simd::FloorToInt(scaled));
    } else {
        const int size[2] = {t.width, t.height};
        for (int k = 0; k < 2; ++k) {
            const double c = static_cast<double>(values[k]) * size[k] * 65536.0;
            const auto i = static_cast<std::int32_t>(c);
            out[k] = static_cast<double>(i) > c ? i - 1 : i;
        }
    }
    // B G R A, read one by one: the values were just written that way, and a wide load of
    // them would wait for the stores to drain.
    const __m128 colour =
        _mm_unpacklo_ps(_mm_unpacklo_ps(_mm_load_ss(values + 4), _mm_load_ss(values + 2)),
                        _mm_unpacklo_ps(_mm_load_ss(values + 3), _mm_load_ss(values + 5)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), simd::Unorm16(colour));
}

void ShadeChunkScalar(const TexturedSpan& t, const SpanChunk& chunk, int first, int count,
                      bool blend, bool opaqueTarget, std::uint8_t* out) {
    for (int i = first; i < first + count; ++i, out += 4) {
        std::uint32_t texel[4];
        Filter(TapsAt(t, chunk.u[i], chunk.v[i]), texel);
        Finish(texel, chunk.diffuse[i], blend, opaqueTarget, out);
    }
}

void ShadeTwoLevels(const TexturedSpan& t, const SpanLevel& near, std::int32_t nearU,
                    std::int32_t nearV, const SpanLevel& far, std::int32_t farU, std::int32_t farV,
                    std::uint32_t weight, const std::uint16_t diffuse[4], bool blend,
                    bool opaqueTarget, std::uint8_t* out) {
    std::uint32_t a[4];
    Filter(TapsAt(near, t.clampU, t.clampV, nearU, nearV), a);
    if (weight == 0) {
        Finish(a, diffuse, blend, opaqueTarget, out);
        return;
    }
    std::uint32_t b[4];
    Filter(TapsAt(far, t.clampU, t.clampV, farU, farV), b);
    std::uint32_t texel[4];
    for (int k = 0; k < 4; ++k) {
        const std::int64_t step = (std::int64_t{b[k]} - a[k]) * weight;
        texel[k] = static_cast<std::uint32_t>(a[k] + ((step + 32768) >> 16));
    }
    Finish(texel, diffuse, blend, opaqueTarget, out);
}

namespace {

// Two pixels as 8 lanes of 16 bits: the first in lanes 0-3, the second in lanes 4-7.
__m128i Pair(std::uint32_t first, std::uint32_t second) {
    const __m128i a = _mm_cvtsi32_si128(static_cast<int>(first));
    const __m128i b = _mm_cvtsi32_si128(static_cast<int>(second));
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(a, b), _mm_setzero_si128());
}

__m128i Spread(std::uint32_t first, std::uint32_t second) {
    const __m128i pair = _mm_cvtsi32_si128(static_cast<int>(first | (second << 16)));
    const __m128i doubled = _mm_unpacklo_epi16(pair, pair);
    return _mm_unpacklo_epi32(doubled, doubled);
}

// The filtered texels of two pixels, B G R A in 8.8, as Filter has them.
__m128i FilterPair(const Taps& a, const Taps& b) {
    const __m128i p00 = Pair(Load32(a.p00), Load32(b.p00));
    const __m128i p01 = Pair(Load32(a.p01), Load32(b.p01));
    const __m128i p10 = Pair(Load32(a.p10), Load32(b.p10));
    const __m128i p11 = Pair(Load32(a.p11), Load32(b.p11));
    const __m128i ax = Spread(a.ax, b.ax);
    const __m128i ax1 = _mm_sub_epi16(_mm_set1_epi16(256), ax);
    const __m128i wy = _mm_slli_epi16(Spread(a.ay, b.ay), 8);
    const __m128i top = _mm_add_epi16(_mm_mullo_epi16(p00, ax1), _mm_mullo_epi16(p01, ax));
    const __m128i bottom = _mm_add_epi16(_mm_mullo_epi16(p10, ax1), _mm_mullo_epi16(p11, ax));
    return _mm_add_epi16(_mm_sub_epi16(top, _mm_mulhi_epu16(top, wy)), _mm_mulhi_epu16(bottom, wy));
}

// Finish for two filtered texels: the two result pixels in 16-bit lanes.
__m128i FinishPair(__m128i texel, const std::uint16_t* diffuse, bool blend,
                   const std::uint8_t* dest) {
    const __m128i shaded =
        _mm_mulhi_epu16(texel, _mm_loadu_si128(reinterpret_cast<const __m128i*>(diffuse)));
    const __m128i half = _mm_set1_epi16(128);
    if (!blend) {
        return _mm_srli_epi16(_mm_add_epi16(shaded, half), 8);
    }
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(shaded, 0xff), 0xff);
    const __m128i weight = _mm_add_epi16(alpha, _mm_srli_epi16(_mm_add_epi16(alpha, half), 8));
    const __m128i inverse = _mm_xor_si128(weight, _mm_set1_epi16(-1));
    const __m128i dst = _mm_unpacklo_epi8(_mm_setzero_si128(),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dest)));
    const __m128i sum =
        _mm_add_epi16(_mm_mulhi_epu16(shaded, weight), _mm_mulhi_epu16(dst, inverse));
    return _mm_srli_epi16(_mm_add_epi16(sum, half), 8);
}

__m128i Shade2(const Taps& a, const Taps& b, const std::uint16_t* diffuse, bool blend,
               const std::uint8_t* dest) {
    return FinishPair(FilterPair(a, b), diffuse, blend, dest);
}

} // namespace

void ShadeChunkSse2(const TexturedSpan& t, const SpanChunk& chunk, int first, int count, bool blend,
                    bool opaqueTarget, std::uint8_t* out) {
    const __m128i opaque = _mm_set1_epi32(opaqueTarget ? static_cast<int>(0xff000000u) : 0);
    int i = first;
    const int end = first + count;
    for (; i + 2 <= end; i += 2, out += 8) {
        const Taps a = TapsAt(t, chunk.u[i], chunk.v[i]);
        const Taps b = TapsAt(t, chunk.u[i + 1], chunk.v[i + 1]);
        const __m128i result = Shade2(a, b, chunk.diffuse[i], blend, out);
        const __m128i bytes = _mm_or_si128(_mm_packus_epi16(result, result), opaque);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    }
    if (i < end) {
        ShadeChunkScalar(t, chunk, i, 1, blend, opaqueTarget, out);
    }
}

void ShadeMipChunkScalar(const TexturedSpan& t, const MipChunk& c, int first, int count, bool blend,
                         bool opaqueTarget, std::uint8_t* out) {
    for (int i = first; i < first + count; ++i, out += 4) {
        ShadeTwoLevels(t, *c.near[i], c.nearU[i], c.nearV[i], *c.far[i], c.farU[i], c.farV[i],
                       c.weight[i], c.diffuse[i], blend, opaqueTarget, out);
    }
}

namespace {

// ShadeTwoLevels' lerp for two pixels (near and far texels as FilterPair has them, weights 0
// to 65536): a + ((b - a) * w + 32768) >> 16 is (a * 65536 + b * w - a * w + 32768) >> 16,
// whose sum lies in 0 to 2^32, so 32-bit lanes modulo 2^32 hold it exactly. A weight of 65536
// (the far level whole) gives b.
__m128i LerpPair(__m128i a, __m128i b, std::uint32_t first, std::uint32_t second) {
    const __m128i w = Spread(first & 0xffffu, second & 0xffffu);
    const __m128i bwLow = _mm_mullo_epi16(b, w);
    const __m128i bwHigh = _mm_mulhi_epu16(b, w);
    const __m128i awLow = _mm_mullo_epi16(a, w);
    const __m128i awHigh = _mm_mulhi_epu16(a, w);
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(32768);
    const __m128i sum0 =
        _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(zero, a), _mm_unpacklo_epi16(bwLow, bwHigh)),
                      _mm_sub_epi32(round, _mm_unpacklo_epi16(awLow, awHigh)));
    const __m128i sum1 =
        _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(zero, a), _mm_unpackhi_epi16(bwLow, bwHigh)),
                      _mm_sub_epi32(round, _mm_unpackhi_epi16(awLow, awHigh)));
    // The high halves, 0 to 65280, packed through the signed range.
    const __m128i lerped =
        _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(_mm_srli_epi32(sum0, 16), round),
                                      _mm_sub_epi32(_mm_srli_epi32(sum1, 16), round)),
                      _mm_set1_epi16(-32768));
    const __m128i whole = Spread(first > 0xffffu ? 0xffffu : 0u, second > 0xffffu ? 0xffffu : 0u);
    return _mm_or_si128(_mm_and_si128(whole, b), _mm_andnot_si128(whole, lerped));
}

} // namespace

void ShadeMipChunkSse2(const TexturedSpan& t, const MipChunk& c, int first, int count, bool blend,
                       bool opaqueTarget, std::uint8_t* out) {
    const __m128i opaque = _mm_set1_epi32(opaqueTarget ? static_cast<int>(0xff000000u) : 0);
    int i = first;
    const int end = first + count;
    for (; i + 2 <= end; i += 2, out += 8) {
        __m128i texel =
            FilterPair(TapsAt(*c.near[i], t.clampU, t.clampV, c.nearU[i], c.nearV[i]),
                       TapsAt(*c.near[i + 1], t.clampU, t.clampV, c.nearU[i + 1], c.nearV[i + 1]));
        if ((c.weight[i] | c.weight[i + 1]) != 0) {
            const __m128i far =
                FilterPair(TapsAt(*c.far[i], t.clampU, t.clampV, c.farU[i], c.farV[i]),
                           TapsAt(*c.far[i + 1], t.clampU, t.clampV, c.farU[i + 1], c.farV[i + 1]));
            texel = LerpPair(texel, far, c.weight[i], c.weight[i + 1]);
        }
        const __m128i result = FinishPair(texel, c.diffuse[i], blend, out);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                         _mm_or_si128(_mm_packus_epi16(result, result), opaque));
    }
    if (i < end) {
        ShadeMipChunkScalar(t, c, i, 1, blend, opaqueTarget, out);
    }
}

namespace {

// Eight pixels at once: addresses in 32-bit lanes and gathered taps, then the 16-bit steps on
// pixels 0-3 and 4-7, two pixels in each 128-bit half as Shade2 has them.

__attribute__((target("avx2"))) __m256i AddressLanes(__m256i i, int n, bool clamp) {
    if (clamp) {
        return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()),
                                _mm256_set1_epi32(n - 1));
    }
    return _mm256_and_si256(i, _mm256_set1_epi32(n - 1));
}

// Four 32-bit values (one per pixel) each spread over its pixel's four 16-bit lanes.
__attribute__((target("avx2"))) __m256i Spread4(__m128i values) {
    const __m256i pattern = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 8, 9,
                                             8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(values), pattern);
}

// The filtered texels of four pixels, B G R A in 8.8, as Filter has them.
__attribute__((target("avx2"))) __m256i Filter4(__m256i p00, __m256i p01, __m256i p10, __m256i p11,
                                                __m256i ax, __m256i ay) {
    const __m256i ax1 = _mm256_sub_epi16(_mm256_set1_epi16(256), ax);
    const __m256i wy = _mm256_slli_epi16(ay, 8);
    const __m256i top = _mm256_add_epi16(_mm256_mullo_epi16(p00, ax1), _mm256_mullo_epi16(p01, ax));
    const __m256i bottom =
        _mm256_add_epi16(_mm256_mullo_epi16(p10, ax1), _mm256_mullo_epi16(p11, ax));
    return _mm256_add_epi16(_mm256_sub_epi16(top, _mm256_mulhi_epu16(top, wy)),
                            _mm256_mulhi_epu16(bottom, wy));
}

// Finish for four filtered texels: the result pixels in 16-bit lanes.
__attribute__((target("avx2"))) __m256i Finish4(__m256i texel, const std::uint16_t* diffuse,
                                                bool blend, __m256i dst) {
    const __m256i shaded =
        _mm256_mulhi_epu16(texel, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(diffuse)));
    const __m256i half = _mm256_set1_epi16(128);
    if (!blend) {
        return _mm256_srli_epi16(_mm256_add_epi16(shaded, half), 8);
    }
    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(shaded, 0xff), 0xff);
    const __m256i weight =
        _mm256_add_epi16(alpha, _mm256_srli_epi16(_mm256_add_epi16(alpha, half), 8));
    const __m256i inverse = _mm256_xor_si256(weight, _mm256_set1_epi16(-1));
    const __m256i sum =
        _mm256_add_epi16(_mm256_mulhi_epu16(shaded, weight), _mm256_mulhi_epu16(dst, inverse));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, half), 8);
}

__attribute__((target("avx2"))) __m256i Low4(__m256i v) {
    return _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
}

__attribute__((target("avx2"))) __m256i High4(__m256i v) {
    return _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
}

// Two neighbouring texels from each of eight byte offsets: the first ones in first, the
// second ones in second, as gathers would give them.
__attribute__((target("avx2"), always_inline)) inline void
SplitPairs(const std::uint8_t* bits, const std::int32_t offset[kSpanChunk], __m256i& first,
           __m256i& second) {
    const auto two = [bits, offset](int i, int j) {
        const __m128d low =
            _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits + offset[i])));
        return _mm_castpd_ps(_mm_loadh_pd(low, reinterpret_cast<const double*>(bits + offset[j])));
    };
    // Pixels 0 1 and 4 5, then 2 3 and 6 7, each pair of texels side by side.
    const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(two(0, 1)), two(4, 5), 1);
    const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(two(2, 3)), two(6, 7), 1);
    first = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88));
    second = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xdd));
}

// The filtered texels of the eight pixels of a chunk on one level, at positions u and v (as
// SpanChunk has them): pixels 0-3 in low, 4-7 in high.
template <bool kPairs>
__attribute__((target("avx2"), always_inline)) inline void
Filter8(const SpanLevel& l, bool clampU, bool clampV, const std::int32_t* u, const std::int32_t* v,
        __m256i& low, __m256i& high) {
    const __m256i bias = _mm256_set1_epi32(32640);
    const __m256i xs = _mm256_srai_epi32(
        _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(u)), bias), 8);
    const __m256i ys = _mm256_srai_epi32(
        _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v)), bias), 8);
    const __m256i byteMask = _mm256_set1_epi32(255);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i ax = _mm256_and_si256(xs, byteMask);
    const __m256i ay = _mm256_and_si256(ys, byteMask);
    const __m256i xi = _mm256_srai_epi32(xs, 8);
    const __m256i yi = _mm256_srai_epi32(ys, 8);
    const __m256i col0 = _mm256_slli_epi32(AddressLanes(xi, l.width, clampU), 2);
    const __m256i col1 =
        _mm256_slli_epi32(AddressLanes(_mm256_add_epi32(xi, one), l.width, clampU), 2);
    const __m256i pitch = _mm256_set1_epi32(l.pitch);
    const __m256i row0 = _mm256_mullo_epi32(AddressLanes(yi, l.height, clampV), pitch);
    const __m256i row1 =
        _mm256_mullo_epi32(AddressLanes(_mm256_add_epi32(yi, one), l.height, clampV), pitch);
    const int* base = reinterpret_cast<const int*>(l.bits);
    __m256i g00;
    __m256i g01;
    __m256i g10;
    __m256i g11;
    const __m256i pairs = _mm256_cmpeq_epi32(col1, _mm256_add_epi32(col0, _mm256_set1_epi32(4)));
    if (kPairs && _mm256_movemask_epi8(pairs) == -1) {
        // Every pixel's two columns sit side by side: each row's two texels in one 64-bit
        // load, cheaper than gathering them one by one.
        alignas(32) std::int32_t top[kSpanChunk];
        alignas(32) std::int32_t bottom[kSpanChunk];
        _mm256_store_si256(reinterpret_cast<__m256i*>(top), _mm256_add_epi32(row0, col0));
        _mm256_store_si256(reinterpret_cast<__m256i*>(bottom), _mm256_add_epi32(row1, col0));
        SplitPairs(l.bits, top, g00, g01);
        SplitPairs(l.bits, bottom, g10, g11);
    } else {
        g00 = _mm256_i32gather_epi32(base, _mm256_add_epi32(row0, col0), 1);
        g01 = _mm256_i32gather_epi32(base, _mm256_add_epi32(row0, col1), 1);
        g10 = _mm256_i32gather_epi32(base, _mm256_add_epi32(row1, col0), 1);
        g11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(row1, col1), 1);
    }
    low = Filter4(Low4(g00), Low4(g01), Low4(g10), Low4(g11), Spread4(_mm256_castsi256_si128(ax)),
                  Spread4(_mm256_castsi256_si128(ay)));
    high =
        Filter4(High4(g00), High4(g01), High4(g10), High4(g11),
                Spread4(_mm256_extracti128_si256(ax, 1)), Spread4(_mm256_extracti128_si256(ay, 1)));
}

// Finishes the eight filtered texels of a chunk and writes them.
__attribute__((target("avx2"), always_inline)) inline void
Finish8(__m256i low, __m256i high, const std::uint16_t (*diffuse)[4], bool blend, bool opaqueTarget,
        std::uint8_t* out) {
    __m256i dstLow = _mm256_setzero_si256();
    __m256i dstHigh = _mm256_setzero_si256();
    if (blend) {
        const __m256i dst = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
        dstLow = _mm256_slli_epi16(Low4(dst), 8);
        dstHigh = _mm256_slli_epi16(High4(dst), 8);
    }
    low = Finish4(low, diffuse[0], blend, dstLow);
    high = Finish4(high, diffuse[4], blend, dstHigh);
    // Packing works within halves: pixels 0 1 4 5 in the low one, 2 3 6 7 in the high.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xd8);
    const __m256i opaque = _mm256_set1_epi32(opaqueTarget ? static_cast<int>(0xff000000u) : 0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_or_si256(packed, opaque));
}

__attribute__((target("avx2"))) void ShadeChunkAvx2Impl(const TexturedSpan& t, const SpanChunk& c,
                                                        int first, int count, bool blend,
                                                        bool opaqueTarget, std::uint8_t* out) {
    if (first != 0 || count != kSpanChunk) {
        ShadeChunkSse2(t, c, first, count, blend, opaqueTarget, out);
        return;
    }
    __m256i low;
    __m256i high;
    Filter8<true>(SpanLevel{t.bits, t.pitch, t.width, t.height}, t.clampU, t.clampV, c.u, c.v, low,
                  high);
    Finish8(low, high, c.diffuse, blend, opaqueTarget, out);
}

// LerpPair for four pixels (weights w[0] to w[3]).
__attribute__((target("avx2"), always_inline)) inline __m256i Lerp4(__m256i a, __m256i b,
                                                                    const std::uint32_t* w) {
    const __m128i weights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
    const __m256i w16 = Spread4(weights);
    const __m256i whole = Spread4(_mm_cmpgt_epi32(weights, _mm_set1_epi32(0xffff)));
    const __m256i bwLow = _mm256_mullo_epi16(b, w16);
    const __m256i bwHigh = _mm256_mulhi_epu16(b, w16);
    const __m256i awLow = _mm256_mullo_epi16(a, w16);
    const __m256i awHigh = _mm256_mulhi_epu16(a, w16);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i round = _mm256_set1_epi32(32768);
    const __m256i sum0 = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_unpacklo_epi16(zero, a), _mm256_unpacklo_epi16(bwLow, bwHigh)),
        _mm256_sub_epi32(round, _mm256_unpacklo_epi16(awLow, awHigh)));
    const __m256i sum1 = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_unpackhi_epi16(zero, a), _mm256_unpackhi_epi16(bwLow, bwHigh)),
        _mm256_sub_epi32(round, _mm256_unpackhi_epi16(awLow, awHigh)));
    // Unpacking and packing both work within halves, so the lanes come back in order.
    const __m256i lerped =
        _mm256_xor_si256(_mm256_packs_epi32(_mm256_sub_epi32(_mm256_srli_epi32(sum0, 16), round),
                                            _mm256_sub_epi32(_mm256_srli_epi32(sum1, 16), round)),
                         _mm256_set1_epi16(-32768));
    return _mm256_blendv_epi8(lerped, b, whole);
}

// A whole chunk whose pixels share their near level, and their far one where they have weight
// (the usual case: the level of detail changes slowly across a row), eight pixels at once;
// anything else as the SSE2 kernel has it.
__attribute__((target("avx2"))) void ShadeMipChunkAvx2Impl(const TexturedSpan& t, const MipChunk& c,
                                                           int first, int count, bool blend,
                                                           bool opaqueTarget, std::uint8_t* out) {
    const SpanLevel* near = c.near[0];
    const SpanLevel* far = nullptr;
    bool shared = first == 0 && count == kSpanChunk;
    for (int i = 0; i < kSpanChunk && shared; ++i) {
        shared = c.near[i] == near;
        if (c.weight[i] != 0) {
            far = far == nullptr ? c.far[i] : far;
            shared = shared && c.far[i] == far;
        }
    }
    if (!shared) {
        ShadeMipChunkSse2(t, c, first, count, blend, opaqueTarget, out);
        return;
    }
    __m256i low;
    __m256i high;
    Filter8<true>(*near, t.clampU, t.clampV, c.nearU, c.nearV, low, high);
    if (far != nullptr) {
        // Pixels without weight read the far level at their near positions (in range either
        // way) and keep their near texel.
        __m256i farLow;
        __m256i farHigh;
        Filter8<true>(*far, t.clampU, t.clampV, c.farU, c.farV, farLow, farHigh);
        low = Lerp4(low, farLow, c.weight);
        high = Lerp4(high, farHigh, c.weight + 4);
    }
    Finish8(low, high, c.diffuse, blend, opaqueTarget, out);
}

SpanKernelFn DetectWidest() {
    SpanKernelFn avx2 = ShadeChunkAvx2();
    return avx2 != nullptr ? avx2 : &ShadeChunkSse2;
}

MipKernelFn DetectWidestMip() {
    MipKernelFn avx2 = ShadeMipChunkAvx2();
    return avx2 != nullptr ? avx2 : &ShadeMipChunkSse2;
}

std::atomic<bool> g_widest{true};

} // namespace

SpanKernelFn ShadeChunkAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has ? &ShadeChunkAvx2Impl : nullptr;
}

SpanKernelFn ActiveSpanKernel() {
    static const SpanKernelFn widest = DetectWidest();
    return g_widest.load(std::memory_order_relaxed) ? widest : &ShadeChunkScalar;
}

MipKernelFn ShadeMipChunkAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has ? &ShadeMipChunkAvx2Impl : nullptr;
}

MipKernelFn ActiveMipKernel() {
    static const MipKernelFn widest = DetectWidestMip();
    return g_widest.load(std::memory_order_relaxed) ? widest : &ShadeMipChunkScalar;
}

bool SpanKernelWidest() {
    return g_widest.load(std::memory_order_relaxed);
}

void SetSpanKernelWidest(bool widest) {
    g_widest.store(widest, std::memory_order_relaxed);
}

} // namespace amv::gpu
