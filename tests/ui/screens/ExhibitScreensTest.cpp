/*
 * Tests the text pop-up, the message switch, the statistics screen and the language and volume
 * options by sending bus messages and comparing the resulting journal lines. Recording movies, bus
 * listeners and small fake services write to one shared Journal, so each expected list fixes the
 * order of calls as well as their text. A common fixture owns the bus, the journal and the movie
 * directory, and the statistics and options fixtures add their own movie and services to it.
 * Movies are marked visible by the tests themselves, which decides whether a screen is expected to
 * send OpenGUI again.
 */
#include "ScreenTestSupport.h"

#include "core/math/Vector2.h"
#include "properties/IResourceRequester.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/ScalarPropertyValues.h"
#include "ui/ExhibitScreenServices.h"
#include "ui/ScreenFeed.h"
#include "ui/ScreenProgressServices.h"
#include "ui/UIStateMachine.h"
#include "ui/screens/GUIMessageSwitch.h"
#include "ui/screens/LanguageSelection.h"
#include "ui/screens/StatsScreen.h"
#include "ui/screens/TextPopUp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace exhibit_screens_test {

using screen_test::Journal;

// Holds what every screen here needs and builds no screen itself. Derived fixtures can hand out
// the addresses of the bus and journal because base members are constructed before theirs and
// destroyed after them.
class ScreensTest : public ::testing::Test {
protected:
    // Returns the lines since the last call and leaves the journal empty. Several tests call it
    // and ignore the result, just to drop the lines of a set-up step.
    std::vector<std::string> Take() {
        std::vector<std::string> lines;
        lines.swap(journal.lines);
        return lines;
    }
    void SendMap(int32_t type, KRPropertyMap* payload) {
        KRIntrusivePointer<KRPropertyMapMessage> message(new KRPropertyMapMessage(type, payload));
        bus.Send(message.Get());
    }
    void Send(int32_t type) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        bus.Send(message.Get());
    }
    KRMessageManager bus;
    Journal journal;
    screen_test::MovieDirectory directory;
};

// --- Text pop-ups ---------------------------------------------------------------------------

