/*
 * Runs a touch controller frame by frame against recorded doubles and compares what it sends with
 * expected timelines. A rig holds one animal with its touch data; a test writes zones into the
 * touch slots, calls Update and reads a log shared by the behaviour graph and the message
 * listener. Calls into the symptom system go to a separate list. Properties have to be in place
 * before Build, which makes the controller through its factory. The clock is stepped once to fix
 * the frame length, while the rig's own time serves to stamp the log lines.
 */
#include "ai/touch/TouchReactionController.h"
#include "tests/ai/touch/TouchTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// What the controller did to the animal's symptoms, in order.
class RecordingSymptoms final : public ISymptomRegistry {
public:
    // Writes into the list of the registry that made it, so that registry must outlive it.
    class Manager final : public ISymptomManagerController {
    public:
        explicit Manager(std::vector<std::string>& calls) : m_calls(calls) {}
        void Update() override { m_calls.push_back("manager"); }

    private:
        std::vector<std::string>& m_calls;
    };
    class Scanner final : public IScannerDisplay {
    public:
        explicit Scanner(RecordingSymptoms& owner) : m_owner(owner) {}
        // The scan point and the enabled flag keep only their last value and stay out of the call
        // list, which therefore shows just the order of the other calls.
        void SetScanPoint(const Vector3& at) override { m_owner.point = at; }
        void SetEnabled(bool enabled) override { m_owner.scanning = enabled; }
        void UpdateDistance() override {}
        void ChooseTarget() override { m_owner.calls.push_back("choose"); }
        void ClearTarget() override { m_owner.calls.push_back("clear"); }
        void Show(bool show) override { m_owner.calls.push_back(show ? "show" : "hide"); }

    private:
        RecordingSymptoms& m_owner;
    };

    void CreateSymptomState(const EntityHandle&, KRPropertyVector*) override {
        calls.push_back("state");
    }
    void UnregisterSymptomState(const EntityHandle&) override { calls.push_back("unregister"); }
    std::unique_ptr<ISymptomManagerController> CreateManager(KRMessageManager*, const EntityHandle&,
                                                             IKRPropertyContainer&) override {
        return std::make_unique<Manager>(calls);
    }
    std::unique_ptr<IScannerDisplay> CreateScanner(const EntityHandle&) override {
        return std::make_unique<Scanner>(*this);
    }

    std::vector<std::string> calls;
    Vector3 point;
    bool scanning = false;
};

// An animal with the touch data a sample animal carries: zones 10 to 20 are its ear (head).
class TouchRig {
public:
    // Leaves the controller unbuilt, so a test can still remove or change properties. Touch
    // reactions start enabled, and the prefixes join with the table's part to give event names
    // such as Pet_Ear and Stop_Ear.
    explicit TouchRig(float step) : animal(77), step(step) {
        behavior = KRIntrusivePointer<LoggingBehavior>(new LoggingBehavior(log, now));
        animal.properties->Set(StringToken("BehaviorComponent"),
                               BehaviorComponentValue::MakeHandle(behavior.Get()));
        info = KRIntrusivePointer<TouchReactionInfo>(new TouchReactionInfo());
        info->SetEnabled(true);
        info->SetEventPrefixes(StringToken("Pet_"), StringToken("Stop_"));
        animal.properties->Set(StringToken("TouchReactionInfo"),
                               TouchReactionInfoValue::MakeHandle(info.Get()));
        table = KRIntrusivePointer<BodyPartTranslationTable>(new BodyPartTranslationTable());
        table->AddRow(10, 20, StringToken("Ear"), 1);
        animal.properties->Set(StringToken("BodyPartTranslationTable"),
                               BodyPartTableValue::MakeHandle(table.Get()));
        slots = MakeTouchVariables();
        KRPropertyMap::SetMapValue(*animal.properties, StringToken("TouchVariables"), slots.Get());
        // The only step the clock gets. Tests that call Update directly rely on each call counting
        // as one frame of this length.
        clock.Step(step);
    }
    // Returns null when the factory refuses the animal's data. The factory is a local, so the
    // controller has to work without it once this returns.
    KRController* Build() {
        TouchReactionControllerFactory factory(0, &clock, symptoms);
        KRPropertyMap description;
        controller.reset(factory.Create(&messages, animal.Handle(), description));
        return controller.get();
    }
    // Zone 0 means the slot is not touched. The slots are written directly, in place of the
    // player's hand.
    void Touch(int zone, int slot = 0) {
        KRPropertyMap::SetInt(*slots, StringToken(("TouchZone" + std::to_string(slot)).c_str()),
                              zone);
    }
    // Whole frames for the time, the zone held in slot 0 throughout.
    void Run(float seconds, int zone) {
        // Rounds because the quotient of two floats may fall just below a whole number, and
        // truncation would then lose a frame. At 0.1 s a phase of 1.2 s is 12 frames.
        const int frames = static_cast<int>(std::lround(seconds / step));
        for (int i = 0; i < frames; ++i) {
            Touch(zone);
            // Time moves before the update, so the first frame is stamped one step after zero. A
            // TouchStart expected at 0.0 is logged at 0.1 with ten frames a second, which the
            // comparison allows for.
            now += step;
            controller->Update();
        }
    }
    void Enable(bool on) {
        // Addressed to 77, the id the rig gives its animal.
        BoolMessage message(MsgType::EnableTouchReactions, on);
        messages.SendToTarget(77, &message);
    }

