/*
 * Turns a setting's backdrop map into a light rig and one active perspective camera. LoadBackdrop
 * fetches the map and has MakeDefaultCamera build the camera from it; SelectLightRig reads the
 * same stored map, so it must come after LoadBackdrop to see that setting's own rig name. The
 * camera is registered with the shared camera holder, and DropCamera undoes that before a new
 * backdrop loads, on Clear and on destruction.
 */
#include "app/boot/BackdropEnvironment.h"

#include "app/flow/SettingManager.h"
#include "app/flow/SettingServices.h"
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

#include <cmath>
#include <string>

namespace {

// A text value in any of the forms data writes texts in; empty when none.
std::string TextValue(const IKRPropertyContainer& map, const char* key) {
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
        // Only ASCII survives: any other UTF-16 unit becomes '?', so a character stored as a
        // surrogate pair gives two.
        out.push_back(*chars < 0x80 ? static_cast<char>(*chars) : '?');
    }
    return out;
}

bool Finite(const Vector3& v) {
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
    if (centre != nullptr && size != nullptr && Finite(*centre) && Finite(*size)) {
        box.SetCentre(*centre);
        // Half of the full size with the sign dropped: a size of (10, -4, 6) gives half extents
        // (5, 2, 3).
        box.SetHalfExtents(
            {std::fabs(size->x) * 0.5f, std::fabs(size->y) * 0.5f, std::fabs(size->z) * 0.5f});
    }
    return box;
}

} // namespace

BackdropEnvironment::BackdropEnvironment(ISettingResources* resources, ILightRigCopier* copier,
                                         ActiveCameraHolder* cameras, ICameraRenderTarget* target)
    : m_resources(resources), m_copier(copier), m_cameras(cameras), m_target(target) {}

// The camera holder must still exist here if a camera was made, because DropCamera calls into it.
BackdropEnvironment::~BackdropEnvironment() {
    DropCamera();
}

void BackdropEnvironment::LoadBackdrop(const StringToken& /*settingId*/,
                                       const UnicodeStringToken& path) {
    // The old camera and map go first, so an empty path or a failed request leaves neither in
    // place.
    DropCamera();
    m_backdrop.Reset();
    if (m_resources == nullptr || path.IsEmpty()) {
        return;
    }
    m_backdrop = m_resources->RequestPropertyMap(path);
    if (m_backdrop != nullptr) {
        MakeDefaultCamera(*m_backdrop);
    }
}

void BackdropEnvironment::SelectLightRig(const StringToken& /*settingId*/) {
    m_rig.Reset();
    if (m_resources == nullptr || m_copier == nullptr) {
        return;
    }
    KRIntrusivePointer<KRURefCounted> resource;
    const std::string named =
        m_backdrop != nullptr ? TextValue(*m_backdrop, "ExhibitLightRig") : std::string();
    if (!named.empty()) {
        KRUnicodeString wide;
        wide.AssignNarrow(named.c_str());
        resource = m_resources->RequestResource(UnicodeStringToken(wide),
                                                SettingManager::kLightRigResourceType);
    }
    // Reached without a name as well as when the named rig did not load, so both cases fall back
    // on the default rig.
    if (resource == nullptr) {
        resource =
            m_resources->RequestResource(UnicodeStringToken(SettingManager::kDefaultLightRigPath),
                                         SettingManager::kLightRigResourceType);
    }
    if (resource != nullptr) {
        m_rig = m_copier->CreateCopy(*resource);
    }
}

void BackdropEnvironment::Clear() {
    DropCamera();
    m_backdrop.Reset();
    m_rig.Reset();
}

