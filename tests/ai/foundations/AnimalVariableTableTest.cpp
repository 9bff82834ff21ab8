/*
 * Checks the variable table a factory builds for an animal from the maps in its description: which
 * layer answers a read, where a write lands and what is reported when a map is missing. Each test
 * fills a description, layers an animal's own map over it and asks the factory for a table through
 * an entity handle. Most layers hold the same float key with a different number, so the value read
 * back tells which layer answered.
 */
#include "ai/AnimalVariableTable.h"
#include "core/refs/EntityHandle.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/KRPropertyMap.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

const StringToken kTrustUp("trustDeltaPerSecUp");
const StringToken kHunger("HungerNeed");

// Takes over the property error sink for as long as it lives and puts the previous one back at its
// end. It has to be constructed before the factory calls whose reports a test wants to see.
class TableReports final : public IPropertyErrorSink {
public:
    TableReports() : m_previous(SetPropertyErrorSink(this)) {}
    ~TableReports() override { SetPropertyErrorSink(m_previous); }
    void ReportPropertyError(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;

private:
    IPropertyErrorSink* m_previous;
};

KRIntrusivePointer<KRPropertyMap> FloatMap(float trustUp) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetFloat(*map, kTrustUp, trustUp);
    return map;
}

// A description holding the given maps, as an animal's .dsc would.
class AnimalDescription {
public:
    AnimalDescription() : map(new KRPropertyMap()) {}
    // A second call with the same key replaces the first value; the test that peels layers off
    // relies on this.
    AnimalDescription& With(const char* key, KRPropertyMap* value) {
        KRPropertyMap::SetMapValue(*map, StringToken(key), value);
        return *this;
    }
    AnimalDescription& Personality(const char* key) {
        KRPropertyMap::SetStringTokenValue(*map, StringToken("Personality"), StringToken(key));
        return *this;
    }
    // Maps keyed by personality name.
    AnimalDescription& ByPersonality(const char* key, const char* personality, float trustUp) {
        // The map made here holds a single name, so a second call for the same key drops the names
        // given before instead of adding to them.
        KRIntrusivePointer<KRPropertyMap> byName(new KRPropertyMap());
        KRPropertyMap::SetMapValue(*byName, StringToken(personality), FloatMap(trustUp).Get());
        return With(key, byName.Get());
    }
    KRIntrusivePointer<KRPropertyMap> map;
};

// An entity as the builder makes one: its own instance map layered over the description.
KRIntrusivePointer<Entity> MakeAnimal(AnimalDescription& description, const char* name,
                                      uint32_t guid) {
    // Name and GUID go into a map made for this one animal, so several animals can be built over
    // the same description and still be told apart.
    KRIntrusivePointer<KRPropertyMap> instance(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*instance, StringToken("Name"), StringToken(name));
    KRPropertyMap::SetUnsignedIntValue(*instance, StringToken("GUID"), guid);
    KRPropertyMap::SetUnicodeString(*instance, StringToken("DescriptionName"),
                                    KRUnicodeString(u"Objects/Test/Animal.dsc"));
    KRIntrusivePointer<LayeredPropertyMap> layered(
        new LayeredPropertyMap(UnicodeStringToken(u"entity"), instance.Get()));
    layered->AddParent(description.map.Get());
    return KRIntrusivePointer<Entity>(new Entity(layered.Get()));
}

KRIntrusivePointer<IKRPropertyContainer> TableOf(AnimalVariableTableFactory& factory,
                                                 Entity& entity) {
    return factory.Create(EntityHandle(&entity, nullptr));
}

// Gives -1 when no layer has the key. The layers in these tests hold positive values, so a missing
// variable can't pass for one of them.
float TrustUp(const IKRPropertyContainer& table) {
    const float* value = table.GetValueOrDefault<float>(kTrustUp, nullptr);
    return value != nullptr ? *value : -1.0f;
}

// The smallest description from which no layer is reported missing. The entity's own map is
// present but empty, so a read of the trust value falls through to the family's 0.1, which hides
// the animal's 0.05. Each call builds new maps, so a test can change its description freely.
AnimalDescription Complete() {
    AnimalDescription description;
    description
        .With("EntityVariables", KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap()).Get())
        .With("FamilyVariables", FloatMap(0.1f).Get())
        .With("AnimalVariables", FloatMap(0.05f).Get());
    return description;
}

