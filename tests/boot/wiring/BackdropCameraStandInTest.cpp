/*
 * Follows a camera description from a property map to the active render camera, then checks which
 * backdrops a setting factory hands out. Two helpers build the description and bring a Backdrop up
 * in the order load, choose default, activate, reset, start. The context and the assertions share
 * one ActiveCameraHolder, so what a backdrop registers or withdraws shows in the holder's camera,
 * count and focus box. The last test needs no descriptions: it creates and destroys environments
 * and compares the factory's current backdrop set after each step.
 */
#include "boot/camera/BackdropCameraStandIn.h"
#include "app/flow/NullSettingServices.h"
#include "boot/world/SettingWorldFactory.h"

#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueMakers.h"
#include "render/scene/ActiveCameraHolder.h"
#include "world/BackdropSet.h"
#include "world/setting/Backdrop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The bare result also serves as a backdrop that has neither a camera list nor a default camera.
KRIntrusivePointer<KRPropertyMap> NewCameraMap() {
    return KRIntrusivePointer<KRPropertyMap>(PropertyMapFactory().CreateWithPropertyMapName(0));
}

// A backdrop description with one plain camera description.
KRIntrusivePointer<KRPropertyMap> CameraBackdrop(const char* id, const char* type, Vector3 position,
                                                 Vector3 lookAt, bool focusBox) {
    KRIntrusivePointer<KRPropertyMap> camera = NewCameraMap();
    KRPropertyMap::SetStringToken(*camera, StringToken("CameraType"), StringToken(type));
    // The id has to match the "Default" token in the defaults map below. With "Aerial" the same
    // camera is not chosen and the holder stays empty.
    camera->Set(StringToken("GameCameraID"), NewStringPropertyValue(KRString(id)));
    KRPropertyMap::SetVector3(*camera, StringToken("Position"), position);
    KRPropertyMap::SetVector3(*camera, StringToken("LookAtPosition"), lookAt);
    KRPropertyMap::SetFloat(*camera, StringToken("NearClip"), 0.5f);
    KRPropertyMap::SetFloat(*camera, StringToken("FarClip"), 200.0f);
    if (focusBox) {
        KRIntrusivePointer<KRPropertyMap> box = NewCameraMap();
        // Position and full size of the box. The first test reads them back as centre z 3 and half
        // extent x 10 / 2 = 5.
        KRPropertyMap::SetVector3(*box, StringToken("ShadowFocusBoxPosition"), {1, 2, 3});
        KRPropertyMap::SetVector3(*box, StringToken("ShadowFocusBoxSize"), {10, 4, 6});
        camera->Set(StringToken("ShadowFocusBox"), MakeRefObjectValue(box.Get()));
    }
    KRIntrusivePointer<KRPropertyVector> cameras(new KRPropertyVector());
    cameras->AppendValue(16, MakeRefObjectValue(camera.Get()));
    KRIntrusivePointer<KRPropertyMap> defaults = NewCameraMap();
    KRPropertyMap::SetStringToken(*defaults, StringToken("Default"), StringToken("Default"));
    KRIntrusivePointer<KRPropertyMap> backdrop = NewCameraMap();
    backdrop->Set(StringToken("Cameras"), MakeRefCountedValue(cameras.Get()));
    backdrop->Set(StringToken("DefaultCamera"), MakeRefObjectValue(defaults.Get()));
    return backdrop;
}

// As the backdrop set brings a backdrop up: cameras, default, activation, reset and start.
std::unique_ptr<Backdrop> StartBackdrop(DefaultBackdropCameras& context,
                                        const IKRPropertyContainer& description) {
    auto backdrop = std::make_unique<Backdrop>(StringToken("Park"), UnicodeStringToken(u"Park.xml"),
                                               0, nullptr);
    // Both calls are expected to succeed even for descriptions that yield no camera, so a true
    // result does not mean that the holder has one.
    EXPECT_TRUE(context.LoadCameras(*backdrop, description, nullptr, 0));
    EXPECT_TRUE(context.ChooseDefaultCamera(*backdrop, description));
    backdrop->Activate(true);
    backdrop->GetCameraManager()->Reset(0);
    backdrop->GetCameraManager()->Start();
    return backdrop;
}

