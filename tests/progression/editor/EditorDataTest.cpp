/*
 * Checks how the editor's layout data and an animal's description are read and changed, without a
 * model or preview. The layout is either loaded through a file table or passed in directly.
 * EditorData then answers lookups by category and name and filters its lists by the animal's age,
 * sex and star flags. The AnimalDescription helpers work on plain property maps, where colours and
 * selections are changed in place. Two tests with 20000 entries each check that lookups and copies
 * go by name, with the first entry of a name winning.
 */
#include "EditorTestSupport.h"

#include "ui/GUIImageProvider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Sets the three flags that decide which editor entries an animal is offered. Both false for baby
// and female means an adult male.
KRIntrusivePointer<IKRPropertyContainer> Animal(bool baby, bool female, bool star) {
    KRIntrusivePointer<IKRPropertyContainer> d = NewDataMap();
    KRPropertyMap::SetBool(*d, StringToken("IsBabyAnimal"), baby);
    KRPropertyMap::SetBool(*d, StringToken("IsFemaleAnimal"), female);
    KRPropertyMap::SetBool(*d, StringToken("IsStarAnimal"), star);
    return d;
}

TEST(EditorAvailability, EachFlagOffersTheEntryOnlyToTheAnimalsItAllows) {
    struct Row {
        const char* flag;
        // adult male, adult female, baby male, star adult male
        bool offered[4];
    };
    // The columns follow the order of the animals array below, so the two must be changed
    // together. The three disabling flags for babies, females and males take away the kind they
    // name, and AdultDisable leaves just the baby. IsStarAnimal works the other way round: it
    // keeps the entry for star animals.
    const Row rows[] = {
        {"BabyDisable", {true, true, false, true}},
        {"AdultDisable", {false, false, true, false}},
        {"FemaleDisable", {true, false, true, true}},
        {"MaleDisable", {false, true, false, false}},
        {"IsStarAnimal", {false, false, false, true}},
        {"", {true, true, true, true}},
    };
    const KRIntrusivePointer<IKRPropertyContainer> animals[4] = {
        Animal(false, false, false), Animal(false, true, false), Animal(true, false, false),
        Animal(false, false, true)};
    for (const Row& row : rows) {
        // The row with an empty flag becomes an entry without flags, which is offered to everyone
        // in the table.
        KRIntrusivePointer<IKRPropertyContainer> entry =
            row.flag[0] != 0 ? BoolMap({row.flag}) : NewDataMap();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(IsEditorEntryAvailable(*entry, *animals[i]), row.offered[i])
                << row.flag << " animal " << i;
        }
    }
}

class EditorDataFixture : public ::testing::Test {
protected:
    EditorDataFixture() {
        KRIntrusivePointer<IKRPropertyContainer> layout = NewDataMap();
        // An adult who is no star may have Big and Small but not Star; a baby loses Big and Plain
        // as well. Tail has a single part that adults may not use, so its filtered list can become
        // empty.
        SetList(*layout, "EditorCategoryList",
                MapList({Category("Head",
                                  {Part("Big", "HeadBig", 0.8f, "Horn", {"BabyDisable"}),
                                   Part("Small", "HeadSmall", 0.5f),
                                   Part("Star", "", 0.0f, "", {"IsStarAnimal"})},
                                  {Group("Plain", {{"Base", "Body"}}, {"BabyDisable"}),
                                   Group("Spots", {{"Spots", "Body"}})}),
                         Category("Tail", {Part("Long", "", 0.0f, "", {"AdultDisable"})}, {})}));
        KRIntrusivePointer<IKRPropertyContainer> voice =
            TokenMap({{"EditorUIVoiceSoundSwitch", "Lion"}});
        KRIntrusivePointer<IKRPropertyContainer> option = NewDataMap();
        // The option's type is 2 although it is the first in the list. A lookup for 2 that finds
        // it therefore goes by type and not by position.
        KRPropertyMap::SetInt(*option, StringToken("EditorVoiceOptionType"), 2);
        SetList(*option, "EditorVoiceOptionPerformanceList", MapList({NewDataMap()}));
        SetList(*voice, "EditorVocalPerformanceSoundList", MapList({option}));
        SetMap(*layout, "EditorVocalPerformanceData", voice);
        files.maps["editor/lion.xml"] = layout;
        description = Animal(false, false, false);
        KRPropertyMap::SetSharedObject(*description, StringToken("EditorLayoutData"),
                                       UnicodeStringToken(u"editor/lion.xml"));
        SetList(*description, "AnimalPartSelectionList",
                MapList({Selection("Head", "Big", "Plain")}));
    }

