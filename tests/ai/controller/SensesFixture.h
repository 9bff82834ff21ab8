/*
 * Surrounds one animal's controller with doubles, so that a test can drive it with messages and
 * frames and read what it did. The doubles either replay what a test put in (bones, holders, ray
 * result, camera pose) or record what reached them (graph events, drops, casts, log lines).
 * SensesTest owns them beside the message bus, the variable table and the controller. A test
 * prepares table, animal and doubles, calls Build(), sends messages or steps frames, then reads
 * the records; for a change the controller takes up when it is made, the test resets it and builds
 * again.
 */
#pragma once

#include "ai/controller/AnimalAIController.h"
#include "ai/controller/AnimalAIControllerFactory.h"
#include "ai/touch/AnimalInfoObjects.h"
#include "ai/touch/MovementInfo.h"
#include "ai/touch/TouchReactionInfo.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/rules/EntityInteractionRegistry.h"
#include "properties/rules/RuleDescription.h"
#include "render/system/ParamBlock.h"
#include "tests/ai/perception/PerceptionDoubles.h"
#include "world/EntityCollection.h"
#include "world/EntityComponents.h"
#include "world/EntitySpawner.h"
#include "world/EntityWorldServices.h"
#include "world/HeadlookInfo.h"
#include "world/IPhysicsComponent.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// The animal's graph: what it was told, and the bones it has.
class SensesBehavior final : public IBehaviorComponent, public IBehaviorBones {
public:
    bool GetFloat(const StringToken&, float&) override { return false; }
    void SetFloat(const StringToken&, float) override {}
    bool GetInt(const StringToken&, int32_t&) override { return false; }
    // Ints are written as "name value" and events as the bare name, into one list, so a test can
    // compare their order. Floats and bools leave no trace.
    void SetInt(const StringToken& name, int32_t value) override {
        said.push_back(std::string(name.CStr()) + " " + std::to_string(value));
    }
    void SetBool(const StringToken&, bool) override {}
    void SendEvent(const StringToken& name) override { said.emplace_back(name.CStr()); }
    void GetReferenceTransform(Matrix44& out) override { out = reference; }
    bool GetBoneWorldTransform(int32_t, Matrix44&) override { return false; }
    // Knows only the bones a test has put into the map; for others it returns false and leaves the
    // output untouched.
    bool GetBoneWorldTransformByName(const StringToken& name, Matrix44& out) override {
        auto found = bones.find(name.CStr());
        if (found == bones.end()) {
            return false;
        }
        out = found->second;
        return true;
    }
    std::vector<std::string> said;
    std::map<std::string, Matrix44> bones;
    Matrix44 reference;
};

// The setting's entities: GUID lookups, the entity-added listeners (which first hear of every
// entity there is) and the spawns, proxies built as the sample data builds them.
class SensesWorld final : public IAnimalAIWorld, public ISpawnerEntities {
public:
    explicit SensesWorld(KRMessageManager* messages) : m_collection(messages) {}

    // The entity joins the list before the listeners hear of it, so a listener that looks its GUID
    // up finds it. The returned raw pointer is good while the world or another holder keeps a
    // reference.
    Entity* Add(const KRIntrusivePointer<Entity>& entity) {
        entities.push_back(entity);
        // Iterates over a copy, since a listener may add or remove listeners while it is being
        // told.
        const std::vector<IEntityAddedListener*> heard = listeners;
        for (IEntityAddedListener* listener : heard) {
            listener->OnEntityAdded(*entity);
        }
        return entity.Get();
    }
    // Gives up the world's reference only; no message is sent, so a test that wants the removal
    // announced sends EntityRemovedFromWorld itself.
    void Drop(Entity* entity) {
        std::erase_if(entities, [entity](const auto& held) { return held.Get() == entity; });
    }
    Entity* FindEntityByGUID(uint32_t guid) override {
        for (const auto& entity : entities) {
            if (entity->GetGUID() == guid) {
                return entity.Get();
            }
        }
        return nullptr;
    }
    IKRPropertyContainer* GetSettingMap() override { return setting.Get(); }
    void AddEntityAddedListener(IEntityAddedListener* listener) override {
        listeners.push_back(listener);
        // Copied because a listener may cause entities to be added or dropped during the replay.
        const auto existing = entities;
        for (const auto& entity : existing) {
            listener->OnEntityAdded(*entity);
        }
    }
    void RemoveEntityAddedListener(IEntityAddedListener* listener) override {
        std::erase(listeners, listener);
    }

    Entity* CreateEntity(IKRPropertyContainer& description) override;
    void PutInGraveyard(Entity* entity) override { Drop(entity); }
    Entity* FindByGUID(uint32_t guid) override { return FindEntityByGUID(guid); }
    void CollectEntities(IPredicate&, std::vector<Entity*>&) override {}
    IEntityCollection& GetCollection() override { return m_collection; }

    std::vector<KRIntrusivePointer<Entity>> entities;
    std::vector<IEntityAddedListener*> listeners;
    std::vector<std::string> spawned;
    KRIntrusivePointer<KRPropertyMap> setting{new KRPropertyMap()};
    uint32_t nextGuid = 500;

private:
    EntityCollection m_collection;
};

