/*
 * Checks how a mip level is chosen for a textured pixel, first as a single number and then for
 * whole chunks of pixels. The first two tests compare the fast level of detail with the exact form
 * and with known values. The next feeds random chunks to each available vector fill and holds
 * every usable pixel against PickOne, a plain scalar version of the same choice. The last starts
 * from a triangle's planes and expects the direct row fill to agree with computing the values
 * first and filling from them. Fixed seeds make a failing round repeatable.
 */
#include "platform/gpu/raster/RasterTypes.h"
#include "platform/gpu/raster/SpanMip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

// The level of detail in single precision with a fast logarithm against the double-precision
// form, and the span path's level choice (each vector form) against the sampler's, pixel by
// pixel.
namespace amv::gpu::test {
namespace {

// Every 97th float from the smallest denormal to the largest finite one, as the rate along u
// of a one-texel side: within 1e-5 of a level (under one step of the 1/65536 weight) of the
// double-precision logarithm, and the double-precision form itself where the squares leave
// the single-precision range.
TEST(TextureLodTest, FastFormFollowsTheExactOneOverTheFloatRange) {
    // Consecutive bit patterns of positive floats are consecutive values, so a fixed step samples
    // each power of two equally densely, denormals included.
    double worst = 0.0;
    const uint32_t last = std::bit_cast<uint32_t>(std::numeric_limits<float>::max());
    for (uint32_t bits = 1; bits <= last && bits >= 1; bits += 97) {
        const float rate = std::bit_cast<float>(bits);
        const float lod = TextureLodOfRates(rate, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
        const float exact = TextureLodExact(rate, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
        const double square = static_cast<double>(rate) * rate;
        // The limits are on the square: a rate of 2^40 squares to 2^80 and is held to the
        // tolerance, while 2^60 squares to 2^120 and must match exactly. Those exact cases do not
        // enter the worst error.
        if (square < 0x1p-100 || square > 0x1p100) {
            ASSERT_EQ(lod, exact) << rate;
            continue;
        }
        worst = std::fmax(worst, std::fabs(static_cast<double>(lod) - exact));
        // This looser bound stops at the first bad rate and names it; the check after the loop
        // holds the whole sweep to a tighter one.
        ASSERT_LE(std::fabs(static_cast<double>(lod) - exact), 1e-5) << rate;
    }
    EXPECT_LT(worst, 4e-6);
}

TEST(TextureLodTest, SpecialRatesKeepTheirClamps) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // du0 and dv0 are the change along one screen axis, du1 and dv1 along the other. The result is
    // the base-2 logarithm of the longer of the two vectors: 3 and 4 give length 5 and so 2.32.
    struct Case {
        float du0, dv0, du1, dv1;
        float expected;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, -1000.0f}, // no change: magnified
        {-0.0f, 0.0f, 0.0f, -0.0f, -1000.0f},   {nan, nan, nan, nan, -1000.0f},
        {inf, 0.0f, 0.0f, 0.0f, 1000.0f},       {0.0f, -inf, 0.0f, 0.0f, 1000.0f},
        {0x1p100f, 0.0f, 0.0f, 0.0f, 100.0f},   // square past the float range
        {0x1p-100f, 0.0f, 0.0f, 0.0f, -100.0f}, // square below it
        {0x1p-140f, 0.0f, 0.0f, 0.0f, -140.0f}, // a denormal rate
        {nan, 0.0f, 4.0f, 0.0f, 2.0f},          // one axis NaN: the other decides
        {0.0f, 0.0f, 0.0f, 8.0f, 3.0f},         {-2.0f, 0.0f, 0.0f, 0.5f, 1.0f},
        {3.0f, 4.0f, 0.0f, 0.0f, 2.321928095f}, // the length, not the larger component
    };
    for (const Case& c : cases) {
        const float lod = TextureLodOfRates(c.du0, c.dv0, c.du1, c.dv1, 1.0f, 1.0f);
        EXPECT_NEAR(lod, c.expected, 1e-5f)
            << c.du0 << " " << c.dv0 << " " << c.du1 << " " << c.dv1;
        // The array form groups by texture coordinate, with the screen axis as index, and must
        // give the identical number.
        const float du[2] = {c.du0, c.du1};
        const float dv[2] = {c.dv0, c.dv1};
        EXPECT_EQ(TextureLod(du, dv, 1, 1), lod);
    }
    // The level-0 sides scale the rates.
    const float du[2] = {1.0f / 64.0f, 0.0f};
    const float dv[2] = {0.0f, 1.0f / 64.0f};
    // 256 / 64 is 4 texels along the first axis and 128 / 64 is 2 along the second; the larger one
    // decides, and log2 of 4 is 2.
    EXPECT_NEAR(TextureLod(du, dv, 256, 128), 2.0f, 1e-6f);
}

// The level, far level, weight and positions TextureView::Sample and the span kernels'
// conventions give one pixel.
struct Picked {
    // near and far index the level array, and weight is the share of far in 1/65536 steps, from 0
    // to 65536 inclusive. With weight 0 both name the same level.
    int near;
    int far;
    uint32_t weight;
    int32_t nearU, nearV, farU, farV;
};

// Texels in 16.16 fixed point, rounded down: 0.5 on a side of 64 is 32 * 65536 = 2097152. Double
// holds the product exactly, so only the floor rounds. The coordinate must be finite and the
// result must fit 32 bits, which is why the caller skips unusable pixels before it gets here.
int32_t Fixed(float coord, int size) {
    return static_cast<int32_t>(std::floor(static_cast<double>(coord) * size * 65536.0));
}

Picked PickOne(const TexturedSpan& t, float u, float v, float w, const MipRates& r) {
    // The planes are linear in u/w and 1/w, so the quotient rule gives the change of u itself.
    // With u 2, w 5, gradXU 0.1 and invWGradX 0.01 it is (0.1 - 0.02) * 5 = 0.4.
    const float du0 = (r.gradXU - u * r.invWGradX) * w;
    const float du1 = (r.gradYU - u * r.invWGradY) * w;
    const float dv0 = (r.gradXV - v * r.invWGradX) * w;
    const float dv1 = (r.gradYV - v * r.invWGradY) * w;
    const float lod = TextureLodOfRates(du0, dv0, du1, dv1, static_cast<float>(t.width),
                                        static_cast<float>(t.height)) +
                      t.lodBias;
    const int lastLevel = t.levelCount - 1;
    // A level of detail of 0 or less, after the bias, leaves this start value: the first level
    // alone, with no weight.
    Picked p{t.firstLevel, t.firstLevel, 0, 0, 0, 0, 0};
    if (lod > 0.0f) {
        const float level = static_cast<float>(t.firstLevel) + lod;
        // Past the last level the linear case also comes here and is clamped. The other branch
        // therefore has near below the last level, and near + 1 stays inside the chain.
        if (!t.mipLinear || level >= static_cast<float>(lastLevel)) {
            const float nearest = std::floor(level + 0.5f);
            p.near =
                nearest < static_cast<float>(lastLevel) ? static_cast<int>(nearest) : lastLevel;
        } else {
            p.near = static_cast<int>(std::floor(level));
            const float fraction = level - static_cast<float>(p.near);
            // Level 2.6 gives near 2 and weight 39322, where point selection would have taken
            // level 3. A fraction under half a step rounds to 0, and far then stays equal to near.
            p.weight = static_cast<uint32_t>(static_cast<double>(fraction) * 65536.0 + 0.5);
        }
    }
    p.far = p.weight != 0 ? p.near + 1 : p.near;
    p.nearU = Fixed(u, t.levels[p.near].width);
    p.nearV = Fixed(v, t.levels[p.near].height);
    p.farU = Fixed(u, t.levels[p.far].width);
    p.farV = Fixed(v, t.levels[p.far].height);
    return p;
}

// The tests' own repeatable numbers.
class Random {
public:
    explicit Random(uint32_t seed) : m_seed(seed) {}
    uint32_t Next() {
        // The low bits of such a generator repeat after short periods, so only the upper 24 are
        // handed out.
        m_seed = m_seed * 1664525u + 1013904223u;
        return m_seed >> 8;
    }
    float Uniform(float lo, float hi) {
        // Both ends can come up, so colours of exactly 0 and 1 are among the inputs.
        return lo + (hi - lo) * static_cast<float>(Next() & 0xffff) / 65535.0f;
    }

private:
    uint32_t m_seed;
};

// Random chunks over chains that halve (a square and an oblong one, whose short side stops at
// one texel) and one that does not, point and linear between levels, biased and not, with
// rates that now and then leave the single-precision range and pixels the span path cannot
// take.
TEST(TextureLodTest, ChunkLevelsAreTheSamplersPixelByPixel) {
    Random random(3u);
    auto next = [&random] { return random.Next(); };
    auto uniform = [&random](float lo, float hi) { return random.Uniform(lo, hi); };
    struct Chain {
        int width, height, count;
        bool halving;
    };
    std::vector<std::pair<const char*, MipChunkFillFn>> fills = {{"sse2", &FillMipChunkSse2},
                                                                 {"widest", &FillMipChunk}};
    // A null pointer means there is no AVX2 form to run, and the list then keeps the other two.
    if (FillMipChunkAvx2() != nullptr) {
        fills.emplace_back("avx2", FillMipChunkAvx2());
    }
    // The level sizes are 64 to 1, then 256 to 1 with the short side at 1 from the fifth level on,
    // then 24x10, 12x5, 6x2, 3x1 and 1x1.
    const Chain chains[] = {{64, 64, 7, true}, {256, 16, 9, true}, {24, 10, 5, false}};
    for (const Chain& chain : chains) {
        TexturedSpan t;
        t.width = chain.width;
        t.height = chain.height;
        t.mip = true;
        t.levelCount = chain.count;
        t.halvingLevels = chain.halving;
        // For a power of two this is its logarithm: 64 gives 6. For 24 and 10 it gives 3 and 1,
        // which are not, and that chain has halvingLevels false.
        t.shiftU = std::countr_zero(static_cast<unsigned>(chain.width));
        t.shiftV = std::countr_zero(static_cast<unsigned>(chain.height));
        for (int k = 0; k < chain.count; ++k) {
            const int w = chain.width >> k;
            const int h = chain.height >> k;
            t.levels[k].width = w > 0 ? w : 1;
            t.levels[k].height = h > 0 ? h : 1;
        }
        for (int round = 0; round < 400; ++round) {
            t.mipLinear = round % 2 == 0;
            t.firstLevel = round % 5 == 0 ? 1 : 0;
            t.lodBias = round % 3 == 0 ? uniform(-2.0f, 2.0f) : 0.0f;
            // Scales run from 2^-16 to 2^7, to reach both magnified pixels and levels far down the
            // chain. The cast comes before the subtraction because the unsigned remainder would
            // wrap below 16.
            const float scale = std::ldexp(1.0f, static_cast<int>(next() % 24) - 16);
            MipRates r{uniform(-1.0f, 1.0f) * scale, uniform(-1.0f, 1.0f) * scale,
                       uniform(-1.0f, 1.0f) * scale, uniform(-1.0f, 1.0f) * scale,
                       uniform(-0.1f, 0.1f),         uniform(-0.1f, 0.1f)};
            // Only the gradients of u and v become zero. The 1/w gradients stay, so a rate can
            // still come from the perspective term, -u * invWGradX * w.
            if (round % 7 == 0) {
                r.gradXU = r.gradYU = r.gradXV = r.gradYV = 0.0f; // no change
            } else if (round % 11 == 0) {
                r.gradXU = 1e25f; // past the single-precision squares
            }
            float values[6][kSpanChunk];
            float w[kSpanChunk];
            // Rows 0 and 1 hold u and v, rows 2 to 5 the colour channels, one column per pixel.
            for (int i = 0; i < kSpanChunk; ++i) {
                values[0][i] = uniform(-3.0f, 3.0f);
                values[1][i] = uniform(-3.0f, 3.0f);
                for (int k = 2; k < 6; ++k) {
                    values[k][i] = uniform(0.0f, 1.0f);
                }
                w[i] = uniform(0.5f, 20.0f);
            }
            // Now and then a pixel the span path leaves alone: a coordinate past the texel
            // limit, a colour out of range, NaN.
            if (round % 4 == 1) {
                const float odd[] = {kSpanTexelLimit / static_cast<float>(t.width),
                                     -kSpanTexelLimit / static_cast<float>(t.height),
                                     1.0001f,
                                     -0.0001f,
                                     std::numeric_limits<float>::quiet_NaN(),
                                     1e30f};
                // The row is random too, so an odd value need not spoil its pixel: 1.0001 is out
                // of range as a colour but an ordinary texture coordinate. The fits test below
                // settles each case.
                values[next() % 6][next() % kSpanChunk] = odd[next() % 6];
            }
            for (const auto& [name, fill] : fills) {
                SCOPED_TRACE(name);
                MipChunk chunk;
                const unsigned usable = fill(t, values, w, r, chunk);
                for (int i = 0; i < kSpanChunk; ++i) {
                    const float limitU = kSpanTexelLimit / static_cast<float>(t.width);
                    const float limitV = kSpanTexelLimit / static_cast<float>(t.height);
                    // The limits are exclusive, so a coordinate exactly on one does not fit. NaN
                    // fails these comparisons as well and needs no test of its own.
                    bool fits = values[0][i] > -limitU && values[0][i] < limitU &&
                                values[1][i] > -limitV && values[1][i] < limitV;
                    for (int k = 2; k < 6; ++k) {
                        fits = fits && values[k][i] >= 0.0f && values[k][i] <= 1.0f;
                    }
                    // Bit i of the mask stands for pixel i and must be right both ways: refusing a
                    // pixel that fits is as much a failure as taking one that does not.
                    ASSERT_EQ((usable >> i) & 1u, fits ? 1u : 0u) << "round " << round;
                    if (!fits) {
                        // Any level of the chain, nothing read from outside it.
                        EXPECT_GE(chunk.near[i], &t.levels[0]);
                        EXPECT_LT(chunk.far[i], &t.levels[chain.count]);
                        continue;
                    }
                    const Picked p = PickOne(t, values[0][i], values[1][i], w[i], r);
                    SCOPED_TRACE(::testing::Message() << chain.width << "x" << chain.height
                                                      << " round " << round << " pixel " << i);
                    EXPECT_EQ(chunk.near[i], &t.levels[p.near]);
                    EXPECT_EQ(chunk.far[i], &t.levels[p.far]);
                    EXPECT_EQ(chunk.weight[i], p.weight);
                    EXPECT_EQ(chunk.nearU[i], p.nearU);
                    EXPECT_EQ(chunk.nearV[i], p.nearV);
                    EXPECT_EQ(chunk.farU[i], p.farU);
                    EXPECT_EQ(chunk.farV[i], p.farV);
                    // Channels 0 and 2 change places: diffuse 0 comes from row 4 and diffuse 2
                    // from row 2. The values are rounded to 16 bits, so 0.5 becomes 32768 and 1
                    // becomes 65535.
                    const int channel[4] = {4, 3, 2, 5};
                    for (int k = 0; k < 4; ++k) {
                        EXPECT_EQ(chunk.diffuse[i][k],
                                  static_cast<uint16_t>(
                                      static_cast<double>(values[channel[k]][i]) * 65535.0 + 0.5));
                    }
                }
            }
        }
    }
}

// A row's chunks straight from the triangle's planes: the values Shade computes from the
// 64-bit edge values, and the chunk FillMipChunk makes of them, under perspective and without,
// with pixels past the texel limit.
TEST(TextureLodTest, RowChunksAreThoseOfTheRowsValues) {
    Random random(5u);
    auto next = [&random] { return random.Next(); };
    auto uniform = [&random](float lo, float hi) { return random.Uniform(lo, hi); };
    TexturedSpan t;
    t.width = 64;
    t.height = 32;
    t.mip = true;
    t.mipLinear = true;
    t.levelCount = 7;
    t.halvingLevels = true;
    t.shiftU = 6;
    t.shiftV = 5;
    for (int k = 0; k < t.levelCount; ++k) {
        t.levels[k].width = std::max(64 >> k, 1);
        t.levels[k].height = std::max(32 >> k, 1);
    }
    // Counts the pixels really compared; without it, masks that were zero throughout would pass
    // the test.
    int checked = 0;
    for (int round = 0; round < 300; ++round) {
        // Weights within about -1 to 2 over the row.
        constexpr int64_t kArea = int64_t{1} << 20;
        const int64_t edge1 = static_cast<int64_t>(next()) % kArea;
        const int64_t edge2 = static_cast<int64_t>(next()) % kArea;
        // Steps run from -512 to 511. At x 1999 a step of -512 has moved the weight by -1023488 /
        // 1048576, about -0.98.
        const int64_t step1 = static_cast<int64_t>(next() % 1024) - 512;
        const int64_t step2 = static_cast<int64_t>(next() % 1024) - 512;
        // Even rounds have no 1/w slope, so w is constant along the row. The rates are drawn on
        // their own rather than derived from the planes, which is enough because both fills
        // receive the same ones.
        MipRow row{static_cast<double>(edge1),
                   static_cast<double>(step1),
                   static_cast<double>(edge2),
                   static_cast<double>(step2),
                   1.0 / static_cast<double>(kArea),
                   uniform(0.5f, 2.0f),
                   round % 2 == 0 ? 0.0f : uniform(-0.5f, 0.5f),
                   round % 2 == 0 ? 0.0f : uniform(-0.5f, 0.5f),
                   {},
                   {},
                   {},
                   {uniform(-0.05f, 0.05f), uniform(-0.05f, 0.05f), uniform(-0.05f, 0.05f),
                    uniform(-0.05f, 0.05f), uniform(-0.01f, 0.01f), uniform(-0.01f, 0.01f)}};
        for (int k = 0; k < 6; ++k) {
            // Coordinates may swing widely, but colours start near the middle and move little,
            // since one outside 0 to 1 makes its pixel unusable and the count at the end needs
            // enough usable ones.
            const float spread = k < 2 ? 30.0f : 0.2f;
            row.q0[k] = k < 2 ? uniform(-2.0f, 2.0f) : uniform(0.3f, 0.7f);
            row.d1[k] = uniform(-spread, spread);
            row.d2[k] = uniform(-spread, spread);
        }
        const int64_t x0 = static_cast<int64_t>(next() % 2000);
        float values[6][kSpanChunk];
        float w[kSpanChunk];
        MipRowValues(row, x0, values, w);
        for (int i = 0; i < kSpanChunk; ++i) {
            const int64_t x = x0 + i;
            // The edge value is summed exactly in 64-bit integers and narrowed to float only after
            // the division by the area. Narrowing earlier could change the last bits.
            const auto f1 =
                static_cast<float>(static_cast<double>(edge1 + step1 * x) * row.invArea);
            const auto f2 =
                static_cast<float>(static_cast<double>(edge2 + step2 * x) * row.invArea);
            const float pw = 1.0f / (row.iw0 + f1 * row.diw1 + f2 * row.diw2);
            // Bits are compared rather than values, since == would reject equal NaNs and accept 0
            // for -0. The order of the float operations here therefore matters as well.
            ASSERT_EQ(std::bit_cast<uint32_t>(w[i]), std::bit_cast<uint32_t>(pw));
            for (int k = 0; k < 6; ++k) {
                const float value = (row.q0[k] + f1 * row.d1[k] + f2 * row.d2[k]) * pw;
                ASSERT_EQ(std::bit_cast<uint32_t>(values[k][i]), std::bit_cast<uint32_t>(value))
                    << "round " << round << " pixel " << i << " value " << k;
            }
        }
        MipChunk expected;
        const unsigned usable = FillMipChunkSse2(t, values, w, row.rates, expected);
        MipChunk chunk;
        // The direct fill must report the same mask as the two-step one. The fields of unusable
        // pixels are left out of the comparison below.
        ASSERT_EQ(FillMipChunkOfRow(t, row, x0, chunk), usable) << "round " << round;
        for (int i = 0; i < kSpanChunk; ++i) {
            if ((usable & (1u << i)) == 0) {
                continue;
            }
            ++checked;
            SCOPED_TRACE(::testing::Message() << "round " << round << " pixel " << i);
            EXPECT_EQ(chunk.near[i], expected.near[i]);
            EXPECT_EQ(chunk.far[i], expected.far[i]);
            EXPECT_EQ(chunk.weight[i], expected.weight[i]);
            EXPECT_EQ(chunk.nearU[i], expected.nearU[i]);
            EXPECT_EQ(chunk.nearV[i], expected.nearV[i]);
            EXPECT_EQ(chunk.farU[i], expected.farU[i]);
            EXPECT_EQ(chunk.farV[i], expected.farV[i]);
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(chunk.diffuse[i][k], expected.diffuse[i][k]);
            }
        }
    }
    EXPECT_GT(checked, 300 * kSpanChunk / 2); // most pixels take the span path
}

} // namespace
} // namespace amv::gpu::test
