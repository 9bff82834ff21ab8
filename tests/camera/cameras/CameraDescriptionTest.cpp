/*
 * Checks the path from camera descriptions in property maps to finished cameras. The header sorts
 * a description by its two type keys; plain descriptions are then read on their own, embedded ones
 * take their data from the model of a named entity, and kind descriptions combine such a scene
 * camera with their own keys. The factory and the manager turn the results into cameras and
 * collect them in a backdrop's set. Unusable numbers are replaced by defaults or make the read
 * fail, and the plain and embedded readers log a line about it.
 */
#include "CameraTestDoubles.h"
#include "core/refs/KRIntrusivePointer.h"
#include "resources/database/KitAssetLoaders.h"

#include "../../animation/model/ModelAssetFixtures.h"

#include "animation/model/EntityModelAsset.h"
#include "camera/CameraDescriptions.h"
#include "camera/CameraManager.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/PropertyValueMakers.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/IPhysicsComponent.h"
#include "world/NullWorldServices.h"
#include "world/setting/Backdrop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace camera_test;

namespace {

// The default aspect of 1.6 differs from the usual screen's 1280 / 720 = 1.778, so a test can tell
// which of the two was used. "Park" is the backdrop name that the log checks look for. The log may
// be null.
CameraReadContext Context(Lines* log = nullptr, uint32_t width = 1280, uint32_t height = 720) {
    CameraReadContext context;
    context.width = width;
    context.height = height;
    context.defaultAspect = 1.6f;
    context.log = log;
    context.backdrop = StringToken("Park");
    return context;
}

// A physics component whose body container is a model asset.
class ModelPhysics final : public NullPhysicsComponent {
public:
    explicit ModelPhysics(KRIntrusivePointer<EntityModelAsset> asset) : m_asset(std::move(asset)) {}
    // This is the way from an entity to its model: the camera code gets the very object that the
    // tests compare with scene.asset.
    IPhysicsBodyContainer* GetBodyContainer() const override { return m_asset.Get(); }

private:
    KRIntrusivePointer<EntityModelAsset> m_asset;
};

// An entity "rock" whose model has the camera "eye" (near 0.1, far 5000, hide bits 0 and 2,
// cut-offs) and the camera "far" without a node.
struct SceneFixture {
    SceneFixture() : entities(nullptr) {
        // The attachment ties the camera object to the name "eye", which is also the name of the
        // node with the hide and cut-off values, so one name leads to both. The hide value 5 is
        // binary 101, which sets bits 0 and 2.
        const std::string xml =
            "<camera id=\"c\" name=\"eye\" from=\"0 5 10 1\" focus=\"0 0 0 1\" up=\"0 1 0 0\" "
            "fov=\"0.9\" far=\"5000\" near=\"0.1\"/>"
            "<attachment id=\"a\" name=\"eye\" object=\"c\"/>"
            "<animation id=\"anim\" attachments=\"a\"/>"
            "<scene name=\"s\"><nodes>" +
            NodeXml("eye", ValueXml("hkHideId", 1, "5") + ValueXml("topCutOff", 2, "0.1") +
                               ValueXml("bottomCutOff", 2, "0.2")) +
            "</nodes></scene>";
        KRIntrusivePointer<HkxContainerResource> container = LoadModelXml(xml);
        // If the XML cannot be loaded, the asset stays null and construction goes on; the tests
        // therefore assert on the asset before they use the scene.
        asset = container != nullptr ? BuildEntityModelAsset(*container) : nullptr;
        physics = KRIntrusivePointer<ModelPhysics>(new ModelPhysics(asset));
        KRIntrusivePointer<KRPropertyMap> map = NewMap();
        KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken("rock"));
        // The component travels inside the property map that the entity is built from, so it has
        // to be set before the entity is made.
        map->Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(physics.Get()));
        entity = KRIntrusivePointer<Entity>(new Entity(map.Get()));
        entities.Add(entity.Get());
    }
    // Takes the entity out while it and the collection both still exist. The members are destroyed
    // after this body, starting with entities, which is declared last.
    ~SceneFixture() { entities.Remove(entity.Get()); }

    KRIntrusivePointer<EntityModelAsset> asset;
    KRIntrusivePointer<ModelPhysics> physics;
    KRIntrusivePointer<Entity> entity;
    EntityCollection entities;
};

