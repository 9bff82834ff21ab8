#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "input/ControllerButtonMap.h"
#include "messages/KRUListener.h"
#include "properties/input/InputHandler.h"

#include <cstdint>
#include <memory>

class AnimalEditorCameraInput;
class IFlightInputReader;
class IGameCameraSource;
class IKRPropertyContainer;
class IPlayerInputDevice;
class IResourceRequester;
class ISettingEntityAccess;
class KRMessage;
class KRMessageManager;
class StageViewCameraInput;
struct RALDeviceSettings;

// The handlers through which the pointer and keys steer the game cameras. Each finds the
// current camera through the game-camera source, and a controller it keeps is used only while
// it is still the current camera's: cameras come and go with their settings.

// The entity a tracking message names under "Entity" (a handle or the entity itself); empty
// when there is none or it is gone.
EntityHandle TrackedEntityOf(KRMessage* message);

// Arrows and A/D/W/S: lock the stage camera onto the previous, next or nearest animal, or let
// go of it.
class LockOnHandler final : public InputHandler, public KRUListener {
public:
    static constexpr float kShortPress = 0.25f;

    LockOnHandler(KRMessageManager* messages, IGameCameraSource* cameras,
                  IPlayerInputDevice* device, ISettingEntityAccess* entities);
    ~LockOnHandler() override;

    void Activate() override;
    void Deactivate() override { m_tracking = false; }
    void Update() override;
    void OnMessage(KRMessage* message) override;

    // -1 previous, 1 next, 0 nearest (or the next one while tracking), 2 stop.
    void Cycle(int32_t direction);

    bool IsTracking() const { return m_tracking; }
    const EntityHandle& GetCurrent() const { return m_current; }

private:
    void Send(int32_t type, Entity* candidate, int32_t direction);

    KRMessageManager* m_messages;
    IGameCameraSource* m_cameras;
    IPlayerInputDevice* m_device;
    ISettingEntityAccess* m_entities;
    EntityHandle m_current;
    bool m_tracking = false;
    ControllerButtonMap m_keys;
};

// The lock-on's sounds: one to start tracking, another to switch between animals.
class LockOnSoundHandler final : public InputHandler, public KRUListener {
public:
    static constexpr const char16_t* kSoundFile = u"input/lockon.pmp";

    LockOnSoundHandler(KRMessageManager* messages, IResourceRequester* resources);
    ~LockOnSoundHandler() override;

    void Deactivate() override { m_current.Clear(); }
    void OnMessage(KRMessage* message) override;

private:
    KRMessageManager* m_messages;
    KRIntrusivePointer<IKRPropertyContainer> m_sounds;
    EntityHandle m_current;
};

// The right button zooms the stage view at the cursor (or in and out of the tracked animal);
// Tab shows the alternate cameras.
class CameraButtonsHandler final : public InputHandler, public KRUListener {
public:
    CameraButtonsHandler(KRMessageManager* messages, IGameCameraSource* cameras,
                         IPlayerInputDevice* device, const RALDeviceSettings* renderSize);
    ~CameraButtonsHandler() override;

    void Activate() override;
    void Deactivate() override;
    void Update() override;
    // Before the handlers that read the cursor the stage view moves.
    float GetValue() const override { return -99.0f; }
    void OnMessage(KRMessage* message) override;

private:
    StageViewCameraInput* Kept() const;

    IGameCameraSource* m_cameras;
    IPlayerInputDevice* m_device;
    const RALDeviceSettings* m_renderSize;
    StageViewCameraInput* m_stage = nullptr;
    bool m_tracking = false;
    bool m_armed = false;
    ControllerButtonMap m_keys;
};

// Feeds the cursor to the stage view's edge spin, and lets the tool-well panel's rotation mask
// follow the cursor while the stage view uses it.
class RotationMaskHandler final : public InputHandler, public KRUListener {
public:
    RotationMaskHandler(KRMessageManager* messages, IGameCameraSource* cameras,
                        IPlayerInputDevice* device);
    ~RotationMaskHandler() override;

    void Activate() override;
    void Deactivate() override;
    void Update() override;
    float GetValue() const override { return -99.0f; }
    void OnMessage(KRMessage* message) override;

private:
    StageViewCameraInput* Kept() const;
    void ForcePanelAction(const char* action);

    KRMessageManager* m_messages;
    IGameCameraSource* m_cameras;
    IPlayerInputDevice* m_device;
    StageViewCameraInput* m_stage = nullptr;
    bool m_mask = false;
    StringToken m_panel;
};

// A drag turns the animal editor's and the hubs' turntables inside their screen areas.
class TurntableHandler final : public InputHandler, public KRUListener {
public:
    enum Area : int32_t { kNone = 0, kExhibitHub = 1, kAnimalEditor = 2, kPartnerScreen = 3 };

    TurntableHandler(KRMessageManager* messages, IGameCameraSource* cameras,
                     IPlayerInputDevice* device, const RALDeviceSettings* renderSize,
                     int32_t player);
    ~TurntableHandler() override;

    void Activate() override;
    void Deactivate() override;
    void Update() override;
    void OnMessage(KRMessage* message) override;
    // Lets go of the turntable; the area goes once every activation has been matched.
    void Stop();

    // The cursor (pixels) against the current area.
    bool IsInside(int32_t x, int32_t y) const;
    int32_t GetArea() const { return m_area; }
    int32_t GetActivations() const { return m_activations; }
    // 0 none, 1 the idle rotate cursor pushed, 2 the active one.
    int32_t GetCursorState() const { return m_cursorState; }

private:
    AnimalEditorCameraInput* Kept() const;
    // The current editor camera's controller, taken in place of one that has gone.
    AnimalEditorCameraInput* TakeCurrent();
    // "PushCursor" or "PopCursor" for this player.
    void SendCursor(int32_t type, const StringToken& cursor);
    void PopRotateCursor();
    void EndDrag();

    KRMessageManager* m_messages;
    IGameCameraSource* m_cameras;
    IPlayerInputDevice* m_device;
    const RALDeviceSettings* m_renderSize;
    int32_t m_player;
    AnimalEditorCameraInput* m_editor = nullptr;
    int32_t m_cursorState = 0;
    bool m_held = false;
    int32_t m_area = kNone;
    int32_t m_activations = 0;
    float m_width = 0.0f;
    float m_height = 0.0f;
    float m_inverseWidth = 0.0f;
    float m_inverseHeight = 0.0f;
    StringToken m_general;
    StringToken m_rotateActive;
    StringToken m_rotateIdle;
    ControllerButtonMap m_keys;
};

// Arrows and mouse fly the first-person camera.
class FirstPersonCameraHandler final : public InputHandler {
public:
    FirstPersonCameraHandler(IGameCameraSource* cameras, IPlayerInputDevice* device,
                             std::unique_ptr<IFlightInputReader> reader);
    ~FirstPersonCameraHandler() override;

    void Update() override;

private:
    IGameCameraSource* m_cameras;
    IPlayerInputDevice* m_device;
    std::unique_ptr<IFlightInputReader> m_reader;
};
