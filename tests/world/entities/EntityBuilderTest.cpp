/*
 * Builds entities through an EntityInstanceBuilder and checks what came out: the order of the
 * steps, the properties stored and the limits on runaway descriptions. One double plays all the
 * builder's services and writes its calls as text into an EventLog that the message recorder, the
 * preparer and the hook also write to, so a whole build can be compared as a list of strings. A
 * typical test registers descriptions by name, makes an instance map that names one of them and
 * passes it to Build. The log keeps growing from build to build, so tests that read it clear it
 * first. The closing tests cover the saved instance record and the deletion of built entities by
 * the EntityManager.
 */
#include "core/strings/KRUnicodeString.h"
#include "messages/AddEntityToViewMessage.h"
#include "messages/KRMessageManager.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/PerceptionInfo.h"
#include "tests/world/entities/ManagerDoubles.h"
#include "tests/world/entities/WorldDoubles.h"
#include "world/BehaviorComponentService.h"
#include "world/Entity.h"
#include "world/EntityInstanceBuilder.h"
#include "world/EntityWorldServices.h"
#include "world/IPhysicsComponent.h"
#include "world/InstanceRecordWriter.h"
#include "world/WorldKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

const StringToken kBuildKeyName("Name");
const StringToken kBuildKeyGUID("GUID");

// Keeps just the low byte of each UTF-16 unit, which is enough for the ASCII names used here; two
// names that differ only in the high byte would become the same key. A token without text gives an
// empty string.
std::string Narrow(const UnicodeStringToken& token) {
    std::string out;
    for (const char16_t* c = token.CStr(); c != nullptr && *c != 0; ++c) {
        out.push_back(static_cast<char>(*c));
    }
    return out;
}

