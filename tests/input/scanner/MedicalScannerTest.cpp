// The medical scanner, frame by frame: cursor, sounds, particles, cure timer and rumble.
#include "input/tools/MedicalScanner.h"
#include "core/math/Vector2.h"
#include "input/PlayerInputDevice.h"
#include "input/helpers/RandomIntervalTimer.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "render/scene/ICameraRenderTarget.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/SceneObjects.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/ParticleService.h"
#include "world/build/BuildFeedbackServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the medical scanner operator and the scan rumble operator against hand-made doubles and
// compares what they send, frame by frame. A frame moves the clock, writes the stroke into the
// shared record, updates the finder and then the operator, and returns the messages Heard took
// from the bus. Symptoms answers the finder's searches and marks cures in its own lists, while
// CursorCalls keeps the latest value given to each cursor function. The operators read the same
// record and finder, so the finder has to be updated before them or they would act on the previous
// stroke.
class Screen final : public ICameraRenderTarget {
public:
    void SetViewTransform(const Matrix44&, const Vector3&) override {}
    void SetProjectionTransform(const Matrix44&) override {}
    void GetBackBufferSize(uint32_t& w, uint32_t& h) const override {
        // The size differs on purpose from the 1024 by 768 stage the pop-up position is measured
        // on. The cursor at 512, 192 must give 0.5 and 0.25; dividing by this window's size would
        // give 0.8 and 0.4, so the two can't be confused.
        w = 640;
        h = 480;
    }
};

class OneCamera final : public ICameraProvider {
public:
    // At the origin, looking down -z with y up.
    OneCamera() : camera(&screen) {
        camera.LookAt({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}, true);
    }
    RenderCamera* GetCurrentCamera() override { return &camera; }
    const BoundingVolume* GetShadowRegion() override { return nullptr; }
    Screen screen;
    PerspectiveRenderCamera camera;
};

// Each animal's symptoms: a spot of radius 0.5 around its locator.
class Symptoms final : public IScannerSymptoms {
public:
    // A spot's address serves as the symptom's identity, so a list must not grow or be replaced
    // while a symptom found in it is still to be used. An empty locator stands for a symptom
    // without a place on the body.
    struct Spot {
        const char* id;
        const char* locator;
        Vector3 at;
        bool cured = false;
    };
    // Returns false, leaving out untouched, only when the animal has no list at all. An empty list
    // returns true with a default symptom, which is how an animal that is not sick is told from
    // one nothing is known about. Cured spots still take part in the search.
    bool FindNearest(const EntityHandle& animal, const Vector3& point,
                     ScannerSymptom& out) override {
        auto found = lists.find(static_cast<uint32_t>(animal.GetId()));
        if (found == lists.end()) {
            return false;
        }
        out = ScannerSymptom();
        float best = 1e9f;
        for (Spot& spot : found->second) {
            const float d = Vector3Distance(spot.at, point);
            // The comparison is strict, so of two spots equally far away the earlier in the list
            // wins.
            if (d < best) {
                best = d;
                out.id = StringToken(spot.id);
                out.locator = StringToken(spot.locator);
                out.cured = spot.cured;
                out.identity = reinterpret_cast<uintptr_t>(&spot);
            }
        }
        return true;
    }
    // Measures to the edge of the spot, not its centre, and clamps at 0 inside it. A stroke at x 1
    // from a spot at x 0 gives 1 - 0.5 = 0.5; one at x 0.2 gives 0, on the spot. Without a locator
    // it returns false and leaves out unset.
    bool DistanceToSpot(const EntityHandle&, const ScannerSymptom& symptom, const Vector3& point,
                        float& out) override {
        const Spot* spot = reinterpret_cast<const Spot*>(symptom.identity);
        if (spot->locator[0] == '\0') {
            return false;
        }
        out = std::max(0.0f, Vector3Distance(spot->at, point) - 0.5f);
        return true;
    }
    // Unlike DistanceToSpot, this writes the position even when it returns false for an empty
    // locator, so the result and not the value tells whether there is a place.
    bool GetLocatorPosition(const EntityHandle&, const ScannerSymptom& symptom,
                            Vector3& out) override {
        const Spot* spot = reinterpret_cast<const Spot*>(symptom.identity);
        out = spot->at;
        return spot->locator[0] != '\0';
    }
    void Cure(const EntityHandle&, const ScannerSymptom& symptom) override {
        // The flag is set in the list itself, so the next FindNearest reports the same symptom as
        // cured.
        reinterpret_cast<Spot*>(symptom.identity)->cured = true;
        ++cures;
    }
    // Keyed by the entity's GUID. Erasing a key and giving it an empty list are different cases to
    // FindNearest.
    std::map<uint32_t, std::vector<Spot>> lists;
    int cures = 0;
};

