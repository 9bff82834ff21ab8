/*
 * Follows a preparation run from start to end. BeginPreparation gathers the preload packages of
 * the saved instances and their families and asks for them; if there are none, the load continues
 * at once. Otherwise the run waits for the notice that the packages are in, fetches the refreshed
 * instance list, prepares textures and models, removes the packages and only then calls the
 * continuation. The tests send that notice themselves, so they can look at the state on both sides
 * of the wait.
 */
#include "world/setting/EntityInstancePreparer.h"

#include "properties/schema/PropertyKeySchema.h"
#include "tests/world/setting/SetLoadDoubles.h"

#include <gtest/gtest.h>

namespace {

// The setting manager's side of a run: the refreshed list it hands out when asked.
class RefreshingSource final : public ISavedEntityProvider {
public:
    // Replaces the caller's list instead of adding to it, so instances that are only in the old
    // list are not prepared.
    void PrepareSavedEntities(KRIntrusivePointer<KRPropertyVector>& out) override {
        ++asked;
        out = list;
    }
    KRIntrusivePointer<KRPropertyVector> list;
    int asked = 0;
};

struct PreparerFixture {
    PreparerFixture() {
        KRIntrusivePointer<KRPropertyMap> zebraFamily = NewLoadMap();
        // Own.pkg is also the package that an instance lists for itself in a test below, which
        // shows that a name found twice is requested once.
        SetLoadList(*zebraFamily, "PreloadingPackfileList", LoadNames({u"Zebra.pkg", u"Own.pkg"}));
        catalog.data["Zebra"] = KRIntrusivePointer<IKRPropertyContainer>(zebraFamily.Get());
        resources.Add(u"Zebra.model", 12,
                      KRIntrusivePointer<KRURefCounted>(new MorphingLoadModel(u"Zebra.model")));
        EntityInstancePreparer::Services services;
        services.resources = &resources;
        services.editor = &editor;
        services.attachments = &attachments;
        services.registry = &registry;
        services.familyMaker = &families;
        preparer = std::make_unique<EntityInstancePreparer>(&manager, services);
    }
    // An animal of the family with a model and textures to generate.
    static KRIntrusivePointer<KRPropertyMap> Animal(uint32_t guid, const char* family,
                                                    const char16_t* preload = nullptr) {
        KRIntrusivePointer<KRPropertyMap> map = NewLoadMap();
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        if (family != nullptr) {
            KRPropertyMap::SetStringToken(*map, StringToken("AnimalFamily"), StringToken(family));
        }
        if (preload != nullptr) {
            SetLoadList(*map, "PreloadingPackfileList", LoadNames({preload}));
        }
        SetLoadPath(*map, "ModelName", u"Zebra.model");
        SetLoadList(*map, "TextureGenDescs", LoadMapList({NewLoadMap().Get()}));
        return map;
    }

