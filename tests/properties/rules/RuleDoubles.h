#pragma once

// Doubles of the services the rules call, shared by the rule test programs.

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "core/util/IIdSource.h"
#include "core/util/IRandomGenerator.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "properties/rules/RuleServices.h"
#include "properties/rules/RuleWorldServices.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rule_test {

class ManualTimeSource final : public IFrameTimeSource {
public:
    // Constant, so time changes only when a test calls TestClock::Set.
    uint32_t GetMilliseconds() override { return 0; }
};

// A frame clock the test sets directly.
class TestClock final : public FrameClock {
public:
    TestClock() : FrameClock(&m_source, 0) {}
    // Takes the absolute time, not an amount to add. Leaving out the delta sets it to 0 and does
    // not keep the last one.
    void Set(uint32_t milliseconds, float delta = 0.0f) {
        SetRunningMilliseconds(milliseconds);
        SetDeltaTime(delta);
    }
    // The cast comes before the division, so 1500 milliseconds give 1.5 and not 1.
    float GetTime() const override { return static_cast<float>(GetRunningMilliseconds()) / 1000; }

private:
    ManualTimeSource m_source;
};

// Raw draws from a script, repeated from the start when used up.
class ScriptedRandom final : public IRandomGenerator {
public:
    // Must keep at least one entry, since Rand takes the remainder by its size. With 3 and 5 the
    // draws are 3, 5, 3 and so on.
    std::vector<int32_t> raws{0};
    float unit = 0.0f;
    size_t next = 0;

    int32_t Rand() override { return raws[next++ % raws.size()]; }
    // Range draws answer their lower end and do not move the script on, so mixing them with Rand
    // leaves the order of the raw draws unchanged.
    int32_t RandomInt(int32_t a, int32_t) override { return a; }
    float RandomFloat(float a, float) override { return a; }
    float RandomUnit() override { return unit; }
    int32_t RandomIndex(int32_t) override { return 0; }
};

class CountingIds final : public IIdSource {
public:
    // Raised before it is returned, so the first id is 1.
    uint32_t NextId() override { return ++m_last; }

private:
    uint32_t m_last = 0;
};

class TestDataSources final : public IDataSourceRegistry {
public:
    std::map<int32_t, KRPropertyMapPointer> maps;
    // Answers null for a source that was not set up and does not create it, so a test can cover a
    // missing source by not calling Map for it.
    KRIntrusivePointer<IKRPropertyContainer> GetDataSource(int32_t source) override {
        auto found = maps.find(source);
        return found != maps.end() ? KRIntrusivePointer<IKRPropertyContainer>(found->second.Get())
                                   : nullptr;
    }
    // Creates the map on first use and gives the same one afterwards, so a test can fill it step
    // by step and GetDataSource will find it.
    KRPropertyMap& Map(int32_t source) {
        KRPropertyMapPointer& map = maps[source];
        if (!map) {
            map.AssignFrom(new KRPropertyMap());
        }
        return *map;
    }
};

class TestAnimalSlots final : public IAnimalDataSourceSlots {
public:
    int32_t current = 4;
    int32_t GetCurrentAnimalDataSource() const override { return current; }
};

// Entities by id: a property map each, with a world transform; ids absent are dead.
class TestEntities final : public IRuleEntityAccess {
public:
    std::map<uintptr_t, KRPropertyMapPointer> entities;
    std::map<uintptr_t, Matrix44> transforms;

    // Adding an id again replaces its property map with an empty one. A transform stored under the
    // id stays as it was, and a new entity has none until the test adds it.
    EntityHandle Add(uintptr_t id) {
        entities[id].AssignFrom(new KRPropertyMap());
        EntityHandle handle;
        handle.Assign(id, nullptr);
        return handle;
    }
    // Only for ids already passed to Add; for others there is no map to refer to.
    KRPropertyMap& Of(uintptr_t id) { return *entities[id]; }

    IKRPropertyContainer* GetProperties(const EntityHandle& handle) override {
        auto found = entities.find(handle.GetId());
        return found != entities.end() ? found->second.Get() : nullptr;
    }
    IKRPropertyContainer* GetEntityProperties(Entity* entity) override {
        return GetProperties(HandleOf(entity));
    }
    // Transforms are kept apart from the property maps, so an entity can be alive and still have
    // no transform. The output is left as it was when the answer is false.
    bool GetWorldTransform(const EntityHandle& handle, Matrix44& out) override {
        auto found = transforms.find(handle.GetId());
        if (found == transforms.end()) {
            return false;
        }
        out = found->second;
        return true;
    }
    // Contact lists carry ids disguised as entity pointers.
    static Entity* EntityOf(uintptr_t id) { return reinterpret_cast<Entity*>(id); }
    // Undoes EntityOf: id 7 sent as a pointer comes back as a handle with id 7. The pointer is
    // converted but not dereferenced, as no entity object stands behind it.
    static EntityHandle HandleOf(Entity* entity) {
        EntityHandle handle;
        handle.Assign(reinterpret_cast<uintptr_t>(entity), nullptr);
        return handle;
    }
};

