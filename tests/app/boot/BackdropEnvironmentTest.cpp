/*
 * Drives a backdrop environment with property maps built in memory and watches what reaches the
 * camera holder and the resource service. Loading a backdrop turns its default camera description
 * into the holder's active camera and focus box, and clearing or destroying the environment takes
 * them back. For light rigs the tests load a backdrop, select the rig, then compare the logged
 * requests in order. The environment is given raw pointers to its services, so each test declares
 * those first and they outlive it.
 */
#include "app/boot/BackdropEnvironment.h"
#include "app/flow/SettingManager.h"
#include "app/flow/SettingServices.h"
#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueMakers.h"
#include "render/scene/ActiveCameraHolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

KRIntrusivePointer<KRPropertyMap> NewBackdropMap() {
    return KRIntrusivePointer<KRPropertyMap>(PropertyMapFactory().CreateWithPropertyMapName(0));
}

// Keeps only the low byte of each character and stops at the terminator, which is enough for the
// plain ASCII names used as keys here.
std::string Narrow(const UnicodeStringToken& name) {
    std::string out;
    for (const char16_t* c = name.CStr(); *c != 0; ++c) {
        out.push_back(static_cast<char>(*c));
    }
    return out;
}

// Backdrop maps by name; every resource request is logged and answered with a counted
// stand-in when its name is known.
class BackdropResources final : public ISettingResources {
public:
    bool RunLoadStep() override { return true; }
    KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const UnicodeStringToken& name) override {
        // Map lookups leave no entry in the log, so requests holds only what was asked for through
        // RequestResource. An unknown name gives a null pointer.
        auto found = maps.find(Narrow(name));
        return found != maps.end() ? KRIntrusivePointer<IKRPropertyContainer>(found->second.Get())
                                   : KRIntrusivePointer<IKRPropertyContainer>();
    }
    KRIntrusivePointer<KRURefCounted> RequestResource(const UnicodeStringToken& name,
                                                      int32_t type) override {
        // Logged before the lookup, so a request that fails shows up too; the fallback test needs
        // this to see the failed try ahead of the default.
        requests.push_back(Narrow(name) + " " + std::to_string(type));
        for (const std::string& known : rigs) {
            if (known == Narrow(name)) {
                return KRIntrusivePointer<KRURefCounted>(new KRURefCounted());
            }
        }
        return {};
    }
    void ClearEntityDescriptions() override {}
    void PurgeExpired() override {}

    std::map<std::string, KRIntrusivePointer<KRPropertyMap>> maps;
    std::vector<std::string> rigs;
    std::vector<std::string> requests;
};

// Hands back the rig it was given instead of a copy, which is enough for tests that only ask
// whether a rig is present.
class SameRigCopier final : public ILightRigCopier {
public:
    KRIntrusivePointer<KRURefCounted> CreateCopy(KRURefCounted& rig) override {
        return KRIntrusivePointer<KRURefCounted>(&rig);
    }
};

