#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/util/RandomGenerator.h"
#include "properties/rules/IPropertyOperatorFactory.h"

#include <cstdint>

class FrameClock;
class IKRPropertyContainer;
class TransformModifier;

// Where the world keeps the modifiers of its entities. A modifier takes itself out when it
// goes, so the registry never holds a destroyed one.
class IModifierRegistry {
public:
    virtual ~IModifierRegistry() = default;
    virtual void RemoveModifier(uint32_t ownerGuid, TransformModifier* modifier) = 0;
};

// A small animated matrix laid over an entity's transform (sway, squash, spin). Advanced
// once per frame with a strength and a direction; contributes its matrix when applied.
class TransformModifier {
public:
    TransformModifier() = default;
    TransformModifier(const TransformModifier&) = delete;
    TransformModifier& operator=(const TransformModifier&) = delete;
    virtual ~TransformModifier();

    // output = matrix x input (the modifier first). False, and the output untouched, while
    // the modifier is disabled.
    virtual bool Apply(const Matrix44& input, Matrix44& output) const;
    virtual void Update(float strength, const Vector3& direction) = 0;
    // Reads the tuning keys; a missing key keeps the current value unless said otherwise.
    virtual void Load(const IKRPropertyContainer& tuning) = 0;
    // Keeps the owner's "GUID" and the registry (not owned; null allowed). The owner's
    // transform is only used by modifiers that follow the owner's orientation.
    virtual void Attach(const IKRPropertyContainer& owner, IModifierRegistry* registry,
                        const Matrix44* ownerTransform);
    // A new modifier of the same kind as the factory would make it; the caller owns it.
    virtual TransformModifier* Clone() const = 0;

    const Matrix44& GetMatrix() const { return m_matrix; }
    bool IsDisabled() const { return m_disabled; }
    uint32_t GetOwnerGuid() const { return m_ownerGuid; }

protected:
    uint32_t m_ownerGuid = 0;
    IModifierRegistry* m_registry = nullptr;
    Matrix44 m_matrix;
    bool m_disabled = false;
};

// Type 0: a to-and-fro roll about Z whose amplitude follows the strength. Idle (contributing
// nothing) until a strength above 0.0055, and idle again once strength, swing and amplitude
// have all died down.
class SwayTransformModifier final : public TransformModifier {
public:
    // The clock is not owned; null steps by 0.
    explicit SwayTransformModifier(const FrameClock* clock);

    void Update(float strength, const Vector3& direction) override;
    void Load(const IKRPropertyContainer& tuning) override;
    TransformModifier* Clone() const override;

    float GetAmplitude() const { return m_amplitude; }
    float GetPhaseShift() const { return m_phaseShift; }

private:
    void Reset();

    const FrameClock* m_clock;
    float m_phase = 0.0f;
    float m_amplitude = 0.0f;
    float m_phaseShift = 0.0f;
    float m_speed = 5.0f;
    float m_maxAmplitude = 0.25f;
    float m_maxPhaseShift = 1.0f;
    RandomGenerator m_random;
};

// Type 1: flattens the owner along the impact direction and widens it across, keeping the
// volume, then springs back.
class SquashTransformModifier final : public TransformModifier {
public:
    explicit SquashTransformModifier(const FrameClock* clock) : m_clock(clock) {}

    void Update(float strength, const Vector3& direction) override;
    void Load(const IKRPropertyContainer& tuning) override;
    void Attach(const IKRPropertyContainer& owner, IModifierRegistry* registry,
                const Matrix44* ownerTransform) override;
    TransformModifier* Clone() const override;

    float GetAmplitude() const { return m_amplitude; }
    float GetSign() const { return m_sign; }

private:
    const FrameClock* m_clock;
    const Matrix44* m_ownerTransform = nullptr;
    float m_amplitude = 0.0f;
    float m_maxAmplitude = 0.6f;
    float m_speed = 5.0f;
    float m_sign = 1.0f;
};

// Type 2: a steady turn about an axis, at a given speed or at one drawn at random.
class SpinTransformModifier final : public TransformModifier {
public:
    // Null speed: a random speed in [0, 0.125], drawn again on Load from the tuning's range.
    SpinTransformModifier(const FrameClock* clock, const float* speed);

    void Update(float strength, const Vector3& direction) override;
    void Load(const IKRPropertyContainer& tuning) override;
    TransformModifier* Clone() const override;

    float GetSpeed() const { return m_speed; }
    float GetAngle() const { return m_angle; }
    const Vector3& GetAxis() const { return m_axis; }
    bool HasRandomSpeed() const { return m_randomSpeed; }

private:
    RandomGenerator m_random;
    const FrameClock* m_clock;
    Vector3 m_axis{0.0f, 1.0f, 0.0f};
    float m_speed = 0.0f;
    float m_angle = 0.0f;
    bool m_randomSpeed = false;
};

// Makes the modifiers by type number over the game clock it was built with.
class PropertyOperatorFactory final : public IPropertyOperatorFactory {
public:
    // The clock is not owned and must outlive every modifier made.
    explicit PropertyOperatorFactory(const FrameClock* clock) : m_clock(clock) {}

    TransformModifier* Create(int32_t type, const float* speed) override;

private:
    const FrameClock* m_clock;
};