TEST(AnimalVariableTable, LayersAreSearchedOwnMapFirstThenInTheirOrder) {
    TableReports reports;
    AnimalVariableTableFactory factory;
    AnimalDescription lazy = Complete();
    lazy.Personality("PersonalityLazy")
        .ByPersonality("PersonalityVariables", "PersonalityLazy", 0.2f);
    KRIntrusivePointer<Entity> animal = MakeAnimal(lazy, "Lazy", 1);
    KRIntrusivePointer<IKRPropertyContainer> table = TableOf(factory, *animal);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetName(), UnicodeStringToken(u"SATVarTable"));
    // The personality's 0.2 wins over the family's 0.1; the empty own map above it doesn't stop
    // the search.
    EXPECT_FLOAT_EQ(TrustUp(*table), 0.2f);

    // Each layer over the ones after it: own, setting personality, setting, personality,
    // family, animal.
    AnimalDescription all = Complete();
    all.Personality("PersonalityBrave")
        .With("EntityVariables", FloatMap(0.6f).Get())
        .ByPersonality("SettingPersonalityVariables", "PersonalityBrave", 0.5f)
        .With("SettingVariables", FloatMap(0.4f).Get())
        .ByPersonality("PersonalityVariables", "PersonalityBrave", 0.3f);
    const char* const peeled[] = {"EntityVariables", "SettingPersonalityVariables",
                                  "SettingVariables", "PersonalityVariables", "FamilyVariables"};
    const float expected[] = {0.6f, 0.5f, 0.4f, 0.3f, 0.1f, 0.05f};
    // The bound is inclusive because five layers to peel give six readings: 0.6 with all in place,
    // then one after each peel, until only the animal's 0.05 is left. The last round peels
    // nothing.
    for (size_t layer = 0; layer <= std::size(peeled); ++layer) {
        // A new animal each round, because a table writes to an "EntityVariables" map found on the
        // animal itself, and one left from an earlier round could answer in place of the
        // description's.
        KRIntrusivePointer<Entity> brave = MakeAnimal(all, "Brave", 2);
        EXPECT_FLOAT_EQ(TrustUp(*TableOf(factory, *brave)), expected[layer]) << layer;
        if (layer < std::size(peeled)) {
            // Peel the winning layer off: an empty map where the next one answers.
            if (layer == 1 || layer == 3) {
                all.map->Remove(StringToken(peeled[layer]));
            } else {
                all.With(peeled[layer],
                         KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap()).Get());
            }
        }
    }
    EXPECT_TRUE(reports.lines.empty());
}