// Every service of a build in one double: each call is logged in build order.
class BuildServices final : public IEntityAssetSource,
                            public IEntityComponentMaker,
                            public IPhysicsComponentMaker,
                            public IBehaviorComponentMaker,
                            public IEntityControllerMaker,
                            public IEntityGuidSource,
                            public IEntityNavigationService,
                            public IAttachmentSettings,
                            public IAnimalBuildServices,
                            public IMeshModificationEffects,
                            public IEntityLog {
public:
    // Only a reference is kept, so the log has to be constructed before this object and outlive
    // it. The fixture's member order sees to that.
    explicit BuildServices(EventLog& log) : m_log(log) {}

    KRIntrusivePointer<IKRPropertyContainer>
    FindDescription(const UnicodeStringToken& name) override {
        // An unregistered name yields null, which is how a test provokes a build with an unknown
        // description.
        auto found = descriptions.find(Narrow(name));
        return found != descriptions.end() ? found->second : nullptr;
    }
    KRIntrusivePointer<KRURefCounted> LoadModel(const UnicodeStringToken& name) override {
        // The one model name that fails to load. A description given this model is found but
        // cannot be built.
        if (Narrow(name) == "missing.hkx") {
            return nullptr;
        }
        // Any reference-counted object will do as the model, because the component makers below
        // ignore the model pointer they are given.
        return KRIntrusivePointer<KRURefCounted>(new NullModelComponent());
    }
    KRIntrusivePointer<IModelComponent> CreateModelComponent(KRURefCounted*) override {
        m_log.push_back("ModelComponent");
        return KRIntrusivePointer<IModelComponent>(new NullModelComponent());
    }
    KRIntrusivePointer<IAnimationComponent> CreateAnimationComponent(KRURefCounted*) override {
        m_log.push_back("AnimationComponent");
        return KRIntrusivePointer<IAnimationComponent>(new NullAnimationComponent());
    }
    void AttachAnimationOutput(IPhysicsComponent&, IAnimationComponent&) override {
        m_log.push_back("AttachOutput");
    }
    KRIntrusivePointer<IPhysicsComponent> CreateComponent(bool full, KRURefCounted*) override {
        m_log.push_back(full ? "PhysicsFull" : "PhysicsLight");
        // A plain pointer kept for the tests to look into; the returned intrusive pointer is what
        // owns the component. It can be read after a build because the entity, still held by the
        // collection, keeps its component alive.
        lastPhysics = new RecordingPhysicsComponent();
        return KRIntrusivePointer<IPhysicsComponent>(lastPhysics);
    }
    void Initialize(IPhysicsComponent& component, Entity& entity, const EntityHandle&, int32_t type,
                    KRURefCounted*) override {
        if (auto* recording = dynamic_cast<RecordingPhysicsComponent*>(&component)) {
            // A copy taken at this moment, not a look at the component later: a scale that arrived
            // after the bodies were made would be missing here, and that order is what the scale
            // test checks. Each call overwrites the copy, so a build without a scale leaves it
            // empty rather than showing the previous build's value.
            scalesAtInitialize = recording->scales;
        }
        // Element (3, 0) holds the x position. Logging it proves that the entity was already
        // placed when physics started: an instance at x = 7 gives "PhysicsInit 3 at 7". The cast
        // cuts off fractions, so tests should use whole numbers.
        const Matrix44& world = entity.GetWorldMatrix();
        m_log.push_back("PhysicsInit " + std::to_string(type) + " at " +
                        std::to_string(static_cast<int>(world.At(3, 0))));
    }
    KRIntrusivePointer<IBehaviorComponent>
    CreateComponent(KRMessageManager*, int32_t, const EntityHandle&, int32_t type) override {
        m_log.push_back("Behavior " + std::to_string(type));
        return KRIntrusivePointer<IBehaviorComponent>(new BonesBehaviorComponent());
    }
    void CreateController(const EntityHandle& owner, IKRPropertyContainer& description) override {
        int32_t type = 0;
        KRPropertyMap::GetInt(description, StringToken("ControllerFactoryType"), type);
        m_log.push_back("Controller " + std::to_string(type) + " of " + NameOfEntity(owner.Get()));
    }
    // The number goes up only when the builder asks for one, so the values reveal which builds
    // used a fresh GUID. A build that brings its own leaves no gap in the sequence.
    uint32_t NextGuid() override { return nextGuid++; }
    void ReleaseRepresentation(const EntityHandle&, const EntityHandle&) override {}
    void RegisterEntity(Entity& entity, bool hasTransform, uint32_t parent) override {
        // The word "placed" appears only for an entity with a transform, so "Navigation cub parent
        // 500" also states that the cub had no position of its own.
        m_log.push_back("Navigation " + NameOfEntity(&entity) + (hasTransform ? " placed" : "") +
                        " parent " + std::to_string(parent));
    }
    void RegisterTree(const EntityHandle&) override { m_log.push_back("Tree"); }
    IAttachmentResolver* CreateResolver() override { return new NullAttachmentResolver(); }
    KRIntrusivePointer<IAttachmentComponent> CreateComponent(Entity& entity) override {
        m_log.push_back("Attachments " + NameOfEntity(&entity));
        return KRIntrusivePointer<IAttachmentComponent>(
            new LoggingAttachments(NameOfEntity(&entity), m_log));
    }
    void AddInformationObjects(Entity&) override { m_log.push_back("AnimalInfo"); }
    KRIntrusivePointer<IKRPropertyContainer> CreateVariableTable(const EntityHandle&) override {
        // Lets a test run an animal build in which no table can be made.
        if (!hasTable) {
            return nullptr;
        }
        KRIntrusivePointer<KRPropertyMap> table(new KRPropertyMap());
        // The nursery factor: in nursery mode an entity scale of 6.0 becomes 6.0 x 0.5 = 3.0.
        KRPropertyMap::SetFloat(*table, kWorldKeyNurseryAnimalScale, 0.5f);
        // The reference count lives in the map itself, so this second pointer shares it with the
        // local one and the table survives the return.
        return KRIntrusivePointer<IKRPropertyContainer>(table.Get());
    }
    bool GetAdultScaleRange(Entity&, float& minimum, float& maximum) override {
        // With this range the size classes meet at 1.999 and 2.998, as worked out in the size
        // class test.
        minimum = 1.0f;
        maximum = 4.0f;
        return true;
    }
    void Register(Entity& entity) override {
        m_log.push_back("MeshEffects " + NameOfEntity(&entity));
    }
    // The "Log " prefix separates the builder's reports from the step lines; LogLines picks them
    // out by it.
    void Line(const char* text) override { m_log.push_back(std::string("Log ") + text); }

    // Keyed by the narrowed description name. The entries own the maps, so the reference Describe
    // returns stays good while its entry is in place; describing the same name again replaces the
    // map.
    std::map<std::string, KRIntrusivePointer<IKRPropertyContainer>> descriptions;
    RecordingPhysicsComponent* lastPhysics = nullptr;
    // The scales the last physics component had been given when its objects were made.
    std::vector<float> scalesAtInitialize;
    uint32_t nextGuid = 500;
    bool hasTable = true;

private:
    EventLog& m_log;
};

// Records whether the instance already had a GUID when the preparer ran. The expected "without
// GUID" pins preparation before the GUID is handed out, so a preparer can still supply one.
class LoggingPreparer final : public IEntityInstanceMapPreparer {
public:
    explicit LoggingPreparer(EventLog& log) : m_log(log) {}
    void Prepare(IKRPropertyContainer& instance) override {
        m_log.push_back(std::string("Prepare ") +
                        (instance.Get(kBuildKeyGUID)->HasValue() ? "with GUID" : "without GUID"));
    }

private:
    EventLog& m_log;
};

// Marks the point in the log where post-build hooks run: after the view message and before the
// entity's controllers are created.
class LoggingHook final : public IPostBuildHook {
public:
    explicit LoggingHook(EventLog& log) : m_log(log) {}
    void Run(const EntityHandle& entity) override {
        m_log.push_back("Hook " + NameOfEntity(entity.Get()));
    }

private:
    EventLog& m_log;
};

KRIntrusivePointer<KRPropertyMap> BlankMap() {
    return KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
}

// Stores the maps under the key as a vector of PropertyMap values, the form in which the builder
// reads child entities, controllers and rigid bodies. Callers pass temporaries, so the maps live
// on through the references the list takes, not through the caller's pointers.
void SetList(IKRPropertyContainer& map, const StringToken& key,
             std::initializer_list<KRIntrusivePointer<KRPropertyMap>> entries) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& entry : entries) {
        list->AppendValue(KRPropertyType::PropertyMap,
                          KRPropertyValueRef::Make(new MapPropertyValue(entry.Get())));
    }
    KRPropertyMap::SetObject(map, key, list.Get());
}

