#include "animation/model/HeadLookController.h"

#include "platform/behavior/anim/Pose.h"
#include "properties/KRPropertyMap.h"

#include <algorithm>
#include <cmath>

using amv::anim::Quat;
using amv::anim::Vec3;

namespace {

constexpr float kDegreesPerRadian = 57.3f;
constexpr float kDeadZone = 0.034904f;
constexpr float kTinyLength = 1.1920929e-07f;
constexpr float kNearLimit = 1.0f;

Vec3 operator*(const Vec3& a, float s) {
    return Vec3{a.x * s, a.y * s, a.z * s};
}
float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A vector of length 0 stays as it is.
Vec3 Unit(const Vec3& v) {
    const float length = std::sqrt(Dot(v, v));
    return length > 0.0f ? v * (1.0f / length) : v;
}
Vec3 Horizontal(const Vec3& v) {
    return Unit(Vec3{v.x, 0.0f, v.z});
}
float Component(const Vec3& v, int index) {
    return index == 0 ? v.x : (index == 1 ? v.y : v.z);
}
void SetComponent(Vec3& v, int index, float value) {
    (index == 0 ? v.x : (index == 1 ? v.y : v.z)) = value;
}
Quat AxisAngle(const Vec3& axis, float radians) {
    const Vec3 unit = Unit(axis);
    const float s = std::sin(radians / 2.0f);
    return Quat{unit.x * s, unit.y * s, unit.z * s, std::cos(radians / 2.0f)};
}
Quat UnitQuat(const Quat& q) {
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return length > 0.0f ? Quat{q.x / length, q.y / length, q.z / length, q.w / length} : Quat{};
}

// The shortest rotation from unit a to unit b, scaled down to the fraction f.
Quat HeadDampedRotation(const Vec3& a, const Vec3& b, float f) {
    const float c = Dot(a, b);
    const float square = (c * f + 1.0f - f + 1.0f) / 2.0f;
    if (c < -0.999999f || square <= 0.0f) {
        // A half turn about an axis across a.
        const float ax = std::fabs(a.x);
        const float ay = std::fabs(a.y);
        const int larger = ax > ay ? 0 : 1;
        const int smaller = larger == 0 ? 1 : 0;
        const int other = std::fabs(a.z) >= std::min(ax, ay) ? 2 : smaller;
        Vec3 axis;
        SetComponent(axis, larger, Component(a, other));
        SetComponent(axis, other, -Component(a, larger));
        axis = Unit(axis);
        return Quat{axis.x, axis.y, axis.z, 0.0f};
    }
    if (c > 0.999999f) {
        return Quat{};
    }
    const float w = std::sqrt(square);
    const Vec3 v = Cross(a, b) * (f / (2.0f * w));
    return UnitQuat(Quat{v.x, v.y, v.z, w});
}

// Yaw toward t's horizontal direction, then pitch toward its height, both by the gain.
Quat SplitYawPitch(const Vec3& f, const Vec3& t, float gain) {
    const Vec3 fromFlat = Horizontal(f);
    const Quat yaw = HeadDampedRotation(fromFlat, Horizontal(t), gain);
    const Vec3 turned = amv::anim::Rotate(yaw, fromFlat);
    const Quat pitch = HeadDampedRotation(Unit(Vec3{turned.x, f.y, turned.z}),
                                          Unit(Vec3{turned.x, t.y, turned.z}), gain);
    return amv::anim::Multiply(pitch, yaw);
}

float AngleBetween(const Vec3& a, const Vec3& b) {
    return std::acos(std::clamp(Dot(a, b), -1.0f, 1.0f));
}

Quat LookRotation(const Vec3& f, const Vec3& t, float rate, float turnStep) {
    const float angle = AngleBetween(f, t);
    if (angle < (rate + turnStep) / 2.0f) {
        return SplitYawPitch(f, t, 0.2f);
    }
    const float limit = std::fabs(rate - std::fabs(2.0f * turnStep));
    const float turn = std::clamp(angle, -limit, limit);
    const Vec3 toward = amv::anim::Rotate(AxisAngle(Cross(f, t), turn), f);
    return SplitYawPitch(f, toward, 1.0f);
}

// Which side of the line through `bound` (seen down the up axis) v lies on.
bool SideOf(const Vec3& bound, const Vec3& up, const Vec3& v) {
    return Dot(Cross(bound, up), v) >= 0.0f;
}

} // namespace

float StepTowardRest(float angle, float step) {
    const float size = step < std::fabs(angle) ? step : std::fabs(angle) / 2.0f;
    return angle > 0.0f ? -size : size;
}

BoneTwistController::BoneTwistController(IHeadLookOwner* owner, const Vec3& sectorAxis,
                                         const Vec3& upAxis)
    : m_owner(owner), m_sectorAxis(sectorAxis), m_upAxis(upAxis) {}

BoneTwistController::~BoneTwistController() = default;

KRPropertyMap* BoneTwistController::GetParameters() const {
    auto* parameters = new KRPropertyMap();
    parameters->AddRef();
    return parameters;
}

HeadLookController::HeadLookController(IHeadLookOwner* owner, const std::string& boneName,
                                       const HeadLookSettings& settings)
    : BoneTwistController(owner, settings.sectorAxis, settings.upAxis), m_boneName(boneName),
      m_settings(settings) {
    amv::anim::Pose* pose = owner != nullptr ? owner->GetCurrentPose() : nullptr;
    if (!boneName.empty() && pose != nullptr) {
        m_boneIndex = static_cast<int16_t>(pose->GetSkeleton().FindBone(boneName));
    }
}

