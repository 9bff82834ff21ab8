#include "platform/gpu/raster/ColourCodec.h"
#include "platform/gpu/raster/DepthBounds.h"
#include "platform/gpu/raster/RasterSetup.h"
#include "platform/gpu/raster/SpanKernel.h"
#include "platform/gpu/raster/SpanMip.h"
#include "platform/gpu/raster/SpanSimd.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace amv::gpu {

namespace {

// Division rounding toward minus infinity; b > 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b) != 0 && a < 0) {
        --q;
    }
    return q;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

// Four lanes of single-precision weights from the edge values at x, x + 1, x + 2, x + 3.
inline __m128 LaneWeights(__m128d rowValue, __m128d step, __m128d invArea, __m128d xLo,
                          __m128d xHi);

// A mask of the lanes where lhs func rhs holds (values below 2^31).
inline __m128i CompareLanes(CompareFunc func, __m128i lhs, __m128i rhs);

// QuantiseDepth's steps on four lanes of interpolated depth: clamped to [0, 1] (NaN to 0), then
// scaled to the stored range (top) in double precision and rounded; the value fits a signed
// word.
inline __m128i QuantiseDepthLanes(__m128 z, double top) {
    z = _mm_min_ps(_mm_max_ps(z, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128d scale = _mm_set1_pd(top);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(z), scale), half));
    const __m128i hi =
        _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(z, z)), scale), half));
    return _mm_unpacklo_epi64(lo, hi);
}

// ToUnorm's steps on four pixels' channels (r g b a by lane) already clamped to [0, 1], packed
// as 8-bit ARGB pixels; the unused byte of an XRGB target always reads back opaque.
inline __m128i PackLanes(const __m128 (&values)[4], bool argb) {
    const __m128 scale = _mm_set1_ps(255.0f);
    const __m128 round = _mm_set1_ps(0.5f);
    __m128i unorm[4];
    for (int k = 0; k < 4; ++k) {
        unorm[k] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(values[k], scale), round));
    }
    const __m128i alpha =
        argb ? _mm_slli_epi32(unorm[3], 24) : _mm_set1_epi32(static_cast<int>(0xff000000u));
    return _mm_or_si128(_mm_or_si128(alpha, _mm_slli_epi32(unorm[0], 16)),
                        _mm_or_si128(_mm_slli_epi32(unorm[1], 8), unorm[2]));
}

// Four clamped colours (r g b a by lane) source over the stored pixels old, with the pixel
// loop's arithmetic lane by lane: the stored bytes read as ReadColour reads them (a byte over
// 255 in single precision, alpha one on an XRGB target), colour * alpha + stored * (1 - alpha),
// clamped again.
inline void BlendOverLanes(__m128 (&colour)[4], __m128i old, bool argb) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128i low = _mm_set1_epi32(0xff);
    const __m128 byteMax = _mm_set1_ps(255.0f);
    const __m128 stored[4] = {
        _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(old, 16), low)), byteMax),
        _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(old, 8), low)), byteMax),
        _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(old, low)), byteMax),
        argb ? _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(old, 24)), byteMax) : one};
    const __m128 fs = colour[3];
    const __m128 fd = _mm_sub_ps(one, colour[3]);
    for (int k = 0; k < 4; ++k) {
        const __m128 value = _mm_add_ps(_mm_mul_ps(colour[k], fs), _mm_mul_ps(stored[k], fd));
        colour[k] = _mm_min_ps(_mm_max_ps(value, zero), one);
    }
}

// A Gouraud triangle's planes, each value in all four lanes, set once per triangle.
struct GouraudPlanes {
    __m128d ex2;
    __m128d ex0;
    __m128d invArea;
    __m128 iw0;
    __m128 diw1;
    __m128 diw2;
    __m128 z0;
    __m128 dz1;
    __m128 dz2;
    __m128 q0[4];
    __m128 d1[4];
    __m128 d2[4];
    // Without perspective w is the same at every pixel: iw0 + f1 * 0 + f2 * 0 is iw0 for any
    // finite weights, so 1 / iw0 is each pixel's own w.
    bool affine;
    __m128 w;
    // The draw's diffuse form (see DiffuseForm), when formed: a channel's lanes are the
    // constant where constantLanes is set, else the diffuse channel times scale.
    bool formed = false;
    __m128 formScale[4];
    __m128 formConstant[4];
    __m128 constantLanes[4];
    // The triangle's stencil test, when the rows test it: ref func (stored & mask).
    CompareFunc stencilFunc = CompareFunc::Always;
    std::uint32_t stencilRef = 0;
    std::uint32_t stencilMask = 0;

    void SetForm(const RasterContext& c) {
        formed = true;
        for (int k = 0; k < 4; ++k) {
            formScale[k] = _mm_set1_ps(c.form.scale[k]);
            formConstant[k] = _mm_set1_ps(c.form.constant[k]);
            constantLanes[k] = _mm_castsi128_ps(
                _mm_set1_epi32((c.form.constantChannels & (1u << k)) != 0 ? -1 : 0));
        }
    }
    void SetStencil(const PipelineState& state, const StencilFace& face) {
        stencilFunc = face.func;
        stencilMask = state.stencilMask & 0xffu;
        stencilRef = state.stencilRef & stencilMask;
    }
    // Channel k of the colour from its interpolated diffuse channel.
    __m128 Form(int k, __m128 diffuse) const {
        if (!formed) {
            return diffuse;
        }
        return _mm_or_ps(_mm_and_ps(constantLanes[k], formConstant[k]),
                         _mm_andnot_ps(constantLanes[k], _mm_mul_ps(diffuse, formScale[k])));
    }

    void Set(const Rasterizer::Setup& s) {
        affine = s.diw1 == 0.0f && s.diw2 == 0.0f;
        w = _mm_set1_ps(1.0f / s.iw0);
        ex2 = _mm_set1_pd(static_cast<double>(s.ex[2]));
        ex0 = _mm_set1_pd(static_cast<double>(s.ex[0]));
        invArea = _mm_set1_pd(s.invArea);
        iw0 = _mm_set1_ps(s.iw0);
        diw1 = _mm_set1_ps(s.diw1);
        diw2 = _mm_set1_ps(s.diw2);
        z0 = _mm_set1_ps(s.z0);
        dz1 = _mm_set1_ps(s.dz1);
        dz2 = _mm_set1_ps(s.dz2);
        for (int k = 0; k < 4; ++k) {
            q0[k] = _mm_set1_ps(s.Q0()[k]);
            d1[k] = _mm_set1_ps(s.D1()[k]);
            d2[k] = _mm_set1_ps(s.D2()[k]);
        }
    }
};

class PixelPipe {
public:
    PixelPipe(const RasterContext& context, RasterCounters& counters)
        : m_context(context), m_state(*context.state), m_counters(counters),
          m_wide(context.wideVectors && HasAvx2()) {
        if (context.formed) {
            m_planes.SetForm(context);
        }
    }

    void Begin(const Rasterizer::Setup& setup) {
        m_face = (m_state.twoSidedStencil && !setup.clockwise) ? &m_state.stencilBack
                                                               : &m_state.stencilFront;
        if ((m_context.gouraud || m_context.constant || m_context.stencilOnly) &&
            setup.kind == PrimitiveKind::Triangle) {
            m_planes.Set(setup);
            m_planes.SetStencil(m_state, *m_face);
            return; // its rows read neither attributes nor gradients
        }
        // Attributes past the primitive's count read as 0.
        std::memset(m_attributes, 0, sizeof m_attributes);
        // Gradients only matter to a colour callback; the planes are linear in the two
        // barycentric weights, whose own rates per pixel are the edge steps over the area.
        std::memset(m_gradX, 0, sizeof m_gradX);
        std::memset(m_gradY, 0, sizeof m_gradY);
        m_invWGradX = 0.0f;
        m_invWGradY = 0.0f;
        if (m_context.pixelFn != nullptr && setup.kind == PrimitiveKind::Triangle) {
            const double area = setup.invArea;
            const auto f1x = static_cast<float>(static_cast<double>(setup.ex[2]) * area);
            const auto f1y = static_cast<float>(static_cast<double>(setup.ey[2]) * area);
            const auto f2x = static_cast<float>(static_cast<double>(setup.ex[0]) * area);
            const auto f2y = static_cast<float>(static_cast<double>(setup.ey[0]) * area);
            for (int k = 0; k < setup.attributeCount; ++k) {
                m_gradX[k] = setup.D1()[k] * f1x + setup.D2()[k] * f2x;
                m_gradY[k] = setup.D1()[k] * f1y + setup.D2()[k] * f2y;
            }
            m_invWGradX = setup.diw1 * f1x + setup.diw2 * f2x;
            m_invWGradY = setup.diw1 * f1y + setup.diw2 * f2y;
        }
    }

    void Shade(const Rasterizer::Setup& s, int x, int y, float f1, float f2);
    // Pixels lo to hi of row y of a triangle, their colours a run at a time from the draw's
    // span colour function, everything else as Shade has it.
    void ShadeRun(const Rasterizer::Setup& s, std::int64_t lo, std::int64_t hi, int y,
                  const std::int64_t row[3]);
    bool Runs() const { return m_context.spanFn != nullptr; }
    // Pixels lo to hi of row y of a triangle whose edge values at pixel 0 are row[].
    void ShadeSpan(const Rasterizer::Setup& s, std::int64_t lo, std::int64_t hi, int y,
                   const std::int64_t row[3]);
    bool Spans() const { return m_context.span != nullptr; }
    // ShadeSpan's form for a mip-mapped texture: levels picked per pixel.
    void ShadeMipSpan(const Rasterizer::Setup& s, std::int64_t lo, std::int64_t hi, int y,
                      const std::int64_t row[3]);
    // Pixels lo to hi of row y of the triangle Begin was given, shaded with the diffuse
    // colour as Shade has it.
    void ShadeGouraud(std::int64_t lo, std::int64_t hi, int y, const std::int64_t row[3]);
    // Rows top to bottom of a small triangle, as ShadeGouraud draws them.
    void ShadeGouraudBlock(const Rasterizer::Setup& s, int top, int bottom);
    bool Gouraud() const { return m_context.gouraud; }
    // Pixels lo to hi of row y of the triangle Begin was given, in the draw's constant colour.
    void ShadeConstant(std::int64_t lo, std::int64_t hi, int y, const std::int64_t row[3]);
    bool Constant() const { return m_context.constant; }
    // Pixels lo to hi of row y of the triangle Begin was given, for a draw of the stencil and
    // depth alone.
    void ShadeStencil(std::int64_t lo, std::int64_t hi, int y, const std::int64_t row[3]);
    bool StencilOnly() const { return m_context.stencilOnly; }

private:
    void Finish(int x, int y, float colour[4], std::uint8_t* depthPixel, std::uint32_t word,
                std::uint32_t storedDepth, std::uint32_t stencilValue, std::uint32_t newDepth,
                bool depthPass, bool stencilPass);
    void WritePlainRun(std::uint8_t* depthLine, int y, bool d16, const int* xs,
                       const float (*colours)[4], const std::uint32_t* words,
                       const std::uint32_t* stored, const std::uint32_t* depths, int count,
                       std::uint32_t kept);
    void WritePlainFour(std::uint8_t* depthLine, std::uint8_t* line, int x,
                        const float (*colours)[4], const std::uint32_t* words,
                        const std::uint32_t* depths) const;

    const RasterContext& m_context;
    const PipelineState& m_state;
    RasterCounters& m_counters;
    const StencilFace* m_face = nullptr;
    bool m_wide;
    GouraudPlanes m_planes;
    float m_attributes[kMaxAttributes];
    float m_gradX[kMaxAttributes];
    float m_gradY[kMaxAttributes];
    float m_invWGradX = 0.0f;
    float m_invWGradY = 0.0f;
};

void PixelPipe::Shade(const Rasterizer::Setup& s, int x, int y, float f1, float f2) {
    ++m_counters.tested;
    ++m_counters.general;
    const RasterContext& c = m_context;

    const float interpolatedZ = s.z0 + f1 * s.dz1 + f2 * s.dz2;
    float z = interpolatedZ > 0.0f ? interpolatedZ : 0.0f; // NaN too
    z = z < 1.0f ? z : 1.0f;

    std::uint8_t* depthPixel = nullptr;
    std::uint32_t word = 0;
    std::uint32_t storedDepth = 0;
    std::uint32_t stencilValue = 0;
    std::uint32_t newDepth = 0;
    const bool d16 = c.depthFormat == DepthFormat::D16;
    if (c.depthTest || c.stencil) {
        depthPixel = c.depthBits + static_cast<std::ptrdiff_t>(y) * c.depthPitch +
                     static_cast<std::ptrdiff_t>(x) * (d16 ? 2 : 4);
        if (d16) {
            std::uint16_t v;
            std::memcpy(&v, depthPixel, sizeof v);
            word = v;
            storedDepth = v;
        } else {
            std::memcpy(&word, depthPixel, sizeof word);
            storedDepth = word >> 8;
            stencilValue = word & 0xffu;
        }
        newDepth = QuantiseDepth(z, c.depthFormat);
    }
    const bool depthPass = !c.depthTest || Compare(m_state.depthFunc, newDepth, storedDepth);
    bool stencilPass = true;
    if (c.stencil) {
        const std::uint32_t mask = m_state.stencilMask & 0xffu;
        stencilPass = Compare(m_face->func, m_state.stencilRef & mask, stencilValue & mask);
    } else if (!depthPass) {
        // Nothing of this pixel can change: skip the shading.
        return;
    }

    const float iw = s.iw0 + f1 * s.diw1 + f2 * s.diw2;
    const float w = 1.0f / iw;
    // Without a colour callback only the diffuse colour is read.
    const int needed = c.pixelFn != nullptr               ? s.attributeCount
                       : s.attributeCount < kAttrSpecular ? s.attributeCount
                                                          : kAttrSpecular;
    for (int k = 0; k < needed; ++k) {
        m_attributes[k] = (s.Q0()[k] + f1 * s.D1()[k] + f2 * s.D2()[k]) * w;
    }
    if (s.flat) {
        const int n =
            s.attributeCount < kFlatAttributeCount ? s.attributeCount : kFlatAttributeCount;
        for (int k = 0; k < n; ++k) {
            m_attributes[k] = s.flatValues[k];
        }
    }

    float colour[4];
    if (c.pixelFn != nullptr) {
        const PixelInput in{
            x, y,       interpolatedZ, s.frontFacing, s.attributeCount, m_attributes,
            w, m_gradX, m_gradY,       m_invWGradX,   m_invWGradY};
        if (!c.pixelFn(c.pixelContext, in, colour)) {
            return;
        }
    } else {
        std::memcpy(colour, m_attributes + kAttrDiffuse, sizeof colour);
    }

    Finish(x, y, colour, depthPixel, word, storedDepth, stencilValue, newDepth, depthPass,
           stencilPass);
}

