#pragma once

#include "core/math/Vector3.h"
#include "world/RandomSource.h"

// Turns a push direction into the impulse an operator applies.
class IImpulseDirection {
public:
    virtual ~IImpulseDirection() = default;
    virtual Vector3 Impulse(const Vector3& direction) = 0;
    virtual float GetForce() const = 0;
    virtual float GetUpwardShare() const = 0;
};

// force x (share x up + (1 - share) x direction).
class UpwardImpulseDirection final : public IImpulseDirection {
public:
    UpwardImpulseDirection(float force, float upwardShare)
        : m_force(force), m_upwardShare(upwardShare) {}
    Vector3 Impulse(const Vector3& direction) override;
    float GetForce() const override { return m_force; }
    float GetUpwardShare() const override { return m_upwardShare; }

private:
    float m_force;
    float m_upwardShare;
};

// Ignores the direction: a random horizontal push, its two parts' shares summing to
// (1 - share), and share upwards, all times the force.
class RandomImpulseDirection final : public IImpulseDirection {
public:
    // The random source is not owned.
    RandomImpulseDirection(float force, float upwardShare, RandomSource* random)
        : m_force(force), m_upwardShare(upwardShare), m_random(random) {}
    Vector3 Impulse(const Vector3& direction) override;
    float GetForce() const override { return m_force; }
    float GetUpwardShare() const override { return m_upwardShare; }

private:
    float m_force;
    float m_upwardShare;
    RandomSource* m_random;
};
