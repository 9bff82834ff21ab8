#pragma once

#include "core/refs/KRURefCounted.h"

#include <cstdint>

class KRUXMLElement;
class KRPropertyMap;

// Base of every message on the bus: a type id handed out by the message type registry and,
// in derived classes, a payload. Counted holders keep messages alive; a sent message is
// borrowed, a posted one is held by the bus until its delivery is over.
class KRMessage : public KRURefCounted {
public:
    KRMessage() = default;
    explicit KRMessage(int32_t typeId) : m_typeId(typeId) {}
    ~KRMessage() override;

    // A new heap message with the same type id and a count of 0. Classes without their own
    // Clone copy into a plain KRMessage: the payload is lost on purpose.
    virtual KRMessage* Clone() const;
    // The type id from the element's "type" attribute; an unknown or missing name gives 0.
    virtual void ReadFromXML(const KRUXMLElement& element);
    // The type id from the map's "type" entry (a string token); missing or unknown gives 0.
    virtual void ReadFromPropertyMap(const KRPropertyMap& map);
    // Stores the registered name of the type id under "Type" (the empty token when unknown).
    virtual void WriteToPropertyMap(KRPropertyMap& map) const;
    // Receivers ask this before treating a message as a KRPropertyMapMessage.
    virtual bool IsPropertyMapMessage() const { return false; }

    int32_t GetTypeId() const { return m_typeId; }
    void SetTypeId(int32_t typeId) { m_typeId = typeId; }

protected:
    KRMessage(const KRMessage& other) = default;
    KRMessage& operator=(const KRMessage& other) = default;

private:
    int32_t m_typeId = 0;
};