// A perceivable entity of the given types (one "PerceptionInfoType", or a list of them).
KRIntrusivePointer<Entity> Perceivable(const char* name, uint32_t guid,
                                       const std::vector<int32_t>& types, bool asList = true);

// Records every message of one type, addressed to the target or to all.
class SensesHeard final : public KRUListener {
public:
    SensesHeard(KRMessageManager* messages, int32_t type, int32_t target = 0);
    void OnMessage(KRMessage* message) override;
    std::vector<int32_t> events;
    int32_t count = 0;
    std::vector<std::string> lines;
};

class SensesCamera final : public ICameraPoseSource {
public:
    bool GetCameraPose(Vector3& out, Vector3& view) const override {
        out = eye;
        view = look;
        return true;
    }
    Vector3 eye{1.0f, 5.0f, -10.0f};
    Vector3 look{0.0f, 0.0f, 1.0f};
};

class SensesCaster final : public IPhysicsCaster {
public:
    // Writes the fraction even on a miss, so a caller that uses it without looking at the result
    // can be caught by a test.
    bool Cast(int32_t layer, const Vector3& from, const Vector3& to, float& fraction) override {
        casts.push_back({layer, from, to});
        fraction = hitFraction;
        return hit;
    }
    struct CastCall {
        int32_t layer;
        Vector3 from;
        Vector3 to;
    };
    std::vector<CastCall> casts;
    bool hit = true;
    float hitFraction = 0.5f;
};

class SensesAttachments final : public IAttachmentQuery {
public:
    Entity* FindHolder(const Entity& entity) override {
        auto found = holders.find(&entity);
        return found != holders.end() ? found->second : nullptr;
    }
    void CollectHeld(Entity& holder, std::vector<EntityHandle>& out) override {
        for (const auto& [held, by] : holders) {
            if (by == &holder) {
                // The keys are const while the handle takes a mutable pointer, hence the cast.
                out.emplace_back(const_cast<Entity*>(held), nullptr);
            }
        }
    }
    // Keyed by the held entity, so an entity has at most one holder while a holder may have
    // several held.
    std::map<const Entity*, Entity*> holders;
};

class SensesPoop final : public IPoopPool {
public:
    // Records the drop and returns null, so nothing enters the world. A payload without a
    // transform gives the height -99, which makes its absence show; element (3, 1) is the y of the
    // translation.
    Entity* Spawn(const StringToken& description, IKRPropertyContainer& payload) override {
        const Matrix44* at = KRPropertyMap::FindValue<Matrix44>(payload, StringToken("Transform"));
        drops.push_back({description.CStr(), at != nullptr ? at->At(3, 1) : -99.0f});
        return nullptr;
    }
    struct Drop {
        std::string description;
        float y;
    };
    std::vector<Drop> drops;
};

class SensesLog final : public IEntityLog {
public:
    void Line(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// One animal with its variable table, information objects and graph, in a world of doubles.
class SensesTest : public ::testing::Test {
protected:
    static constexpr uint32_t kAnimalGuid = 7;

    SensesTest();
    ~SensesTest() override;

    // The senses over the animal; the test may change the world and the table before.
    void Build();
    // Needs a built controller: between senses.reset() and Build() the pointer is null.
    AnimalAIController& Senses() { return *senses; }
    Entity* Add(const char* name, uint32_t guid, const std::vector<int32_t>& types,
                bool asList = true) {
        return world.Add(Perceivable(name, guid, types, asList));
    }
    // Steps the clock, then the controller.
    void Frame(float dt = 1.0f / 30.0f) {
        clock.Advance(dt);
        senses->Update();
    }
    void SendAnimal(KRMessage& message) { messages.SendToTarget(kAnimalGuid, &message); }
    void SendAll(KRMessage& message) { messages.Send(&message); }
    void SetShared(const char* key, bool value) {
        KRPropertyMap::SetBool(*table, StringToken(key), value);
    }
    // A missing key reads as false, so a check for false does not show that the key exists.
    bool Shared(const char* key) const {
        return rule_description::ReadBool(*table, StringToken(key), false);
    }
    PerceptionInfoContainer* Slots() const { return senses->GetTable(); }

    // Comes first because the world and the attention listener take its address in their
    // initializers; it also outlives them, since members are destroyed in reverse order.
    KRMessageManager messages;
    PerceptionTestClock clock;
    FixedRandom random;
    EntityInteractionRegistry interactions;
    SensesWorld world{&messages};
    SensesCamera camera;
    SensesCaster caster;
    SensesAttachments attachments;
    SensesPoop poop;
    SensesLog log;
    // Takes the world's address, so it stays declared after it.
    EntitiesSpawnService spawns{&world};
    KRIntrusivePointer<KRPropertyMap> table{new KRPropertyMap()};
    KRIntrusivePointer<SensesBehavior> behavior{new SensesBehavior()};
    Entity* animal = nullptr;
    std::unique_ptr<AnimalAIController> senses;
    SensesHeard attention{&messages, MsgType::AttentionEventGenerated,
                          static_cast<int32_t>(kAnimalGuid)};
    // A test may replace an entry, such as the random source, before it builds the controller
    // anew.
    AnimalSensesServices services;
};