class TestPerceptionContainer final : public IPerceptionInfoContainer {
public:
    PerceptionInfo slots[kPerceptionInfoSlotCount];
    // Tells which slots are in use, as the slots themselves exist from the start. All are empty
    // until Fill marks them.
    bool filled[kPerceptionInfoSlotCount] = {};

    // The range is tested before the flag is read, so a negative or too large type answers null,
    // just as an unfilled slot does.
    PerceptionInfo* Find(int32_t type) override {
        if (type < 0 || type >= kPerceptionInfoSlotCount || !filled[type]) {
            return nullptr;
        }
        return &slots[type];
    }
    // The type is used directly as an index, so it must be from 0 up to, but not including,
    // kPerceptionInfoSlotCount. Filling a slot again keeps its contents, so a test can go on
    // changing it.
    PerceptionInfo& Fill(int32_t type) {
        filled[type] = true;
        return slots[type];
    }
};

class TestBehavior final : public IBehaviorComponent {
public:
    // Keyed by the text of the name, so a test can fill and read these maps with plain strings.
    std::map<std::string, float> floats;
    std::map<std::string, int32_t> ints;
    // The overrides below write this map but do not read it; it is there for the test to look at.
    std::map<std::string, bool> bools;
    std::vector<std::string> events;
    Matrix44 reference = Matrix44::Identity();

    // A missing name answers false and leaves the output untouched, so a caller's default
    // survives.
    bool GetFloat(const StringToken& name, float& out) override {
        auto found = floats.find(name.CStr());
        if (found == floats.end()) {
            return false;
        }
        out = found->second;
        return true;
    }
    void SetFloat(const StringToken& name, float value) override { floats[name.CStr()] = value; }
    bool GetInt(const StringToken& name, int32_t& out) override {
        auto found = ints.find(name.CStr());
        if (found == ints.end()) {
            return false;
        }
        out = found->second;
        return true;
    }
    void SetInt(const StringToken& name, int32_t value) override { ints[name.CStr()] = value; }
    void SetBool(const StringToken& name, bool value) override { bools[name.CStr()] = value; }
    void SendEvent(const StringToken& name) override { events.push_back(name.CStr()); }
    void GetReferenceTransform(Matrix44& out) override { out = reference; }
};

class TestCameras final : public IRuleCameraQueries {
public:
    bool defaultActive = false;
    bool active = false;
    bool controller = false;
    bool suitable = false;
    float toolPlane = 0.0f;
    bool IsDefaultCameraActive() override { return defaultActive; }
    bool HasActiveCamera() override { return active; }
    bool HasActiveController() override { return controller; }
    bool IsSuitableForMagicMoment() override { return suitable; }
    float GetToolPlaneDistance() override { return toolPlane; }
};

class TestInteractions final : public IEntityInteractionService {
public:
    // Pairs of the second party's id and the interaction type.
    std::vector<std::pair<uintptr_t, int32_t>> between;
    bool asInitiator = false;
    bool asTarget = false;
    // The first handle is not looked at, so an entry of 5 and 2 answers true for any asker about
    // entity 5 and type 2.
    bool HasInteraction(const EntityHandle&, const EntityHandle& second, int32_t type) override {
        for (const auto& entry : between) {
            if (entry.first == second.GetId() && entry.second == type) {
                return true;
            }
        }
        return false;
    }
    bool HasInteractionAsInitiator(const EntityHandle&) override { return asInitiator; }
    bool HasInteractionAsTarget(const EntityHandle&) override { return asTarget; }
};

class TestPhysics final : public IRulePhysics {
public:
    class Query final : public IContactQuery {
    public:
        std::vector<uintptr_t> contacts;
        // Appends to the list without clearing it, so contacts already collected by the caller
        // stay in front.
        void CollectContacts(const EntityHandle&, std::vector<Entity*>& out,
                             int32_t layer) override {
            lastLayer = layer;
            for (uintptr_t id : contacts) {
                out.push_back(TestEntities::EntityOf(id));
            }
        }
        // Stays -1 until the first collection, then holds the layer last asked for.
        int32_t lastLayer = -1;
    };
    // One query serves every open call, so its contacts can be set before the rule opens it and
    // its last layer read after the rule closes it.
    Query query;
    int32_t opened = 0;
    int32_t closed = 0;
    bool hit = false;
    RayHit rayHit;
    int32_t rays = 0;
    Vector3 rayFrom;
    Vector3 rayTo;

    IContactQuery* OpenContactQuery(SettingContent*) override {
        ++opened;
        return &query;
    }
    // Only counts. A test can compare this with the opened count to see that a rule closes what it
    // opens.
    void CloseContactQuery(IContactQuery*) override { ++closed; }
    // Copies the prepared hit even when the answer is a miss, so a rule has to go by the returned
    // flag and not by the output. Only the last ray's ends are kept, while the number of rays adds
    // up.
    bool CastRay(int32_t, const Vector3& from, const Vector3& to, RayHit& out) override {
        ++rays;
        rayFrom = from;
        rayTo = to;
        out = rayHit;
        return hit;
    }
};