class CursorCalls final : public IScannerCursorCalls {
public:
    // The expected player is the one the fixture and the tests build their scanner operators with.
    void Call(const char* function, int32_t player, float value) override {
        EXPECT_EQ(player, 1);
        last[function] = value;
    }
    // Reading a function that was never called through the index operator yields 0 and adds an
    // entry, so a test that asks whether a call came clears the map and checks that it is empty.
    std::map<std::string, float> last;
};

// What the scanner says, in order, one line per message.
class Heard final : public KRUListener {
public:
    explicit Heard(KRMessageManager* bus) : KRUListener(bus) {
        for (const int32_t type :
             {MsgType::PushCursor, MsgType::PopCursor, MsgType::PlayUISound,
              MsgType::ParticleAttachEvent, MsgType::ParticleStopEvent, MsgType::ShowTextPopUp,
              MsgType::SymptomCured, MsgType::EarnedHearts}) {
            bus->Subscribe(type, this);
        }
    }
    // The payload is null for messages that are not property maps, so the branches that
    // dereference it rely on their type being sent as one. The UI sound arrives as a token message
    // and the particle attachment as a request of its own class, hence the separate casts.
    void OnMessage(KRMessage* message) override {
        const int32_t type = message->GetTypeId();
        auto* map = dynamic_cast<KRPropertyMapMessage*>(message);
        const KRPropertyMap* payload = map != nullptr ? map->GetPayload() : nullptr;
        StringToken token;
        int32_t value = 0;
        if (type == MsgType::PushCursor) {
            KRPropertyMap::GetStringToken(*payload, StringToken("CursorName"), token);
            lines.push_back(std::string("push ") + token.CStr());
        } else if (type == MsgType::PopCursor) {
            lines.emplace_back("pop");
        } else if (type == MsgType::PlayUISound) {
            lines.emplace_back(dynamic_cast<StringTokenMessage*>(message)->GetValue().CStr());
        } else if (type == MsgType::ParticleAttachEvent) {
            auto* attach = dynamic_cast<ParticleAttachRequest*>(message);
            lines.push_back("attach " + std::to_string(attach->GetGUID()) + " " +
                            attach->GetAttachPoint().CStr());
        } else if (type == MsgType::ParticleStopEvent) {
            const uint32_t* guid =
                KRPropertyMap::FindValue<uint32_t>(*payload, StringToken("GUID"));
            // A missing GUID is written as 0, which matches none of the animals, numbered 7 and 8.
            lines.push_back("stop " + std::to_string(guid != nullptr ? *guid : 0));
        } else if (type == MsgType::ShowTextPopUp) {
            KRPropertyMap::GetStringToken(*payload, StringToken("DescriptionLocID"), token);
            const Vector2* at =
                KRPropertyMap::FindValue<Vector2>(*payload, StringToken("ScreenPosition"));
            // A pop-up without a position leaves -1, -1, outside the 0 to 1 range of a position on
            // the stage.
            position = at != nullptr ? *at : Vector2(-1.0f, -1.0f);
            lines.push_back(std::string("popup ") + token.CStr());
        } else if (type == MsgType::SymptomCured) {
            lines.emplace_back("cured");
        } else if (type == MsgType::EarnedHearts) {
            KRPropertyMap::GetInt(*payload, StringToken("IntValue"), value);
            lines.push_back("hearts " + std::to_string(value));
        }
    }
    // Hands over the lines and empties the list, so each expectation sees just what was said since
    // the previous call.
    std::vector<std::string> Take() { return std::exchange(lines, {}); }
    std::vector<std::string> lines;
    Vector2 position;
};

