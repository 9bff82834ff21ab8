#pragma once

#include <cstdint>

class IRALDevice;

// Anything a render queue draws: meshes, particle layers, interface meshes, the screen grid.
// The queue sorts entries of (world matrix, renderable, material, blocks), then asks the
// renderable to prepare and draw itself once per effect pass.
class Renderable {
public:
    Renderable() = default;
    virtual ~Renderable() = default;
    Renderable(const Renderable&) = default;
    Renderable& operator=(const Renderable&) = default;

    // Once before a batch that starts with this renderable is drawn.
    virtual void BeginBatch() {}
    // While a shadow pass draws, renderables that answer true come after the others.
    virtual bool IsShadowOrdered() const { return false; }
    // Whether the pass should be drawn.
    virtual bool Prepare(IRALDevice* /*device*/, uint32_t /*pass*/) { return true; }
    // Issues the draw calls through the device.
    virtual void Draw(IRALDevice* device) = 0;
    // True draws with the identity world matrix instead of the entry's.
    virtual bool IsWorldSpace() const { return false; }
    // Particle layers answer 2.
    virtual int32_t GetCategory() const { return 0; }
    // True lets the queue draw the next entry together with this one.
    virtual bool CanBatchWith(const Renderable* /*next*/) const { return false; }

    // The queues sort equal materials by the low 16 bits of the field.
    uint16_t GetSortKey() const { return static_cast<uint16_t>(m_field & 0xFFFFu); }
    uint32_t GetField() const { return m_field; }
    void SetField(uint32_t field) { m_field = field; }

private:
    uint32_t m_field = 0;
};