// What follows a pixel's colour: the alpha test, the stencil and depth writes, and the colour
// written or blended. The depth test has been made (depthPass), as has the stencil test.
inline void PixelPipe::Finish(int x, int y, float colour[4], std::uint8_t* depthPixel,
                              std::uint32_t word, std::uint32_t storedDepth,
                              std::uint32_t stencilValue, std::uint32_t newDepth, bool depthPass,
                              bool stencilPass) {
    const RasterContext& c = m_context;
    const bool d16 = c.depthFormat == DepthFormat::D16;
    if (m_state.alphaTestEnable &&
        !Compare(m_state.alphaFunc, ToUnorm(colour[3], 255.0f), m_state.alphaRef & 0xffu)) {
        return;
    }

    if (c.stencil) {
        const StencilOp op =
            !stencilPass ? m_face->fail : (!depthPass ? m_face->depthFail : m_face->pass);
        const std::uint32_t writeMask = m_state.stencilWriteMask & 0xffu;
        const std::uint32_t updated =
            (stencilValue & ~writeMask) |
            (ApplyStencilOp(op, stencilValue, m_state.stencilRef) & writeMask);
        if (updated != stencilValue) {
            word = (word & ~0xffu) | updated;
            std::memcpy(depthPixel, &word, sizeof word);
        }
        if (!stencilPass || !depthPass) {
            return;
        }
    }

    if (c.depthWrite && newDepth != storedDepth) {
        if (d16) {
            const auto v = static_cast<std::uint16_t>(newDepth);
            std::memcpy(depthPixel, &v, sizeof v);
        } else {
            word = (newDepth << 8) | (word & 0xffu);
            std::memcpy(depthPixel, &word, sizeof word);
        }
    }

    const std::uint32_t mask = m_state.colourWriteMask & kWriteAll;
    if (c.colourBits == nullptr || mask == 0) {
        return;
    }
    for (int k = 0; k < 4; ++k) {
        float& channel = colour[k];
        channel = channel == channel ? channel : 0.0f;
        if (c.normalised) {
            channel = channel > 0.0f ? channel : 0.0f;
            channel = channel < 1.0f ? channel : 1.0f;
        }
    }
    std::uint8_t* pixel = c.colourBits + static_cast<std::ptrdiff_t>(y) * c.colourPitch +
                          static_cast<std::ptrdiff_t>(x) * c.colourBytes;
    const float* result = colour;
    float blended[4];
    if (m_state.blendEnable) {
        float dest[4];
        ReadColour(c.colourFormat, pixel, dest);
        if (c.alphaOver) {
            // Blend's own arithmetic for this form, without its dispatch.
            const float fs = colour[3];
            const float fd = 1.0f - colour[3];
            for (int k = 0; k < 4; ++k) {
                blended[k] = colour[k] * fs + dest[k] * fd;
            }
        } else {
            Blend(c.blend, colour, dest, blended);
        }
        result = blended;
    }
    if (c.colourFormat == ColourFormat::A8R8G8B8 && mask == kWriteAll) {
        // The common target, written whole.
        const std::uint32_t argb = (ToUnorm(result[3], 255.0f) << 24) |
                                   (ToUnorm(result[0], 255.0f) << 16) |
                                   (ToUnorm(result[1], 255.0f) << 8) | ToUnorm(result[2], 255.0f);
        std::memcpy(pixel, &argb, sizeof argb);
    } else if (c.colourFormat == ColourFormat::X8R8G8B8 && (mask & 7u) == 7u) {
        // The same, its unused byte opaque as WriteColour keeps it.
        const std::uint32_t xrgb = 0xff000000u | (ToUnorm(result[0], 255.0f) << 16) |
                                   (ToUnorm(result[1], 255.0f) << 8) | ToUnorm(result[2], 255.0f);
        std::memcpy(pixel, &xrgb, sizeof xrgb);
    } else {
        WriteColour(c.colourFormat, pixel, result, mask);
    }
    ++m_counters.written;
}

void PixelPipe::ShadeRun(const Rasterizer::Setup& s, std::int64_t lo, std::int64_t hi, int y,
                         const std::int64_t row[3]) {
    const RasterContext& c = m_context;
    const bool d16 = c.depthFormat == DepthFormat::D16;
    // The stencil needs the stored word too; its pixels are shaded whatever the tests say, as
    // Shade does, since the stencil operation follows a kept colour. A stencil whose operations
    // all keep it only picks the pixels drawn: tested like the depth, before the colour.
    const bool stencilKeeps = c.stencil && m_face->fail == StencilOp::Keep &&
                              m_face->depthFail == StencilOp::Keep &&
                              m_face->pass == StencilOp::Keep;
    const bool stencil = c.stencil && !stencilKeeps;
    std::uint8_t* depthLine = c.depthTest || c.stencil
                                  ? c.depthBits + static_cast<std::ptrdiff_t>(y) * c.depthPitch
                                  : nullptr;
    const bool depthTest = c.depthTest;
    const int depthBytes = d16 ? 2 : 4;
    const std::uint32_t stencilMask = m_state.stencilMask & 0xffu;
    const std::uint32_t stencilRef = m_state.stencilRef & stencilMask;
    bool depthPasses[kShadeRunPixels];
    bool stencilPasses[kShadeRunPixels];
    alignas(32) int xs[kShadeRunPixels];
    alignas(32) float f1s[kShadeRunPixels];
    alignas(32) float f2s[kShadeRunPixels];
    alignas(32) float ws[kShadeRunPixels];
    alignas(32) float zs[kShadeRunPixels];
    alignas(32) std::uint32_t words[kShadeRunPixels];
    alignas(32) std::uint32_t stored[kShadeRunPixels];
    alignas(32) std::uint32_t depths[kShadeRunPixels];
    alignas(32) float colours[kShadeRunPixels][4];
    const __m128d row2 = _mm_set1_pd(static_cast<double>(row[2]));
    const __m128d row0 = _mm_set1_pd(static_cast<double>(row[0]));
    const __m128d ex2 = _mm_set1_pd(static_cast<double>(s.ex[2]));
    const __m128d ex0 = _mm_set1_pd(static_cast<double>(s.ex[0]));
    const __m128d invArea = _mm_set1_pd(s.invArea);
    const __m128 z0 = _mm_set1_ps(s.z0);
    const __m128 dz1 = _mm_set1_ps(s.dz1);
    const __m128 dz2 = _mm_set1_ps(s.dz2);
    const __m128 iw0 = _mm_set1_ps(s.iw0);
    const __m128 diw1 = _mm_set1_ps(s.diw1);
    const __m128 diw2 = _mm_set1_ps(s.diw2);
    const __m128 one = _mm_set1_ps(1.0f);
    const double depthTop = d16 ? 65535.0 : 16777215.0;
    const CompareFunc depthFunc = m_state.depthFunc;
    const SpanPixels in{
        0,  y,      s.frontFacing, s.attributeCount, xs,      f1s,     f2s,         ws,
        zs, s.Q0(), s.D1(),        s.D2(),           m_gradX, m_gradY, m_invWGradX, m_invWGradY};
    SpanPixels run = in;
    const std::uint32_t writeMask = m_state.colourWriteMask & kWriteAll;
    const bool plainWrite = !stencil && !m_state.alphaTestEnable &&
                            (!m_state.blendEnable || c.alphaOver) && c.colourBits != nullptr &&
                            ((c.colourFormat == ColourFormat::A8R8G8B8 && writeMask == kWriteAll) ||
                             (c.colourFormat == ColourFormat::X8R8G8B8 && (writeMask & 7u) == 7u));
    for (std::int64_t x0 = lo; x0 <= hi; x0 += kShadeRunPixels) {
        const int n =
            static_cast<int>(x0 + kShadeRunPixels - 1 < hi ? kShadeRunPixels : hi - x0 + 1);
        m_counters.tested += static_cast<std::uint64_t>(n);
        if (c.spanMip) {
            m_counters.mipSpanShaded += static_cast<std::uint64_t>(n);
        }
        int count = 0;
        const auto append = [&](std::int64_t x, float f1, float f2, float z, float w,
                                std::uint32_t word, std::uint32_t storedDepth,
                                std::uint32_t depth) {
            xs[count] = static_cast<int>(x);
            f1s[count] = f1;
            f2s[count] = f2;
            zs[count] = z;
            ws[count] = w;
            words[count] = word;
            stored[count] = storedDepth;
            depths[count] = depth;
            ++count;
        };
        // Shade's steps for one pixel, the depth test before the colour: a pixel drawn joins
        // the run.
        const auto take = [&](std::int64_t x, float f1, float f2, float z, float w,
                              std::uint32_t depth) {
            std::uint32_t word = 0;
            std::uint32_t storedDepth = 0;
            if (depthLine != nullptr) {
                const std::uint8_t* depthPixel = depthLine + x * depthBytes;
                if (d16) {
                    std::uint16_t v;
                    std::memcpy(&v, depthPixel, sizeof v);
                    word = v;
                    storedDepth = v;
                } else {
                    std::memcpy(&word, depthPixel, sizeof word);
                    storedDepth = word >> 8;
                }
                const bool depthPass = !depthTest || Compare(depthFunc, depth, storedDepth);
                if (stencil) {
                    depthPasses[count] = depthPass;
                    stencilPasses[count] = Compare(m_face->func, stencilRef, word & stencilMask);
                } else if (!depthPass || (stencilKeeps &&
                                          !Compare(m_face->func, stencilRef, word & stencilMask))) {
                    return;
                }
            }
            append(x, f1, f2, z, w, word, storedDepth, depthLine != nullptr ? depth : 0);
        };
        for (int h = 0; h < n; h += 4) {
            const std::int64_t xFirst = x0 + h;
            const auto x = static_cast<double>(xFirst);
            const __m128d xLo = _mm_set_pd(x + 1.0, x);
            const __m128d xHi = _mm_set_pd(x + 3.0, x + 2.0);
            const __m128 f1 = LaneWeights(row2, ex2, invArea, xLo, xHi);
            const __m128 f2 = LaneWeights(row0, ex0, invArea, xLo, xHi);
            const __m128 z = _mm_add_ps(_mm_add_ps(z0, _mm_mul_ps(f1, dz1)), _mm_mul_ps(f2, dz2));
            const __m128 w = _mm_div_ps(
                one, _mm_add_ps(_mm_add_ps(iw0, _mm_mul_ps(f1, diw1)), _mm_mul_ps(f2, diw2)));
            __m128i depth = _mm_setzero_si128();
            if (depthLine != nullptr) {
                depth = QuantiseDepthLanes(z, depthTop);
            }
            const int lanes = n - h < 4 ? n - h : 4;
            int passing = (1 << lanes) - 1;
            __m128i wordLanes = _mm_setzero_si128();
            const bool wholeWords = xFirst + 4 <= c.rowPixels;
            if (depthLine != nullptr && (d16 || stencil || !wholeWords)) {
                passing = -1; // a pixel at a time
            } else if (depthLine != nullptr) {
                // The tests of the four pixels at once, on their 32-bit words.
                wordLanes =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(depthLine + xFirst * 4));
                __m128i pass = _mm_set1_epi32(-1);
                if (depthTest) {
                    pass = CompareLanes(depthFunc, depth, _mm_srli_epi32(wordLanes, 8));
                }
                if (stencilKeeps) {
                    pass = _mm_and_si128(
                        pass,
                        CompareLanes(m_face->func, _mm_set1_epi32(static_cast<int>(stencilRef)),
                                     _mm_and_si128(wordLanes,
                                                   _mm_set1_epi32(static_cast<int>(stencilMask)))));
                }
                passing &= _mm_movemask_ps(_mm_castsi128_ps(pass));
            }
            if (passing == 15) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(xs + count),
                                 _mm_add_epi32(_mm_set1_epi32(static_cast<int>(xFirst)),
                                               _mm_set_epi32(3, 2, 1, 0)));
                _mm_storeu_ps(f1s + count, f1);
                _mm_storeu_ps(f2s + count, f2);
                _mm_storeu_ps(zs + count, z);
                _mm_storeu_ps(ws + count, w);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(words + count), wordLanes);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(stored + count),
                                 _mm_srli_epi32(wordLanes, 8));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(depths + count), depth);
                count += 4;
                continue;
            }
            if (passing == 0) {
                continue;
            }
            // Every lane's values as Shade computes them for its pixel (see LaneWeights).
            alignas(16) float laneF1[4];
            alignas(16) float laneF2[4];
            alignas(16) float laneZ[4];
            alignas(16) float laneW[4];
            alignas(16) std::uint32_t laneDepth[4];
            _mm_store_ps(laneF1, f1);
            _mm_store_ps(laneF2, f2);
            _mm_store_ps(laneZ, z);
            _mm_store_ps(laneW, w);
            _mm_store_si128(reinterpret_cast<__m128i*>(laneDepth), depth);
            for (int i = 0; i < lanes; ++i) {
                if (passing == -1) {
                    take(xFirst + i, laneF1[i], laneF2[i], laneZ[i], laneW[i], laneDepth[i]);
                } else if ((passing & (1 << i)) != 0) {
                    // Tested already: taken as the pixel loop takes a passing pixel.
                    const std::int64_t px = xFirst + i;
                    std::uint32_t word = 0;
                    if (depthLine != nullptr) {
                        std::memcpy(&word, depthLine + px * 4, sizeof word);
                    }
                    append(px, laneF1[i], laneF2[i], laneZ[i], laneW[i], word, word >> 8,
                           laneDepth[i]);
                }
            }
        }
        if (count == 0) {
            continue;
        }
        run.count = count;
        const std::uint32_t kept = c.spanFn(c.spanContext, run, colours);
        if (plainWrite) {
            WritePlainRun(depthLine, y, d16, xs, colours, words, stored, depths, count, kept);
            continue;
        }
        for (int i = 0; i < count; ++i) {
            if ((kept & (1u << i)) == 0) {
                continue;
            }
            std::uint8_t* depthPixel =
                depthLine != nullptr ? depthLine + static_cast<std::ptrdiff_t>(xs[i]) * depthBytes
                                     : nullptr;
            if (stencil) {
                Finish(xs[i], y, colours[i], depthPixel, words[i], stored[i], words[i] & 0xffu,
                       depths[i], depthPasses[i], stencilPasses[i]);
            } else {
                Finish(xs[i], y, colours[i], depthPixel, words[i], stored[i],
                       stencilKeeps ? words[i] & 0xffu : 0, depths[i], true, true);
            }
        }
    }
}