class ScannerTest : public ::testing::Test {
protected:
    ScannerTest()
        : heard(&bus), timer(&clock, 1.0f, 1.0f, true), finder(&record, &symptoms),
          scanner(&record, 1, &finder, Services()) {
        // The clock starts at 10 s, and the fixture's timer has equal minimum and maximum, so the
        // period it draws is exactly 1 s and progress can be computed by hand.
        clock.SetSeconds(now);
        animal = entities.Make(7);
        other = entities.Make(8);
        KRPropertyMap::SetInt(*entities.live[7]->GetPropertyMap(),
                              StringToken("HeartsForCuredMinorSymptom"), 3);
        // The two spots are 3 apart with a radius of 0.5, so they never overlap: x 0.2 is on the
        // Neck spot and x 3 on the Tail spot.
        symptoms.lists[7] = {{"Sore", "Neck", {0.0f, 0.0f, -5.0f}},
                             {"Itch", "Tail", {3.0f, 0.0f, -5.0f}}};
        // The same place as the first animal's Neck spot, so a test can change the animal without
        // moving the stroke.
        symptoms.lists[8] = {{"Cough", "Chest", {0.0f, 0.0f, -5.0f}}};
        device.SetCursorPosition(512, 192);
    }
    // Holds pointers to fixture members, used while the scanner member is being constructed. A
    // test that needs another timer takes this set, replaces that one entry and builds its own
    // operator.
    MedicalScannerOperator::Services Services() {
        MedicalScannerOperator::Services services;
        services.messages = &bus;
        services.cameras = &cameras;
        services.device = &device;
        services.timer = &timer;
        services.popUp = &popUp;
        services.cursor = &cursor;
        return services;
    }
    // One frame: the clock moves on, the stroke is where the case puts it, the finder runs
    // first as the scanner tool runs it.
    std::vector<std::string> Frame(bool held, const EntityHandle* target, float x,
                                   float step = 0.25f) {
        now += step;
        clock.SetSeconds(now);
        record.held = held;
        // A hit needs both the button and a target, so a frame with the button up never reports
        // one even if an animal is passed.
        record.hit = held && target != nullptr;
        record.target = target != nullptr ? *target : EntityHandle();
        // The depth is that of the spots, so the distance to one is just the difference in x.
        record.position = {x, 0.0f, -5.0f};
        finder.Update();
        scanner.Update();
        return heard.Take();
    }

    KRMessageManager bus;
    Heard heard;
    GuidEntityTable entities;
    EntityHandle animal;
    EntityHandle other;
    SpawnTestClock clock;
    float now = 10.0f;
    PlayerInputDevice device;
    OneCamera cameras;
    Symptoms symptoms;
    CursorCalls cursor;
    TextPopUpRequester popUp{&bus};
    StrokeRecord record;
    RandomIntervalTimer timer;
    SymptomFinder finder;
    // Members are constructed in the order they are declared, so the scanner has to stay after the
    // services, the record and the finder it is given.
    MedicalScannerOperator scanner;
};

using Lines = std::vector<std::string>;

