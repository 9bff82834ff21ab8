/*
 * Couples a character's ragdoll with its animation, frame by frame. PreGenerate takes the frame's
 * buffers, clears the previous requests and turns the ragdoll's current pose into a saved
 * animation pose. While the graph generates, SetPoweredTarget and SetRigidTarget write target
 * poses and the index of a control record for each weighted bone. PostGenerate then places a new
 * ragdoll, settles how each body moves, runs the rigid drive and the joint motors, and gives the
 * buffers back. Outside that span there is no frame, and the setters do nothing.
 */
#include "animation/character/KRRagdollController.h"

#include "animation/character/SimpleCharacter.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/behavior/anim/SkeletonMapper.h"
#include "platform/behavior/graph/GraphTypes.h"
#include "platform/behavior/graph/Nodes.h"
#include "platform/physics/World.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

using amv::anim::QsTransform;

// The frame's buffers, taken from the thread's scratch memory in this order and given back in
// the reverse one.
struct KRRagdollController::FrameBuffers {
    size_t ragdollBones = 0;
    size_t animationBones = 0;
    size_t bodies = 0;
    // Index into m_motorRecords for each ragdoll bone, -1 for a bone without a motor.
    int32_t* boneMotor = nullptr;
    float* boneMotorWeight = nullptr;
    QsTransform* poweredPose = nullptr;
    // For each ragdoll bone 0 for the default record, k + 1 for m_controlRecords[k], or -1 once a
    // motor has taken the bone over.
    int32_t* boneControl = nullptr;
    QsTransform* rigidPose = nullptr;
    // The motion type wanted for each body; PostGenerate applies it.
    int32_t* bodyMotion = nullptr;
};

namespace {

// Takes room for at least one element, so a count of 0 still gets a block to give back. Elements
// are constructed in place but FreeBuffers runs no destructors, so T must not need one.
template <typename T>
T* TakeArray(size_t count, const T& value) {
    void* block =
        amv::behavior::FrameScratch::ForThread().Take(sizeof(T) * std::max<size_t>(count, 1));
    T* array = static_cast<T*>(block);
    for (size_t i = 0; i < count; ++i) {
        new (array + i) T(value);
    }
    return array;
}

// The skeleton's reference pose into pose, one transform a bone; bones past the reference
// pose's end get the identity.
void AssignReferenceLocals(const amv::anim::Skeleton& skeleton, std::vector<QsTransform>& pose) {
    const size_t bones = skeleton.bones.size();
    // With 5 bones and 3 reference transforms, 3 are copied and resize adds the other 2.
    const size_t given = std::min(bones, skeleton.referencePose.size());
    pose.assign(skeleton.referencePose.begin(),
                skeleton.referencePose.begin() + static_cast<std::ptrdiff_t>(given));
    pose.resize(bones);
}

} // namespace

KRRagdollController::KRRagdollController(SimpleCharacter* character, bool unused, bool managesWorld)
    : m_character(character), m_managesWorld(managesWorld) {
    (void)unused;
}

KRRagdollController::~KRRagdollController() {
    // Done while the ragdoll is still held, since Deactivate has to take it out of the world.
    if (m_ragdoll) {
        Deactivate();
    }
    FreeBuffers();
}

void KRRagdollController::FreeBuffers() {
    if (!m_frame) {
        return;
    }
    // The scratch memory belongs to the calling thread, so a frame must be freed on the thread
    // that ran its PreGenerate.
    amv::behavior::FrameScratch& scratch = amv::behavior::FrameScratch::ForThread();
    scratch.Give(m_frame->bodyMotion);
    scratch.Give(m_frame->rigidPose);
    scratch.Give(m_frame->boneControl);
    scratch.Give(m_frame->poweredPose);
    scratch.Give(m_frame->boneMotorWeight);
    scratch.Give(m_frame->boneMotor);
    delete m_frame;
    m_frame = nullptr;
}

