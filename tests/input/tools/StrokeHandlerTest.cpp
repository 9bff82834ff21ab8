/*
 * Tests how a stroke handler runs a frame and what the parts around it do with the shared stroke
 * record. The handler gets its tracker from a factory and resets the record on activation; each
 * update then runs the tracker, tells the operators of a changed target and updates them in the
 * order they were added. Logging operators write their calls to one list, so that order can be
 * compared as text. Further tests take the pieces alone: filling the record, the cleaning amounts,
 * the adapter around an input handler and the pick that places the stroke.
 */
#include "input/PlayerInputDevice.h"
#include "input/pointer/PointerHits.h"
#include "input/tools/StrokeRecord.h"
#include "input/tools/ToolStrokeHandler.h"
#include "tests/input/tools/ToolDoubles.h"
#include "tests/world/spawn/SpawnDoubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The factory lambda captures this and fills recordSeen and tracker, so a rig must not be copied
// or moved. log is declared before handler and so outlives the operators that point to it. tracker
// is a raw view of an object the handler owns.
struct HandlerRig {
    HandlerRig() {
        device.Update(1.0f);
        device.SetFlag0(true);
        device.SetCursorPosition(12, 34);
        handler = std::make_unique<ToolStrokeHandler>(
            [this](StrokeRecord& record, IPlayerInputDevice*, IKRPropertyContainer*) {
                recordSeen = &record;
                auto made = std::make_unique<ScriptedTracker>();
                tracker = made.get();
                return made;
            },
            &device, 3, nullptr, nullptr);
        handler->AddOperator(std::make_unique<LoggingOperator>(&log, "a"));
        handler->AddOperator(std::make_unique<LoggingOperator>(&log, "b"));
    }

    PlayerInputDevice device;
    std::vector<std::string> log;
    StrokeRecord* recordSeen = nullptr;
    ScriptedTracker* tracker = nullptr;
    std::unique_ptr<ToolStrokeHandler> handler;
};

TEST(ToolStrokeHandler, ActivationResetsTheRecordAndRunsTrackerThenOperatorsInOrder) {
    HandlerRig rig;
    ASSERT_EQ(rig.recordSeen, &rig.handler->GetRecord());
    StrokeRecord& record = rig.handler->GetRecord();
    EXPECT_EQ(record.touchType, 3);
    EXPECT_EQ(record.surfaceColor.a, 1.0f);
    // The record is dirtied by hand so that the checks after Activate prove a reset and not just
    // default values.
    record.hit = record.previousHit = record.held = record.filled = true;
    record.toolValue = 5.0f;
    record.frame.At(3, 0) = 9.0f;

    rig.handler->Activate();
    EXPECT_FALSE(record.hit || record.previousHit || record.held || record.filled);
    EXPECT_EQ(record.toolValue, 0.0f);
    EXPECT_EQ(record.frame.At(3, 0), 0.0f);
    // The position restarts at the cursor's pixel, not at zero.
    EXPECT_EQ(record.position.x, 12.0f);
    EXPECT_EQ(record.position.y, 34.0f);
    EXPECT_EQ(rig.tracker->begun, 1);

    rig.handler->Deactivate();
    EXPECT_EQ(rig.tracker->ended, 1);
    // End runs in the same order as Begin, a before b, not in reverse.
    EXPECT_EQ(rig.log, (std::vector<std::string>{"a.Begin", "b.Begin", "a.End", "b.End"}));
}

TEST(ToolStrokeHandler, HeldFollowsButtonAndPointerAndReleaseKeepsTheStrokeRunning) {
    HandlerRig rig;
    rig.handler->Activate();
    struct Case {
        uint32_t key;
        bool pointer;
        bool held;
    };
    // Held needs both the pointer flag and an accepted key: 256 and 277 count, 258 does not, and
    // 256 without the pointer gives false.
    for (const Case& c : {Case{256, true, true}, Case{277, true, true}, Case{256, false, false},
                          Case{258, true, false}, Case{kInputNoKey, true, false}}) {
        // Drops the key of the case before; otherwise the last case, which presses none, could
        // still read as held.
        rig.device.Reset();
        rig.device.Update(2.0f);
        rig.device.SetFlag0(c.pointer);
        if (c.key != kInputNoKey) {
            rig.device.SetKeyDown(c.key, true, 0);
        }
        rig.log.clear();
        rig.handler->Update();
        EXPECT_EQ(rig.handler->GetRecord().held, c.held) << c.key << " " << c.pointer;
        // Released or not, the operators run and read the flag.
        EXPECT_EQ(rig.log, (std::vector<std::string>{"a.Update", "b.Update"}));
    }
}

