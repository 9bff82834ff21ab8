#pragma once

#include "platform/gpu/Resource.h"

#include <cstdint>
#include <vector>

namespace amv::gpu {

class Surface;

struct SurfaceDesc {
    Format format = Format::Unknown;
    uint32_t width = 0;
    uint32_t height = 0;
    Pool pool = Pool::Default;
    uint32_t usage = 0;
};

// What 2D and cube textures share: the format, the surfaces they own, locks that mark the
// contents present again, and device loss and departure passed on to every surface.
class TextureBase : public Resource {
public:
    Format GetFormat() const { return m_format; }

protected:
    TextureBase(Device* device, ResourceKind kind, uint32_t usage, Format format, Pool pool);
    ~TextureBase() override;

    // Adds `count` levels of the chain that starts at width x height; false when one cannot be
    // made.
    bool AddChain(uint32_t width, uint32_t height, uint32_t count);
    // InvalidCall for a null surface (a level or face past the texture's).
    Result DescribeSurface(const Surface* surface, SurfaceDesc& out) const;
    Result LockSurface(Surface* surface, LockedRect& out, const Rect* rect, uint32_t flags);
    static Result UnlockSurface(Surface* surface);
    static Surface* AddRefSurface(Surface* surface);

    std::vector<Surface*> m_surfaces;

private:
    void DropContents() override;
    void DetachDevice() override;

    Format m_format;
};

// A 2D texture: a chain of level surfaces, each half the size of the one before.
class Texture final : public TextureBase {
public:
    uint32_t GetLevelCount() const { return static_cast<uint32_t>(m_surfaces.size()); }
    Result GetLevelDesc(uint32_t level, SurfaceDesc& out) const;
    // The level's surface with a reference for the caller; null past the last level.
    Surface* GetSurfaceLevel(uint32_t level);
    // The level without a reference, for the device's own use.
    Surface* PeekLevel(uint32_t level) const;

    Result LockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags);
    Result UnlockRect(uint32_t level);

    // Null for a zero size, an unknown format or a level count above the full chain. Level
    // count 0 asks for the full chain; automatic mip-map generation keeps one level visible.
    static Texture* Create(Device* device, uint32_t width, uint32_t height, uint32_t levels,
                           uint32_t usage, Format format, Pool pool);

private:
    Texture(Device* device, uint32_t usage, Format format, Pool pool);
    ~Texture() override = default;
};

// Six faces of square level chains, in the order +X, -X, +Y, -Y, +Z, -Z.
class CubeTexture final : public TextureBase {
public:
    uint32_t GetLevelCount() const { return m_levelCount; }
    Result GetLevelDesc(uint32_t level, SurfaceDesc& out) const;
    Surface* GetCubeMapSurface(CubeFace face, uint32_t level);
    Surface* PeekSurface(CubeFace face, uint32_t level) const;

    Result LockRect(CubeFace face, uint32_t level, LockedRect& out, const Rect* rect,
                    uint32_t flags);
    Result UnlockRect(CubeFace face, uint32_t level);

    static CubeTexture* Create(Device* device, uint32_t edge, uint32_t levels, uint32_t usage,
                               Format format, Pool pool);

private:
    CubeTexture(Device* device, uint32_t usage, Format format, Pool pool);
    ~CubeTexture() override = default;

    uint32_t m_levelCount = 0; // surfaces are face-major
};

// Levels in a full chain down to 1x1.
uint32_t FullChainLength(uint32_t width, uint32_t height);

} // namespace amv::gpu
