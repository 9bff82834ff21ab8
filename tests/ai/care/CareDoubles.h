/*
 * Test doubles for the care tests: a recorder that copies what it needs out of passing messages,
 * and a fixed camera, log and random source. The recorder listens through two objects, itself for
 * messages to one target and an inner listener for those to all, and both feed one list in order
 * of arrival. Tests then query that list, reading payload entries through the two helpers at the
 * end.
 */
#pragma once

#include "core/math/Vector3.h"
#include "core/util/IRandomGenerator.h"
#include "messages/EntityMessages.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "render/system/ParamBlock.h"
#include "tests/ai/needs/NeedsDoubles.h"
#include "world/EntityWorldServices.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// One message as the care tests read it back.
struct CareSeen {
    // The message's type id, as used for subscribing.
    int32_t type = 0;
    // Addressed to a target (or -1 for a send to all).
    int32_t target = -1;
    // The payload's entries the tests read, taken when the message went by: the senders refill
    // their payloads.
    std::map<std::string, float> numbers;
    // Ids rather than handles, under the payload key; a key the payload lacked has no entry.
    std::map<std::string, uintptr_t> entities;
    std::string action;
    // A counted reference, which keeps the vector alive after the sender lets go of it.
    KRIntrusivePointer<KRPropertyVector> parameters;
    // Set only from messages of the entity-handle class, whether or not they carry a payload.
    EntityHandle handle;
};

// Hears the given types, for all and addressed to one target, in order.
class CareRecorder final : public KRUListener {
public:
    // Subscribes each type twice, once per route. The inner listener already exists when this body
    // runs, because members are built before it.
    CareRecorder(KRMessageManager* messages, std::vector<int32_t> types, int32_t target)
        : KRUListener(messages) {
        for (const int32_t type : types) {
            messages->Subscribe(type, &m_all);
            messages->SubscribeTarget(target, type, this);
        }
        m_target = target;
    }
    void OnMessage(KRMessage* message) override { Note(*message, m_target); }
    std::vector<int32_t> Types() const {
        std::vector<int32_t> out;
        for (const CareSeen& s : seen) {
            out.push_back(s.type);
        }
        return out;
    }
    // Counts deliveries, so a message that reached both listeners would count twice.
    int32_t Count(int32_t type) const {
        int32_t n = 0;
        for (const CareSeen& s : seen) {
            n += s.type == type ? 1 : 0;
        }
        return n;
    }
    // Points into the list, so the next recorded message may invalidate it; null when the type was
    // not heard.
    const CareSeen* First(int32_t type) const {
        for (const CareSeen& s : seen) {
            if (s.type == type) {
                return &s;
            }
        }
        return nullptr;
    }
    std::vector<CareSeen> seen;

private:
    // Adds one entry per call, even for a message without a property-map payload, which then has
    // just its type, target and perhaps a handle.
    void Note(KRMessage& message, int32_t target) {
        CareSeen s;
        s.type = message.GetTypeId();
        s.target = target;
        KRPropertyMap* payload = message.IsPropertyMapMessage()
                                     ? static_cast<KRPropertyMapMessage&>(message).GetPayload()
                                     : nullptr;
        if (payload != nullptr) {
            for (const char* key :
                 {"EntityInteractionType", "NeedToAdjust", "IntValue", "AttentionEventType"}) {
                int32_t value = 0;
                if (KRPropertyMap::GetInt(*payload, StringToken(key), value)) {
                    // Integers share the float map with real floats; they stay exact up to
                    // 16777216.
                    s.numbers[key] = static_cast<float>(value);
                }
            }
            float value = 0.0f;
            if (KRPropertyMap::GetFloat(*payload, StringToken("VarValueFloat"), value)) {
                s.numbers["VarValueFloat"] = value;
            }
            for (const char* key : {"FirstEntity", "SecondEntity", "EntityHandle", "Initiator"}) {
                if (const EntityHandle* handle =
                        payload->GetValueOrDefault<EntityHandle>(StringToken(key), nullptr)) {
                    s.entities[key] = handle->GetId();
                }
            }
            StringToken action;
            if (KRPropertyMap::GetStringToken(*payload, StringToken("GUIActionToForce"), action)) {
                s.action = action.CStr();
            }
            KRPropertyMap::GetObjectRef(*payload, StringToken("GUIActionToForceParameters"),
                                        s.parameters);
        }
        if (auto* handle = dynamic_cast<EntityHandleMessage*>(&message)) {
            s.handle = handle->GetEntityHandle();
        }
        seen.push_back(s);
    }
    // A separate listener object is what tells the routes apart: the message itself is not asked
    // for its target, so this one passes -1.
    class All final : public KRUListener {
    public:
        All(KRMessageManager* messages, CareRecorder& owner)
            : KRUListener(messages), m_owner(owner) {}
        void OnMessage(KRMessage* message) override { m_owner.Note(*message, -1); }

    private:
        CareRecorder& m_owner;
    };
    // Built from the base class's manager, which is ready before any member.
    All m_all{GetManager(), *this};
    int32_t m_target = 0;
};

// A camera at a fixed pose.
class CareCamera final : public ICameraPoseSource {
public:
    // Succeeds on every call; tests move the camera by setting the two public fields.
    bool GetCameraPose(Vector3& outEye, Vector3& outView) const override {
        outEye = eye;
        outView = view;
        return true;
    }
    Vector3 eye{0.0f, 1.0f, 0.0f};
    Vector3 view{0.0f, 0.0f, 1.0f};
};

// Keeps each line as its own string, so the caller's text may change afterwards.
class CareLog final : public IEntityLog {
public:
    void Line(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Makes random choices predictable: ranges give their first argument and the unit draw gives 0.
class CareRandom final : public IRandomGenerator {
public:
    int32_t RandomInt(int32_t a, int32_t) override { return a; }
    int32_t Rand() override { return 0; }
    float RandomFloat(float a, float) override { return a; }
    float RandomUnit() override { return 0.0f; }
    // Tests pick the outcome through the field below, wrapped into range: 5 with n = 3 gives 2. An
    // n of 0 or less gives 0, which also avoids dividing by zero.
    int32_t RandomIndex(int32_t n) override { return n > 0 ? index % n : 0; }
    int32_t index = 0;
};

// The fallback of -99 separates a missing entry from a recorded 0.
inline float SeenNumber(const CareSeen& seen, const char* key) {
    const auto it = seen.numbers.find(key);
    return it != seen.numbers.end() ? it->second : -99.0f;
}

// Here 0 stands for a missing entry, so an expected id should be non-zero to prove anything.
inline uintptr_t SeenEntity(const CareSeen& seen, const char* key) {
    const auto it = seen.entities.find(key);
    return it != seen.entities.end() ? it->second : 0;
}
