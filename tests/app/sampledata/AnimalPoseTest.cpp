#include "app/CommandLine.h"
#include "app/StartupConfig.h"
#include "boot/GameBootstrap.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "platform/behavior/anim/Pose.h"
#include "platform/gpu/Device.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/RenderCamera.h"
#include "render/system/RenderSystem.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/controllers/EffectControllerServices.h"

#include "GoldenImage.h"
#include "SampleGameTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

amv::gpu::Device* PoseDevice() {
    RenderSystem* renderSystem = RenderSystem::GetInstance();
    auto* device =
        renderSystem != nullptr ? dynamic_cast<RALDeviceD3D*>(renderSystem->GetDevice()) : nullptr;
    return device != nullptr ? device->GetNativeDevice() : nullptr;
}

Vector3 Row(const Matrix44& m, int row) {
    return Vector3(m.At(row, 0), m.At(row, 1), m.At(row, 2));
}

Vector3 Axis(const Matrix44& m, int row) {
    Vector3 axis = Row(m, row);
    axis.NormalizeSafe();
    return axis;
}

// A point of the animal's model in the world, through the axes of its matrix.
Vector3 InWorld(const Matrix44& world, const amv::anim::Vec3& p) {
    return Row(world, 3) + Row(world, 0) * p.x + Row(world, 1) * p.y + Row(world, 2) * p.z;
}

// The lower legs: a point on each, a fraction of the way from its foot to its knee.
const char* const kLegs[] = {"FrontLeft", "FrontRight", "HindLeft", "HindRight"};

// A place on a posed lower leg, seen from the animal's side, where its reference pose has no leg:
// the point and how far (forward or back, along the animal) the nearest resting leg is from it.
struct StridePoint {
    Vector3 point;
    float clearance = 0.0f;
};

// The animal's pose and bones read in the world: the posed lower legs against the resting ones.
StridePoint FindStridePoint(Entity& animal, amv::anim::Pose& pose) {
    const Matrix44& world = animal.GetWorldMatrix();
    const Vector3 forward = Axis(world, 2);
    amv::anim::Pose rest(std::make_shared<const amv::anim::Skeleton>(pose.GetSkeleton()));
    std::vector<float> restingLegs;
    for (const char* leg : kLegs) {
        for (const char* part : {"LowerLeg", "Foot"}) {
            const int32_t bone = pose.GetSkeleton().FindBone(std::string(leg) + part);
            if (bone >= 0) {
                restingLegs.push_back(Vector3::Dot(
                    InWorld(world, rest.Model(static_cast<size_t>(bone)).translation), forward));
            }
        }
    }
    StridePoint best;
    for (const char* leg : kLegs) {
        Matrix44 knee;
        Matrix44 foot;
        if (!animal.GetBoneTransformByName(StringToken((std::string(leg) + "LowerLeg").c_str()),
                                           knee) ||
            !animal.GetBoneTransformByName(StringToken((std::string(leg) + "Foot").c_str()),
                                           foot)) {
            continue;
        }
        for (float along : {0.2f, 0.35f, 0.5f}) {
            const Vector3 point = Row(foot, 3) + (Row(knee, 3) - Row(foot, 3)) * along;
            float clearance = 1e9f;
            // The resting legs stand upright: a leg's span along the animal is that of its
            // knee and foot.
            for (size_t i = 0; i + 1 < restingLegs.size(); i += 2) {
                const float low = std::min(restingLegs[i], restingLegs[i + 1]);
                const float high = std::max(restingLegs[i], restingLegs[i + 1]);
                const float at = Vector3::Dot(point, forward);
                clearance =
                    std::min(clearance, at < low ? low - at : (at > high ? at - high : 0.0f));
            }
            if (clearance > best.clearance) {
                best.point = point;
                best.clearance = clearance;
            }
        }
    }
    return best;
}

// The sample park on a clock the case steps itself, so that the animals walk the same way at
// every run, drawn at 320 x 240.
class AnimalPoseTest : public SampleGameTest {
protected:
    void Boot() {
        SetPlatform(&m_clock);
        ASSERT_TRUE(m_config.Load());
        m_config.fastIntro = true;
        // The core's generator unseeded, so that the animals decide alike at every run.
        m_config.randomInitialization = 0;
        m_config.width = kWidth;
        m_config.height = kHeight;
        m_bootstrap = std::make_unique<GameBootstrap>(m_commandLine, m_config, nullptr);
        ASSERT_TRUE(m_bootstrap->CreateApplication());
        ASSERT_TRUE(LoadSampleSetting(*m_bootstrap));
        DrawFrames(*m_bootstrap, false);
        KRMessage start(MsgType::StartGameSimulation);
        m_bootstrap->GetMessageManager()->Send(&start);
        auto* entities = dynamic_cast<EntityManager*>(
            m_bootstrap->GetSettingManager()->GetSettingContent()->GetEntityManager());
        ASSERT_NE(entities, nullptr);
        m_animal = entities->FindEntityByName(StringToken("SampleAnimal"));
        ASSERT_NE(m_animal.Get(), nullptr);
        m_clock.Hold();
    }
    void TearDown() override {
        m_animal = EntityHandle();
        m_bootstrap.reset();
        SetPlatform(nullptr);
    }
    void Step(uint32_t milliseconds) {
        m_clock.RunAhead(milliseconds);
        m_bootstrap->RunOneFrame();
    }
    // Frames that do not move the game, until one drawn here is presented (a frame shows at
    // the start of the next, and the first drawn after undrawn ones is skipped).
    std::vector<uint8_t> DrawStill() {
        DrawFrames(*m_bootstrap, true);
        const uint32_t before = SamplePresentCount();
        for (int32_t frame = 0; frame < 10 && SamplePresentCount() < before + 2; ++frame) {
            Step(0);
        }
        DrawFrames(*m_bootstrap, false);
        return PoseDevice()->GetPresentedFrame();
    }