void KRRagdollController::SetRagdoll(amv::anim::Ragdoll* ragdoll) {
    // Handed the ragdoll it already has, dropping the old one must not free the new one.
    const amv::physics::PhysRef<amv::anim::Ragdoll> keep(ragdoll);
    // While disabled the ragdoll is merely stored: it is not activated or marked for placement,
    // and enabling the controller later does not make up for that. It takes another SetRagdoll
    // call.
    if (!m_enabled) {
        m_ragdoll = amv::physics::PhysRef<amv::anim::Ragdoll>(ragdoll);
        return;
    }
    // Must come before the reset, because the old ragdoll is removed from the world through
    // m_ragdoll.
    Deactivate();
    m_ragdoll.Reset();
    if (!ragdoll) {
        return;
    }
    m_active = true;
    m_ragdoll = amv::physics::PhysRef<amv::anim::Ragdoll>(ragdoll);
    // The next PostGenerate puts the ragdoll into the animated pose; until then its own pose is
    // not read.
    m_needsPlacement = true;
    const amv::behavior::CharacterSetup* setup = m_character->GetSetup();
    // Starts from the reference pose, so MergeUnmappedBones has a full pose to answer before the
    // first frame.
    if (m_savedPose.empty() && setup && setup->animationSkeleton) {
        AssignReferenceLocals(*setup->animationSkeleton, m_savedPose);
    }
}

void KRRagdollController::SetEnabled(bool enabled) {
    // Only the change from enabled to disabled tears down; the ragdoll itself is kept.
    if (m_enabled && !enabled) {
        Deactivate();
    }
    m_enabled = enabled;
}

void KRRagdollController::Deactivate() {
    // Makes repeated calls harmless, as SetRagdoll, SetEnabled and the destructor may each get
    // here.
    if (!m_active) {
        return;
    }
    // A controller that does not manage the world leaves the ragdoll where it is.
    if (m_ragdoll && m_managesWorld && m_ragdoll->GetWorld()) {
        m_ragdoll->RemoveFromWorld();
    }
    m_savedPose.clear();
    m_savedPose.shrink_to_fit();
    m_rigidDrive.Reset(nullptr);
    FreeBuffers();
    m_active = false;
}

// Lasts for the current frame only: PreGenerate sets the types anew from the bodies.
void KRRagdollController::SetAllMotionTypes(int32_t motionType) {
    if (m_ragdoll && m_frame) {
        std::fill(m_frame->bodyMotion, m_frame->bodyMotion + m_frame->bodies, motionType);
    }
}

void KRRagdollController::SetBodyMotionTypes(const std::vector<int32_t>& motionTypes) {
    if (m_ragdoll && m_frame) {
        // A list shorter than the bodies leaves the rest at their present type; surplus entries
        // are ignored.
        std::copy_n(motionTypes.begin(), std::min(motionTypes.size(), m_frame->bodies),
                    m_frame->bodyMotion);
    }
}

bool KRRagdollController::Ready() const {
    const amv::behavior::CharacterSetup* setup = m_character->GetSetup();
    // Disabled and enabled again without a new ragdoll, the saved pose and the drive are gone:
    // only an active controller may run.
    return m_enabled && m_active && m_ragdoll && setup && setup->ragdollSkeleton &&
           setup->animationSkeleton;
}

// Weights count by ragdoll bone, poses by animation bone; this finds the animation bones that
// belong to the weighted ragdoll bones. One ragdoll bone may mark several. Callers must have
// checked the frame and the mapper first.
void KRRagdollController::MarkedAnimationBones(const std::vector<float>& weights,
                                               std::vector<bool>& marked) const {
    const amv::behavior::CharacterSetup* setup = m_character->GetSetup();
    marked.assign(m_frame->animationBones, false);
    std::vector<int32_t> bones;
    for (size_t b = 0; b < weights.size() && b < m_frame->ragdollBones; ++b) {
        // Written as a negation so that a NaN weight is skipped too.
        if (!(weights[b] > 0.0f)) {
            continue;
        }
        bones.clear();
        setup->ragdollToAnimation->SecondBonesOf(static_cast<int32_t>(b), bones);
        for (const int32_t bone : bones) {
            // A negative bone index becomes a huge unsigned value and is dropped by the same test.
            if (static_cast<size_t>(bone) < marked.size()) {
                marked[static_cast<size_t>(bone)] = true;
            }
        }
    }
}

