/*
 * Implements three particle messages, each of which sets its own type id from the MsgType globals
 * when constructed. The two trigger messages keep their data in a property map under the keys
 * below, and the at-transform one can also fill that map from XML and read it back through
 * getters. The attach message holds plain fields instead and has no map. Cloning differs between
 * them: one shares its payload, one copies it and one copies its fields.
 */
#include "messages/ParticleEventMessages.h"

#include "core/math/Matrix44.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyValueMakers.h"

#include <new>

namespace {

// The same keys serve for writing and reading the payload, and kKeyParticleSystem doubles as the
// XML attribute name, so changing its text also changes the data format.
const StringToken kKeyParticleGUID("GUID");
const StringToken kKeyBoneName("BoneName");
const StringToken kKeyParticleSystem("ParticleSystem");
const StringToken kKeyTransform("Transform");
const StringToken kKeyForceIdentity("ForceIdentity");

// Both the constructors and the XML reader store the name through here, so it is held as the
// UnicodeStringToken type that GetParticleSystem asks for.
void SetParticleSystem(KRPropertyMap& payload, const UnicodeStringToken& particleSystem) {
    payload.Set(kKeyParticleSystem, MakeHeldObjectValue(particleSystem));
}

// The element that holds the transform: the first child element, or the element itself. Text
// and comments before it are skipped rather than read as an element.
const KRUXMLElement& TransformSource(const KRUXMLElement& element) {
    for (const KRUXMLNode* child = element.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        if (const KRUXMLElement* childElement = child->ToElement()) {
            return *childElement;
        }
    }
    return element;
}

} // namespace

ParticleTriggerEventMessage::ParticleTriggerEventMessage(int32_t guid, const StringToken& boneName,
                                                         const UnicodeStringToken& particleSystem)
    : KRPropertyMapMessage(MsgType::ParticleTriggerEvent) {
    // Without a payload the message still carries its type but none of its values.
    if (KRPropertyMap* payload = GetPayload()) {
        KRPropertyMap::SetInt(*payload, kKeyParticleGUID, guid);
        KRPropertyMap::SetStringToken(*payload, kKeyBoneName, boneName);
        SetParticleSystem(*payload, particleSystem);
    }
}

KRMessage* ParticleTriggerEventMessage::Clone() const {
    // Sharing means that a change made to the map through either message shows in the other.
    return new (std::nothrow) ParticleTriggerEventMessage(GetTypeId(), GetPayload());
}

ParticleTriggerAtTransformEventMessage::ParticleTriggerAtTransformEventMessage()
    : KRPropertyMapMessage(MsgType::ParticleTriggerAtTransformEvent) {}

ParticleTriggerAtTransformEventMessage::ParticleTriggerAtTransformEventMessage(
    const UnicodeStringToken& particleSystem, const Matrix44& transform, bool forceIdentity)
    : KRPropertyMapMessage(MsgType::ParticleTriggerAtTransformEvent) {
    if (KRPropertyMap* payload = GetPayload()) {
        SetParticleSystem(*payload, particleSystem);
        KRPropertyMap::SetTransform(*payload, kKeyTransform, transform);
        KRPropertyMap::SetBool(*payload, kKeyForceIdentity, forceIdentity);
    }
}

// The copy matters because GetTransform may rewrite the stored matrix; with a shared map, calling
// it on one message would strip the rotation from the other as well.
KRMessage* ParticleTriggerAtTransformEventMessage::Clone() const {
    // Held while the clone is made, so that a failed allocation does not leak it.
    const KRIntrusivePointer<KRPropertyMap> payload(CopyPayload());
    // A payload that cannot be copied makes the whole clone fail, rather than giving a message
    // without data.
    if (!payload) {
        return nullptr;
    }
    return new (std::nothrow) ParticleTriggerAtTransformEventMessage(GetTypeId(), payload.Get());
}

void ParticleTriggerAtTransformEventMessage::ReadFromXML(const KRUXMLElement& element) {
    // The type only: the payload is built from the attributes below, not from children.
    KRMessage::ReadFromXML(element);
    // "ForceIdentity" is not read from the element, so a message built by the default constructor
    // has no such entry and GetTransform returns its matrix unchanged.
    KRPropertyMap* payload = GetPayload();
    if (payload == nullptr) {
        return;
    }
    KRUnicodeString name;
    element.UnicodeAttribute(kKeyParticleSystem, name, KRUnicodeString());
    SetParticleSystem(*payload, UnicodeStringToken(name));

    Matrix44 transform;
    transform.ReadFromXML(TransformSource(element));
    KRPropertyMap::SetTransform(*payload, kKeyTransform, transform);
}

UnicodeStringToken ParticleTriggerAtTransformEventMessage::GetParticleSystem() const {
    if (const KRPropertyMap* payload = GetPayload()) {
        if (const UnicodeStringToken* name =
                payload->GetValueOrDefault<UnicodeStringToken>(kKeyParticleSystem, nullptr)) {
            return *name;
        }
    }
    return UnicodeStringToken();
}

// Not const, because a forced identity is written back into the payload and not only into the
// returned copy. A matrix with scale 2 and translation (5, 0, 2) becomes the identity with 5, 0, 2
// in row 3; calling again gives the same result.
Matrix44 ParticleTriggerAtTransformEventMessage::GetTransform() {
    KRPropertyMap* payload = GetPayload();
    if (payload == nullptr) {
        return Matrix44();
    }
    Matrix44* stored = KRPropertyMap::FindValue<Matrix44>(*payload, kKeyTransform);
    if (stored == nullptr) {
        return Matrix44();
    }
    const bool* forceIdentity = payload->GetValueOrDefault<bool>(kKeyForceIdentity, nullptr);
    if (forceIdentity != nullptr && *forceIdentity) {
        // The translation sits in row 3 and must be saved first, since SetIdentity overwrites it.
        const float tx = stored->At(3, 0);
        const float ty = stored->At(3, 1);
        const float tz = stored->At(3, 2);
        stored->SetIdentity();
        stored->At(3, 0) = tx;
        stored->At(3, 1) = ty;
        stored->At(3, 2) = tz;
    }
    return *stored;
}

ParticleAttachEventMessage::ParticleAttachEventMessage()
    : KRMessage(MsgType::ParticleAttachEvent) {}

ParticleAttachEventMessage::ParticleAttachEventMessage(uint32_t first, uint32_t second,
                                                       uint32_t third, uint8_t flags)
    : KRMessage(MsgType::ParticleAttachEvent), m_values{first, second, third}, m_flags(flags) {}

KRMessage* ParticleAttachEventMessage::Clone() const {
    return new (std::nothrow) ParticleAttachEventMessage(*this);
}

void ParticleAttachEventMessage::ReadFromXML(const KRUXMLElement& /*element*/) {}

void ParticleAttachEventMessage::ReadFromPropertyMap(const KRPropertyMap& /*map*/) {}

uint32_t ParticleAttachEventMessage::GetValue(int32_t index) const {
    // Indexes -1 and 3 both give 0, which a caller cannot tell from a stored 0.
    return index >= 0 && index < kValueCount ? m_values[index] : 0;
}

void ParticleAttachEventMessage::SetValue(int32_t index, uint32_t value) {
    if (index >= 0 && index < kValueCount) {
        m_values[index] = value;
    }
}
