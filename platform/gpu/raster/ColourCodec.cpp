/*
 * Turns stored pixels into four floats in r, g, b, a order and back. ReadColour and WriteColour
 * switch on the format: byte channels go through a lookup table or ToUnorm, packed 16-bit pixels
 * through field tables giving each channel's shift and maximum, and float formats through the half
 * conversions or a plain copy. A write changes only the channels in the mask, apart from the
 * unused bits of the X formats, so packed pixels are loaded, altered and stored again. The lookup
 * table is the only shared state and stays constant once built.
 */
#include "platform/gpu/raster/ColourCodec.h"

#include <array>
#include <cstring>

namespace amv::gpu {

namespace {

// Exact byte -> float conversions, so a read-modify-write of an untouched channel is lossless.
const std::array<float, 256>& ByteToFloat() {
    // A local static is initialised once, on the first call, even if several threads arrive
    // together. Byte 128 becomes 128 / 255, which ToUnorm brings back to about 128.5 and truncates
    // to 128.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            t[static_cast<std::size_t>(i)] = static_cast<float>(i) / 255.0f;
        }
        return t;
    }();
    return table;
}

// maxValue is both mask and divisor, which works because the field maximums are all ones in
// binary: a full five-bit field gives 31 / 31 = 1.
float Bits(std::uint32_t value, int shift, std::uint32_t maxValue) {
    return static_cast<float>((value >> shift) & maxValue) / static_cast<float>(maxValue);
}

// memcpy allows p any alignment; the two bytes are taken in the machine's own order.
std::uint16_t Load16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store16(std::uint8_t* p, std::uint16_t v) {
    std::memcpy(p, &v, sizeof v);
}

// Replaces the masked channel fields of a packed 16-bit pixel.
struct Field {
    int shift;
    // Zero marks a channel the format lacks: it reads as 1 and writes skip it.
    std::uint32_t maxValue;
};

// Starts from the stored pixel, so channels outside the mask and bits that no field covers keep
// their values.
void WritePacked16(std::uint8_t* p, const float colour[4], std::uint32_t mask,
                   const Field (&fields)[4]) {
    std::uint32_t value = Load16(p);
    for (int c = 0; c < 4; ++c) {
        const Field& f = fields[c];
        if (f.maxValue == 0 || (mask & (1u << c)) == 0) {
            continue;
        }
        const std::uint32_t q = ToUnorm(colour[c], static_cast<float>(f.maxValue));
        // The old field is cleared before the new one is set. Green 0.5 in R5G6B5 gives 0.5 * 63 +
        // 0.5 = 32, stored as 32 << 5 = 0x400.
        value = (value & ~(f.maxValue << f.shift)) | (q << f.shift);
    }
    Store16(p, static_cast<std::uint16_t>(value));
}

void ReadPacked16(const std::uint8_t* p, float out[4], const Field (&fields)[4]) {
    const std::uint32_t value = Load16(p);
    for (int c = 0; c < 4; ++c) {
        const Field& f = fields[c];
        out[c] = f.maxValue == 0 ? 1.0f : Bits(value, f.shift, f.maxValue);
    }
}

constexpr Field kR5G6B5[4] = {{11, 31}, {5, 63}, {0, 31}, {0, 0}};
constexpr Field kX1R5G5B5[4] = {{10, 31}, {5, 31}, {0, 31}, {0, 0}};
constexpr Field kA1R5G5B5[4] = {{10, 31}, {5, 31}, {0, 31}, {15, 1}};
constexpr Field kA4R4G4B4[4] = {{8, 15}, {4, 15}, {0, 15}, {12, 15}};

// NaN is the one value unequal to itself. Infinities pass through, as the float formats can hold
// them.
float Sanitised(float v) {
    return v == v ? v : 0.0f;
}

} // namespace

int ColourFormatBytes(ColourFormat format) {
    switch (format) {
    case ColourFormat::A8R8G8B8:
    case ColourFormat::X8R8G8B8:
    case ColourFormat::A8B8G8R8:
    case ColourFormat::R32F:
        return 4;
    case ColourFormat::R5G6B5:
    case ColourFormat::X1R5G5B5:
    case ColourFormat::A1R5G5B5:
    case ColourFormat::A4R4G4B4:
    case ColourFormat::R16F:
        return 2;
    case ColourFormat::A8:
    case ColourFormat::L8:
        return 1;
    case ColourFormat::A16B16G16R16F:
        return 8;
    case ColourFormat::Unknown:
        break;
    }
    return 0;
}

