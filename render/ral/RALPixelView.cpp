/*
 * Copies, expands, fills and paints 32-bit images through a description and a raw pointer, and
 * reads or alters single texels. The image functions wrap their pointers in views, whose
 * operations check format, usability and, with two images, equal size before the first write, so a
 * false answer leaves the pixels untouched. The texel functions instead get four channel pointers
 * from the texture through one shared helper and work on those bytes. Mask painting rounds a float
 * to a byte while texel editing truncates, so the same value can differ by one between them.
 */
#include "render/ral/RALPixelView.h"

#include "render/ral/IRALTexture.h"

#include <algorithm>
#include <utility>

namespace {

// The packing of ToD3DColor for one channel.
uint8_t PackChannel(float value) {
    // Adding a half before the cast rounds to nearest: 0.5 gives 128, where TruncatedByte gives
    // 127.
    const float scaled = value * 255.0f + 0.5f;
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up as
    // 0.
    if (!(scaled > 0.0f)) {
        return 0;
    }
    // Must come before the cast, since converting a float outside the byte's range is undefined.
    if (scaled >= 255.0f) {
        return 255;
    }
    return static_cast<uint8_t>(scaled);
}

// Outside data: NaN counts as 0.
float Clamp(float value, float low, float high) {
    if (!(value > low)) {
        return low;
    }
    return value < high ? value : high;
}

// value x 255, truncated, after clamping to 0..1.
int32_t TruncatedByte(float value) {
    return static_cast<int32_t>(Clamp(value, 0.0f, 1.0f) * 255.0f);
}

// Pointers into the caller's pixels, not copies, so writing through them changes the image.
struct Channels {
    uint8_t* c[4] = {}; // red, green, blue, alpha
};

// The common gate of the texel functions: it succeeds only for a texel inside the texture whose
// four channels all have an address. Callers may dereference the pointers without further checks
// only after a true answer.
bool FourChannels(IRALTexture* texture, uint8_t* base, int32_t pitch, RALFormat format, uint32_t x,
                  uint32_t y, Channels* channels) {
    if (texture == nullptr || base == nullptr) {
        return false;
    }
    const RALTextureDesc& desc = texture->GetDesc();
    if (x >= desc.width || y >= desc.height) {
        return false;
    }
    if (!texture->GetTexelChannels(x, y, base, format, pitch, &channels->c[0], &channels->c[1],
                                   &channels->c[2], &channels->c[3])) {
        return false;
    }
    return std::all_of(std::begin(channels->c), std::end(channels->c),
                       [](const uint8_t* p) { return p != nullptr; });
}

// Takes up to the given amount from a channel and returns what was taken. A remainder below the
// floor is taken too: with channel 200 and amount and floor both 0.5 (127), 73 would remain, which
// is below 127, so the channel becomes 0 and the result is 200.
int32_t RemoveFrom(uint8_t& channel, float amount, float floor) {
    const int32_t v = channel;
    const int32_t w = TruncatedByte(amount);
    const int32_t fl = TruncatedByte(floor);
    int32_t result = 0;
    int32_t now = 0;
    if (w > v) {
        result = v;
    } else {
        now = v - w;
        result = w;
    }
    if (now < fl) {
        result += now;
        now = 0;
    }
    channel = static_cast<uint8_t>(now);
    return result;
}

// Raises a channel by the magnitude of a negative amount without passing the reference, and
// returns the gain as a negative number. With amount -0.5 (127) and reference 255, channel 100
// becomes 227 and returns -127, while channel 200 stops at 255 and returns -55.
int32_t RestoreTo(uint8_t& channel, float amount, int32_t reference) {
    const int32_t v = channel;
    const int32_t u = TruncatedByte(-amount);
    // A channel already at or past its reference has nothing to get back.
    if (v >= reference) {
        return 0;
    }
    const int32_t room = reference - v;
    if (room >= u) {
        channel = static_cast<uint8_t>(v + u);
        return -u;
    }
    channel = static_cast<uint8_t>(reference);
    return -room;
}

} // namespace

