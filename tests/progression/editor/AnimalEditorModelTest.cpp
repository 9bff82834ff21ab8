/*
 * Checks the animal editor's session, model and preview against fakes that record what reaches the
 * renderer, the texture generator and the sound service. Tests either let the session spawn an
 * animal into the viewing pen or build one with MakeAnimal, which hands a finished description
 * straight to the model. Changes then go from the model into the description's property map, and
 * from there through the preview to the fakes. The fakes share one animal, held by FakeRender, so
 * an entity that FakeWorld creates is the one the registry finds. Since the logs keep call order
 * and add up, a test clears them or counts earlier entries.
 */
#include "EditorTestSupport.h"

#include "core/util/IIdSource.h"
#include "messages/EntityMessages.h"
#include "messages/MessageTypeIds.h"
#include "progression/editor/AnimalEditorModel.h"
#include "progression/editor/AnimalEditorSession.h"
#include "progression/editor/AnimalPreview.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/setting/EntityInstancePreparerFactory.h"
#include "world/setting/InstanceDataStore.h"
#include "world/setting/MaterialOverrideTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

// Ids start at 500, so the first animal the session stores gets GUID 500, which the spawn test
// compares literally. MakeAnimal uses 42, which this sequence never returns from that start.
class Counter final : public IIdSource {
public:
    uint32_t NextId() override { return next++; }
    uint32_t next = 500;
};

// Carries no data: tests tell one material from another by address alone.
class Material final : public KRURefCounted {};

// Stands for one texture descriptor. It paints nothing, but writes each layer update to the
// generator's log as name, index and on or off: layer 1 of Body with an inactive op becomes
// "Body:1-". The two pointers lead into the FakeGenerator, which has to outlive its textures.
class FakeTexture final : public IGeneratedAnimalTexture {
public:
    FakeTexture(size_t layers, StringToken name, std::vector<std::string>* updates, size_t* reads)
        : m_layers(layers), m_name(std::move(name)), m_updates(updates), m_reads(reads) {}
    size_t GetLayerCount() const override { return m_layers; }
    void UpdateLayer(size_t index, const IKRPropertyContainer& op) override {
        m_updates->push_back(std::string(m_name.CStr()) + ":" + std::to_string(index) +
                             (ReadBool(op, StringToken("Active"), false) ? "+" : "-"));
    }
    // A generated texture repaints its changed layers when read.
    KRIntrusivePointer<KRURefCounted> GetMaterial() override {
        // Each read is counted and returns a new object. A table that still holds the same pointer
        // after a second update was therefore not filled again.
        ++*m_reads;
        return KRIntrusivePointer<KRURefCounted>(new Material());
    }
    const StringToken& GetName() const override { return m_name; }

private:
    size_t m_layers;
    StringToken m_name;
    std::vector<std::string>* m_updates;
    size_t* m_reads;
};

// Makes one FakeTexture per descriptor, with as many layers as the descriptor has ops. The
// textures share its update log and read counter, so the log shows the order across textures as
// well as within one.
class FakeGenerator final : public IAnimalTextureGenerator {
public:
    std::unique_ptr<IGeneratedAnimalTexture> Create(const IKRPropertyContainer& desc) override {
        const StringToken name = ReadToken(desc, StringToken("Name"));
        // A descriptor with this name plays the failure case: the caller gets null and must cope
        // with fewer textures than descriptors.
        if (name == StringToken("Refused")) {
            return nullptr;
        }
        KRIntrusivePointer<KRPropertyVector> ops = ReadList(desc, StringToken("TextureGenOps"));
        return std::make_unique<FakeTexture>(ops != nullptr ? ops->Count() : 0, name, &updates,
                                             &reads);
    }
    std::vector<std::string> updates;
    size_t reads = 0;
};

// Takes three service roles at once, so one object holds all that the preview sends to the scene.
// The morph map keeps just the last weight per target, while attachments and table bindings are
// logged in order, repeats included.
class FakeRender final : public IAnimalMorphApplier,
                         public IAnimalAttachmentService,
                         public IAnimalEntityRegistry {
public:
    void Apply(Entity&, const StringToken& target, float weight, const StringToken&) override {
        morphs[target.CStr()] = weight;
    }
    void SetAttachmentShown(Entity&, const StringToken& name, bool on) override {
        shown.push_back(std::string(on ? "+" : "-") + name.CStr());
    }
    void ApplyMaterialTable(Entity&, const MaterialOverrideTable& table) override {
        // Stores the address, not the contents, so a test can tell whether the shared or the local
        // table was bound.
        applied.push_back(&table);
    }
    // Matches by GUID and gives an empty handle when the animal is gone or has another id.
    // Resetting the animal pointer is thus enough to play an entity that has left the scene.
    EntityHandle FindEntity(uint32_t guid) override {
        Entity* entity = animal.Get();
        return entity != nullptr && entity->GetGUID() == guid ? EntityHandle(entity, nullptr)
                                                              : EntityHandle();
    }
    // Null until a test creates the table, so MakeAnimal builds its preview without a shared
    // table.
    MaterialOverrideTable* FindSharedTable(uint32_t) override { return shared.get(); }

    KRIntrusivePointer<Entity> animal;
    std::unique_ptr<MaterialOverrideTable> shared;
    std::map<std::string, float> morphs;
    std::vector<std::string> shown;
    std::vector<const MaterialOverrideTable*> applied;
};

