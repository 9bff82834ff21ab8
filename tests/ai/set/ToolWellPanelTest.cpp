/*
 * Drives the panel controller with messages, property values and frame updates, and checks the GUI
 * actions it sends and the values it writes to the animal's behavior. The trust display and the
 * water check work from Update, while the overlay and the time of day react to messages as they
 * arrive. The fixture holds the message manager, the animal and the services; Build makes the
 * panel from them, so a test sets up starting conditions before calling it.
 */
#include "ai/care/ThoughtBubbleController.h"
#include "ai/panel/ToolWellPanelController.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "tests/ai/care/CareDoubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Answers with the same screen point each time, so 0.25 and 0.75 in the expected lists come from
// here, and keeps the world point it was asked about.
class PanelProjection final : public IScreenProjection {
public:
    void ProjectToScreenUV(const Vector3& point, float (&out)[2]) override {
        seen = point;
        out[0] = 0.25f;
        out[1] = 0.75f;
    }
    Vector3 seen{-1.0f, -1.0f, -1.0f};
};

class PanelTime final : public ITimeOfDaySource {
public:
    bool IsNight() const override { return night; }
    bool night = false;
};

// Each entry as "i:<int>" or "f:<float>", by its type code.
std::vector<std::string> Arguments(const KRPropertyVector& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const KRPropertyVectorElement* element = list.ElementAt(i);
        // The type code decides which payload class the value is cast to, so code and value have
        // to agree.
        const KRPropertyValue* value = element->holder->GetValue();
        if (element->typeCode == KRPropertyType::Int) {
            out.push_back("i:" +
                          std::to_string(dynamic_cast<const IntPropertyValue*>(value)->Payload()));
        } else if (element->typeCode == KRPropertyType::Float) {
            char text[32];
            // Two decimals hide the float rounding: 0.1f comes out as "f:0.10".
            std::snprintf(text, sizeof text, "f:%.2f",
                          dynamic_cast<const FloatPropertyValue*>(value)->Payload());
            out.emplace_back(text);
        } else {
            // An unexpected type still takes up a place, so the comparison fails at that entry
            // instead of shifting the later ones.
            out.emplace_back("?");
        }
    }
    return out;
}

class ToolWellPanelTest : public ::testing::Test {
protected:
    // Each value differs from the others, so two arguments in the wrong order would show up in the
    // expected list.
    ToolWellPanelTest() : animal(42) {
        services.projection = &projection;
        services.timeOfDay = &time;
        for (const auto& [key, value] :
             std::vector<std::pair<const char*, float>>{{"TrustBaseline", 0.1f},
                                                        {"Trust", 0.2f},
                                                        {"Energy", 0.3f},
                                                        {"PlayNeed", 0.6f},
                                                        {"HungerNeed", 0.7f},
                                                        {"RestNeed", 0.8f}}) {
            KRPropertyMap::SetFloat(*animal.own, StringToken(key), value);
        }
    }
    // Kept out of the constructor so that a test can first change the clock, the services or the
    // animal's properties. The recorder comes after the panel and starts empty, so a second Build
    // also starts the count of actions again.
    void Build() {
        panel = std::make_unique<ToolWellPanelController>(
            &messages, 0, animal.Handle(), 42, animal.table.Get(), animal.behavior.Get(), services);
        recorder = std::make_unique<CareRecorder>(
            &messages, std::vector<int32_t>{MsgType::ForceGUIAction}, 42);
    }
    // Broadcast to whoever subscribed, unlike SendTo, which addresses animal 42.
    void SendBool(int32_t type, bool value) {
        BoolMessage message(type, value);
        messages.Send(&message);
    }
    void SendTo(int32_t type, KRPropertyMap* payload = nullptr) {
        KRPropertyMapMessage message(type, payload);
        messages.SendToTarget(42, &message);
    }
    // Carries a type and no value, which also serves to send a time change that says nothing.
    void SendPlain(int32_t type) {
        KRMessage message(type);
        messages.Send(&message);
    }
    // The panel learns about challenges from this variable message, not from a call, so the key
    // and the value travel in a map as they would from data.
    void SetChallenge(bool on) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*map, StringToken("KeyToSet"), StringToken("IsInChallenge"));
        KRPropertyMap::SetBool(*map, StringToken("BoolValue"), on);
        KRPropertyMapMessage message(MsgType::SetVariable, map.Get());
        messages.Send(&message);
    }
    // What the panel last wrote for the behavior graphs. It can differ from panel->IsDay(), which
    // is the recorded time: during a challenge or after forcing, the two go apart.
    int32_t IsDay() { return animal.behavior->ints["IsDay"]; }
    // Counts since the recorder was made or last cleared.
    int32_t Hides() {
        int32_t n = 0;
        for (const CareSeen& s : recorder->seen) {
            n += s.action == "hideMagicMomentOverlay" ? 1 : 0;
        }
        return n;
    }

    // Members are destroyed in reverse order, so the panel goes before the services and the
    // message manager. That matters because its destructor may still send the hide action.
    KRMessageManager messages;
    TestAnimal animal;
    PanelProjection projection;
    PanelTime time;
    ToolWellPanelServices services;
    std::unique_ptr<ToolWellPanelController> panel;
    std::unique_ptr<CareRecorder> recorder;
};

