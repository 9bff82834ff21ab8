/*
 * Drives the animal editor screen through bus messages alone and checks what it does to its movie,
 * the animal model, the session and the other services. The fakes and two bus listeners write into
 * one shared journal, so a test can compare the order of steps across all of them as a list of
 * lines. A test sets up the model and the templates, builds the screen, activates it, often clears
 * the journal, then sends the message under test. The screen's state carries over between
 * activations, which several tests use to follow a second visit.
 */
#include "ui/screens/AnimalEditorScreen.h"
#include "EditorTestSupport.h"
#include "core/math/ColourConversion.h"
#include "messages/EntityMessages.h"
#include "messages/IntPairMessage.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "ui/HubScreenServices.h"
#include "ui/UIItemInfoProvider.h"
#include "ui/UIStateMachine.h"
#include "ui/screens/ExhibitHubScreens.h"
#include "ui/screens/ScreenMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace {

using editor_test::FakeModel;
using screen_test::Journal;

// Writes the messages addressed to the edited animal.
class TargetListener final : public KRUListener {
public:
    // The subscription is for messages addressed to FakeModel::kTarget. The other listener does
    // not take TriggerBouncyScale, so a line "to animal TriggerBouncyScale" shows that the message
    // was sent to the animal itself.
    TargetListener(KRMessageManager* bus, Journal* journal) : KRUListener(bus), m_journal(journal) {
        bus->SubscribeTarget(FakeModel::kTarget, MsgType::TriggerBouncyScale, this);
    }
    void OnMessage(KRMessage* message) override {
        m_journal->lines.push_back("to animal " + screen_test::TypeName(message->GetTypeId()));
    }

private:
    Journal* m_journal;
};

// Writes the sends the editor makes, with what each carries that matters here.
class EditorListener final : public KRUListener {
public:
    // Only the types in this list reach the journal from the bus. A new message that a test should
    // see has to be added here, or its absence from an expected list proves nothing.
    EditorListener(KRMessageManager* bus, Journal* journal) : KRUListener(bus), m_journal(journal) {
        for (const int32_t type :
             {MsgType::OpenGUI, MsgType::CloseGUI, MsgType::SetInputMode,
              MsgType::ActivateMusicPackage, MsgType::DeactivateMusicPackage,
              MsgType::SwitchCameraView, MsgType::SwitchToSnapshotButtonMode,
              MsgType::SwitchToSnapshotFullBodyMode, MsgType::RevertFromSnapshotMode,
              MsgType::SwitchToColorPickerCamera, MsgType::SetAnimalInSlot,
              MsgType::SetEditedAnimalID, MsgType::ActivateFamilyHubScreen,
              MsgType::ActivateExhibitHubScreen, MsgType::ActivateAnimalGalleryScreen,
              MsgType::LoadTerravueAchievements}) {
            bus->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        std::string line = screen_test::TypeName(message->GetTypeId());
        // The first class that fits decides what is written after the type name: a GUI name, a
        // token, a pair as "first,second" or a guid. The property map is tried last, and a message
        // that fits none is written as its bare type name.
        if (const auto* gui = dynamic_cast<KRGUIMessage*>(message)) {
            line += std::string(" ") + gui->GetGUIName().CStr();
        } else if (const auto* token = dynamic_cast<StringTokenMessage*>(message)) {
            line += std::string(" ") + token->GetValue().CStr();
        } else if (const auto* pair = dynamic_cast<IntPairMessage*>(message)) {
            line +=
                " " + std::to_string(pair->GetFirst()) + "," + std::to_string(pair->GetSecond());
        } else if (const auto* guid = dynamic_cast<GuidMessage*>(message)) {
            line += " " + std::to_string(guid->GetGUID());
        } else if (KRPropertyMap* payload = screen_messages::PayloadOf(message)) {
            const StringToken none;
            const uint32_t zero = 0;
            // A null default tells an absent key from an empty one: without the key the lookup
            // returns null and nothing is added to the line.
            if (const StringToken* music = payload->GetValueOrDefault<StringToken>(
                    StringToken("MusicPackageName"), nullptr)) {
                line += std::string(" ") + music->CStr();
            }
            if (payload->GetValueOrDefault<uint32_t>(StringToken("InputMode"), nullptr)) {
                // Written as mode and player, as in "SetInputMode 25,0". A message without a
                // PlayerID also reads as player 0 here.
                line += " " +
                        std::to_string(*payload->GetValueOrDefault<uint32_t>(
                            StringToken("InputMode"), &zero)) +
                        "," +
                        std::to_string(
                            *payload->GetValueOrDefault<uint32_t>(StringToken("PlayerID"), &zero));
            }
            (void)none;
        }
        m_journal->lines.push_back(line);
    }

private:
    Journal* m_journal;
};

class AnimalEditorTest : public ::testing::Test {
protected:
    // The fakes and the listeners get the same journal, which is what makes the order between,
    // say, a session call and a movie call checkable.
    AnimalEditorTest()
        : movie("AnimalEditorScreen", &journal), model(&journal), session(&journal),
          families(&journal), thumbnails(&journal), voice(&journal), itemInfo(&unlocks, nullptr),
          listener(&bus, &journal), target(&bus, &journal) {
        directory.movies["AnimalEditorScreen"] = &movie;
        // The machine starts with a single state and no transitions, so leaving the editor leads
        // nowhere unless a test adds some.
        machine.AddState(1, 1);
        machine.EndState();
        machine.SetState(1);
    }

    // Kept out of the constructor so that a test can fill the model, the templates and the saved
    // animals first. Calling it again replaces the screen: the new one is constructed before the
    // old one is destroyed, so for a moment both exist on the same bus.
    void Build() {
        AnimalEditorScreen::Services services;
        services.gui = &directory;
        services.families = &families;
        services.session = &session;
        services.itemInfo = &itemInfo;
        services.snapshots = &snapshots;
        services.random = &draws;
        services.voice = &voice;
        services.thumbnails = &thumbnails;
        services.states = &machine;
        services.saved = &saved;
        services.exported = &exported;
        services.ids = &ids;
        screen = std::make_unique<AnimalEditorScreen>(&bus, &model, services);
    }