// WritePlainRun's steps for four neighbouring pixels from x at once, lane by lane: the depth
// words (32-bit, or none to write) and the colours, blended source over when the draw blends.
void PixelPipe::WritePlainFour(std::uint8_t* depthLine, std::uint8_t* line, int x,
                               const float (*colours)[4], const std::uint32_t* words,
                               const std::uint32_t* depths) const {
    const RasterContext& c = m_context;
    const __m128i low = _mm_set1_epi32(0xff);
    if (depthLine != nullptr) {
        // A word whose depth is unchanged is written as it was.
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
        const __m128i depth = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depths));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(depthLine + static_cast<std::ptrdiff_t>(x) * 4),
                         _mm_or_si128(_mm_slli_epi32(depth, 8), _mm_and_si128(word, low)));
    }
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 channel[4] = {_mm_loadu_ps(colours[0]), _mm_loadu_ps(colours[1]),
                         _mm_loadu_ps(colours[2]), _mm_loadu_ps(colours[3])};
    _MM_TRANSPOSE4_PS(channel[0], channel[1], channel[2], channel[3]); // r g b a by lane
    for (int k = 0; k < 4; ++k) {
        channel[k] = _mm_min_ps(_mm_max_ps(channel[k], zero), one); // NaN too
    }
    const bool argb = c.colourFormat == ColourFormat::A8R8G8B8;
    std::uint8_t* pixels = line + static_cast<std::ptrdiff_t>(x) * 4;
    if (m_state.blendEnable) {
        BlendOverLanes(channel, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)), argb);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), PackLanes(channel, argb));
}

// Finish for pixels that pass and have no alpha test, stencil or blend other than source over,
// written whole to an 8-bit ARGB or XRGB target: Finish's steps on the four channels at once,
// the same bytes.
void PixelPipe::WritePlainRun(std::uint8_t* depthLine, int y, bool d16, const int* xs,
                              const float (*colours)[4], const std::uint32_t* words,
                              const std::uint32_t* stored, const std::uint32_t* depths, int count,
                              std::uint32_t kept) {
    const RasterContext& c = m_context;
    const bool depthWrite = c.depthWrite && depthLine != nullptr;
    const int depthBytes = d16 ? 2 : 4;
    std::uint8_t* line = c.colourBits + static_cast<std::ptrdiff_t>(y) * c.colourPitch;
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(255.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    const std::uint32_t opaque = c.colourFormat == ColourFormat::X8R8G8B8 ? 0xff000000u : 0u;
    const bool blend = m_state.blendEnable;
    // The stored alpha as ReadColour reads it: its byte, or one on a target without alpha.
    const __m128 keepAlpha = _mm_castsi128_ps(_mm_set_epi32(opaque != 0 ? -1 : 0, 0, 0, 0));
    std::uint64_t written = 0;
    for (int i = 0; i < count; ++i) {
        if ((kept & (1u << i)) == 0) {
            continue;
        }
        if (i + 4 <= count && ((kept >> i) & 15u) == 15u && xs[i + 3] == xs[i] + 3 &&
            (!depthWrite || !d16)) {
            WritePlainFour(depthWrite ? depthLine : nullptr, line, xs[i], colours + i, words + i,
                           depths + i);
            written += 4;
            i += 3;
            continue;
        }
        if (depthWrite && depths[i] != stored[i]) {
            std::uint8_t* depthPixel = depthLine + static_cast<std::ptrdiff_t>(xs[i]) * depthBytes;
            if (d16) {
                const auto v = static_cast<std::uint16_t>(depths[i]);
                std::memcpy(depthPixel, &v, sizeof v);
            } else {
                const std::uint32_t word = (depths[i] << 8) | (words[i] & 0xffu);
                std::memcpy(depthPixel, &word, sizeof word);
            }
        }
        // NaN to 0, within [0, 1], then v * 255 + 0.5 truncated: r g b a as whole numbers.
        __m128 v = _mm_max_ps(_mm_loadu_ps(colours[i]), zero);
        v = _mm_min_ps(v, one);
        std::uint8_t* pixelAt = line + static_cast<std::ptrdiff_t>(xs[i]) * 4;
        if (blend) {
            // Source over what is stored: colour * alpha + stored * (1 - alpha), the stored
            // bytes as ReadColour reads them (a byte over 255).
            std::uint32_t old;
            std::memcpy(&old, pixelAt, sizeof old);
            __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(old));
            bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, _mm_setzero_si128()),
                                       _mm_setzero_si128());
            bytes = _mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 0, 1, 2)); // r g b a
            __m128 dest = _mm_div_ps(_mm_cvtepi32_ps(bytes), scale);
            dest = _mm_or_ps(_mm_andnot_ps(keepAlpha, dest), _mm_and_ps(keepAlpha, one));
            const __m128 alpha = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
            v = _mm_add_ps(_mm_mul_ps(v, alpha), _mm_mul_ps(dest, _mm_sub_ps(one, alpha)));
            v = _mm_min_ps(_mm_max_ps(v, zero), one);
        }
        __m128i q = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half));
        q = _mm_shuffle_epi32(q, _MM_SHUFFLE(3, 0, 1, 2)); // b g r a, the bytes' order
        q = _mm_packus_epi16(_mm_packs_epi32(q, q), q);    // each fits a byte
        const std::uint32_t pixel = static_cast<std::uint32_t>(_mm_cvtsi128_si32(q)) | opaque;
        std::memcpy(pixelAt, &pixel, sizeof pixel);
        ++written;
    }
    m_counters.written += written;
}

// Chunks of kSpanChunk pixels between exact evaluations where w is constant over the
// triangle: coordinates and colours are then linear on screen, and stepping them in fixed
// point stays within kSpanChunk / 65536 of the exact values. Under perspective, stepping even
// 8 pixels moves bilinear weights by more than a colour step, so there every pixel is
// corrected.

struct SpanValues {
    float v[6]; // u, v, r, g, b, a
};

// The perspective-corrected coordinates and diffuse colour at pixel x, as Shade computes them.
SpanValues ExactAt(const Rasterizer::Setup& s, const TexturedSpan& t, const std::int64_t row[3],
                   std::int64_t x) {
    const auto f1 = static_cast<float>(static_cast<double>(row[2] + s.ex[2] * x) * s.invArea);
    const auto f2 = static_cast<float>(static_cast<double>(row[0] + s.ex[0] * x) * s.invArea);
    const float w = 1.0f / (s.iw0 + f1 * s.diw1 + f2 * s.diw2);
    const int index[6] = {t.coordBase,      t.coordBase + 1,  kAttrDiffuse,
                          kAttrDiffuse + 1, kAttrDiffuse + 2, kAttrDiffuse + 3};
    SpanValues out;
    for (int k = 0; k < 6; ++k) {
        const int a = index[k];
        out.v[k] = (s.Q0()[a] + f1 * s.D1()[a] + f2 * s.D2()[a]) * w;
    }
    return out;
}

bool SpanUsable(const TexturedSpan& t, const SpanValues& a) {
    const float limit[2] = {kSpanTexelLimit / static_cast<float>(t.width),
                            kSpanTexelLimit / static_cast<float>(t.height)};
    for (int k = 0; k < 2; ++k) {
        if (!(a.v[k] > -limit[k] && a.v[k] < limit[k])) {
            return false;
        }
    }
    for (int k = 2; k < 6; ++k) {
        if (!(a.v[k] >= 0.0f && a.v[k] <= 1.0f)) {
            return false;
        }
    }
    return true;
}

// Usable values in fixed point: texel positions in 1/65536 texel, then the diffuse colour
// B G R A with 65535 for one.
void SpanFixed(const TexturedSpan& t, const SpanValues& a, std::int32_t out[6]) {
    SpanFixedValues(t, a.v, out);
}

void SetChunkPixel(SpanChunk& chunk, int i, const std::int32_t fixed[6]) {
    chunk.u[i] = fixed[0];
    chunk.v[i] = fixed[1];
    for (int k = 0; k < 4; ++k) {
        chunk.diffuse[i][k] = static_cast<std::uint16_t>(fixed[2 + k]);
    }
}

// The depth test and write of one pixel at interpolated depth z, exactly as Shade has them,
// for pixels with no stencil.
inline bool DepthPassesQuantised(const RasterContext& c, std::uint8_t* depthPixel, bool d16,
                                 std::uint32_t newDepth) {
    std::uint32_t word = 0;
    std::uint32_t stored = 0;
    if (d16) {
        std::uint16_t v16;
        std::memcpy(&v16, depthPixel, sizeof v16);
        stored = v16;
    } else {
        std::memcpy(&word, depthPixel, sizeof word);
        stored = word >> 8;
    }
    if (!Compare(c.state->depthFunc, newDepth, stored)) {
        return false;
    }
    if (c.depthWrite && newDepth != stored) {
        if (d16) {
            const auto v16 = static_cast<std::uint16_t>(newDepth);
            std::memcpy(depthPixel, &v16, sizeof v16);
        } else {
            word = (newDepth << 8) | (word & 0xffu);
            std::memcpy(depthPixel, &word, sizeof word);
        }
    }
    return true;
}

inline bool DepthPasses(const RasterContext& c, std::uint8_t* depthPixel, bool d16, float z) {
    z = z > 0.0f ? z : 0.0f; // NaN too
    z = z < 1.0f ? z : 1.0f;
    return DepthPassesQuantised(c, depthPixel, d16,
                                QuantiseDepth(z, d16 ? DepthFormat::D16 : DepthFormat::D24S8));
}

// The depth test and write of pixel x of a line.
bool SpanDepth(const RasterContext& c, const Rasterizer::Setup& s, const std::int64_t row[3],
               std::int64_t x, std::uint8_t* depthLine) {
    const bool d16 = c.depthFormat == DepthFormat::D16;
    const auto f1 = static_cast<float>(static_cast<double>(row[2] + s.ex[2] * x) * s.invArea);
    const auto f2 = static_cast<float>(static_cast<double>(row[0] + s.ex[0] * x) * s.invArea);
    return DepthPasses(c, depthLine + x * (d16 ? 2 : 4), d16, s.z0 + f1 * s.dz1 + f2 * s.dz2);
}

// Affine rows evaluate their chunk ends kEndBatch chunks at a time, four ends at once.
constexpr int kEndBatch = 32;
constexpr int kEndStride = kEndBatch + 4; // room for the last group of four

struct ChunkEnds {
    alignas(16) double x[kEndStride];
    alignas(16) std::int32_t fixed[6][kEndStride]; // as SpanFixed has them
    std::uint64_t usable = 0;                      // bit j: SpanUsable at x[j]
};

// ExactAt, SpanUsable and SpanFixed at ends.x[0, count), each lane's operations those of the
// scalar steps: the edge values are integers below 2^53, so they and their products with x
// are exact in double as in 64-bit integers, and single-precision steps round alike.
void EvaluateEnds(const Rasterizer::Setup& s, const TexturedSpan& t, const std::int64_t row[3],
                  int count, ChunkEnds& ends) {
    const __m128d row2 = _mm_set1_pd(static_cast<double>(row[2]));
    const __m128d row0 = _mm_set1_pd(static_cast<double>(row[0]));
    const __m128d ex2 = _mm_set1_pd(static_cast<double>(s.ex[2]));
    const __m128d ex0 = _mm_set1_pd(static_cast<double>(s.ex[0]));
    const __m128d invArea = _mm_set1_pd(s.invArea);
    const __m128 iw0 = _mm_set1_ps(s.iw0);
    const __m128 diw1 = _mm_set1_ps(s.diw1);
    const __m128 diw2 = _mm_set1_ps(s.diw2);
    // u, v, then B G R A from r g b a.
    const int index[6] = {t.coordBase,      t.coordBase + 1,  kAttrDiffuse + 2,
                          kAttrDiffuse + 1, kAttrDiffuse + 0, kAttrDiffuse + 3};
    const bool powerOfTwo = (t.width & (t.width - 1)) == 0 && (t.height & (t.height - 1)) == 0;
    const int size[2] = {t.width, t.height};
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    ends.usable = 0;
    for (int j = 0; j < count; j += 4) {
        const __m128d xLo = _mm_load_pd(ends.x + j);
        const __m128d xHi = _mm_load_pd(ends.x + j + 2);
        const __m128 f1 = _mm_movelh_ps(
            _mm_cvtpd_ps(_mm_mul_pd(_mm_add_pd(row2, _mm_mul_pd(ex2, xLo)), invArea)),
            _mm_cvtpd_ps(_mm_mul_pd(_mm_add_pd(row2, _mm_mul_pd(ex2, xHi)), invArea)));
        const __m128 f2 = _mm_movelh_ps(
            _mm_cvtpd_ps(_mm_mul_pd(_mm_add_pd(row0, _mm_mul_pd(ex0, xLo)), invArea)),
            _mm_cvtpd_ps(_mm_mul_pd(_mm_add_pd(row0, _mm_mul_pd(ex0, xHi)), invArea)));
        const __m128 w = _mm_div_ps(
            one, _mm_add_ps(_mm_add_ps(iw0, _mm_mul_ps(f1, diw1)), _mm_mul_ps(f2, diw2)));
        __m128 value[6];
        for (int k = 0; k < 6; ++k) {
            const int a = index[k];
            value[k] = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_set1_ps(s.Q0()[a]),
                                                        _mm_mul_ps(f1, _mm_set1_ps(s.D1()[a]))),
                                             _mm_mul_ps(f2, _mm_set1_ps(s.D2()[a]))),
                                  w);
        }
        __m128 usable = _mm_castsi128_ps(_mm_set1_epi32(-1));
        for (int k = 0; k < 2; ++k) {
            const __m128 limit = _mm_set1_ps(kSpanTexelLimit / static_cast<float>(size[k]));
            usable = _mm_and_ps(usable, _mm_and_ps(_mm_cmpgt_ps(value[k], _mm_sub_ps(zero, limit)),
                                                   _mm_cmplt_ps(value[k], limit)));
        }
        for (int k = 2; k < 6; ++k) {
            usable = _mm_and_ps(
                usable, _mm_and_ps(_mm_cmpge_ps(value[k], zero), _mm_cmple_ps(value[k], one)));
        }
        const int lanes = _mm_movemask_ps(usable);
        ends.usable |= static_cast<std::uint64_t>(lanes) << j;
        for (int k = 0; k < 2; ++k) {
            if (powerOfTwo) {
                // Power-of-two sides scale exactly in single precision.
                const __m128 scaled =
                    _mm_mul_ps(value[k], _mm_set1_ps(static_cast<float>(size[k]) * 65536.0f));
                _mm_store_si128(reinterpret_cast<__m128i*>(ends.fixed[k] + j),
                                simd::FloorToInt(scaled));
                continue;
            }
            alignas(16) float lane[4];
            _mm_store_ps(lane, value[k]);
            for (int i = 0; i < 4; ++i) {
                std::int32_t fixed = 0;
                if ((lanes & (1 << i)) != 0) {
                    const double c = static_cast<double>(lane[i]) * size[k] * 65536.0;
                    fixed = static_cast<std::int32_t>(c);
                    fixed = static_cast<double>(fixed) > c ? fixed - 1 : fixed;
                }
                ends.fixed[k][j + i] = fixed;
            }
        }
        for (int k = 2; k < 6; ++k) {
            _mm_store_si128(reinterpret_cast<__m128i*>(ends.fixed[k] + j), simd::Unorm16(value[k]));
        }
    }
}

