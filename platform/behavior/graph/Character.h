#pragma once

#include "platform/behavior/anim/Transform.h"
#include "platform/behavior/graph/GraphTypes.h"
#include "platform/physics/PhysRef.h"

#include <string>
#include <vector>

namespace amv::anim {
struct Skeleton;
class SkeletonMapper;
} // namespace amv::anim

namespace amv::physics {
class Body;
class World;
} // namespace amv::physics

namespace amv::behavior {

// The character's data file: its name and the rig it wants.
struct CharacterData {
    std::string name;
    std::string rigName;
};

// What a character is made of: skeletons and mappers (plain pointers into its rig's data,
// which outlives the set-up) and its data.
class CharacterSetup final : public physics::PhysRefCounted {
public:
    const anim::Skeleton* animationSkeleton = nullptr;
    const anim::Skeleton* ragdollSkeleton = nullptr;
    const anim::SkeletonMapper* ragdollToAnimation = nullptr;
    const anim::SkeletonMapper* animationToRagdoll = nullptr;
    const CharacterData* data = nullptr;
};

// Whatever drives a character's ragdoll; the game's nodes reach it through the character.
class IRagdollInterface {
public:
    virtual ~IRagdollInterface() = default;
};

// What a graph sees of the character it runs for.
class ICharacter {
public:
    virtual ~ICharacter() = default;
    virtual CharacterSetup* GetSetup() = 0;
    virtual anim::QsTransform& GetWorldFromModel() = 0;
    // The local pose of the last generated frame, one transform per animation bone.
    virtual std::vector<anim::QsTransform>& GetPose() = 0;
    virtual EventQueue& GetEventQueue() = 0;
    virtual IRagdollInterface* GetRagdollInterface() = 0;
    // Bodies near a point and characters near this one (see the game's character).
    virtual void GetRigidBodiesNearPoint(const anim::Vec3& point, float radius,
                                         physics::World& world, std::vector<physics::Body*>& out,
                                         bool excludeOwn, bool requireCharacter) = 0;
    virtual void GetNearbyCharacters(float radius, std::vector<ICharacter*>& out) = 0;
};

// A character of buffers alone, without set-up, ragdoll or neighbours: a graph run on its own
// (by tools, tests and measurements) sees it.
class PlainCharacter final : public ICharacter {
public:
    CharacterSetup* GetSetup() override { return nullptr; }
    anim::QsTransform& GetWorldFromModel() override { return worldFromModel; }
    std::vector<anim::QsTransform>& GetPose() override { return pose; }
    EventQueue& GetEventQueue() override { return queue; }
    IRagdollInterface* GetRagdollInterface() override { return nullptr; }
    void GetRigidBodiesNearPoint(const anim::Vec3& point, float radius, physics::World& world,
                                 std::vector<physics::Body*>& out, bool excludeOwn,
                                 bool requireCharacter) override;
    void GetNearbyCharacters(float radius, std::vector<ICharacter*>& out) override;

    // The ids of the events raised since the last call, oldest first.
    std::vector<int32_t> TakeEvents();

    anim::QsTransform worldFromModel;
    std::vector<anim::QsTransform> pose;
    EventQueue queue;
};

// Lends a running character's set-up to an off-line run of part of its graph: the lender's
// set-up and pose as they stand, an identity placement and an event queue of its own (whose
// events nobody reads), without ragdoll or neighbours. The lender is never touched.
class ScratchCharacter final : public ICharacter {
public:
    explicit ScratchCharacter(ICharacter* lender);

    CharacterSetup* GetSetup() override { return m_setup; }
    anim::QsTransform& GetWorldFromModel() override { return worldFromModel; }
    std::vector<anim::QsTransform>& GetPose() override { return pose; }
    EventQueue& GetEventQueue() override { return queue; }
    IRagdollInterface* GetRagdollInterface() override { return nullptr; }
    void GetRigidBodiesNearPoint(const anim::Vec3& point, float radius, physics::World& world,
                                 std::vector<physics::Body*>& out, bool excludeOwn,
                                 bool requireCharacter) override;
    void GetNearbyCharacters(float radius, std::vector<ICharacter*>& out) override;

    anim::QsTransform worldFromModel;
    std::vector<anim::QsTransform> pose;
    EventQueue queue;

private:
    CharacterSetup* m_setup = nullptr;
};

} // namespace amv::behavior
