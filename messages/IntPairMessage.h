#pragma once

#include "messages/KRMessage.h"

#include <cstdint>

// Two integers, such as an animal id and the slot it goes into ("SetAnimalInSlot").
class IntPairMessage : public KRMessage {
public:
    IntPairMessage(int32_t typeId, int32_t first, int32_t second)
        : KRMessage(typeId), m_first(first), m_second(second) {}

    KRMessage* Clone() const override { return new IntPairMessage(GetTypeId(), m_first, m_second); }

    int32_t GetFirst() const { return m_first; }
    int32_t GetSecond() const { return m_second; }

private:
    int32_t m_first;
    int32_t m_second;
};