// The pixels of a chunk stepped from the fixed values at its start by step per pixel: the
// sums the scalar steps reach by adding, which stay between the start and end values, so
// 32-bit lanes (and 16-bit ones for the colours) modulo their width hold them exactly.
void StepChunk(const std::uint32_t start[6], const std::uint32_t step[6], SpanChunk& chunk) {
    for (int k = 0; k < 2; ++k) {
        std::int32_t* out = k == 0 ? chunk.u : chunk.v;
        const __m128i first = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(start[k])),
                                            _mm_setr_epi32(0, static_cast<int>(step[k]),
                                                           static_cast<int>(2 * step[k]),
                                                           static_cast<int>(3 * step[k])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4),
                         _mm_add_epi32(first, _mm_set1_epi32(static_cast<int>(4 * step[k]))));
    }
    const auto pack = [](const std::uint32_t v[4]) {
        return static_cast<long long>(
            (std::uint64_t{v[0] & 0xffffu}) | (std::uint64_t{v[1] & 0xffffu} << 16) |
            (std::uint64_t{v[2] & 0xffffu} << 32) | (std::uint64_t{v[3] & 0xffffu} << 48));
    };
    const __m128i steps = _mm_set1_epi64x(pack(step + 2));
    const __m128i twice = _mm_add_epi16(steps, steps);
    __m128i pair = _mm_add_epi16(_mm_set1_epi64x(pack(start + 2)),
                                 _mm_mullo_epi16(steps, _mm_setr_epi16(0, 0, 0, 0, 1, 1, 1, 1)));
    for (int i = 0; i < kSpanChunk; i += 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk.diffuse[i]), pair);
        pair = _mm_add_epi16(pair, twice);
    }
}

void PixelPipe::ShadeSpan(const Rasterizer::Setup& s, std::int64_t lo, std::int64_t hi, int y,
                          const std::int64_t row[3]) {
    const RasterContext& c = m_context;
    const TexturedSpan& t = *c.span;
    if (t.mip) {
        ShadeMipSpan(s, lo, hi, y, row);
        return;
    }
    const SpanKernelFn kernel = ActiveSpanKernel();
    const bool blend = m_state.blendEnable;
    const bool opaqueTarget = c.colourFormat == ColourFormat::X8R8G8B8;
    std::uint8_t* line = c.colourBits + static_cast<std::ptrdiff_t>(y) * c.colourPitch;
    std::uint8_t* depthLine =
        c.depthTest ? c.depthBits + static_cast<std::ptrdiff_t>(y) * c.depthPitch : nullptr;
    const bool affine = s.diw1 == 0.0f && s.diw2 == 0.0f;
    auto general = [&](std::int64_t x) {
        const auto f1 = static_cast<float>(static_cast<double>(row[2] + s.ex[2] * x) * s.invArea);
        const auto f2 = static_cast<float>(static_cast<double>(row[0] + s.ex[0] * x) * s.invArea);
        Shade(s, static_cast<int>(x), y, f1, f2);
    };
    SpanChunk chunk;
    bool usable[kSpanChunk];
    SpanValues start{};
    if (!affine) {
        start = ExactAt(s, t, row, lo);
    }
    // Affine: each chunk steps from its start's fixed values to its end's, the next chunk's
    // start; the last chunk ends on its last pixel, so nothing is extrapolated past the edge.
    ChunkEnds ends;
    int endIndex = 0;
    int endCount = 0;
    for (std::int64_t x0 = lo; x0 <= hi; x0 += kSpanChunk) {
        const int n = static_cast<int>(x0 + kSpanChunk - 1 < hi ? kSpanChunk : hi - x0 + 1);
        bool all = true;
        if (affine) {
            if (endIndex == endCount) {
                const std::int64_t left = (hi - x0) / kSpanChunk + 1;
                endCount = static_cast<int>(left < kEndBatch ? left : kEndBatch);
                endIndex = 0;
                for (int j = 0; j <= endCount; ++j) {
                    const std::int64_t x = x0 + std::int64_t{kSpanChunk} * j;
                    ends.x[j] = static_cast<double>(x < hi ? x : hi);
                }
                for (int j = endCount + 1; j < kEndStride; ++j) {
                    ends.x[j] = ends.x[endCount];
                }
                EvaluateEnds(s, t, row, endCount + 1, ends);
            }
            const int j = endIndex++;
            all = ((ends.usable >> j) & 3u) == 3u;
            if (all) {
                std::uint32_t value[6];
                std::uint32_t step[6];
                const auto length = static_cast<std::int32_t>(ends.x[j + 1] - ends.x[j]);
                for (int k = 0; k < 6; ++k) {
                    // Truncated toward zero, the steps never pass the end value. Differences
                    // stay within 2^29.
                    const std::int32_t difference = ends.fixed[k][j + 1] - ends.fixed[k][j];
                    value[k] = static_cast<std::uint32_t>(ends.fixed[k][j]);
                    step[k] = static_cast<std::uint32_t>(
                        length == kSpanChunk ? difference / kSpanChunk
                                             : (length > 0 ? difference / length : 0));
                }
                StepChunk(value, step, chunk);
            }
            for (int i = 0; i < n; ++i) {
                usable[i] = all;
            }
        } else {
            for (int i = 0; i < n; ++i) {
                const SpanValues v = i == 0 ? start : ExactAt(s, t, row, x0 + i);
                usable[i] = SpanUsable(t, v);
                all = all && usable[i];
                if (usable[i]) {
                    std::int32_t f[6];
                    SpanFixed(t, v, f);
                    SetChunkPixel(chunk, i, f);
                }
            }
            if (x0 + kSpanChunk <= hi) {
                start = ExactAt(s, t, row, x0 + kSpanChunk);
            }
        }
        std::uint8_t* out = line + x0 * 4;
        if (all && depthLine == nullptr) {
            kernel(t, chunk, 0, n, blend, opaqueTarget, out);
            m_counters.tested += static_cast<std::uint64_t>(n);
            m_counters.spanShaded += static_cast<std::uint64_t>(n);
            m_counters.written += static_cast<std::uint64_t>(n);
            continue;
        }
        int runStart = -1;
        int spanPixels = 0;
        int shaded = 0;
        for (int i = 0; i <= n; ++i) {
            bool drawn = false;
            if (i < n) {
                if (!usable[i]) {
                    general(x0 + i);
                } else {
                    ++spanPixels;
                    if (depthLine == nullptr || SpanDepth(c, s, row, x0 + i, depthLine)) {
                        drawn = true;
                        ++shaded;
                    }
                }
            }
            if (drawn && runStart < 0) {
                runStart = i;
            } else if (!drawn && runStart >= 0) {
                kernel(t, chunk, runStart, i - runStart, blend, opaqueTarget, out + runStart * 4);
                runStart = -1;
            }
        }
        m_counters.tested += static_cast<std::uint64_t>(spanPixels);
        m_counters.spanShaded += static_cast<std::uint64_t>(spanPixels);
        m_counters.written += static_cast<std::uint64_t>(shaded);
    }
}

void PixelPipe::ShadeMipSpan(const Rasterizer::Setup& s, std::int64_t lo, std::int64_t hi, int y,
                             const std::int64_t row[3]) {
    const RasterContext& c = m_context;
    const TexturedSpan& t = *c.span;
    const MipKernelFn kernel = ActiveMipKernel();
    const bool blend = m_state.blendEnable;
    const bool opaqueTarget = c.colourFormat == ColourFormat::X8R8G8B8;
    std::uint8_t* line = c.colourBits + static_cast<std::ptrdiff_t>(y) * c.colourPitch;
    std::uint8_t* depthLine =
        c.depthTest ? c.depthBits + static_cast<std::ptrdiff_t>(y) * c.depthPitch : nullptr;
    const int base = t.coordBase;
    const int index[6] = {
        base, base + 1, kAttrDiffuse, kAttrDiffuse + 1, kAttrDiffuse + 2, kAttrDiffuse + 3};
    // Each chunk's values as Shade computes them, then its levels and positions, then the
    // runs of drawn pixels shaded together.
    MipRow planes{static_cast<double>(row[2]),
                  static_cast<double>(s.ex[2]),
                  static_cast<double>(row[0]),
                  static_cast<double>(s.ex[0]),
                  s.invArea,
                  s.iw0,
                  s.diw1,
                  s.diw2,
                  {},
                  {},
                  {},
                  {m_gradX[base], m_gradY[base], m_gradX[base + 1], m_gradY[base + 1], m_invWGradX,
                   m_invWGradY}};
    for (int k = 0; k < 6; ++k) {
        planes.q0[k] = s.Q0()[index[k]];
        planes.d1[k] = s.D1()[index[k]];
        planes.d2[k] = s.D2()[index[k]];
    }
    // Two chunks filled before either is shaded: their long chains of dependent steps run
    // side by side.
    MipChunk chunks[2];
    unsigned usableOf[2] = {};
    int pending = 0;
    for (std::int64_t x0 = lo; x0 <= hi; x0 += kSpanChunk) {
        const int n = static_cast<int>(x0 + kSpanChunk - 1 < hi ? kSpanChunk : hi - x0 + 1);
        if (pending == 0) {
            usableOf[0] = FillMipChunkOfRow(t, planes, x0, chunks[0]);
            if (x0 + kSpanChunk <= hi) {
                usableOf[1] = FillMipChunkOfRow(t, planes, x0 + kSpanChunk, chunks[1]);
            }
        }
        const MipChunk& chunk = chunks[pending];
        const unsigned usable = usableOf[pending];
        pending ^= 1;
        std::uint8_t* out = line + x0 * 4;
        if (depthLine == nullptr && usable == (1u << n) - 1) {
            kernel(t, chunk, 0, n, blend, opaqueTarget, out);
            m_counters.tested += static_cast<std::uint64_t>(n);
            m_counters.spanShaded += static_cast<std::uint64_t>(n);
            m_counters.mipSpanShaded += static_cast<std::uint64_t>(n);
            m_counters.written += static_cast<std::uint64_t>(n);
            continue;
        }
        bool drawn[kSpanChunk + 1];
        for (int i = 0; i < n; ++i) {
            drawn[i] = false;
            const std::int64_t x = x0 + i;
            if ((usable & (1u << i)) == 0) {
                const auto f1 =
                    static_cast<float>(static_cast<double>(row[2] + s.ex[2] * x) * s.invArea);
                const auto f2 =
                    static_cast<float>(static_cast<double>(row[0] + s.ex[0] * x) * s.invArea);
                Shade(s, static_cast<int>(x), y, f1, f2);
                continue;
            }
            ++m_counters.tested;
            ++m_counters.spanShaded;
            ++m_counters.mipSpanShaded;
            if (depthLine != nullptr && !SpanDepth(c, s, row, x, depthLine)) {
                continue;
            }
            drawn[i] = true;
            ++m_counters.written;
        }
        drawn[n] = false;
        int runStart = -1;
        for (int i = 0; i <= n; ++i) {
            if (drawn[i] && runStart < 0) {
                runStart = i;
            } else if (!drawn[i] && runStart >= 0) {
                kernel(t, chunk, runStart, i - runStart, blend, opaqueTarget, out + runStart * 4);
                runStart = -1;
            }
        }
    }
}

// Shade's steps for a triangle without a colour callback, stencil or alpha test, on a whole
// 32-bit target, with the draw's choices made once per row instead of per pixel.
//
// Four pixels at a time in SSE2, each lane's operations exactly those of Shade in the same
// order: the edge values are integers below 2^53, so they and their products with x are exact
// in double as in 64-bit integers; single-precision products and sums round as the scalar ones
// do; max and min with 0 and 1 are Shade's comparisons (NaN included). Where the whole chunk
// lies inside the row's pixels, depth and colour are read, tested and written back as vectors:
// a thread owns whole rows, and lanes that fail keep the values just read.

