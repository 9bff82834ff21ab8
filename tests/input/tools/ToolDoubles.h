/*
 * Test doubles for the clock, rumble, sound, message, tracker, operator, handler, camera and
 * surface types that tool code works with, so a test can drive that code without a device or a
 * renderer. The recorders append to public vectors or bump public counters in call order, and the
 * test reads these directly afterwards. The clock, the camera provider and the surface work the
 * other way round: the test sets their fields and the code under test reads them. No double clears
 * what it has recorded, so a test interested in one step must empty the vectors or compare counts
 * itself.
 */
#pragma once

#include "core/strings/StringToken.h"
#include "core/util/FrameClock.h"
#include "input/tools/StrokeRecord.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/input/InputHandler.h"
#include "render/scene/ICameraRenderTarget.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/SceneObjects.h"
#include "world/build/BuildFeedbackServices.h"

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A clock set by hand: the time and the frame's step, in seconds.
class ToolClock final : public FrameClock {
public:
    ToolClock() : FrameClock(nullptr, 0) {}
    // Time and step are separate: moving the time leaves the step alone, so a test that wants a
    // consistent frame sets both.
    void SetSeconds(float seconds) { m_seconds = seconds; }
    void SetStep(float seconds) { SetDeltaTime(seconds); }
    float GetTime() const override { return m_seconds; }

private:
    float m_seconds = 0.0f;
};

class RecordingRumble final : public IRumbleService {
public:
    void PlayRumble(const StringToken& name, int32_t player) override {
        // Name and player become one string so a test can compare a whole list at once: a rumble
        // "Buzz" for player 0 is kept as "Buzz@0".
        played.push_back(std::string(name.CStr()) + "@" + std::to_string(player));
    }
    std::vector<std::string> played;
};

class RecordingSounds final : public ISoundSystem {
public:
    void SetGlobalGameParameter(const StringToken& name, float value) override {
        parameters.emplace_back(name.CStr(), value);
    }
    // The two vectors are dropped and the name joins the global events in one list, so the order
    // across both kinds is kept but the kind is not.
    void PostEvent(const StringToken& name, const Vector3&, const Vector3&) override {
        events.push_back(name.CStr());
    }
    void PostGlobalEvent(const StringToken& name) override { events.push_back(name.CStr()); }
    std::vector<std::pair<std::string, float>> parameters;
    std::vector<std::string> events;
};

// What one message carried, read at the time it was sent (the senders reuse their maps).
struct SeenMessage {
    int32_t type = 0;
    // NaN equals no number, so a value that was not read cannot pass an equality check the way a
    // default of 0 could.
    float pctDirty = NAN;
    float removed = NAN;
    int32_t guid = -1;
    std::string text;
    // Stays 0 for a message that is not an EntityHandleMessage.
    uintptr_t entity = 0;
};

