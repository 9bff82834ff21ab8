#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/rules/PerceptionInfo.h"

#include <cstdint>

class KRMessageManager;
class KRPropertyMap;

// Tells the world about one perceived object: "GUID", "BehaviorID" and
// "AssociatedEntityType" in a property-map message sent at once. It is also what the rules
// call to start and end performances.
class PerceptionMessage final : public IPerformanceNotifier {
public:
    // The manager is not owned; without a map one of its own is made.
    explicit PerceptionMessage(KRMessageManager* messages, KRPropertyMap* payload = nullptr);
    ~PerceptionMessage() override;
    PerceptionMessage(const PerceptionMessage&) = delete;
    PerceptionMessage& operator=(const PerceptionMessage&) = delete;

    void Send(int32_t typeId, const PerceptionInfo& record);
    // "StartPerformance" or "EndPerformance".
    void NotifyPerformance(bool start, const PerceptionInfo& info) override;

    KRPropertyMap* GetPayload() const { return m_payload.Get(); }

private:
    KRMessageManager* m_messages;
    KRIntrusivePointer<KRPropertyMap> m_payload;
};