// Plays the pen's world and the sound service. It looks up by name where FakeRender looks up by
// GUID, but both read the same animal pointer, so the two lookups cannot disagree about which
// entity exists.
class FakeWorld final : public IEditorPenWorld, public IGlobalSoundEvents {
public:
    explicit FakeWorld(FakeRender& render) : m_render(render) {}
    EntityHandle FindEntityByName(const StringToken& name) override {
        Entity* entity = m_render.animal.Get();
        return entity != nullptr && entity->GetName() == name ? EntityHandle(entity, nullptr)
                                                              : EntityHandle();
    }
    EntityHandle CreateEntity(const KRIntrusivePointer<IKRPropertyContainer>& instance) override {
        // Replaces whatever animal was there before; the pen holds one at a time.
        m_render.animal = KRIntrusivePointer<Entity>(new Entity(instance.Get()));
        return EntityHandle(m_render.animal.Get(), nullptr);
    }
    void PostGlobalSoundEvent(const StringToken& key) override { sounds.push_back(key.CStr()); }
    std::vector<std::string> sounds;

private:
    FakeRender& m_render;
};

class FakePreparer final : public EntityInstancePreparerFactory {
public:
    // The base class gets null services, as the override below builds its instance without them.
    FakePreparer() : EntityInstancePreparerFactory(nullptr, nullptr, nullptr) {}
    KRIntrusivePointer<IKRPropertyContainer>
    MakeFamilyInstance(const StringToken& family) override {
        KRIntrusivePointer<IKRPropertyContainer> map(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*map, StringToken("AnimalFamily"), family);
        // Put in so that the spawn test can check that the session drops this key before the
        // instance is stored.
        SetMap(*map, "MeshInstanceAttachmentsDesc", NewDataMap());
        return map;
    }
};

class FakeCatalog final : public IAnimalFamilyCatalog {
public:
    KRIntrusivePointer<IKRPropertyContainer> FindFamilyData(const StringToken& family) override {
        // Lion is the one known family; another name yields null, as for a family without data.
        return family == StringToken("Lion") ? data : nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> GetAppearanceData(const StringToken&) override {
        return appearance;
    }
    KRIntrusivePointer<IKRPropertyContainer> data = NewDataMap();
    KRIntrusivePointer<IKRPropertyContainer> appearance;
};

// A lion: a head with three parts (two morphs, one attachment shared by two parts) and two
// texture groups over a two-descriptor recipe, and a tail.
class EditorFixture : public ::testing::Test {
protected:
    // The helper methods that build the service structs run while the fixture is still under
    // construction. They take addresses of members declared earlier, so a new service must also be
    // declared above the object that receives it.
    EditorFixture()
        : store(StoreServices()), world(render), preview(PreviewServices()),
          session(SessionServices()), model(ModelServices()),
          log(&manager, {MsgType::RemoveSpawnedEntity, MsgType::AdjustCameraScaleFactor}) {
        KRIntrusivePointer<IKRPropertyContainer> layout = NewDataMap();
        // Big and Small both carry Mane, so switching between them hides and shows the same
        // attachment. Big and Plain are barred to babies, which leaves Small and Spots as a baby's
        // first choices. Spots reaches into two descriptors, Body and Tail, so one texture choice
        // has to change ops in both.
        SetList(*layout, "EditorCategoryList",
                MapList({Category("Head",
                                  {Part("Big", "HeadBig", 0.8f, "Mane", {"BabyDisable"}),
                                   Part("Small", "HeadSmall", 0.5f, "Mane")},
                                  {Group("Plain", {{"Base", "Body"}}, {"BabyDisable"}),
                                   Group("Spots", {{"Spots", "Body"}, {"Tip", "Tail"}})}),
                         Category("Tail", {Part("Tuft", "", 0.0f, "Tassel")}, {})}));
        files.maps["editor/lion.xml"] = layout;
        KRIntrusivePointer<IKRPropertyContainer> set = NewDataMap();
        SetList(*set, "AttachmentGroups",
                MapList({TokenMap({{"Name", "Mane"}}), TokenMap({{"Name", "Tassel"}})}));
        files.maps["lion/attach.xml"] = set;
        // Names the pen's setting file, but no such file is put in the table here. Spawning has to
        // work without it, and the test of the pen's rules adds it later.
        KRPropertyMap::SetSharedObject(*catalog.data, StringToken("EditorSetting"),
                                       UnicodeStringToken(u"settings/pen.xml"));
        // The pen needs an instance in the store, as the session files the animal under it. It
        // starts with a default setting name; the spawn test expects the name from the family data
        // there instead.
        store.AddInstance(InstanceDataStore::GetViewingPenName(), UnicodeStringToken());
        session.SetCurrentFamily(StringToken("Lion"));
    }