// The camera type is what marks the description as embedded, and the two names select the entity
// and the camera in its model. Tests vary one name or remove a key to make the lookup fail.
Desc Embedded(const char* entity, const char* camera) {
    Desc desc;
    desc.Token("CameraType", "EmbeddedCameraDesc")
        .Token("Type", "Scene")
        .Text("GameCameraID", "Close")
        .Token("EntityName", entity)
        .Text("CameraName", camera);
    return desc;
}

} // namespace

// In the table a null pointer means that the key is left out. An unknown camera type falls back to
// the plain kind, and so does a description lacking either key. FirstPerson is plain at this stage
// too; the factory tells it apart later.
TEST(CameraDescHeaderTest, TheKindNeedsBothTypeKeysAndAKnownCameraType) {
    const struct {
        const char* type;
        const char* cameraType;
        int32_t kind;
        bool embedded;
    } cases[] = {
        {"StageView", "CameraDesc", kCameraKindStageView, false},
        {"MagicMoment", "CameraDesc", kCameraKindMagicMoment, false},
        {"ZooOverview", "CameraDesc", kCameraKindZooOverview, false},
        {"FirstPerson", "CameraDesc", kCameraKindPlain, false},
        {"Scene", "EmbeddedCameraDesc", kCameraKindPlain, true},
        {"StageView", "Other", kCameraKindPlain, false},
        {nullptr, "CameraDesc", kCameraKindPlain, false},
        {"StageView", nullptr, kCameraKindPlain, false},
    };
    for (const auto& c : cases) {
        Desc desc;
        desc.Text("GameCameraID", "Main");
        if (c.type != nullptr) {
            desc.Token("Type", c.type);
        }
        if (c.cameraType != nullptr) {
            desc.Token("CameraType", c.cameraType);
        }
        const CameraDescHeader header(*desc);
        SCOPED_TRACE(std::string(c.type ? c.type : "-") + "/" +
                     (c.cameraType ? c.cameraType : "-"));
        EXPECT_EQ(header.kind, c.kind);
        EXPECT_EQ(header.embedded, c.embedded);
        // With "StageView" and "Other" both keys are present, so the name is still read although
        // the camera type is unknown.
        EXPECT_EQ(header.gameCameraId, c.type && c.cameraType ? "Main" : "")
            << "the name is read only with both keys";
    }
}

// A description's names may come as wide text or a wide token as well as narrow ones.
TEST(CameraDescHeaderTest, NamesAreReadInEveryTextForm) {
    const struct {
        const char* form;
        // A function is kept instead of a finished value, because a description needs three
        // separate values of the same form.
        KRPropertyValueRef* (*make)(const char16_t* name);
    } forms[] = {
        {"unicode text",
         [](const char16_t* n) { return NewUnicodeStringPropertyValue(KRUnicodeString(n)); }},
        {"unicode token",
         [](const char16_t* n) {
             return MakeHeldObjectValue(UnicodeStringToken(KRUnicodeString(n)));
         }},
        {"property key",
         [](const char16_t* n) {
             KRString narrow;
             narrow.AssignWide(n);
             return MakePropertyKeyValue(StringToken(narrow.CStr()));
         }},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.form);
        Desc desc;
        (*desc).Set(StringToken("Type"), form.make(u"StageView"));
        (*desc).Set(StringToken("CameraType"), form.make(u"CameraDesc"));
        (*desc).Set(StringToken("GameCameraID"), form.make(u"Main\u00e9"));
        const CameraDescHeader header(*desc);
        EXPECT_EQ(header.kind, kCameraKindStageView);
        EXPECT_EQ(header.gameCameraId, "Main\xC3\xA9");
    }
}