TEST_F(ToolWellPanelTest, TrustDisplaySendsTheValuesEveryFrameWhileOn) {
    Build();
    panel->Update();
    EXPECT_TRUE(recorder->seen.empty()) << "nothing before the display is on";

    SendBool(MsgType::ShowTrustDisplay, true);
    // The top need's code; a value the panel does not know keeps the last code.
    const std::pair<int32_t, int32_t> codes[] = {{2, 0}, {1, 1}, {3, 2}, {0, 2}, {7, 2}};
    // The order of the pairs matters: 2, 1 and 3 give the codes 0, 1 and 2, and the 0 and 7 that
    // follow must leave the 2 from the pair before them.
    for (const auto& [topNeed, code] : codes) {
        SCOPED_TRACE(topNeed);
        KRPropertyMap::SetInt(*animal.own, StringToken("TopNeed"), topNeed);
        recorder->seen.clear();
        panel->Update();
        ASSERT_EQ(recorder->seen.size(), 1u);
        const CareSeen& seen = recorder->seen[0];
        EXPECT_EQ(seen.action, "showTrustLevel");
        ASSERT_NE(seen.parameters, nullptr);
        // In order: the animal's id, trust baseline, trust, energy, the two screen coordinates,
        // the play, hunger and rest needs, and the code of the top need.
        EXPECT_EQ(
            Arguments(*seen.parameters),
            (std::vector<std::string>{"i:42", "f:0.10", "f:0.20", "f:0.30", "f:0.25", "f:0.75",
                                      "f:0.60", "f:0.70", "f:0.80", "i:" + std::to_string(code)}));
    }
    // The point above the animal.
    float x = 0.0f, y = 0.0f, z = 0.0f;
    animal.Get()->GetPosition(x, y, z);
    // The projected point lies 0.25 above the animal's own position, not at it.
    EXPECT_FLOAT_EQ(projection.seen.y, y + 0.25f);

    SendBool(MsgType::ShowTrustDisplay, false);
    recorder->seen.clear();
    panel->Update();
    EXPECT_TRUE(recorder->seen.empty());
}

// Makes the panel by hand because Build would pass the filled animal and its tables. The screen
// point still comes from the projection, and the top need code starts at 0.
TEST_F(ToolWellPanelTest, MissingValuesReadAsZero) {
    TestAnimal bare(42);
    panel = std::make_unique<ToolWellPanelController>(&messages, 0, bare.Handle(), 42, nullptr,
                                                      nullptr, services);
    recorder = std::make_unique<CareRecorder>(&messages,
                                              std::vector<int32_t>{MsgType::ForceGUIAction}, 42);
    SendBool(MsgType::ShowTrustDisplay, true);
    panel->Update();
    ASSERT_EQ(recorder->seen.size(), 1u);
    EXPECT_EQ(Arguments(*recorder->seen[0].parameters),
              (std::vector<std::string>{"i:42", "f:0.00", "f:0.00", "f:0.00", "f:0.25", "f:0.75",
                                        "f:0.00", "f:0.00", "f:0.00", "i:0"}));
}

// An ending message hides a shown overlay once; with none shown it sends nothing.
TEST_F(ToolWellPanelTest, OverlayHidesOnceOnEachEndingMessage) {
    Build();
    // Addressed to the animal, or heard from anyone.
    struct Ending {
        int32_t type;
        bool addressed;
    };
    const Ending endings[] = {
        {MsgType::PlayerAccept, true},       {MsgType::PlayerDecline, true},
        {MsgType::EntityBuiltOn, true},      {MsgType::StartChallengeTask, false},
        {MsgType::ChallengeComplete, false}, {MsgType::RestartChallengeTask, false},
        {MsgType::QuitChallengeTask, false}};
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.type);
        KRIntrusivePointer<KRPropertyMap> wait(new KRPropertyMap());
        // The icon index from the message comes back as the last argument, "i:4".
        KRPropertyMap::SetInt(*wait, StringToken("MMSolicitIconIndex"), 4);
        SendTo(MsgType::WaitForPlayer, wait.Get());
        EXPECT_TRUE(panel->IsOverlayShown());
        EXPECT_EQ(Arguments(panel->GetOverlayShowArguments()),
                  (std::vector<std::string>{"i:42", "f:0.00", "f:0.00", "i:4"}));
        EXPECT_TRUE(recorder->seen.empty()) << "showing sends nothing";
        // The second sending finds the overlay already gone. If the panel did not check for that,
        // Hides would be 2.
        for (int repeat = 0; repeat < 2; ++repeat) {
            if (ending.addressed) {
                SendTo(ending.type);
            } else {
                SendPlain(ending.type);
            }
        }
        EXPECT_FALSE(panel->IsOverlayShown());
        ASSERT_EQ(Hides(), 1);
        EXPECT_EQ(Arguments(*recorder->seen[0].parameters), (std::vector<std::string>{"i:42"}));
        // Clears the hide action so that the next round's check that showing sends nothing starts
        // from an empty list.
        recorder->seen.clear();
    }
    // Without a map the icon is 0.
    SendTo(MsgType::WaitForPlayer);
    EXPECT_EQ(Arguments(panel->GetOverlayShowArguments())[3], "i:0");
    // Another animal's accept is not this one's.
    KRMessage other(MsgType::PlayerAccept);
    messages.SendToTarget(43, &other);
    EXPECT_TRUE(panel->IsOverlayShown());
}