// Sets neither a GUID nor a position. Unless a test adds them, the entity gets a fresh GUID and
// counts as having no transform.
KRIntrusivePointer<KRPropertyMap> Instance(const char* name, const char16_t* description) {
    KRIntrusivePointer<KRPropertyMap> map = BlankMap();
    KRPropertyMap::SetStringToken(*map, kBuildKeyName, StringToken(name));
    KRPropertyMap::SetUnicodeString(*map, kWorldKeyDescriptionName, KRUnicodeString(description));
    return map;
}

// Uses the same key that the double's CreateController reads back, so the type given here turns up
// in the log as "Controller 35 of mother", for example.
KRIntrusivePointer<KRPropertyMap> Controller(int32_t type) {
    KRIntrusivePointer<KRPropertyMap> map = BlankMap();
    KRPropertyMap::SetInt(*map, StringToken("ControllerFactoryType"), type);
    return map;
}

class EntityBuilderTest : public ::testing::Test {
protected:
    // Each assignment converts the same double to a different interface, so calls from all these
    // services land in one log in their true order. The builder is created only after the services
    // are filled in, and "Prop.dsc" is registered as the plain description: controller type 0, no
    // children.
    EntityBuilderTest() : recorder(&bus, log), doubles(log) {
        services.messages = &bus;
        services.controllers = &doubles;
        services.guids = &doubles;
        services.assets = &doubles;
        services.behaviors = &doubles;
        services.physics = &doubles;
        services.components = &doubles;
        services.navigation = &doubles;
        services.attachments = &doubles;
        services.animals = &doubles;
        services.meshEffects = &doubles;
        services.log = &doubles;
        builder = std::make_unique<EntityInstanceBuilder>(services);
        Describe("Prop.dsc", 0);
    }
    ~EntityBuilderTest() override {
        // The collection holds no references: the builder's go with it.
        std::vector<Entity*> built;
        // Collects the pointers first, because First and Next walk a position kept inside the
        // collection, and removing entities during the walk could upset it.
        for (Entity* entity = collection.First(); entity != nullptr; entity = collection.Next()) {
            built.push_back(entity);
        }
        for (Entity* entity : built) {
            // Removal comes before Release, since Release may destroy the entity and the
            // collection would then hold a dead pointer. This runs in the destructor's body, while
            // the bus, the doubles and the builder still exist for anything an entity does as it
            // goes.
            collection.Remove(entity);
            entity->Release();
        }
    }

    // Registers a description and returns it for further keys. Changes made after the call still
    // count, because the registered entry is the same map and not a copy; they only have to be
    // made before the build.
    KRPropertyMap& Describe(const char* name, int32_t controllerType,
                            const char* model = "prop.hkx") {
        KRIntrusivePointer<KRPropertyMap> description = BlankMap();
        KRPropertyMap::SetUnicodeString(
            *description, kWorldKeyModelName,
            KRUnicodeString(std::u16string(model, model + std::strlen(model)).c_str()));
        KRPropertyMap::SetInt(*description, kWorldKeyControllerType, controllerType);
        doubles.descriptions[name] = KRIntrusivePointer<IKRPropertyContainer>(description.Get());
        return *description;
    }

    // Without a parent GUID the entity is a root and stores 0 as its parent. The returned pointer
    // carries no reference for the caller to release; the destructor gives back the one the
    // builder left with the collection.
    Entity* Build(IKRPropertyContainer& instance, const uint32_t* parent = nullptr) {
        return builder->BuildEntity(instance, &view, collection, parent, nullptr);
    }

    // The order of these members matters: the recorder and the doubles use the bus and the log,
    // and the builder uses the doubles. Members are destroyed in reverse, so each goes before the
    // things it refers to.
    KRMessageManager bus;
    EventLog log;
    LifeMessageRecorder recorder;
    BuildServices doubles;
    EntityBuilderServices services;
    std::unique_ptr<EntityInstanceBuilder> builder;
    EntityCollection collection{nullptr};
    StringToken view{"MainView"};
};