// A mask of the lanes where lhs func rhs holds (values below 2^31).
inline __m128i CompareLanes(CompareFunc func, __m128i lhs, __m128i rhs) {
    const __m128i all = _mm_set1_epi32(-1);
    switch (func) {
    case CompareFunc::Never:
        return _mm_setzero_si128();
    case CompareFunc::Less:
        return _mm_cmplt_epi32(lhs, rhs);
    case CompareFunc::Equal:
        return _mm_cmpeq_epi32(lhs, rhs);
    case CompareFunc::LessEqual:
        return _mm_andnot_si128(_mm_cmpgt_epi32(lhs, rhs), all);
    case CompareFunc::Greater:
        return _mm_cmpgt_epi32(lhs, rhs);
    case CompareFunc::NotEqual:
        return _mm_andnot_si128(_mm_cmpeq_epi32(lhs, rhs), all);
    case CompareFunc::GreaterEqual:
        return _mm_andnot_si128(_mm_cmplt_epi32(lhs, rhs), all);
    case CompareFunc::Always:
        break;
    }
    return all;
}

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// How many lanes a four-bit mask sets.
constexpr std::uint8_t kLanesSet[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// Four lanes of single-precision weights from the edge values at x, x + 1, x + 2, x + 3.
inline __m128 LaneWeights(__m128d rowValue, __m128d step, __m128d invArea, __m128d xLo,
                          __m128d xHi) {
    const __m128 lo =
        _mm_cvtpd_ps(_mm_mul_pd(_mm_add_pd(rowValue, _mm_mul_pd(step, xLo)), invArea));
    const __m128 hi =
        _mm_cvtpd_ps(_mm_mul_pd(_mm_add_pd(rowValue, _mm_mul_pd(step, xHi)), invArea));
    return _mm_movelh_ps(lo, hi);
}

// The four pixels from x0 of row line (depthLine) at weights f1, f2, those of the lanes set in
// cover drawn; whole when all four lie inside the row. Returns how many were written. With
// kStencil the stencil is tested before the depth (32-bit depth words only).
template <bool kDepth, bool kD16, bool kBlend, bool kArgb, bool kStencil = false>
inline std::uint64_t GouraudChunk(const RasterContext& c, const GouraudPlanes& p,
                                  std::uint8_t* line, std::uint8_t* depthLine, std::int64_t x0,
                                  __m128 f1, __m128 f2, __m128i cover, bool whole) {
    constexpr int kRowChunk = 4;
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 w = p.affine
                         ? p.w
                         : _mm_div_ps(one, _mm_add_ps(_mm_add_ps(p.iw0, _mm_mul_ps(f1, p.diw1)),
                                                      _mm_mul_ps(f2, p.diw2)));
    __m128i depth = _mm_setzero_si128();
    if constexpr (kDepth) {
        depth = QuantiseDepthLanes(
            _mm_add_ps(_mm_add_ps(p.z0, _mm_mul_ps(f1, p.dz1)), _mm_mul_ps(f2, p.dz2)),
            kD16 ? 65535.0 : 16777215.0);
    }
    __m128 colour[4];
    for (int k = 0; k < 4; ++k) {
        const __m128 channel =
            p.Form(k, _mm_mul_ps(_mm_add_ps(_mm_add_ps(p.q0[k], _mm_mul_ps(f1, p.d1[k])),
                                            _mm_mul_ps(f2, p.d2[k])),
                                 w));
        colour[k] = _mm_min_ps(_mm_max_ps(channel, zero), one); // NaN too
    }
    // The lanes of cover whose stencil and depth pass, the passing depths written.
    const auto passLanes = [&]() {
        __m128i pass = cover;
        if constexpr (kDepth || kStencil) {
            std::uint8_t* depthAt = depthLine + x0 * 4;
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depthAt));
            if constexpr (kStencil) {
                const __m128i stored =
                    _mm_and_si128(words, _mm_set1_epi32(static_cast<int>(p.stencilMask)));
                pass = _mm_and_si128(
                    pass, CompareLanes(p.stencilFunc,
                                       _mm_set1_epi32(static_cast<int>(p.stencilRef)), stored));
            }
            if constexpr (kDepth) {
                pass = _mm_and_si128(
                    pass, CompareLanes(c.state->depthFunc, depth, _mm_srli_epi32(words, 8)));
            }
            if (kDepth && c.depthWrite) {
                const __m128i updated = _mm_or_si128(_mm_slli_epi32(depth, 8),
                                                     _mm_and_si128(words, _mm_set1_epi32(0xff)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(depthAt), Select(pass, updated, words));
            }
        }
        return pass;
    };
    __m128i argb = _mm_setzero_si128();
    if constexpr (!kBlend) {
        argb = PackLanes(colour, kArgb);
        if (whole && (!kDepth || !kD16)) {
            const __m128i pass = passLanes();
            std::uint8_t* pixels = line + x0 * 4;
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), Select(pass, argb, old));
            return kLanesSet[_mm_movemask_ps(_mm_castsi128_ps(pass))];
        }
    } else if (c.alphaOver && whole && (!kDepth || !kD16)) {
        // Source over the stored pixels with the pixel loop's arithmetic lane by lane: the
        // stored bytes read as ReadColour reads them (a byte over 255 in single precision),
        // then colour * alpha + stored * (1 - alpha), clamped and packed as ToUnorm packs.
        const __m128i pass = passLanes();
        const int passing = _mm_movemask_ps(_mm_castsi128_ps(pass));
        if (passing == 0) {
            return 0;
        }
        std::uint8_t* pixels = line + x0 * 4;
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
        __m128 blended[4] = {colour[0], colour[1], colour[2], colour[3]};
        BlendOverLanes(blended, old, kArgb);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels),
                         Select(pass, PackLanes(blended, kArgb), old));
        return kLanesSet[passing];
    }
    alignas(16) std::uint32_t depthLanes[kRowChunk];
    alignas(16) std::uint32_t argbLanes[kRowChunk];
    alignas(16) float colourLanes[4][kRowChunk];
    _mm_store_si128(reinterpret_cast<__m128i*>(depthLanes), depth);
    _mm_store_si128(reinterpret_cast<__m128i*>(argbLanes), argb);
    for (int k = 0; k < 4; ++k) {
        _mm_store_ps(colourLanes[k], colour[k]);
    }
    const int covered = _mm_movemask_ps(_mm_castsi128_ps(cover));
    std::uint64_t written = 0;
    for (int i = 0; i < kRowChunk; ++i) {
        if ((covered & (1 << i)) == 0) {
            continue;
        }
        const std::int64_t px = x0 + i;
        if constexpr (kStencil) {
            std::uint32_t word;
            std::memcpy(&word, depthLine + px * 4, sizeof word);
            if (!Compare(p.stencilFunc, p.stencilRef, word & p.stencilMask)) {
                continue;
            }
        }
        if constexpr (kDepth) {
            if (!DepthPassesQuantised(c, depthLine + px * (kD16 ? 2 : 4), kD16, depthLanes[i])) {
                continue;
            }
        }
        std::uint8_t* pixel = line + px * 4;
        if constexpr (!kBlend) {
            std::memcpy(pixel, &argbLanes[i], sizeof argbLanes[i]);
        } else {
            float result[4] = {colourLanes[0][i], colourLanes[1][i], colourLanes[2][i],
                               colourLanes[3][i]};
            float dest[4];
            ReadColour(c.colourFormat, pixel, dest);
            const float source[4] = {result[0], result[1], result[2], result[3]};
            Blend(c.blend, source, dest, result);
            if constexpr (kArgb) {
                const std::uint32_t packed =
                    (ToUnorm(result[3], 255.0f) << 24) | (ToUnorm(result[0], 255.0f) << 16) |
                    (ToUnorm(result[1], 255.0f) << 8) | ToUnorm(result[2], 255.0f);
                std::memcpy(pixel, &packed, sizeof packed);
            } else {
                WriteColour(c.colourFormat, pixel, result, kWriteAll);
            }
        }
        ++written;
    }
    return written;
}

template <bool kDepth, bool kD16, bool kBlend, bool kArgb, bool kStencil>
void GouraudRow(const RasterContext& c, const GouraudPlanes& p, std::int64_t lo, std::int64_t hi,
                int y, const std::int64_t row[3], RasterCounters& counters) {
    std::uint8_t* line = c.colourBits + static_cast<std::ptrdiff_t>(y) * c.colourPitch;
    std::uint8_t* depthLine =
        kDepth || kStencil ? c.depthBits + static_cast<std::ptrdiff_t>(y) * c.depthPitch : nullptr;
    std::uint64_t written = 0;
    constexpr int kRowChunk = 4;
    const __m128d row2 = _mm_set1_pd(static_cast<double>(row[2]));
    const __m128d row0 = _mm_set1_pd(static_cast<double>(row[0]));
    const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
    // Whole chunks read and write only pixels of the row.
    const std::int64_t wholeEnd = static_cast<std::int64_t>(c.rowPixels) - kRowChunk;
    for (std::int64_t x0 = lo; x0 <= hi; x0 += kRowChunk) {
        const int n = static_cast<int>(x0 + kRowChunk - 1 < hi ? kRowChunk : hi - x0 + 1);
        const auto x = static_cast<double>(x0);
        const __m128d xLo = _mm_set_pd(x + 1.0, x);
        const __m128d xHi = _mm_set_pd(x + 3.0, x + 2.0);
        const __m128 f1 = LaneWeights(row2, p.ex2, p.invArea, xLo, xHi);
        const __m128 f2 = LaneWeights(row0, p.ex0, p.invArea, xLo, xHi);
        written += GouraudChunk<kDepth, kD16, kBlend, kArgb, kStencil>(
            c, p, line, depthLine, x0, f1, f2, _mm_cmplt_epi32(lanes, _mm_set1_epi32(n)),
            x0 <= wholeEnd);
    }
    counters.tested += static_cast<std::uint64_t>(hi - lo + 1);
    counters.written += written;
}

// Single-precision weights of four pixels from their exact edge values.
inline __m128 BlockWeights(__m128i edge, __m128d invArea) {
    const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(edge), invArea));
    const __m128 hi =
        _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(edge, edge)), invArea));
    return _mm_movelh_ps(lo, hi);
}

// Rows top to bottom of a small triangle, four pixels at a time from its left bound: the three
// edge values of each pixel are stepped in 32-bit lanes (a small triangle's values fit) and
// tested at once, with no span bounds per row. The weights come from the same exact edge
// values as a row's, so every pixel gets the row's bytes.
template <bool kDepth, bool kD16, bool kBlend, bool kArgb, bool kStencil>
void GouraudBlock(const RasterContext& c, const GouraudPlanes& p, const Rasterizer::Setup& s,
                  int top, int bottom, RasterCounters& counters) {
    constexpr int kRowChunk = 4;
    const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
    __m128i rowEdge[3];
    __m128i stepX[3];
    __m128i stepY[3];
    __m128i limit[3];
    for (int k = 0; k < 3; ++k) {
        const std::int64_t start = s.e0[k] + s.ex[k] * s.minX + s.ey[k] * top;
        const auto ex = static_cast<std::int32_t>(s.ex[k]);
        rowEdge[k] = _mm_add_epi32(_mm_set1_epi32(static_cast<std::int32_t>(start)),
                                   _mm_set_epi32(3 * ex, 2 * ex, ex, 0));
        stepX[k] = _mm_set1_epi32(kRowChunk * ex);
        stepY[k] = _mm_set1_epi32(static_cast<std::int32_t>(s.ey[k]));
        // Inside when edge + bias > 0, that is edge > -bias.
        limit[k] = _mm_set1_epi32(static_cast<std::int32_t>(-s.bias[k]));
    }
    const std::int64_t wholeEnd = static_cast<std::int64_t>(c.rowPixels) - kRowChunk;
    const __m128i width = _mm_set1_epi32(s.maxX - s.minX + 1);
    std::uint64_t tested = 0;
    std::uint64_t written = 0;
    for (int y = top; y <= bottom; ++y) {
        std::uint8_t* line = c.colourBits + static_cast<std::ptrdiff_t>(y) * c.colourPitch;
        std::uint8_t* depthLine = kDepth || kStencil
                                      ? c.depthBits + static_cast<std::ptrdiff_t>(y) * c.depthPitch
                                      : nullptr;
        __m128i e0 = rowEdge[0];
        __m128i e1 = rowEdge[1];
        __m128i e2 = rowEdge[2];
        __m128i column = lanes;
        for (std::int64_t x0 = s.minX; x0 <= s.maxX; x0 += kRowChunk) {
            const __m128i inside = _mm_and_si128(
                _mm_and_si128(_mm_cmpgt_epi32(e0, limit[0]), _mm_cmpgt_epi32(e1, limit[1])),
                _mm_and_si128(_mm_cmpgt_epi32(e2, limit[2]), _mm_cmpgt_epi32(width, column)));
            const int covered = _mm_movemask_ps(_mm_castsi128_ps(inside));
            if (covered != 0) {
                tested += kLanesSet[covered];
                written += GouraudChunk<kDepth, kD16, kBlend, kArgb, kStencil>(
                    c, p, line, depthLine, x0, BlockWeights(e2, p.invArea),
                    BlockWeights(e0, p.invArea), inside, x0 <= wholeEnd);
            }
            e0 = _mm_add_epi32(e0, stepX[0]);
            e1 = _mm_add_epi32(e1, stepX[1]);
            e2 = _mm_add_epi32(e2, stepX[2]);
            column = _mm_add_epi32(column, _mm_set1_epi32(kRowChunk));
        }
        for (int k = 0; k < 3; ++k) {
            rowEdge[k] = _mm_add_epi32(rowEdge[k], stepY[k]);
        }
    }
    counters.tested += tested;
    counters.written += written;
}

#define AMV_AVX2 __attribute__((target("avx2")))

AMV_AVX2 inline __m256i CompareLanes8(CompareFunc func, __m256i lhs, __m256i rhs) {
    const __m256i all = _mm256_set1_epi32(-1);
    switch (func) {
    case CompareFunc::Never:
        return _mm256_setzero_si256();
    case CompareFunc::Less:
        return _mm256_cmpgt_epi32(rhs, lhs);
    case CompareFunc::Equal:
        return _mm256_cmpeq_epi32(lhs, rhs);
    case CompareFunc::LessEqual:
        return _mm256_andnot_si256(_mm256_cmpgt_epi32(lhs, rhs), all);
    case CompareFunc::Greater:
        return _mm256_cmpgt_epi32(lhs, rhs);
    case CompareFunc::NotEqual:
        return _mm256_andnot_si256(_mm256_cmpeq_epi32(lhs, rhs), all);
    case CompareFunc::GreaterEqual:
        return _mm256_andnot_si256(_mm256_cmpgt_epi32(rhs, lhs), all);
    case CompareFunc::Always:
        break;
    }
    return all;
}

AMV_AVX2 inline __m256 BlockWeights8(__m256i edge, __m256d invArea) {
    const __m128 lo =
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(edge)), invArea));
    const __m128 hi = _mm256_cvtpd_ps(
        _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(edge, 1)), invArea));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

AMV_AVX2 inline __m256i QuantiseDepth8(__m256 z, double top = 16777215.0) {
    const __m256d scale = _mm256_set1_pd(top);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m128i lo = _mm256_cvttpd_epi32(
        _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(z)), scale), half));
    const __m128i hi = _mm256_cvttpd_epi32(
        _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(z, 1)), scale), half));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// GouraudBlock's form eight pixels at a time, for unblended targets with 32-bit depth or none;
