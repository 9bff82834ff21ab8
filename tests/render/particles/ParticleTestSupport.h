#pragma once

#include "render/particles/ParticleDataBlock.h"
#include "render/particles/ParticleElement.h"
#include "render/particles/ParticleEmitter.h"
#include "render/particles/ParticleModifier.h"
#include "render/particles/ParticleRandom.h"
#include "render/particles/ParticleServices.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace particles_test {

// The state whose next draw is the generator state target.
inline uint32_t StateBefore(uint64_t target) {
    constexpr uint64_t kModulus = 2147483647ull;
    uint64_t inverse = 1;
    uint64_t base = 16807;
    for (uint64_t exponent = kModulus - 2; exponent > 0; exponent >>= 1) {
        if ((exponent & 1) != 0) {
            inverse = inverse * base % kModulus;
        }
        base = base * base % kModulus;
    }
    return static_cast<uint32_t>(target % kModulus * inverse % kModulus);
}

// Makes the next RandomUnitFloat return x (x in (0, 1), to within 2^-31).
inline void SetNextDraw(double x) {
    SetParticleRandomState(StateBefore(static_cast<uint64_t>(std::llround(x * 2147483648.0))));
}

// Restores the generator after a test that steers it.
class RandomStateGuard {
public:
    RandomStateGuard() : m_saved(GetParticleRandomState()) {}
    ~RandomStateGuard() { SetParticleRandomState(m_saved); }

private:
    uint32_t m_saved;
};

// The draws that will follow the current state, without consuming them.
inline std::vector<float> PeekDraws(size_t count) {
    const uint32_t saved = GetParticleRandomState();
    std::vector<float> draws;
    for (size_t i = 0; i < count; ++i) {
        draws.push_back(RandomUnitFloat());
    }
    SetParticleRandomState(saved);
    return draws;
}

// A layer in miniature: a block that grows by 100 records and a particle count.
class TestLayer final : public IParticleLayer {
public:
    uint32_t AllocateParticle() override {
        if (count >= block.GetCapacity()) {
            block.Layout((count / 100 + 1) * 100);
        }
        return count++;
    }
    // Binds the elements in layer order (modifiers, then emitters) and lays the block out.
    bool Bind(const std::vector<ParticleModifier*>& modifiers,
              const std::vector<ParticleEmitter*>& emitters) {
        for (ParticleModifier* modifier : modifiers) {
            if (!modifier->Bind(&block)) {
                return false;
            }
        }
        for (ParticleEmitter* emitter : emitters) {
            if (!emitter->Bind(&block)) {
                return false;
            }
        }
        return block.Layout(100);
    }

    ParticleDataBlock block;
    uint32_t count = 0;
};

// An instance that finds emitters in a list.
class TestInstance final : public IParticleSystemInstance {
public:
    ParticleEmitter* FindEmitterByHandle(uint32_t handle) override {
        for (ParticleEmitter* emitter : emitters) {
            if (emitter->GetHandle() == handle) {
                return emitter;
            }
        }
        return nullptr;
    }
    std::vector<ParticleEmitter*> emitters;
};

} // namespace particles_test