TEST_F(EntityBuilderTest, BuildStepsRunInOrderAndChildrenFollowTheirParent) {
    // Type 3 brings the behavior component, the animal flag the "AnimalInfo" line and the tree key
    // the "Tree" line. The cub uses the plain description, so its part of the log shows the same
    // steps without these three.
    KRPropertyMap& animal = Describe("Animal.dsc", 3);
    KRPropertyMap::SetBool(animal, StringToken("AnimalFlag"), true);
    KRPropertyMap::SetBool(animal, kWorldKeyTree, true);
    SetList(animal, kWorldKeyControllerDescription, {Controller(2), Controller(35)});
    SetList(animal, kWorldKeyEntities, {Instance("cub", u"Prop.dsc")});
    builder->AddInstancePreparer(std::make_unique<LoggingPreparer>(log));
    builder->AddPostBuildHook(std::make_unique<LoggingHook>(log));
    KRIntrusivePointer<KRPropertyMap> instance = Instance("mother", u"Animal.dsc");
    KRPropertyMap::SetVector3(*instance, StringToken("Position"), Vector3(7.0f, 0.0f, 0.0f));
    log.clear();
    Entity* mother = Build(*instance);
    ASSERT_NE(mother, nullptr);
    // The mother is finished, down to her mesh effects, before the cub's first line appears.
    // Children are therefore built depth first, below a parent that already has its GUID,
    // components and controllers.
    EXPECT_EQ(log, (EventLog{"Prepare without GUID",
                             "Attachments mother",
                             "AnimalInfo",
                             "ModelComponent",
                             "PhysicsLight",
                             "AnimationComponent",
                             "AttachOutput",
                             "Behavior 3",
                             "PhysicsInit 3 at 7",
                             "Navigation mother placed parent 0",
                             "Tree",
                             "ToView mother",
                             "Hook mother",
                             "Controller 2 of mother",
                             "Controller 35 of mother",
                             "MeshEffects mother",
                             "Prepare without GUID",
                             "Attachments cub",
                             "ModelComponent",
                             "PhysicsLight",
                             "AnimationComponent",
                             "AttachOutput",
                             "PhysicsInit 0 at 0",
                             "Navigation cub parent 500",
                             "ToView cub",
                             "Hook cub",
                             "MeshEffects cub"}));
    ASSERT_EQ(collection.Count(), 2u);
    Entity* cub = collection.FindByName(StringToken("cub"));
    EXPECT_EQ(mother->GetGUID(), 500u);
    // The mother took the first fresh GUID, 500, and the child stores it as its parent. The root
    // has the key as well, with the value 0, so a reader finds it on both.
    EXPECT_EQ(*KRPropertyMap::FindValue<uint32_t>(*cub, kWorldKeyParentGUID), 500u);
    EXPECT_EQ(*KRPropertyMap::FindValue<uint32_t>(*mother, kWorldKeyParentGUID), 0u);
    for (const char* key : {"AttachmentComponent", "ModelComponent", "AnimationComponent",
                            "PhysicsComponent", "BehaviorComponent"}) {
        EXPECT_TRUE(mother->Get(StringToken(key))->HasValue()) << key;
    }
    EXPECT_FALSE(cub->Get(StringToken("BehaviorComponent"))->HasValue());
}

TEST_F(EntityBuilderTest, AGivenGuidStaysAndTheViewMessageCarriesTheViewUnlessNoDraw) {
    KRIntrusivePointer<KRPropertyMap> shown = Instance("shown", u"Prop.dsc");
    KRPropertyMap::SetUnsignedIntValue(*shown, kBuildKeyGUID, 77);
    KRIntrusivePointer<KRPropertyMap> hidden = Instance("hidden", u"Prop.dsc");
    KRPropertyMap::SetBool(*hidden, kWorldKeyNoDraw, true);
    StringToken seenView;
    // Catches the message as it is sent, since the recorder's log line names the entity but not
    // the view.
    recorder.onMessage = [&](KRMessage* message) {
        if (auto* toView = dynamic_cast<AddEntityToViewMessage*>(message)) {
            seenView = toView->GetViewName();
        }
    };
    EXPECT_EQ(Build(*shown)->GetGUID(), 77u);
    EXPECT_EQ(seenView, view);
    // Leaves only the hidden entity's lines to count. It gets no view message but still joins the
    // collection, which the count of 2 confirms.
    log.clear();
    ASSERT_NE(Build(*hidden), nullptr);
    EXPECT_EQ(std::count(log.begin(), log.end(), "ToView hidden"), 0);
    EXPECT_EQ(collection.Count(), 2u);
}

// The entity sees its description's properties through its own, so a GUID there would be shared by
// all entities of that description. The cases show that the 9 is ignored and each build gets its
// own number.
TEST_F(EntityBuilderTest, OnlyANonZeroGuidOfTheInstanceIsKept) {
    KRPropertyMap& guided = Describe("Guided.dsc", 0);
    KRPropertyMap::SetUnsignedIntValue(guided, kBuildKeyGUID, 9);
    struct Case {
        const char* name;
        const char16_t* description;
        int32_t givenAsInt; // -1: none given
        uint32_t expected;
    };
    // Fresh GUIDs count up from 500.
    const Case cases[] = {
        {"from the description", u"Guided.dsc", -1, 500},
        {"again from the description", u"Guided.dsc", -1, 501},
        {"an int of the instance", u"Prop.dsc", 42, 42},
        {"0 of the instance", u"Prop.dsc", 0, 502},
    };
    for (const Case& c : cases) {
        KRIntrusivePointer<KRPropertyMap> instance = Instance(c.name, c.description);
        if (c.givenAsInt >= 0) {
            // Stored as a signed int on purpose: the builder has to accept that form as well as
            // the unsigned one used in the test above.
            KRPropertyMap::SetInt(*instance, kBuildKeyGUID, c.givenAsInt);
        }
        Entity* entity = Build(*instance);
        ASSERT_NE(entity, nullptr) << c.name;
        EXPECT_EQ(entity->GetGUID(), c.expected) << c.name;
        uint32_t stored = 0;
        // The number must also be readable from the entity's properties, not only through GetGUID,
        // and the two must agree.
        EXPECT_TRUE(KRPropertyMap::GetGuid(*entity, kBuildKeyGUID, stored)) << c.name;
        EXPECT_EQ(stored, c.expected) << c.name;
    }
}

