#pragma once

#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRPropertyMapMessage.h"

#include <cstdint>

class KRURefCounted;

// Names an entity by handle; receivers resolve it themselves, since it may be gone by the
// time the message arrives. Data cannot give a handle, so the reads are the base's.
class EntityHandleMessage : public KRMessage {
public:
    explicit EntityHandleMessage(int32_t typeId, const EntityHandle& handle = EntityHandle())
        : KRMessage(typeId), m_handle(handle) {}

    KRMessage* Clone() const override;

    EntityHandle GetEntityHandle() const { return m_handle; }
    void SetEntityHandle(const EntityHandle& handle) { m_handle = handle; }

protected:
    EntityHandleMessage(const EntityHandleMessage& other) = default;

private:
    EntityHandle m_handle;
};

// Points at a shared object for the length of a send. The message neither counts nor owns
// it: the sender holds its own reference while it sends. A clone is a plain KRMessage, as a
// copied pointer would outlive that reference.
class ObjectPointerMessage : public KRMessage {
public:
    explicit ObjectPointerMessage(int32_t typeId, KRURefCounted* object = nullptr)
        : KRMessage(typeId), m_object(object) {}

    KRURefCounted* GetObject() const { return m_object; }
    void SetObject(KRURefCounted* object) { m_object = object; }

private:
    KRURefCounted* m_object;
};

// An entity's GUID as the integer "GUID" of the payload. A payload read from data may lack
// it; such a message names no entity, and receivers ask HasGUID before acting on it.
class GuidMessage : public KRPropertyMapMessage {
public:
    // An empty payload: the prototype's form.
    explicit GuidMessage(int32_t typeId) : KRPropertyMapMessage(typeId) {}
    GuidMessage(int32_t typeId, int32_t guid);

    // Same class with a copy of the payload.
    KRMessage* Clone() const override;

    void SetGUID(int32_t guid);
    // 0 when the payload has no "GUID"; HasGUID tells that apart from a stored 0.
    int32_t GetGUID() const;
    bool HasGUID() const;

private:
    struct SharedPayload {};
    GuidMessage(SharedPayload, int32_t typeId, KRPropertyMap* payload)
        : KRPropertyMapMessage(typeId, payload) {}
};

// Addresses an entity by its name, with an optional payload for the receiver.
class EntityNameMessage : public KRPropertyMapMessage {
public:
    // The payload is shared; null gives an empty one.
    explicit EntityNameMessage(int32_t typeId, const StringToken& entityName = StringToken(),
                               KRPropertyMap* payload = nullptr)
        : KRPropertyMapMessage(typeId, payload), m_entityName(entityName) {}

    // Same class and name; the payload is shared, not copied.
    KRMessage* Clone() const override;
    // The base's read, then the attribute "EntityName" (kept when missing).
    void ReadFromXML(const KRUXMLElement& element) override;
    // The base's read, then the entry "EntityName" (kept when missing).
    void ReadFromPropertyMap(const KRPropertyMap& map) override;

    const StringToken& GetEntityName() const { return m_entityName; }
    void SetEntityName(const StringToken& name) { m_entityName = name; }

private:
    StringToken m_entityName;
};
