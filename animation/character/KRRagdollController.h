#pragma once

#include "platform/behavior/anim/RigidBodyDrive.h"
#include "platform/behavior/anim/Transform.h"
#include "platform/behavior/graph/Character.h"
#include "platform/physics/PhysRef.h"

#include <array>
#include <cstdint>
#include <vector>

namespace amv::anim {
class Ragdoll;
}
namespace amv::behavior {
struct Context;
class GeneratorOutput;
} // namespace amv::behavior

class SimpleCharacter;

// Eight floats of a joint motor: strength, tau, damping, proportional and constant recovery
// velocity, and three more that only tell records apart.
using MotorRecord = std::array<float, 8>;

// Drives a character's ragdoll from its behaviour graph once per update: every bone keyframed
// to the animation unless a graph node asks for the powered motors or the rigid-body drive.
class KRRagdollController final : public amv::behavior::IRagdollInterface,
                                  public amv::physics::PhysRefCounted {
public:
    // The character is not counted; it owns the controller. `unused` is kept for the callers'
    // sake.
    KRRagdollController(SimpleCharacter* character, bool unused, bool managesWorld);
    ~KRRagdollController() override;
    KRRagdollController(const KRRagdollController&) = delete;
    KRRagdollController& operator=(const KRRagdollController&) = delete;

    void SetRagdoll(amv::anim::Ragdoll* ragdoll);
    amv::anim::Ragdoll* GetRagdoll() const { return m_ragdoll.Get(); }
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled; }
    bool IsActive() const { return m_active; }
    bool NeedsPlacement() const { return m_needsPlacement; }
    void Deactivate();

    void RequestPowered(bool requested) { m_poweredRequested = requested; }
    void RequestRigid(bool requested) { m_rigidRequested = requested; }
    void SetAllMotionTypes(int32_t motionType);
    void SetBodyMotionTypes(const std::vector<int32_t>& motionTypes);
    // `pose` is a local pose of the animation skeleton; `weights` one per ragdoll bone.
    void SetPoweredTarget(const std::vector<amv::anim::QsTransform>& pose,
                          const MotorRecord& record, const std::vector<float>& weights);
    void SetRigidTarget(const std::vector<amv::anim::QsTransform>& pose,
                        const amv::anim::DriveControl& record, const std::vector<float>& weights);

    // The saved ragdoll pose with the animation's transforms on the bones the ragdoll does not
    // reach.
    const std::vector<amv::anim::QsTransform>&
    MergeUnmappedBones(const std::vector<amv::anim::QsTransform>& pose);
    // The root body's position (no rotation, unit scale) once placed and enabled; else `out`
    // is left as it was.
    void GetRagdollRootTransform(amv::anim::QsTransform& out) const;

    // The same operations under the names the game's ragdoll nodes know them by.
    void setPoweredControls(const std::vector<amv::anim::QsTransform>& pose,
                            const MotorRecord& record, const std::vector<float>& weights) {
        SetPoweredTarget(pose, record, weights);
    }
    void setRigidBodyControls(const std::vector<amv::anim::QsTransform>& pose,
                              const amv::anim::DriveControl& record,
                              const std::vector<float>& weights) {
        SetRigidTarget(pose, record, weights);
    }
    void setAllMotionTypes(int32_t motionType) { SetAllMotionTypes(motionType); }
    void setMotionTypes(const std::vector<int32_t>& motionTypes) {
        SetBodyMotionTypes(motionTypes);
    }
    const std::vector<amv::anim::QsTransform>&
    getRagdollPoseLocal(const std::vector<amv::anim::QsTransform>& pose) {
        return MergeUnmappedBones(pose);
    }
    // Translation only, as GetRagdollRootTransform.
    void computeWorldFromModel(amv::anim::QsTransform& out) const { GetRagdollRootTransform(out); }

    void PreGenerate(amv::behavior::Context& context, amv::behavior::GeneratorOutput& output);
    void PostGenerate(float dt, amv::behavior::Context& context,
                      amv::behavior::GeneratorOutput& output);

    // What the last frames left behind, for inspection.
    size_t MotorRecordCount() const { return m_motorRecords.size(); }
    size_t ControlRecordCount() const { return m_controlRecords.size(); }
    const std::vector<int32_t>& LastControlIndices() const { return m_lastControlIndices; }
    const std::vector<amv::anim::QsTransform>& GetSavedPose() const { return m_savedPose; }
    bool HasRigidDrive() const { return m_rigidDrive.GetRagdoll() != nullptr; }

private:
    struct FrameBuffers;
    bool Ready() const;
    void FreeBuffers();
    // A local pose of the animation skeleton onto the ragdoll skeleton, in model space.
    bool AnimationToRagdollModel(const std::vector<amv::anim::QsTransform>& animLocal,
                                 std::vector<amv::anim::QsTransform>& ragdollModel);
    void MarkedAnimationBones(const std::vector<float>& weights, std::vector<bool>& marked) const;

    SimpleCharacter* m_character;
    amv::physics::PhysRef<amv::anim::Ragdoll> m_ragdoll;
    bool m_needsPlacement = true;
    bool m_resetRigidController = true;
    bool m_managesWorld;
    bool m_enabled = true;
    bool m_active = false;
    std::vector<amv::anim::QsTransform> m_savedPose;
    bool m_poweredRequested = false;
    bool m_rigidRequested = false;
    std::vector<MotorRecord> m_motorRecords;
    std::vector<amv::anim::DriveControl> m_controlRecords;
    amv::anim::RigidBodyDrive m_rigidDrive;
    std::vector<int32_t> m_lastControlIndices;
    FrameBuffers* m_frame = nullptr;
    // The poses a frame works on, kept so that a frame allocates none of them.
    std::vector<amv::anim::QsTransform> m_ragdollModel;
    std::vector<amv::anim::QsTransform> m_animationLocal;
    std::vector<amv::anim::QsTransform> m_animationModel;
    std::vector<amv::anim::QsTransform> m_ragdollLocal;
};