bool RALPixelView::ExpandRGB(const RALPixelView& source) {
    if (!Is(RALFormat::A8R8G8B8) || !source.Is(RALFormat::A8R8G8B8) || !Matches(source)) {
        return false;
    }
    // The input pointer runs on across rows without using the source's pitch, because the triples
    // have no row padding; only the destination moves by pitch.
    const uint8_t* in = source.m_data;
    for (uint32_t y = 0; y < m_desc->height; ++y) {
        uint8_t* out = Row(y);
        for (uint32_t x = 0; x < m_desc->width; ++x, in += 3, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 255;
        }
    }
    return true;
}

// Copies the colour bytes and replaces the unused fourth source byte with the given alpha. Both
// images step by their own pitch, so their row padding may differ.
bool RALPixelView::CopyWithAlpha(const RALPixelView& source, uint8_t alpha) {
    if (!Matches(source) || !Is(RALFormat::A8R8G8B8) || !source.Is(RALFormat::R8G8B8)) {
        return false;
    }
    for (uint32_t y = 0; y < m_desc->height; ++y) {
        uint8_t* out = Row(y);
        const uint8_t* in = source.Row(y);
        for (uint32_t x = 0; x < m_desc->width; ++x, in += 4, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = alpha;
        }
    }
    return true;
}

bool RALPixelView::SwapRedBlue() {
    if (!Is(RALFormat::A8R8G8B8)) {
        return false;
    }
    for (uint32_t y = 0; y < m_desc->height; ++y) {
        uint8_t* out = Row(y);
        for (uint32_t x = 0; x < m_desc->width; ++x, out += 4) {
            // Works in place and leaves green and alpha alone; a second call restores the image.
            std::swap(out[0], out[2]);
        }
    }
    return true;
}

bool RALPixelView::Fill(const RALColor& color) {
    if (!Is(RALFormat::A8R8G8B8)) {
        return false;
    }
    const uint32_t packed = ToD3DColor(color);
    // Splitting the packed colour from its low byte upwards gives blue, green, red, alpha whatever
    // the byte order of the machine.
    const uint8_t bytes[4] = {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                              static_cast<uint8_t>(packed >> 16),
                              static_cast<uint8_t>(packed >> 24)};
    for (uint32_t y = 0; y < m_desc->height; ++y) {
        uint8_t* out = Row(y);
        for (uint32_t x = 0; x < m_desc->width; ++x, out += 4) {
            std::copy(bytes, bytes + 4, out);
        }
    }
    return true;
}

bool RALPixelView::PaintThroughMask(const RALPixelView& mask, const RALColor& color,
                                    float threshold) {
    if (!Matches(mask) || !Is(RALFormat::A8R8G8B8) || !mask.Is(RALFormat::L8)) {
        return false;
    }
    // The threshold is rounded to a mask byte, so 0.5 becomes 128 and a mask value of 127 is
    // skipped.
    const int32_t t = static_cast<int32_t>(Clamp(threshold, 0.0f, 1.0f) * 255.0f + 0.5f);
    // Blue, green, red: the order of the pixel's bytes.
    const float channels[3] = {color.b, color.g, color.r};
    uint8_t packed[3];
    for (int i = 0; i < 3; ++i) {
        packed[i] = PackChannel(channels[i]);
    }
    for (uint32_t y = 0; y < m_desc->height; ++y) {
        uint8_t* out = Row(y);
        const uint8_t* in = mask.Row(y);
        for (uint32_t x = 0; x < m_desc->width; ++x, ++in, out += 4) {
            const int32_t m = *in;
            // A skipped pixel keeps its alpha as well as its colour.
            if (m < t) {
                continue;
            }
            if (m == 255) {
                std::copy(packed, packed + 3, out);
            } else if (m > 0) {
                // The mask byte is the weight of the new colour. Mask 128 gives about 0.502, so
                // painting a channel of 1.0 over 0 stores 128.
                const float w = static_cast<float>(m) / 255.0f;
                for (int i = 0; i < 3; ++i) {
                    out[i] = PackChannel(w * channels[i] +
                                         (1.0f - w) * (static_cast<float>(out[i]) / 255.0f));
                }
            }
            // Every pixel that reaches the threshold becomes opaque. With a threshold of 0 this
            // includes mask value 0, whose colour stays as it was.
            out[3] = 255;
        }
    }
    return true;
}

