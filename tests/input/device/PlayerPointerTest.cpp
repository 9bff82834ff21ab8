/*
 * Checks how mouse moves become a cursor position and motion on the device, and how a released
 * target lingers in a TargetEntityLatch. While free, the pointer scales client coordinates to the
 * back buffer; while captured, it adds up offsets from the window's centre. Captures are counted,
 * so the window is told about the first capture and the last release. Motion is gathered from the
 * moves and reaches the device when the pointer's Update runs.
 */
#include "input/PlayerPointer.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/WeakRef.h"
#include "input/PlayerInputDevice.h"
#include "input/TargetEntityLatch.h"
#include "render/ral/RALTypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A window of a set client size that records the capture and the cursor's moves.
class PointerWindowLog final : public IPointerWindow {
public:
    void GetClientSize(int32_t& width, int32_t& height) const override {
        width = clientWidth;
        height = clientHeight;
    }
    void SetCursorCapture(bool on) override { calls.push_back(on ? "capture" : "free"); }
    void SetCursorInClient(int32_t x, int32_t y) override {
        calls.push_back("cursor " + std::to_string(x) + "," + std::to_string(y));
    }
    int32_t clientWidth = 640;
    int32_t clientHeight = 360;
    std::vector<std::string> calls;
};

struct PointerRig {
    PointerRig() {
        // The pointer member is already built when this body runs, so the size has to be read when
        // a move comes in and not in the pointer's constructor. Against the 640 by 360 client area
        // it gives a scale of 2.
        render.backBufferWidth = 1280;
        render.backBufferHeight = 720;
    }
    std::pair<int32_t, int32_t> Cursor() const {
        int32_t x = 0;
        int32_t y = 0;
        device.GetCursorPosition(x, y);
        return {x, y};
    }
    std::pair<int32_t, int32_t> Motion() const {
        int32_t x = 0;
        int32_t y = 0;
        device.GetMotion(x, y);
        return {x, y};
    }
    PointerWindowLog window;
    PlayerInputDevice device;
    RALDeviceSettings render;
    // Declared last, as it is given the addresses of the three members above and must not outlive
    // them.
    PlayerPointer pointer{&window, &device, &render};
};

using Point = std::pair<int32_t, int32_t>;

TEST(PlayerPointer, FreeMovesScaleToTheRenderSizeAndMoveTheCursor) {
    PointerRig rig;
    rig.pointer.OnMouseMove(320, 180);
    EXPECT_EQ(rig.Cursor(), Point(640, 360));
    rig.pointer.Update();
    // The first move sets the starting point: the cursor goes to (640, 360), but no motion comes
    // from it.
    EXPECT_EQ(rig.Motion(), Point(0, 0));
    rig.pointer.OnMouseMove(321, 181);
    rig.pointer.Update();
    EXPECT_EQ(rig.Cursor(), Point(642, 362));
    // One client pixel each way is two render pixels, so motion is in render units while the
    // pointer is free.
    EXPECT_EQ(rig.Motion(), Point(2, 2));
}

TEST(PlayerPointer, AMoveIntoAnEmptyClientAreaIsIgnored) {
    PointerRig rig;
    rig.pointer.OnMouseMove(320, 180);
    // Scaling divides by the client size, so a zero in either direction has to stop the move
    // before the division.
    for (const Point& size : {Point(0, 0), Point(640, 0), Point(0, 360)}) {
        rig.window.clientWidth = size.first;
        rig.window.clientHeight = size.second;
        rig.pointer.OnMouseMove(10, 10);
        EXPECT_EQ(rig.Cursor(), Point(640, 360));
    }
}

TEST(PlayerPointer, NestedCapturesHoldTheCursorUntilTheLastRelease) {
    PointerRig rig;
    rig.pointer.OnMouseMove(320, 180);
    rig.pointer.Update();
    rig.pointer.SetActive(true, false, 0, 0);
    rig.pointer.SetActive(true, false, 0, 0);
    EXPECT_EQ(rig.window.calls, std::vector<std::string>{"capture"});
    // The first move is the capture's own jump to the centre; the next ones count from there.
    rig.pointer.OnMouseMove(400, 100);
    rig.pointer.OnMouseMove(330, 170);
    rig.pointer.OnMouseMove(325, 185);
    rig.pointer.Update();
    // Offsets from the centre (320, 180) are (10, -10) and (5, 5), which add up to (15, -5). They
    // are not doubled, unlike free moves, and take the cursor from (640, 360) to (655, 355).
    EXPECT_EQ(rig.Motion(), Point(15, -5));
    EXPECT_EQ(rig.Cursor(), Point(655, 355));
    // The count drops from 2 to 1, so the capture holds.
    rig.pointer.SetActive(false, false, 0, 0);
    EXPECT_TRUE(rig.pointer.IsCaptured());
    rig.pointer.SetActive(false, false, 0, 0);
    EXPECT_FALSE(rig.pointer.IsCaptured());
    EXPECT_EQ(rig.window.calls,
              (std::vector<std::string>{"capture", "cursor 320,180", "cursor 320,180",
                                        "cursor 320,180", "free"}));
    // The last release also clears the motion, so a captured turn does not run on afterwards.
    EXPECT_EQ(rig.Motion(), Point(0, 0));
}

