/*
 * Turns the property maps of a backdrop into camera descriptions, and plain or embedded
 * descriptions into cameras. CameraDescHeader tells a caller which route a map takes. Kind cameras
 * get a GameCameraDescription, filled from the scene camera that SceneCameraSource finds and then
 * from the map's own keys. The others pass through ReadCameraDesc or ReadEmbeddedCameraDesc, whose
 * CameraDesc goes on to CameraControllerFactory::Create. Both readers work on a local description
 * and hand it over as their last step, so a failed read leaves the caller's description as it was.
 */
#include "camera/CameraDescriptions.h"

#include "animation/model/EntityModelAsset.h"
#include "app/flow/StoryDataReads.h"
#include "camera/GameCamera.h"
#include "camera/controllers/CameraSettingReaders.h"
#include "core/math/Matrix44.h"
#include "physics/PhysicsComponentServices.h"
#include "platform/asset/AssetFile.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ListPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyTextForms.h"
#include "properties/ScalarPropertyValues.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/EntityWorldServices.h"
#include "world/IPhysicsComponent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

struct DescriptionKeys {
    StringToken cameraType{"CameraType"};
    StringToken type{"Type"};
    StringToken gameCameraId{"GameCameraID"};
    StringToken nearClip{"NearClip"};
    StringToken farClip{"FarClip"};
    StringToken aspect{"AspectRatio"};
    StringToken fovMultiplier{"FOVMultiplier"};
    StringToken fovY{"FOVY"};
    StringToken position{"Position"};
    StringToken lookAt{"LookAtPosition"};
    StringToken nonSwitchable{"NonSwitchable"};
    StringToken hideTypes{"HideTypes"};
    StringToken toolPlane{"ToolPlaneDistance"};
    StringToken entityName{"EntityName"};
    StringToken cameraName{"CameraName"};
    StringToken focusBox{"ShadowFocusBox"};
    StringToken focusPosition{"ShadowFocusBoxPosition"};
    StringToken focusSize{"ShadowFocusBoxSize"};
};

// The tokens are built on the first call rather than at program start, so they do not depend on
// the order in which globals of other files are set up. Later calls return the same set.
const DescriptionKeys& Keys() {
    static const DescriptionKeys keys;
    return keys;
}

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Exact, unlike the fast normalisation: descriptions are read once.
Vector3 Unit(const Vector3& v) {
    // A vector of length 0 comes back unchanged instead of being divided by 0, so a caller can
    // still test the result for zero, as AimAt does with its side vector. (3, 0, 4) has length 5
    // and becomes (0.6, 0, 0.8).
    const float length = std::sqrt(v.LengthSquared());
    return length > 0.0f ? v * (1.0f / length) : v;
}

// On false, out keeps what it held. Callers count on this: a field with a default, such as the
// "Unspecified" id of CameraDesc, keeps it when the key is missing or holds no name.
bool ReadName(const IKRPropertyContainer& map, const StringToken& key, std::string& out) {
    StringToken name;
    if (!property_text::NameOf(map.Get(key), name)) {
        return false;
    }
    out = name.CStr();
    return true;
}

// A hide id from a number of the file: its whole part, when it has one in the int range; a
// number outside it names no mesh and is dropped.
void AppendHideId(float number, std::vector<int32_t>& out) {
    // The test comes before the cast because casting a float outside the int range is undefined.
    // Both bounds are exclusive, and NaN fails too. The cast cuts towards zero: 12.9 gives 12 and
    // -12.9 gives -12.
    if (std::isfinite(number) && number > -2147483648.0f && number < 2147483648.0f) {
        out.push_back(static_cast<int32_t>(number));
    }
}