TEST(AnimalVariableTable, TwoAnimalsOfOneDescriptionWriteTheirOwnVariables) {
    AnimalVariableTableFactory factory;
    AnimalDescription description = Complete();
    KRIntrusivePointer<KRPropertyMap> shared(new KRPropertyMap());
    KRPropertyMap::SetFloat(*shared, kHunger, 0.5f);
    description.With("EntityVariables", shared.Get());
    KRIntrusivePointer<Entity> first = MakeAnimal(description, "First", 1);
    KRIntrusivePointer<Entity> second = MakeAnimal(description, "Second", 2);
    // Both tables exist before either is written, so if they shared a map the second write, 0.1,
    // would show in the first table's 0.9.
    KRIntrusivePointer<IKRPropertyContainer> firstTable = TableOf(factory, *first);
    KRIntrusivePointer<IKRPropertyContainer> secondTable = TableOf(factory, *second);

    KRPropertyMap::SetFloat(*firstTable, kHunger, 0.9f);
    KRPropertyMap::SetFloat(*secondTable, kHunger, 0.1f);
    EXPECT_FLOAT_EQ(*KRPropertyMap::GetFloatPtr(*firstTable, kHunger), 0.9f);
    EXPECT_FLOAT_EQ(*KRPropertyMap::GetFloatPtr(*secondTable, kHunger), 0.1f);
    // The description's map and the parents stay as data gave them.
    EXPECT_FLOAT_EQ(*shared->GetValueOrDefault<float>(kHunger, nullptr), 0.5f);
    // The animal's own "EntityVariables" is the map written.
    KRIntrusivePointer<IKRPropertyContainer> own;
    first->FindMapOr(own, StringToken("EntityVariables"), nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_FLOAT_EQ(*own->GetValueOrDefault<float>(kHunger, nullptr), 0.9f);
    // Values of the lower layers are read, never written through the table.
    KRPropertyMap::SetFloat(*firstTable, kTrustUp, 1.0f);
    // Had the write gone through to the description's family map, this new table for the other
    // animal would read 1.0.
    EXPECT_FLOAT_EQ(TrustUp(*TableOf(factory, *second)), 0.1f);
}

TEST(AnimalVariableTable, MissingMapsLeaveTheirLayersOutAndAreReported) {
    TableReports reports;
    AnimalVariableTableFactory factory;

    // No "Personality": "zero" is looked up, and its absence reported with the name.
    AnimalDescription unnamed = Complete();
    // Both maps know only "PersonalityLazy", so the lookup fails in each and the family's 0.1
    // answers.
    unnamed.ByPersonality("PersonalityVariables", "PersonalityLazy", 0.2f)
        .ByPersonality("SettingPersonalityVariables", "PersonalityLazy", 0.3f);
    KRIntrusivePointer<Entity> plain = MakeAnimal(unnamed, "Plain", 1);
    EXPECT_FLOAT_EQ(TrustUp(*TableOf(factory, *plain)), 0.1f);
    // The order counts: the setting's personality layer is looked up, and so reported, before the
    // plain one.
    EXPECT_EQ(reports.lines,
              (std::vector<std::string>{"An entity [Plain] is missing setting personality info",
                                        "An entity [Plain] is missing personality info"}));
    // Replaces the map that held "PersonalityLazy", so the fallback name "zero" now finds 0.25
    // ahead of the family's 0.1.
    unnamed.ByPersonality("PersonalityVariables", "zero", 0.25f);
    EXPECT_FLOAT_EQ(TrustUp(*TableOf(factory, *MakeAnimal(unnamed, "Zero", 2))), 0.25f);

    // Without the setting personality maps nothing is reported; without the entity's own map
    // it gets an empty one; without family or animal variables the layer goes, reported once
    // per description.
    reports.lines.clear();
    AnimalDescription bare;
    bare.With("AnimalVariables", FloatMap(0.05f).Get());
    KRIntrusivePointer<Entity> firstBare = MakeAnimal(bare, "Bare", 3);
    KRIntrusivePointer<IKRPropertyContainer> table = TableOf(factory, *firstBare);
    ASSERT_NE(table, nullptr);
    EXPECT_FLOAT_EQ(TrustUp(*table), 0.05f);
    KRPropertyMap::SetFloat(*table, kHunger, 0.7f);
    EXPECT_FLOAT_EQ(*KRPropertyMap::GetFloatPtr(*table, kHunger), 0.7f);
    // The table itself is dropped at once. This call is made for its reports: a second animal of
    // the same description must add no line, so the list below names only "Bare".
    TableOf(factory, *MakeAnimal(bare, "BareToo", 4));
    EXPECT_EQ(reports.lines,
              std::vector<std::string>{"An entity [Bare] is missing FamilyVariables"});

    // A handle that names nothing makes no table.
    EXPECT_EQ(factory.Create(EntityHandle()), nullptr);
}

TEST(AnimalVariableTable, ALayeredLayerAndALaterParentAreSearchedToo) {
    AnimalVariableTableFactory factory;
    AnimalDescription description = Complete();
    // A family map that is itself layered over an archetype.
    KRIntrusivePointer<LayeredPropertyMap> family(
        new LayeredPropertyMap(UnicodeStringToken(u"family"), FloatMap(0.07f).Get()));
    KRIntrusivePointer<KRPropertyMap> archetype(new KRPropertyMap());
    KRPropertyMap::SetFloat(*archetype, kHunger, 0.2f);
    family->AddParent(archetype.Get());
    KRPropertyMap::SetMapValue(*description.map, StringToken("FamilyVariables"), family.Get());
    KRIntrusivePointer<Entity> animal = MakeAnimal(description, "Layered", 1);
    KRIntrusivePointer<IKRPropertyContainer> table = TableOf(factory, *animal);
    // The trust value is in the family's own map, but the hunger value is only in the archetype,
    // so finding 0.2 shows that the search goes down into a layer's own parents.
    EXPECT_FLOAT_EQ(TrustUp(*table), 0.07f);
    EXPECT_FLOAT_EQ(*table->GetValueOrDefault<float>(kHunger, nullptr), 0.2f);

    // A parent added after the first reads is searched from then on.
    AnimalDescription complete = Complete();
    KRIntrusivePointer<IKRPropertyContainer> plain =
        TableOf(factory, *MakeAnimal(complete, "Plain", 2));
    const StringToken late("LateVariable");
    // This miss is read on purpose before the parent is added: a table that remembered the miss
    // would fail the last check.
    EXPECT_EQ(plain->GetValueOrDefault<float>(late, nullptr), nullptr);
    KRIntrusivePointer<KRPropertyMap> extra(new KRPropertyMap());
    KRPropertyMap::SetFloat(*extra, late, 3.0f);
    // The reference cast throws if the factory's result is not an AnimalVariableTable, which fails
    // the test instead of going on with a null.
    dynamic_cast<AnimalVariableTable&>(*plain).GetLayers().AddParent(extra.Get());
    EXPECT_FLOAT_EQ(*plain->GetValueOrDefault<float>(late, nullptr), 3.0f);
}

} // namespace
