/*
 * Checks how a holder passes reads, writes and updates on to the camera it was last given, and
 * which box it then uses for focus and shadows. The cameras given to it are doubles that count
 * activations, log update steps and report their destruction through a counter. A test hands such
 * a camera to the holder, drives the holder, then compares the camera's record and the holder's
 * box with what is expected. With no camera given, the holder answers from one of its own.
 */
#include "render/scene/ActiveCameraHolder.h"
#include "tests/support/StepClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A game camera as far as the holder sees it: activations, updates and its death.
class GameCameraDouble final : public PerspectiveRenderCamera {
public:
    // The counter belongs to the test and must outlive the double, because the destructor writes
    // to it. With null, deaths go uncounted.
    explicit GameCameraDouble(int* deaths = nullptr) : m_deaths(deaths) {}
    ~GameCameraDouble() override {
        if (m_deaths != nullptr) {
            ++*m_deaths;
        }
    }
    void Activate() override { ++activations; }
    void Update(float seconds) override { updates.push_back(seconds); }
    int activations = 0;
    std::vector<float> updates;

private:
    int* m_deaths;
};

void ExpectBox(const AABox* box, Vector3 centre, Vector3 half) {
    // A null box ends this helper only; the calling test carries on after it.
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetCentre().x, centre.x);
    EXPECT_EQ(box->GetCentre().y, centre.y);
    EXPECT_EQ(box->GetCentre().z, centre.z);
    EXPECT_EQ(box->GetHalfExtents().x, half.x);
    EXPECT_EQ(box->GetHalfExtents().y, half.y);
    EXPECT_EQ(box->GetHalfExtents().z, half.z);
}

TEST(ActiveCameraHolderTest, WithoutACameraItAnswersWithItsOwnAndTheDefaultBox) {
    StepClock clock;
    ActiveCameraHolder holder(&clock);
    EXPECT_EQ(holder.GetCamera(), holder.GetOwnCamera());
    EXPECT_EQ(holder.GetCurrentCamera(), holder.GetOwnCamera());
    ExpectBox(holder.GetFocusBox(), {0, 7.5f, 0}, {20, 7.5f, 20});
    EXPECT_EQ(holder.GetShadowRegion(), holder.GetFocusBox());

    // Writes need an active camera; reads fall back to the own one.
    holder.GetOwnCamera()->SetEye({1, 2, 3});
    holder.SetPosition({9, 9, 9}, true);
    holder.SetDirection({0, 0, 1}, true);
    // x is still the 1 set on the own camera and not 9, so the holder dropped the write.
    EXPECT_EQ(holder.GetPosition().x, 1.0f);
    Vector3 eye;
    Vector3 direction;
    EXPECT_TRUE(holder.GetCameraPose(eye, direction));
    EXPECT_EQ(eye.z, 3.0f);
    holder.Update();
}

TEST(ActiveCameraHolderTest, TheActiveCameraIsActivatedUpdatedAndMovedThroughTheHolder) {
    StepClock clock;
    clock.SetStep(0.05f);
    ActiveCameraHolder holder(&clock);
    GameCameraDouble camera;

    struct Case {
        const char* name;
        bool give;
        AABox box;
        Vector3 centre;
        Vector3 half;
    };
    // One non-zero half extent is enough for a box to be used. The flat box has none, so its
    // centre of (5, 5, 5) is ignored as well and the default box applies.
    AABox oneExtent;
    oneExtent.SetCentre({1, 2, 3});
    oneExtent.SetHalfExtents({0, 4, 0});
    AABox flat;
    flat.SetCentre({5, 5, 5});
    const Case cases[] = {
        {"no box", false, AABox(), {0, 7.5f, 0}, {20, 7.5f, 20}},
        {"zero extent", true, flat, {0, 7.5f, 0}, {20, 7.5f, 20}},
        {"one extent", true, oneExtent, {1, 2, 3}, {0, 4, 0}},
    };
    int activations = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AABox& used = holder.SetActiveCamera(&camera, c.give ? &c.box : nullptr);
        EXPECT_EQ(&used, holder.GetFocusBox());
        ExpectBox(holder.GetFocusBox(), c.centre, c.half);
        // The same camera is given three times and must be activated each time, so the holder may
        // not skip a camera that is already active.
        EXPECT_EQ(camera.activations, ++activations);
    }
    EXPECT_EQ(holder.GetCamera(), &camera);

    holder.Update();
    EXPECT_EQ(camera.updates, std::vector<float>{0.05f});
    holder.SetPosition({4, 5, 6}, false);
    EXPECT_EQ(holder.GetPosition().y, 5.0f);
    holder.SetDirection({0, 0, -1}, true);
    EXPECT_EQ(camera.GetDirection().z, -1.0f);

    holder.SetActiveCamera(nullptr, nullptr);
    EXPECT_EQ(holder.GetCamera(), holder.GetOwnCamera());
    holder.Update();
    // Still the single update from before, so a camera that was taken away gets no further steps.
    EXPECT_EQ(camera.updates.size(), 1u);
}

// Activation hands over at once, as a camera with nothing to show does.
class HandingOverCamera final : public PerspectiveRenderCamera {
public:
    HandingOverCamera(ActiveCameraHolder& holder, RenderCamera& next, const AABox& nextBox)
        : m_holder(holder), m_next(next), m_nextBox(nextBox) {}
    // This calls back into the holder while its own SetActiveCamera is still running.
    void Activate() override { m_holder.SetActiveCamera(&m_next, &m_nextBox); }

private:
    ActiveCameraHolder& m_holder;
    RenderCamera& m_next;
    const AABox& m_nextBox;
};

TEST(ActiveCameraHolderTest, ACameraHandingOverWhileActivatedLeavesTheNextOnesBox) {
    ActiveCameraHolder holder(nullptr);
    GameCameraDouble next;
    AABox nextBox;
    nextBox.SetCentre({1, 2, 3});
    nextBox.SetHalfExtents({5, 5, 5});
    HandingOverCamera first(holder, next, nextBox);
    AABox firstBox;
    firstBox.SetHalfExtents({1, 1, 1});

    // The inner call has finished by the time Activate returns. If the outer call stored its box
    // only then, the half extents would end as 1 instead of 5.
    const AABox& used = holder.SetActiveCamera(&first, &firstBox);
    EXPECT_EQ(holder.GetCamera(), &next);
    EXPECT_EQ(next.activations, 1);
    EXPECT_EQ(&used, holder.GetFocusBox());
    ExpectBox(holder.GetFocusBox(), {1, 2, 3}, {5, 5, 5});
}

TEST(ActiveCameraHolderTest, HandedCamerasAreOwnedUntilTakenBack) {
    int deaths = 0;
    auto* kept = new GameCameraDouble(&deaths);
    // This one lives on the stack, so it has to be taken back before the holder deletes what it
    // owns. The second removal finds nothing and must leave the count at 1.
    GameCameraDouble returned(&deaths);
    {
        ActiveCameraHolder holder(nullptr);
        holder.AddCamera(kept);
        holder.AddCamera(&returned);
        holder.RemoveCamera(&returned);
        holder.RemoveCamera(&returned);
        EXPECT_EQ(holder.GetCameraCount(), 1u);
    }
    // Only the kept camera died with the holder; the returned one is still alive here and has not
    // counted itself yet.
    EXPECT_EQ(deaths, 1);
}

} // namespace
