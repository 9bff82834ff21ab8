#pragma once

#include "platform/behavior/graph/Character.h"
#include "platform/behavior/graph/GraphTypes.h"
#include "platform/physics/PhysRef.h"

#include <memory>
#include <vector>

class KRRagdollController;

namespace amv::anim {
class Ragdoll;
}

// Body property: the character a body belongs to.
inline constexpr int32_t kBodyCharacterProperty = 5120;

// The game's character: what a behaviour graph sees of an animal (set-up, world-from-model,
// last pose, event queue, ragdoll controller), with the game's two spatial queries. Buffers
// are made on first request.
class SimpleCharacter final : public amv::behavior::ICharacter,
                              public amv::physics::PhysRefCounted {
public:
    SimpleCharacter();
    ~SimpleCharacter() override;
    SimpleCharacter(const SimpleCharacter&) = delete;
    SimpleCharacter& operator=(const SimpleCharacter&) = delete;

    amv::behavior::CharacterSetup* GetSetup() override { return m_setup.Get(); }
    void SetSetup(amv::behavior::CharacterSetup* setup);
    amv::anim::QsTransform& GetWorldFromModel() override;
    // Replaces the buffer (freeing the old one when it was the character's own).
    void SetWorldFromModel(amv::anim::QsTransform* buffer, bool owned);
    std::vector<amv::anim::QsTransform>& GetPose() override;
    void SetPose(std::vector<amv::anim::QsTransform>* buffer, bool owned);
    amv::behavior::EventQueue& GetEventQueue() override;
    amv::behavior::IRagdollInterface* GetRagdollInterface() override;
    KRRagdollController& GetRagdollController() { return *m_ragdollController; }
    // Hands a ragdoll to the controller.
    void GiveRagdoll(amv::anim::Ragdoll* ragdoll);

    // Bodies of the world near a point: the closest points of a sphere of radius 0.001 within
    // radius - 0.001, each hit whose body is in a world kept (several hits may keep one body
    // more than once). With excludeOwn the bodies of this character are left out; with
    // requireCharacter those that belong to no character.
    void GetRigidBodiesNearPoint(const amv::anim::Vec3& point, float radius,
                                 amv::physics::World& world, std::vector<amv::physics::Body*>& out,
                                 bool excludeOwn, bool requireCharacter) override;
    // The other characters whose world-from-model translation lies within the radius
    // (boundary included).
    void GetNearbyCharacters(float radius, std::vector<amv::behavior::ICharacter*>& out) override;
    std::vector<SimpleCharacter*>& GetOtherCharacters() { return m_others; }

    bool HasEventQueue() const { return m_eventQueue != nullptr; }

private:
    std::vector<SimpleCharacter*> m_others;
    std::unique_ptr<amv::behavior::EventQueue> m_eventQueue;
    amv::physics::PhysRef<KRRagdollController> m_ragdollController;
    amv::physics::PhysRef<amv::behavior::CharacterSetup> m_setup;
    amv::anim::QsTransform* m_worldFromModel = nullptr;
    std::vector<amv::anim::QsTransform>* m_pose = nullptr;
    bool m_ownsWorldFromModel = false;
    bool m_ownsPose = false;
};