    InstanceDataStore::Services StoreServices() {
        InstanceDataStore::Services services;
        services.guids = &guids;
        return services;
    }
    AnimalPreview::Services PreviewServices() {
        return AnimalPreview::Services{&render, &render, &render, &generator};
    }
    AnimalEditorSession::Services SessionServices() {
        return AnimalEditorSession::Services{&manager, &world,   &preparer, &store,
                                             &world,   &catalog, &files};
    }
    AnimalEditorModel::Services ModelServices() {
        return AnimalEditorModel::Services{&manager, &files,   &world,  &store,
                                           &preview, &session, &catalog};
    }

    // A described animal in the pen, as the setting would make it.
    KRIntrusivePointer<IKRPropertyContainer> MakeAnimal() {
        KRIntrusivePointer<IKRPropertyContainer> d(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*d, StringToken("GUID"), 42);
        SetToken(*d, "Name", "EditorLion1");
        KRPropertyMap::SetSharedObject(*d, StringToken("EditorLayoutData"),
                                       UnicodeStringToken(u"editor/lion.xml"));
        KRPropertyMap::SetSharedObject(*d, StringToken("MeshAttachments"),
                                       UnicodeStringToken(u"lion/attach.xml"));
        SetList(*d, "AnimalPartSelectionList",
                MapList({Selection("Head", "Big", "Plain"), Selection("Tail", "Tuft", "")}));
        SetList(*d, "MorphInstanceDesc",
                MapList({Morph("HeadBig", 0.8f), Morph("HeadSmall", 0.0f)}));
        SetList(*d, "TextureColorIDList", ColorList({Vector3(0.5f, 0.5f, 0.5f)}));
        // The ops start inactive, Outline included, although the last argument sets it apart. That
        // is why the first preview update logs minus signs throughout, and why a later test can
        // see Outline come on without a texture group naming it.
        SetList(*d, "TextureGenDescs",
                MapList({Desc("Body",
                              {Op("Base", 0), Op("Spots", 0), Op("Outline", 0, Vector3(), true)},
                              {"lion_body"}),
                         Desc("Tail", {Op("Tip", 0)}, {"lion_tail"})}));
        // The ranges are 1.0 to 2.0 for adults and 0.5 to 0.8 for babies. They differ in width as
        // well as position, so a conversion that merely shifted the size would give a wrong
        // result.
        KRPropertyMap::SetFloat(*d, StringToken("AdultAnimalMinScale"), 1.0f);
        KRPropertyMap::SetFloat(*d, StringToken("AdultAnimalMaxScale"), 2.0f);
        KRPropertyMap::SetFloat(*d, StringToken("BabyAnimalMinScale"), 0.5f);
        KRPropertyMap::SetFloat(*d, StringToken("BabyAnimalMaxScale"), 0.8f);
        // The entity must exist, with this name and GUID, before RefreshPreview, because the
        // lookups in the fakes search this pointer.
        render.animal = KRIntrusivePointer<Entity>(new Entity(d.Get()));
        model.SetSpawned(StringToken("Lion"), StringToken("EditorLion1"));
        model.SetGUID(42);
        model.RefreshPreview();
        // Returns the map the entity holds, so tests read and change what the model sees. Callers
        // that keep just a reference rely on the entity in render.animal to keep the map alive
        // after this pointer is gone.
        return KRIntrusivePointer<IKRPropertyContainer>(render.animal->GetPropertyMap());
    }

    // Finds an op in the model's current description by descriptor and op name. Callers
    // dereference the result at once, so both names have to exist there.
    const IKRPropertyContainer* OpOf(const char* desc, const char* op) {
        return AnimalDescription::FindTextureGenOp(*model.GetDescription(), StringToken(desc),
                                                   StringToken(op));
    }