bool IsNormalisedFormat(ColourFormat format) {
    return format != ColourFormat::R16F && format != ColourFormat::R32F &&
           format != ColourFormat::A16B16G16R16F;
}

void ReadColour(ColourFormat format, const std::uint8_t* p, float out[4]) {
    const auto& lut = ByteToFloat();
    switch (format) {
    case ColourFormat::A8R8G8B8:
        // Bytes lie in memory as b, g, r, a, hence the crossed indices for red and blue; A8B8G8R8
        // below is already in output order.
        out[0] = lut[p[2]];
        out[1] = lut[p[1]];
        out[2] = lut[p[0]];
        out[3] = lut[p[3]];
        return;
    case ColourFormat::X8R8G8B8:
        out[0] = lut[p[2]];
        out[1] = lut[p[1]];
        out[2] = lut[p[0]];
        out[3] = 1.0f;
        return;
    case ColourFormat::A8B8G8R8:
        out[0] = lut[p[0]];
        out[1] = lut[p[1]];
        out[2] = lut[p[2]];
        out[3] = lut[p[3]];
        return;
    case ColourFormat::R5G6B5:
        ReadPacked16(p, out, kR5G6B5);
        return;
    case ColourFormat::X1R5G5B5:
        ReadPacked16(p, out, kX1R5G5B5);
        return;
    case ColourFormat::A1R5G5B5:
        ReadPacked16(p, out, kA1R5G5B5);
        return;
    case ColourFormat::A4R4G4B4:
        ReadPacked16(p, out, kA4R4G4B4);
        return;
    case ColourFormat::A8:
        // An alpha-only pixel reads as black, unlike the red-only float formats, whose absent
        // channels read as 1.
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = lut[p[0]];
        return;
    case ColourFormat::L8:
        out[0] = out[1] = out[2] = lut[p[0]];
        out[3] = 1.0f;
        return;
    case ColourFormat::R16F:
        out[0] = HalfToFloat(Load16(p));
        out[1] = out[2] = out[3] = 1.0f;
        return;
    case ColourFormat::R32F:
        std::memcpy(&out[0], p, sizeof(float));
        out[1] = out[2] = out[3] = 1.0f;
        return;
    case ColourFormat::A16B16G16R16F:
        for (int c = 0; c < 4; ++c) {
            out[c] = HalfToFloat(Load16(p + 2 * c));
        }
        return;
    case ColourFormat::Unknown:
        break;
    }
    out[0] = out[1] = out[2] = out[3] = 0.0f;
}

void WriteColour(ColourFormat format, std::uint8_t* p, const float colour[4], std::uint32_t mask) {
    switch (format) {
    case ColourFormat::A8R8G8B8:
    case ColourFormat::X8R8G8B8:
        if (mask & kWriteBlue) {
            p[0] = static_cast<std::uint8_t>(ToUnorm(colour[2], 255.0f));
        }
        if (mask & kWriteGreen) {
            p[1] = static_cast<std::uint8_t>(ToUnorm(colour[1], 255.0f));
        }
        if (mask & kWriteRed) {
            p[2] = static_cast<std::uint8_t>(ToUnorm(colour[0], 255.0f));
        }
        // The X byte is set on each call, even when the mask selects no channel.
        if (format == ColourFormat::X8R8G8B8) {
            // The unused byte always reads back opaque.
            p[3] = 0xff;
        } else if (mask & kWriteAlpha) {
            p[3] = static_cast<std::uint8_t>(ToUnorm(colour[3], 255.0f));
        }
        return;
    case ColourFormat::A8B8G8R8:
        // Bit c of the mask is taken as channel c, here and in WritePacked16, so the order r, g,
        // b, a must match bits 0 to 3.
        for (int c = 0; c < 4; ++c) {
            if (mask & (1u << c)) {
                p[c] = static_cast<std::uint8_t>(ToUnorm(colour[c], 255.0f));
            }
        }
        return;
    case ColourFormat::R5G6B5:
        WritePacked16(p, colour, mask, kR5G6B5);
        return;
    case ColourFormat::X1R5G5B5:
        // The alpha field has maxValue 0, so this call leaves bit 15 as it found it and a second
        // store is needed to set it.
        WritePacked16(p, colour, mask, kX1R5G5B5);
        // Keep the unused bit set, as the X8 formats keep their byte.
        Store16(p, static_cast<std::uint16_t>(Load16(p) | 0x8000u));
        return;
    case ColourFormat::A1R5G5B5:
        WritePacked16(p, colour, mask, kA1R5G5B5);
        return;
    case ColourFormat::A4R4G4B4:
        WritePacked16(p, colour, mask, kA4R4G4B4);
        return;
    case ColourFormat::A8:
        if (mask & kWriteAlpha) {
            p[0] = static_cast<std::uint8_t>(ToUnorm(colour[3], 255.0f));
        }
        return;
    case ColourFormat::L8:
        // Grey is taken from red alone; green and blue are dropped without any weighting.
        if (mask & kWriteRed) {
            p[0] = static_cast<std::uint8_t>(ToUnorm(colour[0], 255.0f));
        }
        return;
    case ColourFormat::R16F:
        if (mask & kWriteRed) {
            // Float formats skip the clamp of ToUnorm: negative values and values above 1 are
            // kept.
            Store16(p, FloatToHalf(Sanitised(colour[0])));
        }
        return;
    case ColourFormat::R32F:
        if (mask & kWriteRed) {
            const float v = Sanitised(colour[0]);
            std::memcpy(p, &v, sizeof v);
        }
        return;
    case ColourFormat::A16B16G16R16F:
        for (int c = 0; c < 4; ++c) {
            if (mask & (1u << c)) {
                Store16(p + 2 * c, FloatToHalf(Sanitised(colour[c])));
            }
        }
        return;
    case ColourFormat::Unknown:
        break;
    }
}

