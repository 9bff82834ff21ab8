/*
 * Provides the cameras, the message listener and the frame clock that tests of camera input work
 * with. The recording classes write each command they receive as a line of text into a public log,
 * and TestCameraSource hands one of them out only while its kind is selected. SentMessages
 * subscribes to chosen message types and turns what arrives into lines, and DeviceFrames steps a
 * player's device through time. The source stores plain pointers, so the recorders must live as
 * long as it is used.
 */
#pragma once

#include "input/PlayerInputDevice.h"
#include "input/handlers/CameraInputs.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "render/scene/RenderCamera.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Every call a camera double hears, as "Name args".
using CallLog = std::vector<std::string>;

// Commands are logged and change no state: ToggleAlternateCameras does not flip alternates. The
// queries answer from the public fields, which the test sets, and leave no line in the log.
class RecordingStageView final : public StageViewCameraInput {
public:
    void UpdateCursor(int32_t x, int32_t y, bool over) override {
        calls.push_back("UpdateCursor " + std::to_string(x) + "," + std::to_string(y) + "," +
                        (over ? "true" : "false"));
    }
    void ToggleZoomAt(int32_t x, int32_t y) override {
        calls.push_back("ToggleZoomAt " + std::to_string(x) + "," + std::to_string(y));
    }
    void ToggleTrackingZoom() override { calls.push_back("ToggleTrackingZoom"); }
    // std::to_string writes six decimals, so 0.5f is logged as "Zoom 0.500000", unlike
    // RecordingFlight, which would write "0.5".
    void Zoom(float amount) override { calls.push_back("Zoom " + std::to_string(amount)); }
    void StopSpin() override { calls.push_back("StopSpin"); }
    bool HasAlternateCameras() const override { return alternates; }
    void ToggleAlternateCameras() override { calls.push_back("ToggleAlternateCameras"); }
    bool UsesBitmapRotationMask() const override { return mask; }
    int32_t GetTrackingState() const override { return state; }

    bool alternates = false;
    bool mask = false;
    int32_t state = 0;
    CallLog calls;
};

// The drag lines carry the player number, so the drags of several players can be told apart in one
// log, which keeps the order of the calls.
class RecordingEditor final : public AnimalEditorCameraInput {
public:
    void Drag(int32_t player, int32_t x, bool pressed) override {
        calls.push_back("Drag " + std::to_string(player) + "," + std::to_string(x) + "," +
                        (pressed ? "true" : "false"));
    }
    void BeginDrag(int32_t player) override {
        calls.push_back("BeginDrag " + std::to_string(player));
    }
    // Hands back the player number it was given, so the result can be traced to the call.
    int32_t EndDrag(int32_t player) override {
        calls.push_back("EndDrag " + std::to_string(player));
        return player;
    }
    void ToggleFreeView() override { calls.push_back("ToggleFreeView"); }
    void ResetRotation() override { calls.push_back("ResetRotation"); }

    CallLog calls;
};

// The lines drop the "Move" of the method names: MoveLeft(0.5f) is logged as "Left 0.5".
class RecordingFlight final : public FirstPersonCameraInput {
public:
    void MoveForward(float amount) override { calls.push_back("Forward " + Number(amount)); }
    void MoveBackward(float amount) override { calls.push_back("Backward " + Number(amount)); }
    void MoveLeft(float amount) override { calls.push_back("Left " + Number(amount)); }
    void MoveRight(float amount) override { calls.push_back("Right " + Number(amount)); }
    void Turn(float yaw, float pitch) override {
        calls.push_back("Turn " + Number(yaw) + "," + Number(pitch));
    }

    // Six significant digits without trailing zeros: 1.0f becomes "1" and 0.1f becomes "0.1", so
    // expected lines stay short and free of float noise. Values that differ only beyond the sixth
    // digit are logged alike.
    static std::string Number(float value) {
        char text[32];
        std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
        return text;
    }

    CallLog calls;
};

// A camera of a chosen kind at the origin looking down -z, with the steering sides the test
// hands it.
class TestCameraSource final : public IGameCameraSource {
public:
    TestCameraSource() { camera.LookAt(Vector3(), Vector3(0, 0, -1), Vector3(0, 1, 0), true); }