// May be called several times in a frame: each call touches only bones with a positive weight, and
// where two calls overlap the later one wins. Nothing is stored unless a powered request was made
// after PreGenerate, which clears it.
void KRRagdollController::SetPoweredTarget(const std::vector<QsTransform>& pose,
                                           const MotorRecord& record,
                                           const std::vector<float>& weights) {
    const amv::behavior::CharacterSetup* setup = m_character->GetSetup();
    if (!m_ragdoll || !setup || !setup->ragdollToAnimation || !m_poweredRequested || !m_frame) {
        return;
    }
    std::vector<bool> marked;
    MarkedAnimationBones(weights, marked);
    for (size_t i = 0; i < marked.size() && i < pose.size(); ++i) {
        if (marked[i]) {
            m_frame->poweredPose[i] = pose[i];
        }
    }
    auto found =
        std::find_if(m_motorRecords.begin(), m_motorRecords.end(), [&](const MotorRecord& r) {
            // Records are compared byte by byte, so equal ones share an index. Values that compare
            // equal but differ in bits, such as 0.0 and -0.0, count as different records.
            return std::memcmp(r.data(), record.data(), sizeof(r)) == 0;
        });
    if (found == m_motorRecords.end()) {
        m_motorRecords.push_back(record);
        found = m_motorRecords.end() - 1;
    }
    const auto index = static_cast<int32_t>(found - m_motorRecords.begin());
    for (size_t b = 0; b < weights.size() && b < m_frame->ragdollBones; ++b) {
        if (weights[b] > 0.0f) {
            m_frame->boneMotor[b] = index;
            m_frame->boneMotorWeight[b] = weights[b];
        }
    }
}

// Works like SetPoweredTarget, but the weight only selects the bone here; its size is not kept.
void KRRagdollController::SetRigidTarget(const std::vector<QsTransform>& pose,
                                         const amv::anim::DriveControl& record,
                                         const std::vector<float>& weights) {
    const amv::behavior::CharacterSetup* setup = m_character->GetSetup();
    if (!m_ragdoll || !setup || !setup->ragdollToAnimation || !m_rigidRequested || !m_frame) {
        return;
    }
    std::vector<bool> marked;
    MarkedAnimationBones(weights, marked);
    for (size_t i = 0; i < marked.size() && i < pose.size(); ++i) {
        if (marked[i]) {
            m_frame->rigidPose[i] = pose[i];
        }
    }
    auto found = std::find_if(m_controlRecords.begin(), m_controlRecords.end(),
                              [&](const amv::anim::DriveControl& r) {
                                  return std::memcmp(r.data(), record.data(), sizeof(r)) == 0;
                              });
    if (found == m_controlRecords.end()) {
        m_controlRecords.push_back(record);
        found = m_controlRecords.end() - 1;
    }
    // Entry 0 of the drive's list is the default record, so record k is entry k + 1.
    const auto entry = static_cast<int32_t>(found - m_controlRecords.begin()) + 1;
    for (size_t b = 0; b < weights.size() && b < m_frame->ragdollBones; ++b) {
        if (weights[b] > 0.0f) {
            m_frame->boneControl[b] = entry;
        }
    }
}

