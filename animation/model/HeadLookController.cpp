/*
 * Works out the yaw and pitch that turn a head bone toward a point. Update takes the bone's
 * transform from the owner's current pose, brings the target direction and the forward axis into
 * model space, holds the direction inside the yaw sector, limits the turn by the rate, splits it
 * into two angles and blends them with the previous result. The owner refreshes its pose from the
 * behaviour component at each request. A controller remembers its last blended angles between
 * calls, so one instance should follow one head.
 */
#include "animation/model/HeadLookController.h"

#include "animation/character/SimpleCharacter.h"
#include "animation/component/BehaviorComponent.h"
#include "animation/nodes/KRClimbSurfaceModifier.h"
#include "animation/nodes/NodeMath.h"
#include "platform/behavior/anim/Pose.h"
#include "properties/KRPropertyMap.h"

#include <algorithm>
#include <cmath>

using amv::anim::Quat;
using amv::anim::Vec3;

namespace {

// This is in radians, while kNearLimit below is in degrees like the angles it is compared with.
constexpr float kDeadZone = 0.034904f;
constexpr float kTinyLength = 1.1920929e-07f;
constexpr float kNearLimit = 1.0f;

// Yaw toward t's horizontal direction, then pitch toward its height, both by the gain.
Quat SplitYawPitch(const Vec3& f, const Vec3& t, float gain) {
    const Vec3 fromFlat = VNormalized(VHorizontal(f));
    const Quat yaw = DampedShortestRotation(fromFlat, VNormalized(VHorizontal(t)), gain);
    const Vec3 turned = amv::anim::Rotate(yaw, fromFlat);
    // Both directions share the horizontal part reached by the yaw and differ only in height
    // before normalizing, so this rotation tilts without adding yaw.
    const Quat pitch = DampedShortestRotation(VNormalized(Vec3{turned.x, f.y, turned.z}),
                                              VNormalized(Vec3{turned.x, t.y, turned.z}), gain);
    return amv::anim::Multiply(pitch, yaw);
}

float AngleBetween(const Vec3& a, const Vec3& b) {
    return SafeAcos(VDot(a, b));
}

// Limits how far one call turns; f and t must be unit vectors. With turnStep 0 and rate 0.1, an
// angle of 0.04 is below 0.05 and takes the gentle 0.2 gain, 0.08 is turned in full, and 0.5 is
// cut to 0.1, so that toward lies 0.1 radians from f.
Quat LookRotation(const Vec3& f, const Vec3& t, const Vec3& up, float rate, float turnStep) {
    const float angle = AngleBetween(f, t);
    if (angle < (rate + turnStep) / 2.0f) {
        return SplitYawPitch(f, t, 0.2f);
    }
    const float limit = std::fabs(rate - std::fabs(2.0f * turnStep));
    const float turn = std::clamp(angle, -limit, limit);
    Vec3 axis = VNormalized(VCross(f, t));
    // A target straight behind names no axis; without one the head would not turn at all.
    if (VDot(axis, axis) == 0.0f) {
        axis = VNormalized(up);
    }
    const Vec3 toward = amv::anim::Rotate(QuatAxisAngle(axis, turn), f);
    return SplitYawPitch(f, toward, 1.0f);
}

// Which side of the line through `bound` (seen down the up axis) v lies on.
bool SideOf(const Vec3& bound, const Vec3& up, const Vec3& v) {
    return VDot(VCross(bound, up), v) >= 0.0f;
}

} // namespace

// Angle 10 with step 3 gives -3, and angle -10 gives 3. Angle 2 with step 3 gives -1: the last
// stretch is halved at each call instead of jumping to 0.
float StepTowardRest(float angle, float step) {
    const float size = step < std::fabs(angle) ? step : std::fabs(angle) / 2.0f;
    return angle > 0.0f ? -size : size;
}

BehaviorHeadLookOwner::BehaviorHeadLookOwner(BehaviorComponent* component)
    : m_component(component) {}

