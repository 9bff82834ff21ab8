// Positions, attenuation, environments and occlusion, heard through the loopback device.
#include "SoundTestSupport.h"

namespace {

using namespace sound_test;

snd::ObjectPosition At(float x, float y, float z) {
    snd::ObjectPosition position;
    position.position = {x, y, z};
    return position;
}

double LeftOverRight(const std::vector<float>& out) {
    return Level(out, 0, 512) / Level(out, 1, 512);
}

TEST(SoundSpatial, PositionsPanAndFollowTheListener) {
    LoopbackEngine kit;
    kit.engine.SetPosition(kObject, At(-4.0f, 0.0f, 0.0f));
    kit.Post("Play_Spot");
    EXPECT_GT(LeftOverRight(kit.Render(4096)), 2.0) << "a source on the left is louder on the left";

    // The listener turned around: the same source is now on its right.
    snd::ListenerPosition turned;
    turned.front = {0.0f, 0.0f, 1.0f};
    kit.engine.SetListener(turned);
    kit.engine.RenderAudio();
    EXPECT_LT(LeftOverRight(kit.Render(4096)), 0.5);

    // Positions that are not numbers are refused; the source stays where it was.
    EXPECT_EQ(kit.engine.SetPosition(kObject, At(std::nanf(""), 0.0f, 0.0f)), snd::Result::Fail);
    EXPECT_EQ(kit.engine.SetPosition(777, At(1.0f, 0.0f, 0.0f)), snd::Result::Fail)
        << "unregistered";
    kit.engine.RenderAudio();
    EXPECT_LT(LeftOverRight(kit.Render(4096)), 0.5);
}

TEST(SoundSpatial, DistanceLowersTheLevelByTheInverseDistanceModel) {
    LoopbackEngine kit;
    kit.engine.SetPosition(kObject, At(0.0f, 0.0f, -1.0f));
    kit.Post("Play_Spot");
    const double near = Level(kit.Render(8192), 2, 1024);
    kit.engine.SetPosition(kObject, At(0.0f, 0.0f, -4.0f));
    kit.engine.RenderAudio();
    const double far = Level(kit.Render(8192), 2, 1024);
    // Reference 1, roll-off 1: a quarter of the gain at four times the distance.
    EXPECT_NEAR(far / near, 0.25, 0.05);
}

TEST(SoundSpatial, EnvironmentLeavesAReverbTailAfterTheDrySound) {
    auto tail = [](bool cave) {
        LoopbackEngine kit;
        if (cave) {
            const snd::EnvironmentValue value{snd::IdFromString("PC_Cave"), 1.0f};
            kit.engine.SetEnvironmentVolume(value.environment, 1.0f);
            kit.engine.SetGameObjectEnvironments(kObject, &value, 1);
        }
        kit.Post("Play_Tone");
        kit.Render(14000); // the tone, and its end
        return Level(kit.Render(9600));
    };
    EXPECT_LT(tail(false), 1e-5);
    EXPECT_GT(tail(true), 1e-3);
}

TEST(SoundSpatial, OcclusionLowersTheHighBand) {
    LoopbackEngine kit;
    kit.engine.SetPosition(kObject, At(0.0f, 0.0f, -1.0f));
    kit.Post("Play_Spot");
    const std::vector<float> clear = kit.Render(8192);
    kit.engine.SetObstructionOcclusion(kObject, 0, 0.0f, 1.0f);
    kit.engine.RenderAudio();
    kit.Render(1024); // the filter settles
    const std::vector<float> occluded = kit.Render(8192);
    EXPECT_LT(HighShare(occluded), HighShare(clear) * 0.5);
    EXPECT_LT(Level(occluded), Level(clear));
}

// A listener orientation without a direction (zero, or front along top) turns nothing: the
// listener keeps its last one, and a source four units off keeps its distance.
TEST(SoundSpatial, AListenerOrientationWithoutADirectionKeepsTheLastOne) {
    LoopbackEngine kit;
    kit.engine.SetPosition(kObject, At(0.0f, 0.0f, -4.0f));
    kit.Post("Play_Spot");
    const double heard = Level(kit.Render(8192), 2, 1024);
    struct Case {
        const char* what;
        snd::Vector3 front;
        snd::Vector3 top;
    };
    const Case cases[] = {
        {"zero vectors", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {"front along top", {0.0f, 1.0f, 0.0f}, {0.0f, 2.0f, 0.0f}},
        {"front against top", {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}},
        {"zero front", {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        snd::ListenerPosition listener;
        listener.front = c.front;
        listener.top = c.top;
        kit.engine.SetListener(listener);
        kit.engine.RenderAudio();
        EXPECT_NEAR(Level(kit.Render(8192), 2, 1024) / heard, 1.0, 0.1);
    }
}

} // namespace