// A backdrop with one plain camera description.
KRIntrusivePointer<KRPropertyMap> Backdrop(const char* id, const char* type, Vector3 position,
                                           Vector3 lookAt, bool focusBox) {
    // The camera map is filled first, then wrapped in a list, then hung in the backdrop beside the
    // entry that names the default camera. Callers vary only the values that decide whether a
    // camera is made; the clip distances stay fixed.
    KRIntrusivePointer<KRPropertyMap> camera = NewBackdropMap();
    KRPropertyMap::SetStringToken(*camera, StringToken("CameraType"), StringToken(type));
    camera->Set(StringToken("GameCameraID"), NewStringPropertyValue(KRString(id)));
    KRPropertyMap::SetVector3(*camera, StringToken("Position"), position);
    KRPropertyMap::SetVector3(*camera, StringToken("LookAtPosition"), lookAt);
    KRPropertyMap::SetFloat(*camera, StringToken("NearClip"), 0.5f);
    KRPropertyMap::SetFloat(*camera, StringToken("FarClip"), 200.0f);
    if (focusBox) {
        KRIntrusivePointer<KRPropertyMap> box = NewBackdropMap();
        KRPropertyMap::SetVector3(*box, StringToken("ShadowFocusBoxPosition"), {1, 2, 3});
        // This is the full size, while the box is read back as half extents: a width of 10 gives
        // 5.
        KRPropertyMap::SetVector3(*box, StringToken("ShadowFocusBoxSize"), {10, 4, 6});
        camera->Set(StringToken("ShadowFocusBox"), MakeRefObjectValue(box.Get()));
    }
    KRIntrusivePointer<KRPropertyVector> cameras(new KRPropertyVector());
    cameras->AppendValue(16, MakeRefObjectValue(camera.Get()));
    KRIntrusivePointer<KRPropertyMap> defaults = NewBackdropMap();
    // The default is fixed to the id "Default" whatever id the caller passes, so a camera
    // described as "Aerial" is never the one chosen.
    KRPropertyMap::SetStringToken(*defaults, StringToken("Default"), StringToken("Default"));
    KRIntrusivePointer<KRPropertyMap> backdrop = NewBackdropMap();
    backdrop->Set(StringToken("Cameras"), MakeRefCountedValue(cameras.Get()));
    backdrop->Set(StringToken("DefaultCamera"), MakeRefObjectValue(defaults.Get()));
    return backdrop;
}

TEST(BackdropEnvironmentTest, TheDefaultCameraIsActiveWithItsFocusBoxUntilTheBackdropGoes) {
    BackdropResources resources;
    resources.maps["Park.xml"] = Backdrop("Default", "CameraDesc", {0, 9, -17}, {0, 0, 3}, true);
    SameRigCopier copier;
    // Declared outside the inner block so that it can still be questioned after the environment
    // has been destroyed.
    ActiveCameraHolder holder(nullptr);
    {
        BackdropEnvironment environment(&resources, &copier, &holder, nullptr);
        environment.LoadBackdrop(StringToken("Park"), UnicodeStringToken(u"Park.xml"));
        RenderCamera* camera = holder.GetActiveCamera();
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(camera, environment.GetCamera());
        EXPECT_EQ(holder.GetCameraCount(), 1u);
        EXPECT_EQ(camera->GetEye().y, 9.0f);
        // The direction is the normalised step from eye to target: (0, 0, 3) minus (0, 9, -17) is
        // (0, -9, 20), whose length is the root of 81 + 400, about 21.93, so z is about 0.912.
        EXPECT_NEAR(camera->GetDirection().z, 20.0f / std::sqrt(81.0f + 400.0f), 1e-5f);
        EXPECT_EQ(camera->GetNearDistance(), 0.5f);
        EXPECT_EQ(camera->GetFarDistance(), 200.0f);
        EXPECT_EQ(holder.GetFocusBox()->GetCentre().z, 3.0f);
        EXPECT_EQ(holder.GetFocusBox()->GetHalfExtents().x, 5.0f);

        // Clear drops the camera but leaves the holder with a usable focus box, so GetFocusBox can
        // be followed without a null check here.
        environment.Clear();
        EXPECT_EQ(holder.GetActiveCamera(), nullptr);
        EXPECT_EQ(holder.GetCameraCount(), 0u);
        EXPECT_EQ(holder.GetFocusBox()->GetHalfExtents().x, 20.0f) << "the default box again";

        // Loading again after Clear shows that the environment can be reused, and leaves a camera
        // in place for the destructor to remove.
        environment.LoadBackdrop(StringToken("Park"), UnicodeStringToken(u"Park.xml"));
        EXPECT_NE(holder.GetActiveCamera(), nullptr);
    }
    EXPECT_EQ(holder.GetActiveCamera(), nullptr) << "the environment takes its camera along";
    EXPECT_EQ(holder.GetCameraCount(), 0u);
}

