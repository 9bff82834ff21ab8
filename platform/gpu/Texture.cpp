#include "platform/gpu/Texture.h"

#include "platform/gpu/FormatInfo.h"
#include "platform/gpu/Surface.h"

#include <algorithm>

namespace amv::gpu {

namespace {

// Levels of default-pool textures are locked only when dynamic, as on the real platform;
// render targets are read back through the device.
bool LevelsLockable(uint32_t usage, Pool pool) {
    if ((usage & (Usage::RenderTarget | Usage::DepthStencil)) != 0) {
        return false;
    }
    return pool != Pool::Default || (usage & Usage::Dynamic) != 0;
}

uint32_t ResolveLevels(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage) {
    const uint32_t full = FullChainLength(width, height);
    if ((usage & Usage::AutoGenMipMap) != 0) {
        return levels <= full ? 1 : 0;
    }
    if (levels == 0) {
        return full;
    }
    return levels <= full ? levels : 0;
}

} // namespace

uint32_t FullChainLength(uint32_t width, uint32_t height) {
    uint32_t size = std::max(width, height);
    uint32_t count = 1;
    while (size > 1) {
        size >>= 1;
        ++count;
    }
    return count;
}

Texture::Texture(Device* device, uint32_t usage, Format format, Pool pool)
    : Resource(device, ResourceKind::Texture, pool, usage), m_format(format) {}

Texture::~Texture() {
    for (Surface* level : m_levels) {
        level->Release();
    }
}

Texture* Texture::Create(Device* device, uint32_t width, uint32_t height, uint32_t levels,
                         uint32_t usage, Format format, Pool pool) {
    const FormatInfo* info = FindFormatInfo(format);
    if (info == nullptr || info->depth || width == 0 || height == 0) {
        return nullptr;
    }
    const uint32_t count = ResolveLevels(width, height, levels, usage);
    if (count == 0) {
        return nullptr;
    }
    Texture* texture = new Texture(device, usage, format, pool);
    const bool lockable = LevelsLockable(usage, pool);
    for (uint32_t i = 0; i < count; ++i) {
        Surface* level = Surface::Create(device, format, std::max(1u, width >> i),
                                         std::max(1u, height >> i), pool, usage, lockable);
        if (level == nullptr) {
            texture->Release();
            return nullptr;
        }
        texture->m_levels.push_back(level);
    }
    return texture;
}

Result Texture::GetLevelDesc(uint32_t level, SurfaceDesc& out) const {
    const Surface* surface = PeekLevel(level);
    if (surface == nullptr) {
        return Result::InvalidCall;
    }
    out = SurfaceDesc{m_format, surface->GetWidth(), surface->GetHeight(), GetPool(), GetUsage()};
    return Result::Ok;
}

Surface* Texture::PeekLevel(uint32_t level) const {
    return level < m_levels.size() ? m_levels[level] : nullptr;
}

Surface* Texture::GetSurfaceLevel(uint32_t level) {
    Surface* surface = PeekLevel(level);
    if (surface != nullptr) {
        surface->AddRef();
    }
    return surface;
}

Result Texture::LockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) {
    out = LockedRect{};
    Surface* surface = PeekLevel(level);
    if (surface == nullptr) {
        return Result::InvalidCall;
    }
    if ((flags & (LockFlag::Discard | LockFlag::NoOverwrite)) != 0 &&
        (GetUsage() & Usage::Dynamic) == 0) {
        return Result::InvalidCall;
    }
    const Result result = surface->Lock(out, rect, flags);
    if (result == Result::Ok && (flags & LockFlag::ReadOnly) == 0) {
        SetContentsLost(false);
    }
    return result;
}

Result Texture::UnlockRect(uint32_t level) {
    Surface* surface = PeekLevel(level);
    return surface != nullptr ? surface->Unlock() : Result::InvalidCall;
}

