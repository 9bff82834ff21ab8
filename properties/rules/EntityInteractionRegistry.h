#pragma once

#include "core/refs/EntityHandle.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class KRPropertyValueRef;

// A running relation between an initiator and a target of a kind of
// KREntityInteractionType::eInteractionType. The world's interactions derive from it to post
// their reactions; the registry owns them all.
class EntityInteraction {
public:
    // The scratch list is the registry's, lent while reaction lists are collected.
    EntityInteraction(const EntityHandle& initiator, const EntityHandle& target, int32_t kind,
                      std::vector<KRPropertyValueRef*>* scratch)
        : m_initiator(initiator), m_target(target), m_kind(kind), m_scratch(scratch) {}
    EntityInteraction(const EntityInteraction&) = delete;
    EntityInteraction& operator=(const EntityInteraction&) = delete;
    virtual ~EntityInteraction() = default;

    const EntityHandle& GetInitiator() const { return m_initiator; }
    const EntityHandle& GetTarget() const { return m_target; }
    int32_t GetKind() const { return m_kind; }

protected:
    std::vector<KRPropertyValueRef*>* GetScratch() const { return m_scratch; }

private:
    EntityHandle m_initiator;
    EntityHandle m_target;
    int32_t m_kind;
    std::vector<KRPropertyValueRef*>* m_scratch;
};

// Makes the interaction objects; the world supplies the kind that posts reactions.
class IEntityInteractionMaker {
public:
    virtual ~IEntityInteractionMaker() = default;
    // A new interaction for the registry to own, or null.
    virtual EntityInteraction* Make(const EntityHandle& initiator, const EntityHandle& target,
                                    int32_t kind, std::vector<KRPropertyValueRef*>* scratch) = 0;
};

// The interactions running between entities, in the order they began.
class EntityInteractionRegistry {
public:
    // The kind that stands for any kind in a query.
    static constexpr int32_t kAnyKind = 6;

    struct Query {
        EntityHandle initiator;
        EntityHandle target;
        int32_t kind = kAnyKind;
        // Never matches; -1 excludes nothing.
        int32_t excludedKind = -1;
    };

    // Without a maker (null) the registry makes plain interactions. The maker is not owned.
    explicit EntityInteractionRegistry(IEntityInteractionMaker* maker = nullptr) : m_maker(maker) {}
    EntityInteractionRegistry(const EntityInteractionRegistry&) = delete;
    EntityInteractionRegistry& operator=(const EntityInteractionRegistry&) = delete;
    virtual ~EntityInteractionRegistry();

    // A new interaction of the three (the handles copied), appended; null when none could be
    // made. The same pair twice makes two interactions.
    virtual EntityInteraction* Add(const EntityHandle& initiator, const EntityHandle& target,
                                   int32_t kind);
    // Deletes the interaction when it is listed; otherwise nothing.
    virtual void Remove(EntityInteraction* interaction);
    // The first interaction not of the excluded kind whose initiator (target) has the handle's
    // entity id. The entities are not looked up.
    virtual EntityInteraction* FindByInitiator(const EntityHandle& handle, int32_t excludedKind);
    virtual EntityInteraction* FindByTarget(const EntityHandle& handle, int32_t excludedKind);
    // The first match of the query; interactions met on the way whose initiator or target no
    // longer exists are deleted. An empty or unresolvable handle in the query matches any.
    virtual EntityInteraction* Find(const Query& query);
    virtual void Clear();

    int32_t Count() const { return static_cast<int32_t>(m_interactions.size()); }
    EntityInteraction* At(int32_t index) const {
        return m_interactions[static_cast<size_t>(index)];
    }

private:
    EntityInteraction* FindBySide(const EntityHandle& handle, int32_t excludedKind,
                                  const EntityHandle& (EntityInteraction::*side)() const) const;

    std::vector<EntityInteraction*> m_interactions;
    std::vector<KRPropertyValueRef*> m_scratch;
    IEntityInteractionMaker* m_maker;
};
