/*
 * Sets up a stage scene for tests of the stage view camera controller: one camera in a camera set,
 * a clock with a fixed step, a message manager and a recorder listening to it. A test constructs a
 * Stage, may adjust its description, then calls Make, which hands the controller pointers to these
 * members. Messages sent through the manager land in the recorder as names, to be counted or taken
 * in order. The Stage must stay alive while the controller is in use.
 */
#pragma once

#include "../cameras/CameraTestDoubles.h"

#include "camera/controllers/StageViewCameraController.h"
#include "core/util/FrameClock.h"
#include "messages/KRGUIMessage.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace camera_test {

constexpr float kDegrees = 0.0174533f;

class FixedClock final : public FrameClock {
public:
    FixedClock() : FrameClock(nullptr, 0) {}
    float GetDeltaTime() const override { return dt; }
    float dt = 1.0f / 30.0f;
};

// Every message of the listed types, by name, with the tool-well action when there is one.
class Sent final : public KRUListener {
public:
    explicit Sent(KRMessageManager* messages) : KRUListener(messages) {
        // A new message type needs an entry here as well as a branch in OnMessage.
        for (int32_t type : {MsgType::CameraZoomedIn, MsgType::CameraZoomedOut,
                             MsgType::ForceGUIAction, MsgType::AutoTrackingEnded,
                             MsgType::AutoTrackingStarted, MsgType::ResetCameraController}) {
            messages->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        const int32_t type = message->GetTypeId();
        if (type == MsgType::CameraZoomedIn) {
            names.emplace_back("CameraZoomedIn");
        } else if (type == MsgType::CameraZoomedOut) {
            names.emplace_back("CameraZoomedOut");
        } else if (type == MsgType::AutoTrackingEnded) {
            names.emplace_back("AutoTrackingEnded");
        } else if (type == MsgType::AutoTrackingStarted) {
            names.emplace_back("AutoTrackingStarted");
        } else if (type == MsgType::ResetCameraController) {
            names.emplace_back("ResetCameraController");
        } else if (auto* gui = dynamic_cast<KRGUIMessage*>(message)) {
            // The action name goes into the same list as the message names, so Count and Take find
            // it by the action's own text.
            StringToken action;
            KRPropertyMap::GetStringToken(*gui->GetPayload(), "GUIActionToForce", action);
            names.emplace_back(action.CStr());
        }
    }
    int Count(const std::string& name) const {
        return static_cast<int>(std::count(names.begin(), names.end(), name));
    }
    // The names heard since the last call.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        // The swap leaves names empty, so a second call straight after returns an empty list.
        taken.swap(names);
        return taken;
    }
    std::vector<std::string> names;
};

// A stage camera 6 units back and 3 up from a pivot at the origin, looking at it.
struct Stage {
    explicit Stage(uint32_t width = 800, uint32_t height = 600, Desc extra = Desc())
        : screen(width, height), sent(&messages), description(std::move(extra)) {
        auto owned = std::make_unique<GameCamera>(&screen);
        // The set takes ownership below, so this raw pointer is good only while the set keeps the
        // camera.
        camera = owned.get();
        // The casts matter: 800 / 600 in integers would give 1, not 1.333.
        camera->SetAspect(static_cast<float>(width) / static_cast<float>(height));
        camera->SetFieldOfView(60.0f * kDegrees);
        camera->SetNearDistance(0.5f);
        camera->SetFarDistance(200.0f);
        camera->LookAt({0.0f, 3.0f, 6.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, true);
        camera->Apply();
        set.AddCamera("Stage", std::move(owned));
        set.SwitchTo("Stage", true);
    }
    StageViewCameraController& Make() {
        CameraControllerInputs inputs;
        inputs.camera = camera;
        inputs.description = description.Get();
        inputs.cameras = &set;
        inputs.clock = &clock;
        inputs.messages = &messages;
        inputs.log = &log;
        inputs.name = "Stage";
        // On a repeated call the new controller is built before the old one is destroyed, and
        // references from earlier calls then dangle.
        controller = std::make_unique<StageViewCameraController>(inputs);
        return *controller;
    }
    // Declaration order matters. Sent subscribes to messages in its constructor, so messages comes
    // first; the controller comes last so that it is destroyed before everything it points to.
    Screen screen;
    KRMessageManager messages;
    Sent sent;
    FixedClock clock;
    CameraSet set{&messages, nullptr};
    GameCamera* camera = nullptr;
    Desc description;
    Lines log;
    std::unique_ptr<StageViewCameraController> controller;
};

inline Desc ZoomToggle() {
    Desc toggle;
    toggle.Float("Length", 20.0f).Float("Width", 20.0f).Float("Height", 20.0f);
    return toggle;
}

} // namespace camera_test
