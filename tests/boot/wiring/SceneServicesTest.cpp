// The scene's services the game hands its drawing parts: the magic moment's entity questions,
// the scene import's material flags and the particle triggers' camera turn.
#include "../../render/selection/SelectionDoubles.h"

#include "animation/scene/MeshInstance.h"
#include "boot/animation/SceneModelServices.h"
#include "boot/render/SceneFrameAdapters.h"
#include "core/math/Angles.h"
#include "core/math/Matrix44.h"
#include "core/math/Ray.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "input/helpers/PickRayFrame.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "render/particles/ParticleTriggerListener.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/ICameraRenderTarget.h"
#include "render/scene/RenderMaterial.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

KRIntrusivePointer<Entity> NamedEntity(uint32_t guid, const std::vector<const char*>& sharp) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    for (const char* key : sharp) {
        KRPropertyMap::SetBool(*map, StringToken(key), false);
    }
    return KRIntrusivePointer<Entity>(new Entity(map.Get()));
}

class Screen final : public ICameraRenderTarget {
public:
    void SetViewTransform(const Matrix44&, const Vector3&) override {}
    void SetProjectionTransform(const Matrix44&) override {}
    void GetBackBufferSize(uint32_t& width, uint32_t& height) const override {
        width = 320;
        height = 240;
    }
};

// The transform of every "ParticleTriggerAtTransformEvent".
class AimRecorder final : public KRUListener {
public:
    explicit AimRecorder(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::ParticleTriggerAtTransformEvent, this);
    }
    void OnMessage(KRMessage* message) override {
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        const Matrix44* transform =
            KRPropertyMap::FindValue<Matrix44>(*payload, StringToken("Transform"));
        ASSERT_NE(transform, nullptr);
        aims.push_back(*transform);
    }
    std::vector<Matrix44> aims;
};

Vector3 Turned(const Matrix44& m, const Vector3& v) {
    Vector3 out;
    m.RotateVector(v, out);
    return out;
}

Matrix44 Rotation(const Vector3& from, const Vector3& to) {
    Vector3 axis;
    float angle = 0.0f;
    RotationBetweenVectors(from, to, axis, angle);
    Matrix44 out;
    out.RotationAxis(angle, axis);
    return out;
}

} // namespace

// The magic moment asks the world: an entity exists while the registry still finds it, and its
// "DoMMBlur" is its own, true when it has none.
TEST(SceneServicesTest, TheMagicMomentAsksTheWorldAboutItsEntities) {
    WorldEntityLookup lookup;
    KRIntrusivePointer<Entity> sharp = NamedEntity(40, {"DoMMBlur"});
    KRIntrusivePointer<Entity> plain = NamedEntity(41, {});
    const EntityHandle sharpHandle(sharp.Get(), nullptr);
    const EntityHandle plainHandle(plain.Get(), nullptr);
    EXPECT_TRUE(lookup.Exists(sharpHandle));
    EXPECT_FALSE(lookup.GetBoolProperty(sharpHandle, StringToken("DoMMBlur"), true));
    EXPECT_TRUE(lookup.GetBoolProperty(plainHandle, StringToken("DoMMBlur"), true));
    EXPECT_FALSE(lookup.Exists(EntityHandle()));

    sharp.Reset();
    EXPECT_FALSE(lookup.Exists(sharpHandle)) << "a deleted entity is gone";
    EXPECT_TRUE(lookup.GetBoolProperty(sharpHandle, StringToken("DoMMBlur"), true));
}

