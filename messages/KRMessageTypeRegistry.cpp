/*
 * Keeps a vector of name and id pairs sorted by name, which Register fills from a running counter.
 * Lookup by name is a binary search, and lookup by id is a linear scan. The shared instance is
 * created on demand and clears its own global pointer when destroyed.
 */
#include "messages/KRMessageTypeRegistry.h"

#include <algorithm>
#include <new>

namespace {

KRMessageTypeRegistry* g_registry = nullptr;

bool NameLess(const std::pair<StringToken, int32_t>& pair, const StringToken& name) {
    return pair.first < name;
}

} // namespace

KRMessageTypeRegistry::~KRMessageTypeRegistry() {
    if (g_registry == this) {
        g_registry = nullptr;
    }
}

int32_t KRMessageTypeRegistry::FindIdByName(const StringToken& name) const {
    const auto found = std::lower_bound(m_names.begin(), m_names.end(), name, NameLess);
    // The search gives the place where the name would go, so equality must still be checked.
    if (found == m_names.end() || found->first != name) {
        return 0;
    }
    return found->second;
}

const StringToken& KRMessageTypeRegistry::FindNameById(int32_t id) const {
    // Asked only when a message is written out or a name shown, never per delivery, so a
    // second index is not worth keeping in step with re-registrations.
    for (const NamePair& pair : m_names) {
        if (pair.second == id) {
            return pair.first;
        }
    }
    return StringToken::Empty();
}

int32_t KRMessageTypeRegistry::Register(const StringToken& name) {
    // The counter advances for repeats too: from 100, registering A, B, A gives 100, 101, 102.
    const int32_t id = m_nextId++;
    const auto found = std::lower_bound(m_names.begin(), m_names.end(), name, NameLess);
    if (found != m_names.end() && found->first == name) {
        found->second = id;
    } else {
        m_names.emplace(found, name, id);
    }
    return id;
}

KRMessageTypeRegistry& KRMessageTypeRegistry::Instance() {
    if (g_registry == nullptr) {
        g_registry = new KRMessageTypeRegistry();
    }
    return *g_registry;
}

void KRMessageTypeRegistry::DestroyInstance() {
    // The destructor resets g_registry, so a second call deletes null, which does nothing.
    delete g_registry;
}
