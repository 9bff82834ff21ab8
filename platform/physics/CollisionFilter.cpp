/*
 * Keeps a symmetric table of layer pairs, all enabled at first, and answers whether two filter
 * infos may collide; a shared non-zero group rules it out before the table is asked.
 */
#include "platform/physics/CollisionFilter.h"

#include "platform/physics/PhysicsTypes.h"

namespace amv::physics {

CollisionFilter::CollisionFilter() {
    for (uint32_t& row : m_rows) {
        row = 0xFFFFFFFFu;
    }
}

void CollisionFilter::EnableCollisionsBetween(uint32_t layerA, uint32_t layerB) {
    // The mask keeps the shift below 32, so layer 33 acts as layer 1.
    layerA &= 31u;
    layerB &= 31u;
    m_rows[layerA] |= 1u << layerB;
    m_rows[layerB] |= 1u << layerA;
}

void CollisionFilter::DisableCollisionsBetween(uint32_t layerA, uint32_t layerB) {
    layerA &= 31u;
    layerB &= 31u;
    m_rows[layerA] &= ~(1u << layerB);
    m_rows[layerB] &= ~(1u << layerA);
}

bool CollisionFilter::IsCollisionEnabled(uint32_t infoA, uint32_t infoB) const {
    const uint32_t group = GroupOf(infoA);
    if (group != 0 && group == GroupOf(infoB)) {
        return false;
    }
    return IsLayerPairEnabled(LayerOf(infoA), LayerOf(infoB));
}

} // namespace amv::physics