// The camera is followed through activation, deactivation, a second activation and the destruction
// of its backdrop. The holder is declared before the backdrop and therefore outlives it.
TEST(BackdropCameraStandInTest, TheDefaultCameraIsActiveWithItsFocusBoxWhileItsBackdropIs) {
    KRIntrusivePointer<KRPropertyMap> description =
        CameraBackdrop("Default", "CameraDesc", {0, 9, -17}, {0, 0, 3}, true);
    ActiveCameraHolder holder(nullptr);
    DefaultBackdropCameras context;
    context.SetCameras(&holder, nullptr);
    std::unique_ptr<Backdrop> backdrop = StartBackdrop(context, *description);

    RenderCamera* camera = holder.GetActiveCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(holder.GetCameraCount(), 1u);
    EXPECT_EQ(camera->GetEye().y, 9.0f);
    // From the eye (0, 9, -17) to the target (0, 0, 3) is (0, -9, 20). Its length is the root of
    // 81 + 400, about 21.93, so the normalised z is about 0.912.
    EXPECT_NEAR(camera->GetDirection().z, 20.0f / std::sqrt(81.0f + 400.0f), 1e-5f);
    EXPECT_EQ(camera->GetNearDistance(), 0.5f);
    EXPECT_EQ(camera->GetFarDistance(), 200.0f);
    EXPECT_EQ(holder.GetFocusBox()->GetCentre().z, 3.0f);
    EXPECT_EQ(holder.GetFocusBox()->GetHalfExtents().x, 5.0f);
    IBackdropCamera* current = backdrop->GetCameraManager()->GetCurrentCamera();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->GetPosition().z, -17.0f);
    EXPECT_EQ(current->GetReach(), 0.0f) << "the stand-in pushes nothing";

    // Deactivating removes the camera from the holder and also undoes the focus box, whose half
    // extent goes from 5 back to 20.
    backdrop->Activate(false);
    EXPECT_EQ(holder.GetActiveCamera(), nullptr);
    EXPECT_EQ(holder.GetCameraCount(), 0u);
    EXPECT_EQ(holder.GetFocusBox()->GetHalfExtents().x, 20.0f) << "the default box again";

    // The second activation goes without a Reset. The same RenderCamera pointer has to come back,
    // so the backdrop must keep its camera while it is inactive.
    backdrop->Activate(true);
    backdrop->GetCameraManager()->Start();
    EXPECT_EQ(holder.GetActiveCamera(), camera);
    // The backdrop is destroyed while still active, so its camera has to leave the holder without
    // a prior Activate(false).
    backdrop.reset();
    EXPECT_EQ(holder.GetActiveCamera(), nullptr) << "the backdrop takes its camera along";
    EXPECT_EQ(holder.GetCameraCount(), 0u);
}

// Each case runs the full start sequence with a fresh holder and context, so no camera can carry
// over from the case before.
TEST(BackdropCameraStandInTest, DescriptionsThatAimNowhereOrAreOfAnotherKindMakeNoCamera) {
    struct Case {
        const char* name;
        KRIntrusivePointer<KRPropertyMap> backdrop;
    };
    // The first three cases change one thing in an otherwise usable description. With eye and
    // target both at (1, 1, 1) the view vector is zero and has no direction to normalise.
    const Case cases[] = {
        {"another id", CameraBackdrop("Aerial", "CameraDesc", {0, 9, -17}, {0, 0, 3}, false)},
        {"an embedded camera",
         CameraBackdrop("Default", "EmbeddedCameraDesc", {0, 9, -17}, {0, 0, 3}, false)},
        {"eye on its target", CameraBackdrop("Default", "CameraDesc", {1, 1, 1}, {1, 1, 1}, false)},
        {"no description list", NewCameraMap()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ActiveCameraHolder holder(nullptr);
        DefaultBackdropCameras context;
        context.SetCameras(&holder, nullptr);
        std::unique_ptr<Backdrop> backdrop = StartBackdrop(context, *test.backdrop);
        EXPECT_EQ(holder.GetActiveCamera(), nullptr);
        // A count of zero shows that the camera was not registered at all, which a missing active
        // camera alone would not prove.
        EXPECT_EQ(holder.GetCameraCount(), 0u);
        EXPECT_EQ(backdrop->GetCameraManager()->GetCurrentCamera(), nullptr);
    }
}

} // namespace

namespace {

// Two environments overlap here as they do when one setting replaces another. The current
// backdrops must follow the newer one and become null once both are gone.
TEST(SettingWorldFactoryBackdrops, TheCameraPushFindsTheBackdropsOfTheEnvironmentThatLives) {
    NullSettingWorldFactory rest;
    SettingWorldFactory factory(rest, SettingWorldFactory::Services{});
    SettingWorldContext context;
    std::unique_ptr<ISettingEnvironment> first = factory.CreateEnvironment(context);
    ASSERT_NE(first, nullptr);
    BackdropSet* firstBackdrops = factory.GetCurrentBackdrops();
    ASSERT_NE(firstBackdrops, nullptr);
    std::unique_ptr<ISettingMember> push =
        factory.CreateMember(SettingMemberKind::CameraPush, context);
    ASSERT_NE(push, nullptr);
    // Updates the push while an environment lives. The same member is updated again at the end,
    // when there are no backdrops left, and has to cope with that too.
    push->Update();

    // A setting loaded while the last one goes keeps its own.
    std::unique_ptr<ISettingEnvironment> second = factory.CreateEnvironment(context);
    BackdropSet* secondBackdrops = factory.GetCurrentBackdrops();
    // The first environment is still alive here, so the two sets cannot share an address and the
    // comparison is meaningful.
    EXPECT_NE(secondBackdrops, firstBackdrops);
    // Destroying the older environment must not clear the pointer that now belongs to the newer
    // one.
    first.reset();
    EXPECT_EQ(factory.GetCurrentBackdrops(), secondBackdrops);
    second.reset();
    EXPECT_EQ(factory.GetCurrentBackdrops(), nullptr);
    push->Update();
}

} // namespace
