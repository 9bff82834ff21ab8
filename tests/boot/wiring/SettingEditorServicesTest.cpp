/*
 * Checks how an animal's chosen parts and patterns turn into active texture operations and morph
 * weights. The fixture builds a layout, the animal's selection and a "Coat" texture description as
 * property maps in memory, and the services find the layout by name through the fixture's file
 * map. One test reads the outcome from the "Active" flags of operation maps it shares with the
 * description, the other from a selection object that the services create and then fill.
 */
#include "PropertyMapFiles.h"

#include "boot/progression/SettingEditorServices.h"
#include "progression/economy/ProgressionData.h"
#include "progression/editor/EditorData.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"

#include <gtest/gtest.h>

namespace {

// Both halves of a pair are stored as string tokens, so flags, numbers and lists have to be added
// to the returned map afterwards.
KRIntrusivePointer<IKRPropertyContainer>
Tokens(std::initializer_list<std::pair<const char*, const char*>> entries) {
    KRIntrusivePointer<IKRPropertyContainer> map = NewDataMap();
    for (const auto& entry : entries) {
        KRPropertyMap::SetStringToken(*map, StringToken(entry.first), StringToken(entry.second));
    }
    return map;
}

// The list must refer to the given maps and not to copies: the first test looks at base and patch
// after the services have changed them through descs.
KRIntrusivePointer<KRPropertyVector>
Maps(std::initializer_list<KRIntrusivePointer<IKRPropertyContainer>> maps) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& map : maps) {
        AppendListMap(*list, map.Get());
    }
    return list;
}

// Operations start out active, so a flag found false later was switched off by the services.
KRIntrusivePointer<IKRPropertyContainer> Op(const char* name, bool always = false) {
    KRIntrusivePointer<IKRPropertyContainer> op = Tokens({{"Name", name}});
    KRPropertyMap::SetBool(*op, StringToken("Active"), true);
    KRPropertyMap::SetBool(*op, StringToken("AlwaysActive"), always);
    return op;
}

bool Active(const KRIntrusivePointer<IKRPropertyContainer>& op) {
    return ReadBool(*op, StringToken("Active"), false);
}

