#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRMessage.h"

#include <cstdint>

class KRPropertyMap;
class KRUXMLElement;
class StringToken;

// Reads one XML element's children into a property map. The property-map XML loader
// installs itself here once it exists; until then XML payloads stay empty.
class IPropertyMapXmlReader {
public:
    virtual ~IPropertyMapXmlReader() = default;
    // A new map (count 0) holding the element's children, or null when nothing could be read.
    virtual KRPropertyMap* ReadPropertyMap(const KRUXMLElement& element) = 0;
};

// The process-wide reader, not owned; null until installed (and again after shutdown).
IPropertyMapXmlReader* GetPropertyMapXmlReader();
void SetPropertyMapXmlReader(IPropertyMapXmlReader* reader);

// A message whose payload is a whole property map, shared by count. The payload is never
// null: a message built without one gets an empty map from the pool.
class KRPropertyMapMessage : public KRMessage {
public:
    // The payload is shared (the caller keeps its own reference); null gives an empty map.
    explicit KRPropertyMapMessage(int32_t typeId, KRPropertyMap* payload = nullptr);
    ~KRPropertyMapMessage() override;

    // A deep copy: a new map with every value cloned, so the copy can change freely.
    KRMessage* Clone() const override;
    // The type, then the element's children as the payload when a reader is installed and
    // the element has children.
    void ReadFromXML(const KRUXMLElement& element) override;
    // The type, then the map under "val" as the shared payload when there is one.
    void ReadFromPropertyMap(const KRPropertyMap& map) override;
    bool IsPropertyMapMessage() const override { return true; }

    KRPropertyMap* GetPayload() const { return m_payload.Get(); }
    // Shares the given map; null leaves an empty map in its place.
    void SetPayload(KRPropertyMap* payload);

    // A new map (count 0) from the pool holding a clone of every entry of the payload, for
    // the Clone of this class and of derived classes that copy their payload. Null only
    // when memory runs out.
    KRPropertyMap* CopyPayload() const;

    KRPropertyMapMessage& operator=(const KRPropertyMapMessage&) = delete;

protected:
    // For derived Clones: the copy shares the payload (count up); Clones that must not share
    // replace it with CopyPayload.
    KRPropertyMapMessage(const KRPropertyMapMessage& other) = default;

private:
    KRIntrusivePointer<KRPropertyMap> m_payload;
};
