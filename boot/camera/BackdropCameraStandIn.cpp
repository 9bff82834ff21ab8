/*
 * Gives each backdrop a manager for one camera, chosen from the backdrop's data. LoadCameras must
 * come first: it installs the manager that ChooseDefaultCamera then looks up and fills. Start
 * lends the camera to the shared holder and makes it active; deactivation, replacement or
 * destruction takes it back. Ownership thus moves between manager and holder, and at most one of
 * m_camera and m_lent is set at a time.
 */
#include "boot/camera/BackdropCameraStandIn.h"

#include "app/flow/StoryDataReads.h"
#include "core/math/Vector3.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/ICameraRenderTarget.h"
#include "render/scene/RenderCamera.h"
#include "world/setting/Backdrop.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

// A text value in any of the forms data writes texts in; empty when none.
std::string CameraText(const IKRPropertyContainer& map, const char* key) {
    // The payload type decides the reading: token, narrow string, wide string, then wide token. A
    // value of another type falls through all four and gives an empty text.
    const KRPropertyValue* value = map.Get(StringToken(key))->GetValue();
    if (const StringToken* token = PayloadAs<StringTokenValue>(value)) {
        return token->CStr();
    }
    if (const KRString* text = PayloadAs<StringPropertyValue>(value)) {
        return text->CStr();
    }
    const KRUnicodeString* wide = PayloadAs<UnicodeStringValue>(value);
    const UnicodeStringToken* wideToken = PayloadAs<UnicodeStringTokenPropertyValue>(value);
    const char16_t* chars = wide != nullptr        ? wide->CStr()
                            : wideToken != nullptr ? wideToken->CStr()
                                                   : nullptr;
    std::string out;
    for (; chars != nullptr && *chars != 0; ++chars) {
        // Works on single UTF-16 units: those below 0x80 are kept and the rest become '?', so "A"
        // followed by U+00E9 gives "A?", and a surrogate pair gives two marks. Plain ASCII names
        // therefore compare exactly.
        out.push_back(*chars < 0x80 ? static_cast<char>(*chars) : '?');
    }
    return out;
}

bool FiniteVector(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// "ShadowFocusBox": centre "ShadowFocusBoxPosition", full size "ShadowFocusBoxSize"; a box of
// zero extent (the default applies) when either is missing.
AABox ReadFocusBox(const IKRPropertyContainer& desc) {
    AABox box;
    KRIntrusivePointer<IKRPropertyContainer> focus;
    if (!desc.GetMapOr(focus, StringToken("ShadowFocusBox"), nullptr) || focus == nullptr) {
        return box;
    }
    const Vector3* centre =
        focus->GetValueOrDefault<Vector3>(StringToken("ShadowFocusBoxPosition"), nullptr);
    const Vector3* size =
        focus->GetValueOrDefault<Vector3>(StringToken("ShadowFocusBoxSize"), nullptr);
    // A centre or size holding a NaN or infinity is treated like a missing one, so such numbers
    // never reach the box.
    if (centre != nullptr && size != nullptr && FiniteVector(*centre) && FiniteVector(*size)) {
        box.SetCentre(*centre);
        // Half of each absolute size: (4, -2, 6) gives half extents (2, 1, 3), so a negative size
        // cannot turn the box inside out.
        box.SetHalfExtents(
            {std::fabs(size->x) * 0.5f, std::fabs(size->y) * 0.5f, std::fabs(size->z) * 0.5f});
    }
    return box;
}

// One backdrop's default camera: in the holder while the backdrop is active and started,
// otherwise its own.
class DefaultCameraManager final : public IBackdropCameraManager, public IBackdropCamera {
public:
    explicit DefaultCameraManager(ActiveCameraHolder* holder) : m_holder(holder) {}
    ~DefaultCameraManager() override { Withdraw(); }
    DefaultCameraManager(const DefaultCameraManager&) = delete;
    DefaultCameraManager& operator=(const DefaultCameraManager&) = delete;

    void SetCamera(std::unique_ptr<PerspectiveRenderCamera> camera, const AABox& box) {
        // Must come before the assignments. With the old camera still lent, a later Withdraw would
        // put it back into m_camera and destroy the new one. The new camera is not shown until
        // Start is called.
        Withdraw();
        m_camera = std::move(camera);
        m_box = box;
    }

    IBackdropCamera* GetCurrentCamera() override { return Current() != nullptr ? this : nullptr; }
    void Reset(int32_t /*mode*/) override {}
    void Start() override {
        // Without a holder or a camera there is nothing to show, and a camera already lent must
        // not be added twice. Since m_lent is set only past this check, a lent camera implies a
        // holder, which Withdraw relies on.
        if (m_holder == nullptr || m_camera == nullptr || m_lent != nullptr) {
            return;
        }
        // Ownership passes to the holder here; m_lent remains as the means to find the camera
        // again. The box goes by address, so it is kept as a member.
        m_lent = m_camera.release();
        m_holder->AddCamera(m_lent);
        m_holder->SetActiveCamera(m_lent, &m_box);
    }
    void SetActive(bool active) override {
        // Only deactivation acts here; becoming active shows nothing until Start.
        if (!active) {
            Withdraw();
        }
    }

    // This and GetPushDirection need a camera. GetCurrentCamera ensures that by handing out this
    // object only when Current() is not null.
    Vector3 GetPosition() const override { return Current()->GetEye(); }
    float GetReach() const override { return 0.0f; }
    Vector3 GetPushDirection() const override { return Current()->GetDirection(); }

private:
    const PerspectiveRenderCamera* Current() const {
        return m_lent != nullptr ? m_lent : m_camera.get();
    }
    // The holder gives the camera back.
    void Withdraw() {
        if (m_lent == nullptr) {
            return;
        }
        // Another camera may have become active since Start; in that case it stays active and only
        // ours is removed.
        if (m_holder->GetActiveCamera() == m_lent) {
            m_holder->SetActiveCamera(nullptr, nullptr);
        }
        m_holder->RemoveCamera(m_lent);
        // Takes ownership back once the holder has let go, so a later Start can lend the same
        // camera again.
        m_camera.reset(m_lent);
        m_lent = nullptr;
    }

    ActiveCameraHolder* m_holder;
    std::unique_ptr<PerspectiveRenderCamera> m_camera;
    // Owned by the holder while lent.
    PerspectiveRenderCamera* m_lent = nullptr;
    AABox m_box;
};

} // namespace

