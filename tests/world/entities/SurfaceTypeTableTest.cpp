/*
 * Checks two tables filled from property maps. The surface table takes a file map holding one map
 * per surface, hands surfaces to a sound receiver and then answers value lookups by numeric id.
 * The group mapper walks a configured list, lets a reader turn elements into entries with a group
 * id, and owns the entries it keeps. The doubles record names or count live entries, so the tests
 * can see registration order, references and deletions from outside.
 */
#include "world/SurfaceTypeTable.h"

#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class NameRecordingReceiver final : public ISurfaceSoundReceiver {
public:
    void RegisterSurface(IKRPropertyContainer& surface) override {
        // A surface without an Id is recorded as "?", so the list still grows by one name per call
        // and its length equals the number of registrations.
        const StringToken* name = KRPropertyMap::FindValue<StringToken>(surface, StringToken("Id"));
        names.push_back(name != nullptr ? name->CStr() : "?");
    }
    std::vector<std::string> names;
};

KRIntrusivePointer<KRPropertyMap> SurfaceMap(const char* id, int32_t particles) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*map, StringToken("Id"), StringToken(id));
    KRPropertyMap::SetInt(*map, StringToken("FootstepParticles"), particles);
    return map;
}

KRIntrusivePointer<KRPropertyMap> PropertiesFile() {
    KRIntrusivePointer<KRPropertyMap> file(new KRPropertyMap());
    // Mud is in the file but is not among the names registered below, while Water, which the table
    // knows as 4, is left out here. File and table thus differ in both directions.
    for (const char* name : {"Invalid", "Dirt", "Plastic", "Mud"}) {
        KRPropertyMap::SetMapValue(*file, StringToken(name), SurfaceMap(name, 7).Get());
    }
    return file;
}

// Folds a null holder and a holder without a value into 0, so a case need not say which of the two
// a lookup gave.
int32_t IntOf(KRPropertyValueRef* holder) {
    return holder != nullptr && holder->HasValue() ? 1 : 0;
}

TEST(SurfaceTypeTableTest, ValuesComeFromTheSurfaceMapExceptForInvalid) {
    SurfaceTypeTable table;
    const StringToken key("FootstepParticles");
    EXPECT_EQ(table.GetName(4), StringToken("Water"));
    EXPECT_EQ(table.GetName(10), StringToken("Plastic"));
    // Dereferenced without a check: before a file is set, the lookup must still return a holder,
    // just an empty one.
    EXPECT_FALSE(table.GetSurfaceValue(1, key)->HasValue()) << "no file yet";

    NullSurfaceSoundReceiver receiver;
    table.SetSurfaceProperties(PropertiesFile().Get(), receiver);
    // Id 10 is Plastic, which the file has; 2, 11 and -1 find nothing. Id 0 has a map and still
    // gives no value, so having a map does not decide the answer alone.
    const struct {
        int32_t id;
        bool present;
    } cases[] = {{0, false}, {1, true}, {2, false}, {10, true}, {11, false}, {-1, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IntOf(table.GetSurfaceValue(c.id, key)), c.present ? 1 : 0) << c.id;
    }
    EXPECT_NE(table.GetSurfaceProperties(0), nullptr) << "its map exists, but gives no values";
    EXPECT_EQ(table.GetSurfaceProperties(11), nullptr);
}

TEST(SurfaceTypeTableTest, SettingTheSameMapTwiceRegistersTwiceAndKeepsOneReference) {
    SurfaceTypeTable table;
    NameRecordingReceiver receiver;
    auto file = PropertiesFile();
    table.SetSurfaceProperties(file.Get(), receiver);
    table.SetSurfaceProperties(file.Get(), receiver);
    EXPECT_EQ(receiver.names, (std::vector<std::string>{"Invalid", "Dirt", "Plastic", "Invalid",
                                                        "Dirt", "Plastic"}));
    // One reference is the local pointer, the other the table's; a table that kept one per call
    // would show 3. Passing null below drops the table's share, leaving 1, and registers nothing.
    EXPECT_EQ(file->GetRefCount(), 2);
    table.SetSurfaceProperties(nullptr, receiver);
    EXPECT_EQ(file->GetRefCount(), 1);
    EXPECT_EQ(receiver.names.size(), 6u);
}

// Entries that count how many of them live.
class CountedEntry final : public IBuildableDescriptionEntry {
public:
    CountedEntry(int& live, int32_t order) : m_live(live), order(order) { ++m_live; }
    ~CountedEntry() override { --m_live; }
    // The counter belongs to the test, so it has to outlive the entries, whose destructors still
    // write to it.
    int& m_live;
    int32_t order;
};

class GroupReader final : public IBuildableDescriptionList {
public:
    explicit GroupReader(int& live) : m_live(live) {}
    std::unique_ptr<IBuildableDescriptionEntry> MakeEntry(IKRPropertyContainer& element,
                                                          StringToken& groupId) override {
        const StringToken* id =
            KRPropertyMap::FindValue<StringToken>(element, StringToken("Group"));
        if (id == nullptr) {
            return nullptr;
        }
        groupId = *id;
        // Elements without a group return earlier and use up no number: Food gets 0, Toys 1 and
        // the second Food 2, which is how the test recognises the survivor.
        return std::make_unique<CountedEntry>(m_live, m_made++);
    }

private:
    int& m_live;
    int32_t m_made = 0;
};

TEST(EntityGroupIDMapperTest, LaterEntryOfAGroupReplacesAndFreesTheEarlierOne) {
    int live = 0;
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const char* group : {"Food", "Toys", "Food", ""}) {
        KRIntrusivePointer<KRPropertyMap> element(new KRPropertyMap());
        if (group[0] != 0) {
            KRPropertyMap::SetStringToken(*element, StringToken("Group"), StringToken(group));
        }
        list->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(element.Get())));
    }
    KRPropertyMap configuration;
    KRPropertyMap::SetObject(configuration, StringToken("EntityGroupIDToDescMap"), list.Get());
    {
        // The inner scope destroys the mapper before live is read again, showing that it frees the
        // two entries it still held.
        EntityGroupIDMapper mapper(nullptr, std::make_unique<GroupReader>(live));
        mapper.Load(); // without resources: nothing
        EXPECT_EQ(mapper.Count(), 0);
        mapper.Read(configuration);
        EXPECT_EQ(mapper.Count(), 2);
        EXPECT_EQ(live, 2) << "the replaced entry was deleted";
        auto* food = dynamic_cast<CountedEntry*>(mapper.Find(StringToken("Food")));
        ASSERT_NE(food, nullptr);
        EXPECT_EQ(food->order, 2);
        EXPECT_EQ(mapper.Find(StringToken("Hats")), nullptr);
    }
    EXPECT_EQ(live, 0);

    EntityGroupIDMapper withoutList(nullptr, nullptr);
    withoutList.Read(configuration);
    EXPECT_EQ(withoutList.Count(), 0);
}

} // namespace
