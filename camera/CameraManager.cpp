/*
 * Fills a backdrop's CameraSet from its "Cameras" list and then picks the camera to show first.
 * LoadCameras puts the set in place and sends each map to CreateCamera, which makes plain and
 * embedded cameras through the factory and passes the special kinds to CreateKindCamera. Those get
 * a controller from the maker table, or an idle one. ChooseDefaultCamera looks for the same set in
 * the backdrop, so it has to run after LoadCameras. The services are borrowed pointers, and most
 * are tested for null before use.
 */
#include "camera/CameraManager.h"

#include "app/flow/StoryDataReads.h"
#include "camera/CameraDescriptions.h"
#include "camera/CameraSet.h"
#include "camera/GameCamera.h"
#include "core/util/IIdSource.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyTextForms.h"
#include "render/scene/ICameraRenderTarget.h"
#include "world/EntityWorldServices.h"

#include <cstdio>
#include <memory>

namespace {

struct KindEntry {
    int32_t kind;
    const char* name;
};

// The zoo overview is left out because CreateKindCamera makes neither a camera nor a controller
// for it. A new kind with a controller needs an entry here to show up in IdleControllerKinds.
constexpr KindEntry kControlledKinds[] = {{kCameraKindStageView, "StageView"},
                                          {kCameraKindTransition, "Transition"},
                                          {kCameraKindAnimalEditor, "AnimalEditor"},
                                          {kCameraKindMagicMoment, "MagicMoment"}};

// A missing table, a kind without an entry and an entry holding null all give null, so callers
// need a single test.
ICameraControllerMaker* MakerOf(const std::map<int32_t, ICameraControllerMaker*>* makers,
                                int32_t kind) {
    if (makers == nullptr) {
        return nullptr;
    }
    auto it = makers->find(kind);
    return it != makers->end() ? it->second : nullptr;
}

bool ReadName(const IKRPropertyContainer& map, const char* key, std::string& out) {
    StringToken name;
    if (!property_text::NameOf(map.Get(StringToken(key)), name)) {
        return false;
    }
    out = name.CStr();
    return true;
}

} // namespace

// Lists the kinds that would get an idle controller. With makers for "StageView" and "Transition"
// alone the answer is "AnimalEditor, MagicMoment"; without a table it is all four names, and with
// a maker for each it is empty.
std::string IdleControllerKinds(const std::map<int32_t, ICameraControllerMaker*>* makers) {
    std::string names;
    for (const KindEntry& entry : kControlledKinds) {
        if (MakerOf(makers, entry.kind) == nullptr) {
            names += names.empty() ? "" : ", ";
            names += entry.name;
        }
    }
    return names;
}

CameraManager::CameraManager(const Services& services) : m_services(services) {}

void CameraManager::ScreenSize(uint32_t& width, uint32_t& height) const {
    // Zeroed first, so that without a screen the height is 0 and ChooseAspectRatio keeps the
    // candidate.
    width = 0;
    height = 0;
    if (m_services.screen != nullptr) {
        m_services.screen->GetBackBufferSize(width, height);
    }
}

bool CameraManager::LoadCameras(Backdrop& backdrop, const IKRPropertyContainer& description,
                                KRURefCounted* /*extra*/, int32_t /*value*/) {
    // A set from an earlier load is kept and added to. No manager, or one of another type, is
    // replaced. This happens before the list is checked, so a backdrop without cameras still has
    // an empty set for ChooseDefaultCamera to find.
    auto* cameras = dynamic_cast<CameraSet*>(backdrop.GetCameraManager());
    if (cameras == nullptr) {
        backdrop.SetCameraManager(
            std::make_unique<CameraSet>(m_services.messages, m_services.holder));
        cameras = static_cast<CameraSet*>(backdrop.GetCameraManager());
    }
    const KRPropertyVector* list = story_data::VectorAt(description, StringToken("Cameras"));
    if (list == nullptr || list->Count() == 0) {
        if (m_services.log != nullptr) {
            char line[192];
            std::snprintf(line, sizeof(line), "cameras: backdrop \"%s\" has no \"Cameras\"",
                          backdrop.GetName().CStr());
            m_services.log->Line(line);
        }
        return false;
    }
    // The magic moment controllers of one load share this state through a pointer, so it is reset
    // before the first of them is made.
    m_magicMoment = MagicMomentState();
    bool all = true;
    for (int32_t i = 0; i < list->Count(); ++i) {
        const IKRPropertyContainer* map = story_data::MapOf(list->HolderAt(i));
        const bool made = map != nullptr && CreateCamera(backdrop, *cameras, *map);
        // The result is joined after the camera was tried, so one failure makes the answer false
        // but does not stop the cameras behind it.
        all = all && made;
    }
    return all;
}