// the same operations in the same order, so the same bytes. Chunks that would reach past the
// row go four pixels at a time.
template <bool kDepth, bool kArgb>
AMV_AVX2 void GouraudBlockAvx2(const RasterContext& c, const GouraudPlanes& p,
                               const Rasterizer::Setup& s, int top, int bottom,
                               RasterCounters& counters) {
    constexpr int kChunk = 8;
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i rowEdge[3];
    __m256i stepX[3];
    __m256i stepY[3];
    __m256i limit[3];
    for (int k = 0; k < 3; ++k) {
        const std::int64_t start = s.e0[k] + s.ex[k] * s.minX + s.ey[k] * top;
        const auto ex = static_cast<std::int32_t>(s.ex[k]);
        rowEdge[k] = _mm256_add_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(start)),
                                      _mm256_mullo_epi32(lanes, _mm256_set1_epi32(ex)));
        stepX[k] = _mm256_set1_epi32(kChunk * ex);
        stepY[k] = _mm256_set1_epi32(static_cast<std::int32_t>(s.ey[k]));
        limit[k] = _mm256_set1_epi32(static_cast<std::int32_t>(-s.bias[k]));
    }
    const __m256d invArea = _mm256_broadcastsd_pd(p.invArea);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 z0 = _mm256_broadcastss_ps(p.z0);
    const __m256 dz1 = _mm256_broadcastss_ps(p.dz1);
    const __m256 dz2 = _mm256_broadcastss_ps(p.dz2);
    const __m256 iw0 = _mm256_broadcastss_ps(p.iw0);
    const __m256 diw1 = _mm256_broadcastss_ps(p.diw1);
    const __m256 diw2 = _mm256_broadcastss_ps(p.diw2);
    const __m256 affineW = _mm256_broadcastss_ps(p.w);
    __m256 q0[4];
    __m256 d1[4];
    __m256 d2[4];
    for (int k = 0; k < 4; ++k) {
        q0[k] = _mm256_broadcastss_ps(p.q0[k]);
        d1[k] = _mm256_broadcastss_ps(p.d1[k]);
        d2[k] = _mm256_broadcastss_ps(p.d2[k]);
    }
    const __m256 scale = _mm256_set1_ps(255.0f);
    const __m256 round = _mm256_set1_ps(0.5f);
    const CompareFunc depthFunc = c.state->depthFunc;
    const bool depthWrite = c.depthWrite;
    const std::int64_t wholeEnd = static_cast<std::int64_t>(c.rowPixels) - kChunk;
    const std::int64_t halfEnd = static_cast<std::int64_t>(c.rowPixels) - kChunk / 2;
    // In locals: the stores to the targets could alias the record, which would be read again
    // for every chunk.
    const std::int64_t minX = s.minX;
    const std::int64_t maxX = s.maxX;
    const bool affine = p.affine;
    const __m256i width = _mm256_set1_epi32(s.maxX - s.minX + 1);
    std::uint64_t tested = 0;
    std::uint64_t written = 0;
    for (int y = top; y <= bottom; ++y) {
        std::uint8_t* line = c.colourBits + static_cast<std::ptrdiff_t>(y) * c.colourPitch;
        std::uint8_t* depthLine =
            kDepth ? c.depthBits + static_cast<std::ptrdiff_t>(y) * c.depthPitch : nullptr;
        __m256i e0 = rowEdge[0];
        __m256i e1 = rowEdge[1];
        __m256i e2 = rowEdge[2];
        __m256i column = lanes;
        for (std::int64_t x0 = minX; x0 <= maxX; x0 += kChunk) {
            const __m256i inside =
                _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(e0, limit[0]),
                                                  _mm256_cmpgt_epi32(e1, limit[1])),
                                 _mm256_and_si256(_mm256_cmpgt_epi32(e2, limit[2]),
                                                  _mm256_cmpgt_epi32(width, column)));
            const int covered = _mm256_movemask_ps(_mm256_castsi256_ps(inside));
            if (covered != 0) {
                tested += static_cast<std::uint64_t>(__builtin_popcount(covered));
                const __m256 f1 = BlockWeights8(e2, invArea);
                const __m256 f2 = BlockWeights8(e0, invArea);
                if (x0 <= wholeEnd) {
                    const __m256 w =
                        affine ? affineW
                               : _mm256_div_ps(
                                     one, _mm256_add_ps(_mm256_add_ps(iw0, _mm256_mul_ps(f1, diw1)),
                                                        _mm256_mul_ps(f2, diw2)));
                    __m256i unorm[4];
                    for (int k = 0; k < 4; ++k) {
                        __m256 channel = _mm256_mul_ps(
                            _mm256_add_ps(_mm256_add_ps(q0[k], _mm256_mul_ps(f1, d1[k])),
                                          _mm256_mul_ps(f2, d2[k])),
                            w);
                        channel = _mm256_min_ps(_mm256_max_ps(channel, zero), one); // NaN too
                        unorm[k] = _mm256_cvttps_epi32(
                            _mm256_add_ps(_mm256_mul_ps(channel, scale), round));
                    }
                    const __m256i alpha = kArgb ? _mm256_slli_epi32(unorm[3], 24)
                                                : _mm256_set1_epi32(static_cast<int>(0xff000000u));
                    const __m256i argb =
                        _mm256_or_si256(_mm256_or_si256(alpha, _mm256_slli_epi32(unorm[0], 16)),
                                        _mm256_or_si256(_mm256_slli_epi32(unorm[1], 8), unorm[2]));
                    __m256i pass = inside;
                    if constexpr (kDepth) {
                        __m256 z = _mm256_add_ps(_mm256_add_ps(z0, _mm256_mul_ps(f1, dz1)),
                                                 _mm256_mul_ps(f2, dz2));
                        z = _mm256_min_ps(_mm256_max_ps(z, zero), one); // NaN too
                        const __m256i depth = QuantiseDepth8(z);
                        std::uint8_t* depthAt = depthLine + x0 * 4;
                        const __m256i words =
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(depthAt));
                        pass = _mm256_and_si256(
                            pass, CompareLanes8(depthFunc, depth, _mm256_srli_epi32(words, 8)));
                        if (depthWrite) {
                            const __m256i updated =
                                _mm256_or_si256(_mm256_slli_epi32(depth, 8),
                                                _mm256_and_si256(words, _mm256_set1_epi32(0xff)));
                            _mm256_storeu_si256(reinterpret_cast<__m256i*>(depthAt),
                                                _mm256_blendv_epi8(words, updated, pass));
                        }
                    }
                    std::uint8_t* pixels = line + x0 * 4;
                    const __m256i old =
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels),
                                        _mm256_blendv_epi8(old, argb, pass));
                    written += static_cast<std::uint64_t>(
                        __builtin_popcount(_mm256_movemask_ps(_mm256_castsi256_ps(pass))));
                } else {
                    for (int half = 0; half < 2; ++half) {
                        const __m128i cover = half == 0 ? _mm256_castsi256_si128(inside)
                                                        : _mm256_extracti128_si256(inside, 1);
                        const std::int64_t at = x0 + half * (kChunk / 2);
                        if (_mm_movemask_ps(_mm_castsi128_ps(cover)) != 0) {
                            written += GouraudChunk<kDepth, false, false, kArgb>(
                                c, p, line, depthLine, at,
                                half == 0 ? _mm256_castps256_ps128(f1)
                                          : _mm256_extractf128_ps(f1, 1),
                                half == 0 ? _mm256_castps256_ps128(f2)
                                          : _mm256_extractf128_ps(f2, 1),
                                cover, at <= halfEnd);
                        }
                    }
                }
            }
            e0 = _mm256_add_epi32(e0, stepX[0]);
            e1 = _mm256_add_epi32(e1, stepX[1]);
            e2 = _mm256_add_epi32(e2, stepX[2]);
            column = _mm256_add_epi32(column, _mm256_set1_epi32(kChunk));
        }
        for (int k = 0; k < 3; ++k) {
            rowEdge[k] = _mm256_add_epi32(rowEdge[k], stepY[k]);
        }
    }
    counters.tested += tested;
    counters.written += written;
}

// Eight lanes of single-precision weights from the edge values at x + 0 to x + 7, as
// LaneWeights has them.
AMV_AVX2 inline __m256 RowWeights8(__m256d rowValue, __m256d step, __m256d invArea, __m256d x,
                                   __m256d laneLo, __m256d laneHi) {
    const __m256d xa = _mm256_add_pd(x, laneLo);
    const __m256d xb = _mm256_add_pd(x, laneHi);
    const __m128 a =
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_add_pd(rowValue, _mm256_mul_pd(step, xa)), invArea));
    const __m128 b =
        _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_add_pd(rowValue, _mm256_mul_pd(step, xb)), invArea));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(a), b, 1);
}

// Writes pixel to the lanes of eight 32-bit pixels where pass is set, and counts them. No
// read of the old pixels: a store that misses the cache holds up nothing after it, a load does.
AMV_AVX2 inline std::uint64_t StorePassing(std::uint8_t* pixels, __m256i pixel, __m256i pass) {
    const int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(pass));
    if (lanes == 0xff) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), pixel);
    } else if (lanes != 0) {
        _mm256_maskstore_epi32(reinterpret_cast<int*>(pixels), pass, pixel);
    }
    return static_cast<std::uint64_t>(__builtin_popcount(static_cast<unsigned>(lanes)));
}

// ConstantRow's form eight pixels at a time for 32-bit depth, the same operations lane by
// lane (the weights from double-precision edge values, as LaneWeights has them).
template <bool kColour, bool kD16>
AMV_AVX2 std::uint64_t ConstantSpanAvx2(const RasterContext& c, const GouraudPlanes& p,
                                        std::int64_t lo, std::int64_t hi, int y,
                                        const std::int64_t row[3]) {
    constexpr int kChunk = 8;
    std::uint8_t* line =
        kColour ? c.colourBits + static_cast<std::ptrdiff_t>(y) * c.colourPitch : nullptr;
    std::uint8_t* depthLine = c.depthBits + static_cast<std::ptrdiff_t>(y) * c.depthPitch;
    const __m256d row2 = _mm256_set1_pd(static_cast<double>(row[2]));
    const __m256d row0 = _mm256_set1_pd(static_cast<double>(row[0]));
    const __m256d ex2 = _mm256_broadcastsd_pd(p.ex2);
    const __m256d ex0 = _mm256_broadcastsd_pd(p.ex0);
    const __m256d invArea = _mm256_broadcastsd_pd(p.invArea);
    const __m256d laneLo = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    const __m256d laneHi = _mm256_setr_pd(4.0, 5.0, 6.0, 7.0);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 z0 = _mm256_broadcastss_ps(p.z0);
    const __m256 dz1 = _mm256_broadcastss_ps(p.dz1);
    const __m256 dz2 = _mm256_broadcastss_ps(p.dz2);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i pixel = _mm256_set1_epi32(static_cast<int>(c.constantPixel));
    const std::uint32_t constant = c.constantPixel;
    const CompareFunc depthFunc = c.state->depthFunc;
    const bool depthWrite = c.depthWrite;
    const std::int64_t wholeEnd = static_cast<std::int64_t>(c.rowPixels) - kChunk;
    std::uint64_t written = 0;
    for (std::int64_t x0 = lo; x0 <= hi; x0 += kChunk) {
        const int n = static_cast<int>(x0 + kChunk - 1 < hi ? kChunk : hi - x0 + 1);
        const __m256d x = _mm256_set1_pd(static_cast<double>(x0));
        const __m256 f1 = RowWeights8(row2, ex2, invArea, x, laneLo, laneHi);
        const __m256 f2 = RowWeights8(row0, ex0, invArea, x, laneLo, laneHi);
        __m256 z = _mm256_add_ps(_mm256_add_ps(z0, _mm256_mul_ps(f1, dz1)), _mm256_mul_ps(f2, dz2));
        z = _mm256_min_ps(_mm256_max_ps(z, zero), one); // NaN too
        const __m256i depth = QuantiseDepth8(z, kD16 ? 65535.0 : 16777215.0);
        const __m256i cover = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lanes);
        if (kD16 && x0 <= wholeEnd) {
            std::uint8_t* depthAt = depthLine + x0 * 2;
            const __m128i stored16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depthAt));
            const __m256i words = _mm256_cvtepu16_epi32(stored16);
            const __m256i pass = _mm256_and_si256(cover, CompareLanes8(depthFunc, depth, words));
            if (depthWrite) {
                const __m256i updated = _mm256_blendv_epi8(words, depth, pass);
                // Values up to 65535 pack back unchanged.
                const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(updated),
                                                        _mm256_extracti128_si256(updated, 1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(depthAt), packed);
            }
            if constexpr (kColour) {
                written += StorePassing(line + x0 * 4, pixel, pass);
            }
            continue;
        }
        if (!kD16 && x0 <= wholeEnd) {
            std::uint8_t* depthAt = depthLine + x0 * 4;
            const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(depthAt));
            const __m256i pass = _mm256_and_si256(
                cover, CompareLanes8(depthFunc, depth, _mm256_srli_epi32(words, 8)));
            if (depthWrite) {
                const __m256i updated = _mm256_or_si256(
                    _mm256_slli_epi32(depth, 8), _mm256_and_si256(words, _mm256_set1_epi32(0xff)));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(depthAt),
                                    _mm256_blendv_epi8(words, updated, pass));
            }
            if constexpr (kColour) {
                written += StorePassing(line + x0 * 4, pixel, pass);
            }
            continue;
        }
        alignas(32) std::uint32_t depthLanes[kChunk];
        _mm256_store_si256(reinterpret_cast<__m256i*>(depthLanes), depth);
        for (int i = 0; i < n; ++i) {
            const std::int64_t px = x0 + i;
            if (!DepthPassesQuantised(c, depthLine + px * (kD16 ? 2 : 4), kD16, depthLanes[i])) {
                continue;
            }
            if constexpr (kColour) {
                std::memcpy(line + px * 4, &constant, sizeof constant);
                ++written;
            }
        }
    }
    return written;
}