TEST_F(ScannerTest, FramesDriveCursorSoundsParticlesAndTheCure) {
    struct Step {
        const char* what;
        bool held;
        const EntityHandle* target;
        float x;
        float seconds;
        Lines lines;
        int32_t state;
    };
    // The rows build on each other. The spot is reached at 11.0 s, so 11.5 s is half of the 1 s
    // period and 12.1 s is past it. The states seen are 1 with the button up, 2 held off any
    // animal, 4 pointing at a symptom and 5 on its spot. Rows with no lines show that messages
    // come on changes, not on every frame.
    const Step steps[] = {
        {"button up", false, nullptr, 0.0f, 0.25f, {"push MedicalScanner_Off"}, 1},
        {"pressed off any animal",
         true,
         nullptr,
         0.0f,
         0.25f,
         {"pop", "push MedicalScanner_NotOverAnimal", "Play_Tool_Medical_Scanner_PowerUp"},
         2},
        {"on the animal, right of the sore spot",
         true,
         &animal,
         1.0f,
         0.25f,
         {"pop", "push MedicalScanner_SicknessPointer", "Play_Tool_Medical_Scanner_Bad"},
         4},
        {"on the spot",
         true,
         &animal,
         0.2f,
         0.25f,
         {"pop", "push MedicalScanner_CuringSickness", "attach 7 Neck",
          "Stop_Tool_Medical_Scanner_Bad", "Play_Tool_Medical_Scanner_Looping_ScanSound"},
         5},
        {"half the scan time", true, &animal, 0.2f, 0.5f, {}, 5},
        {"past the scan time",
         true,
         &animal,
         0.2f,
         0.6f,
         {"popup Sore", "cured", "hearts 3", "Play_Tool_Medical_Scanner_Found"},
         5},
        {"a cured symptom stays without progress", true, &animal, 0.2f, 2.0f, {}, 5},
        {"released",
         false,
         nullptr,
         0.0f,
         0.25f,
         {"pop", "push MedicalScanner_Off", "Stop_Tool_Medical_Scanner_Looping_ScanSound",
          "Play_Tool_Medical_Scanner_PowerDown"},
         1},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(Frame(step.held, step.target, step.x, step.seconds), step.lines) << step.what;
        EXPECT_EQ(scanner.GetState(), step.state) << step.what;
        // The extra checks are tied to a row by its text, so renaming the row without changing
        // this comparison would silently drop the check.
        if (std::string(step.what) == "on the animal, right of the sore spot") {
            // The stroke is at x 1 and the Neck locator at x 0 at the same height, so the spot
            // lies straight to the left on the screen; 0.5 is the value expected for that
            // direction.
            EXPECT_NEAR(cursor.last["setCursorRotation"], 0.5f, 1e-4f);
        }
        if (std::string(step.what) == "half the scan time") {
            EXPECT_NEAR(cursor.last["setCursorProgress"], 0.5f, 1e-4f);
        }
    }
    // Still one cure after two more seconds on the spot, because the symptom is then reported as
    // cured.
    EXPECT_EQ(symptoms.cures, 1);
    // The cursor's pixels over a 1024 × 768 stage, whatever the window is.
    EXPECT_FLOAT_EQ(heard.position.x, 0.5f);
    EXPECT_FLOAT_EQ(heard.position.y, 0.25f);

    scanner.End();
    // The button was already up, so ending has no sound or particles to stop and just takes its
    // cursor away.
    EXPECT_EQ(heard.Take(), (Lines{"pop"}));
    EXPECT_EQ(scanner.GetState(), 0);
    EXPECT_EQ(cursor.last["setCursorRotation"], 0.0f);
}

// A release before the cure is complete must stop the particles by the animal's GUID. In the full
// run above, the release after the cure sends no such stop.
TEST_F(ScannerTest, LeavingTheSpotPausesTheCureAndStopsTheParticles) {
    Frame(true, &animal, 0.2f);
    heard.Take();
    Frame(true, &animal, 0.2f, 0.5f);
    // The scan began at 10.25 s and this release comes at 11.0 s, so the release frame's own 0.25
    // s counts as gained too: 0.75 s in all.
    EXPECT_EQ(Frame(false, nullptr, 0.0f), (Lines{"pop", "push MedicalScanner_Off", "stop 7",
                                                  "Stop_Tool_Medical_Scanner_Looping_ScanSound",
                                                  "Play_Tool_Medical_Scanner_PowerDown"}));
    EXPECT_FLOAT_EQ(timer.GetPauseTime(), now);
    EXPECT_FALSE(scanner.IsScanning());

    // Back on the same symptom: the time away drains what was gained.
    Frame(true, &animal, 0.2f, 0.1f);
    EXPECT_NEAR(cursor.last["setCursorProgress"], 0.65f, 1e-3f)
        << "0.75 s gained by the release; 0.1 s away drains 0.1 s";
    EXPECT_EQ(symptoms.cures, 0);
}

