#pragma once

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "messages/KRMessage.h"

#include <cstdint>

// What the physics collision listener reports of one body in a contact. The fields are
// filled and read by the physics subsystem, which gives them their meaning.
struct CollisionBodyRecord {
    uint32_t bodyValue = 0;
    EntityHandle entity;
    // Taken from the body's motion state.
    float motion[3] = {0.0f, 0.0f, 0.0f};
    // Computed from the body.
    float derived = 0.0f;
    // Two physics properties of the body.
    uint32_t properties[2] = {0, 0};
};

// Two entities in contact: the class of "ObjectCollision" and of "CollisionDetected". Data
// cannot describe a contact, so the reads are the base's, and a clone is a plain KRMessage.
class TwoEntityMessage : public KRMessage {
public:
    static constexpr int32_t kContactVectorCount = 2;
    static constexpr int32_t kExtraWordCount = 4;
    // The flag the sender sets from its arguments.
    static constexpr uint8_t kSenderFlag = 1u << 2;

    explicit TwoEntityMessage(int32_t typeId) : KRMessage(typeId) {}

    CollisionBodyRecord& GetFirstBody() { return m_first; }
    const CollisionBodyRecord& GetFirstBody() const { return m_first; }
    CollisionBodyRecord& GetSecondBody() { return m_second; }
    const CollisionBodyRecord& GetSecondBody() const { return m_second; }

    // Index 0 or 1; any other index is the caller's bug and reads or writes nothing.
    Vector3 GetContactVector(int32_t index) const;
    void SetContactVector(int32_t index, const Vector3& vector);
    void SetContactVectors(const Vector3& first, const Vector3& second);

    // Index 0 to 3, as above.
    uint32_t GetExtraWord(int32_t index) const;
    void SetExtraWord(int32_t index, uint32_t value);

    uint8_t GetFlags() const { return m_flags; }
    void SetFlags(uint8_t flags) { m_flags = flags; }
    bool HasSenderFlag() const { return (m_flags & kSenderFlag) != 0; }
    void SetSenderFlag(bool on);

private:
    CollisionBodyRecord m_first;
    CollisionBodyRecord m_second;
    Vector3 m_contact[kContactVectorCount];
    // Left to the sender; zero until it writes them, so nothing reads stale memory.
    uint32_t m_extra[kExtraWordCount] = {0, 0, 0, 0};
    uint8_t m_flags = 0;
};