TEST_F(ScreensTest, TextPopUpTurnsPayloadsIntoDialogs) {
    // The movie stays invisible through the table below, so every case expects an OpenGUI line
    // before its contents.
    screen_test::RecordingMovie movie("TextPopUp", &journal);
    directory.movies["TextPopUp"] = &movie;
    screen_test::RecordingListener opens(&bus, &journal, {MsgType::OpenGUI});
    TextPopUp popUp(&bus, &directory, true);
    // Each case fills a fresh payload and gives the complete call expected from it. The order of
    // the cases matters, because one pop-up object serves them all and the last case depends on
    // the position set by the one before it.
    struct Case {
        const char* name;
        std::function<void(KRPropertyMap&)> fill;
        const char* call;
    };
    const Case cases[] = {
        {"text wins over its id",
         [](KRPropertyMap& map) {
             KRPropertyMap::SetUnicodeString(map, StringToken("UnicodeStringValue"),
                                             KRUnicodeString(u"Hello"));
             KRPropertyMap::SetStringToken(map, StringToken("DescriptionLocID"),
                                           StringToken("UI_WELCOME"));
         },
         "call setDialogContents Hello,,,,false,0,500,10000,false,0,0,,false,0"},
        {"an id alone",
         [](KRPropertyMap& map) {
             KRPropertyMap::SetStringToken(map, StringToken("DescriptionLocID"),
                                           StringToken("UI_WELCOME"));
         },
         "call setDialogContents {id:UI_WELCOME},,,,false,0,500,10000,false,0,0,,false,0"},
        {"neither", [](KRPropertyMap&) {},
         "call setDialogContents ,,,,false,0,500,10000,false,0,0,,false,0"},
        {"timing, position and no time-out",
         [](KRPropertyMap& map) {
             // The delay is printed as an unsigned 32-bit number, so -5 becomes 4294967296 - 5 =
             // 4294967291.
             KRPropertyMap::SetInt(map, StringToken("Delay"), -5);
             map.Set(StringToken("LockoutTime"),
                     KRPropertyValueRef::Make(new UnsignedIntPropertyValue(7u)));
             // This case supplies a position and also switches the time-out off. The two flags
             // that read false for an empty payload, one after 10000 and one after the identifier,
             // both turn true here.
             map.Set(StringToken("ScreenPosition"),
                     KRPropertyValueRef::Make(new Vector2PropertyValue(Vector2(0.5f, 0.25f))));
             KRPropertyMap::SetBool(map, StringToken("HasTimeout"), false);
             KRPropertyMap::SetStringToken(map, StringToken("Identifier"), StringToken("Hint"));
         },
         "call setDialogContents ,,,,false,4294967291,7,10000,true,0.5,0.25,Hint,true,0"},
        // Without a position the coordinates stay the last pop-up's and are flagged unused.
        {"no position after one", [](KRPropertyMap&) {},
         "call setDialogContents ,,,,false,0,500,10000,false,0.5,0.25,,false,0"},
    };
    for (const Case& c : cases) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        c.fill(*payload);
        SendMap(MsgType::ShowTextPopUp, payload.Get());
        EXPECT_EQ(Take(), (std::vector<std::string>{"OpenGUI TextPopUp", c.call})) << c.name;
    }

    // Three overlays: an icon each, after the contents; the movie is open by now.
    movie.SetVisible(true);
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyVector> overlays(new KRPropertyVector());
    // Only the middle overlay gets a position. The icon after it must go back to 0,0, so a
    // position does not carry over from one overlay to the next, unlike the coordinates of the
    // dialog itself.
    for (int i = 0; i < 3; ++i) {
        KRIntrusivePointer<KRPropertyMap> overlay(new KRPropertyMap());
        KRPropertyMap::SetString(*overlay, StringToken("IconName"),
                                 KRString(("icon" + std::to_string(i)).c_str()));
        if (i == 1) {
            overlay->Set(StringToken("ScreenPosition"),
                         KRPropertyValueRef::Make(new Vector2PropertyValue(Vector2(0.1f, 0.2f))));
        }
        overlays->AppendValue(KRPropertyType::PropertyMap,
                              KRPropertyValueRef::Make(new MapPropertyValue(overlay.Get())));
    }
    payload->Set(StringToken("OverlayList"),
                 KRPropertyValueRef::Make(new VectorPropertyValue(overlays.Get())));
    SendMap(MsgType::ShowTextPopUp, payload.Get());
    const std::vector<std::string> lines = Take();
    // Four lines are the dialog contents and three icons, with no OpenGUI because the movie is
    // visible. The ASSERT guards the indexing below.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "call addIcon icon0,0,0");
    EXPECT_EQ(lines[2], "call addIcon icon1,0.1,0.2");
    EXPECT_EQ(lines[3], "call addIcon icon2,0,0");

    // Switched off, pop-ups are dropped, but hiding one still works.
    KRIntrusivePointer<BoolMessage> off(new BoolMessage(MsgType::AllowMessageBox, false));
    bus.Send(off.Get());
    // The payload is the one that produced four lines a moment ago, so its silence now can only
    // come from the switch.
    SendMap(MsgType::ShowTextPopUp, payload.Get());
    KRIntrusivePointer<KRPropertyMap> hide(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*hide, StringToken("Identifier"), StringToken("Hint"));
    SendMap(MsgType::HideTextPopUp, hide.Get());
    EXPECT_EQ(Take(), (std::vector<std::string>{"call hideDialog Hint"}));
}