// Bones the ragdoll does not drive take the given pose, while the mapped ones keep what
// PreGenerate read from the ragdoll. Without a mapper the whole pose is taken over. The answer
// refers to the member, so the next PreGenerate changes it.
const std::vector<QsTransform>&
KRRagdollController::MergeUnmappedBones(const std::vector<QsTransform>& pose) {
    const amv::behavior::CharacterSetup* setup = m_character->GetSetup();
    for (size_t i = 0; i < m_savedPose.size() && i < pose.size(); ++i) {
        if (!setup || !setup->ragdollToAnimation ||
            !setup->ragdollToAnimation->IsSecondBoneMapped(static_cast<int32_t>(i))) {
            m_savedPose[i] = pose[i];
        }
    }
    return m_savedPose;
}

void KRRagdollController::GetRagdollRootTransform(QsTransform& out) const {
    // The caller's transform stays untouched when there is nothing to report, including a ragdoll
    // that has not been placed yet.
    if (!m_ragdoll || m_needsPlacement || !m_enabled || m_ragdoll->BodyCount() == 0) {
        return;
    }
    const amv::physics::Vec3 root = m_ragdoll->GetBody(0)->GetPosition();
    // Only the position is taken from the first body; the rest of the transform is set to its
    // default.
    out = QsTransform{};
    out.translation = {root.x, root.y, root.z};
}

// Turns local animation transforms into model transforms of the ragdoll's bones. Both skeletons
// must be set, which Ready checks for the callers. Without a mapper it answers false and leaves
// the result as it was. The input must not be m_animationLocal, which is overwritten here.
bool KRRagdollController::AnimationToRagdollModel(const std::vector<QsTransform>& animLocal,
                                                  std::vector<QsTransform>& ragdollModel) {
    const amv::behavior::CharacterSetup* setup = m_character->GetSetup();
    if (!setup->animationToRagdoll) {
        return false;
    }
    const amv::anim::Skeleton& animation = *setup->animationSkeleton;
    const amv::anim::Skeleton& ragdoll = *setup->ragdollSkeleton;
    std::vector<QsTransform>& locals = m_animationLocal;
    locals.assign(animLocal.begin(), animLocal.end());
    // One transform for each bone, whatever the length of the input, because the conversion below
    // works through bare pointers.
    locals.resize(animation.bones.size());
    m_animationModel.resize(locals.size());
    amv::anim::ModelFromLocal(animation, locals.data(), m_animationModel.data());
    // Mapping starts from the reference pose, so ragdoll bones that no animation bone reaches
    // still have a sensible transform.
    AssignReferenceLocals(ragdoll, m_ragdollLocal);
    setup->animationToRagdoll->MapFirstToSecond(m_animationModel.data(), m_ragdollLocal.data());
    ragdollModel.resize(m_ragdollLocal.size());
    amv::anim::ModelFromLocal(ragdoll, m_ragdollLocal.data(), ragdollModel.data());
    return true;
}

