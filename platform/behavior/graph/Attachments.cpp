/*
 * Keeps pairs of attached things together by moving the attachee so that its attachment point
 * meets the attacher's. Attaching checks that one side can give a frame and the other can be
 * moved, and stores the pair; the update then finds the attacher's point in the world and works
 * out where the attachee must go. Depending on the setup's type, it writes a character's world
 * transform directly or steers a physics body. Detaching works by instance or by a body that
 * either side refers to.
 */
#include "platform/behavior/graph/Attachments.h"

#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/graph/Character.h"

#include <algorithm>

namespace amv::behavior {

namespace {

using anim::QsTransform;

// The model transform of a bone of the character's held pose; false without one.
bool CharacterBoneModel(ICharacter& character, int32_t bone, QsTransform& out) {
    const CharacterSetup* setup = character.GetSetup();
    const anim::Skeleton* skeleton = setup != nullptr ? setup->animationSkeleton : nullptr;
    const std::vector<QsTransform>& pose = character.GetPose();
    if (skeleton == nullptr || bone < 0 || static_cast<size_t>(bone) >= pose.size() ||
        static_cast<size_t>(bone) >= skeleton->bones.size()) {
        return false;
    }
    // Starts from the bone's local transform and puts one ancestor at a time in front of it,
    // giving the model transform of this bone without converting the whole pose.
    out = pose[static_cast<size_t>(bone)];
    // Parents come before their children, so the walk ends.
    for (int32_t parent = skeleton->bones[static_cast<size_t>(bone)].parent; parent >= 0;
         parent = skeleton->bones[static_cast<size_t>(parent)].parent) {
        if (static_cast<size_t>(parent) >= pose.size() || parent >= bone) {
            return false;
        }
        out = anim::CombineBone(pose[static_cast<size_t>(parent)], out);
    }
    return true;
}

// Where the end's attachment point is in the world; false when the end has nothing to give it.
bool AttachmentPoint(const AttachmentHandle& handle, QsTransform& out) {
    // The ragdoll body at the bone's index wins; a bone outside its range falls back to the
    // handle's default body. A character is consulted only when neither gives a body.
    const physics::Body* body = GetHandleBody(handle);
    if (handle.ragdoll.Get() != nullptr && handle.bone >= 0 &&
        static_cast<size_t>(handle.bone) < handle.ragdoll->BodyCount()) {
        body = handle.ragdoll->GetBody(static_cast<size_t>(handle.bone));
    }
    if (body != nullptr) {
        out = anim::Combine(anim::FromKitTransform(body->GetTransform()), handle.localFrame);
        return true;
    }
    if (handle.character == nullptr) {
        return false;
    }
    // Without a usable bone the frame stays at the character's own origin, so the attachment still
    // works, just not on a bone.
    QsTransform frame = handle.character->GetWorldFromModel();
    QsTransform bone;
    if (CharacterBoneModel(*handle.character, handle.bone, bone)) {
        frame = anim::Combine(frame, bone);
    }
    out = anim::Combine(frame, handle.localFrame);
    return true;
}

bool CanGiveFrame(const AttachmentHandle& handle) {
    return GetHandleBody(handle) != nullptr || handle.character != nullptr;
}

// For a ragdoll any of its bodies counts, not just the one the attachment uses. A null body would
// match a handle that holds none, so the caller rules null out first.
bool StandsFor(const AttachmentHandle& handle, const physics::Body* body) {
    if (handle.body.Get() == body) {
        return true;
    }
    if (handle.ragdoll.Get() == nullptr) {
        return false;
    }
    for (size_t i = 0; i < handle.ragdoll->BodyCount(); ++i) {
        if (handle.ragdoll->GetBody(i) == body) {
            return true;
        }
    }
    return false;
}

void SteerBody(physics::Body& body, const QsTransform& target, float dt) {
    if (body.GetMotionType() == physics::MotionType::Fixed) {
        return;
    }
    // A keyframed body is handed the target itself; velocities are worked out here for the
    // remaining, simulated kind.
    if (body.GetMotionType() == physics::MotionType::Keyframed) {
        body.SetKeyframe(anim::KitTransform(target));
        return;
    }
    const QsTransform now = anim::FromKitTransform(body.GetTransform());
    // The caller has already made sure the step is positive. The velocity covers the whole gap in
    // one step, with no limit: 0.5 in a step of 0.02 asks for a speed of 25.
    const float invDt = 1.0f / dt;
    anim::Vec3 axis;
    float angle = 0.0f;
    anim::ToAxisAngle(anim::Multiply(target.rotation, anim::Conjugate(now.rotation)), axis, angle);
    body.SetLinearVelocity({(target.translation.x - now.translation.x) * invDt,
                            (target.translation.y - now.translation.y) * invDt,
                            (target.translation.z - now.translation.z) * invDt});
    body.SetAngularVelocity(
        {axis.x * angle * invDt, axis.y * angle * invDt, axis.z * angle * invDt});
    body.Activate();
}

} // namespace

// A ragdoll with bodies takes precedence over the handle's single body, and its first body stands
// for the whole. The result is null when the handle has neither.
physics::Body* GetHandleBody(const AttachmentHandle& handle) {
    if (handle.ragdoll.Get() != nullptr && handle.ragdoll->BodyCount() > 0) {
        return handle.ragdoll->GetBody(0);
    }
    return handle.body.Get();
}

const AttachmentInstance* AttachmentManager::Attach(const AttachmentSetup& setup,
                                                    AttachmentHandle attacher,
                                                    AttachmentHandle attachee) {
    // What must be movable depends on the type: setting the world transform needs a character,
    // anything else needs a body. The update relies on this when it uses the character without
    // testing it.
    const bool moved = setup.type == AttachmentType::SetWorldFromModel
                           ? attachee.character != nullptr
                           : GetHandleBody(attachee) != nullptr;
    if (!CanGiveFrame(attacher) || !moved) {
        return nullptr;
    }
    // Each instance has its own allocation, so the returned pointer survives growth of the list
    // and serves as the key for detaching until the instance is removed.
    auto instance = std::make_unique<AttachmentInstance>();
    instance->setup = setup;
    instance->attacher = std::move(attacher);
    instance->attachee = std::move(attachee);
    m_instances.push_back(std::move(instance));
    return m_instances.back().get();
}

// Compares addresses only and never reads through the argument, so a pointer to an instance
// already removed is not dereferenced.
bool AttachmentManager::Detach(const AttachmentInstance* instance) {
    auto found = std::find_if(m_instances.begin(), m_instances.end(),
                              [instance](const auto& held) { return held.get() == instance; });
    if (found == m_instances.end()) {
        return false;
    }
    m_instances.erase(found);
    return true;
}

// Removes the pairs that refer to the body on either side and returns how many went, zero when
// none did.
size_t AttachmentManager::DetachBody(const physics::Body* body) {
    if (body == nullptr) {
        return 0;
    }
    const size_t before = m_instances.size();
    std::erase_if(m_instances, [body](const auto& held) {
        return StandsFor(held->attacher, body) || StandsFor(held->attachee, body);
    });
    return before - m_instances.size();
}

// Pairs are handled in list order, and a character placed by one pair is already in its new place
// for later pairs that attach to it.
void AttachmentManager::Update(float dt) {
    if (!(dt > 0.0f)) {
        return;
    }
    for (const auto& instance : m_instances) {
        QsTransform point;
        if (!AttachmentPoint(instance->attacher, point)) {
            continue;
        }
        // The attachee's own attachment point goes onto the attacher's.
        const QsTransform inverseLocal = anim::Relative(instance->attachee.localFrame, {});
        // Solves for the transform that, combined with the attachee's local frame, gives the
        // attacher's point. Without rotation or scale, a point at x = 5 and a local offset of 1
        // put the attachee at x = 4.
        QsTransform target = anim::Combine(point, inverseLocal);
        if (instance->setup.type == AttachmentType::SetWorldFromModel) {
            QsTransform& placed = instance->attachee.character->GetWorldFromModel();
            // The composed scale comes from the attacher and the local frames; restoring the
            // character's own keeps it from being resized by what it is attached to.
            target.scale = placed.scale;
            placed = target;
        } else if (physics::Body* body = GetHandleBody(instance->attachee)) {
            SteerBody(*body, target, dt);
        }
    }
}

} // namespace amv::behavior
