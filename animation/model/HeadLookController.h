#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "platform/behavior/anim/Transform.h"

#include <cstdint>
#include <memory>
#include <string>

class BehaviorComponent;
class KRPropertyMap;

namespace amv::anim {
class Pose;
struct Skeleton;
} // namespace amv::anim

// What a twist controller reads of its animal: the behaviour character's current pose and its
// behaviour variables. BehaviorHeadLookOwner answers it for a behaviour component.
class IHeadLookOwner : public KRURefCounted {
public:
    ~IHeadLookOwner() override = default;
    // Null while the character has no pose.
    virtual amv::anim::Pose* GetCurrentPose() = 0;
    // False when the graph has no variable of the name.
    virtual bool GetBehaviorVariable(const char* name, float& out) = 0;
};

// An animal's behaviour component as the owner of its twist controllers: the pose it last
// handed to the model (the reference pose before the first) over its character's animation
// skeleton, and its graph's float variables.
class BehaviorHeadLookOwner final : public IHeadLookOwner {
public:
    explicit BehaviorHeadLookOwner(BehaviorComponent* component);
    ~BehaviorHeadLookOwner() override;
    // Null without a character or skeleton.
    amv::anim::Pose* GetCurrentPose() override;
    bool GetBehaviorVariable(const char* name, float& out) override;

private:
    KRIntrusivePointer<BehaviorComponent> m_component;
    const amv::anim::Skeleton* m_skeleton = nullptr;
    std::unique_ptr<amv::anim::Pose> m_pose;
};

// The animal AI's turn-rate value for head-look.
class HeadLookRateSource {
public:
    virtual ~HeadLookRateSource() = default;
    virtual float GetValue() const = 0;
};

// Until the animal AI hands its own, heads turn without the AI's extra turn step.
class NullHeadLookRateSource final : public HeadLookRateSource {
public:
    float GetValue() const override { return 0.0f; }
};

// A controller bound to one bone of an animal, which works out how far the bone turns.
class BoneTwistController {
public:
    BoneTwistController(IHeadLookOwner* owner, const amv::anim::Vec3& sectorAxis,
                        const amv::anim::Vec3& upAxis);
    virtual ~BoneTwistController();
    virtual const char* GetTypeName() const { return "KRHavokTwist"; }
    // A new empty map with one reference for the caller.
    virtual KRPropertyMap* GetParameters() const;

    const amv::anim::Vec3& GetSectorAxis() const { return m_sectorAxis; }
    const amv::anim::Vec3& GetUpAxis() const { return m_upAxis; }

protected:
    KRIntrusivePointer<IHeadLookOwner> m_owner;
    amv::anim::Vec3 m_sectorAxis;
    amv::anim::Vec3 m_upAxis;
    float m_state[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

// The limits and smoothing of a head-look controller; angles in degrees.
struct HeadLookSettings {
    amv::anim::Vec3 sectorAxis{0.0f, 0.0f, 1.0f};
    amv::anim::Vec3 upAxis{0.0f, 1.0f, 0.0f};
    amv::anim::Vec3 forwardAxis{1.0f, 0.0f, 0.0f};
    float yawLimit = 175.0f;
    float pitchLimit = 60.0f;
    float smoothingThreshold = 3.0f;
    float blendFactor = 0.6f;
    float nearLimitBlendFactor = 0.3f;
};

// Turns an animal's head toward a point: yaw and pitch in degrees within the limits, with a
// dead zone of two degrees and smoothing of small or near-limit moves.
class HeadLookController final : public BoneTwistController {
public:
    // The bone is looked up in the owner's current pose; an empty name is no bone.
    HeadLookController(IHeadLookOwner* owner, const std::string& boneName,
                       const HeadLookSettings& settings);
    const char* GetTypeName() const override { return "KRHavokHeadLookTwist"; }

    // angles: yaw and pitch, on entry the previous frame's. With `toRest` each angle only
    // steps toward 0 by rate × 57.3 degrees.
    void Update(const Matrix44& entityWorld, const Vector3& target, float (&angles)[2], float rate,
                bool toRest, const HeadLookRateSource* rateSource);
    void ClampToLimits(float (&angles)[2]) const;

    int32_t GetBoneIndex() const { return m_boneIndex; }
    float GetLastLookAngle() const { return m_lastLookAngle; }

private:
    std::string m_boneName;
    int32_t m_boneIndex = -1;
    HeadLookSettings m_settings;
    float m_lastLookAngle = 0.0f;
    float m_previous[2] = {0.0f, 0.0f};
};

// The controller the AI reads the axes of.
class DirectionTwistController final : public BoneTwistController {
public:
    using BoneTwistController::BoneTwistController;
    const char* GetTypeName() const override { return "KRHavokDirectionTwist"; }

private:
    std::string m_unused;
};

// The change that moves angle a toward 0 by step s without overshooting: s when s < |a|,
// else half of |a|.
float StepTowardRest(float angle, float step);
