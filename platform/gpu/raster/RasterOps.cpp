/*
 * Works out how a pixel's colour mixes with the stored one, and which texture detail level a
 * pixel's coordinate rates call for. Blending takes two steps: MakeBlendSetup turns pipeline state
 * into a BlendSetup, then Blend uses that setup for each pixel, getting weights from Factors and
 * joining the terms with Combine. The level functions are separate from blending and end in a
 * base-two logarithm of the texel footprint. Nothing here keeps state between calls.
 */
#include "platform/gpu/raster/RasterOps.h"

#include "platform/gpu/raster/ColourCodec.h"
#include "platform/gpu/raster/LodMath.h"

#include <cmath>

namespace amv::gpu {

namespace {

// The four channel factors of one blend factor, in one pass.
void Factors(BlendFactor factor, const float src[4], const float dest[4], const float constant[4],
             float out[4]) {
    switch (factor) {
    case BlendFactor::Zero:
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    case BlendFactor::One:
        out[0] = out[1] = out[2] = out[3] = 1.0f;
        return;
    case BlendFactor::SrcColour:
        for (int c = 0; c < 4; ++c) {
            out[c] = src[c];
        }
        return;
    case BlendFactor::InvSrcColour:
        for (int c = 0; c < 4; ++c) {
            out[c] = 1.0f - src[c];
        }
        return;
    case BlendFactor::SrcAlpha:
    // Reached by a "both" factor set as the destination, since ResolveBoth looks only at the
    // source; it then acts as plain source alpha.
    case BlendFactor::BothSrcAlpha:
        out[0] = out[1] = out[2] = out[3] = src[3];
        return;
    case BlendFactor::InvSrcAlpha:
    case BlendFactor::BothInvSrcAlpha:
        out[0] = out[1] = out[2] = out[3] = 1.0f - src[3];
        return;
    case BlendFactor::DestAlpha:
        out[0] = out[1] = out[2] = out[3] = dest[3];
        return;
    case BlendFactor::InvDestAlpha:
        out[0] = out[1] = out[2] = out[3] = 1.0f - dest[3];
        return;
    case BlendFactor::DestColour:
        for (int c = 0; c < 4; ++c) {
            out[c] = dest[c];
        }
        return;
    case BlendFactor::InvDestColour:
        for (int c = 0; c < 4; ++c) {
            out[c] = 1.0f - dest[c];
        }
        return;
    case BlendFactor::SrcAlphaSat: {
        const float inv = 1.0f - dest[3];
        // Source alpha 0.75 over destination alpha 0.5 gives min(0.75, 0.5) = 0.5 for colour,
        // while the alpha factor stays 1.
        out[0] = out[1] = out[2] = src[3] < inv ? src[3] : inv;
        out[3] = 1.0f;
        return;
    }
    case BlendFactor::BlendFactor:
        for (int c = 0; c < 4; ++c) {
            out[c] = constant[c];
        }
        return;
    case BlendFactor::InvBlendFactor:
        for (int c = 0; c < 4; ++c) {
            out[c] = 1.0f - constant[c];
        }
        return;
    }
    // A value outside the enum weighs its term by zero.
    out[0] = out[1] = out[2] = out[3] = 0.0f;
}

// Min and Max ignore both factors. Results are not clamped, so Subtract can go below 0 and Add
// above 1; the caller has to bring them into range.
float Combine(BlendOp op, float s, float fs, float d, float fd) {
    switch (op) {
    case BlendOp::Add:
        return s * fs + d * fd;
    case BlendOp::Subtract:
        return s * fs - d * fd;
    case BlendOp::RevSubtract:
        return d * fd - s * fs;
    case BlendOp::Min:
        return s < d ? s : d;
    case BlendOp::Max:
        return s > d ? s : d;
    }
    return s * fs + d * fd;
}

// The "both" source factors also decide the destination factor.
void ResolveBoth(BlendFactor& src, BlendFactor& dest) {
    if (src == BlendFactor::BothSrcAlpha) {
        src = BlendFactor::SrcAlpha;
        dest = BlendFactor::InvSrcAlpha;
    } else if (src == BlendFactor::BothInvSrcAlpha) {
        src = BlendFactor::InvSrcAlpha;
        dest = BlendFactor::SrcAlpha;
    }
}

} // namespace

BlendSetup MakeBlendSetup(const PipelineState& state) {
    BlendSetup setup{};
    setup.srcColour = state.srcBlend;
    setup.destColour = state.destBlend;
    setup.colourOp = state.blendOp;
    // Must come before the alpha fields are filled: without separate alpha they copy the resolved
    // pair.
    ResolveBoth(setup.srcColour, setup.destColour);
    if (state.separateAlphaBlend) {
        setup.srcAlpha = state.srcBlendAlpha;
        setup.destAlpha = state.destBlendAlpha;
        setup.alphaOp = state.blendOpAlpha;
        ResolveBoth(setup.srcAlpha, setup.destAlpha);
    } else {
        setup.srcAlpha = setup.srcColour;
        setup.destAlpha = setup.destColour;
        setup.alphaOp = setup.colourOp;
    }
    UnpackArgb(state.blendFactor, setup.constant);
    return setup;
}

// Factors fills all four channels, so fs[3] and fd[3] from the colour pair also serve alpha when
// both pairs match. Only a differing alpha pair costs a second evaluation, after the colour
// channels no longer need the first.
void Blend(const BlendSetup& setup, const float src[4], const float dest[4], float out[4]) {
    float fs[4];
    float fd[4];
    Factors(setup.srcColour, src, dest, setup.constant, fs);
    Factors(setup.destColour, src, dest, setup.constant, fd);
    for (int c = 0; c < 3; ++c) {
        out[c] = Combine(setup.colourOp, src[c], fs[c], dest[c], fd[c]);
    }
    if (setup.srcAlpha != setup.srcColour || setup.destAlpha != setup.destColour) {
        Factors(setup.srcAlpha, src, dest, setup.constant, fs);
        Factors(setup.destAlpha, src, dest, setup.constant, fd);
    }
    out[3] = Combine(setup.alphaOp, src[3], fs[3], dest[3], fd[3]);
}

float TextureLod(const float du[2], const float dv[2], std::uint32_t width, std::uint32_t height) {
    return TextureLodOfRates(du[0], dv[0], du[1], dv[1], static_cast<float>(width),
                             static_cast<float>(height));
}

float TextureLodOfRates(float du0, float dv0, float du1, float dv1, float width, float height) {
    return lod::LodOfRates(du0, dv0, du1, dv1, width, height, &TextureLodExact);
}

// Takes the longer of the two texel-space steps. With du0 = 1/64, width 256 and the other rates
// zero, ax = 4, rho2 = 16 and the level is 0.5 * log2(16) = 2.
float TextureLodExact(float du0, float dv0, float du1, float dv1, float width, float height) {
    const double ax = static_cast<double>(du0) * width;
    const double ay = static_cast<double>(dv0) * height;
    const double bx = static_cast<double>(du1) * width;
    const double by = static_cast<double>(dv1) * height;
    // Squared lengths are compared in double, where squares of large floats do not overflow;
    // halving the logarithm below replaces the square root.
    const double rho2 = std::fmax(ax * ax + ay * ay, bx * bx + by * by);
    // Written as a negated comparison so that NaN is caught too and returns -1000 along with zero;
    // infinity returns 1000, the least detailed end.
    if (!(rho2 > 0.0) || !std::isfinite(rho2)) {
        // No change across the pixel (or nonsense): the most detailed level, magnified.
        return rho2 > 0.0 ? 1000.0f : -1000.0f;
    }
    return static_cast<float>(0.5 * std::log2(rho2));
}

} // namespace amv::gpu