    FileTable files;
    KRIntrusivePointer<IKRPropertyContainer> description;
};

TEST_F(EditorDataFixture, LookupsFollowTheLayoutAndMissOnUnknownNames) {
    const EditorData data(&files, UnicodeStringToken(u"editor/lion.xml"));
    ASSERT_TRUE(data.IsLoaded());
    EXPECT_EQ(std::string(data.GetPartMorphName(StringToken("Head"), StringToken("Big")).CStr()),
              "HeadBig");
    EXPECT_FLOAT_EQ(data.GetPartMorphLevel(StringToken("Head"), StringToken("Small")), 0.5f);
    EXPECT_EQ(
        std::string(data.GetPartAttachmentName(StringToken("Head"), StringToken("Big")).CStr()),
        "Horn");
    EXPECT_EQ(data.FindPart(StringToken("Head"), StringToken()), nullptr);
    EXPECT_EQ(data.FindPart(StringToken("Ears"), StringToken("Big")), nullptr);
    // Star has no morph, so its level is 0. Unlike the lists of a missing layout, this is a plain
    // value that a caller cannot tell from a real weight of zero.
    EXPECT_FLOAT_EQ(data.GetPartMorphLevel(StringToken("Head"), StringToken("Star")), 0.0f);
    EXPECT_EQ(std::string(data.GetVoiceSoundSwitch().CStr()), "Lion");
    ASSERT_NE(data.GetVoicePerformances(2), nullptr);
    EXPECT_EQ(data.GetVoicePerformances(2)->Count(), 1);
    EXPECT_EQ(data.GetVoicePerformances(3), nullptr);
    EXPECT_EQ(data.GetColorPalette(), nullptr);
    EXPECT_EQ(FormatEditorImageUrl(12), "img://editor/12");

    // A path that is not in the table leaves the object usable but unloaded. Lists come back null
    // and the index is -1, so callers have to test for null before they count.
    const EditorData missing(&files, UnicodeStringToken(u"editor/none.xml"));
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_EQ(missing.GetCategoryList(), nullptr);
    EXPECT_EQ(missing.GetPartList(StringToken("Head"), *description), nullptr);
    EXPECT_EQ(missing.IndexOfSelectedPart(*description, StringToken("Head"), StringToken("Head")),
              -1);
}

TEST_F(EditorDataFixture, TheSelectedIndexIsLostWhenTheAnimalBecomesABaby) {
    const EditorData data(&files, UnicodeStringToken(u"editor/lion.xml"));
    const StringToken head("Head");
    // Two and not three, because Star is filtered out for this animal.
    EXPECT_EQ(data.GetPartList(head, *description)->Count(), 2);
    EXPECT_EQ(data.IndexOfSelectedPart(*description, head, head), 0);
    EXPECT_EQ(data.IndexOfSelectedTexture(*description, head, head), 0);
    // Big and Plain are no longer offered to a baby, so the index becomes -1 although the stored
    // selection has not changed. Callers must handle -1 after a change of age.
    KRPropertyMap::SetBool(*description, StringToken("IsBabyAnimal"), true);
    EXPECT_EQ(data.IndexOfSelectedPart(*description, head, head), -1);
    EXPECT_EQ(data.IndexOfSelectedTexture(*description, head, head), -1);
    EXPECT_EQ(data.GetTextureGroupList(head, *description)->Count(), 1);
    // Every tail part is for babies alone.
    EXPECT_EQ(data.GetPartList(StringToken("Tail"), *description)->Count(), 1);
    KRPropertyMap::SetBool(*description, StringToken("IsBabyAnimal"), false);
    // A category whose parts are all filtered out gives an empty list and not null, unlike a
    // layout that failed to load.
    EXPECT_EQ(data.GetPartList(StringToken("Tail"), *description)->Count(), 0);
}