    // Declaration order is construction order, and destruction runs backwards. The world binds a
    // reference to render, the preview, session and model take addresses of members above them,
    // and the log is destroyed before the manager it was given.
    KRMessageManager manager;
    Counter guids;
    FileTable files;
    InstanceDataStore store;
    FakeRender render;
    FakeWorld world;
    FakeGenerator generator;
    FakePreparer preparer;
    FakeCatalog catalog;
    AnimalPreview preview;
    AnimalEditorSession session;
    AnimalEditorModel model;
    MessageLog log;
};

TEST_F(EditorFixture, SpawnOncePerVisitWithFreshNamesAndDespawnInOrder) {
    session.SpawnEditedAnimal();
    // The second call must change nothing: one stored instance, still the first name and the first
    // id.
    session.SpawnEditedAnimal();
    EXPECT_EQ(store.GetEntityInstances(InstanceDataStore::GetViewingPenName())->Count(), 1);
    EXPECT_EQ(std::string(session.GetSpawnedName().CStr()), "EditorLion1");
    EXPECT_EQ(std::string(model.GetInstanceName().CStr()), "EditorLion1");
    EXPECT_EQ(model.GetGUID(), 500u);
    KRIntrusivePointer<IKRPropertyContainer> pen =
        store.GetInstanceData(InstanceDataStore::GetViewingPenName());
    EXPECT_EQ(ReadResourceName(*pen, StringToken("Setting")),
              UnicodeStringToken(u"settings/pen.xml"));
    KRIntrusivePointer<IKRPropertyContainer> stored =
        store.FindEntityInstance(InstanceDataStore::GetViewingPenName(), 500);
    ASSERT_NE(stored, nullptr);
    // FakePreparer put this key in, so its absence shows that the session removed it and not that
    // it never existed.
    EXPECT_FALSE(stored->Get(StringToken("MeshInstanceAttachmentsDesc"))->HasValue());

    // The setting makes the entity from the stored instance.
    model.RefreshPreview();
    ASSERT_NE(preview.GetEntity(), nullptr);
    session.DespawnEditedAnimal();
    EXPECT_EQ(log.Count(MsgType::RemoveSpawnedEntity), 1u);
    // Without a payload the value falls back to 0, which fails the comparison with 500 instead of
    // dereferencing null.
    EXPECT_EQ(log.entries.back().payload != nullptr
                  ? ReadCount(*log.entries.back().payload, StringToken("GUID"), 0)
                  : 0u,
              500u);
    EXPECT_EQ(store.GetEntityInstances(InstanceDataStore::GetViewingPenName())->Count(), 0);
    EXPECT_EQ(model.GetDescription(), nullptr);
    EXPECT_EQ(preview.GetDescription(), nullptr);
    EXPECT_TRUE(model.GetInstanceName().IsEmpty());
    EXPECT_EQ(world.sounds, (std::vector<std::string>{"UnmuteAnimalSounds"}));

    // With no animal left, a second despawn must not send another message, so the count stays at
    // 1.
    session.DespawnEditedAnimal();
    EXPECT_EQ(log.Count(MsgType::RemoveSpawnedEntity), 1u);
    session.SetCurrentFamily(StringToken("Lion"));
    session.SpawnEditedAnimal();
    // The number in the name goes on counting across despawns and a repeated choice of family, so
    // a new animal does not reuse the name of a removed one.
    EXPECT_EQ(std::string(session.GetSpawnedName().CStr()), "EditorLion2");
}

TEST_F(EditorFixture, ThePenSettingsRulesAndGraphGoOnItsAnimalAloneAndNothingElseOfIt) {
    // Without the pen's file the animal is the family's alone.
    session.SpawnEditedAnimal();
    KRIntrusivePointer<IKRPropertyContainer> plain =
        store.FindEntityInstance(InstanceDataStore::GetViewingPenName(), model.GetGUID());
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->Get(StringToken("SettingPersonalityVariables"))->HasValue());
    EXPECT_FALSE(plain->Get(StringToken("PrimaryBehaviorGraph"))->HasValue());
    session.DespawnEditedAnimal();