    // Points at the public member, so a test that moves the camera is seen at once by whoever
    // holds the pointer.
    RenderCamera* GetCurrentCamera() override { return &camera; }
    const BoundingVolume* GetShadowRegion() override { return nullptr; }
    int32_t GetCurrentKind() override { return kind; }
    // The three steering getters work alike: each compares kind first and answers null unless its
    // own camera is selected, even when the pointer is set. Changing kind thus switches the
    // steering without touching the pointers.
    StageViewCameraInput* GetStageViewInput() override {
        return kind == kSteeredCameraStageView ? stage : nullptr;
    }
    AnimalEditorCameraInput* GetAnimalEditorInput() override {
        return kind == kSteeredCameraAnimalEditor ? editor : nullptr;
    }
    FirstPersonCameraInput* GetFirstPersonCamera() override {
        return kind == kSteeredCameraFirstPerson ? flight : nullptr;
    }

    PerspectiveRenderCamera camera;
    int32_t kind = 0;
    // None of these three is owned. One left null is handed out as null even when its kind is
    // selected.
    StageViewCameraInput* stage = nullptr;
    AnimalEditorCameraInput* editor = nullptr;
    FirstPersonCameraInput* flight = nullptr;
};

// The messages of the given types as "Name detail" lines: a property map's "Entity" GUID,
// "CycleDirection", "CursorName", "GUIName" and "GUIActionToForce"; a token message's token.
class SentMessages final : public KRUListener {
public:
    // The loop reads m_types because types has been moved from. The names are kept as bare
    // pointers, so they must outlive the listener, as string literals do.
    SentMessages(KRMessageManager* manager, std::vector<std::pair<int32_t, const char*>> types)
        : KRUListener(manager), m_types(std::move(types)) {
        for (const auto& [type, name] : m_types) {
            manager->Subscribe(type, this);
        }
    }
    // The manager is used once more here, so the listener has to be destroyed before it.
    ~SentMessages() override {
        for (const auto& [type, name] : m_types) {
            GetManager()->Unsubscribe(type, this);
        }
    }

    void OnMessage(KRMessage* message) override {
        std::string line;
        // The search does not stop at a match, so for a type listed twice the later name wins. A
        // type not in the list would leave the name empty, but the line is still recorded.
        for (const auto& [type, name] : m_types) {
            if (type == message->GetTypeId()) {
                line = name;
            }
        }
        if (message->IsPropertyMapMessage()) {
            const KRPropertyMap* map = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            // A null default tells a missing key from one that is present with the value 0.
            // Missing keys add nothing, and the others follow in a fixed order, as in "Name
            // entity=7 CycleDirection=1".
            if (const EntityHandle* entity =
                    map->GetValueOrDefault<EntityHandle>(StringToken("Entity"), nullptr)) {
                line += " entity=" + std::to_string(entity->GetId());
            }
            for (const char* key : {"CycleDirection", "PlayerID"}) {
                if (const int32_t* value =
                        map->GetValueOrDefault<int32_t>(StringToken(key), nullptr)) {
                    line += std::string(" ") + key + "=" + std::to_string(*value);
                }
            }
            for (const char* key : {"CursorName", "GUIName", "GUIActionToForce"}) {
                if (const StringToken* value =
                        map->GetValueOrDefault<StringToken>(StringToken(key), nullptr)) {
                    line += std::string(" ") + key + "=" + value->CStr();
                }
            }
        } else if (auto* token = dynamic_cast<StringTokenMessage*>(message)) {
            line += std::string(" ") + token->GetValue().CStr();
        }
        // A message that is neither a property map nor a token is recorded by its name alone.
        lines.push_back(line);
    }

    // Returns the lines gathered so far and leaves the list empty, so the next call covers only
    // later messages.
    std::vector<std::string> Take() { return std::exchange(lines, {}); }

    std::vector<std::string> lines;

private:
    std::vector<std::pair<int32_t, const char*>> m_types;
};

// Frames of a player's device on a clock of its own: keys go down and up between updates.
class DeviceFrames {
public:
    PlayerInputDevice device;
    float time = 0.0f;

    // Starts the next frame, seconds after the last one.
    void Next(float seconds = 0.02f) {
        // The device gets the running time, not the step: from a fresh start, two calls with the
        // default pass about 0.02 and then 0.04.
        time += seconds;
        device.Update(time);
    }
    // Changes the key without advancing the clock. A key held over one update is Down, Next, Up,
    // Next.
    void Down(uint32_t key) { device.SetKeyDown(key, true, 0); }
    void Up(uint32_t key) { device.SetKeyDown(key, false, 0); }
};