TEST(AnimalDescriptionColors, LayerColoursAreClampedAndOnlyIdsInsideTheListCount) {
    KRIntrusivePointer<IKRPropertyContainer> d = NewDataMap();
    SetList(*d, "TextureColorIDList",
            ColorList({Vector3(0.8f, 0.5f, 0.1f), Vector3(0.2f, 0.2f, 0.2f)}));
    // The op's own vector is added to the listed colour and the sum is kept within 0 and 1. Red is
    // 0.8 + 0.5 = 1.3, cut to 1.0; green is 0.5 - 0.7 = -0.2, raised to 0.0; blue stays at 0.1.
    KRIntrusivePointer<IKRPropertyContainer> inside = Op("A", 0, Vector3(0.5f, -0.7f, 0.0f));
    // The list has two colours, so id 2 is the first one past its end. Together with -1 it covers
    // both edges of the range check.
    KRIntrusivePointer<IKRPropertyContainer> atCount = Op("B", 2);
    KRIntrusivePointer<IKRPropertyContainer> negative = Op("C", -1);
    // A value that no blend could produce, since results stop at 1. Finding 9 afterwards proves
    // that the op was not written to.
    KRPropertyMap::SetVector3(*atCount, StringToken("LayerBlenderColor"), Vector3(9, 9, 9));
    SetList(*d, "TextureGenDescs", MapList({Desc("Body", {inside, atCount, negative})}));

    AnimalDescription::ApplyColorsToOps(*d);
    const Vector3* blended =
        inside->GetValueOrDefault<Vector3>(StringToken("LayerBlenderColor"), nullptr);
    ASSERT_NE(blended, nullptr);
    EXPECT_FLOAT_EQ(blended->x, 1.0f);
    EXPECT_FLOAT_EQ(blended->y, 0.0f);
    EXPECT_FLOAT_EQ(blended->z, 0.1f);
    EXPECT_FLOAT_EQ(
        atCount->GetValueOrDefault<Vector3>(StringToken("LayerBlenderColor"), nullptr)->x, 9.0f);
    // A null pointer here means the key was never created: an op with an invalid id gets no
    // default colour either.
    EXPECT_EQ(negative->GetValueOrDefault<Vector3>(StringToken("LayerBlenderColor"), nullptr),
              nullptr);

    // An index past the list writes nothing anywhere.
    AnimalDescription::SetColor(*d, 2, Vector3(1, 1, 1));
    AnimalDescription::SetColor(*d, -1, Vector3(1, 1, 1));
    EXPECT_EQ(AnimalDescription::GetTextureColorIDList(*d)->Count(), 2);
    Vector3 second;
    ASSERT_TRUE(AnimalDescription::GetColor(*d, 1, second));
    EXPECT_FLOAT_EQ(second.x, 0.2f);

    KRIntrusivePointer<IKRPropertyContainer> other = NewDataMap();
    SetList(*other, "TextureColorIDList",
            ColorList({Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0)}));
    // The source has three colours and the target two. Entries are copied by index as far as the
    // target reaches, and the target does not grow.
    AnimalDescription::CopyTextureColors(*other, *d);
    ASSERT_TRUE(AnimalDescription::GetColor(*d, 1, second));
    EXPECT_FLOAT_EQ(second.y, 1.0f);
    EXPECT_EQ(AnimalDescription::GetTextureColorIDList(*d)->Count(), 2);
}