TEST_F(ScannerTest, PuttingTheToolAwayMidCurePausesTheCure) {
    Frame(true, &animal, 0.2f);
    Frame(true, &animal, 0.2f, 0.5f);
    heard.Take();
    scanner.End();
    // Ending the tool differs from a release: the cursor is popped with no off cursor pushed after
    // it, and no power-down sound is played.
    EXPECT_EQ(heard.Take(),
              (Lines{"stop 7", "Stop_Tool_Medical_Scanner_Looping_ScanSound", "pop"}));
    EXPECT_FLOAT_EQ(timer.GetPauseTime(), now);

    // Taken up again on the spot a while later: the time away is no progress.
    now += 5.0f;
    // Half a second was gained before the pause and five seconds have passed since, so the drain
    // must stop at 0 and not run negative.
    clock.SetSeconds(now);
    record.held = record.hit = true;
    record.target = animal;
    finder.Update();
    // Begin is checked without an Update after it, so the record and the finder have to be filled
    // in beforehand.
    scanner.Begin();
    EXPECT_EQ(symptoms.cures, 0);
    // The last scanning frame had reached 0.5, so a 0 here has to come from a later call.
    EXPECT_EQ(cursor.last["setCursorProgress"], 0.0f);
}

TEST_F(ScannerTest, AnotherSymptomOrAnimalStartsTheCureAfresh) {
    // The period is at least 1 s and the frames are 0.5 s apart, so no cure can finish before the
    // symptom or the animal changes.
    RandomIntervalTimer wide(&clock, 1.0f, 8.0f, true);
    MedicalScannerOperator::Services services = Services();
    services.timer = &wide;
    MedicalScannerOperator scanning(&record, 1, &finder, services);
    const auto frame = [&](const EntityHandle* target, float x) {
        now += 0.5f;
        clock.SetSeconds(now);
        record.held = true;
        record.hit = true;
        record.target = *target;
        record.position = {x, 0.0f, -5.0f};
        finder.Update();
        scanning.Update();
        return heard.Take();
    };
    frame(&animal, 0.0f);
    const float firstStart = wide.GetStart();
    // At x 3 the nearest spot is Tail, with distance 0, so the stroke goes from one spot to the
    // other within a single frame.
    frame(&animal, 3.0f);
    EXPECT_EQ(wide.GetStart(), now) << "moving to the other symptom draws a new period";
    EXPECT_NE(wide.GetStart(), firstStart);

    // The animal whose spot was scanned is deleted between frames; its particles are stopped
    // by the GUID kept, not through the entity.
    entities.live.erase(7);
    // The stop is the whole output of this frame: the curing cursor is neither popped nor pushed,
    // and no attachment for animal 8 is expected here.
    EXPECT_EQ(frame(&other, 0.0f), (Lines{"stop 7"}));
    EXPECT_EQ(wide.GetStart(), now);
}

TEST_F(ScannerTest, SicknessWithoutASpotOrAListLeavesTheScannerAsItStands) {
    symptoms.lists[7] = {{"Ghost", "", {0.0f, 0.0f, -5.0f}}};
    // The stroke is at the symptom's very position, so only the missing locator keeps it from
    // being cured.
    Frame(true, &animal, 0.0f);
    EXPECT_EQ(scanner.GetState(), 4) << "no locator: pointing, never curing";
    cursor.last.clear();
    // Twenty seconds is far beyond the 1 s period, so a timer running by mistake would show up as
    // a cure.
    Frame(true, &animal, 0.0f, 20.0f);
    EXPECT_TRUE(cursor.last.empty()) << "no rotation without a locator";
    EXPECT_EQ(symptoms.cures, 0);

    symptoms.lists.erase(7);
    EXPECT_TRUE(Frame(true, &animal, 0.0f).empty());
    EXPECT_EQ(scanner.GetState(), 4) << "an animal without a list changes nothing";

    // Now FindNearest succeeds with a default symptom, which is the answer for a healthy animal.
    symptoms.lists[7] = {};
    EXPECT_EQ(Frame(true, &animal, 0.0f),
              (Lines{"pop", "push MedicalScanner_AnimalNotSick", "Stop_Tool_Medical_Scanner_Bad",
                     "Play_Tool_Medical_Scanner_AllGood"}));
    auto table = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
    // The flag goes into the map stored under VariableTable, not straight into the entity's own
    // properties. The animal's list is still empty, so the pointing state that follows comes from
    // this flag alone.
    KRPropertyMap::SetBool(*table, StringToken("IsInMagicMoment"), true);
    KRPropertyMap::SetVariableTable(*entities.live[7]->GetPropertyMap(),
                                    StringToken("VariableTable"), table.Get());
    // Setting the property changes nothing by itself; the state moves on the next frame.
    EXPECT_EQ(scanner.GetState(), 3);
    Frame(true, &animal, 0.0f);
    EXPECT_EQ(scanner.GetState(), 4) << "an animal in a magic moment points";
}