// Collects the data-fault reports while it lives.
class FaultReports final : public IPropertyErrorSink {
public:
    // Installing the sink returns the one it replaces, and the destructor puts that one back, so
    // the reports are redirected for exactly one scope. Copying is deleted because a second object
    // would restore the old sink a second time.
    FaultReports() : m_previous(SetPropertyErrorSink(this)) {}
    ~FaultReports() override { SetPropertyErrorSink(m_previous); }
    FaultReports(const FaultReports&) = delete;
    FaultReports& operator=(const FaultReports&) = delete;
    // The text is copied into a string, so the caller's buffer need not outlive the call.
    void ReportPropertyError(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;

private:
    IPropertyErrorSink* m_previous;
};

// The icon's name is taken in each text type senders write it in, with no data fault.
// A dialog marked to show once shows at its first asking only, until the main menu opens: a
// park's greeting is given at its entry, not at every return from a hub.
TEST_F(ScreensTest, TextPopUpShowsAShowOnceDialogOnceUntilTheMainMenu) {
    screen_test::RecordingMovie movie("TextPopUp", &journal);
    movie.SetVisible(true);
    directory.movies["TextPopUp"] = &movie;
    TextPopUp popUp(&bus, &directory, true);
    // Returns how many lines one request added. With the movie already visible, a pop-up that
    // shows adds just setDialogContents and gives 1, while a suppressed one gives 0.
    auto ask = [this](const char* identifier, bool once) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("Identifier"), StringToken(identifier));
        if (once) {
            KRPropertyMap::SetBool(*payload, StringToken("ShowOnce"), true);
        }
        SendMap(MsgType::ShowTextPopUp, payload.Get());
        return Take().size();
    };
    struct Step {
        const char* identifier;
        bool once;
        size_t calls;
    };
    // "Welcome" shows and is then suppressed, but "Hint" still shows, so the memory is kept for
    // each identifier. The unmarked "Welcome" shows although it has been seen, and an empty
    // identifier is never remembered, so it shows twice.
    const Step before[] = {{"Welcome", true, 1},
                           {"Welcome", true, 0},
                           {"Hint", true, 1},
                           // Without the mark, or without an identifier, it shows every time.
                           {"Welcome", false, 1},
                           {"", true, 1},
                           {"", true, 1}};
    for (const Step& step : before) {
        EXPECT_EQ(ask(step.identifier, step.once), step.calls) << step.identifier;
    }
    // Opening the main menu clears the memory: the next marked "Welcome" shows once more and is
    // then suppressed again.
    Send(MsgType::ActivateMainMenu);
    EXPECT_EQ(ask("Welcome", true), 1u);
    EXPECT_EQ(ask("Welcome", true), 0u);
}