// "HideTypes": numbers in a list value or a vector of values, each made an integer.
void AppendHideTypes(const IKRPropertyContainer& map, std::vector<int32_t>& out) {
    // Three forms are tried in turn: a list of floats, a list of ints, then a vector of single
    // values. Ids are added behind those already in out and duplicates stay. A missing key or
    // another form adds nothing.
    const KRPropertyValueRef* holder = map.Get(Keys().hideTypes);
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (const std::vector<float>* floats = PayloadAs<FloatListPropertyValue>(value)) {
        for (float f : *floats) {
            AppendHideId(f, out);
        }
        return;
    }
    if (const std::vector<int32_t>* ints = PayloadAs<IntListPropertyValue>(value)) {
        out.insert(out.end(), ints->begin(), ints->end());
        return;
    }
    const KRPropertyVector* list = story_data::VectorOf(holder);
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        const KRPropertyValueRef* element = list->HolderAt(i);
        // A vector may mix floats and ints. An element that is neither is skipped, and the ones
        // after it are still read.
        const KRPropertyValue* item = element != nullptr ? element->GetValue() : nullptr;
        if (const float* f = PayloadAs<FloatPropertyValue>(item)) {
            AppendHideId(*f, out);
        } else if (const int32_t* n = PayloadAs<IntPropertyValue>(item)) {
            out.push_back(*n);
        }
    }
}

void Report(const CameraReadContext& context, const std::string& camera, const char* what) {
    if (context.log == nullptr) {
        return;
    }
    char line[256];
    std::snprintf(line, sizeof(line), "cameras: backdrop \"%s\", camera \"%s\": %s",
                  context.backdrop.CStr(), camera.c_str(), what);
    context.log->Line(line);
}

// A box whose numbers are not finite is an error; a missing or incomplete one is not.
enum class BoxRead { kRead, kAbsent, kBad };

// Writes to out only when it answers kRead. For the other two answers the caller decides whether
// to clear the box, keep it or give up.
BoxRead ReadFocusBox(const IKRPropertyContainer& map, AABox& out) {
    KRIntrusivePointer<IKRPropertyContainer> box;
    if (!map.GetMapOr(box, Keys().focusBox, nullptr) || box == nullptr) {
        return BoxRead::kAbsent;
    }
    const Vector3* centre = box->GetValueOrDefault<Vector3>(Keys().focusPosition, nullptr);
    const Vector3* size = box->GetValueOrDefault<Vector3>(Keys().focusSize, nullptr);
    if (centre == nullptr || size == nullptr) {
        return BoxRead::kAbsent;
    }
    if (!Finite(*centre) || !Finite(*size)) {
        return BoxRead::kBad;
    }
    out.SetCentre(*centre);
    // The file holds the full size and the box half of it: a size of (4, 2, 6) becomes half
    // extents of (2, 1, 3) around the centre.
    out.SetHalfExtents(*size * 0.5f);
    return BoxRead::kRead;
}

// No extent is the mark for "no box of its own": GameCameraDescription::GetShadowFocusBox answers
// false for such a box.
void ClearBox(AABox& box) {
    box.SetCentre(Vector3());
    box.SetHalfExtents(Vector3());
}

// A missing box leaves one of no extent (the default box applies); one off the numbers is
// reported and fails the description.
bool ReadDescriptionBox(const IKRPropertyContainer& map, const CameraReadContext& context,
                        const std::string& camera, AABox& box) {
    switch (ReadFocusBox(map, box)) {
    case BoxRead::kRead:
        return true;
    case BoxRead::kAbsent:
        ClearBox(box);
        return true;
    case BoxRead::kBad:
        break;
    }
    Report(context, camera, "\"ShadowFocusBox\" is not finite");
    return false;
}

Vector3 RecordVector(const amv::asset::Object* record, const char* field) {
    if (record == nullptr) {
        return Vector3();
    }
    // A field with fewer than three numbers counts as missing and gives the default vector.
    // Numbers after the third are ignored.
    const std::vector<float>& values = record->payload.F32s(field);
    return values.size() >= 3 ? Vector3(values[0], values[1], values[2]) : Vector3();
}

} // namespace

float ChooseAspectRatio(uint32_t width, uint32_t height, float candidate) {
    if (height == 0) {
        return candidate != 0.0f ? candidate : 1.0f;
    }
    const float device = static_cast<float>(width) / static_cast<float>(height);
    // On a 1920 x 1080 screen the device ratio is about 1.78. A candidate of 1.6 is 0.18 away and
    // stays, while 1.33 is 0.44 away and gives way to 1.78. A NaN candidate fails the comparison,
    // so the device ratio is used for it as well.
    return std::fabs(device - candidate) <= 0.2f ? candidate : device;
}