    KRMessageManager messages;
    NeedsTestClock clock;
    // The behaviour graph and the message log keep references to this list and to the time below,
    // so both must be declared ahead of them.
    std::vector<TouchLogLine> log;
    float now = 0.0f;
    TestAnimal animal;
    float step;
    std::shared_ptr<RecordingSymptoms> symptoms = std::make_shared<RecordingSymptoms>();
    KRIntrusivePointer<LoggingBehavior> behavior;
    KRIntrusivePointer<TouchReactionInfo> info;
    KRIntrusivePointer<BodyPartTranslationTable> table;
    KRIntrusivePointer<KRPropertyMap> slots;
    // Subscribes as the rig is constructed, before Build, so it hears the controller from its
    // first message on.
    TouchMessageLog heard{&messages, 77, log, now};
    // Declared last and so destroyed first, while the bus, clock and animal it was built with
    // still exist.
    std::unique_ptr<KRController> controller;
};

int32_t Count(const std::vector<TouchLogLine>& log, const char* what) {
    int32_t n = 0;
    for (const TouchLogLine& line : log) {
        n += line.what == what ? 1 : 0;
    }
    return n;
}

struct TouchPhase {
    float seconds;
    int zone;
    // Reactions switched by "EnableTouchReactions" before the phase.
    bool enabled = true;
};

struct TouchExpect {
    const char* what;
    // Seconds from the start of the timeline, counted as if frames had no length; the comparison
    // adds the tolerance.
    float at;
};

struct TouchTimeline {
    const char* name;
    std::vector<TouchPhase> phases;
    // Only these lines are compared; empty compares every line.
    std::set<std::string> watch;
    std::vector<TouchExpect> expected;
    const char* firstTimeEvent = "";
};

