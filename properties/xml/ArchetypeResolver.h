#pragma once

#include "properties/xml/PropertyMapXmlLoader.h"

class IArchetypeLookup;
class KRPropertyValue;
class KRUnicodeString;

// The archetype name a value holds, in UTF-16: data gives it as text or as a token, narrow or
// wide. False for values (or null) that hold no name.
bool ArchetypeNameOfValue(const KRPropertyValue* value, KRUnicodeString& out);

// The post-load resolver of data maps: a map that names archetypes ("Archetype", one name
// as a string token or any string value; "ArchetypeList", a vector of names) becomes a
// layered container over it with the archetypes as parents, in order. Names that find
// nothing add no parent and are not reported.
class ArchetypeResolver final : public IPostLoadResolver {
public:
    // The lookup is not owned; null finds nothing.
    explicit ArchetypeResolver(IArchetypeLookup* lookup) : m_lookup(lookup) {}

    KRIntrusivePointer<IKRPropertyContainer> Resolve(KRPropertyMap& map,
                                                     const UnicodeStringToken& name) override;

private:
    IArchetypeLookup* m_lookup;
};
