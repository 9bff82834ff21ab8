// Input files take their exhibit's overrides when a setting is activated.
#include "InputModeFixture.h"

#include "app/flow/StoryDataReads.h"
#include "input/SettingOverrideRegistry.h"
#include "properties/KRPropertyVector.h"

namespace {

// Plays the source of the current setting and owns the map it hands out. The pointer from
// GetCurrentSettingMap is borrowed, and it is null until SetTypes has run once, since the member
// starts out empty.
class FixedSetting final : public ICurrentSettingMapSource {
public:
    IKRPropertyContainer* GetCurrentSettingMap() override { return map.Get(); }
    // Builds a fresh map on each call, so nothing of the previous setting can leak into the next.
    // The types keep the order of the argument, which matters because a later type wins over an
    // earlier one.
    void SetTypes(std::vector<const char*> types) {
        map = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
        // With no types the key is left out altogether, so the empty case is a setting that lacks
        // ExhibitTypes, not one that holds an empty list.
        if (types.empty()) {
            return;
        }
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (const char* type : types) {
            list->AppendValue(0, MakeTokenValue(StringToken(type)));
        }
        KRPropertyMap::SetObject(*map, StringToken("ExhibitTypes"), list.Get());
    }
    KRIntrusivePointer<KRPropertyMap> map;
};

// A missing key reads as the token "(none)", so a lookup that finds nothing shows up as a failed
// comparison and not as a null dereference.
StringToken TokenIn(const IKRPropertyContainer& map, const char* key) {
    const StringToken* value = map.GetValueOrDefault<StringToken>(StringToken(key), nullptr);
    return value != nullptr ? *value : StringToken("(none)");
}

// A map as the general mode's file is: a cursor, and overrides for two exhibit types.
KRIntrusivePointer<KRPropertyMap> GeneralModeFile() {
    KRIntrusivePointer<KRPropertyMap> file(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*file, StringToken("IdleCursor"), StringToken("General"));
    KRIntrusivePointer<KRPropertyMap> overrides(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMap> meadow(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*meadow, StringToken("IdleCursor"), StringToken("MeadowHand"));
    // The file itself has no such key. Undoing Meadow must therefore remove it, as there is no
    // earlier value to write back.
    KRPropertyMap::SetFloat(*meadow, StringToken("AddedByMeadow"), 2.0f);
    // An override that carries the name of the overrides map. Applied like the other keys, it
    // would put the int 3 where the map was, and later activations would find nothing to apply.
    KRPropertyMap::SetInt(*meadow, StringToken("SettingOverrides"), 3);
    KRIntrusivePointer<KRPropertyMap> snow(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*snow, StringToken("IdleCursor"), StringToken("SnowHand"));
    KRPropertyMap::SetMapValue(*overrides, StringToken("Meadow"), meadow.Get());
    KRPropertyMap::SetMapValue(*overrides, StringToken("Snow"), snow.Get());
    // An entry that is not a map still counts as a name, but activating it must leave the file at
    // its defaults.
    KRPropertyMap::SetInt(*overrides, StringToken("NotAMap"), 4);
    KRPropertyMap::SetMapValue(*file, StringToken("SettingOverrides"), overrides.Get());
    return file;
}

class SettingOverridesTest : public ::testing::Test {
protected:
    SettingOverridesTest() : registry(&setting), loader(&files, &registry) {
        // The temporary returned by GeneralModeFile dies at the end of this statement; the shelf's
        // pointer holds its own reference by then and keeps the map alive.
        files.maps[UnicodeStringToken(u"Input/GeneralMode.xml")] =
            KRIntrusivePointer<IKRPropertyContainer>(GeneralModeFile().Get());
        KRPropertyMap::SetStringToken(files.Map(u"Input/Plain.xml"), StringToken("IdleCursor"),
                                      StringToken("Plain"));
        // Both maps must be on the shelf before this point, because the loader reads from it and
        // the registry learns of the overrides through the loading.
        general = loader.Load(UnicodeStringToken(u"Input/GeneralMode.xml"));
        plain = loader.Load(UnicodeStringToken(u"Input/Plain.xml"));
    }
    // Switches the setting without a message bus. The types go in first, as the registry works
    // from what the setting holds at the moment it is applied.
    void Activate(std::vector<const char*> types) {
        setting.SetTypes(std::move(types));
        registry.ApplyForCurrentSetting();
    }

    // The order of the members matters: the registry keeps the address of the setting, and the
    // loader those of the shelf and the registry, so they are built after them and destroyed
    // before them.
    FileShelf files;
    FixedSetting setting;
    SettingOverrideRegistry registry;
    ConfigMapLoader loader;
    KRIntrusivePointer<IKRPropertyContainer> general;
    KRIntrusivePointer<IKRPropertyContainer> plain;
};

TEST_F(SettingOverridesTest, AnExhibitsOverrideAppliesAndGoesWithTheSettingThatBroughtIt) {
    ASSERT_NE(general.Get(), nullptr);
    EXPECT_EQ(loader.Load(UnicodeStringToken(u"Input/Missing.xml")).Get(), nullptr);
    // Every override name is filed, maps or not; only maps ever apply.
    EXPECT_EQ(registry.GetNameCount(), 3u);
    Activate({"Meadow"});
    EXPECT_EQ(TokenIn(*general, "IdleCursor"), StringToken("MeadowHand"));
    float added = 0.0f;
    EXPECT_TRUE(KRPropertyMap::GetFloat(*general, StringToken("AddedByMeadow"), added));
    // An override never replaces the overrides themselves.
    IKRPropertyContainer* overrides = story_data::MapAt(*general, StringToken("SettingOverrides"));
    ASSERT_NE(overrides, nullptr);
    // Twice in a row: restored and applied again, the defaults captured once.
    Activate({"Meadow"});
    EXPECT_EQ(TokenIn(*general, "IdleCursor"), StringToken("MeadowHand"));
    // The captured defaults lie in the overrides map itself, beside the exhibit types. Had the
    // second activation captured them anew from the overridden file, this would read MeadowHand.
    IKRPropertyContainer* defaults = story_data::MapAt(*overrides, StringToken("Default"));
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(TokenIn(*defaults, "IdleCursor"), StringToken("General"));
    // A setting without the type brings the file's own values back, and the added key goes.
    Activate({"Desert"});
    EXPECT_EQ(TokenIn(*general, "IdleCursor"), StringToken("General"));
    EXPECT_FALSE(KRPropertyMap::GetFloat(*general, StringToken("AddedByMeadow"), added));
    EXPECT_EQ(TokenIn(*plain, "IdleCursor"), StringToken("Plain"));
}

// Types are applied in list order on top of one another, so with Meadow then Snow the cursor ends
// as SnowHand, and the reverse order ends as MeadowHand.
TEST_F(SettingOverridesTest, TheLaterExhibitTypeWinsAndNoTypesMeanTheDefaults) {
    Activate({"Meadow", "Snow"});
    EXPECT_EQ(TokenIn(*general, "IdleCursor"), StringToken("SnowHand"));
    Activate({"Snow", "Meadow"});
    EXPECT_EQ(TokenIn(*general, "IdleCursor"), StringToken("MeadowHand"));
    Activate({"NotAMap"});
    EXPECT_EQ(TokenIn(*general, "IdleCursor"), StringToken("General"));
    // Meadow is applied first so that the empty setting after it has something to undo.
    Activate({"Meadow"});
    Activate({});
    EXPECT_EQ(TokenIn(*general, "IdleCursor"), StringToken("General"));
}

// A file may write defaults of its own for some keys. The others an override replaces come back
// as loaded: taking them out would leave the handlers without the file's value.
TEST_F(SettingOverridesTest, AFilesOwnDefaultsKeepTheirValuesAndTheKeysTheyLackComeBackAsLoaded) {
    KRPropertyMap& file = files.Map(u"Input/OwnDefaults.xml");
    KRPropertyMap::SetStringToken(file, StringToken("IdleCursor"), StringToken("Loaded"));
    KRPropertyMap::SetFloat(file, StringToken("Speed"), 1.0f);
    KRIntrusivePointer<KRPropertyMap> overrides(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMap> meadow(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*meadow, StringToken("IdleCursor"), StringToken("MeadowHand"));
    KRPropertyMap::SetFloat(*meadow, StringToken("Speed"), 5.0f);
    KRIntrusivePointer<KRPropertyMap> own(new KRPropertyMap());
    // The file's own default differs from the loaded cursor "Loaded", so the test can tell which
    // of the two comes back. Speed is left out here on purpose: its 1.0 has to be taken from the
    // file as loaded.
    KRPropertyMap::SetStringToken(*own, StringToken("IdleCursor"), StringToken("General"));
    KRPropertyMap::SetMapValue(*overrides, StringToken("Meadow"), meadow.Get());
    KRPropertyMap::SetMapValue(*overrides, StringToken("Default"), own.Get());
    KRPropertyMap::SetMapValue(file, StringToken("SettingOverrides"), overrides.Get());
    const KRIntrusivePointer<IKRPropertyContainer> loaded =
        loader.Load(UnicodeStringToken(u"Input/OwnDefaults.xml"));
    ASSERT_NE(loaded.Get(), nullptr);
    const auto speed = [&] {
        // The start value matches neither expected speed, so a Speed key that was taken out fails
        // the checks.
        float value = -1.0f;
        KRPropertyMap::GetFloat(*loaded, StringToken("Speed"), value);
        return value;
    };
    // The second round shows that the first restore left the defaults intact for another use.
    for (int round = 0; round < 2; ++round) {
        // The type stands twice in one list. The second pass must not take the values the first
        // one wrote for defaults, or Speed would stay at 5.
        Activate({"Meadow", "Meadow"});
        EXPECT_EQ(TokenIn(*loaded, "IdleCursor"), StringToken("MeadowHand"));
        EXPECT_EQ(speed(), 5.0f);
        Activate({});
        EXPECT_EQ(TokenIn(*loaded, "IdleCursor"), StringToken("General"));
        EXPECT_EQ(speed(), 1.0f);
    }
}

TEST_F(SettingOverridesTest, TheInputConfigurationAppliesThemAndRefreshesItsHandlers) {
    InputConfigurationServices services;
    KRMessageManager bus;
    RecordingMaker maker;
    services.messages = &bus;
    services.resources = &files;
    services.setting = &setting;
    services.handlerMaker = &maker;
    InputConfiguration input(services);
    IKRPropertyContainer* file = input.GetInputFile(static_cast<int32_t>(InputFile::GeneralMode));
    // The configuration and the fixture's loader share the shelf, and this equality lets the test
    // follow one map through both.
    ASSERT_EQ(file, general.Get());
    // The general mode's idle cursor reads this very map.
    const RecordingHandler* cursor = nullptr;
    for (const auto& handler : input.GetOwnedHandlers()) {
        const auto* recording = dynamic_cast<const RecordingHandler*>(handler.Get());
        // The handler is found by the identity of its settings map, which proves that it reads the
        // very container the overrides change.
        if (recording != nullptr && recording->settings == file) {
            cursor = recording;
        }
    }
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->name, "IdleCursorHandler");
    // The fixture's Activate is not used here: setting the types alone changes nothing in the
    // file, and the message below has to make the configuration apply them.
    setting.SetTypes({"Meadow"});
    KRMessage activated(MsgType::SettingActivated);
    bus.Send(&activated);
    EXPECT_EQ(TokenIn(*file, "IdleCursor"), StringToken("MeadowHand"));
    // One activation gives one refresh, so the handler picks up the new values without being
    // rebuilt.
    EXPECT_EQ(cursor->refreshes, 1);
}

} // namespace