void Texture::DropContents() {
    // Levels are not on the device's list; they are cleared through their texture.
    for (Surface* level : m_levels) {
        std::fill(level->Bits(), level->Bits() + level->ByteSize(), uint8_t{0});
    }
    SetContentsLost(true);
}

void Texture::DetachDevice() {
    Resource::DetachDevice();
    for (Surface* level : m_levels) {
        static_cast<Resource*>(level)->DetachDevice();
    }
}

CubeTexture::CubeTexture(Device* device, uint32_t usage, Format format, Pool pool)
    : Resource(device, ResourceKind::CubeTexture, pool, usage), m_format(format) {}

CubeTexture::~CubeTexture() {
    for (Surface* surface : m_surfaces) {
        surface->Release();
    }
}

CubeTexture* CubeTexture::Create(Device* device, uint32_t edge, uint32_t levels, uint32_t usage,
                                 Format format, Pool pool) {
    const FormatInfo* info = FindFormatInfo(format);
    if (info == nullptr || info->depth || edge == 0) {
        return nullptr;
    }
    const uint32_t count = ResolveLevels(edge, edge, levels, usage);
    if (count == 0) {
        return nullptr;
    }
    CubeTexture* cube = new CubeTexture(device, usage, format, pool);
    cube->m_levelCount = count;
    const bool lockable = LevelsLockable(usage, pool);
    for (uint32_t face = 0; face < 6; ++face) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t size = std::max(1u, edge >> i);
            Surface* surface = Surface::Create(device, format, size, size, pool, usage, lockable);
            if (surface == nullptr) {
                cube->Release();
                return nullptr;
            }
            cube->m_surfaces.push_back(surface);
        }
    }
    return cube;
}

Result CubeTexture::GetLevelDesc(uint32_t level, SurfaceDesc& out) const {
    const Surface* surface = PeekSurface(CubeFace::PositiveX, level);
    if (surface == nullptr) {
        return Result::InvalidCall;
    }
    out = SurfaceDesc{m_format, surface->GetWidth(), surface->GetHeight(), GetPool(), GetUsage()};
    return Result::Ok;
}

Surface* CubeTexture::PeekSurface(CubeFace face, uint32_t level) const {
    const uint32_t faceIndex = static_cast<uint32_t>(face);
    if (faceIndex >= 6 || level >= m_levelCount) {
        return nullptr;
    }
    return m_surfaces[size_t{faceIndex} * m_levelCount + level];
}

Surface* CubeTexture::GetCubeMapSurface(CubeFace face, uint32_t level) {
    Surface* surface = PeekSurface(face, level);
    if (surface != nullptr) {
        surface->AddRef();
    }
    return surface;
}

Result CubeTexture::LockRect(CubeFace face, uint32_t level, LockedRect& out, const Rect* rect,
                             uint32_t flags) {
    out = LockedRect{};
    Surface* surface = PeekSurface(face, level);
    if (surface == nullptr) {
        return Result::InvalidCall;
    }
    if ((flags & (LockFlag::Discard | LockFlag::NoOverwrite)) != 0 &&
        (GetUsage() & Usage::Dynamic) == 0) {
        return Result::InvalidCall;
    }
    const Result result = surface->Lock(out, rect, flags);
    if (result == Result::Ok && (flags & LockFlag::ReadOnly) == 0) {
        SetContentsLost(false);
    }
    return result;
}

Result CubeTexture::UnlockRect(CubeFace face, uint32_t level) {
    Surface* surface = PeekSurface(face, level);
    return surface != nullptr ? surface->Unlock() : Result::InvalidCall;
}

void CubeTexture::DropContents() {
    for (Surface* surface : m_surfaces) {
        std::fill(surface->Bits(), surface->Bits() + surface->ByteSize(), uint8_t{0});
    }
    SetContentsLost(true);
}

void CubeTexture::DetachDevice() {
    Resource::DetachDevice();
    for (Surface* surface : m_surfaces) {
        static_cast<Resource*>(surface)->DetachDevice();
    }
}

} // namespace amv::gpu