TEST(ToolStrokeHandler, OneTargetChangedPassBeforeTheUpdatesWhenTheTargetChangesOrDies) {
    HandlerRig rig;
    GuidEntityTable entities;
    const EntityHandle first = entities.Make(1);
    const EntityHandle second = entities.Make(2);
    rig.handler->Activate();
    StrokeRecord& record = rig.handler->GetRecord();
    // The tracker switches targets twice within one update: one pass.
    rig.tracker->step = [&] {
        record.target = first;
        record.target = second;
    };
    rig.log.clear();
    rig.handler->Update();
    EXPECT_EQ(rig.log, (std::vector<std::string>{"a.TargetChanged", "b.TargetChanged", "a.Update",
                                                 "b.Update"}));
    rig.log.clear();
    // The step runs again and passes through first once more, but the target ends as second, just
    // as in the frame before, so no pass is due.
    rig.handler->Update();
    EXPECT_EQ(rig.log, (std::vector<std::string>{"a.Update", "b.Update"}));

    // Removed from the world between frames: the handle stops resolving, a change once.
    rig.tracker->step = nullptr;
    // The record keeps the handle of entity 2 and only its lookup fails. Going from a live target
    // to null is one change; null to null in the next frame is none.
    entities.live.erase(2);
    rig.log.clear();
    rig.handler->Update();
    EXPECT_EQ(rig.log.front(), "a.TargetChanged");
    EXPECT_EQ(record.GetTarget(), nullptr);
    rig.log.clear();
    rig.handler->Update();
    EXPECT_EQ(rig.log, (std::vector<std::string>{"a.Update", "b.Update"}));
}

// Runs the test's step as its update (a cure or a clean animal that ends the tool's mode).
class SteppingOperator final : public StrokeOperator {
public:
    void Update() override {
        if (step) {
            step();
        }
    }
    std::function<void()> step;
};

// The order is a, b, the stepping operator, d. Deactivate is called from inside the third one's
// Update, so the handler ends its operators while its own loop is still running and must then
// leave that loop: d gets its End but no Update. The stepping operator itself logs nothing.
TEST(ToolStrokeHandler, AnOperatorThatPutsTheToolAwayIsTheFramesLast) {
    HandlerRig rig;
    auto ending = std::make_unique<SteppingOperator>();
    // Set before the move below, since ending is null afterwards.
    ending->step = [&rig] { rig.handler->Deactivate(); };
    rig.handler->AddOperator(std::move(ending));
    rig.handler->AddOperator(std::make_unique<LoggingOperator>(&rig.log, "d"));
    rig.handler->Activate();
    rig.log.clear();
    rig.handler->Update();
    EXPECT_EQ(rig.log,
              (std::vector<std::string>{"a.Update", "b.Update", "a.End", "b.End", "d.End"}));

    // Put away by the tracker: no operator runs that frame.
    rig.handler->Activate();
    // The stepping operator's step is still set, but the frame stops before reaching it, so each
    // End appears once.
    rig.tracker->step = [&rig] { rig.handler->Deactivate(); };
    rig.log.clear();
    rig.handler->Update();
    EXPECT_EQ(rig.log, (std::vector<std::string>{"a.End", "b.End", "d.End"}));
}

TEST(StrokeRecord, FillMarksOnlyTheFirstFrameOfContactAsNew) {
    StrokeRecord record;
    ToolClock clock;
    const float uv[2] = {0.25f, 0.75f};
    const RALColor color{0.1f, 0.2f, 0.3f, 0.4f};
    struct Step {
        bool hit;
        bool newlyHit;
    };
    float t = 1.0f;
    // Contact is new when this frame hits and the one before did not: hit, hit, miss, hit gives
    // true, false, false, true. The first step counts as new because a fresh record starts without
    // a hit.
    for (const Step& step :
         {Step{true, true}, Step{true, false}, Step{false, false}, Step{true, true}}) {
        clock.SetSeconds(t);
        record.Fill(Vector3(1, 2, 3), Vector3(0, 1, 0), step.hit, uv, color, &clock);
        EXPECT_EQ(record.newlyHit, step.newlyHit);
        EXPECT_EQ(record.hit, step.hit);
        EXPECT_EQ(record.time, t);
        t += 1.0f;
    }
    EXPECT_TRUE(record.filled);
    EXPECT_EQ(record.texCoord[1], 0.75f);
    EXPECT_EQ(record.surfaceColor.b, 0.3f);
    EXPECT_EQ(record.position.z, 3.0f);
}

