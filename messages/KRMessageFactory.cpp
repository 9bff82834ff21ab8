/*
 * Turns type ids and named descriptions into messages by cloning registered prototypes. The
 * prototypes sit in a vector sorted by id, with one reference held for each, and registration and
 * lookup share the same binary search. The two description paths resolve the type name to an id,
 * call Create, and then let the new message read its own fields.
 */
#include "messages/KRMessageFactory.h"

#include "core/strings/GlobalTokens.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageTypeRegistry.h"
#include "properties/KRPropertyMap.h"

#include <algorithm>

namespace {

KRMessageFactory* g_factory = nullptr;

bool IdLess(const std::pair<int32_t, KRMessage*>& pair, int32_t id) {
    return pair.first < id;
}

} // namespace

KRMessageFactory::~KRMessageFactory() {
    for (PrototypePair& pair : m_prototypes) {
        if (pair.second != nullptr) {
            pair.second->Release();
        }
    }
    m_prototypes.clear();
    // A separately built factory leaves the global alone when it dies; only the process-wide one
    // clears it.
    if (g_factory == this) {
        g_factory = nullptr;
    }
}

void KRMessageFactory::RegisterPrototype(int32_t typeId, KRMessage* prototype) {
    // The new one is held before the old one goes, so registering the same prototype again
    // does not delete it.
    if (prototype != nullptr) {
        prototype->AddRef();
    }
    // Finds the row with this id or the place where it belongs: with 3 and 8 stored, 5 gives the
    // position of 8, and inserting there keeps the order 3, 5, 8.
    const auto found = std::lower_bound(m_prototypes.begin(), m_prototypes.end(), typeId, IdLess);
    if (found != m_prototypes.end() && found->first == typeId) {
        // Saved first, because the slot is overwritten or erased before the old prototype is
        // released.
        KRMessage* old = found->second;
        if (prototype != nullptr) {
            found->second = prototype;
        } else {
            m_prototypes.erase(found);
        }
        if (old != nullptr) {
            old->Release();
        }
        return;
    }
    if (prototype != nullptr) {
        m_prototypes.emplace(found, typeId, prototype);
    }
}

const KRMessage* KRMessageFactory::FindPrototype(int32_t typeId) const {
    const auto found = std::lower_bound(m_prototypes.begin(), m_prototypes.end(), typeId, IdLess);
    if (found == m_prototypes.end() || found->first != typeId) {
        return nullptr;
    }
    return found->second;
}

KRMessage* KRMessageFactory::Create(int32_t typeId) {
    const KRMessage* prototype = FindPrototype(typeId);
    if (prototype == nullptr) {
        return nullptr;
    }
    return prototype->Clone();
}

KRMessage* KRMessageFactory::CreateFromXML(const KRUXMLElement& element) {
    const StringToken name = element.TokenAttribute(kTokenType, StringToken());
    const int32_t typeId = KRMessageTypeRegistry::Instance().FindIdByName(name);
    // 0 is the registry's answer for an unknown name, so nothing is looked up for it.
    if (typeId == 0) {
        return nullptr;
    }
    KRMessage* message = Create(typeId);
    if (message == nullptr) {
        return nullptr;
    }
    message->ReadFromXML(element);
    return message;
}

KRMessage* KRMessageFactory::CreateFromPropertyMap(const KRPropertyMap& map) {
    const StringToken* name = KRPropertyMap::FindValue<StringToken>(map, kTokenType);
    if (name == nullptr) {
        return nullptr;
    }
    const int32_t typeId = KRMessageTypeRegistry::Instance().FindIdByName(*name);
    if (typeId == 0) {
        return nullptr;
    }
    KRMessage* message = Create(typeId);
    if (message == nullptr) {
        return nullptr;
    }
    // The clone starts with what its class copied from the prototype, so an EntityNameMessage
    // keeps the prototype's name when the description gives none.
    message->ReadFromPropertyMap(map);
    return message;
}

KRMessageFactory& KRMessageFactory::Instance() {
    if (g_factory == nullptr) {
        g_factory = new KRMessageFactory();
    }
    return *g_factory;
}

void KRMessageFactory::DestroyInstance() {
    // The destructor resets g_factory, so a second call deletes null and does nothing, and a later
    // Instance() starts again without prototypes.
    delete g_factory;
}
