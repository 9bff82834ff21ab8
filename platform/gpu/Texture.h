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

// A 2D texture: a chain of level surfaces, each half the size of the one before.
class Texture final : public Resource {
public:
    uint32_t GetLevelCount() const { return static_cast<uint32_t>(m_levels.size()); }
    Format GetFormat() const { return m_format; }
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
    ~Texture() override;
    void DropContents() override;
    void DetachDevice() override;

    Format m_format;
    std::vector<Surface*> m_levels;
};

// Six faces of square level chains, in the order +X, -X, +Y, -Y, +Z, -Z.
class CubeTexture final : public Resource {
public:
    uint32_t GetLevelCount() const { return m_levelCount; }
    Format GetFormat() const { return m_format; }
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
    ~CubeTexture() override;
    void DropContents() override;
    void DetachDevice() override;

    Format m_format;
    uint32_t m_levelCount = 0;
    std::vector<Surface*> m_surfaces; // face-major
};

// Levels in a full chain down to 1x1.
uint32_t FullChainLength(uint32_t width, uint32_t height);

} // namespace amv::gpu