TEST(AnimalDescriptionLists, AttachmentListIsMadeOnceAndSelectionsCopyByBodyPart) {
    KRIntrusivePointer<IKRPropertyContainer> d = NewDataMap();
    KRIntrusivePointer<KRPropertyVector> first = AnimalDescription::GetOrCreateAttachmentList(*d);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Count(), 0);
    // The same pointer shows that the list was stored on the first call. A fresh list each time
    // would lose what callers append to it.
    EXPECT_EQ(AnimalDescription::GetOrCreateAttachmentList(*d).Get(), first.Get());

    SetList(*d, "AnimalPartSelectionList", MapList({Selection("Head", "Big", "Plain")}));
    KRIntrusivePointer<IKRPropertyContainer> source = NewDataMap();
    KRIntrusivePointer<IKRPropertyContainer> head = Selection("Head", "Small", "Spots");
    KRPropertyMap::SetFloat(*head, StringToken("MorphWeight"), 0.25f);
    SetList(*source, "AnimalPartSelectionList", MapList({head, Selection("Tail", "Long", "")}));
    // Copies just the part name: the texture choice must stay Plain until CopyPartSelections,
    // further down, takes over the texture and the morph weight too.
    AnimalDescription::CopyPartMorphPackages(*source, *d);
    EXPECT_EQ(std::string(AnimalDescription::GetPartMorphPackage(*d, StringToken("Head")).CStr()),
              "Small");
    EXPECT_EQ(std::string(AnimalDescription::GetPartTexturePackage(*d, StringToken("Head")).CStr()),
              "Plain");
    AnimalDescription::CopyPartSelections(*source, *d);
    EXPECT_EQ(std::string(AnimalDescription::GetPartTexturePackage(*d, StringToken("Head")).CStr()),
              "Spots");
    EXPECT_FLOAT_EQ(
        FloatOf(*AnimalDescription::FindPartSelection(*d, StringToken("Head")), "MorphWeight"),
        0.25f);
    // The source has a Tail selection and the target has none. Copying updates the body parts that
    // the target already lists and adds no new ones.
    EXPECT_EQ(AnimalDescription::FindPartSelection(*d, StringToken("Tail")), nullptr);

    AnimalDescription::ResetForNewAnimal(*d);
    EXPECT_FALSE(BoolOf(*d, "IsStarAnimal"));
    // The fallback of 7 tells a slot index that was written as 0 from one that is missing.
    EXPECT_EQ(ReadCount(*d, StringToken("SlotIndex"), 7), 0u);
}

// A layout with thousands of parts, looked up once for each of as many selections: each entry's
// name is read once whatever the number of lookups, and the first entry of a name wins.
TEST(EditorDataLargeLayout, EveryLookupByNameFindsTheFirstEntryAndReadsEachNameOnce) {
    constexpr int kParts = 20000;
    KRIntrusivePointer<KRPropertyVector> parts(new KRPropertyVector());
    KRIntrusivePointer<KRPropertyVector> groups(new KRPropertyVector());
    // Both buffers are reused within a single pass. The longest name, Morph19999, takes 11 bytes
    // with its terminator, so raising kParts leaves ample room in the 32.
    char name[32];
    char morph[32];
    for (int i = 0; i < kParts; ++i) {
        std::snprintf(name, sizeof name, "Part%d", i);
        std::snprintf(morph, sizeof morph, "Morph%d", i);
        AppendListMap(*parts, Part(name, morph, 0.5f).Get());
        std::snprintf(name, sizeof name, "Coat%d", i);
        // Each group's pair carries the group's own name as its second value, so the lookup below
        // can prove that it found the right group and not merely some group.
        AppendListMap(*groups, Group(name, {{"Op", name}}).Get());
    }
    // A second entry of a name, and one without a name, are never what a lookup finds.
    AppendListMap(*parts, Part("Part7", "Late").Get());
    AppendListMap(*parts, Part("").Get());
    KRIntrusivePointer<IKRPropertyContainer> body = TokenMap({{"EditorCategoryName", "Body"}});
    SetList(*body, "EditorPartList", parts);
    SetList(*body, "EditorTextureGroupList", groups);
    KRIntrusivePointer<IKRPropertyContainer> layout = NewDataMap();
    // Head also has a Part7, with another morph, so names must be looked up within their category.
    // The second Body must stay hidden behind the first: its Part1 would otherwise return Shadowed
    // instead of Morph1.
    SetList(*layout, "EditorCategoryList",
            MapList({Category("Head", {Part("Part7", "HeadMorph")}, {}), body,
                     Category("Body", {Part("Part1", "Shadowed")}, {})}));
    const EditorData data(layout);
    const StringToken category("Body");
    for (int i = 0; i < kParts; ++i) {
        std::snprintf(name, sizeof name, "Part%d", i);
        std::snprintf(morph, sizeof morph, "Morph%d", i);
        ASSERT_EQ(std::string(data.GetPartMorphName(category, StringToken(name)).CStr()), morph);
        std::snprintf(name, sizeof name, "Coat%d", i);
        const IKRPropertyContainer* group = data.FindTextureGroup(category, StringToken(name));
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(TextureGroupPairs(group).at(0).second, StringToken(name));
    }
    EXPECT_EQ(std::string(data.GetPartMorphName(StringToken("Head"), StringToken("Part7")).CStr()),
              "HeadMorph");
    // Valid numbers end at 19999, so this is the first name past the end.
    EXPECT_EQ(data.FindPart(category, StringToken("Part20000")), nullptr);
    EXPECT_EQ(data.FindPart(category, StringToken()), nullptr);
    EXPECT_EQ(data.FindPart(StringToken("Tail"), StringToken("Part1")), nullptr);
    EXPECT_EQ(data.FindTextureGroup(StringToken("Head"), StringToken("Coat1")), nullptr);
    // Three categories, both lists of the two looked into, each name once.
    EXPECT_EQ(data.GetNamesIndexed(), uint64_t{3 + (kParts + 2) + kParts + 1});
    // The lists themselves keep their order and every entry.
    const KRIntrusivePointer<IKRPropertyContainer> adult = NewDataMap();
    EXPECT_EQ(data.GetPartList(category, *adult)->Count(), kParts + 2);
}