// Each timeline runs at two frame rates, because the thresholds are in seconds and must not depend
// on the number of updates.
TEST(TouchReactionControllerTest, TimelinesAtThirtyAndTenFramesASecond) {
    // Leaves out TouchHead and Cycle, which repeat during a touch and would clutter timelines
    // about its start and end.
    const std::set<std::string> touchEnds = {"TouchStart", "TouchStop",   "TouchStopLong",
                                             "Stop_Ear",   "Interacting", "NotInteracting",
                                             "Pet_Ear",    "AtZone Ear"};
    // Take the 1.5 s lift. The hand leaves at 1.0 and the touch lasts one more second, so the stop
    // events come at 2.0 and the long stop 0.3 s later. The hand returns at 2.5 for a new touch,
    // whose prefix event follows 0.1 s after its start. A 0.5 s lift stays within that second, so
    // nothing ends. Disabling skips the second: the stops come at once, and no long stop follows
    // in the remaining 0.5 s.
    const TouchTimeline timelines[] = {
        {"a first touch on zone 12",
         {{1.2f, 12}},
         {"TouchStart", "Interacting", "Pet_Ear", "AtZone Ear", "TouchHead"},
         {{"TouchStart", 0.0f},
          {"Interacting", 0.0f},
          {"Pet_Ear", 0.1f},
          {"AtZone Ear", 0.1f},
          {"TouchHead", 0.5f},
          {"TouchHead", 1.0f}}},
        {"a 0.5 s lift bridges the gap",
         {{1.0f, 12}, {0.5f, 0}, {1.0f, 12}},
         touchEnds,
         {{"TouchStart", 0.0f}, {"Interacting", 0.0f}, {"Pet_Ear", 0.1f}, {"AtZone Ear", 0.1f}}},
        {"a 1.5 s lift ends the touch after a second",
         {{1.0f, 12}, {1.5f, 0}, {0.5f, 12}},
         touchEnds,
         {{"TouchStart", 0.0f},
          {"Interacting", 0.0f},
          {"Pet_Ear", 0.1f},
          {"AtZone Ear", 0.1f},
          {"Stop_Ear", 2.0f},
          {"NotInteracting", 2.0f},
          {"TouchStop", 2.0f},
          {"TouchStopLong", 2.3f},
          {"TouchStart", 2.5f},
          {"Interacting", 2.5f},
          {"Pet_Ear", 2.6f},
          {"AtZone Ear", 2.6f}}},
        {"2.5 s of petting pays two cycles",
         {{2.5f, 12}},
         {"Cycle"},
         {{"Cycle", 1.0f}, {"Cycle", 2.0f}}},
        {"the first-time event goes out once after 2 s",
         {{3.5f, 12}},
         {"Hello"},
         {{"Hello", 2.0f}},
         "Hello"},
        {"no first-time event when the data names none", {{3.5f, 12}}, {"Hello", ""}, {}},
        {"an untouched animal sends one long stop", {{2.0f, 0}}, {}, {{"TouchStopLong", 0.3f}}},
        {"disabling mid-touch ends it with the body part's stop",
         {{1.0f, 12}, {0.5f, 12, false}},
         touchEnds,
         {{"TouchStart", 0.0f},
          {"Interacting", 0.0f},
          {"Pet_Ear", 0.1f},
          {"AtZone Ear", 0.1f},
          {"Stop_Ear", 1.0f},
          {"NotInteracting", 1.0f},
          {"TouchStop", 1.0f}}},
    };
    for (const float step : {1.0f / 30.0f, 0.1f}) {
        for (const TouchTimeline& timeline : timelines) {
            SCOPED_TRACE(std::string(timeline.name) + " at " + std::to_string(step));
            // A new rig for each timeline, since timers, log and the once-only event would
            // otherwise carry over.
            TouchRig rig(step);
            rig.info->SetFirstTimeEvent(StringToken(timeline.firstTimeEvent));
            ASSERT_NE(rig.Build(), nullptr);
            for (const TouchPhase& phase : timeline.phases) {
                // Only a disabled phase sends a message; a phase marked enabled does not switch
                // reactions back on.
                if (!phase.enabled) {
                    rig.Enable(false);
                }
                rig.Run(phase.seconds, phase.zone);
            }
            std::vector<TouchLogLine> seen;
            for (const TouchLogLine& line : rig.log) {
                if (timeline.watch.empty() || timeline.watch.count(line.what) != 0) {
                    seen.push_back(line);
                }
            }
            std::string seenText;
            for (const TouchLogLine& line : seen) {
                seenText += line.what + "@" + std::to_string(line.at) + " ";
            }
            // Must stop the test on a mismatch, because the loop below indexes the expected lines
            // by the seen ones.
            ASSERT_EQ(seen.size(), timeline.expected.size()) << seenText;
            for (size_t i = 0; i < seen.size(); ++i) {
                // Compares position by position, so the order of events within one frame counts as
                // well.
                EXPECT_EQ(seen[i].what, timeline.expected[i].what) << seenText;
                // Each event comes in the frame after its threshold, give or take one frame
                // of rounding.
                EXPECT_GE(seen[i].at, timeline.expected[i].at - 1e-4f) << seenText;
                // For the TouchHead due at 0.5 this allows up to 0.7 at ten frames a second and
                // about 0.567 at thirty.
                EXPECT_LE(seen[i].at, timeline.expected[i].at + 2.0f * step + 1e-4f) << seenText;
            }
        }
    }
}

// Ending a touch does not reset the time gathered toward the next region event. The 0.4 s from the
// first touch and the 0.3 s of the second together pass the half second once.
TEST(TouchReactionControllerTest, TheRegionTimerCarriesOverToTheNextTouch) {
    TouchRig rig(0.1f);
    ASSERT_NE(rig.Build(), nullptr);
    // 0.4 s toward the next region event, then the touch ended at once.
    rig.Run(0.4f, 12);
    rig.Enable(false);
    rig.Run(0.5f, 12);
    rig.Enable(true);
    // Cleared after the first touch has ended, so the first line left must belong to the new one.
    rig.log.clear();
    rig.Run(0.3f, 12);
    ASSERT_FALSE(rig.log.empty());
    EXPECT_EQ(rig.log.front().what, "TouchStart");
    // A fresh timer would need more than half a second.
    EXPECT_EQ(Count(rig.log, "TouchHead"), 1);
}

