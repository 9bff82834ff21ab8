#pragma once

#include "platform/gpu/Resource.h"
#include "platform/gpu/ZeroedBytes.h"
#include "platform/gpu/raster/DepthBounds.h"

#include <cstddef>
#include <cstdint>

namespace amv::gpu {

// One image: a texture level, a render target, a depth buffer or a system-memory surface.
// Rows are packed tightly (block rows for block formats).
class Surface final : public Resource {
public:
    Format GetFormat() const { return m_format; }
    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetPitch() const { return m_pitch; }
    bool IsDepth() const;
    bool IsLockable() const { return m_lockable; }

    // The whole surface, or a rectangle of it (block aligned for block formats). Depth
    // surfaces, surfaces already locked and rectangles outside the surface are refused.
    Result Lock(LockedRect& out, const Rect* rect, uint32_t flags);
    Result Unlock();
    bool IsLocked() const { return m_locked; }

    // The device's own access, for drawing, clearing and copying.
    uint8_t* Bits() { return m_bits.data(); }
    const uint8_t* Bits() const { return m_bits.data(); }
    size_t ByteSize() const { return m_bits.size(); }
    // What the rasteriser knows of a depth surface's contents; see DepthBounds.
    DepthBounds& GetDepthBounds() { return m_depthBounds; }

    // A whole clear sets every pixel p to f(p) for a value key (a fill, or a fill keeping some
    // bits), and f(f(p)) = f(p): pixels nothing wrote since the last whole clear to the same key
    // are already what the next one would make of them. The part a whole clear to key must
    // fill, as up to kWrittenRects rectangles into parts (the whole surface when unknown), and
    // their count; the clear is recorded.
    static constexpr int kWrittenRects = 8;
    int ClearWhole(uint64_t key, Rect parts[kWrittenRects]);
    // Whether every write since the last whole clear, made to key, was followed.
    bool KnowsClear(uint64_t key) const { return m_clearKnown && m_clearKey == key && !m_locked; }
    // Pixels written other than by a whole clear: draws, part clears.
    void MarkWritten(const Rect& rect);
    // Contents changed in ways not followed (the processor's writes, copies, lost contents).
    void ForgetClear() { m_clearKnown = false; }

    // A new surface (one reference), or null for a bad size or format.
    static Surface* Create(Device* device, Format format, uint32_t width, uint32_t height,
                           Pool pool, uint32_t usage, bool lockable);

private:
    Surface(Device* device, Format format, uint32_t width, uint32_t height, Pool pool,
            uint32_t usage, bool lockable, size_t size);
    void DropContents() override;

    Format m_format;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_pitch;
    bool m_lockable;
    bool m_locked = false;
    bool m_lockReadOnly = false;
    ZeroedBytes m_bits;
    DepthBounds m_depthBounds;
    bool m_clearKnown = false;
    uint64_t m_clearKey = 0;
    // What was written since, as rectangles that may overlap: separate draws stay apart.
    Rect m_written[kWrittenRects];
    int m_writtenCount = 0;
};

} // namespace amv::gpu
