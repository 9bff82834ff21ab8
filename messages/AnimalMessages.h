#pragma once

#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"

#include <cstdint>

// The two message classes only the animal AI uses.

// Names a perception type; 31 is none.
class InterestTypeMessage : public KRMessage {
public:
    static constexpr int32_t kNoInterestType = 31;

    explicit InterestTypeMessage(int32_t typeId, int32_t interestType = kNoInterestType)
        : KRMessage(typeId), m_interestType(interestType) {}

    KRMessage* Clone() const override;
    // The type, then "InterestType" when the map holds an integer (or enum) under it.
    void ReadFromPropertyMap(const KRPropertyMap& map) override;

    int32_t GetInterestType() const { return m_interestType; }
    void SetInterestType(int32_t interestType) { m_interestType = interestType; }

private:
    int32_t m_interestType;
};

// Where the world was just touched: the GUID of the proxy the animals may notice, and how many
// touches came within the last two seconds. Reads from data leave the count alone.
class WorldTouchedMessage : public GuidMessage {
public:
    explicit WorldTouchedMessage(int32_t typeId) : GuidMessage(typeId) {}
    WorldTouchedMessage(int32_t typeId, int32_t guid, int32_t recentTapCount)
        : GuidMessage(typeId, guid), m_recentTapCount(recentTapCount) {}

    // A payload with only the GUID (none when this has none), and the count.
    KRMessage* Clone() const override;

    int32_t GetRecentTapCount() const { return m_recentTapCount; }
    void SetRecentTapCount(int32_t count) { m_recentTapCount = count; }

private:
    int32_t m_recentTapCount = 0;
};