// Type 0 gives the length of the movement, so (3, 4, 0) gives 5, and type 1 gives 1. The unknown
// types tried here give null, which a caller has to check for before asking for an amount.
TEST(CleanAmountSource, TypesGiveMovementOneOrAFirstContactScrub) {
    StrokeRecord record;
    record.movement = Vector3(3.0f, 4.0f, 0.0f);
    EXPECT_FLOAT_EQ(MakeCleanAmountSource(0, &record)->Amount(), 5.0f);
    EXPECT_EQ(MakeCleanAmountSource(1, &record)->Amount(), 1.0f);
    for (const int32_t type : {2, 4, -1}) {
        EXPECT_EQ(MakeCleanAmountSource(type, &record), nullptr) << type;
    }
    // A still cursor on first contact still scrubs; afterwards only movement counts.
    const auto scrub = MakeCleanAmountSource(3, &record);
    record.movement = Vector3();
    record.newlyHit = true;
    EXPECT_EQ(scrub->Amount(), 1000.0f);
    record.newlyHit = false;
    EXPECT_EQ(scrub->Amount(), 0.0f);
}

TEST(StrokeHandlerAdapter, RunsItsHandlerOnlyWhileTheStrokeHits) {
    StrokeRecord record;
    KRIntrusivePointer<CountingHandler> handler(new CountingHandler());
    // The adapter gets its own reference to the same handler, so the test can go on reading the
    // counters.
    StrokeHandlerAdapter adapter(&record, KRIntrusivePointer<InputHandler>(handler.Get()));
    adapter.Begin();
    EXPECT_EQ(handler->activated, 1);
    record.hit = true;
    adapter.Update();
    adapter.TargetChanged();
    record.hit = false;
    // Every frame without a hit deactivates again; the handler must bear it.
    adapter.Update();
    adapter.Update();
    adapter.End();
    EXPECT_EQ(handler->updated, 1);
    // Three deactivations: the two updates without a hit, and End. TargetChanged adds to none of
    // the counters.
    EXPECT_EQ(handler->deactivated, 3);
    EXPECT_EQ(handler->activated, 1);
}

TEST(PickStroke, HitsTheTargetWhenAskedElseFloatsFacingTheViewer) {
    OneCamera cameras;
    PlaneSurface surface;
    StrokePick pick;
    PickStroke(&cameras, 320, 240, true, &surface, pick);
    EXPECT_TRUE(pick.hit);
    EXPECT_EQ(pick.texCoord[1], 0.25f);
    EXPECT_EQ(pick.normal.z, 1.0f);

    // The surface would answer false in both rounds, but only the second asks it; with onTarget
    // false the pick floats without a test. Together with the first pick that makes the two tests
    // counted below.
    for (const bool onTarget : {false, true}) {
        surface.answer = false;
        PickStroke(&cameras, 320, 240, onTarget, &surface, pick);
        EXPECT_FALSE(pick.hit);
        // Through the screen's centre: straight ahead, 1.5 units from the eye.
        EXPECT_NEAR(pick.point.z, -1.5f, 1e-3f);
        EXPECT_NEAR(pick.point.x, 0.0f, 1e-3f);
        EXPECT_NEAR(pick.normal.z, 1.0f, 1e-3f);
    }
    EXPECT_EQ(surface.tests, 2);

    // pick still holds the floating point from the loop, so the zero length below shows that a
    // pick without a camera clears it.
    cameras.present = false;
    PickStroke(&cameras, 320, 240, true, &surface, pick);
    EXPECT_FALSE(pick.hit);
    EXPECT_EQ(pick.point.LengthSquared(), 0.0f);
}

} // namespace