TEST(PlayerPointer, APinnedCaptureReleasedWithAPositionPutsBothCursorsThere) {
    PointerRig rig;
    rig.pointer.SetActive(true, true, 30, 40);
    rig.pointer.Update();
    EXPECT_EQ(rig.Cursor(), Point(30, 40));
    EXPECT_TRUE(rig.device.GetFlag0());
    rig.pointer.SetActive(false, true, 100, 50);
    EXPECT_EQ(rig.Cursor(), Point(100, 50));
    // The move has to be the window's last call, after the capture has ended, or the cursor would
    // not stay there.
    EXPECT_EQ(rig.window.calls.back(), "cursor 100,50");
    // Without a position, a pinned capture puts the system cursor back where it was pinned.
    rig.pointer.SetActive(true, true, 7, 8);
    rig.pointer.Update();
    rig.pointer.SetActive(false, false, 0, 0);
    EXPECT_EQ(rig.window.calls.back(), "cursor 7,8");
}

TEST(PlayerPointer, AnUnbalancedReleaseIsIgnoredAndTheNextCaptureHolds) {
    PointerRig rig;
    rig.pointer.SetActive(false, false, 0, 0);
    rig.pointer.SetActive(false, false, 0, 0);
    // The count stops at 0. At -2, the next capture would only reach -1 and would not take hold.
    EXPECT_EQ(rig.pointer.GetCaptureCount(), 0);
    EXPECT_TRUE(rig.window.calls.empty());
    rig.pointer.SetActive(true, false, 0, 0);
    EXPECT_TRUE(rig.pointer.IsCaptured());
    EXPECT_EQ(rig.window.calls, std::vector<std::string>{"capture"});
}

// An entity to aim handles at.
class LatchedThing final : public IEntityIdentity {
public:
    explicit LatchedThing(uintptr_t id) : m_id(id) {}
    uintptr_t GetEntityId() const override { return m_id; }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }

private:
    uintptr_t m_id;
    // Dies with the entity, which is how a handle can tell that its target is gone.
    WeakRefTarget m_anchor{this};
};

TEST(TargetEntityLatch, KeepsAReleasedTargetForTwoUpdates) {
    auto thing = std::make_unique<LatchedThing>(4);
    TargetEntityLatch latch;
    latch.SetTarget(EntityHandle(thing.get(), nullptr));
    latch.ReleaseTarget();
    EXPECT_EQ(latch.GetTarget().GetId(), 4u);
    latch.Update();
    latch.Update();
    EXPECT_EQ(latch.GetTarget().GetId(), 4u);
    // The count allows two updates after the release; this third one drops the target and ends the
    // released state.
    latch.Update();
    EXPECT_EQ(latch.GetTarget().GetId(), 0u);
    EXPECT_FALSE(latch.IsReleased());

    // A target already gone leaves nothing to keep.
    latch.SetTarget(EntityHandle(thing.get(), nullptr));
    // The entity dies while the latch still holds a handle to it, so the release finds an invalid
    // target.
    thing.reset();
    latch.ReleaseTarget();
    EXPECT_FALSE(latch.GetTarget().IsValid());
    EXPECT_EQ(latch.GetTarget().GetId(), 0u);

    // Clear forgets the targets but the release still runs its count.
    auto other = std::make_unique<LatchedThing>(9);
    latch.SetTarget(EntityHandle(other.get(), nullptr));
    latch.ReleaseTarget();
    latch.Update();
    latch.Clear();
    EXPECT_EQ(latch.GetTarget().GetId(), 0u);
    EXPECT_TRUE(latch.IsReleased());
    // With the one before Clear, these two make the three updates a release takes to end.
    latch.Update();
    latch.Update();
    EXPECT_FALSE(latch.IsReleased());
}

} // namespace