TEST(BackdropEnvironmentTest, DescriptionsThatAimNowhereOrAreOfAnotherKindMakeNoCamera) {
    struct Case {
        const char* name;
        KRIntrusivePointer<KRPropertyMap> backdrop;
    };
    // Each row spoils one thing in an otherwise valid backdrop. In the third, eye and target
    // coincide, so their difference has zero length and gives no direction to look in.
    const Case cases[] = {
        {"another id", Backdrop("Aerial", "CameraDesc", {0, 9, -17}, {0, 0, 3}, false)},
        {"an embedded camera",
         Backdrop("Default", "EmbeddedCameraDesc", {0, 9, -17}, {0, 0, 3}, false)},
        {"eye on its target", Backdrop("Default", "CameraDesc", {1, 1, 1}, {1, 1, 1}, false)},
        {"no description list", NewBackdropMap()},
    };
    SameRigCopier copier;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Resources, holder and environment are built anew for each row, so a camera made by one
        // case could not hide in the next.
        BackdropResources resources;
        resources.maps["Park.xml"] = test.backdrop;
        ActiveCameraHolder holder(nullptr);
        BackdropEnvironment environment(&resources, &copier, &holder, nullptr);
        environment.LoadBackdrop(StringToken("Park"), UnicodeStringToken(u"Park.xml"));
        EXPECT_EQ(holder.GetActiveCamera(), nullptr);
        EXPECT_EQ(holder.GetCameraCount(), 0u);
    }
}

TEST(BackdropEnvironmentTest, TheRigIsTheBackdropsOwnOrElseTheDefault) {
    SameRigCopier copier;
    // Matches the log format of BackdropResources: the name, a space, then the type number.
    const std::string rigType = " " + std::to_string(SettingManager::kLightRigResourceType);
    const std::string defaultRig = "Environments/Lights/Data/default" + rigType;

    BackdropResources resources;
    resources.rigs = {"Rigs/Dusk", "Environments/Lights/Data/default"};
    KRIntrusivePointer<KRPropertyMap> dusk = NewBackdropMap();
    dusk->Set(StringToken("ExhibitLightRig"),
              MakeSharedObjectValue(UnicodeStringToken(u"Rigs/Dusk")));
    resources.maps["Dusk.xml"] = dusk;
    KRIntrusivePointer<KRPropertyMap> missing = NewBackdropMap();
    missing->Set(StringToken("ExhibitLightRig"),
                 MakeSharedObjectValue(UnicodeStringToken(u"Rigs/Gone")));
    resources.maps["Gone.xml"] = missing;
    // No camera holder is passed, since these backdrops describe no cameras and only the rig is of
    // interest.
    BackdropEnvironment environment(&resources, &copier, nullptr, nullptr);

    // All three loads use the same setting name, so a difference in the rig comes from the map
    // name alone.
    environment.LoadBackdrop(StringToken("Park"), UnicodeStringToken(u"Dusk.xml"));
    environment.SelectLightRig(StringToken("Park"));
    EXPECT_NE(environment.GetLightRig(), nullptr);
    EXPECT_EQ(resources.requests, std::vector<std::string>{"Rigs/Dusk" + rigType});

    // The log only grows, so it is emptied before each load to compare that load's requests alone.
    resources.requests.clear();
    environment.LoadBackdrop(StringToken("Park"), UnicodeStringToken(u"Gone.xml"));
    environment.SelectLightRig(StringToken("Park"));
    EXPECT_NE(environment.GetLightRig(), nullptr);
    // The order matters: the backdrop's own rig is tried first, and the default only once that has
    // come back null. The extra parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(resources.requests, (std::vector<std::string>{"Rigs/Gone" + rigType, defaultRig}));

    resources.requests.clear();
    environment.LoadBackdrop(StringToken("Park"), UnicodeStringToken(u""));
    environment.SelectLightRig(StringToken("Park"));
    // The default alone is requested, so the rig named by the previous backdrop is not tried
    // again.
    EXPECT_EQ(resources.requests, std::vector<std::string>{defaultRig});
    environment.Clear();
    EXPECT_EQ(environment.GetLightRig(), nullptr);
}

} // namespace
