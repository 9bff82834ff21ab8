/*
 * Supplies what a camera controller test needs around the controller: the data it is built from
 * and recorders for what it does. A test builds views, bundles camera, description, camera set and
 * message bus into controller inputs, then drives the camera and sends messages. What comes back
 * over the bus is stored in arrival order for the test to compare.
 */
#pragma once

#include "../cameras/CameraTestDoubles.h"

#include "camera/CameraDescriptions.h"
#include "messages/ValueMessages.h"
#include "render/scene/ActiveCameraHolder.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/WorldKeys.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace camera_test {

// Every message a flight sends, by name, with the blur amounts apart.
class FlightMessages final : public KRUListener {
public:
    // Subscribes during construction, so the bus must already exist, and messages sent earlier are
    // not recorded.
    explicit FlightMessages(KRMessageManager* messages) : KRUListener(messages) {
        for (int32_t type : {MsgType::GoToStoryState, MsgType::UpdateMagicMomentBlur,
                             MsgType::MagicMomentCameraFinished, MsgType::ResetCameraController}) {
            messages->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        const int32_t type = message->GetTypeId();
        if (type == MsgType::GoToStoryState) {
            names.emplace_back("GoToStoryState");
            const KRPropertyMap* payload =
                static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            // One action is stored per GoToStoryState, so actions[i] belongs to the i-th such
            // message, not to names[i]. The payload is dereferenced, so a sender must attach a
            // map, even an empty one.
            StringToken action;
            KRPropertyMap::GetStringToken(*payload, StringToken("StoryStateAction"), action);
            actions.emplace_back(action.CStr());
        } else if (type == MsgType::UpdateMagicMomentBlur) {
            // Blur amounts stay out of names, so a test can expect names to be empty while blur
            // updates arrive.
            blur.push_back(static_cast<FloatMessage*>(message)->GetValue());
        } else if (type == MsgType::MagicMomentCameraFinished) {
            names.emplace_back("MagicMomentCameraFinished");
        } else {
            // Only ResetCameraController is left of the subscribed types; a further subscription
            // needs its own branch or it is recorded under this name.
            names.emplace_back("ResetCameraController");
        }
    }
    int Count(const std::string& name) const {
        return static_cast<int>(std::count(names.begin(), names.end(), name));
    }
    void Clear() {
        names.clear();
        blur.clear();
        actions.clear();
    }
    std::vector<std::string> names;
    std::vector<std::string> actions;
    std::vector<float> blur;
};

// A named entity of the setting at a transform.
inline KRIntrusivePointer<Entity> MakeEntity(const char* name, const Matrix44& transform,
                                             float scale = 1.0f) {
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
    KRPropertyMap::SetFloat(*map, kWorldKeyEntityScale, scale);
    KRIntrusivePointer<Entity> entity(new Entity(map.Get()));
    entity->SetWorldMatrix(transform, false);
    return entity;
}

inline Matrix44 At(float x, float y, float z, float yaw = 0.0f) {
    Matrix44 m;
    m.RotationYawPitchRoll(yaw, 0.0f, 0.0f);
    // The translation goes into row 3 after the rotation is set, so the rotation call cannot
    // overwrite it.
    m.At(3, 0) = x;
    m.At(3, 1) = y;
    m.At(3, 2) = z;
    return m;
}

// A view a kind camera is made with.
inline GameCameraDescription View(const char* id, Vector3 eye, Vector3 lookAt,
                                  float fieldOfView = 0.8f) {
    GameCameraDescription view;
    view.gameCameraId = id;
    view.position = eye;
    view.aspect = 4.0f / 3.0f;
    view.nearClip = 0.1f;
    // The position is set before aiming. Up is fixed to +y, so lookAt must differ from the eye and
    // not lie straight above or below it.
    view.AimAt(lookAt, Vector3(0.0f, 1.0f, 0.0f));
    view.fieldOfView = fieldOfView;
    return view;
}

// What the camera manager hands a kind camera's controller.
inline CameraControllerInputs Inputs(GameCamera* camera, const Desc& description, CameraSet& set,
                                     KRMessageManager& messages) {
    CameraControllerInputs inputs;
    inputs.camera = camera;
    inputs.description = description.Get();
    // The set and the bus are passed by address and must outlive a controller that keeps them.
    inputs.cameras = &set;
    inputs.messages = &messages;
    return inputs;
}

// A controller that tells whether it was asked to restore its view.
class RestoreRecorder final : public GameCameraController {
public:
    using GameCameraController::GameCameraController;
    // Messages and updates do nothing, so only Activate and RequestRestore move the counters.
    void OnMessage(KRMessage*) override {}
    void Activate() override { ++activations; }
    void Update(float) override {}
    void RequestRestore() override { ++restores; }
    int activations = 0;
    int restores = 0;
};

} // namespace camera_test