// The stored lookAt is not a point here but the unit vector from the look-at point back to the
// position: (10,0,0) - (0,0,0) gives (1,0,0), and (0,0,0) - (0,0,3) gives (0,0,-1).
TEST(CameraDescriptionTest, PlainDescriptionsKeepTheUnitDirectionFromTheLookAtPoint) {
    Lines log;
    CameraDesc desc;
    ASSERT_TRUE(ReadCameraDesc(*Plain("Main", {10, 0, 0}, {0, 0, 0})
                                    .Float("FOVMultiplier", 0.7f)
                                    .Bool("NonSwitchable", true),
                               Context(&log), desc));
    ExpectVector(desc.lookAt, {1, 0, 0});
    ExpectVector(desc.position, {10, 0, 0});
    EXPECT_EQ(desc.name, "Plain");
    EXPECT_EQ(desc.gameCameraId, "Main");
    EXPECT_FLOAT_EQ(desc.fieldOfView, 0.7f);
    // The comparison is for equality, so no other flag may be set by a plain description.
    EXPECT_EQ(desc.flags, GameCamera::kFlagNonSwitchable);
    EXPECT_FLOAT_EQ(desc.aspect, 1280.0f / 720.0f) << "no aspect ratio takes the screen's";
    // Taking the aspect from the screen is normal and not worth a message; good data leaves the
    // log empty.
    EXPECT_TRUE(log.lines.empty());

    CameraDesc defaults;
    ASSERT_TRUE(ReadCameraDesc(*Plain("Main", {0, 0, 0}, {0, 0, 3}), Context(), defaults));
    // The field of view is passed through without conversion, both the given 0.7 and the default
    // 90. Kind descriptions differ: their FOVY is in degrees and is converted.
    EXPECT_FLOAT_EQ(defaults.fieldOfView, 90.0f) << "the authored default passes unchanged";
    ExpectVector(defaults.lookAt, {0, 0, -1});
}

// A bad clip distance replaces the pair, not just the wrong half. The helper's description has
// near 0.5 and far 200; a far of 0.4 is not beyond 0.5, so the result is 0.1 and 1000. A look-at
// point on the position leaves no direction, and (1,0,0) is used. Infinite positions or boxes and
// a missing type make the read fail.
TEST(CameraDescriptionTest, ThePlainReaderMendsOrRefusesBadNumbersAndSaysSo) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        Desc desc;
        bool read;
        float nearClip;
        float farClip;
        Vector3 lookAt;
    } cases[] = {
        {"near not positive",
         Plain("A", {10, 0, 0}, {0, 0, 0}).Float("NearClip", 0.0f),
         true,
         0.1f,
         1000.0f,
         {1, 0, 0}},
        {"far not beyond near",
         Plain("A", {10, 0, 0}, {0, 0, 0}).Float("FarClip", 0.4f),
         true,
         0.1f,
         1000.0f,
         {1, 0, 0}},
        {"look-at on the position",
         Plain("A", {2, 2, 2}, {2, 2, 2}),
         true,
         0.5f,
         200.0f,
         {1, 0, 0}},
        {"position not finite", Plain("A", {inf, 0, 0}, {0, 0, 0}), false, 0, 0, {}},
        {"box not finite",
         Plain("A", {10, 0, 0}, {0, 0, 0}).Box({0, inf, 0}, {1, 1, 1}),
         false,
         0,
         0,
         {}},
        {"no type",
         Desc().Token("CameraType", "CameraDesc").Text("GameCameraID", "A"),
         false,
         0,
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Lines log;
        CameraDesc desc;
        EXPECT_EQ(ReadCameraDesc(*c.desc, Context(&log), desc), c.read);
        // One bad value gives one message, whether it was mended or refused, and the message has
        // to name both the backdrop and the camera.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find("\"Park\""), std::string::npos) << log.lines[0];
        EXPECT_NE(log.lines[0].find("\"A\""), std::string::npos) << log.lines[0];
        // Refused rows carry filler numbers in the table, so the output is compared just for the
        // accepted ones.
        if (c.read) {
            EXPECT_FLOAT_EQ(desc.nearClip, c.nearClip);
            EXPECT_FLOAT_EQ(desc.farClip, c.farClip);
            ExpectVector(desc.lookAt, c.lookAt);
        }
    }
}

