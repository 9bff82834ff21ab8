#pragma once

#include "render/ral/RALTextureDesc.h"
#include "render/ral/RALTypes.h"

#include <cstdint>

class IRALTexture;

// Pixels the caller has locked or owns, seen through their description. Rows are width pixels
// apart by the pitch; A8R8G8B8 and R8G8B8 pixels are four bytes blue, green, red, alpha (unused
// for R8G8B8), L8 pixels one byte.
class RALPixelView {
public:
    RALPixelView(const RALTextureDesc* desc, uint8_t* data, int32_t pitch)
        : m_desc(desc), m_data(data), m_count(desc->width * desc->height), m_pitch(pitch),
          m_usable(data != nullptr) {}

    // A view that only an A8R8G8B8 image makes usable.
    static RALPixelView Destination(const RALTextureDesc* desc, uint8_t* data, int32_t pitch) {
        RALPixelView view(desc, data, pitch);
        view.m_usable = view.m_usable && desc->format == RALFormat::A8R8G8B8;
        return view;
    }

    bool IsUsable() const { return m_usable; }
    bool Matches(const RALPixelView& other) const {
        return m_desc->width == other.m_desc->width && m_desc->height == other.m_desc->height;
    }
    bool Is(RALFormat format) const { return m_usable && m_desc->format == format; }

    // Tightly packed R G B triples into the view, alpha 255; the source describes its size
    // and format like the view.
    bool ExpandRGB(const RALPixelView& source);
    bool CopyWithAlpha(const RALPixelView& source, uint8_t alpha);
    bool SwapRedBlue();
    bool Fill(const RALColor& color);
    bool PaintThroughMask(const RALPixelView& mask, const RALColor& color, float threshold);

    const RALTextureDesc& GetDesc() const { return *m_desc; }
    uint8_t* GetData() const { return m_data; }
    uint32_t GetPixelCount() const { return m_count; }
    int32_t GetPitch() const { return m_pitch; }

private:
    uint8_t* Row(uint32_t y) const {
        return m_data + static_cast<intptr_t>(y) * static_cast<intptr_t>(m_pitch);
    }

    const RALTextureDesc* m_desc;
    uint8_t* m_data;
    uint32_t m_count;
    int32_t m_pitch;
    bool m_usable;
};

// Copies or paints a source image into an A8R8G8B8 destination of the same size: R8G8B8
// sources are copied with opaque alpha, L8 sources are masks through which the colour is
// painted where the mask reaches the threshold (clamped to 0..1).
bool RALBlend(uint8_t* destination, int32_t destinationPitch, const RALTextureDesc& destinationDesc,
              const uint8_t* source, int32_t sourcePitch, const RALTextureDesc& sourceDesc,
              float threshold, const RALColor& color);

// Texel functions of the image decoder, the tools and the property code.
bool ExpandRGBImage(const RALTextureDesc& desc, uint8_t* destination, const uint8_t* packedRGB,
                    int32_t destinationPitch);
bool FillImage(const RALColor& color, const RALTextureDesc& desc, uint8_t* pixels, int32_t pitch);
// The three below need all four channels (A8R8G8B8) and a texel inside the texture; otherwise
// they answer false (0 for AdjustTexel) and touch nothing.
bool SampleTexelColor(IRALTexture* texture, uint8_t* base, int32_t pitch, RALFormat format,
                      uint32_t x, uint32_t y, RALColor* color);
bool WriteTexelColor(IRALTexture* texture, uint8_t* base, int32_t pitch, RALFormat format,
                     uint32_t x, uint32_t y, const RALColor& color);
// Removes (positive amounts) or restores (negative) material channel by channel, red, green,
// blue, alpha; answers the sum: positive when removed, negative when put back. Restoring
// climbs to the byte at the same place from the reference base, or 255 without one.
int32_t AdjustTexel(IRALTexture* texture, uint8_t* base, int32_t pitch, RALFormat format,
                    uint32_t x, uint32_t y, const RALColor& amounts, const RALColor& floors,
                    uint8_t* referenceBase);
