/*
 * Owns the running interactions as plain pointers, kept in the order they were added, and searches
 * from the front so that the oldest match wins. Pointers handed out are borrowed and end with
 * Remove, Clear, the registry itself or a sweep inside Find. Find is the one search that changes
 * the list, since it deletes interactions whose entities are gone; the searches by one side
 * compare ids and leave everything in place.
 */
#include "properties/rules/EntityInteractionRegistry.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace {

// An empty or vanished entity in a query names no one in particular.
bool SideMatches(const EntityHandle& wanted, const EntityHandle& actual) {
    if (wanted.GetId() == 0 || wanted.Get() == nullptr) {
        return true;
    }
    // The actual side needs no check for a vanished entity, because Find has already dropped such
    // interactions before it compares sides.
    return wanted.GetId() == actual.GetId();
}

} // namespace

EntityInteractionRegistry::~EntityInteractionRegistry() {
    Clear();
}

EntityInteraction* EntityInteractionRegistry::Add(const EntityHandle& initiator,
                                                  const EntityHandle& target, int32_t kind) {
    // Both ways lend the address of a member list, so an interaction must not use it after the
    // registry is gone. The nothrow form reports a failed allocation as null, just as a maker
    // reports its own failure.
    EntityInteraction* interaction =
        m_maker != nullptr ? m_maker->Make(initiator, target, kind, &m_scratch)
                           : new (std::nothrow)
                                 EntityInteraction(initiator, target, kind, &m_scratch);
    if (interaction != nullptr) {
        m_interactions.push_back(interaction);
    }
    return interaction;
}

void EntityInteractionRegistry::Remove(EntityInteraction* interaction) {
    // The search compares addresses without reading through the pointer, so null or an unlisted
    // interaction is harmless.
    auto it = std::find(m_interactions.begin(), m_interactions.end(), interaction);
    if (it != m_interactions.end()) {
        m_interactions.erase(it);
        delete interaction;
    }
}

EntityInteraction*
EntityInteractionRegistry::FindBySide(const EntityHandle& handle, int32_t excludedKind,
                                      const EntityHandle& (EntityInteraction::*side)()
                                          const) const {
    // There are no wildcards here, unlike in Find: an empty handle matches only a side with the
    // same id.
    for (EntityInteraction* interaction : m_interactions) {
        if (interaction->GetKind() != excludedKind &&
            (interaction->*side)().GetId() == handle.GetId()) {
            return interaction;
        }
    }
    return nullptr;
}

EntityInteraction* EntityInteractionRegistry::FindByInitiator(const EntityHandle& handle,
                                                              int32_t excludedKind) {
    return FindBySide(handle, excludedKind, &EntityInteraction::GetInitiator);
}

EntityInteraction* EntityInteractionRegistry::FindByTarget(const EntityHandle& handle,
                                                           int32_t excludedKind) {
    return FindBySide(handle, excludedKind, &EntityInteraction::GetTarget);
}

EntityInteraction* EntityInteractionRegistry::Find(const Query& query) {
    size_t i = 0;
    while (i < m_interactions.size()) {
        EntityInteraction* interaction = m_interactions[i];
        // Tested before the kind, so a dead interaction goes even if the query would not have
        // matched it. Those behind the first match stay listed, and counted, until a later search
        // reaches them.
        if (interaction->GetInitiator().Get() == nullptr ||
            interaction->GetTarget().Get() == nullptr) {
            m_interactions.erase(m_interactions.begin() + static_cast<ptrdiff_t>(i));
            delete interaction;
            // The erase moved the next interaction into this index, so i must not advance: with A,
            // B, C and B dead, C now stands at 1.
            continue;
        }
        const int32_t kind = interaction->GetKind();
        // The exclusion wins over the wanted kind: a query for kind 2 that also excludes 2 finds
        // nothing.
        if (kind != query.excludedKind && (query.kind == kAnyKind || query.kind == kind) &&
            SideMatches(query.initiator, interaction->GetInitiator()) &&
            SideMatches(query.target, interaction->GetTarget())) {
            return interaction;
        }
        ++i;
    }
    return nullptr;
}

void EntityInteractionRegistry::Clear() {
    std::vector<EntityInteraction*> doomed;
    // Emptied before the deletions, so that a destructor that calls back into the registry finds
    // no half-deleted entries.
    doomed.swap(m_interactions);
    for (EntityInteraction* interaction : doomed) {
        delete interaction;
    }
}