// Both refusals come before the first setter, so a false answer leaves the camera untouched. A
// description without a "CameraType" is read as a plain one.
bool BackdropEnvironment::ReadCameraDesc(const IKRPropertyContainer& desc,
                                         PerspectiveRenderCamera& camera) {
    const std::string type = TextValue(desc, "CameraType");
    if (!type.empty() && type != "CameraDesc") {
        return false;
    }
    const Vector3* position = desc.GetValueOrDefault<Vector3>(StringToken("Position"), nullptr);
    const Vector3* lookAt = desc.GetValueOrDefault<Vector3>(StringToken("LookAtPosition"), nullptr);
    const Vector3 eye = position != nullptr ? *position : Vector3();
    // Without a target the camera looks along +x: an eye at (2, 3, 4) gives the target (3, 3, 4).
    const Vector3 target = lookAt != nullptr ? *lookAt : Vector3(eye.x + 1.0f, eye.y, eye.z);
    // Compared below by squared length, so the bound of 1e-12 refuses an eye and target no more
    // than a millionth of a unit apart.
    const Vector3 along(target.x - eye.x, target.y - eye.y, target.z - eye.z);
    // A camera on its own target, or off the numbers, aims nowhere.
    if (!Finite(eye) || !Finite(target) ||
        along.x * along.x + along.y * along.y + along.z * along.z <= 1e-12f) {
        return false;
    }
    // Near is set before far because far is checked against the near distance the camera then has.
    // With NearClip 5 and FarClip 3 the far value is skipped and the camera keeps the one it had.
    if (const float* nearClip = desc.GetValueOrDefault<float>(StringToken("NearClip"), nullptr);
        nearClip != nullptr && std::isfinite(*nearClip) && *nearClip > 0.0f) {
        camera.SetNearDistance(std::max(*nearClip, RenderCamera::kMinimumNear));
    }
    if (const float* farClip = desc.GetValueOrDefault<float>(StringToken("FarClip"), nullptr);
        farClip != nullptr && std::isfinite(*farClip) && *farClip > camera.GetNearDistance()) {
        camera.SetFarDistance(*farClip);
    }
    camera.LookAt(eye, target, {0.0f, 1.0f, 0.0f}, false);
    return true;
}

// Takes the first entry of "Cameras" whose "GameCameraID" equals the wanted name and which
// ReadCameraDesc accepts. A refused match does not end the search, so a later entry with the same
// id can still serve.
void BackdropEnvironment::MakeDefaultCamera(const IKRPropertyContainer& backdrop) {
    if (m_cameras == nullptr) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> defaults;
    KRIntrusivePointer<KRPropertyVector> cameras;
    if (!backdrop.GetMapOr(defaults, StringToken("DefaultCamera"), nullptr) ||
        defaults == nullptr || !backdrop.GetVectorOr(cameras, StringToken("Cameras"), nullptr) ||
        cameras == nullptr) {
        return;
    }
    std::string wanted = TextValue(*defaults, "Default");
    if (wanted.empty()) {
        wanted = "Default";
    }
    for (int32_t i = 0; i < cameras->Count(); ++i) {
        KRPropertyValueRef* holder = cameras->HolderAt(i);
        const auto* value =
            holder != nullptr ? dynamic_cast<const MapPropertyValue*>(holder->GetValue()) : nullptr;
        if (value == nullptr || value->Get() == nullptr ||
            TextValue(*value->Get(), "GameCameraID") != wanted) {
            continue;
        }
        auto camera = std::make_unique<PerspectiveRenderCamera>(m_target);
        uint32_t width = 0;
        uint32_t height = 0;
        if (m_target != nullptr) {
            m_target->GetBackBufferSize(width, height);
        }
        // Without a target, or with a zero size, the camera keeps the aspect it was built with,
        // and nothing is divided by zero.
        if (width > 0 && height > 0) {
            camera->SetAspect(static_cast<float>(width) / static_cast<float>(height));
        }
        if (!ReadCameraDesc(*value->Get(), *camera)) {
            continue;
        }
        const AABox box = ReadFocusBox(*value->Get());
        // The unique_ptr frees a refused camera; an accepted one is released into m_camera, and
        // DropCamera then has to delete it.
        m_camera = camera.release();
        m_cameras->AddCamera(m_camera);
        m_cameras->SetActiveCamera(m_camera, &box);
        return;
    }
}

// m_camera is set only in MakeDefaultCamera, past its null check of m_cameras, so a camera here
// means there is a holder too.
void BackdropEnvironment::DropCamera() {
    if (m_camera == nullptr) {
        return;
    }
    // Another camera may have become active since, and that one is left alone. Ours is deactivated
    // and removed before the delete, so that the holder does not keep a pointer to a freed camera.
    if (m_cameras->GetActiveCamera() == m_camera) {
        m_cameras->SetActiveCamera(nullptr, nullptr);
    }
    m_cameras->RemoveCamera(m_camera);
    delete m_camera;
    m_camera = nullptr;
}
