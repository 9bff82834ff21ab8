/*
 * Copies the two animal messages and reads the interest type from data; both clones are allocated
 * without throwing and can be null.
 */
#include "messages/AnimalMessages.h"

#include "properties/KRPropertyMap.h"

#include <new>

namespace {

const StringToken kKeyInterestType("InterestType");

} // namespace

KRMessage* InterestTypeMessage::Clone() const {
    return new (std::nothrow) InterestTypeMessage(GetTypeId(), m_interestType);
}

void InterestTypeMessage::ReadFromPropertyMap(const KRPropertyMap& map) {
    KRMessage::ReadFromPropertyMap(map);
    if (const int32_t* value = map.GetValueOrDefault<int32_t>(kKeyInterestType, nullptr)) {
        m_interestType = *value;
    }
}

KRMessage* WorldTouchedMessage::Clone() const {
    // Passing GetGUID() for a message without one would store a 0, and HasGUID would then be true
    // on the copy.
    WorldTouchedMessage* copy =
        HasGUID() ? new (std::nothrow) WorldTouchedMessage(GetTypeId(), GetGUID(), m_recentTapCount)
                  : new (std::nothrow) WorldTouchedMessage(GetTypeId());
    if (copy != nullptr) {
        // The one-argument constructor leaves the count at 0, so it is set here for both branches.
        copy->m_recentTapCount = m_recentTapCount;
    }
    return copy;
}
