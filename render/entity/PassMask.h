#pragma once

#include <cstdint>

class IKRPropertyContainer;

// The render passes an entity is left out of, one bit each: 0 "main", 1 "shadow".
class PassMask {
public:
    static constexpr uint32_t kMainPass = 0;
    static constexpr uint32_t kShadowPass = 1;

    PassMask() = default;
    // From the entity's "DisabledPasses" texts; other names are ignored, no list leaves every
    // pass on.
    static PassMask FromEntity(const IKRPropertyContainer& entity);

    // Bits past the eighth are never set.
    bool IsSet(uint32_t bit) const { return bit < 8 && (m_bits & (1u << bit)) != 0; }
    void Set(uint32_t bit, bool on);
    uint8_t GetBits() const { return m_bits; }

private:
    uint8_t m_bits = 0;
};