// Needs both "Type" and "CameraType". Without either one it returns early with the member
// defaults: not embedded, and with an empty id even if the file has a "GameCameraID". A "Type"
// that is not in the table leaves the kind at its default, which is how "FirstPerson" gets to the
// factory.
CameraDescHeader::CameraDescHeader(const IKRPropertyContainer& map) {
    std::string type;
    std::string cameraType;
    if (!ReadName(map, Keys().type, type) || !ReadName(map, Keys().cameraType, cameraType)) {
        return;
    }
    static const struct {
        const char* name;
        int32_t kind;
    } kKinds[] = {{"ZooOverview", kCameraKindZooOverview},
                  {"StageView", kCameraKindStageView},
                  {"Transition", kCameraKindTransition},
                  {"AnimalEditor", kCameraKindAnimalEditor},
                  {"MagicMoment", kCameraKindMagicMoment}};
    for (const auto& entry : kKinds) {
        if (type == entry.name) {
            kind = entry.kind;
        }
    }
    // This has to follow the table search, since an unknown "CameraType" overrides the kind found
    // there: "StageView" with "CameraDesc" stays a stage view, but with any other text it becomes
    // plain. An embedded description keeps its kind as well, so a caller must look at both fields.
    if (cameraType == "EmbeddedCameraDesc") {
        embedded = true;
    } else if (cameraType != "CameraDesc") {
        kind = kCameraKindPlain;
    }
    ReadName(map, Keys().gameCameraId, gameCameraId);
}

SceneCameraSource::SceneCameraSource(const IKRPropertyContainer& map, IEntityCollection* entities) {
    StringToken entityName;
    // The camera's name is read before the early returns, so GetCameraName can answer even when no
    // entity is found.
    property_text::NameOf(map.Get(Keys().cameraName), m_cameraName);
    if (!property_text::NameOf(map.Get(Keys().entityName), entityName) || entities == nullptr) {
        return;
    }
    Entity* entity = entities->FindByName(entityName);
    if (entity == nullptr) {
        return;
    }
    // Set before the model is looked for, so that ReadEmbeddedCameraDesc can tell a missing entity
    // from an entity without a scene.
    m_entityFound = true;
    IPhysicsComponent* physics = FindPhysicsComponent(*entity);
    // The cast gives null when the body container is null or is not an entity model, and both
    // count as having no scene. The scene and the record inside it are borrowed, so this object
    // must not be used after the model is gone.
    m_scene = physics != nullptr
                  ? dynamic_cast<const EntityModelAsset*>(physics->GetBodyContainer())
                  : nullptr;
    if (m_scene != nullptr && !m_cameraName.IsEmpty()) {
        m_record = m_scene->GetCameras().GetCamera(m_cameraName, m_recordIndex);
    }
}

void SceneCameraSource::CollectHideIds(std::vector<int32_t>& out) const {
    if (m_scene != nullptr && !m_cameraName.IsEmpty()) {
        m_scene->ReadNodeBitFlags(m_cameraName, "hkHideId", out);
    }
}

bool SceneCameraSource::FindNodeTransform(const StringToken& node, Matrix44& out) const {
    return m_scene != nullptr && m_scene->GetNodeTransform(node, out);
}

Vector3 SceneCameraSource::GetCameraPosition() const {
    return GetFrom();
}

Vector3 SceneCameraSource::GetFrom() const {
    return RecordVector(m_record, "from");
}

Vector3 SceneCameraSource::GetFocus() const {
    return RecordVector(m_record, "focus");
}

Vector3 SceneCameraSource::GetUp() const {
    return RecordVector(m_record, "up");
}

float SceneCameraSource::GetFieldOfView() const {
    return m_record != nullptr ? m_record->payload.F32("fov") : 0.0f;
}

float SceneCameraSource::GetNear() const {
    return m_record != nullptr ? m_record->payload.F32("near") : 0.0f;
}

float SceneCameraSource::GetFar() const {
    return m_record != nullptr ? m_record->payload.F32("far") : 0.0f;
}

