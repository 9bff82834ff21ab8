#pragma once

#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bustest {

// Type ids of the tests' own, far from every module's range.
inline constexpr int32_t kTypeA = 900001;
inline constexpr int32_t kTypeB = 900002;
inline constexpr int32_t kTypeC = 900003;

// Every listener of a test writes "name:typeId" here as it is called, in call order.
using CallLog = std::vector<std::string>;

// Records each call, then runs the test's action, which may subscribe, unsubscribe, send or
// even delete this listener.
class RecordingListener : public KRUListener {
public:
    RecordingListener(std::string name, KRMessageManager* manager, CallLog* log,
                      int32_t priority = 0)
        : KRUListener(priority, manager), m_name(std::move(name)), m_log(log) {}

    void OnMessage(KRMessage* message) override {
        m_log->push_back(m_name + ":" + std::to_string(message->GetTypeId()));
        // A copy: the action may delete this listener, and its own function object with it.
        const std::function<void(KRMessage*)> action = m_action;
        if (action) {
            action(message);
        }
    }

    void SetAction(std::function<void(KRMessage*)> action) { m_action = std::move(action); }
    const std::string& GetName() const { return m_name; }

private:
    std::string m_name;
    CallLog* m_log;
    std::function<void(KRMessage*)> m_action;
};

// A message that tells when it is deleted and how often it was delivered.
class TracedMessage : public KRMessage {
public:
    TracedMessage(int32_t typeId, bool* deleted) : KRMessage(typeId), m_deleted(deleted) {}
    ~TracedMessage() override {
        if (m_deleted != nullptr) {
            *m_deleted = true;
        }
    }

private:
    bool* m_deleted;
};

inline CallLog Calls(std::initializer_list<const char*> calls) {
    return CallLog(calls.begin(), calls.end());
}

} // namespace bustest
