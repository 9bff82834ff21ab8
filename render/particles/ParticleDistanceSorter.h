#pragma once

#include "core/math/Vector3.h"

#include <cstdint>
#include <vector>

class ParticleAttribute;
class ParticleDataBlock;

// Orders a layer's particle records back to front by their distance to the camera; every
// attribute of a particle moves with its record.
class ParticleDistanceSorter {
public:
    struct Pair {
        uint32_t index;
        float distanceSquared;
    };

    // Stores the block and asks it for positions; true when it got them.
    bool Bind(ParticleDataBlock* buffer);
    // The first count particles, farthest first, for a camera point in particle space; false
    // without positions.
    bool SortByDistance(uint32_t count, const Vector3& camera);

    const std::vector<Pair>& GetPairs() const { return m_pairs; }

private:
    ParticleDataBlock* m_buffer = nullptr;
    ParticleAttribute* m_position = nullptr;
    std::vector<Pair> m_pairs;
    std::vector<uint32_t> m_inverse;
};
