#include "platform/gpu/Surface.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/raster/Rasterizer.h"

#include "platform/gpu/FormatInfo.h"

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
        offset = size_t{row} * m_pitch + size_t{column} * info->bytesPerPixel;
    }
    m_locked = true;
    m_lockReadOnly = (flags & LockFlag::ReadOnly) != 0;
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

void Surface::DropContents() {
    std::memset(m_bits.data(), 0, m_bits.size());
    m_depthBounds.Invalidate();
    SetContentsLost(true);
}

} // namespace amv::gpu
