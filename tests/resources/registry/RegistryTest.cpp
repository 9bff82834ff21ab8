/*
 * Tests how entity descriptions are held by id and how material names are rewritten by remap
 * tables. A SystemWorld supplies a folder for resource files, a database that reads them and a
 * log. EntityDescriptionRegistry loads through that database and keeps what it finds, while
 * MaterialRemapTable is built from a property map and edits a name in place. The last tests let
 * the database run a name through several tables in turn and load a table from a package's remap
 * file.
 */
#include "../system/SystemTestSupport.h"

#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyValueMakers.h"
#include "resources/database/ResourceUsageTracker.h"
#include "resources/registry/EntityDescriptionRegistry.h"
#include "resources/registry/MaterialRemapTable.h"

namespace {

using namespace amv_test;

// Returns a borrowed pointer: the local reference ends here and the map keeps the list alive, so
// the map must outlive the result. Null means that the map has no such list.
KRPropertyVector* DescriptionList(const IKRPropertyContainer& map) {
    KRIntrusivePointer<KRPropertyVector> list;
    map.GetVectorOr(list, StringToken("Descriptions"), KRIntrusivePointer<KRPropertyVector>());
    return list.Get();
}

TEST(EntityDescriptionRegistry, IdsDifferingInCaseLoadOnceAndByNameMatches) {
    SystemWorld world;
    // The id "Animals/Lion" is found at this path, with the US folder inserted at both levels.
    world.folder.Write("data/US/Animals/US/Lion.dsc", IntMapXml("Legs", 4));
    EntityDescriptionRegistry registry(world.Database());
    KRIntrusivePointer<IKRPropertyContainer> first;
    KRIntrusivePointer<IKRPropertyContainer> second;
    KRIntrusivePointer<IKRPropertyContainer> byName;
    registry.Get(first, Name("Animals/Lion"));
    registry.Get(second, Name("ANIMALS/lion"));
    registry.GetByName(byName, StringToken("animals/LION"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(first.Get(), byName.Get());
    // Three spellings must share one held entry and one load; the pointer checks alone would not
    // show a second load.
    EXPECT_EQ(registry.GetCount(), 1u);
    EXPECT_EQ(world.system->GetUsageTracker().GetResourcesLoaded(), 1u);
    EXPECT_EQ(*IntAt(*first, "Legs"), 4);
}

TEST(EntityDescriptionRegistry, MissingIdsAreNotHeldAndRemoveThenGetLoadsAgain) {
    SystemWorld world;
    EntityDescriptionRegistry registry(world.Database());
    KRIntrusivePointer<IKRPropertyContainer> out;
    registry.Get(out, Name("Animals/Zebra"));
    EXPECT_FALSE(out);
    // A failed lookup is not remembered, which is what lets the same id succeed once the file
    // exists.
    EXPECT_EQ(registry.GetCount(), 0u);

    world.folder.Write("data/US/Animals/US/Zebra.dsc", IntMapXml("Stripes", 1));
    registry.Get(out, Name("Animals/Zebra"));
    ASSERT_TRUE(out);
    // Removing an id that is not held changes nothing.
    registry.Remove(Name("Animals/Unknown"));
    EXPECT_EQ(registry.GetCount(), 1u);

    // For a true reload every reference must go first: this one, then the registry's, and then the
    // database drops what nobody holds. Otherwise the next Get could return the old object with
    // Stripes 1.
    out.Reset();
    registry.Remove(Name("animals/ZEBRA"));
    EXPECT_FALSE(registry.Holds(Name("Animals/Zebra")));
    world.Database().ReleaseUnreferenced();
    world.folder.Write("data/US/Animals/US/Zebra.dsc", IntMapXml("Stripes", 2));
    registry.Get(out, Name("Animals/Zebra"));
    ASSERT_TRUE(out);
    EXPECT_EQ(*IntAt(*out, "Stripes"), 2);
    EXPECT_EQ(world.system->GetUsageTracker().GetResourcesLoaded(), 2u);
}

TEST(EntityDescriptionRegistry, ListsHeldDescriptionsAndReplacesDuplicatesWithAReport) {
    SystemWorld world;
    EntityDescriptionRegistry registry(world.Database(), &world.log);
    KRIntrusivePointer<IKRPropertyContainer> target(PropertyMapFactory().Create(Name("t"), 0));
    // An empty registry still writes a list, with count 0, so readers of the map need not treat a
    // missing list as a special case.
    registry.ListDescriptions(*target);
    ASSERT_NE(DescriptionList(*target), nullptr);
    EXPECT_EQ(DescriptionList(*target)->Count(), 0);

    KRIntrusivePointer<IKRPropertyContainer> a(PropertyMapFactory().Create(Name("a"), 0));
    KRIntrusivePointer<IKRPropertyContainer> b(PropertyMapFactory().Create(Name("b"), 0));
    // The same object may be held under two ids. Only the third Add meets an id already in use: it
    // reports once and puts b in the place of a.
    registry.Add(Name("one"), a.Get());
    registry.Add(Name("two"), a.Get());
    registry.Add(Name("one"), b.Get());
    ASSERT_EQ(world.log.texts.size(), 1u);
    EXPECT_EQ(world.log.texts[0], EntityDescriptionRegistry::kDuplicateIdText);
    KRIntrusivePointer<IKRPropertyContainer> got;
    registry.Get(got, Name("one"));
    EXPECT_EQ(got.Get(), b.Get());
    // It was 3 before the replacement, which must give up the reference held under "one".
    EXPECT_EQ(a->GetRefCount(), 2); // ours and "two"

    registry.ListDescriptions(*target);
    KRPropertyVector* list = DescriptionList(*target);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(list->ElementAt(i)->typeCode, 16);
    }
    registry.Clear();
    EXPECT_EQ(registry.GetCount(), 0u);
}

// A remap map: "Redirection" with one element per (from, to); a null to leaves "To" out.
KRIntrusivePointer<IKRPropertyContainer>
RemapMap(const std::vector<std::pair<const char*, const char*>>& pairs) {
    PropertyMapFactory factory;
    KRIntrusivePointer<IKRPropertyContainer> map(factory.Create(Name("remaps"), 0));
    // The list and its elements are created with new and handed straight on, elements to the list
    // and the list to the map, so nothing is released here.
    auto* list = new KRPropertyVector();
    for (const auto& [from, to] : pairs) {
        IKRPropertyContainer* element = factory.Create(Name("pair"), 0);
        KRPropertyMap::SetUnicodeString(*element, StringToken("From"), WideText(from));
        if (to != nullptr) {
            KRPropertyMap::SetUnicodeString(*element, StringToken("To"), WideText(to));
        }
        // Type code 16 marks an object reference, the same code the description list shows for its
        // elements.
        list->AppendValue(16, MakeRefObjectValue(element));
    }
    KRPropertyMap::SetObject(*map, StringToken("Redirection"), list);
    return map;
}

std::string Narrow(const KRUnicodeString& text) {
    KRString narrow;
    narrow.AssignWide(text.CStr());
    return narrow.CStr();
}

// The name as the table leaves it, with "!" when the table answered true.
std::string Looked(const MaterialRemapTable& table, const char* name) {
    KRUnicodeString text = WideText(name);
    // Lookup rewrites text even when it answers false, so the name and the answer are both part of
    // the result.
    const bool whole = table.Lookup(text);
    return Narrow(text) + (whole ? "!" : "");
}

TEST(MaterialRemapTable, OnePairPerFromAndTheStemGoesFirst) {
    // Five elements but four pairs, as "Materials/rock" appears twice. The table for
    // "Materials/rock.krmat" works in two steps: the stem "Materials/rock" becomes
    // "Materials/granite", then "Materials/granite.krmat" is found as a whole name and becomes
    // "Materials/basalt.krmat".
    const auto map = RemapMap({{"Materials/rock", "Materials/old"},
                               {"Materials/sand", nullptr},
                               {"Materials/rock", "Materials/granite"},
                               {"Materials/full.krmat", "Materials/other.krmat"},
                               {"Materials/granite.krmat", "Materials/basalt.krmat"}});
    MaterialRemapTable table(map.Get());
    EXPECT_EQ(table.GetPairs().size(), 4u);
    // Names are matched with case although the extension is not. After a stem hit the extension is
    // put back in lower case, so "Materials/sand.KRMAT" with its empty target ends as ".krmat".
    const std::vector<std::pair<const char*, const char*>> cases = {
        // A later pair of the same from wins; a missing to is the empty name.
        {"Materials/rock", "Materials/granite!"},
        {"Materials/sand", "!"},
        // The stem's hit goes on to the whole-name pass with the new name.
        {"Materials/rock.krmat", "Materials/basalt.krmat!"},
        // A stem hit whose new name has no pair answers false, renamed.
        {"Materials/sand.KRMAT", ".krmat"},
        // The extension is found in any case and everything after it is dropped.
        {"Materials/rock.KrMat.old", "Materials/basalt.krmat!"},
        // A stem miss answers false at once: no whole-name pass.
        {"Materials/full.krmat", "Materials/full.krmat"},
        {"Materials/ROCK.KRMAT", "Materials/ROCK.KRMAT"},
        {"Materials/ROCK", "Materials/ROCK"},
        {"Materials/grass.krmat", "Materials/grass.krmat"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(Looked(table, name), expected) << name;
    }
    // A pair with an empty target is still a pair, distinct from having none.
    ASSERT_NE(table.Find(Name("Materials/sand")), nullptr);
    EXPECT_EQ(table.Find(Name("Materials/none")), nullptr);
}

TEST(MaterialRemapTable, WithoutRedirectionOrMapTheTableRenamesNothing) {
    PropertyMapFactory factory;
    KRIntrusivePointer<IKRPropertyContainer> bare(factory.Create(Name("bare"), 0));
    // A map without the "Redirection" list and a null map both give an empty table, and such a
    // table can still be filled through Set.
    MaterialRemapTable fromBare(bare.Get());
    MaterialRemapTable fromNull(nullptr);
    EXPECT_EQ(Looked(fromBare, "Materials/rock"), "Materials/rock");
    EXPECT_EQ(Looked(fromNull, "Materials/rock.krmat"), "Materials/rock.krmat");
    // Pairs added unsorted are still found.
    fromNull.Set(Name("b"), Name("B"), false);
    // Added as b, a, c, so a lookup that trusted the order of insertion to be sorted could miss
    // one.
    fromNull.Set(Name("a"), Name("A"), false);
    fromNull.Set(Name("c"), Name("C"), false);
    EXPECT_EQ(Looked(fromNull, "a"), "A!");
    EXPECT_EQ(Looked(fromNull, "c"), "C!");
}

TEST(MaterialRemapTable, TheDatabaseWalksTheTablesWithTheNameEachLeaves) {
    SystemWorld world;
    ResourceDatabase& database = world.Database();
    // The source map is local to the lambda; only the finished table is passed to the database.
    auto table = [](const std::vector<std::pair<const char*, const char*>>& pairs) {
        const auto map = RemapMap(pairs);
        return KRIntrusivePointer<MaterialRemapTable>(new MaterialRemapTable(map.Get()));
    };
    database.AppendMaterialRemaps(table({{"Rock", "Stone"}, {"Moss", "Lichen"}}));
    // "Rock.krmat" becomes Stone.krmat in the first table and Slate.krmat here, so this table's
    // own "Rock.krmat" pair is not used. "Moss" stops at Lichen; a walk that went on would end at
    // Fern. "Tree.krmat" stays, because its stem "Tree" has no pair in either table.
    database.AppendMaterialRemaps(table({{"Stone", "Slate"},
                                         {"Rock.krmat", "Never.krmat"},
                                         {"Lichen", "Fern"},
                                         {"Tree.krmat", "Oak.krmat"}}));
    const std::vector<std::pair<const char*, const char*>> cases = {
        // The first table renames the stem but answers false: the second sees Stone.krmat.
        {"Rock.krmat", "Slate.krmat"},
        // A whole-name hit in the first table ends the walk.
        {"Moss", "Lichen"},
        // The first table's stem miss leaves the name for the second.
        {"Tree.krmat", "Tree.krmat"},
        {"ROCK.KRMAT", "ROCK.KRMAT"},
        {"Other", "Other"},
    };
    for (const auto& [name, expected] : cases) {
        KRUnicodeString path = WideText(name);
        // Works in place and gives no answer here, so the test compares the final name only.
        database.ApplyMaterialRemaps(path);
        EXPECT_EQ(Narrow(path), expected) << name;
    }
}

TEST(MaterialRemapTable, PackageRemapTablesAreReadThroughTheDatabase) {
    SystemWorld world;
    // The table's path comes from the package's name: "Packages/Park.pkg" leads to Park.pmp under
    // Materials. The file has the same shape that RemapMap builds in memory.
    world.folder.Write("data/US/Materials/US/Park.pmp",
                       "<Property type='propertymap'><Property name='Redirection' "
                       "type='propertyvector'><Property type='propertymap'>"
                       "<Property name='From' type='unicodestring' val='Materials/rock'/>"
                       "<Property name='To' type='unicodestring' val='Materials/granite'/>"
                       "</Property></Property></Property>");
    world.Database().AddBundleMaterialRemaps(WideText("Packages/Park.pkg"));
    // Shows that one table was added; the pair inside it is not looked up here.
    EXPECT_EQ(world.Database().GetMaterialRemapCount(), 1u);
}

} // namespace
