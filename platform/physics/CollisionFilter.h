#pragma once

#include <cstdint>

namespace amv::physics {

// Which pairs of collision filter infos meet: a symmetric matrix of the 32 layers (all pairs
// enabled at first), and bodies of one non-zero system group never meet each other.
class CollisionFilter {
public:
    static constexpr uint32_t kLayerCount = 32;

    CollisionFilter();

    void EnableCollisionsBetween(uint32_t layerA, uint32_t layerB);
    void DisableCollisionsBetween(uint32_t layerA, uint32_t layerB);
    bool IsLayerPairEnabled(uint32_t layerA, uint32_t layerB) const {
        return (m_rows[layerA & 31u] >> (layerB & 31u) & 1u) != 0;
    }
    bool IsCollisionEnabled(uint32_t infoA, uint32_t infoB) const;

private:
    uint32_t m_rows[kLayerCount];
};

} // namespace amv::physics