TEST_F(ScreensTest, TextPopUpTakesTheIconNameInEveryTextType) {
    screen_test::RecordingMovie movie("TextPopUp", &journal);
    directory.movies["TextPopUp"] = &movie;
    movie.SetVisible(true);
    TextPopUp popUp(&bus, &directory, true);
    // The same writer fills both the payload and its overlay, so each text type is tried on both
    // paths: the dialog's second argument and the addIcon call.
    struct Case {
        const char* name;
        std::function<void(KRPropertyMap&)> write;
        const char* icon;
    };
    const Case cases[] = {
        {"8-bit string",
         [](KRPropertyMap& map) {
             KRPropertyMap::SetString(map, StringToken("IconName"), KRString("star"));
         },
         "star"},
        {"token",
         [](KRPropertyMap& map) {
             KRPropertyMap::SetStringToken(map, StringToken("IconName"), StringToken("star"));
         },
         "star"},
        {"identifier",
         [](KRPropertyMap& map) {
             map.Set(StringToken("IconName"),
                     KRPropertyValueRef::Make(new IdentifierPropertyValue(StringToken("star"))));
         },
         "star"},
        {"absent", [](KRPropertyMap&) {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created inside the loop so that a fault report counts against the case that caused it.
        FaultReports faults;
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        c.write(*payload);
        KRIntrusivePointer<KRPropertyMap> overlay(new KRPropertyMap());
        c.write(*overlay);
        KRIntrusivePointer<KRPropertyVector> overlays(new KRPropertyVector());
        overlays->AppendValue(KRPropertyType::PropertyMap,
                              KRPropertyValueRef::Make(new MapPropertyValue(overlay.Get())));
        payload->Set(StringToken("OverlayList"),
                     KRPropertyValueRef::Make(new VectorPropertyValue(overlays.Get())));
        SendMap(MsgType::ShowTextPopUp, payload.Get());
        EXPECT_EQ(Take(),
                  (std::vector<std::string>{std::string("call setDialogContents ,") + c.icon +
                                                ",,,false,0,500,10000,false,0,0,,false,0",
                                            std::string("call addIcon ") + c.icon + ",0,0"}));
        // Calling front() is fine here because the streamed message is evaluated only when the
        // check fails, and then the list has at least one entry.
        EXPECT_TRUE(faults.texts.empty()) << faults.texts.front();
    }
}

// --- The message switch ---------------------------------------------------------------------

TEST_F(ScreensTest, MessageSwitchFindsRowsAddedOutOfOrder) {
    // Sending each message once and comparing the whole list also catches a doubled subscription,
    // since a second delivery would add a second line.
    screen_test::RecordingListener gui(&bus, &journal, {MsgType::OpenGUI, MsgType::CloseGUI});
    GUIMessageSwitch messageSwitch(&bus);
    messageSwitch.AddGameRows();
    // A row replaced keeps its single subscription.
    messageSwitch.AddRow(MsgType::ShowCredits, StringToken("Credits"), true);
    const auto& rows = messageSwitch.GetRows();
    ASSERT_EQ(rows.size(), 3u);
    // Comparing neighbours with a strict less-than shows both that the rows are sorted by message
    // id and that no id occurs twice. That matters after the replaced ShowCredits row, which must
    // leave the count at three.
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_LT(rows[i - 1].messageId, rows[i].messageId);
    }
    Send(MsgType::HideAttackTip);
    Send(MsgType::ShowCredits);
    Send(MsgType::DisplayAttackTip);
    EXPECT_EQ(Take(), (std::vector<std::string>{"CloseGUI AttackControlHint", "OpenGUI Credits",
                                                "OpenGUI AttackControlHint"}));
}

// --- Statistics -----------------------------------------------------------------------------

class Row final : public IStatRow {
public:
    // The value pointer is stored as it is, not copied, so it must outlive the row. The callers
    // pass string literals.
    Row(const char* label, const char* value) : m_label(label), m_value(value) {}
    const StringToken& GetLabel() const override { return m_label; }
    // With a null value the output is left untouched, so whatever the caller put there beforehand
    // is what gets shown.
    void WriteValue(KRString& out) const override {
        if (m_value != nullptr) {
            out = KRString(m_value);
        }
    }

private:
    StringToken m_label;
    const char* m_value;
};

class Page final : public IStatPage {
public:
    // Each Row is a temporary that ends with its visit call, so a visitor must take what it needs
    // before returning. The numbers 0 and 3 are slots, and they come back as the first argument of
    // setStat.
    void ForEachFixedRow(IStatRowVisitor& visitor) const override {
        visitor.VisitFixedRow(0, Row("TO_TOTAL_PLAYTIME", "1:02:05"));
        // A value the page cannot read keeps the screen's single space.
        visitor.VisitFixedRow(3, Row("TO_TOTAL_MEDALS", nullptr));
    }
    void ForEachListedRow(IStatRowVisitor& visitor) const override {
        visitor.VisitListedRow(Row("FACT_LONGEST_NAME_OF_ALL_THE_FACTS_HERE", "12"));
    }
};

class ZooName final : public IZooNameSource {
public:
    KRUnicodeString GetZooName() const override { return KRUnicodeString(u"Ambergrove"); }
};

// One Page serves as both the zoo and the exhibit page. The state machine starts without states,
// and a test that follows the menu adds its own before going back.
class StatsTest : public ScreensTest {
protected:
    StatsTest()
        : movie("StatsScreen", &journal),
          recorder(&bus, &journal,
                   {MsgType::OpenGUI, MsgType::CloseGUI, MsgType::ActivateZooHubScreen,
                    MsgType::ActivateLanguageSelectionScreen}) {
        directory.movies["StatsScreen"] = &movie;
        StatsScreen::Services services;
        services.gui = &directory;
        services.zooPage = &page;
        services.exhibitPage = &page;
        services.zooName = &zooName;
        services.states = &machine;
        screen = std::make_unique<StatsScreen>(&bus, services);
    }
    // Sends a button press in the form the screen reads, a map whose "UIAction" entry names the
    // action.
    void Action(const char* action) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("UIAction"), StringToken(action));
        SendMap(MsgType::StatsGUIAction, payload.Get());
    }
    screen_test::RecordingMovie movie;
    Page page;
    ZooName zooName;
    UIStateMachine machine{&bus};
    screen_test::RecordingListener recorder;
    std::unique_ptr<StatsScreen> screen;
};

// The expected fact label ends without its closing brace because the 31 units include the "{id:"
// prefix: 4 for the prefix leave 27 for the name, which stops at "ALL_TH".
TEST_F(StatsTest, ZooPageShowsTotalsThenFacts) {
    Send(MsgType::ShowZooStats);
    EXPECT_EQ(Take(),
              (std::vector<std::string>{
                  "OpenGUI StatsScreen", "call setStatsScreenContext 0",
                  "call setScreenName Ambergrove", "call setStat 0,{id:TO_TOTAL_PLAYTIME},1:02:05",
                  "call setStat 3,{id:TO_TOTAL_MEDALS}, ",
                  // Labels are cut to 31 units.
                  "call addFunFact {id:FACT_LONGEST_NAME_OF_ALL_TH,12", "call updateUI"}));
}