bool CameraManager::CreateCamera(Backdrop& backdrop, CameraSet& cameras,
                                 const IKRPropertyContainer& map) {
    const CameraDescHeader header(map);
    // The kind is tested before the embedded flag, so an embedded description of a special kind is
    // built as that kind.
    if (header.kind != kCameraKindPlain) {
        return CreateKindCamera(cameras, map, header);
    }
    // Only plain and embedded cameras need the factory. Kind cameras have been dealt with above
    // and can be made without it, with a null render target.
    if (m_services.factory == nullptr) {
        return false;
    }
    CameraReadContext context;
    ScreenSize(context.width, context.height);
    context.defaultAspect = m_services.factory->GetDefaultAspectRatio();
    context.entities = m_services.entities;
    context.log = m_services.log;
    context.backdrop = backdrop.GetName();
    CameraDesc description;
    if (header.embedded) {
        const EntityModelAsset* scene = nullptr;
        if (!ReadEmbeddedCameraDesc(map, context, description, scene)) {
            return false;
        }
        std::unique_ptr<GameCamera> camera = m_services.factory->Create(description);
        camera->SetSceneObject(scene);
        // The camera is named after the scene's camera but filed in the set under its
        // "GameCameraID", so the two can differ.
        camera->SetName(StringToken(description.sceneCameraName.c_str()));
        cameras.AddCamera(description.gameCameraId, std::move(camera));
        return true;
    }
    if (!ReadCameraDesc(map, context, description)) {
        return false;
    }
    cameras.AddCamera(description.gameCameraId, m_services.factory->Create(description));
    return true;
}

bool CameraManager::CreateKindCamera(CameraSet& cameras, const IKRPropertyContainer& map,
                                     const CameraDescHeader& header) {
    const int32_t kind = header.kind;
    // The zoo overview has no camera of its own: nothing to make, nothing wrong.
    if (kind == kCameraKindZooOverview) {
        return true;
    }
    // A missing entity, scene or camera is no failure here: the description then rests on its
    // defaults and the map's keys.
    const SceneCameraSource source(map, m_services.entities);
    GameCameraDescription description(map, source);
    uint32_t width = 0;
    uint32_t height = 0;
    ScreenSize(width, height);
    // Corrected before the switch because the cameras are constructed from this description.
    description.aspect = ChooseAspectRatio(width, height, description.aspect);
    ICameraRenderTarget* target =
        m_services.factory != nullptr ? m_services.factory->GetRenderTarget() : nullptr;
    std::unique_ptr<GameCamera> camera;
    switch (kind) {
    case kCameraKindStageView:
        camera = std::make_unique<StageViewCamera>(target, description, m_services.messages);
        break;
    case kCameraKindTransition:
        camera = std::make_unique<TransitionViewCamera>(target, description, m_services.messages);
        break;
    case kCameraKindAnimalEditor:
        camera = std::make_unique<AnimalEditorCamera>(target, description, m_services.messages);
        break;
    default:
        camera = std::make_unique<MagicMomentCamera>(target, description, m_services.messages);
        break;
    }
    // The scene source is a local of this call and the name belongs to the caller's header, so a
    // controller must copy what it wants to keep from them. The camera pointer stays good, since
    // moving the unique_ptr below does not move the camera.
    CameraControllerInputs inputs;
    inputs.camera = camera.get();
    inputs.description = &map;
    inputs.cameras = &cameras;
    inputs.clock = m_services.clock;
    inputs.messages = m_services.messages;
    inputs.id = m_services.ids != nullptr ? static_cast<int32_t>(m_services.ids->NextId()) : 0;
    inputs.log = m_services.log;
    inputs.name = header.gameCameraId.c_str();
    if (kind != kCameraKindTransition) {
        inputs.scene = &source;
    }
    if (kind == kCameraKindMagicMoment) {
        inputs.magicMoment = &m_magicMoment;
        inputs.entities = m_services.entities;
    }
    std::unique_ptr<GameCameraController> controller;
    if (ICameraControllerMaker* maker = MakerOf(m_services.controllers, kind)) {
        controller = maker->Make(inputs);
    }
    // Reached with null both when the kind has no maker and when its maker returned nothing, so
    // each kind camera ends up with a controller.
    if (controller == nullptr) {
        controller = std::make_unique<IdleCameraController>(inputs);
    }
    camera->SetController(std::move(controller));
    cameras.AddCamera(header.gameCameraId, std::move(camera));
    return true;
}

bool CameraManager::ChooseDefaultCamera(Backdrop& backdrop,
                                        const IKRPropertyContainer& description) {
    auto* cameras = dynamic_cast<CameraSet*>(backdrop.GetCameraManager());
    const IKRPropertyContainer* defaults =
        story_data::MapAt(description, StringToken("DefaultCamera"));
    if (cameras == nullptr || defaults == nullptr) {
        if (m_services.log != nullptr) {
            char line[192];
            std::snprintf(line, sizeof(line), "cameras: backdrop \"%s\" has no \"DefaultCamera\"",
                          backdrop.GetName().CStr());
            m_services.log->Line(line);
        }
        return false;
    }
    std::string name;
    const bool named = ReadName(*defaults, "Default", name);
    // Without a name the text "Default" serves as candidate and the switch below still happens,
    // but the method answers false.
    cameras->AddDefaultCandidate(named ? name : std::string("Default"));
    std::string debug;
    if (ReadName(*defaults, "Debug", debug)) {
        cameras->SetDebugName(debug);
    }
    // The candidate has to be in the set before the choice, and the choice made before the switch.
    // The ratio is the factory's default, not the screen's.
    cameras->ChooseDefaultByAspect(
        m_services.factory != nullptr ? m_services.factory->GetDefaultAspectRatio() : 1.0f);
    cameras->SwitchToDefault(false);
    return named;
}
