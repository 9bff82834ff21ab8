#include "boot/progression/PhotoBoot.h"

#include "app/flow/SettingManager.h"
#include "progression/userfiles/UserStorage.h"
#include "render/lighting/LightRig.h"
#include "render/scene/SceneRenderer.h"

#include <cstdio>

bool SceneSnapshotView::DrawView() {
    if (m_scene == nullptr) {
        return false;
    }
    SceneFrameArgs args;
    // The picture is of the park alone: no overlays, nothing presented.
    args.normal = false;
    args.present = false;
    SettingManager* settings = m_settings != nullptr ? *m_settings : nullptr;
    if (settings != nullptr) {
        args.lightRig = dynamic_cast<LightRig*>(settings->GetLightRig());
        args.objectGroup = settings->GetEnvironmentName();
    }
    return m_scene->RenderView(args);
}

PhotoAlbumStep::PhotoAlbumStep(KRMessageManager* messages, IResourceRequester* resources)
    : configLoaded(LoadPhotoConfig(resources, limits, settings)), counter(&limits, &store),
      remover(&store), lookup(&store), actions(messages, &store, &remover),
      encoders(&settings.initialCapacity) {}

std::string PhotoAlbumStep::Describe() const {
    char line[160];
    std::snprintf(line, sizeof(line),
                  "photos: album of %d (exhibit %d), %ux%u at quality %d in %u bytes%s",
                  limits.maxGalleryPhotos, limits.maxExhibitPhotos, settings.captureWidth,
                  settings.captureHeight, settings.quality, settings.initialCapacity,
                  configLoaded ? "" : " (no PhotoConfig.xml)");
    return line;
}

std::string UserExportsStep::UserFolderOf(IUserStorage* storage) {
    if (auto* files = dynamic_cast<UserStorage*>(storage); files != nullptr) {
        return files->GetFolder();
    }
    std::string folder;
    UserStorage::GetDefaultFolder(folder);
    return folder;
}