    KRMessageManager manager;
    BundleTraffic traffic{&manager};
    TableFamilyCatalog catalog;
    PropertyKeySchema schema;
    EntityInstancePreparerFactory families{nullptr, &schema, &catalog};
    TypedLoadResources resources;
    ScriptedEditorServices editor;
    NullMeshAttachmentBuilder attachments;
    RecordingAppearanceRegistry registry;
    CountingContinuation continuation;
    RefreshingSource source;
    // Declared last so that it is destroyed before the manager and the services it was given
    // pointers to.
    std::unique_ptr<EntityInstancePreparer> preparer;
};

TEST(EntityInstancePreparer, WithoutPreloadPackagesTheLoadGoesOnAtOnceAndNothingIsPrepared) {
    PreparerFixture f;
    // Yeti is not in the catalogue and the animal has no list of its own, so there is nothing to
    // preload. The null list in the loop must end the same way.
    KRIntrusivePointer<KRPropertyMap> plain = PreparerFixture::Animal(4, "Yeti");
    KRIntrusivePointer<KRPropertyVector> list = LoadMapList({plain.Get()});
    for (KRPropertyVector* instances : {list.Get(), static_cast<KRPropertyVector*>(nullptr)}) {
        const int before = f.continuation.count;
        // False means that no run was started and that the continuation has already been called
        // before the return.
        EXPECT_FALSE(
            f.preparer->BeginPreparation(&f.continuation, instances, &f.families, &f.source));
        EXPECT_EQ(f.continuation.count, before + 1);
    }
    EXPECT_TRUE(f.traffic.heard.empty());
    EXPECT_TRUE(f.editor.calls.empty());
    EXPECT_TRUE(f.registry.entries.empty());
    EXPECT_EQ(f.source.asked, 0);
    EXPECT_FALSE(f.preparer->IsRunning());
}

TEST(EntityInstancePreparer, PreloadPackagesComeInThenTheRefreshedInstancesArePrepared) {
    PreparerFixture f;
    // Instance 1 is in the list given at the start but not in the refreshed one, so its absence
    // from the registry later shows which list was used.
    KRIntrusivePointer<KRPropertyMap> own = PreparerFixture::Animal(1, "Zebra", u"Own.pkg");
    KRIntrusivePointer<KRPropertyMap> zebra = PreparerFixture::Animal(2, "Zebra");
    KRIntrusivePointer<KRPropertyVector> list = LoadMapList({own.Get(), zebra.Get()});
    // The data source hands out the list as completed in the meantime.
    KRIntrusivePointer<KRPropertyMap> completed = PreparerFixture::Animal(3, "Zebra");
    f.source.list = LoadMapList({completed.Get(), zebra.Get()});

    // True means that the run is waiting. The continuation is not called until the notice arrives.
    ASSERT_TRUE(f.preparer->BeginPreparation(&f.continuation, list.Get(), &f.families, &f.source));
    // The instance's own list, then its family's new names; no queue step between them.
    EXPECT_EQ(f.traffic.heard,
              (std::vector<std::string>{"add Own.pkg", "add Zebra.pkg",
                                        "block Zebra.pkg -> EntityInstancePreparerLoad"}));
    EXPECT_EQ(f.continuation.count, 0);
    // Models may lie in the packages still to come, so no resource is asked for before the notice.
    EXPECT_TRUE(f.resources.asked.empty());

    f.traffic.heard.clear();
    // These checks run inside the continuation, because looking after Send returns could not tell
    // whether the clean-up came before or after it.
    f.continuation.onContinue = [&f]() {
        // The packages are gone and the run is over before the load goes on.
        EXPECT_EQ(f.traffic.heard,
                  (std::vector<std::string>{"remove Own.pkg", "remove Zebra.pkg"}));
        EXPECT_FALSE(f.preparer->IsRunning());
    };
    // Stands in for the answer to the block request recorded above, with the same message type and
    // package name.
    UnicodeStringTokenMessage loaded(MsgType::EntityInstancePreparerLoad,
                                     UnicodeStringToken(u"Zebra.pkg"));
    f.manager.Send(&loaded);
    EXPECT_EQ(f.continuation.count, 1);
    EXPECT_EQ(f.source.asked, 1);
    // Textures then model for each instance of the refreshed list, in its order.
    EXPECT_EQ(f.editor.calls, (std::vector<std::string>{"generate", "fill", "generate", "fill"}));
    // The entries are keyed by GUID: 3 and 2 from the refreshed list.
    EXPECT_EQ(f.registry.entries.size(), 2u);
    EXPECT_EQ(f.registry.entries.count(3u), 1u);
    EXPECT_EQ(f.registry.entries.count(1u), 0u);
    EXPECT_TRUE(f.preparer->GetPreloadNames().empty());

    // A second notice finds no run and does nothing.
    f.manager.Send(&loaded);
    EXPECT_EQ(f.continuation.count, 1);

    // The appearances outlive the run and are dropped only by this call.
    f.preparer->Reset();
    EXPECT_EQ(f.registry.clears, 1);
    EXPECT_TRUE(f.registry.entries.empty());
}

TEST(EntityInstancePreparer, ARunWithoutAContinuationOrDataSourceStillEnds) {
    PreparerFixture f;
    KRIntrusivePointer<KRPropertyMap> own = PreparerFixture::Animal(1, nullptr, u"Own.pkg");
    KRIntrusivePointer<KRPropertyVector> list = LoadMapList({own.Get()});
    UnicodeStringTokenMessage loaded(MsgType::EntityInstancePreparerLoad,
                                     UnicodeStringToken(u"Own.pkg"));
    // A notice before any run is dropped.
    f.manager.Send(&loaded);
    EXPECT_TRUE(f.traffic.heard.empty());

    // With no data source to ask, the run falls back on the list given here. The instance has no
    // family either, so the missing family maker is not needed.
    ASSERT_TRUE(f.preparer->BeginPreparation(nullptr, list.Get(), nullptr, nullptr));
    f.manager.Send(&loaded);
    // The list it was given is prepared, and its package removed.
    EXPECT_EQ(f.registry.entries.count(1u), 1u);
    EXPECT_EQ(f.traffic.heard.back(), "remove Own.pkg");
    EXPECT_FALSE(f.preparer->IsRunning());
}

} // namespace