// Pixel x's depth on row y as the lanes compute it, before it is clamped.
AMV_AVX2 inline float ConstantDepthAt(const GouraudPlanes& p, const std::int64_t row[3],
                                      std::int64_t x) {
    const double invArea = _mm_cvtsd_f64(p.invArea);
    const auto f1 = static_cast<float>(
        (static_cast<double>(row[2]) + _mm_cvtsd_f64(p.ex2) * static_cast<double>(x)) * invArea);
    const auto f2 = static_cast<float>(
        (static_cast<double>(row[0]) + _mm_cvtsd_f64(p.ex0) * static_cast<double>(x)) * invArea);
    return _mm_cvtss_f32(p.z0) + f1 * _mm_cvtss_f32(p.dz1) + f2 * _mm_cvtss_f32(p.dz2);
}

inline std::uint32_t QuantiseClamped(float z, double top) {
    const float clamped = z < 0.0f ? 0.0f : (z > 1.0f ? 1.0f : z);
    return static_cast<std::uint32_t>(static_cast<double>(clamped) * top + 0.5);
}

// The largest depth stored on pixels [left, right] of a depth row, in quantised units.
template <bool kD16>
AMV_AVX2 std::uint32_t StoredRunMax(const std::uint8_t* depthLine, std::int64_t left,
                                    std::int64_t right) {
    std::uint32_t largest = 0;
    if constexpr (kD16) {
        for (std::int64_t x = left; x <= right; ++x) {
            std::uint16_t v;
            std::memcpy(&v, depthLine + x * 2, sizeof v);
            largest = std::max<std::uint32_t>(largest, v);
        }
    } else {
        for (std::int64_t x = left; x <= right; ++x) {
            std::uint32_t v;
            std::memcpy(&v, depthLine + x * 4, sizeof v);
            largest = std::max(largest, v >> 8);
        }
    }
    return largest;
}

// A span's depth is a plane along the row, so its ends hold its nearest and farthest values;
// the slack covers the lanes' rounding, far above it and far below a 16-bit step's worth of
// what it could hide.
constexpr float kDepthBoundSlack = 1e-5f;

template <bool kColour, bool kD16>
AMV_AVX2 void ConstantRowAvx2(const RasterContext& c, const GouraudPlanes& p, std::int64_t lo,
                              std::int64_t hi, int y, const std::int64_t row[3],
                              RasterCounters& counters) {
    std::uint64_t written = 0;
    if (c.depthBounds == nullptr) {
        written = ConstantSpanAvx2<kColour, kD16>(c, p, lo, hi, y, row);
    } else {
        DepthBounds& bounds = *c.depthBounds;
        std::uint32_t* runs = bounds.Row(y);
        const std::uint8_t* depthLine = c.depthBits + static_cast<std::ptrdiff_t>(y) * c.depthPitch;
        const double top = kD16 ? 65535.0 : 16777215.0;
        const bool orEqual = c.state->depthFunc == CompareFunc::LessEqual;
        const std::int64_t width = bounds.Width();
        for (std::int64_t a = lo; a <= hi;) {
            const std::int64_t run = a >> DepthBounds::kRunShift;
            const std::int64_t runLeft = run << DepthBounds::kRunShift;
            const std::int64_t runRight =
                std::min<std::int64_t>(runLeft + DepthBounds::kRunPixels, width) - 1;
            const std::int64_t b = std::min(hi, runRight);
            const float za = ConstantDepthAt(p, row, a);
            const float zb = ConstantDepthAt(p, row, b);
            if (za != za || zb != zb) {
                written += ConstantSpanAvx2<kColour, kD16>(c, p, a, b, y, row);
                a = b + 1;
                continue;
            }
            const std::uint32_t nearest = QuantiseClamped(std::min(za, zb) - kDepthBoundSlack, top);
            std::uint32_t bound = runs[run] & DepthBounds::kValueMask;
            if ((orEqual ? nearest <= bound : nearest < bound) &&
                (runs[run] & DepthBounds::kExact) == 0) {
                bound = StoredRunMax<kD16>(depthLine, runLeft, runRight);
                runs[run] = bound | DepthBounds::kExact;
            }
            if (orEqual ? nearest > bound : nearest >= bound) {
                // Behind all that is stored there: every pixel fails.
                a = b + 1;
                continue;
            }
            written += ConstantSpanAvx2<kColour, kD16>(c, p, a, b, y, row);
            if (c.depthWrite) {
                // Drawn over whole, each pixel now holds its own new depth or a nearer one; in
                // part, the bound still holds but may no longer be reached.
                const std::uint32_t farthest =
                    a == runLeft && b == runRight
                        ? QuantiseClamped(std::max(za, zb) + kDepthBoundSlack, top)
                        : bound;
                runs[run] = std::min(bound, farthest);
            }
            a = b + 1;
        }
    }
    counters.tested += static_cast<std::uint64_t>(hi - lo + 1);
    counters.written += written;
}

template <bool kDepth, bool kD16, bool kStencil = false>
void GouraudRowBy(const RasterContext& c, const GouraudPlanes& planes, std::int64_t lo,
                  std::int64_t hi, int y, const std::int64_t row[3], RasterCounters& counters) {
    const bool blend = c.state->blendEnable;
    const bool argb = c.colourFormat == ColourFormat::A8R8G8B8;
    if (blend) {
        (argb ? GouraudRow<kDepth, kD16, true, true, kStencil>
              : GouraudRow<kDepth, kD16, true, false, kStencil>)(c, planes, lo, hi, y, row,
                                                                 counters);
    } else {
        (argb ? GouraudRow<kDepth, kD16, false, true, kStencil>
              : GouraudRow<kDepth, kD16, false, false, kStencil>)(c, planes, lo, hi, y, row,
                                                                  counters);
    }
}

template <bool kDepth, bool kD16, bool kStencil = false>
void GouraudBlockBy(const RasterContext& c, const GouraudPlanes& planes, const Rasterizer::Setup& s,
                    int top, int bottom, RasterCounters& counters) {
    const bool blend = c.state->blendEnable;
    const bool argb = c.colourFormat == ColourFormat::A8R8G8B8;
    if (blend) {
        (argb ? GouraudBlock<kDepth, kD16, true, true, kStencil>
              : GouraudBlock<kDepth, kD16, true, false, kStencil>)(c, planes, s, top, bottom,
                                                                   counters);
    } else {
        (argb ? GouraudBlock<kDepth, kD16, false, true, kStencil>
              : GouraudBlock<kDepth, kD16, false, false, kStencil>)(c, planes, s, top, bottom,
                                                                    counters);
    }
}

void PixelPipe::ShadeGouraud(std::int64_t lo, std::int64_t hi, int y, const std::int64_t row[3]) {
    const RasterContext& c = m_context;
    if (c.stencilTest) {
        // The stencil lives beside 24-bit depth.
        (c.depthTest ? GouraudRowBy<true, false, true>
                     : GouraudRowBy<false, false, true>)(c, m_planes, lo, hi, y, row, m_counters);
    } else if (!c.depthTest) {
        GouraudRowBy<false, false>(c, m_planes, lo, hi, y, row, m_counters);
    } else if (c.depthFormat == DepthFormat::D16) {
        GouraudRowBy<true, true>(c, m_planes, lo, hi, y, row, m_counters);
    } else {
        GouraudRowBy<true, false>(c, m_planes, lo, hi, y, row, m_counters);
    }
}

void PixelPipe::ShadeGouraudBlock(const Rasterizer::Setup& s, int top, int bottom) {
    const RasterContext& c = m_context;
    if (c.stencilTest) {
        (c.depthTest ? GouraudBlockBy<true, false, true>
                     : GouraudBlockBy<false, false, true>)(c, m_planes, s, top, bottom, m_counters);
        return;
    }
    if (m_wide && !c.formed && !c.state->blendEnable &&
        (!c.depthTest || c.depthFormat != DepthFormat::D16)) {
        const bool argb = c.colourFormat == ColourFormat::A8R8G8B8;
        if (c.depthTest) {
            (argb ? GouraudBlockAvx2<true, true>
                  : GouraudBlockAvx2<true, false>)(c, m_planes, s, top, bottom, m_counters);
        } else {
            (argb ? GouraudBlockAvx2<false, true>
                  : GouraudBlockAvx2<false, false>)(c, m_planes, s, top, bottom, m_counters);
        }
        return;
    }
    if (!c.depthTest) {
        GouraudBlockBy<false, false>(c, m_planes, s, top, bottom, m_counters);
    } else if (c.depthFormat == DepthFormat::D16) {
        GouraudBlockBy<true, true>(c, m_planes, s, top, bottom, m_counters);
    } else {
        GouraudBlockBy<true, false>(c, m_planes, s, top, bottom, m_counters);
    }
}

// A constant colour's row under the depth test: Shade's depth steps four pixels at a time (the
// weights and depth of each lane exactly a pixel's), the colour the draw's fixed bytes. Lanes past
// the row's end and 16-bit depth go a pixel at a time.
template <bool kD16, bool kColour>
void ConstantRow(const RasterContext& c, const GouraudPlanes& p, std::int64_t lo, std::int64_t hi,
                 int y, const std::int64_t row[3], RasterCounters& counters) {
    constexpr int kRowChunk = 4;
    std::uint8_t* line =
        kColour ? c.colourBits + static_cast<std::ptrdiff_t>(y) * c.colourPitch : nullptr;
    std::uint8_t* depthLine = c.depthBits + static_cast<std::ptrdiff_t>(y) * c.depthPitch;
    const __m128d row2 = _mm_set1_pd(static_cast<double>(row[2]));
    const __m128d row0 = _mm_set1_pd(static_cast<double>(row[0]));
    const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
    const __m128i pixel = _mm_set1_epi32(static_cast<int>(c.constantPixel));
    const std::uint32_t constant = c.constantPixel;
    const CompareFunc depthFunc = c.state->depthFunc;
    const bool depthWrite = c.depthWrite;
    const std::int64_t wholeEnd = static_cast<std::int64_t>(c.rowPixels) - kRowChunk;
    std::uint64_t written = 0;
    for (std::int64_t x0 = lo; x0 <= hi; x0 += kRowChunk) {
        const int n = static_cast<int>(x0 + kRowChunk - 1 < hi ? kRowChunk : hi - x0 + 1);
        const __m128i cover = _mm_cmplt_epi32(lanes, _mm_set1_epi32(n));
        __m128i pass = cover;
        const auto x = static_cast<double>(x0);
        const __m128d xLo = _mm_set_pd(x + 1.0, x);
        const __m128d xHi = _mm_set_pd(x + 3.0, x + 2.0);
        const __m128 f1 = LaneWeights(row2, p.ex2, p.invArea, xLo, xHi);
        const __m128 f2 = LaneWeights(row0, p.ex0, p.invArea, xLo, xHi);
        const __m128i depth = QuantiseDepthLanes(
            _mm_add_ps(_mm_add_ps(p.z0, _mm_mul_ps(f1, p.dz1)), _mm_mul_ps(f2, p.dz2)),
            kD16 ? 65535.0 : 16777215.0);
        if (x0 <= wholeEnd && !kD16) {
            std::uint8_t* depthAt = depthLine + x0 * 4;
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depthAt));
            pass = _mm_and_si128(pass, CompareLanes(depthFunc, depth, _mm_srli_epi32(words, 8)));
            if (depthWrite) {
                const __m128i updated = _mm_or_si128(_mm_slli_epi32(depth, 8),
                                                     _mm_and_si128(words, _mm_set1_epi32(0xff)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(depthAt), Select(pass, updated, words));
            }
            if constexpr (kColour) {
                std::uint8_t* pixels = line + x0 * 4;
                const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), Select(pass, pixel, old));
                written += kLanesSet[_mm_movemask_ps(_mm_castsi128_ps(pass))];
            }
            continue;
        }
        alignas(16) std::uint32_t depthLanes[kRowChunk];
        _mm_store_si128(reinterpret_cast<__m128i*>(depthLanes), depth);
        for (int i = 0; i < n; ++i) {
            const std::int64_t px = x0 + i;
            if (!DepthPassesQuantised(c, depthLine + px * (kD16 ? 2 : 4), kD16, depthLanes[i])) {
                continue;
            }
            if constexpr (kColour) {
                std::memcpy(line + px * 4, &constant, sizeof constant);
                ++written;
            }
        }
    }
    counters.tested += static_cast<std::uint64_t>(hi - lo + 1);
    counters.written += written;
}

// A constant colour's row with nothing to test: every pixel takes the draw's bytes. Shadow
// casters over a map that keeps no depth come this way, many rows of them over one another.
void ConstantFill(const RasterContext& c, std::int64_t lo, std::int64_t hi, int y,
                  RasterCounters& counters) {
    std::uint8_t* pixels = c.colourBits + static_cast<std::ptrdiff_t>(y) * c.colourPitch + lo * 4;
    const __m128i pixel = _mm_set1_epi32(static_cast<int>(c.constantPixel));
    const std::int64_t count = hi - lo + 1;
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i * 4), pixel);
    }
    for (; i < count; ++i) {
        std::memcpy(pixels + i * 4, &c.constantPixel, sizeof c.constantPixel);
    }
    counters.tested += static_cast<std::uint64_t>(count);
    counters.written += static_cast<std::uint64_t>(count);
}

void PixelPipe::ShadeConstant(std::int64_t lo, std::int64_t hi, int y, const std::int64_t row[3]) {
    const RasterContext& c = m_context;
    if (!c.depthTest) {
        if (c.constantWrites) {
            ConstantFill(c, lo, hi, y, m_counters);
        } else {
            m_counters.tested += static_cast<std::uint64_t>(hi - lo + 1);
        }
        return;
    }
    if (m_wide) {
        const bool d16 = c.depthFormat == DepthFormat::D16;
        if (c.constantWrites) {
            (d16 ? ConstantRowAvx2<true, true> : ConstantRowAvx2<true, false>)(c, m_planes, lo, hi,
                                                                               y, row, m_counters);
        } else {
            (d16 ? ConstantRowAvx2<false, true>
                 : ConstantRowAvx2<false, false>)(c, m_planes, lo, hi, y, row, m_counters);
        }
        return;
    }
    if (c.depthFormat == DepthFormat::D16) {
        (c.constantWrites ? ConstantRow<true, true> : ConstantRow<true, false>)(c, m_planes, lo, hi,
                                                                                y, row, m_counters);
    } else {
        (c.constantWrites ? ConstantRow<false, true>
                          : ConstantRow<false, false>)(c, m_planes, lo, hi, y, row, m_counters);
    }
}

