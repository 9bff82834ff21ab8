/*
 * Measures each particle's squared distance to the camera, sorts pairs of slot and distance, then
 * moves the records themselves into that order with swaps. Bind must have found a position
 * attribute, or SortByDistance gives up at once. The pair and inverse arrays are members, so their
 * storage is reused from one sort to the next.
 */
#include "render/particles/ParticleDistanceSorter.h"

#include "core/strings/StringToken.h"
#include "render/particles/ParticleAttribute.h"
#include "render/particles/ParticleDataBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

bool ParticleDistanceSorter::Bind(ParticleDataBlock* buffer) {
    m_buffer = buffer;
    m_position = buffer != nullptr ? buffer->RequestVector(StringToken("position")) : nullptr;
    return m_position != nullptr;
}

bool ParticleDistanceSorter::SortByDistance(uint32_t count, const Vector3& camera) {
    if (m_position == nullptr || m_buffer == nullptr) {
        return false;
    }
    m_pairs.resize(count);
    const uint8_t* data = m_position->GetData();
    const uint32_t stride = m_position->GetStride();
    for (uint32_t i = 0; i < count; ++i) {
        float p[3] = {0.0f, 0.0f, 0.0f};
        if (data != nullptr) {
            std::memcpy(p, data + static_cast<size_t>(i) * stride, sizeof(p));
        }
        const float dy = camera.y - p[1];
        const float dx = camera.x - p[0];
        const float dz = camera.z - p[2];
        // The root is left out, since squares order the same way.
        const float distanceSquared = dy * dy + dx * dx + dz * dz;
        // A particle that is no number away sorts as the farthest: a NaN ties with every
        // distance, and the sort then left the other particles out of their order.
        m_pairs[i] = {i, std::isnan(distanceSquared) ? std::numeric_limits<float>::infinity()
                                                     : distanceSquared};
    }
    if (count <= 1) {
        return true;
    }
    // The standard sort is the introspective sort: unstable, farthest first.
    std::sort(m_pairs.begin(), m_pairs.end(),
              [](const Pair& a, const Pair& b) { return a.distanceSquared > b.distanceSquared; });
    m_inverse.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        m_inverse[m_pairs[i].index] = i;
    }
    // Swaps the wanted record into slot i, then notes that i's old record now sits in slot j. For
    // the order 2, 0, 1 the swaps are 0 with 2, then 1 with 2, after which slot 2 is already
    // right. Each pair's index ends equal to its slot.
    for (uint32_t i = 0; i < count; ++i) {
        if (m_pairs[i].index == i) {
            continue;
        }
        const uint32_t j = m_pairs[i].index;
        m_buffer->SwapRecords(i, j);
        m_pairs[m_inverse[i]].index = j;
        m_inverse[j] = m_inverse[i];
        m_pairs[i].index = i;
        m_inverse[i] = i;
    }
    return true;
}