// Follows one touch that starts in slot 2, moves to slot 0 and ends, in zones the table does not
// cover. Zone, type and position are taken from the slot in use.
TEST(TouchReactionControllerTest, SlotsAndZonesOutsideTheTable) {
    TouchRig rig(0.1f);
    ASSERT_NE(rig.Build(), nullptr);
    auto* touch = static_cast<TouchReactionController*>(rig.controller.get());
    KRPropertyMap::SetInt(*rig.slots, StringToken("TouchType2"), 2);
    KRPropertyMap::SetVector3(*rig.slots, StringToken("TouchPosition2"), Vector3(1, 2, 3));
    rig.Touch(7, 2);
    rig.now += 0.1f;
    touch->Update();
    EXPECT_EQ(touch->GetZone(), 7);
    EXPECT_EQ(touch->GetTouchType(), 2);
    // Type 2 switches the scanner on and places it at the slot's position; slot 0 has type 0 and
    // switches it off again.
    EXPECT_TRUE(rig.symptoms->scanning);
    EXPECT_FLOAT_EQ(rig.symptoms->point.z, 3.0f);
    // Slot 0 wins when both touch.
    rig.Touch(30, 0);
    touch->Update();
    EXPECT_EQ(touch->GetZone(), 30);
    EXPECT_EQ(touch->GetTouchType(), 0);
    EXPECT_FALSE(rig.symptoms->scanning);
    // Neither zone is in a range: the bare prefixes, no region event.
    for (int i = 0; i < 8; ++i) {
        touch->Update();
    }
    rig.Touch(0, 0);
    // Slot 2 still holds zone 7 and would keep the touch going if only slot 0 were cleared.
    rig.Touch(0, 2);
    // 1.6 s, enough for the second of grace and the 0.3 s up to the long stop.
    for (int i = 0; i < 16; ++i) {
        touch->Update();
    }
    std::vector<std::string> seen;
    for (const TouchLogLine& line : rig.log) {
        seen.push_back(line.what);
    }
    // Petting pays in any region, the grace second included.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"TouchStart", "Interacting", "Pet_", "AtZone ", "Cycle",
                                        "Stop_", "NotInteracting", "TouchStop", "TouchStopLong"}));
}

// A cycle time of zero is the extreme case: a loop that paid out all cycles due would never
// finish. Ten frames less the first give nine cycles.
TEST(TouchReactionControllerTest, PettingCyclesFollowTheVariableTable) {
    TouchRig rig(0.1f);
    KRPropertyMap::SetFloat(*rig.animal.own, StringToken("pettingCycleTime"), 0.0f);
    KRPropertyMap::SetVariableTable(*rig.animal.properties, StringToken("VariableTable"),
                                    rig.animal.table.Get());
    ASSERT_NE(rig.Build(), nullptr);
    rig.Run(1.0f, 12);
    // None in the first frame (no time yet), then one a frame, never more.
    EXPECT_EQ(Count(rig.log, "Cycle"), 9);
}

// Choosing a target also shows the display and clearing it also hides it, in that order.
TEST(TouchReactionControllerTest, SymptomsAreDrivenAndTheScannerAnswersItsMessages) {
    TouchRig rig(0.1f);
    ASSERT_NE(rig.Build(), nullptr);
    rig.controller->Update();
    KRMessage choose(MsgType::ChoosePrimaryBoneTouchTarget);
    rig.messages.SendToTarget(77, &choose);
    KRMessage clear(MsgType::ClearPrimaryBoneTouchTarget);
    rig.messages.SendToTarget(77, &clear);
    // Destroyed before the check, because unregistering happens as the controller goes. The call
    // list survives in the rig's shared registry.
    rig.controller.reset();
    EXPECT_EQ(rig.symptoms->calls, (std::vector<std::string>{"state", "manager", "choose", "show",
                                                             "clear", "hide", "unregister"}));
}

// Each required entry is taken away in turn from an otherwise complete animal, and the factory
// must refuse with exactly one report naming both the animal and the missing key.
TEST(TouchReactionControllerTest, MissingTouchDataMakesNoControllerAndSaysWhy) {
    const char* const keys[] = {"TouchReactionInfo", "BodyPartTranslationTable",
                                "TouchVariables",    "TouchZone3",
                                "TouchType1",        "TouchPosition2"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        TouchRig rig(0.1f);
        rig.animal.properties->Remove(StringToken(key));
        // The keys mix entries of the animal with entries of its slot map, so each is removed from
        // both; only one of the two holds it.
        rig.slots->Remove(StringToken(key));
        // Has to exist before Build to collect the report.
        NeedsReports reports;
        EXPECT_EQ(rig.Build(), nullptr);
        ASSERT_EQ(reports.lines.size(), 1u);
        EXPECT_NE(reports.lines[0].find("Otter"), std::string::npos) << reports.lines[0];
        EXPECT_NE(reports.lines[0].find(key), std::string::npos) << reports.lines[0];
    }
}

} // namespace