    // Wraps the payload in a property-map message and holds it until the send returns. The typed
    // helpers below each build a map with one key and go through here.
    void Send(int32_t type, KRPropertyMap* payload = nullptr) {
        KRIntrusivePointer<KRPropertyMapMessage> message(new KRPropertyMapMessage(type, payload));
        bus.Send(message.Get());
    }
    void SendPlain(int32_t type) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        bus.Send(message.Get());
    }
    void SendGuid(int32_t type, uint32_t guid) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*payload, StringToken("GUID"), guid);
        Send(type, payload.Get());
    }
    void SendToken(int32_t type, const char* key, const char* value) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken(key), StringToken(value));
        Send(type, payload.Get());
    }
    void SendInt(int32_t type, const char* key, int32_t value) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetInt(*payload, StringToken(key), value);
        Send(type, payload.Get());
    }
    void SendFloat(int32_t type, const char* key, float value) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetFloat(*payload, StringToken(key), value);
        Send(type, payload.Get());
    }
    // Both ends are part of the range: SendIcons(0, 3) asks for icons 0, 1, 2 and 3.
    void SendIcons(int32_t first, int32_t max) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetInt(*payload, StringToken("MinValueInt"), first);
        KRPropertyMap::SetInt(*payload, StringToken("MaxValueInt"), max);
        Send(MsgType::AnimalEditorPrepareIcons, payload.Get());
    }
    void Activate() { SendPlain(MsgType::ActivateAnimalEditor); }

    // The journal's lines that start with one of the prefixes, in order.
    std::vector<std::string> Lines(std::vector<std::string> prefixes) const {
        std::vector<std::string> out;
        for (const std::string& line : journal.lines) {
            for (const std::string& prefix : prefixes) {
                // A prefix must match at the start of the line, so "call" picks up each movie call
                // and "Activate" also picks up ActivateMusicPackage. The break keeps a line that
                // fits two prefixes from being listed twice.
                if (line.rfind(prefix, 0) == 0) {
                    out.push_back(line);
                    break;
                }
            }
        }
        return out;
    }
    // Unlike Lines, this compares whole lines: "session mute" does not count a longer line that
    // starts the same way.
    int32_t Count(const std::string& line) const {
        return static_cast<int32_t>(std::count(journal.lines.begin(), journal.lines.end(), line));
    }
    StringToken Token(const char* key) const {
        const StringToken none;
        return *model.animal->GetValueOrDefault<StringToken>(StringToken(key), &none);
    }
    // The odd default marks a missing key. Zero would not do, since 0 is a value the traits really
    // take.
    uint32_t Unsigned(const char* key) const {
        const uint32_t none = 12345;
        return *model.animal->GetValueOrDefault<uint32_t>(StringToken(key), &none);
    }
    float Float(const char* key) const {
        const float none = -1.0f;
        return *model.animal->GetValueOrDefault<float>(StringToken(key), &none);
    }

    // A head category with five morphing parts, a tail with two textures.
    void AddCategories() {
        EditorCategory head;
        head.name = StringToken("Head");
        head.icon = StringToken("HeadIcon");
        head.displayName = KRUnicodeString(u"Head");
        head.cameraView = StringToken("HeadView");
        model.categories.push_back(head);
        for (int32_t i = 0; i < 5; ++i) {
            EditorGridEntry part;
            part.name = StringToken(("p" + std::to_string(i)).c_str());
            part.morphName = StringToken(("m" + std::to_string(i)).c_str());
            model.parts["Head"].push_back(part);
        }
        // The textures are stored under "Head" as well, so this one category serves both the part
        // tests and the texture tests.
        for (const char* name : {"t0", "t1"}) {
            EditorGridEntry texture;
            texture.name = StringToken(name);
            model.textures["Head"].push_back(texture);
        }
        // The chosen part is the last of the list and its weight is 0.25, not the 0.5 that a newly
        // picked part gets. A test can therefore tell a look that was restored from one that was
        // merely chosen again.
        model.Selection("Head").morphPackage = StringToken("p4");
        model.Selection("Head").morphWeight = 0.25f;
        model.Selection("Head").texturePackage = StringToken("t0");
    }

    // Members are built in this order and destroyed in reverse. The bus and the journal come first
    // because the others hold pointers to them, and the screen comes last, so it is gone before
    // anything it uses.
    KRMessageManager bus;
    Journal journal;
    screen_test::RecordingMovie movie;
    screen_test::MovieDirectory directory;
    FakeModel model;
    editor_test::FakeSession session;
    editor_test::FakeFamilies families;
    editor_test::FakeThumbnails thumbnails;
    editor_test::FakeSnapshots snapshots;
    editor_test::FakeVoice voice;
    editor_test::FakeSaved saved;
    editor_test::FakeExported exported;
    editor_test::FakeIds ids;
    editor_test::FakeUnlocks unlocks;
    editor_test::Draws draws;
    UIItemInfoProvider itemInfo;
    UIStateMachine machine{&bus};
    EditorListener listener;
    TargetListener target;
    std::unique_ptr<AnimalEditorScreen> screen;
};

// Compares the whole message list in order, so a message added to the screen, dropped from it or
// moved breaks this test until the list here is changed as well.
TEST_F(AnimalEditorTest, ConstructionListsTheScreensMessagesAndWaitsForActivation) {
    Build();
    std::vector<std::string> names;
    for (const int32_t type : screen->GetMessageIds()) {
        names.push_back(screen_test::TypeName(type));
    }
    const std::vector<std::string> expected{"GUIChangeColor",
                                            "AnimalEditorAgeStateChange",
                                            "AnimalEditorAnimalColor",
                                            "AnimalEditorColorPickerSelected",
                                            "AnimalEditorContextChange",
                                            "AnimalEditorEvenVoiceTraitSelected",
                                            "AnimalEditorGenderStateChange",
                                            "AnimalEditorGetPartPatterns",
                                            "AnimalEditorGetPatternSets",
                                            "AnimalEditorPrepareIcons",
                                            "AnimalEditorGetSliderPosition",
                                            "AnimalEditorGreedyTraitSelected",
                                            "AnimalEditorHighTrustTraitSelected",
                                            "AnimalEditorHighVoiceTraitSelected",
                                            "AnimalEditorLowTrustTraitSelected",
                                            "AnimalEditorLowVoiceTraitSelected",
                                            "AnimalEditorMediumTrustTraitSelected",
                                            "AnimalEditorPartButtonPressed",
                                            "AnimalEditorPlayfulTraitSelected",
                                            "AnimalEditorRandomizeAnimal",
                                            "AnimalEditorReset",
                                            "AnimalEditorSleepyTraitSelected",
                                            "AnimalEditorTemplateSelected",
                                            "AnimalInfoAction",
                                            "ChangeAnimalEditorCategory",
                                            "ChangeAnimalEditorName",
                                            "ChangeAnimalEditorPart",
                                            "ChangeAnimalEditorPatternSet",
                                            "ChangeAnimalEditorTexture",
                                            "ChangePartSlider",
                                            "ChangeScaleSlider",
                                            "DisplayAnimalInfoScreen",
                                            "ExitedAnimalEditor",
                                            "SaveAnimalInEditor",
                                            "SaveAnimalInstanceDataTemplate",
                                            "AnimalEditorGuiAction",
                                            "ChangeBackstory"};
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(screen->IsSubscribed());
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(screen->GetSnapshot(i), nullptr);
    }
    // Hidden until activated: the movie's messages are not heard yet, the lasting ones are.
    SendPlain(MsgType::AnimalEditorLowTrustTraitSelected);
    // These two are heard before activation because they prepare a visit: the re-edit id must
    // already be known when the editor opens.
    SendGuid(MsgType::SetAnimalReEditID, 31);
    SendPlain(MsgType::InitializeDeveloperMode);
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_EQ(screen->GetReEditId(), 31u);
    EXPECT_TRUE(screen->IsDeveloperMode());
    // A lost device stops the preview's texture work until the device is back.
    for (const bool reset : {false, true}) {
        // A false flag reports the device as lost and a true one as back, so textures are expected
        // to be suspended exactly when reset is false.
        KRIntrusivePointer<RALDeviceLostOrResetMessage> device(
            new RALDeviceLostOrResetMessage(reset, nullptr));
        bus.Send(device.Get());
        EXPECT_EQ(model.texturesSuspended, !reset);
    }
}