    KRIntrusivePointer<IKRPropertyContainer> standStill = NewDataMap();
    KRPropertyMap::SetFloat(*standStill, StringToken("walkMaxTime"), 0.0f);
    KRIntrusivePointer<IKRPropertyContainer> rules = NewDataMap();
    SetMap(*rules, "zero", standStill);
    KRIntrusivePointer<IKRPropertyContainer> pen = NewDataMap();
    SetMap(*pen, "SettingPersonalityVariables", rules);
    KRPropertyMap::SetStringToken(*pen, StringToken("PrimaryBehaviorGraph"),
                                  StringToken("PenGraph"));
    // Saved with the animal, so never taken from the pen.
    SetMap(*pen, "SettingVariables", NewDataMap());
    // Added between the two spawns: the second must find it, so the earlier miss may not be
    // remembered. It also shows that the chosen family survives a despawn, since it is not set
    // again here.
    files.maps["settings/pen.xml"] = pen;

    session.SpawnEditedAnimal();
    KRIntrusivePointer<IKRPropertyContainer> stored =
        store.FindEntityInstance(InstanceDataStore::GetViewingPenName(), model.GetGUID());
    ASSERT_NE(stored, nullptr);
    KRIntrusivePointer<IKRPropertyContainer> taken;
    ASSERT_TRUE(stored->GetMapOr(taken, StringToken("SettingPersonalityVariables"), nullptr));
    KRIntrusivePointer<IKRPropertyContainer> zero;
    ASSERT_TRUE(taken->GetMapOr(zero, StringToken("zero"), nullptr));
    // The fallback of 5.0 differs from the stored 0.0, so a lost value cannot pass for a real
    // zero.
    EXPECT_EQ(rule_description::ReadFloat(*zero, StringToken("walkMaxTime"), 5.0f), 0.0f);
    StringToken graph;
    EXPECT_TRUE(KRPropertyMap::GetStringToken(*stored, StringToken("PrimaryBehaviorGraph"), graph));
    EXPECT_EQ(graph, StringToken("PenGraph"));
    EXPECT_FALSE(stored->Get(StringToken("SettingVariables"))->HasValue());
    // The family's data, which completes the park's animals, stays without them.
    EXPECT_FALSE(catalog.data->Get(StringToken("SettingPersonalityVariables"))->HasValue());
    // Family data is shared, so the pen's values must be written to the instance. Writing them
    // here would carry them into animals outside the pen.
    EXPECT_FALSE(catalog.data->Get(StringToken("PrimaryBehaviorGraph"))->HasValue());
}

TEST_F(EditorFixture, PartChangesMoveMorphsAndAttachmentsAndSameNamesDoNothing) {
    IKRPropertyContainer& d = *MakeAnimal();
    const StringToken head("Head");
    // Same old and new name: the result is false and the renderer hears nothing, which also proves
    // that MakeAnimal itself toggled no attachment.
    EXPECT_FALSE(model.ChangePart(head, StringToken("Big"), StringToken("Big")));
    EXPECT_TRUE(render.shown.empty());
    EXPECT_TRUE(model.ChangePart(head, StringToken("Big"), StringToken("Small")));
    EXPECT_FLOAT_EQ(AnimalDescription::GetMorphWeight(d, StringToken("HeadBig")), 0.0f);
    EXPECT_FLOAT_EQ(AnimalDescription::GetMorphWeight(d, StringToken("HeadSmall")), 0.5f);
    // Hiding must come before showing. Both parts use Mane, so in the reverse order the new part's
    // attachment would end up hidden.
    EXPECT_EQ(render.shown, (std::vector<std::string>{"-Mane", "+Mane"}));
    EXPECT_EQ(Tokens(AnimalDescription::GetOrCreateAttachmentList(d).Get()),
              (std::vector<std::string>{"Mane"}));

    EXPECT_FALSE(model.ChangeTexture(head, StringToken("Plain"), StringToken("Plain")));
    EXPECT_TRUE(model.ChangeTexture(head, StringToken("Plain"), StringToken("Spots")));
    EXPECT_FALSE(BoolOf(*OpOf("Body", "Base"), "Active"));
    EXPECT_TRUE(BoolOf(*OpOf("Body", "Spots"), "Active"));
    // Tip lies in another descriptor than Spots, so this fails if the change stops at the first
    // descriptor of the group.
    EXPECT_TRUE(BoolOf(*OpOf("Tail", "Tip"), "Active"));
}