class TestMeshes final : public IMeshModification {
public:
    // One amount per call, in order, while the direction holds only the last one.
    std::vector<float> amounts;
    Vector3 direction;
    void ApplyToEntity(const EntityHandle&, float amount, const Vector3& dir) override {
        amounts.push_back(amount);
        direction = dir;
    }
};

class TestPerformance final : public IPerformanceNotifier {
public:
    // The start flag of each notification in the order received; the perception info passed with
    // it is not kept.
    std::vector<bool> notes;
    void NotifyPerformance(bool start, const PerceptionInfo&) override { notes.push_back(start); }
};

class TestUpdatable final : public IRuleUpdatable {
public:
    explicit TestUpdatable(int32_t* counter) : m_counter(counter) {}
    void Update() override { ++*m_counter; }

private:
    // Points at a counter owned elsewhere, which must outlive this object.
    int32_t* m_counter;
};

class TestControllers final : public IControllerDescriptionReader {
public:
    int32_t updates = 0;
    bool refuse = false;
    // Every controller made here raises the same counter, so two of them updated once each leave
    // 2. No pointer to the new object is kept, so it is the caller's to hold. With refuse set, the
    // answer is null and a test can cover a failed creation.
    IRuleUpdatable* CreateController(const EntityHandle&, IKRPropertyContainer&) override {
        return refuse ? nullptr : new TestUpdatable(&updates);
    }
};

// Collects reports instead of printing them.
class ReportLog final : public IPropertyErrorSink {
public:
    // Installs itself for its own lifetime and puts the earlier sink back at the end. Logs must
    // therefore be nested, with the last one made destroyed first, or an outer sink would be
    // restored in the wrong order.
    ReportLog() { m_previous = SetPropertyErrorSink(this); }
    ~ReportLog() override { SetPropertyErrorSink(m_previous); }
    void ReportPropertyError(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;

private:
    IPropertyErrorSink* m_previous = nullptr;
};

// Everything a rule needs, wired to the doubles, with the perceiver entity 1 holding a
// perception container, a behaviour component and a variable table.
class RuleWorld {
public:
    TestClock clock;
    ScriptedRandom random;
    TestDataSources sources;
    TestAnimalSlots slots;
    TestEntities entities;
    TestCameras cameras;
    TestInteractions interactions;
    TestPhysics physics;
    TestMeshes meshes;
    TestControllers controllers;
    TestPerformance performance;
    ComparisonFactoryRegistry comparisons;
    ActionFactoryRegistry actions;
    // Held here and also handed to entity 1 as a handle below, so a test can change what the rule
    // finds without going through the entity's properties.
    KRIntrusivePointer<TestPerceptionContainer> container{new TestPerceptionContainer()};
    KRIntrusivePointer<TestBehavior> behavior{new TestBehavior()};
    KRPropertyMapPointer table{new KRPropertyMap()};
    EntityHandle self;

    RuleWorld() {
        // Must come before the Of calls, which need the map that Add creates.
        self = entities.Add(1);
        entities.Of(1).Set("PerceptionInfoContainer",
                           PerceptionContainerValue::MakeHandle(container.Get()));
        entities.Of(1).Set("BehaviorComponent", BehaviorComponentValue::MakeHandle(behavior.Get()));
    }

    // The result is returned by value but is made of pointers to this object's members, so the
    // world must stay where it is while a rule uses them. Each call gives a fresh set, in which a
    // test can blank one service without touching the others.
    RuleServices Services() {
        RuleServices s;
        s.clock = &clock;
        s.random = &random;
        s.dataSources = &sources;
        s.animalSlots = &slots;
        s.comparisons = &comparisons;
        s.actions = &actions;
        s.entities = &entities;
        s.interactions = &interactions;
        s.cameras = &cameras;
        s.physics = &physics;
        s.meshes = &meshes;
        s.controllers = &controllers;
        s.performance = &performance;
        return s;
    }

    // A description for the perceiver, with its variable table.
    KRPropertyMapPointer Description() {
        // A new map on each call, so keys added for one rule do not show up in the next
        // description.
        KRPropertyMapPointer d(new KRPropertyMap());
        KRPropertyMap::SetEntityHandle(*d, "TransientEntityHandle", self);
        KRPropertyMap::SetVariableTable(*d, "VariableTable", table.Get());
        return d;
    }
};

inline void SetMap(IKRPropertyContainer& map, const char* key, IKRPropertyContainer* value) {
    KRPropertyMap::SetMapValue(map, key, value);
}

// A vector of description maps.
inline KRIntrusivePointer<KRPropertyVector>
VectorOf(std::initializer_list<KRPropertyMapPointer> maps) {
    KRIntrusivePointer<KRPropertyVector> vector(new KRPropertyVector());
    // The elements keep the order of the list, and each map is wrapped in a value of its own. An
    // empty list gives an empty vector, not null.
    for (const KRPropertyMapPointer& map : maps) {
        vector->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(map.Get())));
    }
    return vector;
}

} // namespace rule_test