// A layout with one region: two patterns, each switching one coat layer, and a part with a
// morph; an animal that chose the second pattern and the part.
class SettingEditorServicesTest : public ::testing::Test {
protected:
    // The services receive the address of files while its map is still empty; the layout is added
    // in the body below, before a test makes its first call.
    SettingEditorServicesTest() : services(&files, nullptr, nullptr, nullptr) {
        // Builds one pattern with a single pair: the operation's name, then the name of the
        // texture description that holds it. group("Patched", "Patch") therefore points at the
        // operation "Patch" inside "Coat".
        auto group = [](const char* name, const char* op) {
            KRIntrusivePointer<IKRPropertyContainer> entry = Tokens({{"EditorTextureName", name}});
            KRIntrusivePointer<KRPropertyVector> pairs(new KRPropertyVector());
            pairs->AppendValue(
                KRPropertyType::PropertyPair,
                PropertyPairValue::Wrap(new PropertyPairValue(
                    KRPropertyType::StringToken, MakeTokenValue(StringToken(op)),
                    KRPropertyType::StringToken, MakeTokenValue(StringToken("Coat")))));
            KRPropertyMap::SetObject(*entry, StringToken("EditorTextureList"), pairs.Get());
            return entry;
        };
        // Two names are in play: the animal selects the part as "Tufted", but its weight is later
        // looked up under the morph's name, "Tuft".
        KRIntrusivePointer<IKRPropertyContainer> part = Tokens({{"EditorPartName", "Tufted"}});
        KRPropertyMap::SetMapValue(*part, StringToken("EditorBaseMorph"),
                                   Tokens({{"EditorMorphName", "Tuft"}}).Get());
        KRIntrusivePointer<IKRPropertyContainer> body = Tokens({{"EditorCategoryName", "Body"}});
        KRPropertyMap::SetObject(*body, StringToken("EditorTextureGroupList"),
                                 Maps({group("Plain", "Base"), group("Patched", "Patch")}).Get());
        KRPropertyMap::SetObject(*body, StringToken("EditorPartList"), Maps({part}).Get());
        KRIntrusivePointer<IKRPropertyContainer> layout = NewDataMap();
        KRPropertyMap::SetObject(*layout, StringToken("EditorCategoryList"), Maps({body}).Get());
        // This key has to match the EditorLayoutData token stored in the instance below, or the
        // layout is not found.
        files.maps["layout.xml"] = layout;

        KRIntrusivePointer<IKRPropertyContainer> chosen =
            Tokens({{"AnimalPartSelectionBodyPart", "Body"},
                    {"AnimalPartSelectionMorphPackage", "Tufted"},
                    {"AnimalPartSelectionTexturePackage", "Patched"}});
        KRPropertyMap::SetFloat(*chosen, StringToken("MorphWeight"), 0.4f);
        instance = NewDataMap();
        KRPropertyMap::SetSharedObject(*instance, StringToken("EditorLayoutData"),
                                       UnicodeStringToken(u"layout.xml"));
        KRPropertyMap::SetObject(*instance, StringToken("AnimalPartSelectionList"),
                                 Maps({chosen}).Get());
        KRIntrusivePointer<IKRPropertyContainer> coat = Tokens({{"Name", "Coat"}});
        // The three operations are declared further down, yet they exist already: member
        // initialisers run before the constructor body.
        KRPropertyMap::SetObject(*coat, StringToken("TextureGenOps"),
                                 Maps({base, patch, outline}).Get());
        descs = Maps({coat});
    }

    PropertyMapFiles files;
    SettingEditorServices services;
    KRIntrusivePointer<IKRPropertyContainer> instance;
    KRIntrusivePointer<IKRPropertyContainer> base = Op("Base");
    KRIntrusivePointer<IKRPropertyContainer> patch = Op("Patch");
    KRIntrusivePointer<IKRPropertyContainer> outline = Op("Outline", true);
    KRIntrusivePointer<KRPropertyVector> descs;
};

// The selection names "Patched", whose pair keeps Patch on, while the unchosen "Plain" turns Base
// off. Outline belongs to no pattern and is marked AlwaysActive, so it stays on.
TEST_F(SettingEditorServicesTest, TheChosenPatternsSwitchTheirLayersAndNothingElse) {
    services.AdjustTextureDescs(*descs, *instance->Get(StringToken("EditorLayoutData")),
                                *instance->Get(StringToken("AnimalPartSelectionList")));
    EXPECT_FALSE(Active(base));
    EXPECT_TRUE(Active(patch));
    EXPECT_TRUE(Active(outline));
    // Without a device nothing is generated.
    EXPECT_EQ(services.GenerateTextures(*descs), nullptr);
}

TEST_F(SettingEditorServicesTest, ChosenPartsGiveTheirMorphWeightsAndAMissingLayoutNone) {
    // The result comes as a plain counted base pointer; the unchecked cast below relies on the
    // services creating a MorphSelection.
    KRIntrusivePointer<KRURefCounted> selection = services.CreateMorphSelection();
    ASSERT_NE(selection, nullptr);
    ASSERT_TRUE(services.LoadMorphPackages(*instance, *selection));
    float weight = 0.0f;
    ASSERT_TRUE(
        static_cast<MorphSelection&>(*selection).weights.FindWeight(StringToken("Tuft"), weight));
    EXPECT_FLOAT_EQ(weight, 0.4f);
    // The selection list stays in place, so the failure comes from the missing layout name alone.
    instance->Remove(StringToken("EditorLayoutData"));
    EXPECT_FALSE(services.LoadMorphPackages(*instance, *selection));
}

} // namespace