TEST(EditorDataLargeLayout, SelectionsCopyByBodyPartToTheFirstOfEachAcrossThousands) {
    constexpr int kSelections = 20000;
    KRIntrusivePointer<KRPropertyVector> targets(new KRPropertyVector());
    KRIntrusivePointer<KRPropertyVector> sources(new KRPropertyVector());
    char region[32];
    char part[32];
    for (int i = 0; i < kSelections; ++i) {
        std::snprintf(region, sizeof region, "Region%d", i);
        AppendListMap(*targets, Selection(region, "Old", "OldCoat").Get());
        // The sources run backwards: target 0 is Region0, but source 0 is Region19999. A copy that
        // paired entries by position would give nearly every region the wrong part. The number in
        // the part name matches the region, which makes such a mix-up visible.
        std::snprintf(region, sizeof region, "Region%d", kSelections - 1 - i);
        std::snprintf(part, sizeof part, "New%d", kSelections - 1 - i);
        AppendListMap(*sources, Selection(region, part, "NewCoat").Get());
    }
    // A second selection of a region in the target keeps what it had.
    AppendListMap(*targets, Selection("Region5", "Second", "SecondCoat").Get());
    KRIntrusivePointer<IKRPropertyContainer> to = NewDataMap();
    KRIntrusivePointer<IKRPropertyContainer> from = NewDataMap();
    SetList(*to, "AnimalPartSelectionList", targets);
    SetList(*from, "AnimalPartSelectionList", sources);
    AnimalDescription::CopyPartMorphPackages(*from, *to);
    AnimalDescription::CopyPartSelections(*from, *to);
    for (int i = 0; i < kSelections; ++i) {
        // Reads through the vector that was handed to the map, so the check also depends on the
        // copy changing the existing selections in place instead of putting a new list into the
        // map.
        const IKRPropertyContainer* selection = ListMapAt(*targets, i);
        std::snprintf(part, sizeof part, "New%d", i);
        ASSERT_EQ(ReadToken(*selection, StringToken("AnimalPartSelectionMorphPackage")),
                  StringToken(part));
        ASSERT_EQ(ReadToken(*selection, StringToken("AnimalPartSelectionTexturePackage")),
                  StringToken("NewCoat"));
    }
    const IKRPropertyContainer* second = ListMapAt(*targets, kSelections);
    EXPECT_EQ(ReadToken(*second, StringToken("AnimalPartSelectionMorphPackage")),
              StringToken("Second"));
}

} // namespace
