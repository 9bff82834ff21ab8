#include "properties/rules/TransformModifiers.h"

#include "core/math/Vector3.h"
#include "core/strings/StringToken.h"
#include "core/util/FrameClock.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"

#include <cmath>
#include <new>

namespace {

// Below this a strength or an amplitude counts as none.
constexpr float kRestThreshold = 0.0055f;
// The sway settles once strength, swing and amplitude are all within this.
constexpr float kSwaySettle = 0.05f;

float StepOf(const FrameClock* clock) {
    return clock != nullptr ? clock->GetDeltaTime() : 0.0f;
}

// Tunings may come with an entity's description: read through every layer.
void ReadFloat(const IKRPropertyContainer& map, const char* key, float& inOut) {
    if (const float* value = map.GetValueOrDefault<float>(StringToken(key), nullptr)) {
        inOut = *value;
    }
}

// The vector scaled to unit length, measured in double: the float squares of long components
// overflow (and those of short ones underflow), which turned a long direction into not a
// number and a long axis into no turn at all. False when the vector has no direction.
bool UnitOf(const Vector3& v, Vector3& out) {
    const double x = v.x;
    const double y = v.y;
    const double z = v.z;
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!std::isfinite(length) || !(length > 0.0)) {
        return false;
    }
    out = Vector3(static_cast<float>(x / length), static_cast<float>(y / length),
                  static_cast<float>(z / length));
    return true;
}

} // namespace

TransformModifier::~TransformModifier() {
    if (m_registry != nullptr) {
        m_registry->RemoveModifier(m_ownerGuid, this);
    }
}

bool TransformModifier::Apply(const Matrix44& input, Matrix44& output) const {
    if (m_disabled) {
        return false;
    }
    m_matrix.Multiply(input, output);
    return true;
}

void TransformModifier::Attach(const IKRPropertyContainer& owner, IModifierRegistry* registry,
                               const Matrix44* /*ownerTransform*/) {
    static const StringToken guidKey("GUID");
    if (const uint32_t* guid = KRPropertyMap::FindValue<uint32_t>(owner, guidKey)) {
        m_ownerGuid = *guid;
    } else if (const int32_t* signedGuid = KRPropertyMap::FindValue<int32_t>(owner, guidKey)) {
        m_ownerGuid = static_cast<uint32_t>(*signedGuid);
    }
    m_registry = registry;
}

SwayTransformModifier::SwayTransformModifier(const FrameClock* clock) : m_clock(clock) {
    m_disabled = true;
    m_phaseShift = m_random.RandomFloat(-m_maxPhaseShift, m_maxPhaseShift);
}

void SwayTransformModifier::Reset() {
    m_disabled = true;
    m_phase = 0.0f;
    m_amplitude = 0.0f;
    m_phaseShift = m_random.RandomFloat(-m_maxPhaseShift, m_maxPhaseShift);
    m_matrix.SetIdentity();
}

void SwayTransformModifier::Load(const IKRPropertyContainer& tuning) {
    ReadFloat(tuning, "MaxPhaseShift", m_maxPhaseShift);
    ReadFloat(tuning, "Speed", m_speed);
    ReadFloat(tuning, "MaxAmplitude", m_maxAmplitude);
    Reset();
}

void SwayTransformModifier::Update(float strength, const Vector3& /*direction*/) {
    if (m_disabled && strength <= kRestThreshold) {
        return;
    }
    const float dt = StepOf(m_clock);
    m_disabled = false;
    m_phase += dt * m_speed;

    const float target = strength < 0.0f ? 0.0f : std::fmin(strength, m_maxAmplitude);
    float diff = target - m_amplitude;
    // Far from the target the amplitude moves by one step's time, so a sudden blow builds up.
    if (std::fabs(diff) > kSwaySettle) {
        diff = std::copysign(dt, diff);
    }
    if (diff > 0.0f) {
        m_amplitude += diff;
    } else {
        m_amplitude *= 1.0f + diff;
    }

    float swing = std::sin(m_phaseShift + m_phase);
    if (std::fabs(strength) <= kSwaySettle && std::fabs(swing) <= kSwaySettle &&
        std::fabs(m_amplitude) <= kSwaySettle) {
        Reset();
        swing = 0.0f;
    }
    m_matrix.RotationAxis(m_amplitude * swing, Vector3(0.0f, 0.0f, 1.0f));
}

TransformModifier* SwayTransformModifier::Clone() const {
    return new (std::nothrow) SwayTransformModifier(m_clock);
}

void SquashTransformModifier::Load(const IKRPropertyContainer& tuning) {
    ReadFloat(tuning, "MaxAmplitude", m_maxAmplitude);
    ReadFloat(tuning, "Speed", m_speed);
}