TEST_F(EditorFixture, ABabySwitchesThePreviewToItsFirstPartAndKeepsTheStoredChoice) {
    IKRPropertyContainer& d = *MakeAnimal();
    KRPropertyMap::SetBool(d, StringToken("IsBabyAnimal"), true);
    // Big and Plain are now barred, so the rebuild falls back to the first entries a baby may
    // have, Small and Spots. HeadSmall takes its level of 0.5 from the layout.
    model.RebuildCategories();
    EXPECT_FLOAT_EQ(AnimalDescription::GetMorphWeight(d, StringToken("HeadSmall")), 0.5f);
    EXPECT_FLOAT_EQ(AnimalDescription::GetMorphWeight(d, StringToken("HeadBig")), 0.0f);
    EXPECT_TRUE(BoolOf(*OpOf("Body", "Spots"), "Active"));
    // The morphs now show Small while the stored selection still says Big. Code that reads the
    // selection must not assume it matches what the preview shows.
    EXPECT_EQ(std::string(AnimalDescription::GetPartMorphPackage(d, StringToken("Head")).CStr()),
              "Big");
    // The tail's only part is already chosen, so nothing there changes.
    EXPECT_EQ(render.shown, (std::vector<std::string>{"-Mane", "+Mane"}));
}

TEST_F(EditorFixture, SizesConvertBetweenAgesAndAnEmptyRangeLeavesThemAlone) {
    IKRPropertyContainer& d = *MakeAnimal();
    KRPropertyMap::SetFloat(d, StringToken("EntityScale"), 1.5f);
    model.ApplyEntityScale();
    EXPECT_FLOAT_EQ(FloatOf(d, "EntityScale"), 1.5f);
    KRPropertyMap::SetBool(d, StringToken("IsBabyAnimal"), true);
    model.ApplyEntityScale();
    // The size keeps its relative place in the range: 1.5 is halfway between 1.0 and 2.0, and
    // halfway between 0.5 and 0.8 is 0.5 + 0.5 * 0.3 = 0.65.
    EXPECT_NEAR(FloatOf(d, "EntityScale"), 0.65f, 1e-5f);
    // The count of 1 shows that the adult call, which left the size as it was, sent no message.
    // The assertion also guards the read of the last log entry below.
    ASSERT_EQ(log.Count(MsgType::AdjustCameraScaleFactor), 1u);
    const KRPropertyMap& sent = *log.entries.back().payload;
    EXPECT_NEAR(FloatOf(sent, "CurrentSize"), 0.65f, 1e-5f);
    EXPECT_FLOAT_EQ(FloatOf(sent, "MinimumSize"), 0.5f);
    EXPECT_FLOAT_EQ(FloatOf(sent, "MaximumSize"), 0.8f);

    // Baby range 1.0..1.0: the conversion would divide by zero.
    d.Remove(StringToken("BabyAnimalMinScale"));
    d.Remove(StringToken("BabyAnimalMaxScale"));
    KRPropertyMap::SetFloat(d, StringToken("EntityScale"), 3.0f);
    model.ApplyEntityScale();
    EXPECT_FLOAT_EQ(FloatOf(d, "EntityScale"), 3.0f);
    // A size that is not a number must not reach the camera. The expected count still includes the
    // one message from the baby conversion above.
    KRPropertyMap::SetFloat(d, StringToken("EntityScale"), NAN);
    model.ApplyEntityScale();
    EXPECT_EQ(log.Count(MsgType::AdjustCameraScaleFactor), 1u);
}

