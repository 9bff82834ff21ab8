#include "MomentCameraDoubles.h"

#include "camera/controllers/LetterboxBars.h"

#include <cmath>

using namespace camera_test;

namespace {

// A camera at the origin looking along z with a field of view of 0.8.
struct Eye {
    Eye() {
        camera.SetFieldOfView(0.8f);
        camera.LookAt({0, 0, 0}, {0, 0, 10}, {0, 1, 0}, true);
    }
    GameCamera camera;
};

Vector3 Origin(const Matrix44& m) {
    return {m.At(3, 0), m.At(3, 1), m.At(3, 2)};
}

Vector3 Row(const Matrix44& m, int r) {
    return {m.At(r, 0), m.At(r, 1), m.At(r, 2)};
}

} // namespace

TEST(LetterboxBars, SlideInAtTheEndOfTheFlightAndOutAtTheStartOfTheReturn) {
    LetterboxBars bars;
    struct Case {
        LetterboxBars::Mode mode;
        float elapsed;
        float strength;
    };
    for (const Case& c :
         {Case{LetterboxBars::kOpening, 1.6f, 0.0f}, Case{LetterboxBars::kOpening, 1.7f, 0.0f},
          Case{LetterboxBars::kOpening, 1.85f, 0.5f}, Case{LetterboxBars::kOpening, 2.0f, 1.0f},
          Case{LetterboxBars::kClosing, 0.0f, 1.0f}, Case{LetterboxBars::kClosing, 0.15f, 0.5f},
          Case{LetterboxBars::kClosing, 0.3f, 0.0f}, Case{LetterboxBars::kClosing, 1.0f, 0.0f},
          Case{LetterboxBars::kFull, 0.0f, 1.0f}, Case{LetterboxBars::kRest, 2.0f, 0.0f}}) {
        EXPECT_NEAR(bars.Strength(c.mode, c.elapsed, 2.0f), c.strength, 1e-5f)
            << c.mode << " " << c.elapsed;
    }
    // No transition time: straight to full at the end, straight to rest on the way back.
    bars.SetTransitionTime(0.0f);
    EXPECT_EQ(bars.Strength(LetterboxBars::kOpening, 1.99f, 2.0f), 0.0f);
    EXPECT_EQ(bars.Strength(LetterboxBars::kOpening, 2.0f, 2.0f), 1.0f);
    EXPECT_EQ(bars.Strength(LetterboxBars::kClosing, 0.0f, 2.0f), 0.0f);
}

TEST(LetterboxBars, FullBarsCoverTheCutOffOfTheHalfPicture) {
    Eye eye;
    Matrix44 top;
    Matrix44 bottom;
    const float half = std::tan(0.4f) * 2.0f;
    ASSERT_TRUE(LetterboxBars::Compute(eye.camera, 0.8f, 2.0f, 0.1f, top, bottom));
    ExpectVector(Origin(top), {0, 0.9f * half, 2});
    ExpectVector(Origin(bottom), {0, -0.9f * half, 2});
    // Right, up and back towards the eye, four plate distances long.
    ExpectVector(Row(top, 0), eye.camera.GetRight() * 8.0f);
    ExpectVector(Row(top, 1), {0, 8, 0});
    ExpectVector(Row(bottom, 2), {0, 0, -8});
    // More than the whole picture is the whole picture; none is rest.
    ASSERT_TRUE(LetterboxBars::Compute(eye.camera, 0.8f, 2.0f, 1.5f, top, bottom));
    ExpectVector(Origin(top), {0, 0, 2});
    ExpectVector(Origin(bottom), {0, 0, 2});
    EXPECT_FALSE(LetterboxBars::Compute(eye.camera, 0.8f, 2.0f, 0.0f, top, bottom));
    EXPECT_FALSE(LetterboxBars::Compute(eye.camera, 0.8f, 2.0f, std::nanf(""), top, bottom));
}

TEST(LetterboxBars, MoveTheBarsThereAreAndRestWhereTheyWereFirstFound) {
    KRMessageManager messages;
    EntityCollection entities(&messages);
    KRIntrusivePointer<Entity> bottom = MakeEntity("x_LetterboxBottom", At(0, -60, 0));
    entities.Add(bottom.Get());
    Eye eye;
    LetterboxBars bars;
    bars.Find(&entities);
    EXPECT_EQ(bars.GetTop().Get(), nullptr);
    bars.Place(LetterboxBars::kFull, eye.camera, 0.8f, 2.0f, 0.0f, 2.0f);
    ExpectVector(Origin(bottom->GetWorldMatrix()), {0, -0.9f * std::tan(0.4f) * 2.0f, 2});
    // Found again while held: the rest is still where the backdrop put it.
    bars.Find(&entities);
    bars.Rest();
    ExpectVector(Origin(bottom->GetWorldMatrix()), {0, -60, 0});
    // No cut-off keeps them at rest in every mode.
    bars.SetCutOff(0.0f);
    for (auto mode : {LetterboxBars::kOpening, LetterboxBars::kClosing, LetterboxBars::kFull}) {
        bars.Place(mode, eye.camera, 0.8f, 2.0f, 2.0f, 2.0f);
        ExpectVector(Origin(bottom->GetWorldMatrix()), {0, -60, 0});
    }
    entities.Remove(bottom.Get());
}