// Walks through a full opening with no template or re-edit chosen beforehand. The expected list
// fixes the order: the old animal leaves before the new one spawns, the movie is opened before it
// is called, and the first template is applied before the traits and the name are shown.
TEST_F(AnimalEditorTest, ANewAnimalStartsFromTheFirstTemplateAndIsNamedAfterItsFamily) {
    families.AddTemplate(11, "First");
    families.AddTemplate(12, "Second");
    Build();
    Activate();
    // The pen's animal of an earlier visit is taken out first: a new one is made afresh.
    EXPECT_EQ(
        Lines({"Activate", "SetInputMode", "OpenGUI", "call", "session", "to animal",
               "model ApplyDescription", "voice"}),
        (std::vector<std::string>{
            "ActivateMusicPackage AnimalEditorMusic", "session despawn", "session spawn",
            "session unmute", "voice animal", "SetInputMode 25,0", "OpenGUI AnimalEditorScreen",
            "call setHeartNumber 0", "call showExportButton", "call setBabyMode false",
            "call setNewAnimal", "model ApplyDescriptionAndParts First", "call setContext 0",
            "call setHighlightedTraits 2,0,1", "call setHighlightedGenderAge false,false",
            "call updateUI", "call setAnimalName Lion,false", "to animal TriggerBouncyScale"}));
    EXPECT_EQ(screen->GetTemplateId(), 11u);
    EXPECT_NE(screen->GetBackup(), nullptr);
    // The same values went to the movie as "setHighlightedTraits 2,0,1", with the trust of 2 first
    // and the audio of 1 last.
    EXPECT_EQ(Token("Personality"), StringToken("PersonalityPlayful"));
    EXPECT_EQ(Unsigned("PersonalityTrust"), 2u);
    EXPECT_EQ(Unsigned("PersonalityAudio"), 1u);
    // A second activation subscribes nothing twice: one trait message, one change.
    Activate();
    // Clearing here leaves only what the one trait message causes. If the second activation had
    // subscribed again, setAnimalChanged would be counted twice.
    journal.lines.clear();
    SendPlain(MsgType::AnimalEditorHighTrustTraitSelected);
    EXPECT_EQ(Count("call setAnimalChanged"), 1);
}

// SetTemplateID arrives before activation, so template 12 is used in place of the first one. It
// goes through ApplyDescription and a rebuild of the categories, where a new animal takes
// ApplyDescriptionAndParts, and the name Rex survives it.
TEST_F(AnimalEditorTest, APendingTemplatePlaysNoMusicAndKeepsTheName) {
    families.AddTemplate(11, "First");
    families.AddTemplate(12, "Second");
    Build();
    KRPropertyMap::SetUnicodeString(*model.animal, StringToken("AnimalDisplayName"),
                                    KRUnicodeString(u"Rex"));
    SendGuid(MsgType::SetTemplateID, 12);
    Activate();
    EXPECT_EQ(Count("ActivateMusicPackage AnimalEditorMusic"), 0);
    EXPECT_EQ(Lines({"model ApplyDescription", "model RebuildCategories", "call setNewAnimal",
                     "call setAnimalName"}),
              (std::vector<std::string>{"model ApplyDescription Second", "model RebuildCategories",
                                        "call setNewAnimal", "call setAnimalName Rex,false"}));
    EXPECT_EQ(Unsigned("PersonalityTrust"), 2u);
    // A folder the desktop cannot show is told with its path; one never made, without.
    screen_test::ErrorTextRecorder told(&bus);
    // No folder path is set in the fake yet, so this first request leaves no error text. Only the
    // second one, with a path, adds the text that the recorder is compared with.
    SendToken(MsgType::AnimalEditorGuiAction, "UIAction", "ShowExportFolder");
    exported.unshownFolder = "/home/p/My Amv Animals/";
    SendToken(MsgType::AnimalEditorGuiAction, "UIAction", "ShowExportFolder");
    EXPECT_EQ(told.texts,
              (std::vector<std::string>{"{id:UI_FOLDER_NOT_SHOWN}/home/p/My Amv Animals/"}));
    // Closing ends the pending template.
    SendPlain(MsgType::ExitedAnimalEditor);
    EXPECT_FALSE(screen->IsTemplatePending());
    EXPECT_EQ(screen->GetTemplateId(), 0u);
    // Both requests reached the export service, including the one that ended in an error text.
    EXPECT_EQ(exported.folderOpened, 2);
}

// The re-edit id chooses a saved animal over the templates: although First is available, the
// stored description is applied, setNewAnimal is not called and the template id stays 0.
TEST_F(AnimalEditorTest, AReEditAppliesTheSavedAnimalOrNothingWhenItIsGone) {
    KRIntrusivePointer<IKRPropertyContainer> stored(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*stored, StringToken("Name"), StringToken("Stored"));
    saved.animals[40] = stored;
    families.AddTemplate(11, "First");
    Build();
    SendGuid(MsgType::SetAnimalReEditID, 40);
    Activate();
    EXPECT_EQ(Lines({"model ApplyDescription", "call setNewAnimal", "Activate"}),
              (std::vector<std::string>{"ActivateMusicPackage AnimalEditorMusic",
                                        "model ApplyDescriptionAndParts Stored refresh"}));
    EXPECT_EQ(screen->GetTemplateId(), 0u);

    journal.lines.clear();
    SendPlain(MsgType::ExitedAnimalEditor);
    // No animal is saved under 41. The editor then applies nothing and does not fall back to a
    // template, yet it keeps the id.
    SendGuid(MsgType::SetAnimalReEditID, 41);
    Activate();
    EXPECT_TRUE(Lines({"model ApplyDescription", "call setNewAnimal"}).empty());
    EXPECT_EQ(screen->GetReEditId(), 41u);
}

// The editor learns that it was opened from the nursery through the state machine it is given, so
// the test hands it a machine of its own and not the fixture's.
TEST_F(AnimalEditorTest, BabyModeFollowsTheNurseryContext) {
    UIStateMachine nursery(&bus);
    nursery.AddState(5, 7);
    nursery.EndState();
    nursery.SetState(5);
    families.AddTemplate(11, "First");
    Build();
    AnimalEditorScreen::Services services;
    services.gui = &directory;
    services.families = &families;
    services.states = &nursery;
    // Replaces the screen that Build made. Only this one is left on the bus when Activate is sent,
    // so setBabyMode is expected once.
    screen = std::make_unique<AnimalEditorScreen>(&bus, &model, services);
    Activate();
    EXPECT_TRUE(screen->IsBabyMode());
    EXPECT_EQ(Count("call setBabyMode true"), 1);
    // The template was an adult: the editor made it a baby.
    EXPECT_EQ(Token("Personality"), StringToken("PersonalityBrave"));
    // An adult that starts from a template gets an audio trait of 1, as the new-animal test shows;
    // the baby gets 2, along with the Brave personality.
    EXPECT_EQ(Unsigned("PersonalityAudio"), 2u);
}

