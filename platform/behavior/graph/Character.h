#pragma once

#include "platform/behavior/anim/Transform.h"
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

class EventQueue;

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

} // namespace amv::behavior