TEST_F(EntityBuilderTest, RejectedBuildsLeaveNothing) {
    Describe("Missing.dsc", 0, "missing.hkx");
    KRPropertyMap& notInPreview = Describe("Shy.dsc", 0);
    KRPropertyMap::SetBool(notInPreview, kWorldKeyCreateInPreview, false);
    KRPropertyMap& previewItem = Describe("Preview.dsc", 0);
    KRPropertyMap::SetBool(previewItem, StringToken("PreviewBuildItem"), true);
    // The child that must be dropped comes first, so the test also shows that dropping it does not
    // end the loop over the remaining children.
    SetList(previewItem, kWorldKeyEntities,
            {Instance("shyChild", u"Shy.dsc"), Instance("child", u"Prop.dsc")});
    struct Case {
        const char* name;
        const char16_t* description;
    };
    for (const Case& c :
         {Case{"unknown", u"Nowhere.dsc"}, Case{"noModel", u"Missing.dsc"}, Case{"noName", u""}}) {
        KRIntrusivePointer<KRPropertyMap> instance = Instance(c.name, c.description);
        EXPECT_EQ(Build(*instance), nullptr) << c.name;
    }
    EXPECT_EQ(collection.Count(), 0u);
    // In a preview the child that may not be previewed is dropped, the other built, and no
    // preview entity registers navigation.
    log.clear();
    KRIntrusivePointer<KRPropertyMap> preview = Instance("preview", u"Preview.dsc");
    ASSERT_NE(Build(*preview), nullptr);
    // Preview mode belongs to the one build that started it. If it stayed on, the shy description
    // at the end of this test would be refused.
    EXPECT_FALSE(builder->IsPreviewing());
    EXPECT_EQ(collection.Count(), 2u);
    EXPECT_EQ(collection.FindByName(StringToken("shyChild")), nullptr);
    for (const std::string& line : log) {
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test: a result of 0 would mean the line begins with "Navigation".
        EXPECT_NE(line.rfind("Navigation", 0), 0u) << line;
    }
    // Outside a preview the shy description builds.
    KRIntrusivePointer<KRPropertyMap> shy = Instance("shy", u"Shy.dsc");
    EXPECT_NE(Build(*shy), nullptr);
}

TEST_F(EntityBuilderTest, OnlyDoNotDupeSharesTheCallersMap) {
    KRIntrusivePointer<KRPropertyMap> copied = Instance("copied", u"Prop.dsc");
    KRIntrusivePointer<KRPropertyMap> shared = Instance("shared", u"Prop.dsc");
    KRPropertyMap::SetBool(*shared, kWorldKeyDoNotDupeEntityInstance, true);
    Entity* a = Build(*copied);
    Entity* b = Build(*shared);
    // Both maps are changed after the build. Only an entity that uses the caller's map itself can
    // see such a change, so the copied one must have no "Later" at all.
    KRPropertyMap::SetInt(*copied, StringToken("Later"), 1);
    KRPropertyMap::SetInt(*shared, StringToken("Later"), 2);
    EXPECT_FALSE(a->Get(StringToken("Later"))->HasValue());
    EXPECT_EQ(*KRPropertyMap::FindValue<int32_t>(*b, StringToken("Later")), 2);
    // The fresh GUID went into the caller's own map only when it is shared.
    EXPECT_FALSE(copied->Get(kBuildKeyGUID)->HasValue());
    EXPECT_TRUE(shared->Get(kBuildKeyGUID)->HasValue());
}

TEST_F(EntityBuilderTest, SizeClassBoundariesGoUp) {
    // Range 1 to 4: a third is (4 - 1) x 0.333; a scale on a boundary is in the upper class.
    const float third = (4.0f - 1.0f) * 0.333f;
    const float firstBoundary = 1.0f + third;
    const float secondBoundary = 1.0f + 2.0f * third;
    struct Case {
        float scale;
        int32_t expected;
    };
    for (const Case& c :
         {Case{0.5f, 0}, Case{std::nextafter(firstBoundary, 0.0f), 0}, Case{firstBoundary, 1},
          Case{std::nextafter(secondBoundary, 0.0f), 1}, Case{secondBoundary, 2}, Case{9.0f, 2}}) {
        EXPECT_EQ(AnimalSizeClass(c.scale, 1.0f, 4.0f), c.expected) << c.scale;
    }
}