// A wanted ratio is kept when it lies near the screen's, otherwise the screen's wins. The screen
// is 1.778: 1.7 is 0.078 away and stays, 1.33 is 0.448 away and is replaced.
TEST(CameraDescriptionTest, AspectRatiosFollowTheScreenUnlessCloseEnough) {
    EXPECT_FLOAT_EQ(ChooseAspectRatio(1280, 720, 1.7f), 1.7f) << "0.078 from the screen";
    EXPECT_FLOAT_EQ(ChooseAspectRatio(1280, 720, 1.33f), 1280.0f / 720.0f);
    EXPECT_FLOAT_EQ(ChooseAspectRatio(1280, 0, 1.33f), 1.33f) << "no screen height";
    // Without a height there is no screen ratio to compute, and a wanted ratio of 0 is no use
    // either, so 1 is the last resort.
    EXPECT_FLOAT_EQ(ChooseAspectRatio(1280, 0, 0.0f), 1.0f);
    CameraDesc desc;
    ASSERT_TRUE(ReadCameraDesc(*Plain("A", {1, 0, 0}, {0, 0, 0}).Float("AspectRatio", 1.7f),
                               Context(nullptr, 1280, 0), desc));
    EXPECT_FLOAT_EQ(desc.aspect, 1.7f);
}

TEST(CameraDescriptionTest, KindDescriptionsAimFromTheirKeysWithTheirDefaults) {
    // An empty description and no entities give a source without a camera record, so what follows
    // shows the description's own keys and defaults.
    SceneCameraSource none(*Desc(), nullptr);
    const GameCameraDescription positioned(*Desc().Vec("Position", {3, 2, 1}), none);
    ExpectVector(positioned.position, {3, 2, 1});
    // A position alone does not aim the camera at the origin: without a look-at point, forward
    // falls back to +x.
    ExpectVector(positioned.forward, {1, 0, 0});
    ExpectVector(positioned.up, {0, 1, 0});
    EXPECT_FLOAT_EQ(positioned.nearClip, 0.1f);
    EXPECT_FLOAT_EQ(positioned.farClip, 1000.0f);
    EXPECT_FLOAT_EQ(positioned.aspect, 1.0f);
    EXPECT_FLOAT_EQ(positioned.toolPlaneDistance, 4.5f);
    EXPECT_EQ(positioned.gameCameraId, "undefined");
    // The default is 45 degrees, expressed in radians.
    EXPECT_NEAR(positioned.fieldOfView, 0.785398f, 1e-6f);
    AABox box;
    EXPECT_FALSE(positioned.GetShadowFocusBox(box)) << "no box";

    const GameCameraDescription full(*Desc()
                                          .Vec("Position", {0, 10, 0})
                                          .Vec("LookAtPosition", {0, 0, 10})
                                          .Float("FOVY", 60.0f)
                                          .Float("ToolPlaneDistance", 7.0f)
                                          .Text("GameCameraID", "Stage")
                                          .Floats("HideTypes", {3.0f, 1.9f})
                                          .Box({1, 2, 3}, {10, 4, 6}),
                                     none);
    EXPECT_NEAR(full.fieldOfView, 1.047198f, 1e-6f);
    // From (0,10,0) to (0,0,10) is (0,-10,10); divided by its length of 14.142 that is
    // (0,-0.7071,0.7071). Up is tilted to stay at a right angle to it, and forward cross up gives
    // the right vector (-1,0,0).
    ExpectVector(full.forward, {0, -0.7071068f, 0.7071068f});
    ExpectVector(full.up, {0, 0.7071068f, 0.7071068f});
    ExpectVector(full.GetRight(), {-1, 0, 0});
    EXPECT_FLOAT_EQ(full.toolPlaneDistance, 7.0f);
    EXPECT_EQ(full.gameCameraId, "Stage");
    // Fractions are cut off, not rounded: 1.9 becomes 1.
    EXPECT_EQ(full.hideIds, (std::vector<int32_t>{3, 1}));
    // Numbers without a whole part in the int range name no mesh: they are dropped.
    const GameCameraDescription odd(
        *Desc().Floats("HideTypes", {std::numeric_limits<float>::quiet_NaN(), 3e9f, -3e9f,
                                     std::numeric_limits<float>::infinity(), -2.5f, 4.0f}),
        none);
    // NaN, both values of 3e9 size and infinity are dropped, since an int32 ends at 2147483647.
    // -2.5 is cut towards zero to -2, and the remaining ids keep their order.
    EXPECT_EQ(odd.hideIds, (std::vector<int32_t>{-2, 4}));
    ASSERT_TRUE(full.GetShadowFocusBox(box));
    ExpectVector(box.GetCentre(), {1, 2, 3});
    // The description gives the box as centre and full size, so (10,4,6) is halved to (5,2,3).
    ExpectVector(box.GetHalfExtents(), {5, 2, 3});
}