void KRRagdollController::PreGenerate(amv::behavior::Context& context,
                                      amv::behavior::GeneratorOutput& output) {
    (void)context;
    (void)output;
    if (!Ready()) {
        return;
    }
    FreeBuffers(); // a frame that never reached its post-generate
    const amv::behavior::CharacterSetup* setup = m_character->GetSetup();
    const amv::anim::Skeleton& animation = *setup->animationSkeleton;
    m_frame = new FrameBuffers();
    m_frame->ragdollBones = setup->ragdollSkeleton->bones.size();
    m_frame->animationBones = animation.bones.size();
    m_frame->bodies = m_ragdoll->BodyCount();
    // The reference pose padded to the skeleton's bones, as the saved pose starts.
    const std::vector<QsTransform>& reference = animation.referencePose;
    const size_t given = std::min(reference.size(), m_frame->animationBones);
    m_frame->boneMotor = TakeArray<int32_t>(m_frame->ragdollBones, -1);
    m_frame->boneMotorWeight = TakeArray<float>(m_frame->ragdollBones, 0.0f);
    m_frame->poweredPose = TakeArray<QsTransform>(m_frame->animationBones, QsTransform{});
    std::copy_n(reference.begin(), given, m_frame->poweredPose);
    m_frame->boneControl = TakeArray<int32_t>(m_frame->ragdollBones, 0);
    m_frame->rigidPose = TakeArray<QsTransform>(m_frame->animationBones, QsTransform{});
    std::copy_n(reference.begin(), given, m_frame->rigidPose);
    m_frame->bodyMotion = TakeArray<int32_t>(m_frame->bodies, 1);

    // Requests and target calls for this frame have to follow this point, or they are lost.
    m_poweredRequested = m_rigidRequested = false;
    m_motorRecords.clear();
    m_controlRecords.clear();
    for (size_t i = 0; i < m_frame->bodies; ++i) {
        // A body that is held now starts at 6 and any other at 1, so without further calls a
        // driven frame leaves the bodies as they were.
        m_frame->bodyMotion[i] = m_ragdoll->GetBody(i)->IsFixedOrKeyframed() ? 6 : 1;
    }
    // A ragdoll that has not been placed has no meaningful pose yet, so the reference pose stands
    // in for it.
    if (m_needsPlacement || !setup->ragdollToAnimation) {
        AssignReferenceLocals(animation, m_savedPose);
        return;
    }
    m_ragdoll->GetPoseModel(m_character->GetWorldFromModel(), m_ragdollModel);
    // Sized before mapping, since the mapper writes through a bare pointer.
    m_savedPose.resize(animation.bones.size());
    setup->ragdollToAnimation->MapFirstToSecond(m_ragdollModel.data(), m_savedPose.data());
}

