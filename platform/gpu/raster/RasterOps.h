#pragma once

#include "platform/gpu/raster/RasterTypes.h"

#include <cstdint>

// The per-pixel operations of the output stage: comparisons, stencil updates and blending.

namespace amv::gpu {

// "lhs func rhs": the incoming value on the left (new depth, pixel alpha, masked reference).
template <typename T>
inline bool Compare(CompareFunc func, T lhs, T rhs) {
    switch (func) {
    case CompareFunc::Never:
        return false;
    case CompareFunc::Less:
        return lhs < rhs;
    case CompareFunc::Equal:
        return lhs == rhs;
    case CompareFunc::LessEqual:
        return lhs <= rhs;
    case CompareFunc::Greater:
        return lhs > rhs;
    case CompareFunc::NotEqual:
        return lhs != rhs;
    case CompareFunc::GreaterEqual:
        return lhs >= rhs;
    case CompareFunc::Always:
        return true;
    }
    // Values outside the table behave as the default state, always.
    return true;
}

// The new 8-bit stencil value after op; the write mask is applied by the caller.
inline std::uint32_t ApplyStencilOp(StencilOp op, std::uint32_t value, std::uint32_t ref) {
    switch (op) {
    case StencilOp::Keep:
        return value;
    case StencilOp::Zero:
        return 0;
    case StencilOp::Replace:
        return ref & 0xffu;
    case StencilOp::IncrSat:
        return value < 0xffu ? value + 1 : 0xffu;
    case StencilOp::DecrSat:
        return value > 0 ? value - 1 : 0;
    case StencilOp::Invert:
        return ~value & 0xffu;
    case StencilOp::Incr:
        return (value + 1) & 0xffu;
    case StencilOp::Decr:
        return (value - 1) & 0xffu;
    }
    return value;
}

// Depth as stored: 24 bits for the D24 formats, 16 for D16. Rounded in double so that every
// one of the 2^24 steps is reachable.
inline std::uint32_t QuantiseDepth(float z, DepthFormat format) {
    double v = z > 0.0f ? static_cast<double>(z) : 0.0;
    v = v < 1.0 ? v : 1.0;
    const double scale = format == DepthFormat::D16 ? 65535.0 : 16777215.0;
    return static_cast<std::uint32_t>(v * scale + 0.5);
}

struct BlendSetup {
    BlendFactor srcColour;
    BlendFactor destColour;
    BlendOp colourOp;
    BlendFactor srcAlpha;
    BlendFactor destAlpha;
    BlendOp alphaOp;
    float constant[4];
};

// Blends src over dest (both r, g, b, a) into out.
void Blend(const BlendSetup& setup, const float src[4], const float dest[4], float out[4]);

// The blend setup of a pipeline state: separate alpha factors only when asked for, and the
// "both" factors resolved into their source and destination pair.
BlendSetup MakeBlendSetup(const PipelineState& state);

} // namespace amv::gpu
