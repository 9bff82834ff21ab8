/*
 * Keeps one image's pixels in memory, hands them out through Lock and Unlock, and tracks which
 * parts have changed since the image was last cleared whole. ClearWhole records the clear's key
 * and returns the rectangles that still need filling, while MarkWritten grows that list as pixels
 * are drawn. Lock and DropContents discard the record, because changes made there are not
 * followed. A second Lock is refused until Unlock ends the first.
 */
#include "platform/gpu/Surface.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/raster/Rasterizer.h"

#include "platform/gpu/FormatInfo.h"

#include <algorithm>
#include <cstring>

namespace amv::gpu {

Surface::Surface(Device* device, Format format, uint32_t width, uint32_t height, Pool pool,
                 uint32_t usage, bool lockable, size_t size)
    : Resource(device, ResourceKind::Surface, pool, usage), m_format(format), m_width(width),
      m_height(height), m_pitch(RowPitch(format, width)), m_lockable(lockable), m_bits(size) {}

Surface* Surface::Create(Device* device, Format format, uint32_t width, uint32_t height, Pool pool,
                         uint32_t usage, bool lockable) {
    const FormatInfo* info = FindFormatInfo(format);
    if (info == nullptr || width == 0 || height == 0) {
        return nullptr;
    }
    const size_t size = ImageSize(format, width, height);
    if (size == 0) {
        return nullptr;
    }
    // Depth formats end up unlockable whatever the caller asked for.
    auto* surface =
        new Surface(device, format, width, height, pool, usage, lockable && !info->depth, size);
    if (surface->m_bits.empty()) {
        surface->Release(); // no memory for it
        return nullptr;
    }
    return surface;
}

bool Surface::IsDepth() const {
    const FormatInfo* info = FindFormatInfo(m_format);
    return info != nullptr && info->depth;
}

Result Surface::Lock(LockedRect& out, const Rect* rect, uint32_t flags) {
    // Reset before any check, so a refused lock leaves a default LockedRect and no stale pointer.
    out = LockedRect{};
    // Draws still queued may write or read these pixels.
    if (GetDevice() != nullptr) {
        GetDevice()->GetRasterizer().Finish();
    }
    if (!m_lockable || m_locked) {
        return Result::InvalidCall;
    }
    if ((flags & LockFlag::ReadOnly) != 0 && (flags & LockFlag::Discard) != 0) {
        return Result::InvalidCall;
    }
    const FormatInfo* info = FindFormatInfo(m_format);
    size_t offset = 0;
    if (rect != nullptr) {
        // Right and bottom are exclusive: on a 64-wide surface, right may be 64 but left at most
        // 63.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
            rect->top >= rect->bottom || static_cast<uint32_t>(rect->right) > m_width ||
            static_cast<uint32_t>(rect->bottom) > m_height) {
            return Result::InvalidCall;
        }
        uint32_t column = static_cast<uint32_t>(rect->left);
        uint32_t row = static_cast<uint32_t>(rect->top);
        if (info->block) {
            // Blocks are the smallest unit: a rectangle must start on one.
            if (column % 4 != 0 || row % 4 != 0) {
                return Result::InvalidCall;
            }
            column /= 4;
            row /= 4;
        }
        // Column and row count blocks here for block formats: left 8, top 4 gives column 2, row 1,
        // so one pitch plus two blocks.
        offset = size_t{row} * m_pitch + size_t{column} * info->bytesPerPixel;
    }
    m_locked = true;
    m_lockReadOnly = (flags & LockFlag::ReadOnly) != 0;
    // Even a read-only lock forgets the clear.
    m_clearKnown = false;
    out.pitch = static_cast<int32_t>(m_pitch);
    out.bits = m_bits.data() + offset;
    return Result::Ok;
}

Result Surface::Unlock() {
    if (!m_locked) {
        return Result::InvalidCall;
    }
    m_locked = false;
    if (!m_lockReadOnly) {
        SetContentsLost(false);
    }
    return Result::Ok;
}

namespace {

int64_t Area(const Rect& r) {
    // The product is taken in 64 bits: 65536 x 65536 would not fit in 32.
    return int64_t{r.right - r.left} * int64_t{r.bottom - r.top};
}

Rect Union(const Rect& a, const Rect& b) {
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

} // namespace

int Surface::ClearWhole(uint64_t key, Rect parts[kWrittenRects]) {
    const Rect whole{0, 0, static_cast<int32_t>(m_width), static_cast<int32_t>(m_height)};
    int count = 1;
    parts[0] = whole;
    if (m_clearKnown && m_clearKey == key) {
        // With a matching key only the written rectangles need filling, so the whole-surface entry
        // is dropped; a count of 0 means there is nothing to do.
        count = 0;
        for (int i = 0; i < m_writtenCount; ++i) {
            const Rect& r = m_written[i];
            // MarkWritten stores rectangles unclipped. On a 100 x 100 surface, {-5, 10, 20, 200}
            // becomes {0, 10, 20, 100}.
            const Rect part{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, whole.right),
                            std::min(r.bottom, whole.bottom)};
            if (part.left < part.right && part.top < part.bottom) {
                parts[count++] = part;
            }
        }
    }
    // Writes through a lock held over the clear are not followed.
    m_clearKnown = !m_locked;
    m_clearKey = key;
    m_writtenCount = 0;
    return count;
}

void Surface::MarkWritten(const Rect& rect) {
    if (!m_clearKnown || rect.left >= rect.right || rect.top >= rect.bottom) {
        return;
    }
    // Into a rectangle that holds it already, else a new one; when all are taken, into the one
    // that grows least.
    int best = -1;
    int64_t growth = 0;
    for (int i = 0; i < m_writtenCount; ++i) {
        // Growth is the area the union adds, including pixels in neither rectangle; it is 0
        // exactly when the stored one already contains rect.
        const int64_t grows = Area(Union(m_written[i], rect)) - Area(m_written[i]);
        if (best < 0 || grows < growth) {
            best = i;
            growth = grows;
        }
    }
    if (best >= 0 && growth == 0) {
        return;
    }
    if (m_writtenCount < kWrittenRects) {
        m_written[m_writtenCount++] = rect;
        return;
    }
    // The list is full here, so the loop ran and best is a valid index.
    m_written[best] = Union(m_written[best], rect);
}

void Surface::DropContents() {
    m_clearKnown = false;
    std::memset(m_bits.data(), 0, m_bits.size());
    // Depth bounds describe the old pixels and must go with them.
    m_depthBounds.Invalidate();
    SetContentsLost(true);
}

} // namespace amv::gpu