bool DefaultBackdropCameras::LoadCameras(Backdrop& backdrop,
                                         const IKRPropertyContainer& /*description*/,
                                         KRURefCounted* /*extra*/, int32_t /*value*/) {
    // The holder is copied into the manager now, so SetCameras has to be called before this; a
    // later call does not reach managers already made.
    backdrop.SetCameraManager(std::make_unique<DefaultCameraManager>(m_cameras));
    return true;
}

bool DefaultBackdropCameras::ChooseDefaultCamera(Backdrop& backdrop,
                                                 const IKRPropertyContainer& description) {
    auto* manager = dynamic_cast<DefaultCameraManager*>(backdrop.GetCameraManager());
    // A manager of another type, or no holder, leaves the backdrop without a choice, which still
    // counts as success.
    if (manager == nullptr || m_cameras == nullptr) {
        return true;
    }
    const IKRPropertyContainer* defaults =
        story_data::MapAt(description, StringToken("DefaultCamera"));
    const KRPropertyVector* cameras = story_data::VectorAt(description, StringToken("Cameras"));
    if (defaults == nullptr || cameras == nullptr) {
        return true;
    }
    // "DefaultCamera" holds the ID to look for: if its "Default" entry reads "B", the camera whose
    // "GameCameraID" is "B" is taken. With no such text, the ID "Default" itself is sought.
    std::string wanted = CameraText(*defaults, "Default");
    if (wanted.empty()) {
        wanted = "Default";
    }
    for (int32_t i = 0; i < cameras->Count(); ++i) {
        const IKRPropertyContainer* desc = story_data::MapOf(cameras->HolderAt(i));
        if (desc == nullptr || CameraText(*desc, "GameCameraID") != wanted) {
            continue;
        }
        auto camera = std::make_unique<PerspectiveRenderCamera>(m_target);
        uint32_t width = 0;
        uint32_t height = 0;
        if (m_target != nullptr) {
            m_target->GetBackBufferSize(width, height);
        }
        // A size of zero, or no target, would give a meaningless ratio, so the camera keeps its
        // own aspect. 1600 by 800 gives 2.0.
        if (width > 0 && height > 0) {
            camera->SetAspect(static_cast<float>(width) / static_cast<float>(height));
        }
        if (!ReadCameraDesc(*desc, *camera)) {
            // An unreadable match does not end the search; a later entry with the same ID can
            // still be used.
            continue;
        }
        manager->SetCamera(std::move(camera), ReadFocusBox(*desc));
        return true;
    }
    return true;
}

bool DefaultBackdropCameras::ReadCameraDesc(const IKRPropertyContainer& desc,
                                            PerspectiveRenderCamera& camera) {
    const std::string type = CameraText(desc, "CameraType");
    // A missing type counts as a plain description. Each rejection in this method comes before the
    // first setter, so false leaves the camera unchanged.
    if (!type.empty() && type != "CameraDesc") {
        return false;
    }
    const Vector3* position = desc.GetValueOrDefault<Vector3>(StringToken("Position"), nullptr);
    const Vector3* lookAt = desc.GetValueOrDefault<Vector3>(StringToken("LookAtPosition"), nullptr);
    const Vector3 eye = position != nullptr ? *position : Vector3();
    // Without a target the camera looks one unit along +x: an eye at (2, 3, 4) aims at (3, 3, 4).
    const Vector3 target = lookAt != nullptr ? *lookAt : Vector3(eye.x + 1.0f, eye.y, eye.z);
    // Tested below by squared length, where 1e-12 stands for a distance of 1e-6.
    const Vector3 along(target.x - eye.x, target.y - eye.y, target.z - eye.z);
    // A camera on its own target, or off the numbers, aims nowhere.
    if (!FiniteVector(eye) || !FiniteVector(target) ||
        along.x * along.x + along.y * along.y + along.z * along.z <= 1e-12f) {
        return false;
    }
    if (const float* nearClip = desc.GetValueOrDefault<float>(StringToken("NearClip"), nullptr);
        nearClip != nullptr && std::isfinite(*nearClip) && *nearClip > 0.0f) {
        // The near distance is set first because the far check below compares against it. Smaller
        // values are raised to the minimum.
        camera.SetNearDistance(std::max(*nearClip, RenderCamera::kMinimumNear));
    }
    // A far distance not beyond the near one is ignored: with near at 10, a far of 5 leaves the
    // camera's own value.
    if (const float* farClip = desc.GetValueOrDefault<float>(StringToken("FarClip"), nullptr);
        farClip != nullptr && std::isfinite(*farClip) && *farClip > camera.GetNearDistance()) {
        camera.SetFarDistance(*farClip);
    }
    camera.LookAt(eye, target, {0.0f, 1.0f, 0.0f}, false);
    return true;
}