// SettingActivated arrives twice while the tally shows, yet readyForContinue is expected just
// once. The second half then checks leaving the exhibit's statistics.
TEST_F(StatsTest, TallyReleasesContinueOnceAndBackStaysInTheExhibit) {
    Send(MsgType::ShowExhibitTally);
    movie.SetVisible(true);
    Take();
    Send(MsgType::SettingActivated);
    Send(MsgType::SettingActivated);
    EXPECT_EQ(Take(), (std::vector<std::string>{"call readyForContinue"}));
    // Inside the exhibit Back closes the statistics over the pause menu, whatever the table.
    machine.AddState(1, 0);
    // The arguments are an event, a result and the next state. If Back consulted this row, the
    // machine would move to state 2, so finding it still in state 1 afterwards shows the table was
    // passed over.
    machine.AddTransition(0, 3, 2);
    machine.EndState();
    machine.SetState(1);
    Send(MsgType::ShowExhibitStats);
    Take();
    Action("OptionsClicked");
    Action("backClicked");
    EXPECT_EQ(Take(), (std::vector<std::string>{"ActivateLanguageSelectionScreen",
                                                "CloseGUI StatsScreen"}));
    EXPECT_EQ(machine.GetCurrentStateId(), 1);
    // A payload-less action is ignored.
    Send(MsgType::StatsGUIAction);
    EXPECT_TRUE(Take().empty());
}

// Back is pressed twice along the table. The first press follows result 2 from state 1 to state 2,
// and nothing closes. The second follows result 3 back to state 1, which closes the statistics and
// activates the zoo hub.
TEST_F(StatsTest, ZooBackFollowsTheMenuTable) {
    machine.AddState(1, 0);
    machine.AddTransition(0, 2, 2);
    machine.EndState();
    machine.AddState(2, 0);
    machine.AddTransition(0, 3, 1);
    machine.EndState();
    machine.SetState(1);
    Send(MsgType::ShowZooStats);
    Take();
    Action("backClicked");
    EXPECT_TRUE(Take().empty()) << "result 2 keeps the statistics open";
    Action("backClicked");
    EXPECT_EQ(Take(), (std::vector<std::string>{"CloseGUI StatsScreen", "ActivateZooHubScreen"}));
}

// Back twice in one frame: the first leads to the zoo hub, the second finds the statistics gone
// and must not walk the menu table on from the zoo hub to the main menu.
TEST_F(ScreensTest, AStatisticsBackPostedTwiceLeavesOnce) {
    screen_test::RecordingMovie movie("StatsScreen", &journal);
    directory.movies["StatsScreen"] = &movie;
    screen_test::RecordingListener recorder(
        &bus, &journal, {MsgType::OpenGUI, MsgType::CloseGUI, MsgType::ActivateZooHubScreen});
    // The full menu table is used in place of a hand-made one, because the risk under test is a
    // second step along its real transitions. The unique_ptr takes ownership of the machine that
    // is built.
    std::unique_ptr<UIStateMachine> machine(BuildUIStateMachine(&bus));
    machine->SetState(ui_state::kZooStats);
    // The pages and the zoo name keep their default values, since only the way out is checked.
    StatsScreen::Services services;
    services.gui = &directory;
    services.states = machine.get();
    StatsScreen screen(&bus, services);
    KRIntrusivePointer<KRPropertyMap> back(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*back, StringToken("UIAction"), StringToken("backClicked"));
    // Never shown: its Back does nothing.
    SendMap(MsgType::StatsGUIAction, back.Get());
    EXPECT_EQ(machine->GetCurrentStateId(), ui_state::kZooStats);
    Send(MsgType::ShowZooStats);
    movie.SetVisible(true);
    Take();
    // The second press must add no line and move no state. Otherwise there would be more than one
    // CloseGUI and ActivateZooHubScreen pair, or the machine would have left kZooHub.
    SendMap(MsgType::StatsGUIAction, back.Get());
    SendMap(MsgType::StatsGUIAction, back.Get());
    EXPECT_EQ(Take(), (std::vector<std::string>{"CloseGUI StatsScreen", "ActivateZooHubScreen"}));
    EXPECT_EQ(machine->GetCurrentStateId(), ui_state::kZooHub);
}

// --- Options --------------------------------------------------------------------------------

