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
class SettingManager;

// The game camera as the pointer sees it, over the active camera, until cameras say their
// own tool-plane distance.
class ToolPlaneCameraSource final : public IPointerCameraSource {
public:
    static constexpr float kToolPlaneDistance = 4.5f;
    int32_t GetKind() const override { return 0; }
    float GetToolPlaneDistance() const override { return kToolPlaneDistance; }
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
    GUISystem* const* m_gui;
    std::unique_ptr<Handle> m_handle;
};

// Until the state machine's cursor actions exist: player 0's cursor is shown once the cursors
// are set up, and "Show2DCursor" shows or hides it, so that the park keeps its cursor.
class CursorShowStandIn final : public KRUListener {
public:
    CursorShowStandIn(KRMessageManager* messages, PlayerCursorController* cursor);
    ~CursorShowStandIn() override;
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