void SquashTransformModifier::Attach(const IKRPropertyContainer& owner, IModifierRegistry* registry,
                                     const Matrix44* ownerTransform) {
    TransformModifier::Attach(owner, registry, ownerTransform);
    m_ownerTransform = ownerTransform;
}

void SquashTransformModifier::Update(float strength, const Vector3& direction) {
    if (m_amplitude <= kRestThreshold && strength <= kRestThreshold) {
        return;
    }
    m_amplitude += StepOf(m_clock) * m_speed * m_sign;
    if (m_amplitude >= m_maxAmplitude) {
        m_amplitude = m_maxAmplitude;
        m_sign = -1.0f;
    }
    if (m_amplitude <= kRestThreshold) {
        m_amplitude = 0.0f;
        m_sign = 1.0f;
        m_matrix.SetIdentity();
        return;
    }

    // The direction in the owner's own frame: rotation only.
    Vector3 local = direction;
    if (m_ownerTransform != nullptr) {
        Matrix44 toLocal;
        toLocal.Copy(*m_ownerTransform);
        toLocal.At(3, 0) = 0.0f;
        toLocal.At(3, 1) = 0.0f;
        toLocal.At(3, 2) = 0.0f;
        if (toLocal.Invert()) {
            toLocal.RotateVector(direction, local);
        }
    }

    // A tuning with MaxAmplitude at or above 1 would flatten through zero and make the
    // widening a square root of a negative number: such a squash shows nothing.
    const float shortening = 1.0f - m_amplitude;
    if (shortening <= kRestThreshold) {
        m_matrix.SetIdentity();
        return;
    }
    const float widening = std::sqrt(1.0f / shortening);

    // The axes are a turn: unit length (an owner's scale or a long direction would scale the
    // squash with it), the helper never along the direction (-Z as well as +Z) and the third
    // axis right-handed, so the squash neither mirrors the mesh nor flattens it to a line.
    // Without a direction there is nothing to squash along. It is measured as given: in the
    // frame of a large owner any direction is short.
    Vector3 unit;
    if (!(Vector3Length(direction) > kRestThreshold) || !UnitOf(local, unit)) {
        m_matrix.SetIdentity();
        return;
    }
    local = unit;
    const Vector3 helper =
        std::fabs(local.z) >= 0.8f ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 0.0f, 1.0f);
    Vector3 across = Vector3::Cross(local, helper);
    across = across * (1.0f / Vector3Length(across));
    const Vector3 third = Vector3::Cross(across, local);
    m_matrix.SetIdentity();
    const Vector3 rows[3] = {across, local, third};
    const float scales[3] = {widening, shortening, widening};
    for (int row = 0; row < 3; ++row) {
        m_matrix.At(row, 0) = scales[row] * rows[row].x;
        m_matrix.At(row, 1) = scales[row] * rows[row].y;
        m_matrix.At(row, 2) = scales[row] * rows[row].z;
    }
}

TransformModifier* SquashTransformModifier::Clone() const {
    return new (std::nothrow) SquashTransformModifier(m_clock);
}

SpinTransformModifier::SpinTransformModifier(const FrameClock* clock, const float* speed)
    : m_clock(clock) {
    if (speed != nullptr) {
        m_speed = *speed;
        m_randomSpeed = false;
    } else {
        m_speed = m_random.RandomFloat(0.0f, 0.125f);
        m_randomSpeed = true;
    }
}

void SpinTransformModifier::Load(const IKRPropertyContainer& tuning) {
    if (m_randomSpeed) {
        float low = -0.125f;
        float high = 0.125f;
        ReadFloat(tuning, "MinSpeed", low);
        ReadFloat(tuning, "MaxSpeed", high);
        m_speed = m_random.RandomFloat(low, high);
    }
    static const StringToken axisKey("Axis");
    const Vector3* axis = tuning.GetValueOrDefault<Vector3>(axisKey, nullptr);
    m_axis = axis != nullptr ? *axis : Vector3(0.0f, 1.0f, 0.0f);
    // A long (or very short) axis is a direction all the same.
    UnitOf(m_axis, m_axis);
}

void SpinTransformModifier::Update(float /*strength*/, const Vector3& /*direction*/) {
    m_angle += StepOf(m_clock) * m_speed;
    m_matrix.RotationAxis(m_angle, m_axis);
}

TransformModifier* SpinTransformModifier::Clone() const {
    return new (std::nothrow) SpinTransformModifier(m_clock, m_randomSpeed ? nullptr : &m_speed);
}

TransformModifier* PropertyOperatorFactory::Create(int32_t type, const float* speed) {
    switch (type) {
    case 0:
        return new (std::nothrow) SwayTransformModifier(m_clock);
    case 1:
        return new (std::nothrow) SquashTransformModifier(m_clock);
    case 2:
        return new (std::nothrow) SpinTransformModifier(m_clock, speed);
    default:
        return nullptr;
    }
}
