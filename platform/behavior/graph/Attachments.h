#pragma once

#include "platform/behavior/anim/Ragdoll.h"
#include "platform/behavior/anim/Transform.h"
#include "platform/physics/Body.h"
#include "platform/physics/PhysRef.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace amv::behavior {

class ICharacter;

enum class AttachmentType : int32_t {
    // Each step the attachee's body is steered onto the attacher's frame.
    KeyframeRigidBody = 0,
    // Each step the attachee's character is placed at the attacher's frame.
    SetWorldFromModel = 1,
};

struct AttachmentSetup {
    AttachmentType type = AttachmentType::KeyframeRigidBody;
};

// One end of an attachment: a body, or a character with its ragdoll, at a bone. The local
// frame is the attachment point in the frame of what the end stands for.
struct AttachmentHandle {
    physics::PhysRef<physics::Body> body;
    // Not owned; outlives the attachment.
    ICharacter* character = nullptr;
    physics::PhysRef<anim::Ragdoll> ragdoll;
    int32_t bone = -1;
    anim::QsTransform localFrame;
};

// The body an end stands for: its ragdoll's root body when it has a ragdoll with bodies,
// otherwise its own body; null without either.
physics::Body* GetHandleBody(const AttachmentHandle& handle);

struct AttachmentInstance {
    AttachmentSetup setup;
    AttachmentHandle attacher;
    AttachmentHandle attachee;
};

// The attachments of one world: graphs and game code attach one entity's body or character to
// another's bone or body, and each step moves the attachees with their attachers.
class AttachmentManager {
public:
    // Null when the attacher has nothing to give a frame, or the attachee nothing the setup
    // moves (a body for keyframing, a character to place).
    const AttachmentInstance* Attach(const AttachmentSetup& setup, AttachmentHandle attacher,
                                     AttachmentHandle attachee);
    // False for an instance this manager does not hold.
    bool Detach(const AttachmentInstance* instance);
    // Every attachment whose attacher or attachee stands for the body; their count.
    size_t DetachBody(const physics::Body* body);

    size_t GetCount() const { return m_instances.size(); }
    const AttachmentInstance& Get(size_t index) const { return *m_instances[index]; }

    // Dynamic attachees are given the velocities that bring them to their frames within dt;
    // keyframed ones are keyframed there; fixed ones stay. Nothing for dt of 0 or less.
    void Update(float dt);

private:
    std::vector<std::unique_ptr<AttachmentInstance>> m_instances;
};

} // namespace amv::behavior
