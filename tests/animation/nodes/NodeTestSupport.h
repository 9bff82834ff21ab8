#pragma once

#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/graph/Character.h"
#include "platform/behavior/graph/GraphTypes.h"
#include "platform/behavior/graph/Nodes.h"
#include "platform/physics/PhysRef.h"

#include <vector>

// A character with a skeleton of its own: a root, a spine chain of three and a chest ahead of
// the origin, so that the nodes' bone queries have something to read.
class SkeletonCharacter final : public amv::behavior::ICharacter {
public:
    SkeletonCharacter() {
        skeleton.bones = {{"Root", -1}, {"Spine1", 0}, {"Spine2", 1}, {"Chest", 2}};
        skeleton.referencePose.resize(4);
        skeleton.referencePose[1].translation = {0.0f, 1.0f, 0.0f};
        skeleton.referencePose[2].translation = {0.0f, 0.0f, 0.2f};
        skeleton.referencePose[3].translation = {0.0f, 0.0f, 0.3f};
        setup->animationSkeleton = &skeleton;
        pose = skeleton.referencePose;
    }

    amv::behavior::CharacterSetup* GetSetup() override { return setup.Get(); }
    amv::anim::QsTransform& GetWorldFromModel() override { return worldFromModel; }
    std::vector<amv::anim::QsTransform>& GetPose() override { return pose; }
    amv::behavior::EventQueue& GetEventQueue() override { return queue; }
    amv::behavior::IRagdollInterface* GetRagdollInterface() override { return nullptr; }
    void GetRigidBodiesNearPoint(const amv::anim::Vec3&, float, amv::physics::World&,
                                 std::vector<amv::physics::Body*>&, bool, bool) override {}
    void GetNearbyCharacters(float, std::vector<amv::behavior::ICharacter*>&) override {}

    std::vector<int32_t> TakeEvents() {
        std::vector<int32_t> ids;
        amv::behavior::Event event;
        while (queue.Pop(event)) {
            ids.push_back(event.id);
        }
        return ids;
    }

    // An output holding the character's pose, its root where the character is, moved on by
    // `step` along the model's forward axis as a walk clip's root motion would.
    amv::behavior::GeneratorOutput Output(float step = 0.0f) {
        amv::behavior::GeneratorOutput out;
        out.Size(skeleton.bones.size(), 0, 0, 0);
        out.Pose() = pose;
        out.RootMotion().translation = {0.0f, 0.0f, step};
        out.SetValid(amv::behavior::Track::RootMotion);
        return out;
    }

    amv::anim::Skeleton skeleton;
    amv::physics::PhysRef<amv::behavior::CharacterSetup> setup{new amv::behavior::CharacterSetup()};
    amv::anim::QsTransform worldFromModel;
    std::vector<amv::anim::QsTransform> pose;
    amv::behavior::EventQueue queue;
};

inline amv::behavior::Context ContextFor(SkeletonCharacter& character) {
    amv::behavior::Context context;
    context.character = &character;
    return context;
}

// Where the root ends after a modify: the character moved by the output's root motion.
inline amv::anim::QsTransform RootAfter(SkeletonCharacter& character,
                                        const amv::behavior::GeneratorOutput& out) {
    amv::anim::QsTransform root = character.worldFromModel;
    root.translation = amv::anim::TransformPoint(root, out.RootMotion().translation);
    root.rotation = amv::anim::Multiply(root.rotation, out.RootMotion().rotation);
    return root;
}