TEST_F(EntityBuilderTest, AnimalsGetTheirTableSizeAndNurseryScale) {
    KRPropertyMap& animal = Describe("Animal.dsc", 5);
    KRPropertyMap::SetBool(animal, StringToken("AnimalFlag"), true);
    KRPropertyMap::SetFloat(animal, kWorldKeyEntityScale, 6.0f);
    builder->SetNurseryMode(true);
    KRIntrusivePointer<KRPropertyMap> instance = Instance("kid", u"Animal.dsc");
    Entity* kid = Build(*instance);
    float scale = 0.0f;
    ASSERT_TRUE(KRPropertyMap::GetFloat(*kid, kWorldKeyEntityScale, scale));
    // 6.0 from the description times the table's nursery factor of 0.5.
    EXPECT_FLOAT_EQ(scale, 3.0f);
    KRIntrusivePointer<IKRPropertyContainer> table;
    ASSERT_TRUE(KRPropertyMap::GetObjectRef(*kid, StringToken("VariableTable"), table));
    int32_t size = -1;
    ASSERT_TRUE(KRPropertyMap::GetInt(*table, StringToken("AnimalSize"), size));
    // Class 2 starts at 2.998, so the scale of 3.0 falls into it. The unreduced 6.0 would too, so
    // this value does not show which of the two was used.
    EXPECT_EQ(size, 2);
    // The description's own scale is untouched: the nursery scale went to the instance.
    KRPropertyMap::GetFloat(animal, kWorldKeyEntityScale, scale);
    EXPECT_FLOAT_EQ(scale, 6.0f);

    // A missing table must not fail the build; the entity simply has no "VariableTable" value.
    doubles.hasTable = false;
    KRIntrusivePointer<KRPropertyMap> other = Instance("other", u"Animal.dsc");
    Entity* tableless = Build(*other);
    EXPECT_FALSE(tableless->Get(StringToken("VariableTable"))->HasValue());
}

TEST_F(EntityBuilderTest, PhysicsTakesItsPropertiesDisableAndImpulse) {
    KRPropertyMap& full = Describe("Machine.dsc", 4);
    KRPropertyMap::SetBool(full, kWorldKeyPhysicsDisabled, true);
    KRPropertyMap::SetVector3(full, kWorldKeyOffsetDirection, Vector3(0.0f, 1.0f, 0.0f));
    KRPropertyMap& prop = Describe("Crate.dsc", 0);
    KRIntrusivePointer<KRPropertyMap> body = BlankMap();
    KRPropertyMap::SetInt(*body, kWorldKeyMotionType, 2);
    SetList(prop, kWorldKeyRigidBodyPropertiesList, {body});
    // The builder looks up this exact name for a preview whose own description has no rigid body
    // list. The single empty entry is enough to be counted.
    KRPropertyMap& fallback = Describe("Scripts/InExhibitBuildDefaultPreview.dsc", 0);
    SetList(fallback, kWorldKeyRigidBodyPropertiesList, {BlankMap()});
    KRPropertyMap& preview = Describe("Preview.dsc", 0);
    KRPropertyMap::SetBool(preview, StringToken("PreviewBuildItem"), true);

    log.clear();
    KRIntrusivePointer<KRPropertyMap> machine = Instance("machine", u"Machine.dsc");
    Build(*machine);
    // Index 2 holds because no preparer is installed and the machine is no animal: the lines
    // before it are "Attachments machine" and "ModelComponent". Type 4 asks for the full
    // component, where types 0 and 3 got the light one.
    EXPECT_EQ(log[2], "PhysicsFull");
    RecordingPhysicsComponent* machinePhysics = doubles.lastPhysics;
    EXPECT_TRUE(machinePhysics->toAll.empty());

    KRIntrusivePointer<KRPropertyMap> crate = Instance("crate", u"Crate.dsc");
    Entity* crateEntity = Build(*crate);
    EXPECT_EQ(doubles.lastPhysics->toAll.size(), 1u);
    // The motion type from the rigid body entry also ends up on the entity itself, where other
    // code can read it.
    EXPECT_EQ(*KRPropertyMap::FindValue<int32_t>(*crateEntity, kWorldKeyMotionType), 2);

    KRIntrusivePointer<KRPropertyMap> ghost = Instance("ghost", u"Preview.dsc");
    Build(*ghost);
    EXPECT_EQ(doubles.lastPhysics->toAll.size(), 1u) << "the default preview list";
    KRIntrusivePointer<KRPropertyMap> plain = Instance("plain", u"Prop.dsc");
    Build(*plain);
    // The same lack of a list outside a preview brings in no default, so nothing is applied.
    EXPECT_TRUE(doubles.lastPhysics->toAll.empty());
}

TEST_F(EntityBuilderTest, AScaleControllersScaleReachesThePhysicsBeforeItsBodiesAreMade) {
    KRPropertyMap& giant = Describe("Giant.dsc", 0);
    KRPropertyMap::SetFloat(giant, kWorldKeyEntityScale, 2.0f);
    // Type 23 is the one that makes the scale reach the physics, and it stands second so that
    // finding it takes a look past the first entry. The statue has only type 24 and therefore
    // passes no scale, although it has one.
    SetList(giant, kWorldKeyControllerDescription, {Controller(24), Controller(23)});
    KRPropertyMap& statue = Describe("Statue.dsc", 0);
    KRPropertyMap::SetFloat(statue, kWorldKeyEntityScale, 3.0f);
    SetList(statue, kWorldKeyControllerDescription, {Controller(24)});

    KRIntrusivePointer<KRPropertyMap> first = Instance("giant", u"Giant.dsc");
    Build(*first);
    EXPECT_EQ(doubles.scalesAtInitialize, (std::vector<float>{2.0f}));
    // The instance's own scale wins over its description's.
    KRIntrusivePointer<KRPropertyMap> second = Instance("bigger", u"Giant.dsc");
    KRPropertyMap::SetFloat(*second, kWorldKeyEntityScale, 4.5f);
    Build(*second);
    EXPECT_EQ(doubles.scalesAtInitialize, (std::vector<float>{4.5f}));
    // Without a scale controller the bodies keep the model's size.
    KRIntrusivePointer<KRPropertyMap> third = Instance("statue", u"Statue.dsc");
    Build(*third);
    EXPECT_TRUE(doubles.scalesAtInitialize.empty());
}

