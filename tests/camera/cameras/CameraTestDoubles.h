/*
 * Shared helpers for the camera tests: a chained builder for property maps, small services that
 * record calls or give fixed answers, and a vector comparison. Desc builds both camera
 * descriptions and message payloads. The recorders keep what they receive in public fields or in a
 * list owned by the test, so a test acts first and compares afterwards.
 */
#pragma once

#include "camera/CameraSet.h"
#include "camera/GameCamera.h"
#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ListPropertyValues.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"
#include "render/scene/ICameraRenderTarget.h"
#include "world/EntityWorldServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace camera_test {

inline KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(PropertyMapFactory().CreateWithPropertyMapName(0));
}

// A description written the way data writes it.
class Desc {
public:
    // Each new Desc gets its own map, but copying a Desc copies only the pointer. A change made
    // through one copy therefore shows in the other.
    Desc() : m_map(NewMap()) {}
    Desc& Token(const char* key, const char* value) {
        KRPropertyMap::SetStringToken(*m_map, StringToken(key), StringToken(value));
        return *this;
    }
    // Stores a KRString where Token stores a StringToken, so pick the one whose value type the
    // reader expects.
    Desc& Text(const char* key, const char* value) {
        m_map->Set(StringToken(key), NewStringPropertyValue(KRString(value)));
        return *this;
    }
    Desc& Float(const char* key, float value) {
        KRPropertyMap::SetFloat(*m_map, StringToken(key), value);
        return *this;
    }
    Desc& Bool(const char* key, bool value) {
        KRPropertyMap::SetBool(*m_map, StringToken(key), value);
        return *this;
    }
    Desc& Vec(const char* key, Vector3 value) {
        KRPropertyMap::SetVector3(*m_map, StringToken(key), value);
        return *this;
    }
    Desc& Floats(const char* key, std::vector<float> values) {
        m_map->Set(StringToken(key), FloatListPropertyValue::Create(std::move(values)));
        return *this;
    }
    // The box is a nested map under one key. The local Desc ends with this method, and the stored
    // value keeps its map alive.
    Desc& Box(Vector3 centre, Vector3 size) {
        Desc box;
        box.Vec("ShadowFocusBoxPosition", centre).Vec("ShadowFocusBoxSize", size);
        m_map->Set(StringToken("ShadowFocusBox"), MakeRefObjectValue(box.m_map.Get()));
        return *this;
    }
    // The nested map is shared, not copied, so changing the other Desc later also changes this
    // one.
    Desc& Map(const char* key, const Desc& value) {
        m_map->Set(StringToken(key), MakeRefObjectValue(value.m_map.Get()));
        return *this;
    }
    // Builds a vector of maps in the order given. An empty list still sets the key, which differs
    // from leaving the key out.
    Desc& List(const char* key, const std::vector<Desc>& values) {
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (const Desc& value : values) {
            list->AppendValue(16, MakeRefObjectValue(value.m_map.Get()));
        }
        m_map->Set(StringToken(key), MakeRefCountedValue(list.Get()));
        return *this;
    }
    // Const covers only the pointer, so the map can be changed even through a const Desc.
    KRPropertyMap& operator*() const { return *m_map; }
    KRPropertyMap* operator->() const { return m_map.Get(); }
    KRPropertyMap* Get() const { return m_map.Get(); }

private:
    KRIntrusivePointer<KRPropertyMap> m_map;
};

// A plain description of a camera at a position looking at a point.
inline Desc Plain(const char* id, Vector3 position, Vector3 lookAt) {
    Desc desc;
    desc.Token("CameraType", "CameraDesc")
        .Token("Type", "Plain")
        .Text("GameCameraID", id)
        .Vec("Position", position)
        .Vec("LookAtPosition", lookAt)
        .Float("NearClip", 0.5f)
        .Float("FarClip", 200.0f);
    return desc;
}

// Copies each log line into a string, so the caller's buffer need not last. The text must not be
// null.
class Lines final : public IEntityLog {
public:
    void Line(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Answers only the question of size, with the numbers given at construction; transforms are
// dropped.
class Screen final : public ICameraRenderTarget {
public:
    Screen(uint32_t w, uint32_t h) : width(w), height(h) {}
    void SetViewTransform(const Matrix44&, const Vector3&) override {}
    void SetProjectionTransform(const Matrix44&) override {}
    void GetBackBufferSize(uint32_t& w, uint32_t& h) const override {
        w = width;
        h = height;
    }
    uint32_t width;
    uint32_t height;
};

// Every "ToggleHiddenMeshes" sent, with its list.
class HiddenMeshes final : public KRUListener {
public:
    // Listening starts here, so messages sent before this object exists are not recorded.
    explicit HiddenMeshes(KRMessageManager* messages) : KRUListener(messages) {
        messages->Subscribe(MsgType::ToggleHiddenMeshes, this);
    }
    void OnMessage(KRMessage* message) override {
        // The cast relies on the single subscription above: this type of message must be a
        // property map message.
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        // The payload must have an "IntListValue" entry, because the entry is used without a
        // check. If it holds no integer list, an empty one is recorded.
        const std::vector<int32_t>* list =
            PayloadAs<IntListPropertyValue>(payload->Get(StringToken("IntListValue"))->GetValue());
        const int32_t* layer =
            payload->GetValueOrDefault<int32_t>(StringToken("IntValue"), nullptr);
        // Both vectors grow by one for each message, so lists[i] and layers[i] belong together. A
        // missing layer becomes -1.
        lists.push_back(list != nullptr ? *list : std::vector<int32_t>());
        layers.push_back(layer != nullptr ? *layer : -1);
    }
    std::vector<std::vector<int32_t>> lists;
    std::vector<int32_t> layers;
};

// A controller that tells what it was asked, into a shared list.
class RecordingController final : public GameCameraController {
public:
    // The event list is kept by reference and must outlive the controller. The name is copied, so
    // a temporary string will do.
    RecordingController(const CameraControllerInputs& inputs, std::vector<std::string>& events,
                        const char* name)
        : GameCameraController(inputs), m_events(events), m_name(name) {}
    void OnMessage(KRMessage* message) override {
        // The type id is written as a decimal number, so expected texts must be built with
        // std::to_string as well.
        m_events.push_back(m_name + " message " + std::to_string(message->GetTypeId()));
    }
    void Activate() override { m_events.push_back(m_name + " activate"); }
    void Deactivate() override { m_events.push_back(m_name + " deactivate"); }
    void Update(float seconds) override {
        m_events.push_back(m_name + " update " + std::to_string(seconds));
    }
    // Poses are stored but not added to the events, so setting them does not upset an expected
    // event list.
    void SetStartPose(const CameraPose& pose) override { start.CopyFrom(&pose); }
    void SetEndPose(const CameraPose& pose) override { end.CopyFrom(&pose); }
    bool IsIdle() const override { return idle; }
    const Vector3& GetFocusPoint() const override { return focus; }

    CameraPose start;
    CameraPose end;
    // Starts as not idle; a test that needs an idle controller sets this itself.
    bool idle = false;
    Vector3 focus;

private:
    std::vector<std::string>& m_events;
    std::string m_name;
};

// Compares each axis on its own with an absolute tolerance. EXPECT lets all three report, but a
// failure shows the line in this helper, not the caller's.
inline void ExpectVector(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace camera_test