TEST(CameraDescriptionTest, EmbeddedCamerasComeFromTheEntitysSceneWithinTheGamesDepthRange) {
    SceneFixture scene;
    ASSERT_NE(scene.asset, nullptr);
    Lines log;
    CameraReadContext context = Context(&log);
    // The reader finds the entity by name in this collection, so it has to be set before an
    // embedded description can be read.
    context.entities = &scene.entities;
    CameraDesc desc;
    const EntityModelAsset* model = nullptr;
    ASSERT_TRUE(ReadEmbeddedCameraDesc(*Embedded("rock", "eye").Floats("HideTypes", {7.0f}),
                                       context, desc, model))
        << (log.lines.empty() ? "" : log.lines[0]);
    EXPECT_EQ(model, scene.asset.Get());
    // The scene's range of 0.1 to 5000 is narrowed at both ends: near is raised to 0.25 and far is
    // lowered to 1000.
    EXPECT_FLOAT_EQ(desc.nearClip, 0.25f);
    EXPECT_FLOAT_EQ(desc.farClip, 1000.0f);
    EXPECT_FLOAT_EQ(desc.fieldOfView, 0.9f);
    EXPECT_FLOAT_EQ(desc.topCutOff, 0.1f);
    EXPECT_FLOAT_EQ(desc.bottomCutOff, 0.2f);
    // 1.6 lies 0.178 from the screen's 1.778, just inside the limit.
    EXPECT_FLOAT_EQ(desc.aspect, 1.6f) << "the factory's, within 0.2 of the screen's";
    ExpectVector(desc.position, {0, 5, 10});
    // For an embedded camera lookAt is the focus point itself, not the unit direction that the
    // plain reader stores in the same field.
    ExpectVector(desc.lookAt, {0, 0, 0});
    EXPECT_EQ(desc.hideIds, (std::vector<int32_t>{0, 2, 7})) << "the node's bits, then the list";
    EXPECT_EQ(desc.sceneCameraName, "eye");
    EXPECT_EQ(desc.gameCameraId, "Close");

    const struct {
        const char* entity;
        const char* camera;
        const char* said;
    } missing[] = {{"nobody", "eye", "entity does not exist"},
                   {"rock", "nothing", "no camera of that name"}};
    for (const auto& m : missing) {
        // Cleared for each case, so the count below proves that the failure logs one line of its
        // own.
        log.lines.clear();
        EXPECT_FALSE(ReadEmbeddedCameraDesc(*Embedded(m.entity, m.camera), context, desc, model));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find(m.said), std::string::npos) << log.lines[0];
    }
    log.lines.clear();
    Desc noName = Embedded("rock", "eye");
    // A description without a camera name fails in the same way as one with an unknown name.
    noName->Remove(StringToken("CameraName"));
    EXPECT_FALSE(ReadEmbeddedCameraDesc(*noName, context, desc, model));
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST(CameraDescriptionTest, KindCamerasStartFromTheirScenesCamera) {
    SceneFixture scene;
    ASSERT_NE(scene.asset, nullptr);
    const Desc desc = Desc().Token("EntityName", "rock").Text("CameraName", "eye");
    // The same description is read twice: first the source uses its two names to find the scene
    // camera, then the kind description starts from that camera's values.
    const SceneCameraSource source(*desc, &scene.entities);
    ASSERT_NE(source.GetCameraRecord(), nullptr);
    const GameCameraDescription kind(*desc, source);
    ExpectVector(kind.position, {0, 5, 10});
    // From the eye at (0,5,10) to the focus at the origin is (0,-5,-10), whose length is the
    // square root of 125.
    ExpectVector(kind.forward, Vector3(0, -5, -10) * (1.0f / std::sqrt(125.0f)));
    EXPECT_FLOAT_EQ(kind.nearClip, 0.1f) << "kind cameras keep the scene's depth range";
    EXPECT_FLOAT_EQ(kind.farClip, 5000.0f);
    EXPECT_FLOAT_EQ(kind.fieldOfView, 0.9f);
    // The description has no HideTypes list, so the ids are the node's bits alone.
    EXPECT_EQ(kind.hideIds, (std::vector<int32_t>{0, 2}));
}

