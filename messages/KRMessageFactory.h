#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class KRMessage;
class KRPropertyMap;
class KRUXMLElement;

// Makes messages of the right class from a type id, a name in an XML element or a message
// description map, by cloning the prototype registered for the id. Main thread only.
class KRMessageFactory {
public:
    KRMessageFactory() = default;
    // Releases every prototype. Deleting the process-wide factory also forgets it.
    virtual ~KRMessageFactory();

    KRMessageFactory(const KRMessageFactory&) = delete;
    KRMessageFactory& operator=(const KRMessageFactory&) = delete;

    // The factory holds a reference to the prototype from now on; an earlier prototype of the
    // same id is released. A null prototype only removes the old one.
    virtual void RegisterPrototype(int32_t typeId, KRMessage* prototype);
    // From a description: "type" names the message, the rest is what its class reads. Null
    // when "type" is missing, names no registered message or one without prototype.
    virtual KRMessage* CreateFromPropertyMap(const KRPropertyMap& map);
    // From an element whose "type" attribute names the message; null as above.
    virtual KRMessage* CreateFromXML(const KRUXMLElement& element);
    // A clone of the id's prototype (count 0, owned by the caller); null without one.
    virtual KRMessage* Create(int32_t typeId);

    // The registered prototype, still held by the factory; null without one.
    const KRMessage* FindPrototype(int32_t typeId) const;
    size_t GetPrototypeCount() const { return m_prototypes.size(); }

    // The process-wide factory, made empty on first use.
    static KRMessageFactory& Instance();
    // Shutdown: deletes the process-wide factory, if any.
    static void DestroyInstance();

private:
    using PrototypePair = std::pair<int32_t, KRMessage*>;

    // Sorted by id.
    std::vector<PrototypePair> m_prototypes;
};
