/*
 * Lets tests run a behaviour component on a sample animal without the game around it. Make loads a
 * character, lets the test change its graph and builds a component wired to the fixture's own
 * message manager and recording services. Run then drives the component frame by frame, while the
 * doubles note what it asks of them: event names, climb paths opened, origins set. Anything that
 * shapes the component, such as the prepare hook or a physics double, has to be in place before
 * Make is called.
 */
#pragma once

#include "animation/character/BehaviorCharacter.h"
#include "animation/character/SimpleCharacter.h"
#include "animation/component/AnimalBehaviorComponent.h"
#include "animation/component/NamedNodeTree.h"
#include "animation/nodes/KRDynamicDockingModifier.h"
#include "animation/nodes/KRLocomotionModifier.h"
#include "animation/nodes/KRScaleModifier.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"
#include "properties/KRPropertyMap.h"
#include "properties/LayeredPropertyMap.h"
#include "tests/animation/SampleDataAssets.h"
#include "world/Entity.h"
#include "world/NullWorldServices.h"
#include "world/WorldKeys.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <cmath>
#include <string>
#include <vector>

// Doubles and the fixture of the behaviour component's tests.

inline constexpr float kFrame = 1.0f / 30.0f;

class RecordingDispatcher final : public IBehaviorEventDispatcher {
public:
    // The bar goes into the same list as the event names, so the order shows which events came
    // before and after a filter reset.
    void ResetSoundFilter() override { names.push_back("|"); }
    void DispatchEvent(const char* name, const EntityHandle&) override { names.push_back(name); }
    std::vector<std::string> names;
};

class ScriptedClimbPath final : public IClimbPath {
public:
    // Holds a reference to the services' counter, not a copy, so the count outlives the path; the
    // services must therefore outlive the paths they hand out.
    explicit ScriptedClimbPath(int& origins) : m_origins(origins) {}
    void SetOrigin(const AnimVec3&, const ClimbFrames&) override { ++m_origins; }
    void Plan(const AnimVec3&, const AnimVec3&) override {}
    const std::vector<AnimVec3>& GetWaypoints() const override { return m_waypoints; }
    // Steps 0.1 straight up from the current position and ignores the waypoints: from y 1.0 the
    // next point is at 1.1. The result is true however high it gets, so the path itself never ends
    // a climb.
    bool Advance(const AnimVec3&, const AnimVec3& current, AnimVec3& next) override {
        next = {current.x, current.y + 0.1f, current.z};
        return true;
    }

private:
    int& m_origins;
    std::vector<AnimVec3> m_waypoints{{0, 0, 1}, {0, 1, 1}};
};

class RecordingServices final : public IBehaviorComponentServices {
public:
    IBehaviorEventDispatcher& Dispatcher() override { return dispatcher; }
    std::unique_ptr<IClimbPath> CreateClimbPath() override {
        ++paths;
        return std::make_unique<ScriptedClimbPath>(origins);
    }
    std::unique_ptr<IStatePathList> CreateStatePathList(amv::behavior::BehaviorGraph&) override {
        return std::make_unique<NullStatePathList>();
    }
    bool FindLocalFrame(amv::behavior::ICharacter&, const char* name, const AnimVec3&, float,
                        AnimVec3& origin, ClimbFrames&) override {
        // Compares text, not pointers; a name other than Trunk fails with origin untouched. On
        // success the frames argument stays as the caller passed it.
        if (std::string(name) != "Trunk") {
            return false;
        }
        origin = {2.0f, 0.0f, 3.0f};
        return true;
    }
    void SetUpRagdollModifiers(amv::behavior::BehaviorGraph&, amv::behavior::ICharacter&) override {
    }

    RecordingDispatcher dispatcher;
    int paths = 0;
    int origins = 0;
};

// Holds the animal a quarter of the way short of where it asked to go.
class ShortPhysics final : public NullPhysicsComponent {
public:
    // Shortens the request by a fixed distance along z: with shortBy 0.25 a request of z 1.0 is
    // answered with 0.75, and with the default 0 it comes back unchanged. The result refers to a
    // member, so the next call overwrites it.
    const Vector3& StepCharacter(const Vector3& requested, Vector3&, float) override {
        m_reached = Vector3(requested.x, requested.y, requested.z - shortBy);
        return m_reached;
    }
    bool HasObjects() const override { return true; }
    float shortBy = 0.0f;

private:
    Vector3 m_reached;
};

