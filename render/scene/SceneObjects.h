#pragma once

#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"
#include "render/scene/QueueStage.h"

#include <vector>

class BoundingVolume;
class IRALDevice;
class RenderCamera;
class RenderQueue;

// The stages one submission fills, five a list; disabled stages take nothing.
class StageList {
public:
    static constexpr int kCount = 5;

    void Set(int index, QueueStage* stage) { m_entries[index].stage = stage; }
    QueueStage* Get(int index) const { return m_entries[index].stage; }
    bool IsEnabled(int index) const { return m_entries[index].enabled; }
    void SetEnabled(int index, bool enabled) { m_entries[index].enabled = enabled; }
    // To the stage at the index when it exists and is enabled.
    void Submit(int index, const QueueSubmission& submission);

    struct Flags {
        bool enabled[kCount];
    };
    Flags SaveFlags() const;
    void RestoreFlags(const Flags& flags);
    // Every stage but the one at the index is disabled.
    void EnableOnly(int index);
    void ClearAll();

private:
    struct Entry {
        QueueStage* stage = nullptr;
        bool enabled = true;
    };
    Entry m_entries[kCount];
};

// An entity's drawable side, as the scene object set hands it out.
class ISceneRenderObject {
public:
    virtual ~ISceneRenderObject() = default;
    virtual void Submit(StageList& stages) = 0;
    // A hidden object submits nothing.
    virtual void SetHidden(bool hidden) = 0;
};

// Turns entities into queue submissions.
class ISceneObjectSet {
public:
    virtual ~ISceneObjectSet() = default;
    virtual void SubmitEntities(const std::vector<EntityHandle>& entities, StageList& stages) = 0;
    // Every visible object of the named groups, except the entities left out.
    virtual void SubmitGroups(const std::vector<StringToken>& groups,
                              const std::vector<EntityHandle>& leaveOut, StageList& stages) = 0;
    virtual ISceneRenderObject* GetRenderObject(const EntityHandle& entity) = 0;
};

// Gives the view camera of the frame and the region the shadows must cover.
class ICameraProvider {
public:
    virtual ~ICameraProvider() = default;
    // Null while there is no camera.
    virtual RenderCamera* GetCurrentCamera() = 0;
    virtual const BoundingVolume* GetShadowRegion() = 0;
};

// Draws the particles into the main stage.
class ISceneParticles {
public:
    virtual ~ISceneParticles() = default;
    virtual void Render(QueueStage& stage) = 0;
};

// Draws before and after the scene (the input layer's cursor and tools); an exclusive one
// replaces the scene.
class ISceneOverlay {
public:
    virtual ~ISceneOverlay() = default;
    virtual bool IsExclusive() const = 0;
    // Each answers whether it drew anything.
    virtual bool DrawPreScene() = 0;
    virtual bool DrawPostScene() = 0;
};

// The water of the setting.
class IWaterObject {
public:
    virtual ~IWaterObject() = default;
    virtual void SubmitSurfaces(StageList& stages) = 0;
};

// The full-screen presenters of the application shell (movies, loading screens): when one is
// active it is drawn instead of the scene.
class IPresenterList {
public:
    virtual ~IPresenterList() = default;
    virtual bool AnyActive() = 0;
    virtual void NotifyAll() = 0;
    // Whether anything was drawn.
    virtual bool Present(IRALDevice* device, bool flag) = 0;
};