void HeadLookController::ClampToLimits(float (&angles)[2]) const {
    angles[0] = std::clamp(angles[0], -m_settings.yawLimit, m_settings.yawLimit);
    angles[1] = std::clamp(angles[1], -m_settings.pitchLimit, m_settings.pitchLimit);
}

void HeadLookController::Update(const Matrix44& entityWorld, const Vector3& target,
                                float (&angles)[2], float rate, bool toRest,
                                const HeadLookRateSource* rateSource) {
    if (toRest) {
        const float step = rate * kDegreesPerRadian;
        angles[0] += StepTowardRest(angles[0], step);
        angles[1] += StepTowardRest(angles[1], step);
        return;
    }
    amv::anim::Pose* pose = m_owner != nullptr ? m_owner->GetCurrentPose() : nullptr;
    // Without a bone there is nothing to turn.
    if (pose == nullptr || m_boneIndex < 0 ||
        static_cast<size_t>(m_boneIndex) >= pose->BoneCount()) {
        angles[0] = 0.0f;
        angles[1] = 0.0f;
        return;
    }
    amv::anim::QsTransform model = pose->Model(static_cast<size_t>(m_boneIndex));
    const Quat& r = model.rotation;
    if (r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w < kTinyLength) {
        model.rotation = Quat{};
    } else {
        model.rotation = UnitQuat(model.rotation);
    }
    if (Dot(model.scale, model.scale) < kTinyLength) {
        model.scale = Vec3{1.0f, 1.0f, 1.0f};
    }
    float boneMatrix[16];
    amv::anim::ToMatrix(model, boneMatrix);
    Matrix44 boneWorld;
    Matrix44(boneMatrix).Multiply(entityWorld, boneWorld);
    Matrix44 toBone = boneWorld;
    toBone.Invert();
    Vector3 local;
    toBone.TransformPoint(local, target);
    const Vec3& up = m_settings.upAxis;
    Vec3 t = amv::anim::Rotate(model.rotation, Unit(Vec3{local.x, local.y, local.z}));
    Vec3 f = amv::anim::Rotate(model.rotation, m_settings.forwardAxis);

    // Keep the look inside the yaw sector.
    const float limit = m_settings.yawLimit / kDegreesPerRadian;
    const Vec3 axis = m_sectorAxis;
    const Vec3 left = amv::anim::Rotate(AxisAngle(up, limit), axis);
    const Vec3 right = amv::anim::Rotate(AxisAngle(up, -limit), axis);
    const bool insideLeft = SideOf(left, up, t) == SideOf(left, up, axis);
    const bool insideRight = SideOf(right, up, t) == SideOf(right, up, axis);
    const bool inside = limit <= 1.5707964f ? insideLeft && insideRight : insideLeft || insideRight;
    if (!inside) {
        const Vec3 flat = Horizontal(t);
        const Vec3 bound = Dot(left, flat) >= Dot(right, flat) ? left : right;
        const float reach = std::sqrt(t.x * t.x + t.z * t.z);
        Vec3 result = Unit(Vec3{bound.x * reach, t.y, bound.z * reach});
        const Vec3 back{0.0f, 0.0f, -1.0f};
        // Reaching the bound across the back would swing the head through the body; a
        // direction on the dividing line itself is on neither side.
        if (Dot(Cross(f, up), back) * Dot(Cross(result, up), back) < 0.0f) {
            result = amv::anim::Rotate(HeadDampedRotation(axis, result, 0.5f), axis);
        }
        t = result;
    }
    t = Unit(t);
    f = Unit(f);

    const float look = AngleBetween(f, t);
    if (look < kDeadZone) {
        angles[0] = 0.0f;
        angles[1] = 0.0f;
        return;
    }
    m_lastLookAngle = look;
    float turnAngle = 0.0f;
    const float turnStep =
        rateSource != nullptr && m_owner->GetBehaviorVariable("TurnAngle", turnAngle)
            ? rateSource->GetValue() / kDegreesPerRadian * turnAngle
            : 0.0f;
    const Quat rotation = LookRotation(f, t, rate, turnStep);

    // The rotation's twist about the up axis is the yaw; what F turns by beyond it, the pitch.
    const float along = rotation.x * up.x + rotation.y * up.y + rotation.z * up.z;
    const float yaw = 2.0f * std::atan2(along, rotation.w);
    const Vec3 yawed = Unit(amv::anim::Rotate(AxisAngle(up, yaw), f));
    const Vec3 turned = Unit(amv::anim::Rotate(rotation, f));
    float pitch = AngleBetween(yawed, turned);
    if (turned.y > yawed.y) {
        pitch = -pitch;
    }
    float fresh[2] = {yaw * kDegreesPerRadian, pitch * kDegreesPerRadian};
    if (fresh[0] > 180.0f) {
        fresh[0] -= 360.0f;
    } else if (fresh[0] < -180.0f) {
        fresh[0] += 360.0f;
    }

    const bool nearLimit = std::fabs(angles[0]) >= m_settings.yawLimit - kNearLimit ||
                           std::fabs(angles[1]) >= m_settings.pitchLimit - kNearLimit;
    const float size = std::sqrt(fresh[0] * fresh[0] + fresh[1] * fresh[1]);
    const bool small = size < m_settings.smoothingThreshold;
    float blend = 1.0f;
    if (nearLimit) {
        blend = small ? m_settings.nearLimitBlendFactor : m_settings.blendFactor;
    } else if (small) {
        blend = m_settings.blendFactor;
    }
    for (int i = 0; i < 2; ++i) {
        angles[i] = m_previous[i] * (1.0f - blend) + fresh[i] * blend;
        m_previous[i] = angles[i];
    }
}