// Moves the sign to bit 15, rebiases the exponent from 127 to 15 and cuts the mantissa from 23
// bits to 10. For 1.0 the exponent is 127, so e is 15 and the result 0x3c00.
std::uint16_t FloatToHalf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xffu;
    std::uint32_t mantissa = bits & 0x7fffffu;
    if (exponent == 0xff) {
        // The NaN payload is replaced by one fixed bit; merely shifting it down could leave a zero
        // mantissa, which means infinity.
        return static_cast<std::uint16_t>(sign | 0x7c00u | (mantissa != 0 ? 0x200u : 0u));
    }
    const int e = static_cast<int>(exponent) - 127 + 15;
    // Reached from 65536 up: 2^16 gives e = 31, the exponent that half precision keeps for
    // infinity and NaN.
    if (e >= 31) {
        return static_cast<std::uint16_t>(sign | 0x7c00u);
    }
    if (e <= 0) {
        // Values here are below 2^-25, less than half the smallest half-precision step of 2^-24,
        // so they become a signed zero. Float subnormals end here too.
        if (e < -10) {
            return static_cast<std::uint16_t>(sign);
        }
        // Subnormal: shift the full significand down, rounding to nearest even.
        mantissa |= 0x800000u;
        // For 2^-15, e is 0 and the shift 14, so 0x800000 becomes 0x200, which is 512 steps of
        // 2^-24.
        const int shift = 14 - e;
        const std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
        const std::uint32_t midpoint = 1u << (shift - 1);
        const std::uint32_t rounded =
            half + ((rest > midpoint || (rest == midpoint && (half & 1u) != 0)) ? 1u : 0u);
        // Rounding up to 0x400 needs no special case, as that is the bit pattern of the smallest
        // normal half.
        return static_cast<std::uint16_t>(sign | rounded);
    }
    // Exponent and mantissa share one word so that rounding can carry between them: 65520 gives
    // 0x7bff with rest 0x1000, a tie on an odd value, and becomes 0x7c00.
    std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0)) {
        ++half; // may carry into the exponent, up to infinity, which is right
    }
    return static_cast<std::uint16_t>(sign | half);
}

float HalfToFloat(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    std::uint32_t mantissa = half & 0x3ffu;
    std::uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // A half subnormal is a normal float, so the mantissa is shifted until its leading one
            // reaches bit 10, where it becomes implicit. Half 0x0001 takes 10 shifts, e ends at 9
            // and the exponent is 103, giving 2^-24.
            int e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400u) == 0);
            bits = sign | (static_cast<std::uint32_t>(127 - 15 - e) << 23) |
                   ((mantissa & 0x3ffu) << 13);
        }
    } else if (exponent == 31) {
        // Keeping the mantissa bits keeps infinity (zero) and NaN (nonzero) apart.
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// 0x80ff0000 gives r 1, g 0, b 0 and a 128 / 255. Alpha needs no mask, since the unsigned shift by
// 24 leaves only eight bits.
void UnpackArgb(std::uint32_t argb, float out[4]) {
    const auto& lut = ByteToFloat();
    out[0] = lut[(argb >> 16) & 0xffu];
    out[1] = lut[(argb >> 8) & 0xffu];
    out[2] = lut[argb & 0xffu];
    out[3] = lut[argb >> 24];
}

} // namespace amv::gpu