// The scene import reads a material's shadow and billboard flags from its parameters: a
// section whose material says "ShadowCaster" 0 casts none, and one whose material says
// "IsBillboarding" turns with the camera.
TEST(SceneServicesTest, MaterialsTellTheImportWhetherASectionCastsAShadowOrFacesTheCamera) {
    RenderMaterialFlags flags;
    using selection_test::ValueMaterial;
    KRIntrusivePointer<RenderMaterial> shadowless =
        ValueMaterial({{"ShadowCaster", {0.0f}}, {"IsBillboarding", {0.0f}}});
    KRIntrusivePointer<RenderMaterial> billboard =
        ValueMaterial({{"ShadowCaster", {1.0f}}, {"isbillboarding", {1.0f}}});
    KRIntrusivePointer<RenderMaterial> unflagged = ValueMaterial({{"DiffuseColor", {1, 1, 1, 1}}});
    struct Case {
        RenderMaterial* material;
        const char* flag;
        bool found;
        bool value;
    } cases[] = {
        {shadowless.Get(), "ShadowCaster", true, false},
        {shadowless.Get(), "IsBillboarding", true, false},
        {billboard.Get(), "ShadowCaster", true, true},
        {billboard.Get(), "IsBillboarding", true, true},
        {unflagged.Get(), "ShadowCaster", false, true},
    };
    for (const Case& c : cases) {
        bool value = true;
        EXPECT_EQ(flags.ReadFlag(*c.material, StringToken(c.flag), value), c.found) << c.flag;
        EXPECT_EQ(value, c.value) << c.flag;
    }

    KRIntrusivePointer<RigidMeshInstance> mesh(new RigidMeshInstance({}, {}, {}, {}, {}));
    mesh->SetFlagReader(&flags);
    mesh->SetMaterial(KRIntrusivePointer<IRenderMaterial>(billboard.Get()));
    EXPECT_TRUE(mesh->IsBillboarding());
    mesh->SetMaterial(KRIntrusivePointer<IRenderMaterial>(shadowless.Get()));
    EXPECT_FALSE(mesh->IsBillboarding());
}

// An effect triggered in a direction is aimed along the current camera's heading: a quarter
// turn of the camera turns the aim a quarter turn, and the place is kept.
TEST(SceneServicesTest, ATriggeredEffectFollowsTheCamerasHeading) {
    KRMessageManager bus;
    Screen screen;
    ActiveCameraHolder cameras(nullptr, &screen);
    CameraDirectionRotation rotation(&cameras);
    ParticleTriggerListener listener(&bus, &rotation);
    AimRecorder recorder(&bus);

    const Vector3 eye(5.0f, 2.0f, 5.0f);
    const Vector3 headings[] = {{0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}};
    std::vector<Vector3> rays;
    for (const Vector3& heading : headings) {
        cameras.GetCamera()->LookAt(eye, eye + heading, {0.0f, 1.0f, 0.0f}, true);
        // The turn follows the ray through the screen's first pixel.
        Ray ray;
        ASSERT_TRUE(cameras.GetCamera()->ScreenPointToRay(0.0f, 0.0f, ray, 1.0f));
        rays.emplace_back(ray.direction.x, 0.0f, ray.direction.z);
        rays.back().NormalizeSafe();
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        Matrix44 place;
        place.Translation(1.0f, 2.0f, 3.0f);
        KRPropertyMap::SetTransform(*payload, "Transform", place);
        KRPropertyMap::SetVector3(*payload, "DirectionVector", Vector3(0.0f, 1.0f, 0.0f));
        KRPropertyMapMessage trigger(MsgType::ParticleTriggerInDirection, payload.Get());
        bus.Send(&trigger);
    }
    ASSERT_EQ(recorder.aims.size(), 2u);
    // The direction's own turn (+z onto it) comes last; what is left is the camera's.
    Matrix44 own = Rotation({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    ASSERT_TRUE(own.Invert());
    Vector3 aims[2];
    for (int i = 0; i < 2; ++i) {
        const Matrix44& aim = recorder.aims[static_cast<size_t>(i)];
        EXPECT_NEAR(aim.At(3, 0), 1.0f, 1e-5f);
        EXPECT_NEAR(aim.At(3, 2), 3.0f, 1e-5f);
        Matrix44 turn = aim;
        turn.At(3, 0) = turn.At(3, 1) = turn.At(3, 2) = 0.0f;
        aims[i] = Turned(turn * own, {0.0f, 0.0f, -1.0f});
        EXPECT_NEAR(aims[i].x, rays[static_cast<size_t>(i)].x, 1e-4f);
        EXPECT_NEAR(aims[i].y, 0.0f, 1e-4f) << "a level camera aims level";
        EXPECT_NEAR(aims[i].z, rays[static_cast<size_t>(i)].z, 1e-4f);
    }
    const Vector3 quarter = Turned(Rotation(headings[0], headings[1]), aims[0]);
    EXPECT_NEAR(quarter.x, aims[1].x, 1e-4f);
    EXPECT_NEAR(quarter.z, aims[1].z, 1e-4f);
}