class Locales final : public IResourceRequester {
public:
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return nullptr;
    }
    // Builds a new locale file from the entries at every request, whatever name is asked for.
    // Clearing "present" makes it return null, as for a file that cannot be found.
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken&,
                                                                int32_t) override {
        if (!present) {
            return nullptr;
        }
        KRIntrusivePointer<KRPropertyMap> file(new KRPropertyMap());
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (const auto& [name, code] : entries) {
            KRIntrusivePointer<KRPropertyMap> entry(new KRPropertyMap());
            KRPropertyMap::SetUnicodeString(*entry, StringToken("DisplayName"),
                                            KRUnicodeString(name));
            KRPropertyMap::SetStringToken(*entry, StringToken("CountryCode"), StringToken(code));
            list->AppendValue(KRPropertyType::PropertyMap,
                              KRPropertyValueRef::Make(new MapPropertyValue(entry.Get())));
        }
        file->Set(StringToken("LocaleList"),
                  KRPropertyValueRef::Make(new VectorPropertyValue(list.Get())));
        // The returned pointer takes its own reference before the local one is released, so the
        // map survives the end of the function.
        return KRIntrusivePointer<IKRPropertyContainer>(file.Get());
    }
    bool present = true;
    // Pairs of display name and country code in list order. Both are bare pointers, so the tests
    // fill them with literals.
    std::vector<std::pair<const char16_t*, const char*>> entries;
};

class Settings final : public IUserSettingsStore {
public:
    explicit Settings(Journal* journal) : m_journal(journal) {}
    StringToken GetLocale() const override { return locale; }
    // Changes the value that GetLocale returns as well as writing a line, so a test can check
    // either the call or the resulting setting.
    bool SetLocale(const StringToken& code) override {
        locale = code;
        m_journal->lines.push_back(std::string("locale ") + code.CStr());
        return true;
    }
    bool SaveSettings() override {
        m_journal->lines.push_back("save");
        return true;
    }
    void SetVolume(float volume) override {
        // std::to_string writes six decimals, and the first four characters keep two of them: 0.8
        // gives "0.800000" and then "0.80".
        m_journal->lines.push_back("volume " + std::to_string(volume).substr(0, 4));
    }
    StringToken locale{"US"};

private:
    Journal* m_journal;
};

class MasterVolume final : public IMasterVolume {
public:
    float GetGlobalVolume() const override { return volume; }
    // Stores the value without limiting it or writing to the journal. A slider position outside 0
    // to 1 would therefore show up here unless the screen itself holds it in range.
    void SetGlobalVolume(float value) override { volume = value; }
    float volume = 0.8f;
};

// The screen is not built in the constructor, so that a test can fill the locale entries first.
// The list is read when the screen is built, and entries added later would come too late.
class OptionsTest : public ScreensTest {
protected:
    OptionsTest() : movie("LanguageSelection", &journal), settings(&journal) {
        directory.movies["LanguageSelection"] = &movie;
    }
    void Build() {
        // The new screen is constructed before the assignment destroys the old one, so on a second
        // call both exist for a moment.
        screen =
            std::make_unique<LanguageSelection>(&bus, &directory, &locales, &settings, &volume);
    }
    void Slide(float position) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetFloat(*payload, StringToken("SliderPosition"), position);
        SendMap(MsgType::GUISliderPositionUpdate, payload.Get());
    }
    // True stands for OK and keeps the changes, false stands for Cancel and discards them.
    void Close(bool keep) {
        KRIntrusivePointer<BoolMessage> close(
            new BoolMessage(MsgType::CloseLanguageSelectionScreen, keep));
        bus.Send(close.Get());
    }
    void Choose(const char* code) {
        KRIntrusivePointer<StringTokenMessage> chosen(
            new StringTokenMessage(MsgType::LocaleSelected, StringToken(code)));
        bus.Send(chosen.Get());
    }
    screen_test::RecordingMovie movie;
    Locales locales;
    Settings settings;
    MasterVolume volume;
    std::unique_ptr<LanguageSelection> screen;
};