class MessageLog final : public KRUListener {
public:
    // Listening starts here: messages sent before the log is built, or of a type missing from the
    // list, do not show up in Count.
    MessageLog(KRMessageManager* bus, std::initializer_list<int32_t> types) : KRUListener(bus) {
        for (const int32_t type : types) {
            bus->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        SeenMessage seen;
        seen.type = message->GetTypeId();
        // The two casts are independent of each other; a message that is neither kind still gets
        // an entry with its type and the defaults.
        if (const auto* map = dynamic_cast<KRPropertyMapMessage*>(message);
            map != nullptr && map->GetPayload() != nullptr) {
            const KRPropertyMap& payload = *map->GetPayload();
            KRPropertyMap::GetFloat(payload, StringToken("PctDirty"), seen.pctDirty);
            KRPropertyMap::GetFloat(payload, StringToken("PercentDirtRemoved"), seen.removed);
            KRPropertyMap::GetInt(payload, StringToken("GUID"), seen.guid);
            StringToken text;
            // The second name is looked up when the first is not found, so one text field serves
            // both sound and cursor messages.
            if (KRPropertyMap::GetStringToken(payload, StringToken("SoundGlobalEventValue"),
                                              text) ||
                KRPropertyMap::GetStringToken(payload, StringToken("CursorName"), text)) {
                seen.text = text.CStr();
            }
        }
        if (const auto* handle = dynamic_cast<EntityHandleMessage*>(message)) {
            seen.entity = handle->GetEntityHandle().GetId();
        }
        messages.push_back(seen);
    }
    int32_t Count(int32_t type) const {
        int32_t n = 0;
        for (const SeenMessage& seen : messages) {
            n += seen.type == type ? 1 : 0;
        }
        return n;
    }
    std::vector<SeenMessage> messages;
};

// Runs the test's step as the tracker's update.
class ScriptedTracker final : public StrokeTracker {
public:
    void Begin() override { ++begun; }
    void End() override { ++ended; }
    void Update() override {
        // An empty std::function throws when called, so a tracker without a step has to do nothing
        // here.
        if (step) {
            step();
        }
    }
    std::function<void()> step;
    int32_t begun = 0;
    int32_t ended = 0;
};

class LoggingOperator final : public StrokeOperator {
public:
    // The log is borrowed and must outlive the operator. Operators named "a" and "b" that share
    // one log show their relative order, such as "a.Begin", "b.Begin".
    LoggingOperator(std::vector<std::string>* log, std::string name)
        : m_log(log), m_name(std::move(name)) {}
    void Begin() override { m_log->push_back(m_name + ".Begin"); }
    void End() override { m_log->push_back(m_name + ".End"); }
    void TargetChanged() override { m_log->push_back(m_name + ".TargetChanged"); }
    void Update() override { m_log->push_back(m_name + ".Update"); }

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

class CountingHandler final : public InputHandler {
public:
    void Activate() override { ++activated; }
    void Deactivate() override { ++deactivated; }
    void Update() override { ++updated; }
    int32_t activated = 0;
    int32_t deactivated = 0;
    int32_t updated = 0;
};

class Screen final : public ICameraRenderTarget {
public:
    void SetViewTransform(const Matrix44&, const Vector3&) override {}
    void SetProjectionTransform(const Matrix44&) override {}
    void GetBackBufferSize(uint32_t& w, uint32_t& h) const override {
        // A fixed size makes screen to ray results repeatable: the aspect is 640 / 480 = 4:3 and
        // the centre is (320, 240).
        w = 640;
        h = 480;
    }
};

class OneCamera final : public ICameraProvider {
public:
    // Looks down -z from the origin onto a 640 x 480 back buffer.
    OneCamera() : camera(&screen) {
        camera.LookAt(Vector3(0, 0, 0), Vector3(0, 0, -1), Vector3(0, 1, 0), true);
    }
    // Clearing present lets a test run the code under test with no current camera.
    RenderCamera* GetCurrentCamera() override { return present ? &camera : nullptr; }
    const BoundingVolume* GetShadowRegion() override { return nullptr; }
    // Declared before the camera, which is given its address: members are built in this order and
    // destroyed in reverse.
    Screen screen;
    PerspectiveRenderCamera camera;
    bool present = true;
};

// Hits every ray just past its origin, facing +z, at (0.5, 0.25) while it answers.
class PlaneSurface final : public IStrokeTargetSurface {
public:
    void SetTarget(const EntityHandle& target) override { hasTarget = target.Get() != nullptr; }
    bool Intersect(const Vector3& origin, const Vector3& direction,
                   StrokeSurfaceHit& out) override {
        // Counted before the refusal below, so tests includes the rays that missed.
        ++tests;
        if (!answer || !hasTarget) {
            return false;
        }
        // A ray from (0, 0, 0) along (0, 0, -1) hits at (0, 0, -0.001). On a miss, out is left
        // untouched.
        out.point = origin + direction * 0.001f;
        out.normal = Vector3(0, 0, 1);
        out.texCoord[0] = 0.5f;
        out.texCoord[1] = 0.25f;
        return true;
    }
    bool answer = true;
    // Without a target there is no mesh to hit; a surface never told of one has it.
    bool hasTarget = true;
    int32_t tests = 0;
};