class MessageCounter final : public KRUListener {
public:
    explicit MessageCounter(KRMessageManager* messages) : KRUListener(messages) {}
    void OnMessage(KRMessage* message) override {
        // A message of another type, or one whose token has no text, still adds an empty string,
        // so the size of texts is the number of messages received.
        const auto* named = dynamic_cast<const StringTokenMessage*>(message);
        texts.push_back(named != nullptr && named->GetValue().CStr() != nullptr
                            ? named->GetValue().CStr()
                            : "");
    }
    std::vector<std::string> texts;
};

// Row 3 holds the position, as these matrices act on row vectors; row 2 is the z axis, which
// Forward reads.
inline AnimVec3 Translation(const Matrix44& m) {
    return {m.At(3, 0), m.At(3, 1), m.At(3, 2)};
}
inline AnimVec3 Forward(const Matrix44& m) {
    return {m.At(2, 0), m.At(2, 1), m.At(2, 2)};
}

class BehaviorComponentTest : public ::testing::Test {
protected:
    // A new sample animal for the entity (none when null), as the game's runtime makes it.
    KRIntrusivePointer<BehaviorComponent> Make(Entity* entity = nullptr, int32_t type = 3,
                                               IPhysicsComponent* physics = nullptr) {
        const ResourceHandle project = assets.Request(
            u"Actors/SampleAnimal/Behavior/SampleAnimal.hkx", kContainerResourceType);
        character = KRIntrusivePointer<BehaviorCharacter>(new BehaviorCharacter(project));
        const EntityHandle handle(entity, nullptr);
        character->Load(assets, u"Actors\\SampleAnimal\\", u"SampleAnimal_",
                        StringToken("SampleAnimalGraph"), handle);
        // Runs after the load, which supplies the graph, and before the component exists, so the
        // component is built over the altered graph.
        if (prepare) {
            prepare(*character->GetBehaviorGraph());
        }
        BehaviorComponentSetup setup;
        setup.messages = &messages;
        setup.character = character.Get();
        setup.physics = physics;
        setup.componentType = type;
        setup.entity = handle;
        setup.services = &services;
        return MakeBehaviorComponent(setup);
    }

    // As a built animal: the scale comes with its description, under the entity's own map
    // (the last of maps).
    KRIntrusivePointer<Entity> MakeEntity(uint32_t guid, float scale) {
        KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
        KRPropertyMap::SetFloat(*description, kWorldKeyEntityScale, scale);
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        KRIntrusivePointer<LayeredPropertyMap> layers(
            new LayeredPropertyMap(UnicodeStringToken(), map.Get()));
        layers->AddParent(description.Get());
        maps.push_back(description);
        maps.push_back(map);
        return KRIntrusivePointer<Entity>(new Entity(layers.Get()));
    }

    // Frames of the actor's work: the graph's update, then the pose update on the matrix.
    static void Run(BehaviorComponent& component, Matrix44& world, int frames) {
        for (int i = 0; i < frames; ++i) {
            // The same matrix goes through every frame, so movement written to it adds up; 30
            // frames make one simulated second.
            component.Update(kFrame);
            component.UpdatePose(kFrame, world);
        }
    }

    static void WalkStraight(BehaviorComponent& component) {
        component.SetFloatVariable("TargetZ", 1000.0f);
        component.SendEventByName("StartWalk");
    }

    SampleDataAssets assets;
    KRMessageManager messages;
    RecordingServices services;
    KRIntrusivePointer<BehaviorCharacter> character;
    std::vector<KRIntrusivePointer<KRPropertyMap>> maps;
    std::function<void(amv::behavior::BehaviorGraph&)> prepare;
};

// The root runs under a new modifier generator with the node on top.
inline void WrapRoot(amv::behavior::BehaviorGraph& graph, amv::behavior::Modifier* node) {
    auto* wrap =
        dynamic_cast<amv::behavior::ModifierGenerator*>(graph.CreateObject("ModifierGenerator"));
    // The old root has to be read before SetRoot replaces it; in the other order the wrapper would
    // become its own child.
    wrap->generator = graph.GetRoot();
    wrap->modifier = node;
    graph.SetRoot(wrap);
}