TEST_F(AnimalEditorTest, ExitLeadsWhereTheMachineSays) {
    struct Case {
        // The result is what the machine yields for the exit action, and 0 means that no
        // transition is added. The editor turns it into the screen to open: 4 the family hub, 5
        // the exhibit hub, 6 the gallery, 9 the achievements.
        int32_t result;
        bool save;
        std::vector<std::string> sends;
        // Tells whether leaving ends the visit. If it does, the session is muted, the editor's
        // data is dropped and the edited id returns to 0; with results 9 and 0 all of that is
        // kept.
        bool visitEnds;
    };
    const std::vector<Case> cases{
        {4,
         false,
         {"CloseGUI AnimalEditorScreen", "DeactivateMusicPackage AnimalEditorMusic",
          "ActivateFamilyHubScreen"},
         true},
        {5,
         true,
         {"CloseGUI AnimalEditorScreen", "SetAnimalInSlot 500,-1",
          "DeactivateMusicPackage AnimalEditorMusic", "ActivateExhibitHubScreen"},
         true},
        {6,
         true,
         {"CloseGUI AnimalEditorScreen", "SetEditedAnimalID 500",
          "DeactivateMusicPackage AnimalEditorMusic", "ActivateAnimalGalleryScreen"},
         true},
        {9, true, {"CloseGUI AnimalEditorScreen", "LoadTerravueAchievements"}, false},
        {0, true, {"CloseGUI AnimalEditorScreen"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        journal.lines.clear();
        machine.AddState(1, 1);
        if (c.result != 0) {
            // Unsaved and saved exits lead to the same place; the action is checked apart.
            machine.AddTransition(7, c.result, 1);
            // Action 7 is taken after a save and 8 without one. Adding both lets each case choose
            // freely whether it saves.
            machine.AddTransition(8, c.result, 1);
        }
        machine.EndState();
        machine.SetState(1);
        Build();
        Activate();
        if (c.save) {
            SendPlain(MsgType::SaveAnimalInEditor);
        }
        // Drops the lines of opening and saving, so the sends compared below come from the exit
        // alone.
        journal.lines.clear();
        SendPlain(MsgType::ExitedAnimalEditor);
        EXPECT_EQ(
            Lines({"CloseGUI", "SetAnimalInSlot", "SetEditedAnimalID", "Deactivate",
                   "ActivateFamily", "ActivateExhibit", "ActivateAnimalGallery", "LoadTerravue"}),
            c.sends);
        EXPECT_EQ(Count("session mute"), c.visitEnds ? 1 : 0);
        EXPECT_EQ(Count("model DropEditorData"), c.visitEnds ? 1 : 0);
        // For result 5 the saved id 500 is sent to the slot and then forgotten, so 0 is expected.
        // For result 9 the visit stays open and 500 remains. Where nothing was saved the id is 0
        // either way.
        EXPECT_EQ(screen->GetEditedAnimalId(), c.visitEnds ? 0u : (c.save ? 500u : 0u));
        EXPECT_FALSE(screen->IsSubscribed());
        EXPECT_EQ(Count("thumbnails clear"), 1);
        EXPECT_EQ(Count("families release"), 1);
        if (c.result == 9) {
            // The visit stays open with a copy of the animal to come back to.
            EXPECT_NE(screen->GetBackup(), nullptr);
        }
        // Sets the id source back so that each case that saves expects the same 500.
        ids.next = 500;
    }
}

// Saving into the exhibit hands the animal to the exhibit hub, which places it into the slot it
// has selected when it shows.
TEST_F(AnimalEditorTest, SavingForTheExhibitPlacesTheAnimalInTheHubsSlot) {
    // Two slots held in a plain array. The slot number is used as the index without a check, so it
    // has to be 0 or 1.
    class Slots final : public IExhibitSlotStore {
    public:
        int32_t GetSlotCount() override { return 2; }
        uint32_t GetSlotAnimal(int32_t slot) override { return animals[slot]; }
        void SetSlotAnimal(int32_t slot, uint32_t animal) override { animals[slot] = animal; }
        void LoadCandidates(const StringToken&, std::vector<uint32_t>& out) override { out = {}; }
        void RefreshPreview() override {}
        StringToken GetExhibitInstance() override { return StringToken(); }
        uint32_t animals[2] = {0, 0};
    } slots;
    HubServices hubServices;
    // The hub has to exist before the editor is left, because it learns of the animal and of its
    // own activation from messages on the shared bus.
    ExhibitHubScreen hub(&bus, hubServices, &slots, nullptr);
    // A saved exit leads to the exhibit hub.
    machine.AddState(1, 1);
    machine.AddTransition(7, 5, 1);
    machine.EndState();
    machine.SetState(1);
    Build();
    Activate();
    SendPlain(MsgType::SaveAnimalInEditor);
    SendPlain(MsgType::ExitedAnimalEditor);
    EXPECT_TRUE(hub.IsShown());
    // The editor sends the animal with slot -1, which names no slot; the hub puts it into the one
    // it has selected, slot 0 here, and leaves the other empty.
    EXPECT_EQ(slots.animals[0], 500u);
    EXPECT_EQ(slots.animals[1], 0u);
}

TEST_F(AnimalEditorTest, LeavingTakesTheSavedOrUnsavedActionAndTemplatesTakeTheirOwn) {
    machine.AddState(1, 1);
    // Gives the three actions different results so that each can be told apart: 8 (left unsaved)
    // leads to the family hub, 7 (left after a save) to the gallery, and 6 (back to the templates)
    // to the achievements.
    machine.AddTransition(8, 4, 1);
    machine.AddTransition(7, 6, 1);
    machine.AddTransition(6, 9, 1);
    machine.EndState();
    machine.SetState(1);
    Build();
    Activate();
    SendPlain(MsgType::ExitedAnimalEditor);
    EXPECT_EQ(Count("ActivateFamilyHubScreen"), 1);
    Activate();
    SendPlain(MsgType::SaveAnimalInEditor);
    SendPlain(MsgType::ExitedAnimalEditor);
    EXPECT_EQ(Count("ActivateAnimalGalleryScreen"), 1);
    // Sent before Activate, so the visit runs with a pending template and choosing the templates
    // takes action 6.
    SendGuid(MsgType::SetTemplateID, 3);
    Activate();
    SendToken(MsgType::AnimalEditorGuiAction, "UIAction", "AnimalTemplatesSelected");
    EXPECT_EQ(Count("LoadTerravueAchievements"), 1);
}

// Icons are drawn by putting each part on the edited animal in turn, so the test follows both
// which icons are drawn and whether the animal ends up as it began.
TEST_F(AnimalEditorTest, IconsRenderOnlyWhatIsMissingAndRestoreThePartShownBefore) {
    AddCategories();
    Build();
    Activate();
    SendToken(MsgType::ChangeAnimalEditorCategory, "AnimalEditorCategory", "Head");
    EXPECT_EQ(Lines({"SwitchCameraView", "thumbnails reset", "call addPart", "call setGrid",
                     "call showCommonUI", "call setSliderPosition"}),
              (std::vector<std::string>{
                  "SwitchCameraView HeadView", "call setGridElementSelected 4",
                  "thumbnails reset 5", "call addPart img://editor/0,p0,false,",
                  "call addPart img://editor/1,p1,false,", "call addPart img://editor/2,p2,false,",
                  "call addPart img://editor/3,p3,false,", "call addPart img://editor/4,p4,false,",
                  "call showCommonUI sliderContainer,true", "call setSliderPosition 0.25"}));
    journal.lines.clear();
    // The parts change in a chain, p4>p0, p0>p1, p1>p2 and p2>p3, with one render after each. The
    // camera mode is reverted next, p3>p4 restores the animal, and the movie is told last, once
    // all the icons exist.
    SendIcons(0, 3);
    EXPECT_EQ(Lines({"SwitchToSnapshot", "Revert", "thumbnails render", "model ChangePart",
                     "call animalEditorIconsReady"}),
              (std::vector<std::string>{
                  "SwitchToSnapshotButtonMode HeadView", "model ChangePart Head p4>p0",
                  "thumbnails render 0", "model ChangePart Head p0>p1", "thumbnails render 1",
                  "model ChangePart Head p1>p2", "thumbnails render 2",
                  "model ChangePart Head p2>p3", "thumbnails render 3", "RevertFromSnapshotMode",
                  "model ChangePart Head p3>p4", "call animalEditorIconsReady"}));
    // The weight is checked as well as the part: picking p4 afresh would leave 0.5, while a true
    // restore brings back 0.25.
    EXPECT_EQ(model.Selection("Head").morphPackage, StringToken("p4"));
    EXPECT_FLOAT_EQ(model.Selection("Head").morphWeight, 0.25f);

    struct Range {
        int32_t first;
        // The last icon wanted, itself included. The extreme values check that the range is cut to
        // the five entries without overflowing.
        int32_t max;
        std::vector<std::string> renders;
    };
    // Rendered icons stay until the grid is sent again; ranges are cut to the list.
    for (const Range& range : std::vector<Range>{
             {0, 3, {}},
             {-5, 2, {}},
             {2, INT_MAX, {"thumbnails render 4"}},
             {INT_MIN, INT_MIN, {}},
         }) {
        SCOPED_TRACE(range.first);
        journal.lines.clear();
        // Icons 0 to 3 exist from the first request. Hence 0 to 3 and -5 to 2 draw nothing, 2 to
        // INT_MAX draws only 4, and a range wholly below zero is empty. The movie still gets one
        // ready call each time, as it may be waiting for it.
        SendIcons(range.first, range.max);
        EXPECT_EQ(Lines({"thumbnails render"}), range.renders);
        EXPECT_EQ(Count("call animalEditorIconsReady"), 1);
    }
    // Sending the category again resets the thumbnails, so icons 0 and 1 are drawn anew even
    // though they were drawn before.
    SendToken(MsgType::ChangeAnimalEditorCategory, "AnimalEditorCategory", "Head");
    journal.lines.clear();
    SendIcons(-5, 1);
    EXPECT_EQ(Lines({"thumbnails render"}),
              (std::vector<std::string>{"thumbnails render 0", "thumbnails render 1"}));
}

TEST_F(AnimalEditorTest, TextureAndPatternSetIconsComeBackToTheAnimalsLook) {
    AddCategories();
    EditorPatternSet stripes;
    stripes.nameLocId = StringToken("PS_STRIPES");
    // The set puts t1 on the head, while the animal wears t0, so showing it has to change the
    // texture and later change it back.
    stripes.selections.push_back({StringToken("Head"), StringToken("t1")});
    families.patternSets.push_back(stripes);
    Build();
    Activate();
    SendToken(MsgType::ChangeAnimalEditorCategory, "AnimalEditorCategory", "Head");
    SendPlain(MsgType::AnimalEditorGetPartPatterns);
    EXPECT_EQ(screen->GetGridContext(), AnimalEditorScreen::kGridTextures);
    journal.lines.clear();
    // The animal already wears t0, so the first icon is drawn with no change of texture. The
    // second needs t1 painted first, and t0 is painted back once the snapshot mode is off.
    SendIcons(0, 1);
    // Each icon's pattern is painted before it is drawn, and the animal's own afterwards.
    EXPECT_EQ(Lines({"model ChangeTexture", "model SnapshotMode", "thumbnails render", "Revert",
                     "model RegenerateTextures"}),
              (std::vector<std::string>{
                  "model SnapshotMode on", "thumbnails render 0", "model ChangeTexture Head t0>t1",
                  "model RegenerateTextures", "thumbnails render 1", "model SnapshotMode off",
                  "RevertFromSnapshotMode", "model ChangeTexture Head t1>t0",
                  "model RegenerateTextures"}));
    SendPlain(MsgType::AnimalEditorGetPatternSets);
    EXPECT_EQ(Count("call addPatternSet img://editor/0,PS_STRIPES,false,,false"), 1);
    journal.lines.clear();
    // A pattern set covers the whole animal, so its icon is taken in the full-body mode and not in
    // the close-up used for a single part.
    SendIcons(0, 0);
    EXPECT_EQ(Lines({"model ChangeTexture", "SwitchToSnapshot", "thumbnails render", "Revert",
                     "model RegenerateTextures"}),
              (std::vector<std::string>{
                  "SwitchToSnapshotFullBodyMode", "model ChangeTexture Head t0>t1",
                  "model RegenerateTextures", "thumbnails render 0", "RevertFromSnapshotMode",
                  "model ChangeTexture Head t1>t0", "model RegenerateTextures"}));
    EXPECT_EQ(model.Selection("Head").texturePackage, StringToken("t0"));
}

// One id that is not locked is enough to open an item: with A and B locked, the list A, C, B is
// open because of C. An empty list locks nothing, even when the entry says that it has one.
TEST_F(AnimalEditorTest, AGridItemIsLockedOnlyWhenEveryIdOfItsListIs) {
    struct Case {
        std::vector<const char*> ids;
        bool locked;
    };
    unlocks.locked = {"A", "B"};
    for (const Case& c :
         std::vector<Case>{{{"A", "B"}, true}, {{"A", "C", "B"}, false}, {{}, false}}) {
        // The model outlives the screens built in this loop, so the entries of the case before
        // must go, or the grid would list them too.
        model.parts.clear();
        model.categories.clear();
        EditorCategory body;
        body.name = StringToken("Body");
        model.categories.push_back(body);
        EditorGridEntry part;
        part.name = StringToken("Big");
        part.hasUnlockList = true;
        for (const char* id : c.ids) {
            part.unlockIds.push_back(StringToken(id));
        }
        model.parts["Body"].push_back(part);
        journal.lines.clear();
        Build();
        Activate();
        SendToken(MsgType::ChangeAnimalEditorCategory, "AnimalEditorCategory", "Body");
        EXPECT_EQ(Lines({"call addPart"}),
                  std::vector<std::string>{std::string("call addPart img://editor/0,Big,") +
                                           (c.locked ? "true" : "false") + ","});
    }
}

TEST_F(AnimalEditorTest, PartsTexturesSlidersAndResets) {
    AddCategories();
    Build();
    Activate();
    SendToken(MsgType::ChangeAnimalEditorCategory, "AnimalEditorCategory", "Head");
    journal.lines.clear();
    // The same part changes nothing in the preview but still refreshes the panel.
    SendToken(MsgType::ChangeAnimalEditorPart, "AnimalEditorPart", "p4");
    EXPECT_EQ(Lines({"model ChangePart", "call"}),
              (std::vector<std::string>{"call showCommonUI sliderContainer,true",
                                        "call setSliderPosition 0.25", "call updateUI",
                                        "call setAnimalChanged"}));
    // A newly picked part starts at the middle weight of 0.5 and does not take over the 0.25 of
    // the part before it.
    SendToken(MsgType::ChangeAnimalEditorPart, "AnimalEditorPart", "p1");
    EXPECT_EQ(model.Selection("Head").morphPackage, StringToken("p1"));
    EXPECT_FLOAT_EQ(model.Selection("Head").morphWeight, 0.5f);
    journal.lines.clear();
    // The slider's weight is not clamped; a value that is not a number is ignored.
    SendFloat(MsgType::ChangePartSlider, "SliderPosition", 1.5f);
    // Only the 1.5 reaches the model, under the morph name m1 that belongs to part p1. The NaN
    // sent after it must not overwrite the stored weight.
    SendFloat(MsgType::ChangePartSlider, "SliderPosition", std::nanf(""));
    EXPECT_EQ(Lines({"model SetMorphWeight"}),
              std::vector<std::string>{"model SetMorphWeight m1 1.5"});
    EXPECT_FLOAT_EQ(model.Selection("Head").morphWeight, 1.5f);
    // Reset goes back to the look the editor opened with.
    journal.lines.clear();
    // Each reset touches only its own side: Morph puts the part back, and Texture below puts the
    // texture back and regenerates it.
    SendToken(MsgType::AnimalEditorReset, "UIAction", "Morph");
    EXPECT_EQ(Lines({"model ChangePart"}), std::vector<std::string>{"model ChangePart Head p1>p4"});
    EXPECT_EQ(model.Selection("Head").morphPackage, StringToken("p4"));
    SendToken(MsgType::ChangeAnimalEditorTexture, "AnimalEditorTexture", "t1");
    journal.lines.clear();
    SendToken(MsgType::AnimalEditorReset, "UIAction", "Texture");
    EXPECT_EQ(
        Lines({"model ChangeTexture", "model RegenerateTextures"}),
        (std::vector<std::string>{"model ChangeTexture Head t1>t0", "model RegenerateTextures"}));
}

TEST_F(AnimalEditorTest, ResetBeforeAnyBackupDoesNothing) {
    AddCategories();
    // With no animal present at activation the editor has no look to back up. The animal is put
    // back afterwards, so the resets have something they could change and the missing backup is
    // the only thing that stops them.
    model.present = false;
    Build();
    Activate();
    model.present = true;
    journal.lines.clear();
    for (const char* action : {"Morph", "Texture", "Color"}) {
        SendToken(MsgType::AnimalEditorReset, "UIAction", action);
    }
    EXPECT_TRUE(Lines({"model", "call"}).empty());
}

TEST_F(AnimalEditorTest, AColourIsSetOnlyForAnIndexOfTheList) {
    model.Colours() = {{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}};
    Build();
    Activate();
    struct Case {
        int32_t index;
        bool changes;
    };
    // The list has two colours, so -1 and 2 lie just outside its ends. An index outside the list
    // gets no answer at all, not even setAnimalChanged.
    for (const Case& c : std::vector<Case>{{-1, false}, {0, true}, {1, true}, {2, false}}) {
        SCOPED_TRACE(c.index);
        journal.lines.clear();
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetInt(*payload, StringToken("GUIButtonIndex"), c.index);
        // Only the red part is sent. The others count as 0, so the second colour goes from 0.4,
        // 0.5, 0.6 to pure red, as the check of its green shows.
        KRPropertyMap::SetFloat(*payload, StringToken("AnimalEditorColorRed"), 1.0f);
        Send(MsgType::GUIChangeColor, payload.Get());
        // A colour set draws the swatches and the icons afresh.
        EXPECT_EQ(Lines({"model SetColor", "call recolourIcons", "call updateUI",
                         "call setAnimalChanged"}),
                  c.changes ? (std::vector<std::string>{"model SetColor " + std::to_string(c.index),
                                                        "call recolourIcons", "call updateUI",
                                                        "call setAnimalChanged"})
                            : std::vector<std::string>{});
    }
    EXPECT_FLOAT_EQ(model.Colours()[1].red, 1.0f);
    EXPECT_FLOAT_EQ(model.Colours()[1].green, 0.0f);
    // The colour reset gives back the colours the visit began with, not those the picker was
    // opened on.
    model.palette = {{255, 0, 51}};
    journal.lines.clear();
    // Both animal colours are pure red by now and are sent as 1,0,0. The palette holds bytes,
    // which are divided by 255: 51 becomes 0.2.
    SendPlain(MsgType::AnimalEditorColorPickerSelected);
    EXPECT_EQ(Lines({"call", "SwitchToColorPicker"}),
              (std::vector<std::string>{"call addAnimalColor 1,0,0", "call addAnimalColor 1,0,0",
                                        "call addPaletteColor 1,0,0.2", "SwitchToColorPickerCamera",
                                        "call updateUI"}));
    // Changes a colour behind the editor's back, after the picker was opened. The reset must still
    // find the 0.1, 0.2, 0.3 of the activation, not this blue and not the red the picker began
    // with.
    model.Colours()[0] = {0.0f, 0.0f, 1.0f};
    SendToken(MsgType::AnimalEditorReset, "UIAction", "Color");
    EXPECT_FLOAT_EQ(model.Colours()[0].red, 0.1f);
    EXPECT_FLOAT_EQ(model.Colours()[0].blue, 0.3f);
    EXPECT_FLOAT_EQ(model.Colours()[1].red, 0.4f);
}

TEST_F(AnimalEditorTest, ScaleSliderPositionsWithinTheAgesRange) {
    Build();
    Activate();
    struct Case {
        float minimum;
        float maximum;
        float position;
        float scale;
    };
    // The scale is the minimum plus the position times the width of the range, with the position
    // held between 0 and 1. From 0.5 to 2, position 1 gives 2, 0 gives 0.5, and 7 counts as 1.
    // With both bounds at 1.5 the position makes no difference.
    for (const Case& c : std::vector<Case>{{0.5f, 2.0f, 1.0f, 2.0f},
                                           {0.5f, 2.0f, 0.0f, 0.5f},
                                           {0.5f, 2.0f, 7.0f, 2.0f},
                                           {1.5f, 1.5f, 0.7f, 1.5f}}) {
        model.minScale = c.minimum;
        model.maxScale = c.maximum;
        SendFloat(MsgType::ChangeScaleSlider, "SliderPosition", c.position);
        EXPECT_FLOAT_EQ(Float("EntityScale"), c.scale);
    }
    // Equal bounds have no position within them.
    EXPECT_FLOAT_EQ(screen->GetScaleSliderPosition(), 0.0f);
    // The reverse reading: a scale of 2.5 between 1 and 3 lies at 1.5 / 2, so the slider stands at
    // 0.75.
    model.minScale = 1.0f;
    model.maxScale = 3.0f;
    KRPropertyMap::SetFloat(*model.animal, StringToken("EntityScale"), 2.5f);
    EXPECT_FLOAT_EQ(screen->GetScaleSliderPosition(), 0.75f);
    // A position that is not a number would otherwise spread into the stored scale, so the 2.5 has
    // to stay.
    SendFloat(MsgType::ChangeScaleSlider, "SliderPosition", std::nanf(""));
    EXPECT_FLOAT_EQ(Float("EntityScale"), 2.5f);
}

TEST_F(AnimalEditorTest, EachAgeAndGenderKeepsItsFirstLook) {
    AddCategories();
    Build();
    Activate();
    SendToken(MsgType::ChangeAnimalEditorCategory, "AnimalEditorCategory", "Head");
    // These picks leave needs at 2 and audio at 1. An animal turned into a baby while it is opened
    // gets audio 2, so finding 1 after the age change shows that the pick was kept.
    SendPlain(MsgType::AnimalEditorSleepyTraitSelected);
    SendPlain(MsgType::AnimalEditorEvenVoiceTraitSelected);
    SendInt(MsgType::AnimalEditorAgeStateChange, "EditorAgeState", 1);
    // The age changes the personality's kind, not the traits the player picked.
    EXPECT_EQ(Token("Personality"), StringToken("PersonalityBrave"));
    EXPECT_EQ(Unsigned("PersonalityNeeds"), 2u);
    EXPECT_EQ(Unsigned("PersonalityAudio"), 1u);
    EXPECT_NE(screen->GetSnapshot(0), nullptr);
    SendToken(MsgType::ChangeAnimalEditorPart, "AnimalEditorPart", "p2");
    // Written straight into the animal, past the editor. When the adult look returns, its part
    // goes back to p4 but this 0 stays, which shows that traits are not part of a stored look.
    KRPropertyMap::SetUnsignedIntValue(*model.animal, StringToken("PersonalityAudio"), 0);
    // Leaving the baby stores its look, with p2 chosen, and brings back the adult look stored at
    // the first age change, with p4.
    SendInt(MsgType::AnimalEditorAgeStateChange, "EditorAgeState", 0);
    EXPECT_EQ(Token("Personality"), StringToken("PersonalityPlayful"));
    EXPECT_EQ(Unsigned("PersonalityAudio"), 0u);
    EXPECT_EQ(model.Selection("Head").morphPackage, StringToken("p4"));
    SendToken(MsgType::ChangeAnimalEditorPart, "AnimalEditorPart", "p3");
    SendInt(MsgType::AnimalEditorAgeStateChange, "EditorAgeState", 1);
    // The baby look captured when the baby was first left, not the adult's change.
    EXPECT_EQ(model.Selection("Head").morphPackage, StringToken("p2"));
    EXPECT_EQ(Count("to animal TriggerBouncyScale"), 4);
    // The same gender changes nothing but still answers.
    journal.lines.clear();
    // The animal's gender is already 0, so neither the model nor a stored look is touched; the
    // panel still hears that the animal changed.
    SendInt(MsgType::AnimalEditorGenderStateChange, "EditorGenderState", 0);
    EXPECT_EQ(Lines({"model", "call"}), std::vector<std::string>{"call setAnimalChanged"});
    SendInt(MsgType::AnimalEditorGenderStateChange, "EditorGenderState", 1);
    EXPECT_NE(screen->GetSnapshot(1), nullptr);
    // The journal was cleared before the repeated gender was sent, so this one rebuild belongs to
    // the real change of gender.
    EXPECT_EQ(Count("model RebuildCategories"), 1);
    // Asking for the sliders forgets every look.
    SendPlain(MsgType::AnimalEditorGetSliderPosition);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(screen->GetSnapshot(i), nullptr);
    }
}

// Each category has one chance for its part and one for its texture, each tested against a drawn
// number.
TEST_F(AnimalEditorTest, RandomChancesDecideWhetherACategoryChanges) {
    AddCategories();
    Build();
    Activate();
    struct Case {
        int32_t chance;
        int32_t changes;
    };
    // A draw of 99 fails a chance of 0 and passes a chance of 100, so the two cases expect no
    // change and two changes, one part and one texture. The bounce and setAnimalChanged are
    // expected either way.
    for (const Case& c : std::vector<Case>{{0, 0}, {100, 2}}) {
        SCOPED_TRACE(c.chance);
        model.categories[0].randomChanceParts = c.chance;
        model.categories[0].randomChanceTextures = c.chance;
        // The chance draws at their highest (99), then parts other than the current ones.
        draws.ints = {99, 3, 99, 1, 5};
        journal.lines.clear();
        SendPlain(MsgType::AnimalEditorRandomizeAnimal);
        EXPECT_EQ(static_cast<int32_t>(Lines({"model ChangePart", "model ChangeTexture"}).size()),
                  c.changes);
        EXPECT_EQ(Count("to animal TriggerBouncyScale"), 1);
        EXPECT_EQ(Count("call setAnimalChanged"), 1);
    }
}

TEST_F(AnimalEditorTest, TheSharedHueDrawMovesEveryColourAlike) {
    model.Colours() = {{0.8f, 0.2f, 0.2f}, {0.2f, 0.6f, 0.3f}, {0.3f, 0.3f, 0.7f}, {0, 0, 0}};
    // Taken as a copy, because the randomizer changes the model's list in place and the hues
    // before it are needed for the comparison.
    const std::vector<EditorColor> before = model.Colours();
    Build();
    Activate();
    draws.ints = {0};
    // Scale, then the one hue, saturation and value draw of the whole list.
    draws.floats = {0.5f, 20.0f, 0.0f, 0.0f};
    // One hue draw of 20 has to serve the whole list. With hues of 0, 135 and 240 to begin with,
    // the result should be 20, 155 and 260; a draw for each colour would use up the numbers and
    // break the equal shift.
    SendPlain(MsgType::AnimalEditorRandomizeAnimal);
    for (size_t i = 0; i < 3; ++i) {
        float h0, s0, v0, h1, s1, v1;
        RGBToHSV(before[i].red, before[i].green, before[i].blue, h0, s0, v0);
        const EditorColor& after = model.Colours()[i];
        RGBToHSV(after.red, after.green, after.blue, h1, s1, v1);
        // Adding 360 before taking the remainder keeps the difference positive when a hue wraps
        // past the end of the circle.
        EXPECT_NEAR(std::fmod(h1 - h0 + 360.0f, 360.0f), 20.0f, 0.01f);
    }
    // Black has no hue and stays.
    EXPECT_FLOAT_EQ(model.Colours()[3].red, 0.0f);
}

TEST_F(AnimalEditorTest, SavingANewAnimalPicksFavouritesAndAReEditKeepsItsOwn) {
    families.candidates = {StringToken("Ball"), StringToken("Fish"), StringToken("Rope"),
                           StringToken("Meat"), StringToken("Bone")};
    Build();
    Activate();
    // Favourites are drawn without putting any back: 4 takes Bone from the five, 0 takes Ball from
    // the remaining four, and 1 takes Rope from Fish, Rope, Meat.
    draws.ints = {4, 0, 1};
    // The trust the player picked is the trust saved.
    SendPlain(MsgType::AnimalEditorMediumTrustTraitSelected);
    SendPlain(MsgType::SaveAnimalInEditor);
    EXPECT_EQ(model.favorites, (std::vector<std::string>{"Bone", "Ball", "Rope"}));
    ASSERT_EQ(saved.stored.size(), 1u);
    const IKRPropertyContainer& copy = *saved.stored[0];
    // The defaults differ from the expected values, so a key that is missing from the saved copy
    // fails the checks and cannot pass as set.
    const uint32_t none = 0;
    const bool no = false;
    EXPECT_EQ(*copy.GetValueOrDefault<uint32_t>(StringToken("GUID"), &none), 500u);
    EXPECT_EQ(*copy.GetValueOrDefault<uint32_t>(StringToken("PersonalityTrust"), &none), 1u);
    EXPECT_TRUE(*copy.GetValueOrDefault<bool>(StringToken("DoBakeMorphedVertices"), &no));
    const KRPropertyValueRef* thumbnail = copy.Find(StringToken("Thumbnail"));
    EXPECT_TRUE(thumbnail != nullptr && thumbnail->HasValue());
    // One picture of 128 is taken for the thumbnail of a saved animal; the export takes one of
    // 256.
    EXPECT_EQ(snapshots.sizes, std::vector<int32_t>{128});
    EXPECT_EQ(saved.storedKeys, std::vector<std::string>{"NewKey"});
    EXPECT_EQ(screen->GetEditedAnimalId(), 500u);
    // Saving makes the present look the accepted one, so the backup kept for the resets is
    // dropped.
    EXPECT_EQ(screen->GetBackup(), nullptr);

    // Saved again in the same visit, it is the same animal: its id, no new favourites.
    journal.lines.clear();
    SendPlain(MsgType::SaveAnimalInEditor);
    EXPECT_EQ(Count("model SetFavorites"), 0);
    EXPECT_EQ(screen->GetEditedAnimalId(), 500u);
    EXPECT_EQ(saved.stored.size(), 2u);
    // The second save must find the id given by the first. A fresh id here would leave two animals
    // where the player made one.
    EXPECT_EQ(*saved.stored[1]->GetValueOrDefault<uint32_t>(StringToken("GUID"), &none), 500u);

    // One candidate gives none (a new animal, the editor opened again).
    Activate();
    families.candidates = {StringToken("Ball")};
    SendPlain(MsgType::SaveAnimalInEditor);
    EXPECT_TRUE(model.favorites.empty());

    // A re-edit keeps its id, its key and its favourites.
    saved.animals[70] = KRIntrusivePointer<IKRPropertyContainer>(new KRPropertyMap());
    SendPlain(MsgType::ExitedAnimalEditor);
    // Sent after the exit and before the activation, since the opening of a visit is what looks up
    // the saved animal.
    SendGuid(MsgType::SetAnimalReEditID, 70);
    Activate();
    journal.lines.clear();
    SendPlain(MsgType::SaveAnimalInEditor);
    EXPECT_EQ(Count("model SetFavorites"), 0);
    EXPECT_EQ(screen->GetEditedAnimalId(), 70u);
    // An animal saved for the first time is stored under NewKey; a re-edited one has to return
    // under the key it already had.
    EXPECT_EQ(saved.storedKeys.back(), "StoredKey");
    SendToken(MsgType::AnimalEditorGuiAction, "UIAction", "Remove");
    EXPECT_EQ(saved.removed, std::vector<uint32_t>{70});
}

// The first export writes at once because nothing is there yet. The second finds the earlier one
// and only warns, and ForceExport, sent after the warning, writes over it.
TEST_F(AnimalEditorTest, ExportWarnsBeforeOverwritingUnlessForced) {
    Build();
    Activate();
    SendToken(MsgType::AnimalEditorGuiAction, "UIAction", "Export");
    EXPECT_EQ(exported.writes, 1);
    EXPECT_TRUE(exported.lastHadImage);
    // The exported animal carries the large image but no thumbnail.
    EXPECT_FALSE(exported.lastHadThumbnail);
    EXPECT_EQ(snapshots.sizes, std::vector<int32_t>{256});
    journal.lines.clear();
    SendToken(MsgType::AnimalEditorGuiAction, "UIAction", "Export");
    EXPECT_EQ(exported.writes, 1);
    EXPECT_EQ(Lines({"call"}), std::vector<std::string>{"call showExportOverwriteWarning"});
    journal.lines.clear();
    SendToken(MsgType::AnimalEditorGuiAction, "UIAction", "ForceExport");
    EXPECT_EQ(exported.writes, 2);
    EXPECT_EQ(Lines({"call"}), std::vector<std::string>{"call showExportResult true"});
}

TEST_F(AnimalEditorTest, RandomTemplatesSkipLockedAndUnrandomOnes) {
    families.AddTemplate(11, "First");
    Build();
    Activate();
    // The list is emptied after activation, so template 11 is still the one in use while neither
    // of the two new ones may be drawn: 21 is locked and 22 is not open to random choice.
    families.templates.clear();
    families.AddTemplate(21, "Locked", "LockA");
    families.AddTemplate(22, "Fixed", "", false);
    unlocks.locked = {"LockA"};
    journal.lines.clear();
    SendPlain(MsgType::AnimalEditorRandomizeAnimal);
    EXPECT_TRUE(Lines({"model ApplyDescription"}).empty());
    EXPECT_EQ(screen->GetTemplateId(), 11u);
    // With one template allowed, the draw can only land on it, so the result does not depend on
    // the random numbers.
    families.AddTemplate(23, "Open");
    SendPlain(MsgType::AnimalEditorRandomizeAnimal);
    EXPECT_EQ(Lines({"model ApplyDescription"}),
              std::vector<std::string>{"model ApplyDescription Open"});
    EXPECT_EQ(screen->GetTemplateId(), 23u);
}

// The editor is hidden while the overlay is up and not closed, so the visit goes on. Only the
// action Back shows it again; any other leaves it hidden, as Other does here.
TEST_F(AnimalEditorTest, TheInfoOverlayHidesTheEditorUntilItGoesBack) {
    Build();
    Activate();
    SendPlain(MsgType::DisplayAnimalInfoScreen);
    EXPECT_FALSE(movie.IsVisible());
    SendToken(MsgType::AnimalInfoAction, "UIAction", "Other");
    EXPECT_FALSE(movie.IsVisible());
    SendToken(MsgType::AnimalInfoAction, "UIAction", "Back");
    EXPECT_TRUE(movie.IsVisible());
    // Template saving is not the editor's.
    journal.lines.clear();
    // The type is in the screen's message list, yet sending it leaves no line in the journal.
    SendPlain(MsgType::SaveAnimalInstanceDataTemplate);
    EXPECT_TRUE(journal.lines.empty());
}

TEST_F(AnimalEditorTest, VoiceTraitsPlayWithTheirUiSound) {
    // Index 2 is the value that the high voice trait stores in PersonalityAudio, so these are the
    // voices that the trait selects.
    model.voices[2] = {{StringToken("Roar"), StringToken("UiHigh"), 0.5f}};
    Build();
    Activate();
    journal.lines.clear();
    SendPlain(MsgType::AnimalEditorHighVoiceTraitSelected);
    EXPECT_EQ(Lines({"voice", "call"}),
              (std::vector<std::string>{"voice response UiHigh,VoiceSwitch,Roar,0.5",
                                        "call setAnimalChanged"}));
    EXPECT_EQ(Unsigned("PersonalityAudio"), 2u);
    journal.lines.clear();
    // A pressed part plays the voice of the current trait. It sounds as behaviour, without the UI
    // sound that went with the choice of the trait.
    SendPlain(MsgType::AnimalEditorPartButtonPressed);
    EXPECT_EQ(Lines({"voice"}), std::vector<std::string>{"voice behaviour Roar"});
}

} // namespace
