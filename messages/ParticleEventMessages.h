#pragma once

#include "messages/KRMessage.h"
#include "messages/KRPropertyMapMessage.h"

#include <cstdint>

class Matrix44;
class StringToken;
class UnicodeStringToken;

// Messages of the particle events. No prototype exists for them: the code that raises an
// event builds the message, and each class carries its own type id.

// "ParticleTriggerEvent": starts a particle system on an entity's bone. The payload holds
// "GUID", "BoneName" and "ParticleSystem".
class ParticleTriggerEventMessage : public KRPropertyMapMessage {
public:
    ParticleTriggerEventMessage(int32_t guid, const StringToken& boneName,
                                const UnicodeStringToken& particleSystem);

    // Same class; the payload is shared, not copied.
    KRMessage* Clone() const override;

private:
    ParticleTriggerEventMessage(int32_t typeId, KRPropertyMap* payload)
        : KRPropertyMapMessage(typeId, payload) {}
};

// "ParticleTriggerAtTransformEvent": starts a particle system at a transform. The payload
// holds "ParticleSystem", "Transform" and "ForceIdentity".
class ParticleTriggerAtTransformEventMessage : public KRPropertyMapMessage {
public:
    // An empty payload, for reading from XML.
    ParticleTriggerAtTransformEventMessage();
    ParticleTriggerAtTransformEventMessage(const UnicodeStringToken& particleSystem,
                                           const Matrix44& transform, bool forceIdentity);

    // Same class with a copy of the payload.
    KRMessage* Clone() const override;
    // The type, then the attribute "ParticleSystem" (empty when missing) and the transform of
    // the first child element (of the element itself when it has none) into the payload.
    void ReadFromXML(const KRUXMLElement& element) override;

    // The payload's "ParticleSystem", the empty token when missing.
    UnicodeStringToken GetParticleSystem() const;
    // The payload's "Transform", the identity when missing. With "ForceIdentity" set, the
    // stored transform first loses its rotation and scale and keeps its translation.
    Matrix44 GetTransform();

private:
    ParticleTriggerAtTransformEventMessage(int32_t typeId, KRPropertyMap* payload)
        : KRPropertyMapMessage(typeId, payload) {}
};

// "ParticleAttachEvent": three words and a flag byte for the particle attachments. Data never
// makes one, so the reads do nothing at all, not even the type.
class ParticleAttachEventMessage : public KRMessage {
public:
    static constexpr int32_t kValueCount = 3;

    ParticleAttachEventMessage();
    ParticleAttachEventMessage(uint32_t first, uint32_t second, uint32_t third, uint8_t flags);

    // Same class and fields.
    KRMessage* Clone() const override;
    void ReadFromXML(const KRUXMLElement& element) override;
    void ReadFromPropertyMap(const KRPropertyMap& map) override;

    // Index 0 to 2; any other index is the caller's bug and reads 0 or writes nothing.
    uint32_t GetValue(int32_t index) const;
    void SetValue(int32_t index, uint32_t value);
    uint8_t GetFlags() const { return m_flags; }
    void SetFlags(uint8_t flags) { m_flags = flags; }

protected:
    ParticleAttachEventMessage(const ParticleAttachEventMessage& other) = default;

private:
    uint32_t m_values[kValueCount] = {0, 0, 0};
    uint8_t m_flags = 0;
};