TEST_F(EditorFixture, ApplyingADescriptionRebuildsAttachmentsMorphsAndTextures) {
    IKRPropertyContainer& d = *MakeAnimal();
    KRIntrusivePointer<IKRPropertyContainer> source = NewDataMap();
    KRIntrusivePointer<IKRPropertyContainer> head = Selection("Head", "Small", "Spots");
    // Differs from the 0.5 that the layout gives Small, so the later checks show that the weight
    // comes from the applied description.
    KRPropertyMap::SetFloat(*head, StringToken("MorphWeight"), 0.3f);
    // The tail's part lists the head's attachment too: it is listed once.
    KRIntrusivePointer<IKRPropertyContainer> tail = Selection("Tail", "Tuft", "");
    SetList(*source, "AnimalPartSelectionList", MapList({head, tail}));
    SetList(*source, "TextureColorIDList", ColorList({Vector3(0.9f, 0.1f, 0.2f)}));
    KRPropertyMap::SetFloat(*source, StringToken("EntityScale"), 1.25f);
    catalog.appearance = NewDataMap();
    KRIntrusivePointer<IKRPropertyContainer> appearanceDesc = NewDataMap();
    // Mane is now named twice, by the appearance data and by the chosen part Small. The attachment
    // list must still hold it once.
    SetList(*appearanceDesc, "MeshInstanceAttachments", TokenList({"Mane"}));
    SetMap(*catalog.appearance, "MeshInstanceAttachmentsDesc", appearanceDesc);
    // No layout part carries this name. It stays in the list and is not sent to the renderer as
    // hidden, so the rebuild clears just the attachments that the layout knows.
    AnimalDescription::GetOrCreateAttachmentList(d)->AppendValue(
        KRPropertyType::StringToken, MakeTokenValue(StringToken("Stale")));

    render.shown.clear();
    model.ApplyDescription(*source, false);
    EXPECT_FLOAT_EQ(FloatOf(d, "EntityScale"), 1.25f);
    EXPECT_EQ(Tokens(AnimalDescription::GetOrCreateAttachmentList(d).Get()),
              (std::vector<std::string>{"Stale", "Mane", "Tassel"}));
    // The layout's attachments are first hidden once each, though two head parts share Mane. Mane
    // is then shown twice, as it has two sources, and Tassel once.
    EXPECT_EQ(render.shown,
              (std::vector<std::string>{"-Mane", "-Tassel", "+Mane", "+Mane", "+Tassel"}));
    EXPECT_FLOAT_EQ(AnimalDescription::GetMorphWeight(d, StringToken("HeadBig")), 0.0f);
    EXPECT_FLOAT_EQ(AnimalDescription::GetMorphWeight(d, StringToken("HeadSmall")), 0.3f);
    EXPECT_FALSE(BoolOf(*OpOf("Body", "Base"), "Active"));
    EXPECT_TRUE(BoolOf(*OpOf("Body", "Spots"), "Active"));
    // No texture group names Outline, yet applying a description switches it on.
    EXPECT_TRUE(BoolOf(*OpOf("Body", "Outline"), "Active"));
    EXPECT_TRUE(BoolOf(*OpOf("Tail", "Tip"), "Active"));
    const Vector3* color =
        OpOf("Body", "Spots")
            ->GetValueOrDefault<Vector3>(StringToken("LayerBlenderColor"), nullptr);
    ASSERT_NE(color, nullptr);
    EXPECT_FLOAT_EQ(color->x, 0.9f);
    EXPECT_EQ(std::string(AnimalDescription::GetPartTexturePackage(d, StringToken("Head")).CStr()),
              "Spots");
    // With false, morph weights and layers change in the description alone, although attachments
    // were already shown and hidden above. The second call, with true, also sends morphs and
    // layers out.
    EXPECT_TRUE(generator.updates.empty());
    EXPECT_TRUE(render.morphs.empty());

    model.ApplyDescription(*source, true);
    EXPECT_FLOAT_EQ(render.morphs["HeadSmall"], 0.3f);
    EXPECT_FALSE(generator.updates.empty());
}

TEST_F(EditorFixture, PreviewFillsTablesOnceAndSkipsLayersWhenADescriptorWasRefused) {
    IKRPropertyContainer& d = *MakeAnimal();
    // Created after MakeAnimal, so the preview first meets an empty shared table in the update
    // that follows.
    render.shared = std::make_unique<MaterialOverrideTable>();
    preview.Update();
    EXPECT_EQ(generator.updates,
              (std::vector<std::string>{"Body:0-", "Body:1-", "Body:2-", "Tail:0-"}));
    EXPECT_EQ(render.shared->GetFallbackCount(), 2u);
    EXPECT_NE(render.shared->FindOverride(UnicodeStringToken(u"lion_tail")), nullptr);
    // The model was built before the table held anything: it is bound again once filled, and
    // only then (the textures it holds repaint in place).
    EXPECT_EQ(render.applied, std::vector<const MaterialOverrideTable*>{render.shared.get()});
    // Holding a counted reference keeps the material alive, so a new one cannot land at the same
    // address and make the comparison below pass by chance.
    const KRIntrusivePointer<KRURefCounted> first =
        render.shared->FindOverride(UnicodeStringToken(u"lion_body"));
    preview.Update();
    EXPECT_EQ(render.shared->FindOverride(UnicodeStringToken(u"lion_body")).Get(), first.Get());
    EXPECT_EQ(render.shared->GetFallbackCount(), 2u);
    EXPECT_EQ(render.applied.size(), 1u);

    // Frozen: the local table, applied to the attachments; thawing applies the shared one.
    preview.SetFrozen(true);
    preview.Update();
    EXPECT_EQ(preview.GetLocalTable().GetFallbackCount(), 2u);
    ASSERT_EQ(render.applied.size(), 2u);
    EXPECT_EQ(render.applied[1], &preview.GetLocalTable());
    preview.SetFrozen(false);
    // The second thaw is a repeat and must not bind again: three bindings in total, for the first
    // fill, the freeze and one thaw.
    preview.SetFrozen(false);
    ASSERT_EQ(render.applied.size(), 3u);
    EXPECT_EQ(render.applied[2], render.shared.get());

    // Suspended: nothing at all.
    generator.updates.clear();
    preview.SetSuspended(true);
    preview.Update();
    EXPECT_TRUE(generator.updates.empty());
    preview.SetSuspended(false);

    KRIntrusivePointer<KRPropertyVector> descs = AnimalDescription::GetTextureGenDescs(d);
    // There are now three descriptors but two textures. The update must leave the layers alone,
    // since textures and descriptors no longer pair up one to one.
    AppendListMap(*descs, Desc("Refused", {Op("X", 0)}).Get());
    preview.SetDescription(&d);
    EXPECT_EQ(preview.GetTextureCount(), 2u);
    preview.Update();
    EXPECT_TRUE(generator.updates.empty());

    preview.SetFrozen(true);
    preview.Update();
    // Dropping the description while frozen must undo the freeze too, along with the textures and
    // the local table.
    preview.SetDescription(nullptr);
    EXPECT_EQ(preview.GetTextureCount(), 0u);
    EXPECT_EQ(preview.GetLocalTable().GetFallbackCount(), 0u);
    EXPECT_FALSE(preview.IsFrozen());
}