BehaviorHeadLookOwner::~BehaviorHeadLookOwner() = default;

amv::anim::Pose* BehaviorHeadLookOwner::GetCurrentPose() {
    SimpleCharacter* character = m_component != nullptr ? m_component->GetCharacter() : nullptr;
    const amv::anim::Skeleton* skeleton = character != nullptr && character->GetSetup() != nullptr
                                              ? character->GetSetup()->animationSkeleton
                                              : nullptr;
    if (skeleton == nullptr) {
        m_pose.reset();
        m_skeleton = nullptr;
        return nullptr;
    }
    // m_pose is null only while m_skeleton is, so on a first call the pointer comparison decides
    // and m_pose is not dereferenced.
    if (skeleton != m_skeleton || m_pose->BoneCount() != skeleton->bones.size()) {
        // The character's setup owns the skeleton; the pose only looks at it.
        m_pose = std::make_unique<amv::anim::Pose>(std::shared_ptr<const amv::anim::Skeleton>(
            skeleton, [](const amv::anim::Skeleton*) {}));
        m_skeleton = skeleton;
    }
    const std::vector<amv::anim::QsTransform>& locals = m_component->GetModelPose();
    if (locals.size() != m_pose->BoneCount()) {
        m_pose->SetToReferencePose();
        return m_pose.get();
    }
    for (size_t bone = 0; bone < locals.size(); ++bone) {
        m_pose->SetLocal(bone, locals[bone]);
    }
    return m_pose.get();
}

bool BehaviorHeadLookOwner::GetBehaviorVariable(const char* name, float& out) {
    return m_component != nullptr && m_component->GetFloatVariable(name, out);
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
    // The bone is looked up once, here. An owner with no pose yet leaves the index at -1, and
    // Update then sets both angles to 0 unless it is stepping to rest.
    amv::anim::Pose* pose = owner != nullptr ? owner->GetCurrentPose() : nullptr;
    if (!boneName.empty() && pose != nullptr) {
        m_boneIndex = static_cast<int16_t>(pose->GetSkeleton().FindBone(boneName));
    }
}

// Update blends its angles without calling this, so clamping is a separate step for the caller.
// Both limits must be at least 0 for std::clamp.
void HeadLookController::ClampToLimits(float (&angles)[2]) const {
    angles[0] = std::clamp(angles[0], -m_settings.yawLimit, m_settings.yawLimit);
    angles[1] = std::clamp(angles[1], -m_settings.pitchLimit, m_settings.pitchLimit);
}