TEST_F(ScannerTest, AZeroScanTimeCuresOnTheNextCheck) {
    // With both bounds at 0 the drawn period is 0, which tests that progress comes out as 1 and
    // not as a division by zero.
    RandomIntervalTimer instant(&clock, 0.0f, 0.0f, true);
    MedicalScannerOperator::Services services = Services();
    services.timer = &instant;
    MedicalScannerOperator scanning(&record, 1, &finder, services);
    record.held = record.hit = true;
    record.target = animal;
    record.position = {0.0f, 0.0f, -5.0f};
    finder.Update();
    scanning.Update();
    // The first update merely starts the timer, so even a zero period is not cured in the frame
    // that reaches the spot.
    EXPECT_EQ(symptoms.cures, 0);
    clock.SetSeconds(now + 0.01f);
    finder.Update();
    scanning.Update();
    EXPECT_EQ(symptoms.cures, 1);
    EXPECT_EQ(cursor.last["setCursorProgress"], 1.0f);
}

class Rumbles final : public IRumbleService {
public:
    void PlayRumble(const StringToken& name, int32_t player) override {
        played.push_back(std::string(name.CStr()) + "@" + std::to_string(player));
    }
    std::vector<std::string> played;
};

// The start is sent on entering a spot and not repeated while the stroke stays there. A release
// sends the end once, but TargetChanged and End send it without checking whether a rumble is
// running, which accounts for the three ends.
TEST_F(ScannerTest, TheScanRumblesOnceWhileOnTheSpotAndEndsOnEveryStop) {
    Rumbles rumble;
    ScanRumbleOperator scan(&rumble, &record, &finder, StringToken("BeginContinuousRumbleSoft"),
                            StringToken("EndContinuousRumbleSoft"), 1);
    const auto frame = [&](bool held, float x) {
        record.held = held;
        record.hit = held;
        record.target = animal;
        record.position = {x, 0.0f, -5.0f};
        finder.Update();
        scan.Update();
    };
    // At x 2 the nearest spot is Tail at x 3, still 0.5 outside its edge, so nothing starts.
    frame(true, 2.0f);
    frame(true, 0.0f);
    frame(true, 0.1f);
    EXPECT_EQ(rumble.played, (Lines{"BeginContinuousRumbleSoft@1"}));
    frame(false, 0.0f);
    frame(false, 0.0f);
    scan.TargetChanged();
    scan.End();
    EXPECT_EQ(rumble.played, (Lines{"BeginContinuousRumbleSoft@1", "EndContinuousRumbleSoft@1",
                                    "EndContinuousRumbleSoft@1", "EndContinuousRumbleSoft@1"}));
}

TEST_F(ScannerTest, TheScanRumbleStartsAgainOnASpotReachedAfterAStop) {
    Rumbles rumble;
    ScanRumbleOperator scan(&rumble, &record, &finder, StringToken("BeginContinuousRumbleSoft"),
                            StringToken("EndContinuousRumbleSoft"), 1);
    // Both animals have a spot at this point, so the stroke never leaves a spot and only the
    // explicit stops can make the rumble start again.
    const auto onSpot = [&](const EntityHandle& target) {
        record.held = record.hit = true;
        record.target = target;
        record.position = {0.0f, 0.0f, -5.0f};
        finder.Update();
        scan.Update();
    };
    onSpot(animal);
    // Onto the other animal's spot in one move, then the tool put away and taken up again.
    scan.TargetChanged();
    onSpot(other);
    scan.End();
    // Begin sends nothing itself; the third start comes from the update that follows it.
    scan.Begin();
    onSpot(other);
    EXPECT_EQ(rumble.played, (Lines{"BeginContinuousRumbleSoft@1", "EndContinuousRumbleSoft@1",
                                    "BeginContinuousRumbleSoft@1", "EndContinuousRumbleSoft@1",
                                    "BeginContinuousRumbleSoft@1"}));
}

} // namespace