GameCameraDescription::GameCameraDescription(const IKRPropertyContainer& map,
                                             const SceneCameraSource& source) {
    const DescriptionKeys& keys = Keys();
    if (source.GetCameraRecord() != nullptr) {
        nearClip = source.GetNear();
        farClip = source.GetFar();
        position = source.GetFrom();
        up = Unit(source.GetUp());
        // The position must be set first, since AimAt measures from it. The up vector is passed as
        // the reference and is also what AimAt rewrites. This works because AimAt takes the
        // reference by address but writes up in its last step, after the reference has been used.
        AimAt(source.GetFocus(), up);
        fieldOfView = source.GetFieldOfView();
    }
    camera_settings::ReadFloat(map, keys.nearClip, nearClip);
    camera_settings::ReadFloat(map, keys.farClip, farClip);
    // The comparisons are written negated so that NaN fails them too. One bad distance replaces
    // both: a near of 0.5 with a far of 0.2 becomes 0.1 and 1000.
    if (!(nearClip > 0.0f) || !(farClip > nearClip) || !std::isfinite(farClip)) {
        // As a plain camera's: a projection out of order would divide by 0 or turn inside out.
        nearClip = 0.1f;
        farClip = 1000.0f;
    }
    camera_settings::ReadFloat(map, keys.aspect, aspect);
    // Points that are not numbers keep the defaults rather than a view of NaN.
    Vector3 filePosition;
    const bool hasPosition =
        camera_settings::ReadVector(map, keys.position, filePosition) && Finite(filePosition);
    if (hasPosition) {
        position = filePosition;
    }
    // A position without a look-at point looks along +x, even if the scene camera aimed elsewhere:
    // (0, 2, 0) gives the point (1, 2, 0) and so forward (1, 0, 0). A look-at point without a
    // position is seen from the scene camera's place, or from the default position without a
    // record.
    Vector3 lookAt = position + Vector3(1.0f, 0.0f, 0.0f);
    Vector3 fileLookAt;
    const bool hasLookAt =
        camera_settings::ReadVector(map, keys.lookAt, fileLookAt) && Finite(fileLookAt);
    if (hasLookAt) {
        lookAt = fileLookAt;
    }
    // With neither key the scene camera's aim stays, including its tilt. With either one the view
    // is aimed again with +y as reference, which drops the scene's up vector.
    if (hasPosition || hasLookAt) {
        AimAt(lookAt, Vector3(0.0f, 1.0f, 0.0f));
    }
    float fovY = fieldOfView;
    // The scaled angle must lie strictly between 0 and 3.14159. Zero, a negative angle, half a
    // turn or NaN leaves the field of view from the scene camera or the default.
    if (camera_settings::ReadScaled(map, keys.fovY, camera_settings::kDegrees, fovY) &&
        fovY > 0.0f && fovY < 3.14159f) {
        fieldOfView = fovY;
    }
    ReadName(map, keys.gameCameraId, gameCameraId);
    camera_settings::ReadFloat(map, keys.toolPlane, toolPlaneDistance);
    source.CollectHideIds(hideIds);
    AppendHideTypes(map, hideIds);
    // A box that is not finite is treated like a missing one here and the description stays
    // usable, unlike in ReadDescriptionBox, which fails it.
    if (ReadFocusBox(map, focusBox) != BoxRead::kRead) {
        ClearBox(focusBox);
    }
}

Vector3 GameCameraDescription::GetRight() const {
    return Unit(Vector3::Cross(forward, up));
}

bool GameCameraDescription::GetShadowFocusBox(AABox& out) const {
    // On false, out is not touched, so a caller can fill it with its own box beforehand.
    if (focusBox.HasZeroExtents()) {
        return false;
    }
    out.SetCentre(focusBox.GetCentre());
    out.SetHalfExtents(focusBox.GetHalfExtents());
    return true;
}

// Builds the view's axes with two cross products: forward x reference gives the side, and side x
// forward gives an up that is square to both. The reference therefore needs neither unit length
// nor a right angle to forward.
void GameCameraDescription::AimAt(const Vector3& point, const Vector3& referenceUp) {
    const Vector3 along = point - position;
    // NaN passes the length test, since comparing it is false, so the finite test is needed as
    // well. On return the earlier forward and up stay together as a matching pair.
    if (along.LengthSquared() <= 0.0f || !Finite(along)) {
        return;
    }
    forward = Unit(along);
    Vector3 right = Unit(Vector3::Cross(forward, referenceUp));
    if (right.LengthSquared() <= 0.0f) {
        // Looking straight along the reference up (or a scene camera without an up) leaves no
        // side: the top of the view then faces +x, the default look, or +y when looking that way.
        const Vector3 fallback =
            std::fabs(forward.x) < 0.9f ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 1.0f, 0.0f);
        // Looking straight down, forward is (0, -1, 0) and the fallback is +x. The side becomes
        // (0, 0, 1) and up (1, 0, 0). The 0.9 limit keeps the fallback well away from forward, so
        // this product is not zero.
        right = Unit(Vector3::Cross(forward, fallback));
    }
    up = Unit(Vector3::Cross(right, forward));
}

