#pragma once

#include "input/pointer/PlayerCursorController.h"
#include "input/pointer/PointerHandlerMaker.h"
#include "input/pointer/PointerHits.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "physics/RayQuery.h"

#include <memory>

class ActiveCameraHolder;
class GUILayout;
class GUISystem;
class IRuleCameraQueries;
class SettingManager;

// The game camera as the pointer sees it: the tool plane of the active game camera's
// description, so that what rides on the cursor stays where a far stage view looks; the
// descriptions' default while no game camera is active.
class ToolPlaneCameraSource final : public IPointerCameraSource {
public:
    static constexpr float kToolPlaneDistance = 4.5f;
    // Not owned; null keeps the default.
    void SetCameras(IRuleCameraQueries* cameras) { m_cameras = cameras; }
    int32_t GetKind() const override { return 0; }
    float GetToolPlaneDistance() const override;

private:
    IRuleCameraQueries* m_cameras = nullptr;
};

// The current setting's entities by name and by GUID.
class SettingEntityLookup final : public IPointerEntityLookup {
public:
    explicit SettingEntityLookup(SettingManager* const* settings) : m_settings(settings) {}
    Entity* FindByName(const StringToken& name) override;
    Entity* FindByGUID(uint32_t guid) override;

private:
    SettingManager* const* m_settings;
};

// The GUI manager's open movies, through the GUI system once it exists.
class GuiMovieAccess final : public IGUIMovieAccess {
public:
    explicit GuiMovieAccess(GUISystem* const* gui);
    ~GuiMovieAccess() override;
    IGUIMovieHandle* FindMovie(const StringToken& name) override;

private:
    class Handle;
    std::unique_ptr<Handle> m_handle;
};

// Player 0's cursor is shown once the cursors are set up, and "Show2DCursor" shows or hides it,
// so that the park keeps its cursor.
class CursorShowAction final : public KRUListener {
public:
    CursorShowAction(KRMessageManager* messages, PlayerCursorController* cursor);
    ~CursorShowAction() override;
    void OnMessage(KRMessage* message) override;

private:
    PlayerCursorController* m_cursor;
};

// What the bootstrap hands the input configuration for the pointer.
struct PointerBoot {
    PointerBoot(PhysicsWorld* world, IEntityResolver* resolver, SettingManager* const* settings,
                GUISystem* const* gui)
        : casts(world, resolver, nullptr), entities(settings), movies(gui) {}

    RayCastService casts;
    ToolPlaneCameraSource camera;
    SettingEntityLookup entities;
    GuiMovieAccess movies;
    PointerServices services;
};
