/*
 * Stores what a contact message carries, with indexed access that checks its bounds and a setter
 * for one bit of the flags.
 */
#include "messages/TwoEntityMessage.h"

namespace {

bool InRange(int32_t index, int32_t count) {
    return index >= 0 && index < count;
}

} // namespace

Vector3 TwoEntityMessage::GetContactVector(int32_t index) const {
    // Index 2 or -1 gives a default-built vector instead of a read outside the array.
    return InRange(index, kContactVectorCount) ? m_contact[index] : Vector3();
}

void TwoEntityMessage::SetContactVector(int32_t index, const Vector3& vector) {
    if (InRange(index, kContactVectorCount)) {
        m_contact[index] = vector;
    }
}

void TwoEntityMessage::SetContactVectors(const Vector3& first, const Vector3& second) {
    m_contact[0] = first;
    m_contact[1] = second;
}

uint32_t TwoEntityMessage::GetExtraWord(int32_t index) const {
    return InRange(index, kExtraWordCount) ? m_extra[index] : 0;
}

void TwoEntityMessage::SetExtraWord(int32_t index, uint32_t value) {
    if (InRange(index, kExtraWordCount)) {
        m_extra[index] = value;
    }
}

void TwoEntityMessage::SetSenderFlag(bool on) {
    // With kSenderFlag at 4, flags of 3 become 7 when on and return to 3 when off.
    m_flags = on ? static_cast<uint8_t>(m_flags | kSenderFlag)
                 : static_cast<uint8_t>(m_flags & ~kSenderFlag);
}
