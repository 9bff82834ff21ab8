#pragma once

#include "input/IGUISystemFactory.h"
#include "ui/GUIImageProvider.h"
#include "ui/GUISystem.h"

#include <memory>

// Until the photo system lands: no photographs.
class NullPhotoImageSet final : public IPhotoImageSet {
public:
    IPhotoPicture* GetPhoto(uint32_t) override { return nullptr; }
};

// Until the animal editor lands: no editor thumbnails.
class NullEditorThumbnailSet final : public IEditorThumbnailSet {
public:
    KRIntrusivePointer<KRURefCounted> GetThumbnail(uint32_t) override { return {}; }
};

// The input configuration makes its GUI system through this; the configuration owns and
// updates it last in every input step. No cursor listener yet: the cursors come with the
// movies' renderer.
class GuiSystemFactory final : public IGUISystemFactory {
public:
    // The services but the input configuration's own (active handlers, player count).
    explicit GuiSystemFactory(const GUISystem::Services& services) : m_services(services) {}
    std::unique_ptr<IGUISystem> CreateGUISystem(const GUISystemServices& services) override;
    std::unique_ptr<IGUICursorListener> CreateCursorListener(const GUISystemServices& services,
                                                             IGUISystem& system) override;
    // The system made last, owned by the configuration; null before.
    GUISystem* GetMade() const { return m_made; }

private:
    GUISystem::Services m_services;
    GUISystem* m_made = nullptr;
};
