/*
 * Gives tests recording doubles that turn what a setting service sends or calls into plain vectors
 * to compare. The two listeners are handed a KRMessageManager, subscribe on it, and sort incoming
 * messages by their dynamic class. The operator and the line log are called directly by the code
 * under test and note each call in order. Nothing here clears a vector, so entries pile up until
 * the test empties them.
 */
#pragma once

#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "world/EntityWorldServices.h"

#include <cstdint>
#include <string>
#include <vector>

// Hears the given types (for all senders, or directed at one target) in order: the type id,
// the target (-1 for all) and a copy of a map payload.
class SettingMessageLog final : public KRUListener {
public:
    // Only the field that fits the message's class is filled in. The others keep their defaults,
    // so an intValue of 0 can mean a sent 0 or a message that is no IntMessage.
    struct Heard {
        int32_t type;
        int32_t target;
        KRIntrusivePointer<KRPropertyMap> payload;
        int32_t intValue;
        bool boolValue;
        float floatValue;
    };

    explicit SettingMessageLog(KRMessageManager& messages) : KRUListener(&messages) {}
    void Listen(int32_t type) { GetManager()->Subscribe(type, this); }
    // The pair is kept because OnMessage works out the target from the type id: after ListenAt(5,
    // t), a message of type t is logged with target 5.
    void ListenAt(int32_t target, int32_t type) {
        GetManager()->SubscribeTarget(target, type, this);
        m_targets.push_back({target, type});
    }
    void OnMessage(KRMessage* message) override {
        Heard heard{message->GetTypeId(), -1, {}, 0, false, 0.0f};
        if (auto* map = dynamic_cast<KRPropertyMapMessage*>(message)) {
            if (map->GetPayload() != nullptr) {
                // Holding the map by intrusive pointer keeps it readable after the message that
                // carried it is gone.
                heard.payload = KRIntrusivePointer<KRPropertyMap>(map->GetPayload());
            }
        } else if (auto* value = dynamic_cast<IntMessage*>(message)) {
            heard.intValue = value->GetValue();
        } else if (auto* flag = dynamic_cast<BoolMessage*>(message)) {
            heard.boolValue = flag->GetValue();
        } else if (auto* number = dynamic_cast<FloatMessage*>(message)) {
            heard.floatValue = number->GetValue();
        }
        for (const auto& target : m_targets) {
            if (target.second == heard.type) {
                heard.target = target.first;
            }
        }
        log.push_back(heard);
    }
    size_t Count(int32_t type) const {
        size_t n = 0;
        for (const Heard& heard : log) {
            n += heard.type == type ? 1 : 0;
        }
        return n;
    }
    std::vector<Heard> log;

private:
    std::vector<std::pair<int32_t, int32_t>> m_targets;
};

// Logs what it was applied to: a snapshot of named keys is the caller's business.
class SettingRecordingOperator final : public IPropertyMapOperator {
public:
    // The log is borrowed and must outlive the operator. With a null log, only `applied` is
    // filled.
    SettingRecordingOperator(std::vector<std::string>* log = nullptr, std::string name = {})
        : m_log(log), m_name(std::move(name)) {}
    bool Apply(IKRPropertyContainer& map) override {
        applied.push_back(&map);
        if (m_log != nullptr) {
            m_log->push_back(m_name);
        }
        return true;
    }
    // Bare addresses in order of application, for comparing identity; they do not keep a container
    // alive.
    std::vector<IKRPropertyContainer*> applied;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

// The instances registered and unregistered with the live particle systems.
class ParticleRecorder final : public KRUListener {
public:
    explicit ParticleRecorder(KRMessageManager& messages) : KRUListener(&messages) {
        messages.Subscribe(MsgType::RegisterParticleSystem, this);
        messages.Subscribe(MsgType::UnregisterParticleSystem, this);
    }
    void OnMessage(KRMessage* message) override {
        auto* pointer = dynamic_cast<ObjectPointerMessage*>(message);
        // A message that carries no object pointer is dropped, so neither list ever gets an entry
        // for it.
        if (pointer == nullptr) {
            return;
        }
        (message->GetTypeId() == MsgType::RegisterParticleSystem ? registered : unregistered)
            .push_back(pointer->GetObject());
    }
    // Unregistering does not take an object out of this list: one that came and went is in both.
    std::vector<KRURefCounted*> registered;
    std::vector<KRURefCounted*> unregistered;
};

class SettingLineLog final : public IEntityLog {
public:
    // Each line is copied into a string, so the caller may reuse its buffer at once.
    void Line(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};