TEST(CameraFactoryTest, FirstPersonDescriptionsMakeFreeCamerasThatGoHomeOnReset) {
    KRMessageManager messages;
    CameraControllerFactory factory(&messages, 1.5f);
    CameraDesc desc;
    ASSERT_TRUE(ReadCameraDesc(*Plain("Debug", {0, 2, -5}, {0, 2, 0})
                                    .Token("Type", "FirstPerson")
                                    .Floats("HideTypes", {1})
                                    .Box({0, 0, 0}, {2, 2, 2}),
                               Context(), desc));
    // The clip distances of 0.5 and 200 and the box, whose size of 2 gives half extents of 1, show
    // that the description's values reach the camera. The HideTypes list does not.
    std::unique_ptr<GameCamera> camera = factory.Create(desc);
    ASSERT_EQ(camera->GetKind(), kCameraKindFirstPerson);
    EXPECT_FLOAT_EQ(camera->GetNearDistance(), 0.5f);
    EXPECT_FLOAT_EQ(camera->GetFarDistance(), 200.0f);
    ExpectVector(camera->GetShadowFocusBox().GetHalfExtents(), {1, 1, 1});
    EXPECT_TRUE(camera->GetHideIds().empty()) << "plain descriptions hide nothing";
    // Copied before the camera moves, because Reset is compared with it afterwards.
    const Vector3 home = camera->GetDirection();
    // The cast is unchecked and relies on the kind asserted above.
    auto& flying = static_cast<FirstPersonCamera&>(*camera);
    flying.MoveForward(10.0f);
    // Both a move and a turn come before the reset, so it has to restore the position as well as
    // the direction.
    flying.TurnStep(0);
    flying.Reset();
    ExpectVector(camera->GetEye(), {0, 2, -5});
    ExpectVector(camera->GetDirection(), home);

    // Changing the name alone makes the factory build a plain camera, so the choice rests on the
    // description's name.
    desc.name = "Plain";
    EXPECT_EQ(factory.Create(desc)->GetKind(), kCameraKindPlain);
}