    SampleGamePlatform m_clock;
    StartupConfig m_config;
    CommandLine m_commandLine;
    std::unique_ptr<GameBootstrap> m_bootstrap;
    EntityHandle m_animal;
};

TEST_F(AnimalPoseTest, AWalkingAnimalIsDrawnAndHitInItsStrideNotInItsRestingPose) {
    Boot();
    if (HasFatalFailure()) {
        return;
    }
    Entity* animal = m_animal.Get();
    // The animal stands a moment, then walks: run it into a stride whose lower legs stand well
    // clear of where they rest.
    StridePoint stride;
    for (int32_t frame = 0; frame < 80 && stride.clearance < 0.12f; ++frame) {
        Step(100);
        amv::anim::Pose* pose = animal->GetPose();
        ASSERT_NE(pose, nullptr) << "the animal's animation hands its pose to the renderer";
        if (frame >= 20) {
            stride = FindStridePoint(*animal, *pose);
        }
    }
    ASSERT_GE(stride.clearance, 0.12f) << "the walk cycle swings the legs";
    amv::anim::Pose* pose = animal->GetPose();

    // The elder of scale 1.5 is drawn as the scale node sizes it: its head half as high again.
    auto* entities = dynamic_cast<EntityManager*>(
        m_bootstrap->GetSettingManager()->GetSettingContent()->GetEntityManager());
    Entity* elder = entities->FindEntityByName(StringToken("SampleAnimalElder")).Get();
    ASSERT_NE(elder, nullptr);
    amv::anim::Pose* elderPose = elder->GetPose();
    ASSERT_NE(elderPose, nullptr);
    const int32_t head = elderPose->GetSkeleton().FindBone("Head");
    ASSERT_GE(head, 0);
    const float restingHead =
        amv::anim::Pose(std::make_shared<const amv::anim::Skeleton>(elderPose->GetSkeleton()))
            .Model(static_cast<size_t>(head))
            .translation.y;
    EXPECT_NEAR(elderPose->Model(static_cast<size_t>(head)).translation.y / restingHead, 1.5f,
                0.15f);

    // Seen from the animal's right, five metres off.
    const Matrix44 world = animal->GetWorldMatrix();
    const Vector3 centre = Row(world, 3) + Vector3(0.0f, 0.6f, 0.0f);
    const Vector3 side = Axis(world, 0);
    RenderCamera* camera = m_bootstrap->GetCameraHolder()->GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    camera->LookAt(centre - side * 5.0f + Vector3(0.0f, 0.4f, 0.0f), centre,
                   Vector3(0.0f, 1.0f, 0.0f), true);
    const std::vector<uint8_t> striding = DrawStill();

    // Clicked where it is drawn: a ray across the animal through the posed leg meets it there.
    std::unique_ptr<IMeshIntersector> meshes =
        m_bootstrap->GetEntityMeshes()->Create(EntityHandle(m_animal));
    ASSERT_NE(meshes, nullptr);
    auto cast = [&](Vector3& hit) {
        float u = 0.0f;
        float v = 0.0f;
        Vector3 normal;
        return meshes->Intersect(stride.point + side * 3.0f, side * -6.0f, u, v, hit, normal);
    };
    Vector3 hit;
    ASSERT_TRUE(cast(hit)) << "the posed leg is hit";
    const Vector3 offset = hit - stride.point;
    EXPECT_LT(std::fabs(Vector3::Dot(offset, Axis(world, 1))), 0.1f);
    EXPECT_LT(std::fabs(Vector3::Dot(offset, Axis(world, 2))), 0.1f);

    // The same frame with the skin at rest, as it was drawn before the pose reached the
    // renderer: the same ray goes through where no leg rests.
    const amv::anim::Pose walked = *pose;
    ASSERT_TRUE(animal->GetAnimationComponent()->AdoptPose(std::make_unique<amv::anim::Pose>(
        std::make_shared<const amv::anim::Skeleton>(pose->GetSkeleton()))));
    const std::vector<uint8_t> resting = DrawStill();
    EXPECT_FALSE(cast(hit)) << "the resting pose has no leg there";
    ASSERT_TRUE(
        animal->GetAnimationComponent()->AdoptPose(std::make_unique<amv::anim::Pose>(walked)));

    // The stride beside the resting pose: the middle half of each frame.
    ASSERT_EQ(striding.size(), size_t{kWidth} * kHeight * 4);
    ASSERT_EQ(resting.size(), striding.size());
    std::vector<uint8_t> both(striding.size());
    size_t changed = 0;
    const size_t half = kWidth / 2;
    for (size_t y = 0; y < kHeight; ++y) {
        for (size_t x = 0; x < half; ++x) {
            const size_t from = (y * kWidth + x + half / 2) * 4;
            std::copy_n(&striding[from], 4, &both[(y * kWidth + x) * 4]);
            std::copy_n(&resting[from], 4, &both[(y * kWidth + x + half) * 4]);
            bool differs = false;
            for (size_t c = 0; c < 3; ++c) {
                differs =
                    differs || std::abs(int{striding[from + c]} - int{resting[from + c]}) > 24;
            }
            changed += differs ? 1 : 0;
        }
    }
    EXPECT_GT(changed, 200u) << "the stride and the resting pose differ on screen";
    amv_test::ExpectNearGolden(both, kWidth, kHeight,
                               std::string(AMV_TEST_FIXTURES) + "/frame_animal_stride.png");
}

} // namespace