void HeadLookController::Update(const Matrix44& entityWorld, const Vector3& target,
                                float (&angles)[2], float rate, bool toRest,
                                const HeadLookRateSource* rateSource) {
    if (toRest) {
        // The rate is in radians and the angles in degrees: 0.05 gives a step of about 2.9, taking
        // a yaw of 10 to about 7.1.
        const float step = rate * kNodeRadToDeg;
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
    // A zero rotation cannot be normalized, and a zero scale would give a matrix with no inverse,
    // so each falls back to identity.
    if (r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w < kTinyLength) {
        model.rotation = Quat{};
    } else {
        model.rotation = QuatNormalized(model.rotation);
    }
    if (VDot(model.scale, model.scale) < kTinyLength) {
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
    // The local point is in the bone's own axes; the bone's rotation takes its direction back to
    // model axes, where f and the sector bounds are expressed.
    Vec3 t = amv::anim::Rotate(model.rotation, VNormalized(Vec3{local.x, local.y, local.z}));
    Vec3 f = amv::anim::Rotate(model.rotation, m_settings.forwardAxis);

    // Keep the look inside the yaw sector.
    const float limit = m_settings.yawLimit / kNodeRadToDeg;
    const Vec3 axis = m_sectorAxis;
    const Vec3 left = amv::anim::Rotate(QuatAxisAngle(VNormalized(up), limit), axis);
    const Vec3 right = amv::anim::Rotate(QuatAxisAngle(VNormalized(up), -limit), axis);
    const bool insideLeft = SideOf(left, up, t) == SideOf(left, up, axis);
    const bool insideRight = SideOf(right, up, t) == SideOf(right, up, axis);
    // Up to 90 degrees the sector is where the two half-planes overlap; a wider one is their
    // union. With a limit of 175, a direction at 170 is on the axis's side of the left bound and
    // so inside, while 178 is past both bounds.
    const bool inside = limit <= 1.5707964f ? insideLeft && insideRight : insideLeft || insideRight;
    if (!inside) {
        const Vec3 flat = VNormalized(VHorizontal(t));
        const Vec3 bound = VDot(left, flat) >= VDot(right, flat) ? left : right;
        const float reach = std::sqrt(t.x * t.x + t.z * t.z);
        Vec3 result = VNormalized(Vec3{bound.x * reach, t.y, bound.z * reach});
        const Vec3 back{0.0f, 0.0f, -1.0f};
        // Reaching the bound across the back would swing the head through the body; a
        // direction on the dividing line itself is on neither side.
        if (VDot(VCross(f, up), back) * VDot(VCross(result, up), back) < 0.0f) {
            result = amv::anim::Rotate(DampedShortestRotation(axis, result, 0.5f), axis);
        }
        t = result;
    }
    t = VNormalized(t);
    f = VNormalized(f);

    const float look = AngleBetween(f, t);
    if (look < kDeadZone) {
        angles[0] = 0.0f;
        angles[1] = 0.0f;
        return;
    }
    m_lastLookAngle = look;
    float turnAngle = 0.0f;
    // m_owner is set by now, since without it there was no pose above. A missing source or
    // variable means no extra step.
    const float turnStep =
        rateSource != nullptr && m_owner->GetBehaviorVariable("TurnAngle", turnAngle)
            ? rateSource->GetValue() / kNodeRadToDeg * turnAngle
            : 0.0f;
    const Quat rotation = LookRotation(f, t, up, rate, turnStep);

    // The rotation's twist about the up axis is the yaw; what F turns by beyond it, the pitch.
    const float along = rotation.x * up.x + rotation.y * up.y + rotation.z * up.z;
    // With a unit up axis, a yaw of 30 degrees has along = sin 15° = 0.259 and w = 0.966; twice
    // the atan2 gives the 30 back.
    const float yaw = 2.0f * std::atan2(along, rotation.w);
    const Vec3 yawed = VNormalized(amv::anim::Rotate(QuatAxisAngle(VNormalized(up), yaw), f));
    const Vec3 turned = VNormalized(amv::anim::Rotate(rotation, f));
    float pitch = AngleBetween(yawed, turned);
    // Looking upward is a negative pitch.
    if (turned.y > yawed.y) {
        pitch = -pitch;
    }
    float fresh[2] = {yaw * kNodeRadToDeg, pitch * kNodeRadToDeg};
    // A rotation and its negation are the same turn; the yaw is told within half a turn.
    if (fresh[0] > 180.0f) {
        fresh[0] -= 360.0f;
    } else if (fresh[0] < -180.0f) {
        // The yaw of 30 above, told by the negated quaternion, arrives as -330 and becomes 30
        // here.
        fresh[0] += 360.0f;
    }

    // Tests the angles passed in, not the fresh ones: with the default limits this holds from 174
    // of yaw or 59 of pitch.
    const bool nearLimit = std::fabs(angles[0]) >= m_settings.yawLimit - kNearLimit ||
                           std::fabs(angles[1]) >= m_settings.pitchLimit - kNearLimit;
    const float size = std::sqrt(fresh[0] * fresh[0] + fresh[1] * fresh[1]);
    const bool small = size < m_settings.smoothingThreshold;
    // A large move away from the limits keeps 1 and is not smoothed. With the defaults, a move
    // that is either small or near a limit blends by 0.6, and one that is both by 0.3. Away from
    // the limits, a previous yaw of 10 and a fresh {2, 0} give 10 × 0.4 + 2 × 0.6 = 5.2.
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