bool RALBlend(uint8_t* destination, int32_t destinationPitch, const RALTextureDesc& destinationDesc,
              const uint8_t* source, int32_t sourcePitch, const RALTextureDesc& sourceDesc,
              float threshold, const RALColor& color) {
    const float clamped = Clamp(threshold, 0.0f, 1.0f);
    RALPixelView target =
        RALPixelView::Destination(&destinationDesc, destination, destinationPitch);
    // The source is only read.
    const RALPixelView from(&sourceDesc, const_cast<uint8_t*>(source), sourcePitch);
    // Sizes are compared through the descriptions alone; null pixel pointers are caught by the Is
    // checks, which also require a usable view.
    if (!target.Matches(from) || !target.Is(RALFormat::A8R8G8B8)) {
        return false;
    }
    switch (sourceDesc.format) {
    case RALFormat::A8R8G8B8:
    case RALFormat::R8G8B8:
        return target.CopyWithAlpha(from, 255);
    case RALFormat::L8:
        return target.PaintThroughMask(from, color, clamped);
    default:
        return false;
    }
}

bool ExpandRGBImage(const RALTextureDesc& desc, uint8_t* destination, const uint8_t* packedRGB,
                    int32_t destinationPitch) {
    RALPixelView target = RALPixelView::Destination(&desc, destination, destinationPitch);
    // The triples borrow the destination's description, so the size and format checks in ExpandRGB
    // compare equal; the pitch of 0 is never read.
    const RALPixelView source(&desc, const_cast<uint8_t*>(packedRGB), 0);
    return target.ExpandRGB(source);
}

bool FillImage(const RALColor& color, const RALTextureDesc& desc, uint8_t* pixels, int32_t pitch) {
    return RALPixelView::Destination(&desc, pixels, pitch).Fill(color);
}

bool SampleTexelColor(IRALTexture* texture, uint8_t* base, int32_t pitch, RALFormat format,
                      uint32_t x, uint32_t y, RALColor* color) {
    Channels channels;
    if (color == nullptr || !FourChannels(texture, base, pitch, format, x, y, &channels)) {
        return false;
    }
    color->r = static_cast<float>(*channels.c[0]) / 255.0f;
    color->g = static_cast<float>(*channels.c[1]) / 255.0f;
    color->b = static_cast<float>(*channels.c[2]) / 255.0f;
    color->a = static_cast<float>(*channels.c[3]) / 255.0f;
    return true;
}

bool WriteTexelColor(IRALTexture* texture, uint8_t* base, int32_t pitch, RALFormat format,
                     uint32_t x, uint32_t y, const RALColor& color) {
    Channels channels;
    if (!FourChannels(texture, base, pitch, format, x, y, &channels)) {
        return false;
    }
    // Same order as the channel pointers, red first, which is independent of the byte order in the
    // pixel.
    const float values[4] = {color.r, color.g, color.b, color.a};
    for (int i = 0; i < 4; ++i) {
        *channels.c[i] = static_cast<uint8_t>(TruncatedByte(values[i]));
    }
    return true;
}

int32_t AdjustTexel(IRALTexture* texture, uint8_t* base, int32_t pitch, RALFormat format,
                    uint32_t x, uint32_t y, const RALColor& amounts, const RALColor& floors,
                    uint8_t* referenceBase) {
    Channels channels;
    if (!FourChannels(texture, base, pitch, format, x, y, &channels)) {
        return 0;
    }
    const float amount[4] = {amounts.r, amounts.g, amounts.b, amounts.a};
    const float floor[4] = {floors.r, floors.g, floors.b, floors.a};
    int32_t total = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t& channel = *channels.c[i];
        // NaN is the only value unequal to itself. It goes to removal, where it counts as 0. A
        // zero amount still applies the floor: channel 10 with a floor of 0.1 (25) is emptied and
        // adds 10 to the total.
        if (amount[i] >= 0.0f || amount[i] != amount[i]) {
            total += RemoveFrom(channel, amount[i], floor[i]);
        } else {
            // The channel's byte offset from the base is reused in the reference image, which must
            // therefore have the same pitch and pixel layout.
            const int32_t reference =
                referenceBase != nullptr ? referenceBase[channels.c[i] - base] : 255;
            total += RestoreTo(channel, amount[i], reference);
        }
    }
    // Removed and restored amounts of different channels can cancel out, so 0 does not prove that
    // the texel is unchanged.
    return total;
}
