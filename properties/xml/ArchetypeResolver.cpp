/*
 * Turns a loaded property map that names archetypes into a layered container with those archetypes
 * as parents. Resolve gathers the names from the map's own entries, using ArchetypeNameOfValue to
 * bring each accepted value type to UTF-16, and looks each one up. A map without names comes back
 * as it is, so callers get a usable container either way.
 */
#include "properties/xml/ArchetypeResolver.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/IArchetypeLookup.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"

#include <new>

namespace {

const StringToken& ArchetypeKey() {
    static const StringToken token("Archetype");
    return token;
}

const StringToken& ArchetypeListKey() {
    static const StringToken token("ArchetypeList");
    return token;
}

} // namespace

KRIntrusivePointer<IKRPropertyContainer>
ArchetypeResolver::Resolve(KRPropertyMap& map, const UnicodeStringToken& name) {
    const KRPropertyValueRef* archetype = map.Find(ArchetypeKey());
    const KRPropertyValue* archetypeValue = archetype != nullptr ? archetype->GetValue() : nullptr;
    KRPropertyVector* list = nullptr;
    if (const KRPropertyValueRef* listHolder = map.Find(ArchetypeListKey())) {
        // An "ArchetypeList" of another type leaves the list null and counts as absent.
        if (auto* vectorValue = dynamic_cast<VectorPropertyValue*>(listHolder->GetValue())) {
            list = vectorValue->Get();
        }
    }
    KRUnicodeString single;
    const bool hasSingle = ArchetypeNameOfValue(archetypeValue, single);
    // An empty list alone does not cause layering. An empty "Archetype" string does, because it
    // still counts as a name.
    if (!hasSingle && (list == nullptr || list->Count() == 0)) {
        return KRIntrusivePointer<IKRPropertyContainer>(&map);
    }

    KRIntrusivePointer<LayeredPropertyMap> layered(new (std::nothrow)
                                                       LayeredPropertyMap(name, &map));
    // Without memory for the layer the bare map is returned, so its own entries stay usable but no
    // archetype is applied.
    if (!layered) {
        return KRIntrusivePointer<IKRPropertyContainer>(&map);
    }
    if (m_lookup != nullptr) {
        // The single archetype goes in before the list, which fixes the order of the parents.
        if (hasSingle) {
            KRString narrow;
            narrow.AssignWide(single.CStr());
            KRIntrusivePointer<IKRPropertyContainer> parent =
                m_lookup->FindArchetype(narrow.CStr());
            layered->AddParent(parent.Get());
        }
        if (list != nullptr) {
            // An upper bound: with one parent present and three list elements, room for 4 is
            // reserved, even if some elements turn out to hold no name.
            layered->ReserveParents(layered->GetParentCount() + list->Count());
            KRUnicodeString element;
            for (const KRPropertyVectorElement* it = list->Begin(); it != list->End(); ++it) {
                // One unusable element is passed over without dropping the names after it.
                if (it->holder == nullptr ||
                    !ArchetypeNameOfValue(it->holder->GetValue(), element)) {
                    continue;
                }
                KRIntrusivePointer<IKRPropertyContainer> parent =
                    m_lookup->FindArchetype(UnicodeStringToken(element));
                layered->AddParent(parent.Get());
            }
        }
    }
    return KRIntrusivePointer<IKRPropertyContainer>(layered.Get());
}

// Tries the four text forms in turn; the first that matches fills the output. On false the output
// is left untouched, so its old content must not be read as a name. Empty text is still a name and
// gives true.
bool ArchetypeNameOfValue(const KRPropertyValue* value, KRUnicodeString& out) {
    if (const auto* text = dynamic_cast<const StringPropertyValue*>(value)) {
        // A string without a buffer is read as empty text, so no null pointer reaches
        // AssignNarrow.
        out.AssignNarrow(text->Payload().CStr() != nullptr ? text->Payload().CStr() : "");
        return true;
    }
    if (const StringToken* token = PayloadAs<StringTokenValue>(value)) {
        out.AssignNarrow(token->CStr() != nullptr ? token->CStr() : "");
        return true;
    }
    if (const auto* wide = dynamic_cast<const UnicodeStringValue*>(value)) {
        out = wide->Payload();
        return true;
    }
    if (const auto* wideToken = dynamic_cast<const UnicodeStringTokenPropertyValue*>(value)) {
        out.AssignCString(wideToken->Payload().CStr());
        return true;
    }
    return false;
}