TEST_F(OptionsTest, ActivationListsLanguagesAndMarksEveryCurrentOne) {
    // "US" is the current locale and occurs at positions 0 and 2, so two setSelectedLanguageIndex
    // calls are expected, each straight after the option it marks.
    locales.entries = {{u"English", "US"}, {u"Deutsch", "DE"}, {u"English (UK)", "US"}};
    Build();
    screen_test::RecordingListener opens(&bus, &journal, {MsgType::OpenGUI});
    Send(MsgType::ActivateLanguageSelectionScreen);
    EXPECT_EQ(Take(),
              (std::vector<std::string>{
                  "OpenGUI LanguageSelection", "call addLanguageOption English,US",
                  "call setSelectedLanguageIndex 0", "call addLanguageOption Deutsch,DE",
                  "call addLanguageOption English (UK),US", "call setSelectedLanguageIndex 2",
                  "call setGameVersion Build: 1001,16,117198,0", "call updateUI"}));
    EXPECT_TRUE(screen->IsActive());

    // A code the list does not offer never reaches the settings; one it offers waits for OK,
    // and Cancel throws it away.
    screen_test::RecordingListener stories(&bus, &journal, {MsgType::StartStory});
    // Neither choice may write a line: "XX" is not in the list, and "DE" is only held until the
    // screen closes.
    Choose("XX");
    Choose("DE");
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(screen->IsActive());
    Close(false);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(settings.locale, StringToken("US"));
    // OK keeps the last one marked, and starts the story that carries it out.
    Send(MsgType::ActivateLanguageSelectionScreen);
    Take();
    // The refused "XX" comes after "DE" and must not displace it, so OK still applies "DE".
    Choose("DE");
    Choose("XX");
    Close(true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"locale DE", "StartStory"}));
    EXPECT_FALSE(screen->IsActive());
    // The locale is "DE" by now, so "US" would be a real change. Nothing happens because the
    // screen has been closed.
    Choose("US");
    Close(true);
    EXPECT_TRUE(Take().empty()) << "inactive";
    // Marked and closed again without a change of language: nothing is told.
    Send(MsgType::ActivateLanguageSelectionScreen);
    Take();
    // "DE" is already the current locale, so keeping it neither writes the setting nor starts a
    // story.
    Choose("DE");
    Close(true);
    EXPECT_TRUE(Take().empty());
}

TEST_F(OptionsTest, CurrentLanguageMissingOrNoListMarksNothing) {
    // The current locale is still "US", which this list does not contain, so no option may be
    // marked.
    locales.entries = {{u"Deutsch", "DE"}};
    Build();
    Send(MsgType::ActivateLanguageSelectionScreen);
    for (const std::string& line : Take()) {
        EXPECT_EQ(line.find("setSelectedLanguageIndex"), std::string::npos);
    }
    // The screen is built again with the locale file absent. It must come up with an empty list
    // and not fail on the null result.
    locales.present = false;
    Build();
    EXPECT_TRUE(screen->GetLocales().empty());
}

TEST_F(OptionsTest, TheSliderIsKeptOrThrownAway) {
    Build();
    // A close before any activation leaves the volume alone.
    Close(false);
    EXPECT_FLOAT_EQ(volume.volume, 0.8f);
    Take();
    // Keep without a move saves nothing.
    Send(MsgType::ActivateLanguageSelectionScreen);
    // The last line is still the updateUI of the activation, which shows that closing added
    // nothing after it.
    Close(true);
    EXPECT_EQ(Take().back(), "call updateUI");
    // Cancel after a move restores the volume at activation; hostile positions are refused or
    // held within 0 to 1.
    Send(MsgType::ActivateLanguageSelectionScreen);
    // A move reaches the master volume at once, before the player decides to keep it.
    Slide(0.3f);
    EXPECT_FLOAT_EQ(volume.volume, 0.3f);
    // NaN fails every ordered comparison, so limits tested with less-than and greater-than can let
    // it through. The volume must stay at the last good value, 0.3.
    Slide(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(volume.volume, 0.3f);
    // A finite position out of range is held to the nearest limit and not refused, so 7.0 gives
    // 1.0.
    Slide(7.0f);
    EXPECT_FLOAT_EQ(volume.volume, 1.0f);
    Close(false);
    // Cancel goes back to the 0.8 found at activation, not to an earlier slider position such as
    // 0.3.
    EXPECT_FLOAT_EQ(volume.volume, 0.8f);
    Take();
    // A keep after a cancelled move still reports the change, and saves.
    Send(MsgType::ActivateLanguageSelectionScreen);
    Take();
    Close(true);
    // The volume reported is the restored 0.80, not a position from the cancelled move, and it is
    // passed on before the save.
    EXPECT_EQ(Take(), (std::vector<std::string>{"volume 0.80", "save"}));
}

} // namespace exhibit_screens_test