TEST_F(EntityBuilderTest, ASelfNamingDescriptionStopsAtDepth32AndIsReported) {
    KRPropertyMap& loop = Describe("Loop.dsc", 0);
    SetList(loop, kWorldKeyEntities, {Instance("again", u"Loop.dsc")});
    KRIntrusivePointer<KRPropertyMap> top = Instance("top", u"Loop.dsc");
    log.clear();
    ASSERT_NE(Build(*top), nullptr);
    // The top entity and 31 descendants make 32 levels. The child that would be the 33rd is
    // skipped and reported once, while the entities already built stay.
    EXPECT_EQ(collection.Count(), 32u);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.rfind("Log ", 0) == 0; }),
              1);
}

// Returns the builder's reports in order, without their four-character prefix, so that tests can
// compare the exact wording.
std::vector<std::string> LogLines(const EventLog& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log) {
        if (line.rfind("Log ", 0) == 0) {
            lines.push_back(line.substr(4));
        }
    }
    return lines;
}

// Listed twice below itself, a description would make 2^32 entities before the depth stops
// it: only one repeat of an ancestor is built under each entity.
TEST_F(EntityBuilderTest, ADescriptionListingItselfTwiceBuildsOneChainAndReportsTheRepeat) {
    KRPropertyMap& loop = Describe("Twice.dsc", 0);
    SetList(loop, kWorldKeyEntities,
            {Instance("left", u"Twice.dsc"), Instance("right", u"Twice.dsc")});
    KRIntrusivePointer<KRPropertyMap> top = Instance("top", u"Twice.dsc");
    log.clear();
    ASSERT_NE(Build(*top), nullptr);
    EXPECT_EQ(collection.Count(), 32u);
    // Under every entity "left" uses up the one permitted repeat, so "right" is never built. The
    // chain is top plus 31 times "left", which again makes 32.
    EXPECT_EQ(collection.FindByName(StringToken("right")), nullptr);
    // The depth report comes first because the build follows "left" to the bottom before it looks
    // at any "right". The repeat is left out at many levels but reported once per build.
    EXPECT_EQ(LogLines(log),
              (std::vector<std::string>{
                  "entity build deeper than 32 levels; child skipped: left",
                  "Entity description \"Twice.dsc\" lists \"Twice.dsc\", which is already above "
                  "it, a second time; the repeat is left out."}));

    // A build after it starts afresh and reports again.
    log.clear();
    // The same instance map can be used again because the first build worked on a copy. Another 32
    // entities bring the count to 64, and both reports appear once more, so the record of what was
    // reported is kept per build.
    ASSERT_NE(Build(*top), nullptr);
    EXPECT_EQ(collection.Count(), 64u);
    EXPECT_EQ(LogLines(log).size(), 2u);
}

// Descriptions that each list the next one twice are no cycle, yet 14 of them make 16,383
// entities: a build stops at its budget.
TEST_F(EntityBuilderTest, ABuildStopsAtItsEntityBudgetWithOneReport) {
    // Doubling over 14 levels gives 2^14 - 1 = 16,383 entities, more than the budget. Fourteen
    // levels stay below the depth limit of 32 and each level has its own name, so neither the
    // depth rule nor the repeat rule can stop this build first.
    constexpr int kLevels = 14;
    for (int level = 0; level < kLevels; ++level) {
        const std::string name = "Level" + std::to_string(level) + ".dsc";
        KRPropertyMap& description = Describe(name.c_str(), 0);
        // The last level gets no list, which ends the tree.
        if (level + 1 < kLevels) {
            const std::string next = "Level" + std::to_string(level + 1) + ".dsc";
            const std::u16string wide(next.begin(), next.end());
            SetList(description, kWorldKeyEntities,
                    {Instance("a", wide.c_str()), Instance("b", wide.c_str())});
        }
    }
    KRIntrusivePointer<KRPropertyMap> top = Instance("top", u"Level0.dsc");
    log.clear();
    ASSERT_NE(Build(*top), nullptr);
    // The count must equal the budget exactly: the top entity is included, and what was built
    // before the limit is kept rather than undone.
    EXPECT_EQ(collection.Count(), EntityInstanceBuilder::kMaxBuildEntities);
    EXPECT_EQ(LogLines(log), (std::vector<std::string>{"Entity \"top\" (\"Level0.dsc\") made more "
                                                       "than 10000 entities; the rest are left "
                                                       "out."}));
}