bool ReadShadowFocusBox(const IKRPropertyContainer& map, AABox& out) {
    return ReadFocusBox(map, out) == BoxRead::kRead;
}

bool ReadCameraDesc(const IKRPropertyContainer& map, const CameraReadContext& context,
                    CameraDesc& out) {
    const DescriptionKeys& keys = Keys();
    std::string type;
    if (!ReadName(map, keys.type, type)) {
        std::string id;
        ReadName(map, keys.gameCameraId, id);
        Report(context, id, "a plain camera description without \"Type\" makes no camera");
        return false;
    }
    CameraDesc desc;
    camera_settings::ReadFloat(map, keys.farClip, desc.farClip);
    camera_settings::ReadFloat(map, keys.fovMultiplier, desc.fieldOfView);
    camera_settings::ReadFloat(map, keys.nearClip, desc.nearClip);
    desc.name = type;
    ReadName(map, keys.gameCameraId, desc.gameCameraId);
    // Starts from the default so that the finite test below has a valid value to look at when the
    // key is missing.
    Vector3 lookAtPoint = desc.lookAt;
    const bool hasLookAt = camera_settings::ReadVector(map, keys.lookAt, lookAtPoint);
    camera_settings::ReadVector(map, keys.position, desc.position);
    bool nonSwitchable = false;
    if (camera_settings::ReadBool(map, keys.nonSwitchable, nonSwitchable) && nonSwitchable) {
        desc.flags |= GameCamera::kFlagNonSwitchable;
    }
    if (!Finite(desc.position) || !Finite(lookAtPoint)) {
        Report(context, desc.gameCameraId, "\"Position\" or \"LookAtPosition\" is not finite");
        return false;
    }
    // The look-at point is kept as the unit direction from "LookAtPosition" to "Position":
    // authored backdrops are placed with it.
    if (hasLookAt) {
        // The direction runs from the target back to the camera: position (0, 2, 5) and look-at
        // (0, 2, 0) give (0, 0, 5), stored as (0, 0, 1).
        const Vector3 away = desc.position - lookAtPoint;
        if (away.LengthSquared() > 0.0f) {
            desc.lookAt = Unit(away);
        } else {
            Report(context, desc.gameCameraId,
                   "\"LookAtPosition\" is the camera's \"Position\"; it keeps its default aim");
        }
    } else if (const Vector3 away = desc.position - desc.lookAt; away.LengthSquared() > 0.0f) {
        // Without the key the default (1, 0, 0) is taken as a point: position (4, 4, 0) gives (3,
        // 4, 0), stored as (0.6, 0.8, 0). A camera standing on that point keeps the default.
        desc.lookAt = Unit(away);
    }
    // CameraDesc starts both distances at 0, which fails this test, so distances that were never
    // filled in also end as 0.1 and 1000, with a line in the log.
    if (!(desc.nearClip > 0.0f) || !(desc.farClip > desc.nearClip) ||
        !std::isfinite(desc.farClip)) {
        Report(context, desc.gameCameraId,
               "near and far clip distances out of order; 0.1 and 1000 are used");
        desc.nearClip = 0.1f;
        desc.farClip = 1000.0f;
    }
    camera_settings::ReadFloat(map, keys.aspect, desc.aspect);
    desc.aspect = ChooseAspectRatio(context.width, context.height, desc.aspect);
    if (!ReadDescriptionBox(map, context, desc.gameCameraId, desc.focusBox)) {
        return false;
    }
    out = std::move(desc);
    return true;
}