TEST(CameraManagerTest, EmbeddedCamerasKeepTheirSceneAndItsCameraName) {
    SceneFixture scene;
    ASSERT_NE(scene.asset, nullptr);
    KRMessageManager messages;
    CameraControllerFactory factory(&messages, 1.6f);
    Lines log;
    CameraManager::Services services;
    services.entities = &scene.entities;
    services.messages = &messages;
    services.factory = &factory;
    services.log = &log;
    CameraManager manager(services);
    Backdrop backdrop(StringToken("Park"), UnicodeStringToken(u"Park.xml"), 0, nullptr);
    // A kind camera that also names an entity and a camera, so it draws on the same scene as the
    // embedded one.
    Desc stage;
    stage.Token("CameraType", "CameraDesc")
        .Token("Type", "StageView")
        .Text("GameCameraID", "Stage")
        .Token("EntityName", "rock")
        .Text("CameraName", "eye");
    Desc description;
    description.List("Cameras", {Embedded("rock", "eye"), stage, Embedded("rock", "nothing")});
    // Two of the three descriptions are good; the last names a camera that the model lacks. The
    // load reports false and logs one line, but it keeps the two cameras it could make.
    EXPECT_FALSE(manager.LoadCameras(backdrop, *description, nullptr, 0)) << "one camera is lost";
    EXPECT_EQ(log.lines.size(), 1u);
    // Loading gives the backdrop its camera set. The backdrop returns it as an interface, hence
    // the checked cast before the cameras are counted and searched.
    auto* cameras = dynamic_cast<CameraSet*>(backdrop.GetCameraManager());
    ASSERT_NE(cameras, nullptr);
    ASSERT_EQ(cameras->GetCameraCount(), 2u);
    // The set is searched by GameCameraID, here "Close", while the camera's own name is that of
    // the camera in the scene, "eye".
    const GameCamera* close = cameras->FindByName("Close");
    ASSERT_NE(close, nullptr);
    // The camera refers to the very asset of the fixture, not to another copy of the model.
    EXPECT_EQ(close->GetSceneObject(), scene.asset.Get());
    EXPECT_EQ(close->GetName(), StringToken("eye"));
    EXPECT_EQ(close->GetHideIds(), (std::vector<int32_t>{0, 2}));
    const GameCamera* kind = cameras->FindByName("Stage");
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->GetKind(), kCameraKindStageView);
    EXPECT_NE(kind->GetController(), nullptr) << "idle without a maker";
    EXPECT_FALSE(kind->GetController()->IsIdle());
    EXPECT_EQ(kind->GetHideIds(), (std::vector<int32_t>{0, 2}));
}

TEST(CameraDescriptionTest, KindDescriptionsLookingStraightUpOrDownOrOffTheNumbersStayWhole) {
    SceneCameraSource none(*Desc(), nullptr);
    // Looking straight up or down is parallel to the usual up vector, so a right vector cannot be
    // derived from the two. Up becomes +x instead, and the unit length of right proves that the
    // axes stay usable.
    for (float y : {10.0f, -10.0f}) {
        const GameCameraDescription d(
            *Desc().Vec("Position", {0, 0, 0}).Vec("LookAtPosition", {0, y, 0}), none);
        ExpectVector(d.forward, {0, y > 0 ? 1.0f : -1.0f, 0});
        ExpectVector(d.up, {1, 0, 0});
        EXPECT_NEAR(Vector3Length(d.GetRight()), 1.0f, 1e-5f) << y;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN or infinite points fall back to the origin and the +x view, and the negative near
    // distance, the zero far distance and the negative angle take the same defaults as absent
    // keys. GameCameraDescription has no failure result, so it must end up with usable values.
    const GameCameraDescription offNumbers(*Desc()
                                                .Vec("Position", {nan, 0, 0})
                                                .Vec("LookAtPosition", {0, inf, 0})
                                                .Float("NearClip", -1.0f)
                                                .Float("FarClip", 0.0f)
                                                .Float("FOVY", -60.0f),
                                           none);
    ExpectVector(offNumbers.position, {0, 0, 0});
    ExpectVector(offNumbers.forward, {1, 0, 0});
    ExpectVector(offNumbers.up, {0, 1, 0});
    EXPECT_FLOAT_EQ(offNumbers.nearClip, 0.1f);
    EXPECT_FLOAT_EQ(offNumbers.farClip, 1000.0f);
    EXPECT_NEAR(offNumbers.fieldOfView, 0.785398f, 1e-6f);
    // At 180 degrees half the angle is 90, whose tangent is not finite, so the default of 45
    // degrees is used. The valid near distance of 2 is kept, so one bad number does not reset the
    // others.
    const GameCameraDescription wide(*Desc().Float("FOVY", 180.0f).Float("NearClip", 2.0f), none);
    EXPECT_NEAR(wide.fieldOfView, 0.785398f, 1e-6f);
    EXPECT_FLOAT_EQ(wide.nearClip, 2.0f);
}
