/*
 * Tests a table that maps material names to override objects, and the resolver that uses it to
 * swap textures. Each SetOverride call adds its object to a fallback list and also enters it under
 * the given names; a name without an entry gets the fallback at the default index. The resolver
 * asks the table for a material's override and, where one applies, puts it into a copy and leaves
 * the original alone. The tests compare objects by identity and use reference counts to show who
 * still holds them.
 */
#include "world/setting/MaterialOverrideTable.h"

#include "tests/world/setting/SetLoadDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using OverrideObject = KRIntrusivePointer<KRURefCounted>;

// Each call makes a new object, so two textures are equal in these tests only if they are the same
// one.
OverrideObject OverrideTexture(const char16_t* name) {
    return OverrideObject(new view_test::FakeTexture(name));
}

// A table whose first set is the default and whose second names the body.
struct BodyTable {
    BodyTable() {
        // An empty name list adds to the fallback list without making an entry. This call has to
        // come first, since the default index starts at 0.
        table.SetOverride(fallback, {});
        table.SetOverride(body, {UnicodeStringToken(u"Body")});
    }
    OverrideObject fallback = OverrideTexture(u"default");
    OverrideObject body = OverrideTexture(u"body");
    MaterialOverrideTable table;
};

TEST(MaterialOverrideTable, NamesAreCutAtTheFirstExactMaterialExtension) {
    BodyTable t;
    struct Case {
        const char16_t* material;
        bool findsBody;
    };
    // The cut is made at the first ".krmat": "Body.krmat.old" becomes "Body", whereas
    // "Bo.krmatdy.krmat" becomes "Bo", which has no entry.
    const Case cases[] = {
        {u"Body", true},
        {u"Body.krmat", true},
        {u"Body.krmat.old", true},
        // The capitalised extension stays: that name has no entry.
        {u"Body.KRMAT", false},
        {u"Bo.krmatdy.krmat", false},
        {u"Tail", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        const OverrideObject found = t.table.FindOverride(UnicodeStringToken(c.material));
        // A miss gives the default texture, not null, because the default index points at the
        // first set.
        EXPECT_EQ(found, c.findsBody ? t.body : t.fallback) << NarrowLoadName(c.material);
    }
    // A name longer than the stack scratch is cut the same way.
    std::u16string longBase(300, u'x');
    t.table.SetOverride(t.body, {UnicodeStringToken(longBase.c_str())});
    EXPECT_EQ(t.table.FindOverride(UnicodeStringToken((longBase + u".krmat").c_str())), t.body);
}

TEST(MaterialOverrideTable, ANameSetAgainTakesTheNewObjectAndKeepsOneEntry) {
    MaterialOverrideTable table;
    const OverrideObject first = OverrideTexture(u"first");
    const OverrideObject second = OverrideTexture(u"second");
    table.SetOverride(first, {UnicodeStringToken(u"Body"), UnicodeStringToken(u"Tail")});
    table.SetOverride(second, {UnicodeStringToken(u"Body")});
    EXPECT_EQ(table.GetEntryCount(), 2u);
    // Both calls add to the fallback list, though the second brings no new name, so the two counts
    // can differ in general and agree here by chance of the numbers.
    EXPECT_EQ(table.GetFallbackCount(), 2u);
    EXPECT_EQ(table.FindOverride(UnicodeStringToken(u"Body")), second);
    EXPECT_EQ(table.FindOverride(UnicodeStringToken(u"Tail")), first);
    // The replaced object is held no longer by the entry, only by the fallback list.
    EXPECT_EQ(first->GetRefCount(), 3);
}

TEST(MaterialOverrideTable, UnknownNamesTakeTheDefaultOnlyWhenItIsInTheList) {
    MaterialOverrideTable empty;
    EXPECT_EQ(empty.FindOverride(UnicodeStringToken(u"Body")), nullptr);

    BodyTable t;
    t.table.SetDefaultIndex(1);
    EXPECT_EQ(t.table.FindOverride(UnicodeStringToken(u"Tail")), t.body);
    // The table holds two sets, so 0 and 1 are the valid indices; 2 is the first one past the end.
    for (const int32_t outside : {2, -1, 1000}) {
        t.table.SetDefaultIndex(outside);
        EXPECT_EQ(t.table.FindOverride(UnicodeStringToken(u"Tail")), nullptr) << outside;
        // Named materials are not affected.
        EXPECT_EQ(t.table.FindOverride(UnicodeStringToken(u"Body")), t.body);
    }
}

TEST(MaterialOverrideTable, AClearedTableAnswersNothingAndFillsAgainFromItsStart) {
    BodyTable t;
    // Moves the index off 0 so that a reset can be seen. If Clear left it at 1, the single set
    // added later would be out of reach and the last lookup would give null.
    t.table.SetDefaultIndex(1);
    t.table.Clear();
    EXPECT_FALSE(t.table.HasFallbacks());
    EXPECT_EQ(t.table.GetEntryCount(), 0u);
    EXPECT_EQ(t.table.FindOverride(UnicodeStringToken(u"Body")), nullptr);
    EXPECT_EQ(t.table.FindOverride(UnicodeStringToken(u"Tail")), nullptr);
    // The next set is the first again, and the default index is back at it.
    const OverrideObject coat = OverrideTexture(u"coat");
    t.table.SetOverride(coat, {UnicodeStringToken(u"Coat")});
    EXPECT_EQ(t.table.GetFallbackCount(), 1u);
    EXPECT_EQ(t.table.FindOverride(UnicodeStringToken(u"Body")), coat);
}

TEST(MaterialOverrideTable, EveryNameIsFoundWhateverTheOrderItWasSetIn) {
    std::vector<std::u16string> names;
    for (int i = 0; i < 200; ++i) {
        // Some names begin with others, such as "Part1" and "Part10", so a lookup has to match the
        // whole name.
        std::string text = "Part" + std::to_string(i);
        names.emplace_back(text.begin(), text.end());
    }
    // The fixed seed keeps the order the same from run to run, so a failure can be repeated.
    std::mt19937 shuffle(7);
    std::shuffle(names.begin(), names.end(), shuffle);
    MaterialOverrideTable table;
    std::vector<OverrideObject> objects;
    for (const std::u16string& name : names) {
        objects.push_back(OverrideTexture(name.c_str()));
        table.SetOverride(objects.back(), {UnicodeStringToken(name.c_str())});
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // Looked up with the extension though set without it, so the search must use the cut name.
        // Objects and names share the same index.
        EXPECT_EQ(table.FindOverride(UnicodeStringToken((names[i] + u".krmat").c_str())),
                  objects[i]);
    }
}

using view_test::FakeMaterial;

TEST(MaterialOverrideResolver, OnlyMaterialsWithADiffuseMapGetACopyWithTheTexture) {
    BodyTable t;
    MaterialOverrideResolver resolver(&t.table);
    KRIntrusivePointer<FakeMaterial> body(
        new FakeMaterial(u"Body.krmat", {"NormalMap", "DiffuseMap"}));
    KRIntrusivePointer<IRenderMaterial> resolved =
        resolver.ResolveMaterial(KRIntrusivePointer<IRenderMaterial>(body.Get()));
    auto* copy = dynamic_cast<FakeMaterial*>(resolved.Get());
    ASSERT_NE(copy, nullptr);
    // The resolver returned a clone of the material, with the override in its diffuse slot alone.
    // The original's slot stays empty, so others that use it see no change.
    EXPECT_EQ(copy->cloneOf, body.Get());
    EXPECT_EQ(copy->TextureNamed("DiffuseMap"), t.body.Get());
    EXPECT_EQ(copy->TextureNamed("NormalMap"), nullptr);
    EXPECT_EQ(body->TextureNamed("DiffuseMap"), nullptr);

    // Without a diffuse map, or without an override, the material stays.
    KRIntrusivePointer<IRenderMaterial> plain(new FakeMaterial(u"Body", {"NormalMap"}));
    EXPECT_EQ(resolver.ResolveMaterial(plain), plain);
    MaterialOverrideTable never;
    MaterialOverrideResolver unset(&never);
    EXPECT_EQ(unset.ResolveMaterial(KRIntrusivePointer<IRenderMaterial>(body.Get())).Get(),
              body.Get());
    // The material was resolved twice, but the empty table gave no override the second time, so
    // just one clone was made.
    EXPECT_EQ(body->clones, 1);
}

TEST(MaterialOverrideResolver, CopiesMadeWhileMappingLiveAsLongAsTheResolver) {
    BodyTable t;
    KRIntrusivePointer<FakeMaterial> body(new FakeMaterial(u"Body", {"DiffuseMap"}));
    KRIntrusivePointer<IRenderMaterial> mapped;
    {
        MaterialOverrideResolver resolver(&t.table);
        // Map returns a raw pointer, and the single reference belongs to the resolver. Without
        // taking its own reference, a caller would be left with a dangling pointer once the
        // resolver is gone.
        IRenderMaterial* copy = resolver.Map(body.Get());
        ASSERT_NE(copy, body.Get());
        EXPECT_EQ(copy->GetRefCount(), 1);
        mapped.AssignFrom(copy);
    }
    // The count went from 1 to 2 with the assignment and back to 1 when the resolver let go. The
    // original is also at 1, so neither the resolver nor the living copy keeps a reference to it.
    EXPECT_EQ(mapped->GetRefCount(), 1);
    EXPECT_EQ(body->GetRefCount(), 1);
}

} // namespace