bool ReadEmbeddedCameraDesc(const IKRPropertyContainer& map, const CameraReadContext& context,
                            CameraDesc& out, const EntityModelAsset*& scene) {
    const DescriptionKeys& keys = Keys();
    std::string id;
    std::string entityName;
    std::string cameraName;
    std::string type;
    // The id is read first and on its own so that the error line can name the camera whichever
    // other key is missing.
    const bool hasId = ReadName(map, keys.gameCameraId, id);
    if (!hasId || !ReadName(map, keys.entityName, entityName) ||
        !ReadName(map, keys.cameraName, cameraName) || !ReadName(map, keys.type, type)) {
        Report(context, id,
               "an embedded camera needs \"GameCameraID\", \"EntityName\", \"CameraName\" and "
               "\"Type\"");
        return false;
    }
    const SceneCameraSource source(map, context.entities);
    const char* missing = nullptr;
    // The tests go from the outside in, because each later part can exist only if the one before
    // it does. The log gets the first cause.
    if (!source.HasEntity()) {
        missing = "its entity does not exist";
    } else if (source.GetScene() == nullptr) {
        missing = "its entity has no scene";
    } else if (source.GetCameraRecord() == nullptr) {
        missing = "its scene has no camera of that name";
    }
    if (missing != nullptr) {
        Report(context, id, missing);
        return false;
    }
    CameraDesc desc;
    // The factory's ratio is the candidate when the file names none, so it also stays when there
    // is no screen height to compare with.
    desc.aspect = context.defaultAspect;
    camera_settings::ReadFloat(map, keys.aspect, desc.aspect);
    desc.aspect = ChooseAspectRatio(context.width, context.height, desc.aspect);
    bool nonSwitchable = false;
    if (camera_settings::ReadBool(map, keys.nonSwitchable, nonSwitchable) && nonSwitchable) {
        desc.flags |= GameCamera::kFlagNonSwitchable;
    }
    float fov = 0.0f;
    // The scene camera supplies the clip distances, the cut-offs and the field of view. The latter
    // goes through a local that starts at 0, so the 90 that CameraDesc starts with does not
    // survive in an embedded description.
    source.GetScene()->GetCameras().GetClipAndCutOff(
        source.GetScene()->GetCameras().IndexOf(source.GetCameraName()), desc.nearClip,
        desc.farClip, fov, desc.topCutOff, desc.bottomCutOff);
    desc.fieldOfView = fov;
    desc.name = type;
    desc.gameCameraId = id;
    desc.sceneCameraName = cameraName;
    // Here lookAt stays the focus point itself, whereas ReadCameraDesc stores a unit direction in
    // the same field. Code that reads the field has to know which reader filled it.
    desc.position = source.GetFrom();
    desc.lookAt = source.GetFocus();
    desc.up = source.GetUp();
    // Scenes are authored in their own units; the game keeps to a sane depth range.
    desc.nearClip = std::max(desc.nearClip, 0.25f);
    // A scene near of 0.01 has become 0.25, and a far of 5000 becomes 1000 here.
    desc.farClip = std::min(desc.farClip, 1000.0f);
    source.CollectHideIds(desc.hideIds);
    AppendHideTypes(map, desc.hideIds);
    if (!ReadDescriptionBox(map, context, id, desc.focusBox)) {
        return false;
    }
    if (!Finite(desc.position) || !Finite(desc.lookAt)) {
        Report(context, id, "its scene camera's numbers are not finite");
        return false;
    }
    out = std::move(desc);
    scene = source.GetScene();
    return true;
}

std::unique_ptr<GameCamera> CameraControllerFactory::Create(const CameraDesc& description) const {
    std::unique_ptr<GameCamera> camera;
    // The name is the description's "Type". StoreHome is called through the derived pointer before
    // the move, because flying is null afterwards. Either kind of camera takes the render target
    // as it is now, so one made before SetRenderTarget gets null.
    if (description.name == "FirstPerson") {
        auto flying = std::make_unique<FirstPersonCamera>(m_messages, m_target);
        flying->StoreHome(description.position, description.lookAt, description.up);
        camera = std::move(flying);
    } else {
        camera = std::make_unique<GameCamera>(m_target);
    }
    camera->SetNearDistance(description.nearClip);
    camera->SetFarDistance(description.farClip);
    camera->SetAspect(description.aspect);
    camera->SetFieldOfView(description.fieldOfView);
    camera->SetCrop(description.topCutOff, description.bottomCutOff);
    camera->LookAt(description.position, description.lookAt, description.up, false);
    camera->AddHideIds(description.hideIds);
    camera->SetFlags(description.flags);
    camera->SetShadowFocusBox(description.focusBox);
    return camera;
}