// ApplyStencilOp on four stored stencil values (0 to 255 in 32-bit lanes).
inline __m128i StencilOpLanes(StencilOp op, __m128i value, std::uint32_t ref) {
    const __m128i byte = _mm_set1_epi32(0xff);
    const __m128i one = _mm_set1_epi32(1);
    switch (op) {
    case StencilOp::Keep:
        break;
    case StencilOp::Zero:
        return _mm_setzero_si128();
    case StencilOp::Replace:
        return _mm_set1_epi32(static_cast<int>(ref & 0xffu));
    case StencilOp::IncrSat:
        // At 255 the comparison's -1 takes the step back.
        return _mm_add_epi32(_mm_add_epi32(value, one), _mm_cmpeq_epi32(value, byte));
    case StencilOp::DecrSat:
        return _mm_sub_epi32(_mm_sub_epi32(value, one),
                             _mm_cmpeq_epi32(value, _mm_setzero_si128()));
    case StencilOp::Invert:
        return _mm_xor_si128(value, byte);
    case StencilOp::Incr:
        return _mm_and_si128(_mm_add_epi32(value, one), byte);
    case StencilOp::Decr:
        return _mm_and_si128(_mm_sub_epi32(value, one), byte);
    }
    return value;
}

// A row of a draw that changes only the stencil and the depth: Shade's tests and Finish's
// stencil and depth writes four pixels at a time, with no colour made. The stencil lives beside
// 24-bit depth, so every word is 32 bits; lanes past the row's end go a pixel at a time.
void StencilRow(const RasterContext& c, const GouraudPlanes& p, const StencilFace& face,
                std::int64_t lo, std::int64_t hi, int y, const std::int64_t row[3],
                RasterCounters& counters) {
    constexpr int kRowChunk = 4;
    const PipelineState& st = *c.state;
    std::uint8_t* depthLine = c.depthBits + static_cast<std::ptrdiff_t>(y) * c.depthPitch;
    const __m128d row2 = _mm_set1_pd(static_cast<double>(row[2]));
    const __m128d row0 = _mm_set1_pd(static_cast<double>(row[0]));
    const __m128i lanes = _mm_set_epi32(3, 2, 1, 0);
    const __m128i low = _mm_set1_epi32(0xff);
    const __m128i stencilMask = _mm_set1_epi32(static_cast<int>(p.stencilMask));
    const __m128i stencilRef = _mm_set1_epi32(static_cast<int>(p.stencilRef));
    const std::uint32_t writeMask = st.stencilWriteMask & 0xffu;
    const __m128i writeLanes = _mm_set1_epi32(static_cast<int>(writeMask));
    const bool depthTest = c.depthTest;
    const bool depthWrite = c.depthWrite;
    const std::int64_t wholeEnd = static_cast<std::int64_t>(c.rowPixels) - kRowChunk;
    for (std::int64_t x0 = lo; x0 <= hi; x0 += kRowChunk) {
        const int n = static_cast<int>(x0 + kRowChunk - 1 < hi ? kRowChunk : hi - x0 + 1);
        __m128i depth = _mm_setzero_si128();
        if (depthTest) {
            const auto x = static_cast<double>(x0);
            const __m128d xLo = _mm_set_pd(x + 1.0, x);
            const __m128d xHi = _mm_set_pd(x + 3.0, x + 2.0);
            const __m128 f1 = LaneWeights(row2, p.ex2, p.invArea, xLo, xHi);
            const __m128 f2 = LaneWeights(row0, p.ex0, p.invArea, xLo, xHi);
            depth = QuantiseDepthLanes(
                _mm_add_ps(_mm_add_ps(p.z0, _mm_mul_ps(f1, p.dz1)), _mm_mul_ps(f2, p.dz2)),
                16777215.0);
        }
        std::uint8_t* depthAt = depthLine + x0 * 4;
        if (x0 <= wholeEnd) {
            const __m128i cover = _mm_cmplt_epi32(lanes, _mm_set1_epi32(n));
            const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depthAt));
            const __m128i stencil = _mm_and_si128(words, low);
            const __m128i stencilPass =
                CompareLanes(face.func, stencilRef, _mm_and_si128(stencil, stencilMask));
            const __m128i depthPass =
                depthTest ? CompareLanes(st.depthFunc, depth, _mm_srli_epi32(words, 8))
                          : _mm_set1_epi32(-1);
            const __m128i chosen =
                Select(stencilPass,
                       Select(depthPass, StencilOpLanes(face.pass, stencil, st.stencilRef),
                              StencilOpLanes(face.depthFail, stencil, st.stencilRef)),
                       StencilOpLanes(face.fail, stencil, st.stencilRef));
            const __m128i updated = _mm_or_si128(_mm_andnot_si128(writeLanes, stencil),
                                                 _mm_and_si128(chosen, writeLanes));
            __m128i result = _mm_or_si128(_mm_andnot_si128(low, words), updated);
            if (depthWrite) {
                result = Select(_mm_and_si128(stencilPass, depthPass),
                                _mm_or_si128(_mm_slli_epi32(depth, 8), updated), result);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(depthAt), Select(cover, result, words));
            continue;
        }
        alignas(16) std::uint32_t depthLanes[kRowChunk];
        _mm_store_si128(reinterpret_cast<__m128i*>(depthLanes), depth);
        for (int i = 0; i < n; ++i) {
            std::uint8_t* depthPixel = depthAt + i * 4;
            std::uint32_t word;
            std::memcpy(&word, depthPixel, sizeof word);
            const std::uint32_t stencil = word & 0xffu;
            const bool stencilPass = Compare(face.func, p.stencilRef, stencil & p.stencilMask);
            const bool depthPass = !depthTest || Compare(st.depthFunc, depthLanes[i], word >> 8);
            const StencilOp op =
                !stencilPass ? face.fail : (!depthPass ? face.depthFail : face.pass);
            const std::uint32_t updated =
                (stencil & ~writeMask) | (ApplyStencilOp(op, stencil, st.stencilRef) & writeMask);
            std::uint32_t result = (word & ~0xffu) | updated;
            if (depthWrite && stencilPass && depthPass) {
                result = (depthLanes[i] << 8) | updated;
            }
            std::memcpy(depthPixel, &result, sizeof result);
        }
    }
    counters.tested += static_cast<std::uint64_t>(hi - lo + 1);
}

void PixelPipe::ShadeStencil(std::int64_t lo, std::int64_t hi, int y, const std::int64_t row[3]) {
    StencilRow(m_context, m_planes, *m_face, lo, hi, y, row, m_counters);
}

// One edge's bound on a row's span, stepped from row to row with no division: for an edge
// whose x step is nonzero the bound is floor(n / d) (plus one for a left bound), where n moves
// by the same amount each row; that amount splits once into whole steps and a remainder.
struct EdgeBound {
    std::int64_t quotient = 0;
    std::int64_t remainder = 0;
    std::int64_t divisor = 1;
    std::int64_t stepQuotient = 0;
    std::int64_t stepRemainder = 0;

    void Start(std::int64_t n, std::int64_t d, std::int64_t step) {
        divisor = d;
        quotient = FloorDiv(n, d);
        remainder = n - quotient * d;
        stepQuotient = FloorDiv(step, d);
        stepRemainder = step - stepQuotient * d;
    }
    // Without a branch: the carry of a steep edge comes and goes from row to row.
    void Next() {
        remainder += stepRemainder;
        const std::int64_t carry = remainder >= divisor ? 1 : 0;
        quotient += stepQuotient + carry;
        remainder -= divisor & -carry;
    }
};

void DrawTriangle(PixelPipe& pipe, const Rasterizer::Setup& s, int rowBegin, int rowEnd) {
    const int top = s.minY > rowBegin ? s.minY : rowBegin;
    const int bottom = s.maxY < rowEnd - 1 ? s.maxY : rowEnd - 1;
    if (s.small && pipe.Gouraud()) {
        pipe.ShadeGouraudBlock(s, top, bottom);
        return;
    }
    // Pixel i of row j is inside edge k when biased = e0 + ey * j + bias + ex * i > 0: for
    // ex > 0 that is i >= floor(-biased / ex) + 1, for ex < 0 i <= floor((biased - 1) / -ex).
    EdgeBound bounds[3];
    std::int64_t row[3];
    for (int k = 0; k < 3; ++k) {
        row[k] = s.e0[k] + s.ey[k] * top;
        const std::int64_t biased = row[k] + s.bias[k];
        if (s.ex[k] > 0) {
            bounds[k].Start(-biased, s.ex[k], -s.ey[k]);
        } else if (s.ex[k] < 0) {
            bounds[k].Start(biased - 1, -s.ex[k], s.ey[k]);
        }
    }
    for (int j = top; j <= bottom; ++j) {
        if (j > top) {
            for (int k = 0; k < 3; ++k) {
                row[k] += s.ey[k];
                bounds[k].Next();
            }
        }
        std::int64_t lo = s.minX;
        std::int64_t hi = s.maxX;
        for (int k = 0; k < 3; ++k) {
            if (s.ex[k] > 0) {
                const std::int64_t from = bounds[k].quotient + 1;
                lo = from > lo ? from : lo;
            } else if (s.ex[k] < 0) {
                const std::int64_t to = bounds[k].quotient;
                hi = to < hi ? to : hi;
            } else if (row[k] + s.bias[k] <= 0) {
                hi = lo - 1;
            }
        }
        if (pipe.StencilOnly()) {
            if (lo <= hi) {
                pipe.ShadeStencil(lo, hi, j, row);
            }
            continue;
        }
        if (pipe.Spans()) {
            if (lo <= hi) {
                pipe.ShadeSpan(s, lo, hi, j, row);
            }
            continue;
        }
        if (pipe.Constant()) {
            if (lo <= hi) {
                pipe.ShadeConstant(lo, hi, j, row);
            }
            continue;
        }
        if (pipe.Gouraud()) {
            if (lo <= hi) {
                pipe.ShadeGouraud(lo, hi, j, row);
            }
            continue;
        }
        if (pipe.Runs()) {
            if (lo <= hi) {
                pipe.ShadeRun(s, lo, hi, j, row);
            }
            continue;
        }
        for (std::int64_t i = lo; i <= hi; ++i) {
            const std::int64_t e0 = row[0] + s.ex[0] * i;
            const std::int64_t e2 = row[2] + s.ex[2] * i;
            const auto f1 = static_cast<float>(static_cast<double>(e2) * s.invArea);
            const auto f2 = static_cast<float>(static_cast<double>(e0) * s.invArea);
            pipe.Shade(s, static_cast<int>(i), j, f1, f2);
        }
    }
}

void DrawLine(PixelPipe& pipe, const Rasterizer::Setup& s, int rowBegin, int rowEnd) {
    const std::int64_t half = kSubpixelOne / 2;
    const std::int64_t delta = s.majorDelta < 0 ? -s.majorDelta : s.majorDelta;
    const std::int64_t sign = s.majorDelta < 0 ? -1 : 1;
    for (int p = s.first;; p += s.step) {
        const std::int64_t along = static_cast<std::int64_t>(p) * kSubpixelOne - s.major0;
        const std::int64_t minor = s.minor0 + FloorDiv(along * s.minorDelta * sign, delta);
        const auto q = static_cast<int>(FloorDiv(minor + half, kSubpixelOne));
        const int x = s.xMajor ? p : q;
        const int y = s.xMajor ? q : p;
        if (y >= rowBegin && y < rowEnd && y >= s.minY && y <= s.maxY && x >= s.minX &&
            x <= s.maxX) {
            const auto t =
                static_cast<float>(static_cast<double>(along) / static_cast<double>(s.majorDelta));
            pipe.Shade(s, x, y, t, 0.0f);
        }
        if (p == s.last) {
            break;
        }
    }
}

// Whether a triangle of a draw that keeps run bounds lies behind what is stored over the whole
// of its bounds on rows [first, last], so that none of its pixels can pass: a pile of objects
// one behind another then costs no row stepping for the hidden ones.
bool HiddenByDepthBounds(const RasterContext& c, const Rasterizer::Setup& s, int first, int last) {
    DepthBounds& bounds = *c.depthBounds;
    const float z1 = s.z0 + s.dz1;
    const float z2 = s.z0 + s.dz2;
    const float nearestZ = std::min(s.z0, std::min(z1, z2));
    if (nearestZ != nearestZ || z1 != z1 || z2 != z2) {
        return false;
    }
    const double top = c.depthFormat == DepthFormat::D16 ? 65535.0 : 16777215.0;
    const std::uint32_t nearest = QuantiseClamped(nearestZ - kDepthBoundSlack, top);
    const bool orEqual = c.state->depthFunc == CompareFunc::LessEqual;
    const int runFirst = s.minX >> DepthBounds::kRunShift;
    const int runLast = std::min(s.maxX >> DepthBounds::kRunShift, bounds.RunsPerRow() - 1);
    if (runFirst < 0 || runFirst > runLast) {
        return false;
    }
    for (int y = first; y <= last; ++y) {
        const std::uint32_t* runs = bounds.Row(y);
        for (int run = runFirst; run <= runLast; ++run) {
            const std::uint32_t bound = runs[run] & DepthBounds::kValueMask;
            if (orEqual ? nearest <= bound : nearest < bound) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

void RasterizeSetups(const RasterContext& context, const Rasterizer::Setup* setups,
                     const std::uint32_t* order, std::size_t count, int rowBegin, int rowEnd,
                     RasterCounters& counters) {
    // Counted on this thread's own stack and added once: a count bumped per chunk on a cache
    // line another thread writes too halves both threads' speed.
    RasterCounters local;
    PixelPipe pipe(context, local);
    for (std::size_t n = 0; n < count; ++n) {
        const Rasterizer::Setup& s = setups[order != nullptr ? order[n] : n];
        const int first = s.minY > rowBegin ? s.minY : rowBegin;
        const int last = s.maxY < rowEnd - 1 ? s.maxY : rowEnd - 1;
        if (first > last) {
            continue;
        }
        if (context.depthBounds != nullptr && s.kind == PrimitiveKind::Triangle &&
            HiddenByDepthBounds(context, s, first, last)) {
            continue;
        }
        pipe.Begin(s);
        switch (s.kind) {
        case PrimitiveKind::Triangle:
            DrawTriangle(pipe, s, first, last + 1);
            break;
        case PrimitiveKind::Line:
            DrawLine(pipe, s, first, last + 1);
            break;
        case PrimitiveKind::Point:
            pipe.Shade(s, s.minX, s.minY, 0.0f, 0.0f);
            break;
        }
    }
    counters.Add(local);
}

} // namespace amv::gpu