// The condition is looked at in Update, so a property change takes effect on the next frame. Being
// in water is not enough by itself: the overlay goes once the allow entry is present and false.
TEST_F(ToolWellPanelTest, WaterHidesTheOverlayUnlessAllowed) {
    Build();
    KRPropertyMap::SetBool(*animal.own, StringToken("InWater"), true);
    SendTo(MsgType::WaitForPlayer);
    panel->Update();
    EXPECT_TRUE(panel->IsOverlayShown()) << "allowed when the table does not say";
    KRPropertyMap::SetBool(*animal.own, StringToken("allowMagicMomentsInWater"), false);
    panel->Update();
    EXPECT_FALSE(panel->IsOverlayShown());
    EXPECT_EQ(Hides(), 1);
}

TEST_F(ToolWellPanelTest, DestructionHidesAShownOverlay) {
    Build();
    // Nothing was shown, so the destructor has nothing to hide.
    panel.reset();
    EXPECT_EQ(Hides(), 0);
    Build();
    SendTo(MsgType::WaitForPlayer);
    panel.reset();
    EXPECT_EQ(Hides(), 1);
}

// Follows two values through the same messages: the recorded time, which each TimeOfDayChange
// updates, and the graphs' IsDay, which a challenge holds still and a forced time overrides.
TEST_F(ToolWellPanelTest, DayFollowsTheClockOutsideChallenges) {
    // Set before Build because the panel asks the clock while it is being made; the first IsDay is
    // 0 for that reason.
    time.night = true;
    KRPropertyMap::SetFloat(*animal.family, StringToken("personalitySpeed"), 1.5f);
    Build();
    EXPECT_EQ(IsDay(), 0);
    EXPECT_FLOAT_EQ(animal.behavior->floats["PersonalitySpeed"], 1.5f);

    SendBool(MsgType::TimeOfDayChange, true);
    EXPECT_EQ(IsDay(), 1);
    SetChallenge(true);
    // The change to night is recorded but not written to the graphs, so IsDay stays 1 while the
    // panel itself already says night.
    SendBool(MsgType::TimeOfDayChange, false);
    EXPECT_EQ(IsDay(), 1) << "frozen during a challenge";
    EXPECT_FALSE(panel->IsDay());
    // The graphs already had 1, so this changes nothing visible; the forced false after it is what
    // shows that forcing gets through.
    SendBool(MsgType::ForceTimeOfDay, true);
    EXPECT_EQ(IsDay(), 1);
    SendBool(MsgType::ForceTimeOfDay, false);
    EXPECT_EQ(IsDay(), 0) << "forced even in a challenge";
    SendBool(MsgType::ForceTimeOfDay, true);
    EXPECT_FALSE(panel->IsDay()) << "forcing leaves the recorded time";
    // The forced 1 is still in the graphs here. Ending the challenge writes the recorded night
    // over it.
    SetChallenge(false);
    EXPECT_EQ(IsDay(), 0) << "the recorded night once the challenge ends";
}

// A panel made after the setting's night fell starts at night; forcing the graphs' time of
// day changes nothing the setting records.
TEST_F(ToolWellPanelTest, TheSettingsTimeOfDayIsTheLastAnnounced) {
    // Listens on the same message manager as the panel and takes the place of the fixed clock.
    TimeOfDayTracker setting(&messages);
    services.timeOfDay = &setting;
    EXPECT_FALSE(setting.IsNight()) << "day until told";
    SendBool(MsgType::TimeOfDayChange, false);
    EXPECT_TRUE(setting.IsNight());
    SendBool(MsgType::ForceTimeOfDay, true);
    SendPlain(MsgType::TimeOfDayChange);
    EXPECT_TRUE(setting.IsNight()) << "forced, or without a value";
    // Made after the announcement, so the panel can know about the night only from the tracker.
    Build();
    EXPECT_EQ(IsDay(), 0);
    EXPECT_FALSE(panel->IsDay());
    // One broadcast reaches both: the tracker turns to day and the panel updates the graphs.
    SendBool(MsgType::TimeOfDayChange, true);
    EXPECT_FALSE(setting.IsNight());
    EXPECT_EQ(IsDay(), 1);
}

// The family has no personalitySpeed here and the clock says day, so both written values are
// defaults.
TEST_F(ToolWellPanelTest, PersonalitySpeedDefaultsToOne) {
    Build();
    EXPECT_EQ(IsDay(), 1);
    EXPECT_FLOAT_EQ(animal.behavior->floats["PersonalitySpeed"], 1.0f);
}

} // namespace