TEST_F(EntityBuilderTest, ArchetypesAreCountedUntilTheirEntitiesGo) {
    KRIntrusivePointer<KRPropertyMap> one = Instance("one", u"Prop.dsc");
    KRIntrusivePointer<KRPropertyMap> two = Instance("two", u"Prop.dsc");
    Entity* first = Build(*one);
    Build(*two);
    EXPECT_EQ(builder->GetArchetypes().GetCount(u"Prop.dsc"), 2);
    // Sent by hand, with the entity still in the collection: it is this message that lowers the
    // count, by one and for the description of the entity in the handle.
    EntityHandleMessage gone(MsgType::UnregisterEntityArchetype, EntityHandle(first, nullptr));
    bus.Send(&gone);
    EXPECT_EQ(builder->GetArchetypes().GetCount(u"Prop.dsc"), 1);

    // A build that fails after the description was found counts nothing.
    Describe("Missing.dsc", 0, "missing.hkx");
    KRIntrusivePointer<KRPropertyMap> lost = Instance("lost", u"Missing.dsc");
    EXPECT_EQ(Build(*lost), nullptr);
    EXPECT_EQ(builder->GetArchetypes().GetCount(u"Missing.dsc"), 0);
}

// The keys to save are the union of two lists, the description's and the instance's. "Hunger"
// stands in both and must be stored once, "Absent" is listed but has no value, and "Secret" has a
// value but is not listed.
TEST(InstanceRecordWriterTest, TheRecordHoldsTheDescriptionNameAndEveryListedKey) {
    KRIntrusivePointer<KRPropertyMap> description = BlankMap();
    KRIntrusivePointer<KRPropertyVector> descriptionList(new KRPropertyVector());
    descriptionList->AppendValue(KRPropertyType::StringToken,
                                 MakeStringTokenValue(StringToken("Hunger")));
    KRPropertyMap::SetObject(*description, kWorldKeySaveToInstanceData, descriptionList.Get());
    KRPropertyMap::SetFloat(*description, StringToken("Hunger"), 0.25f);
    KRIntrusivePointer<KRPropertyMap> instance = Instance("animal", u"Objects/Animal.dsc");
    KRIntrusivePointer<KRPropertyVector> ownList(new KRPropertyVector());
    for (const char* key : {"Mood", "Hunger", "Absent"}) {
        ownList->AppendValue(KRPropertyType::StringToken, MakeStringTokenValue(StringToken(key)));
    }
    KRPropertyMap::SetObject(*instance, kWorldKeySaveToInstanceData, ownList.Get());
    KRPropertyMap::SetInt(*instance, StringToken("Mood"), 3);
    KRPropertyMap::SetInt(*instance, StringToken("Secret"), 9);
    // The same layering as a built entity: the instance's own values on top and the description as
    // parent, through which "Hunger" is found.
    KRIntrusivePointer<LayeredPropertyMap> layered(
        new LayeredPropertyMap(kWorldNameEntity, instance.Get()));
    layered->AddParent(description.Get());
    KRIntrusivePointer<Entity> entity(new Entity(layered.Get()));

    InstanceRecordWriter writer;
    KRIntrusivePointer<KRPropertyMap> record = writer.BuildRecord(*entity);
    ASSERT_NE(record, nullptr);
    // The description name, "Mood" and "Hunger". The instance's "Name" is not listed, so it is not
    // saved either.
    EXPECT_EQ(record->Count(), 3);
    EXPECT_EQ(*KRPropertyMap::FindValue<int32_t>(*record, StringToken("Mood")), 3);
    float hunger = 0.0f;
    EXPECT_TRUE(KRPropertyMap::GetFloat(*record, StringToken("Hunger"), hunger));
    EXPECT_FLOAT_EQ(hunger, 0.25f);
    const KRUnicodeString* name =
        KRPropertyMap::FindValue<KRUnicodeString>(*record, kWorldKeyDescriptionName);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name->CStr()), u"Objects/Animal.dsc");

    KRIntrusivePointer<KRPropertyMap> bare = Instance("bare", u"Bare.dsc");
    KRIntrusivePointer<Entity> plain(new Entity(bare.Get()));
    // With no list on the entity, the record still holds the description name.
    EXPECT_EQ(writer.BuildRecord(*plain)->Count(), 1);
}

} // namespace

namespace {

TEST_F(EntityBuilderTest, TheManagerDeletesWhatTheBuilderMade) {
    EntityManagerServices managerServices;
    managerServices.messages = &bus;
    managerServices.builder = builder.get();
    // The manager has its own entity collection, so the fixture's destructor does not touch these
    // entities. As a local it is also destroyed before the builder it points to.
    EntityManager manager(managerServices);
    KRIntrusivePointer<KRPropertyMap> instance = Instance("made", u"Prop.dsc");
    std::vector<EntityHandle> made(3);
    for (EntityHandle& handle : made) {
        // One instance map serves all three builds, since each entity gets its own copy of it.
        manager.CreateEntity(handle, *instance, nullptr, nullptr);
        ASSERT_NE(handle.Get(), nullptr);
    }
    EXPECT_EQ(manager.GetEntities().Count(), 3u);
    for (EntityHandle& handle : made) {
        // Only marks the entity for deletion; the flush after the loop carries it out for all
        // three together.
        manager.PutInGraveyard(handle.Get());
    }
    manager.FlushGraveyard();
    for (EntityHandle& handle : made) {
        // Gone, not merely out of the collection: the builder's reference was the manager's.
        EXPECT_EQ(handle.Get(), nullptr);
    }
    EXPECT_EQ(manager.GetEntities().Count(), 0u);
}

} // namespace
