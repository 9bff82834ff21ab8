/*
 * Builds 2D and cube textures as lists of Surface objects, one per level, and routes locks,
 * descriptions and references to the right one. The public calls turn a level, or a face and
 * level, into a Surface pointer that is null when out of range, and the shared base helpers turn
 * that null into InvalidCall. Creation settles the level count first, then adds the chains; if one
 * surface fails, releasing the half-built texture frees those already made. Dropping contents and
 * detaching the device go through the texture to each surface it holds.
 */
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

// Returns 0 for a request to refuse. For 256 x 64 the full chain is 9 levels: asking for 0 gives
// 9, 4 gives 4 and 10 gives 0, while with AutoGenMipMap anything up to 9 gives 1.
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

// Halves the larger side until it reaches 1, so 256 x 64 counts 256, 128 and so on down to 1,
// which is 9. The smaller side does not matter, as AddChain holds it at 1.
uint32_t FullChainLength(uint32_t width, uint32_t height) {
    uint32_t size = std::max(width, height);
    uint32_t count = 1;
    while (size > 1) {
        size >>= 1;
        ++count;
    }
    return count;
}

TextureBase::TextureBase(Device* device, ResourceKind kind, uint32_t usage, Format format,
                         Pool pool)
    : Resource(device, kind, pool, usage), m_format(format) {}

TextureBase::~TextureBase() {
    // Gives up only the texture's own reference; a surface handed out by AddRefSurface has another
    // that its holder must release.
    for (Surface* surface : m_surfaces) {
        surface->Release();
    }
}

// Appends to m_surfaces, so the order of calls fixes the layout that PeekLevel and PeekSurface
// index. On failure the levels already added stay in the list for the destructor to release.
bool TextureBase::AddChain(uint32_t width, uint32_t height, uint32_t count) {
    const bool lockable = LevelsLockable(GetUsage(), GetPool());
    for (uint32_t i = 0; i < count; ++i) {
        // Each side stops at 1 on its own: 8 x 2 gives 8 x 2, 4 x 1, 2 x 1, 1 x 1. The count from
        // ResolveLevels is at most 32, which keeps the shift below the width of the type.
        Surface* level =
            Surface::Create(GetDevice(), m_format, std::max(1u, width >> i),
                            std::max(1u, height >> i), GetPool(), GetUsage(), lockable);
        if (level == nullptr) {
            return false;
        }
        m_surfaces.push_back(level);
    }
    return true;
}

Result TextureBase::DescribeSurface(const Surface* surface, SurfaceDesc& out) const {
    if (surface == nullptr) {
        return Result::InvalidCall;
    }
    out = SurfaceDesc{m_format, surface->GetWidth(), surface->GetHeight(), GetPool(), GetUsage()};
    return Result::Ok;
}

Result TextureBase::LockSurface(Surface* surface, LockedRect& out, const Rect* rect,
                                uint32_t flags) {
    out = LockedRect{};
    if (surface == nullptr) {
        return Result::InvalidCall;
    }
    // Discard and NoOverwrite are accepted only on dynamic textures; Surface::Lock knows nothing
    // of this rule.
    if ((flags & (LockFlag::Discard | LockFlag::NoOverwrite)) != 0 &&
        (GetUsage() & Usage::Dynamic) == 0) {
        return Result::InvalidCall;
    }
    const Result result = surface->Lock(out, rect, flags);
    // The texture's own lost mark is lifted as soon as a writable lock succeeds, whereas the
    // surface lifts its own at Unlock.
    if (result == Result::Ok && (flags & LockFlag::ReadOnly) == 0) {
        SetContentsLost(false);
    }
    return result;
}

Result TextureBase::UnlockSurface(Surface* surface) {
    return surface != nullptr ? surface->Unlock() : Result::InvalidCall;
}

Surface* TextureBase::AddRefSurface(Surface* surface) {
    if (surface != nullptr) {
        surface->AddRef();
    }
    return surface;
}

void TextureBase::DropContents() {
    // The surfaces are not on the device's list; they are cleared through their texture.
    for (Surface* surface : m_surfaces) {
        std::fill(surface->Bits(), surface->Bits() + surface->ByteSize(), uint8_t{0});
        surface->GetDepthBounds().Invalidate();
        // The bytes were changed behind the surface's back, so a remembered clear would make the
        // next ClearWhole skip pixels that are now zero.
        surface->ForgetClear();
    }
    SetContentsLost(true);
}

void TextureBase::DetachDevice() {
    Resource::DetachDevice();
    for (Surface* surface : m_surfaces) {
        static_cast<Resource*>(surface)->DetachDevice();
    }
}

Texture::Texture(Device* device, uint32_t usage, Format format, Pool pool)
    : TextureBase(device, ResourceKind::Texture, usage, format, pool) {}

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
    if (!texture->AddChain(width, height, count)) {
        // The destructor run by this release also drops the levels AddChain did manage to make.
        texture->Release();
        return nullptr;
    }
    return texture;
}

Result Texture::GetLevelDesc(uint32_t level, SurfaceDesc& out) const {
    return DescribeSurface(PeekLevel(level), out);
}

Surface* Texture::PeekLevel(uint32_t level) const {
    return level < m_surfaces.size() ? m_surfaces[level] : nullptr;
}

Surface* Texture::GetSurfaceLevel(uint32_t level) {
    // The caller owns the added reference, unlike with PeekLevel.
    return AddRefSurface(PeekLevel(level));
}

Result Texture::LockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) {
    return LockSurface(PeekLevel(level), out, rect, flags);
}

Result Texture::UnlockRect(uint32_t level) {
    return UnlockSurface(PeekLevel(level));
}

CubeTexture::CubeTexture(Device* device, uint32_t usage, Format format, Pool pool)
    : TextureBase(device, ResourceKind::CubeTexture, usage, format, pool) {}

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
    // Set before the faces are added, since PeekSurface uses it as the stride between faces.
    cube->m_levelCount = count;
    for (uint32_t face = 0; face < 6; ++face) {
        if (!cube->AddChain(edge, edge, count)) {
            cube->Release();
            return nullptr;
        }
    }
    return cube;
}

Result CubeTexture::GetLevelDesc(uint32_t level, SurfaceDesc& out) const {
    // All six faces are built with the same edge and level count, so one face answers for the
    // rest.
    return DescribeSurface(PeekSurface(CubeFace::PositiveX, level), out);
}

Surface* CubeTexture::PeekSurface(CubeFace face, uint32_t level) const {
    const uint32_t faceIndex = static_cast<uint32_t>(face);
    // The level needs its own check: one past the end would otherwise land in the next face's
    // chain.
    if (faceIndex >= 6 || level >= m_levelCount) {
        return nullptr;
    }
    // With 9 levels per face, face index 2 and level 3 give 2 * 9 + 3 = 21.
    return m_surfaces[size_t{faceIndex} * m_levelCount + level];
}

Surface* CubeTexture::GetCubeMapSurface(CubeFace face, uint32_t level) {
    return AddRefSurface(PeekSurface(face, level));
}

Result CubeTexture::LockRect(CubeFace face, uint32_t level, LockedRect& out, const Rect* rect,
                             uint32_t flags) {
    return LockSurface(PeekSurface(face, level), out, rect, flags);
}

Result CubeTexture::UnlockRect(CubeFace face, uint32_t level) {
    return UnlockSurface(PeekSurface(face, level));
}

} // namespace amv::gpu
