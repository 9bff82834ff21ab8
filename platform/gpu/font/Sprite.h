#pragma once

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/RefCounted.h"

#include <cstdint>
#include <vector>

namespace amv::gpu {

class Device;
class Resource;
class VertexBuffer;
class VertexDeclaration;

namespace SpriteFlag {
inline constexpr uint32_t DoNotSaveState = 0x1;
inline constexpr uint32_t SortTexture = 0x4;
inline constexpr uint32_t AlphaBlend = 0x10;
} // namespace SpriteFlag

// One queued sprite: a texel rectangle of a texture drawn 1:1 at a screen position.
struct SpriteQuad {
    Resource* texture = nullptr; // not counted; the caller keeps it alive until the flush
    Rect source;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint32_t colour = 0xffffffffu; // A R G B, modulates the texels
    uint32_t textureWidth = 1;
    uint32_t textureHeight = 1;
};

// Batches screen-space textured quads between Begin and End and draws them from a dynamic
// vertex buffer, sorted by texture when asked. The buffer lives in the default pool: the owner
// calls OnLostDevice before a reset and OnResetDevice after it.
class Sprite final : public RefCounted {
public:
    static Result Create(Device* device, Sprite** out);

    Result Begin(uint32_t flags);
    // Null source takes the whole texture; null centre is (0, 0, 0). The texture must be a 2D
    // texture.
    Result Draw(Resource* texture, const Rect* source, const float centre[3],
                const float position[3], uint32_t colour);
    Result Flush();
    Result End();
    bool InBegin() const { return m_inBegin; }

    Result OnLostDevice();
    Result OnResetDevice();

    // What waits for the next flush, and how many draws the flushes made, for tests.
    const std::vector<SpriteQuad>& GetQueued() const { return m_queue; }
    uint32_t GetDrawCount() const { return m_drawCount; }

private:
    explicit Sprite(Device* device);
    ~Sprite() override;

    bool MakeBuffer();
    void SetStates();
    void SaveStates();
    void RestoreStates();

    struct Saved {
        uint32_t kind; // 0 render, 1 stage, 2 sampler
        uint32_t index;
        uint32_t state;
        uint32_t value;
    };

    Device* m_device;
    VertexBuffer* m_buffer = nullptr;
    VertexDeclaration* m_declaration = nullptr;
    std::vector<SpriteQuad> m_queue;
    std::vector<Saved> m_saved;
    Resource* m_savedTexture = nullptr;
    uint32_t m_flags = 0;
    bool m_inBegin = false;
    bool m_lost = false;
    uint32_t m_drawCount = 0;
};

} // namespace amv::gpu
