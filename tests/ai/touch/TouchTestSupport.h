#pragma once

#include "ai/touch/TouchReactionInfo.h"
#include "core/math/Vector3.h"
#include "messages/EntityMessages.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/rules/BodyPartTranslationTable.h"
#include "properties/rules/RuleObjectValues.h"
#include "tests/ai/needs/NeedsDoubles.h"

#include <string>
#include <utility>
#include <vector>

// One line of what an animal's touch produced, at the time of the frame that produced it.
struct TouchLogLine {
    float at;
    std::string what;
};

// A behaviour graph that writes its events into a shared log.
class LoggingBehavior final : public IBehaviorComponent {
public:
    // Keeps the time by reference, so a line is stamped with its value when the event arrives, not
    // when this object was made.
    LoggingBehavior(std::vector<TouchLogLine>& log, const float& now) : m_log(log), m_now(now) {}
    // Leaves the output untouched and returns false for a name that was never set, so the caller's
    // default stands.
    bool GetFloat(const StringToken& name, float& out) override {
        const auto it = floats.find(name.CStr());
        if (it == floats.end()) {
            return false;
        }
        out = it->second;
        return true;
    }
    void SetFloat(const StringToken& name, float value) override { floats[name.CStr()] = value; }
    bool GetInt(const StringToken&, int32_t&) override { return false; }
    void SetInt(const StringToken&, int32_t) override {}
    void SetBool(const StringToken&, bool) override {}
    void SendEvent(const StringToken& name) override { m_log.push_back({m_now, name.CStr()}); }
    void GetReferenceTransform(Matrix44& out) override { out.SetIdentity(); }

    std::map<std::string, float> floats;

private:
    std::vector<TouchLogLine>& m_log;
    const float& m_now;
};

// The touch messages into the same log: the interaction and body-part messages as every
// listener hears them, the petting cycle only as the animal's own.
class TouchMessageLog final : public KRUListener {
public:
    // The base class gets the bus first, and only then does the body subscribe.
    TouchMessageLog(KRMessageManager* messages, int32_t animal, std::vector<TouchLogLine>& log,
                    const float& now)
        : KRUListener(messages), m_log(log), m_now(now) {
        messages->Subscribe(MsgType::PlayerIsInteractingWithEntity, this);
        messages->Subscribe(MsgType::PlayerTouchAtZone, this);
        messages->SubscribeTarget(animal, MsgType::PettingCycleComplete, this);
    }
    void OnMessage(KRMessage* message) override {
        const int32_t type = message->GetTypeId();
        std::string text;
        if (type == MsgType::PlayerIsInteractingWithEntity) {
            auto* handle = dynamic_cast<EntityHandleMessage*>(message);
            // Handle id 0 is how the end of an interaction is announced.
            text = handle != nullptr && handle->GetEntityHandle().GetId() != 0 ? "Interacting"
                                                                               : "NotInteracting";
        } else if (type == MsgType::PlayerTouchAtZone) {
            StringToken part;
            // The cast is unchecked and relies on this message type being sent as a property-map
            // message.
            KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            if (payload != nullptr) {
                // The fallback tells a missing entry from an empty part: the first logs "AtZone
                // ?", the second "AtZone " as for a zone outside the table.
                part = rule_description::ReadToken(*payload, StringToken("StringTokenValue"),
                                                   StringToken("?"));
            }
            text = std::string("AtZone ") + part.CStr();
        } else {
            // The petting cycle is the only other type subscribed to.
            text = "Cycle";
        }
        m_log.push_back({m_now, text});
    }

private:
    std::vector<TouchLogLine>& m_log;
    const float& m_now;
};

// The twelve touch slots, all zero.
inline KRIntrusivePointer<KRPropertyMap> MakeTouchVariables() {
    // A new map on each call, so rigs never share slots. All three keys exist for each of the four
    // slots because the controller's factory refuses an animal that lacks one.
    KRIntrusivePointer<KRPropertyMap> slots(new KRPropertyMap());
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        KRPropertyMap::SetInt(*slots, StringToken(("TouchZone" + n).c_str()), 0);
        KRPropertyMap::SetInt(*slots, StringToken(("TouchType" + n).c_str()), 0);
        KRPropertyMap::SetVector3(*slots, StringToken(("TouchPosition" + n).c_str()), Vector3());
    }
    return slots;
}