// Taking a description rebuilds the texture set: tables that still name the old set's textures
// (which nothing repaints any more) are emptied, and the next update fills and binds them anew.
TEST_F(EditorFixture, ANewDescriptionEmptiesTheTablesOfTheOldTexturesAndTheUpdateRefillsThem) {
    IKRPropertyContainer& d = *MakeAnimal();
    render.shared = std::make_unique<MaterialOverrideTable>();
    preview.Update();
    // Freezing for one update is what fills the local table. Without this step the check that it
    // gets emptied would prove nothing.
    preview.SetFrozen(true);
    preview.Update();
    preview.SetFrozen(false);
    // The counted reference keeps the old material's address taken, so the comparison with the new
    // one is reliable.
    const KRIntrusivePointer<KRURefCounted> old =
        render.shared->FindOverride(UnicodeStringToken(u"lion_body"));
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(preview.GetLocalTable().GetFallbackCount(), 2u);

    // The same description is given again. That alone must rebuild the textures and empty both
    // tables, even though nothing in it changed.
    preview.SetDescription(&d);
    EXPECT_EQ(render.shared->GetFallbackCount(), 0u);
    EXPECT_EQ(preview.GetLocalTable().GetFallbackCount(), 0u);
    render.applied.clear();
    preview.Update();
    const KRIntrusivePointer<KRURefCounted> now =
        render.shared->FindOverride(UnicodeStringToken(u"lion_body"));
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now.Get(), old.Get());
    EXPECT_EQ(render.applied, std::vector<const MaterialOverrideTable*>{render.shared.get()});
}

// Without a shared table (no appearance registry) the model draws the textures it was first
// bound to, which must still repaint when a colour changes.
TEST_F(EditorFixture, WithoutASharedTableAnUpdateStillRepaintsEveryTexture) {
    MakeAnimal();
    ASSERT_EQ(render.shared, nullptr);
    // Building the preview may already have logged or read something, so both records start afresh
    // for the one update under test.
    generator.updates.clear();
    generator.reads = 0;
    preview.Update();
    EXPECT_EQ(generator.updates,
              (std::vector<std::string>{"Body:0-", "Body:1-", "Body:2-", "Tail:0-"}));
    // One read for each of the two textures, although there is no table to put the result in. The
    // read is what makes a texture repaint, so skipping it would leave the model with old colours.
    EXPECT_EQ(generator.reads, 2u);
    EXPECT_TRUE(render.applied.empty());
}

TEST_F(EditorFixture, AFreedPenAnimalLeavesThePreviewSafe) {
    KRIntrusivePointer<IKRPropertyContainer> d = MakeAnimal();
    // Drops the entity and then the test's own reference to its map. What remains is the hold that
    // the model has on the description.
    render.animal = nullptr;
    d = nullptr;
    render.shown.clear();
    EXPECT_EQ(preview.GetEntity(), nullptr);
    // The calls from here on run without an entity. They must reach neither attachments nor
    // morphs, and must not fail on the missing animal.
    model.ChangePart(StringToken("Head"), StringToken("Big"), StringToken("Small"));
    preview.Refresh();
    preview.Update();
    preview.SetFrozen(true);
    EXPECT_TRUE(render.shown.empty());
    EXPECT_TRUE(render.morphs.empty());
    // The description lives on with the model and takes the change.
    EXPECT_FLOAT_EQ(
        AnimalDescription::GetMorphWeight(*model.GetDescription(), StringToken("HeadSmall")), 0.5f);
}

} // namespace