void KRRagdollController::PostGenerate(float dt, amv::behavior::Context& context,
                                       amv::behavior::GeneratorOutput& output) {
    if (!Ready() || !m_frame) {
        return;
    }
    amv::anim::Ragdoll& ragdoll = *m_ragdoll;
    const QsTransform worldFromModel = m_character->GetWorldFromModel();
    std::vector<QsTransform>& ragdollModel = m_ragdollModel;
    if (m_needsPlacement) {
        // The ragdoll is posed and its velocities cleared before it enters the world, so it starts
        // at the animation without a jolt from an old pose.
        if (AnimationToRagdollModel(output.Pose(), ragdollModel)) {
            ragdoll.SetPoseModel(ragdollModel.data(), worldFromModel);
        }
        ragdoll.ZeroVelocities();
        if (m_rigidDrive.GetRagdoll() != &ragdoll) {
            m_rigidDrive.Reset(&ragdoll);
        }
        if (m_managesWorld && context.world && !ragdoll.GetWorld()) {
            ragdoll.AddToWorld(*context.world);
        }
        m_needsPlacement = false;
    }

    // A step of 0 or less counts as driven even without a request, which keeps 1.0f / dt below
    // from dividing by zero.
    const bool driven = m_rigidRequested || m_poweredRequested || dt <= 0.0f;
    if (!m_rigidRequested) {
        // Remembers that the rigid drive paused, so that the next frame that requests it starts
        // the drive afresh.
        m_resetRigidController = true;
    }
    if (driven) {
        for (size_t b = 0; b < m_frame->ragdollBones && b < m_frame->bodies; ++b) {
            // A motor takes precedence over the rigid drive on the same bone and overrides a
            // motion type set earlier in the frame. Bone b and body b are taken as a pair.
            if (m_frame->boneMotor[b] != -1) {
                m_frame->boneControl[b] = -1;
                m_frame->bodyMotion[b] = 1;
            }
        }
    } else {
        // With no request at all, the bodies follow the animation: every type becomes 6, even one
        // set during the frame, and the pose is keyframed at the inverse step, 50 for a dt of
        // 0.02.
        std::fill(m_frame->bodyMotion, m_frame->bodyMotion + m_frame->bodies, 6);
        if (AnimationToRagdollModel(output.Pose(), ragdollModel)) {
            ragdoll.Keyframe(ragdollModel.data(), worldFromModel, 1.0f / dt);
        }
    }

    for (size_t i = 0; i < m_frame->bodies; ++i) {
        amv::physics::Body& body = *ragdoll.GetBody(i);
        const int32_t wanted = m_frame->bodyMotion[i];
        // Other values that SetBodyMotionTypes may have stored are ignored. A body that keeps its
        // type is not touched, so it is not woken each frame.
        if (static_cast<int32_t>(body.GetMotionType()) != wanted &&
            (wanted == 1 || wanted == 6 || wanted == 7)) {
            body.SetMotionType(static_cast<amv::physics::MotionType>(wanted));
            body.Activate();
        }
    }
    for (size_t j = 0; j < ragdoll.JointCount(); ++j) {
        const auto bone = static_cast<size_t>(ragdoll.GetJointBone(j));
        const int32_t parent = ragdoll.GetSkeleton().bones[bone].parent;
        // Reads the bodies after their types have changed, so this must stay below that loop. A
        // joint between two held bodies has nothing to solve and is switched off until one of them
        // is released.
        const bool bothHeld = ragdoll.GetBody(bone)->IsFixedOrKeyframed() &&
                              ragdoll.GetBody(static_cast<size_t>(parent))->IsFixedOrKeyframed();
        ragdoll.SetJointEnabled(j, !bothHeld);
    }

    if (dt > 0.0f) {
        if (m_rigidRequested) {
            // The default record comes first to match the stored entries: a bone with entry 2 uses
            // controls[2], which is m_controlRecords[1].
            std::vector<amv::anim::DriveControl> controls{amv::anim::DefaultDriveControl()};
            controls.insert(controls.end(), m_controlRecords.begin(), m_controlRecords.end());
            m_lastControlIndices.assign(m_frame->boneControl,
                                        m_frame->boneControl + m_frame->ragdollBones);
            std::vector<QsTransform> rigid(m_frame->rigidPose,
                                           m_frame->rigidPose + m_frame->animationBones);
            if (m_resetRigidController) {
                m_rigidDrive.Reset(&ragdoll);
                m_resetRigidController = false;
            }
            if (AnimationToRagdollModel(rigid, ragdollModel)) {
                m_rigidDrive.Drive(ragdoll, dt, ragdollModel.data(), worldFromModel, controls,
                                   m_lastControlIndices);
            }
        }
        bool updated = false;
        for (size_t j = 0; j < ragdoll.JointCount(); ++j) {
            const auto bone = static_cast<size_t>(ragdoll.GetJointBone(j));
            const int32_t record = bone < m_frame->ragdollBones ? m_frame->boneMotor[bone] : -1;
            // A joint without a record gets the default motor, which replaces the one it may have
            // had from an earlier frame.
            amv::anim::JointMotor motor;
            if (record >= 0) {
                const MotorRecord& r = m_motorRecords[static_cast<size_t>(record)];
                // Only the first value is scaled by the weight: 100 at weight 0.25 gives 25.
                motor = {true, r[0] * m_frame->boneMotorWeight[bone], r[1], r[2], r[3], r[4]};
                updated = true;
            }
            ragdoll.SetMotor(j, motor);
        }
        if (updated && !m_motorRecords.empty() && m_poweredRequested) {
            // By now the rigid drive is done with ragdollModel, so the same buffer can take the
            // powered pose.
            std::vector<QsTransform> powered(m_frame->poweredPose,
                                             m_frame->poweredPose + m_frame->animationBones);
            if (AnimationToRagdollModel(powered, ragdollModel)) {
                std::vector<QsTransform> targets(ragdollModel.size());
                // DriveMotors is given local transforms, so the model pose is converted back along
                // the ragdoll's skeleton.
                amv::anim::LocalFromModel(ragdoll.GetSkeleton(), ragdollModel.data(),
                                          targets.data());
                ragdoll.DriveMotors(targets.data(), dt);
            }
        }
    }
    // Ends the frame: a second PostGenerate without a new PreGenerate returns at once.
    FreeBuffers();
}
