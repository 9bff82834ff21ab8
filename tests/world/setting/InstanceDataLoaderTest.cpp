/*
 * Checks both directions of the loader: completing animal maps from their star data files, and
 * cutting star animals back to a list of kept keys. The store holds the same map objects as the
 * fixture, so the tests read results straight from zebra, lion and galleryZebra. Each star data
 * file carries a different "Mane" number, which makes one integer enough to show whether a map was
 * completed and from which file. Two animals live in an exhibit and one in the gallery, so that
 * the rules can be told apart by whom they reach.
 */
#include "world/setting/InstanceDataLoader.h"

#include "properties/PropertyErrorSink.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/RuleDescription.h"
#include "properties/schema/PropertyKeySchema.h"
#include "tests/world/setting/SetLoadDoubles.h"
#include "tests/world/setting/StoreDoubles.h"
#include "world/setting/InstanceDataStore.h"

#include <gtest/gtest.h>

namespace {

using LoadedMap = KRIntrusivePointer<IKRPropertyContainer>;

const StringToken kLoadExhibit("Exhibit_A");
const StringToken kLoadGallery("Gallery_Repository");

// Stands in as the sink for as long as it lives and puts the former one back at the end. Tests
// declare it before the fixture, so it also outlasts everything the fixture does.
class LoaderErrors final : public IPropertyErrorSink {
public:
    LoaderErrors() : m_previous(SetPropertyErrorSink(this)) {}
    ~LoaderErrors() override { SetPropertyErrorSink(m_previous); }
    void ReportPropertyError(const char* text) override { reports.emplace_back(text); }
    std::vector<std::string> reports;

private:
    IPropertyErrorSink* m_previous;
};

struct LoaderImage final : KRURefCounted {};

struct LoaderFixture {
    LoaderFixture() {
        InstanceDataStore::Services services;
        services.resources = &resources;
        services.guids = &guids;
        services.messages = &bus;
        store = std::make_unique<InstanceDataStore>(services);
        // Instances come first: the store refuses an animal for an instance it does not hold.
        store->AddInstance(kLoadExhibit, u"Settings/Exhibit.xml");
        store->AddInstance(kLoadGallery, u"Settings/Gallery.xml");
        zebra = Animal(1, "Zebra", u"Stars/Zebra1", true);
        // The zebra starts with a mane of its own, -1, which no file carries, so completing it has
        // to overwrite a value. The other two start without the key and read 0 until they are
        // completed.
        KRPropertyMap::SetInt(*zebra, StringToken("Mane"), -1);
        SetLoadPath(*zebra, "DefaultImage", u"Images/Zebra1.jpg");
        lion = Animal(2, "Lion", u"Stars/Lion", false);
        SetLoadPath(*lion, "DefaultImage", u"Images/Lion.jpg");
        galleryZebra = Animal(3, "Zebra", u"Stars/Zebra2", true);
        // The false keeps the GUIDs given above, so tests can ask for thumbnails 1 and 2 by
        // number.
        store->AddEntityInstanceWithGUID(kLoadExhibit, zebra, false);
        store->AddEntityInstanceWithGUID(kLoadExhibit, lion, false);
        store->AddEntityInstanceWithGUID(kLoadGallery, galleryZebra, false);
        StarData(u"Stars/Zebra1", 1);
        StarData(u"Stars/Lion", 2);
        StarData(u"Stars/Zebra2", 3);
        resources.AddRaw(u"Images/Zebra1.jpg",
                         KRIntrusivePointer<KRURefCounted>(new LoaderImage()));
        resources.AddRaw(u"Images/Lion.jpg", KRIntrusivePointer<KRURefCounted>(new LoaderImage()));
    }
    static LoadedMap Animal(uint32_t guid, const char* family, const char16_t* starData,
                            bool star) {
        LoadedMap map(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        KRPropertyMap::SetStringToken(*map, StringToken("AnimalFamily"), StringToken(family));
        SetLoadPath(*map, "StarAnimalInstanceData", starData);
        if (star) {
            KRPropertyMap::SetBool(*map, StringToken("IsStarAnimal"), true);
        }
        return map;
    }
    void StarData(const char16_t* name, int32_t mane) {
        LoadedMap data(new KRPropertyMap());
        KRPropertyMap::SetInt(*data, StringToken("Mane"), mane);
        resources.AddMap(name, data);
    }
    static int32_t Mane(const IKRPropertyContainer& map) {
        return rule_description::ReadInt(map, StringToken("Mane"), 0);
    }
    static bool Holds(const IKRPropertyContainer& map, const char* key) {
        return map.Get(StringToken(key))->HasValue();
    }

    KRMessageManager bus;
    TableResources resources;
    CountingGuids guids{100};
    PropertyKeySchema schema;
    // Comes after the doubles it points to, so it is destroyed before them.
    std::unique_ptr<InstanceDataStore> store;
    InstanceDataLoader loader{&resources, &schema};
    LoadedMap zebra;
    LoadedMap lion;
    LoadedMap galleryZebra;
};

TEST(InstanceDataLoader, TheFirstRuleThatAppliesChoosesTheAnimalsCompleted) {
    struct Case {
        const char* what;
        bool forExhibit;
        const char* family;
        bool nonGallery;
        int32_t zebra;
        int32_t lion;
        int32_t galleryZebra;
    };
    // The first row sets all three rules and the exhibit wins with 1 and 2, where the family
    // "Lion" would have left the zebra at -1. The family rule of the second row does not spare the
    // gallery, so its zebra gets 3. In the last row the instance name alone chooses nothing.
    const Case cases[] = {
        {"exhibit first", true, "Lion", true, 1, 2, 0},
        {"family", false, "Zebra", true, 1, 0, 3},
        {"all but the gallery", false, "", true, 1, 2, 0},
        {"nothing asked", false, "", false, -1, 0, 0},
    };
    for (const Case& c : cases) {
        LoaderFixture f;
        LoadedMap parameters(new KRPropertyMap());
        KRPropertyMap::SetBool(*parameters, StringToken("FullyLoadInstanceDataForExhibit"),
                               c.forExhibit);
        KRPropertyMap::SetStringToken(*parameters, StringToken("InstanceName"), kLoadExhibit);
        KRPropertyMap::SetStringToken(*parameters, StringToken("FullyLoadInstanceDataForFamily"),
                                      StringToken(c.family));
        KRPropertyMap::SetBool(*parameters, StringToken("FullyLoadNonGalleryInstanceData"),
                               c.nonGallery);
        f.loader.Prepare(*parameters, *f.store);
        EXPECT_EQ(LoaderFixture::Mane(*f.zebra), c.zebra) << c.what;
        EXPECT_EQ(LoaderFixture::Mane(*f.lion), c.lion) << c.what;
        EXPECT_EQ(LoaderFixture::Mane(*f.galleryZebra), c.galleryZebra) << c.what;
    }
}

TEST(InstanceDataLoader, StarAnimalsKeepTheirDataKeysAndOthersLoseThem) {
    LoaderFixture f;
    LoadedMap parameters(new KRPropertyMap());
    KRPropertyMap::SetBool(*parameters, StringToken("FullyLoadNonGalleryInstanceData"), true);
    f.loader.FullyLoadInstanceData(*parameters, *f.store);
    // Both animals went through the same completion; what sets them apart is IsStarAnimal, which
    // only the zebra of the two carries.
    EXPECT_TRUE(LoaderFixture::Holds(*f.zebra, "StarAnimalInstanceData"));
    EXPECT_TRUE(LoaderFixture::Holds(*f.zebra, "DefaultImage"));
    EXPECT_FALSE(LoaderFixture::Holds(*f.lion, "StarAnimalInstanceData"));
    EXPECT_FALSE(LoaderFixture::Holds(*f.lion, "DefaultImage"));
    // Both images became thumbnails before the keys went.
    EXPECT_TRUE(f.store->HasThumbnail(1));
    EXPECT_TRUE(f.store->HasThumbnail(2));

    // A map that must not be duplicated is left as it is.
    LoaderFixture g;
    KRPropertyMap::SetBool(*g.zebra, StringToken("DoNotDupeEntityInstance"), true);
    g.loader.FullyLoadInstanceData(*parameters, *g.store);
    EXPECT_EQ(LoaderFixture::Mane(*g.zebra), -1);
}

TEST(InstanceDataLoader, UnloadableStarDataCopiesNothingAndTheVisitGoesOn) {
    LoaderErrors errors;
    LoaderFixture f;
    // The path is swapped on the map the store already holds, and nothing is filed under it, so
    // just the lion's load fails.
    SetLoadPath(*f.lion, "StarAnimalInstanceData", u"Stars/Missing");
    LoadedMap parameters(new KRPropertyMap());
    KRPropertyMap::SetBool(*parameters, StringToken("FullyLoadNonGalleryInstanceData"), true);
    f.loader.FullyLoadInstanceData(*parameters, *f.store);
    EXPECT_EQ(LoaderFixture::Mane(*f.lion), 0);
    // The image does not depend on the star data: it still becomes a thumbnail, and the source
    // keys still go, although nothing was copied.
    EXPECT_TRUE(f.store->HasThumbnail(2));
    EXPECT_FALSE(LoaderFixture::Holds(*f.lion, "StarAnimalInstanceData"));
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_NE(errors.reports[0].find("Stars/Missing"), std::string::npos);
}

TEST(InstanceDataLoader, TrimmedStarAnimalsHoldOnlyTheKeptKeys) {
    LoaderFixture f;
    LoadedMap keep(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyVector> keys(new KRPropertyVector());
    for (const char* key : {"GUID", "AnimalFamily", "IsStarAnimal"}) {
        keys->AppendValue(5, MakeTokenValue(StringToken(key)));
    }
    KRPropertyMap::SetObject(*keep, StringToken("StarAnimalSaveToInstanceData"), keys.Get());
    // FlushInto finds the keys to keep under this path; without it the trimming is skipped, as the
    // next test shows.
    f.resources.AddMap(InstanceDataLoader::kKeepListPath, keep);
    f.store->SetThumbnail(1, KRIntrusivePointer<KRURefCounted>(new LoaderImage()));
    f.store->SetThumbnail(2, KRIntrusivePointer<KRURefCounted>(new LoaderImage()));
    const int32_t lionKeys = f.lion->Count();

    f.loader.FlushInto(*f.store);
    // The fixture gave the zebra six keys and the gallery zebra four. Both come out with the three
    // kept ones, so trimming reaches the gallery too.
    EXPECT_EQ(f.zebra->Count(), 3);
    EXPECT_EQ(f.galleryZebra->Count(), 3);
    EXPECT_TRUE(LoaderFixture::Holds(*f.zebra, "AnimalFamily"));
    EXPECT_FALSE(f.store->HasThumbnail(1));
    EXPECT_EQ(f.lion->Count(), lionKeys);
    EXPECT_TRUE(f.store->HasThumbnail(2));
}

TEST(InstanceDataLoader, WithoutTheKeepListNothingIsTrimmed) {
    LoaderErrors errors;
    LoaderFixture f;
    f.store->SetThumbnail(1, KRIntrusivePointer<KRURefCounted>(new LoaderImage()));
    const int32_t zebraKeys = f.zebra->Count();
    f.loader.TrimStarAnimals(*f.store);
    // A list that cannot be loaded must not count as an empty one, which would strip every star
    // animal bare.
    EXPECT_EQ(f.zebra->Count(), zebraKeys);
    EXPECT_TRUE(f.store->HasThumbnail(1));
    EXPECT_EQ(errors.reports.size(), 1u);
}

} // namespace
