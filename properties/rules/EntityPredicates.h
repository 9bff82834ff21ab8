#pragma once

#include "core/strings/StringToken.h"
#include "properties/rules/IPredicate.h"

#include <cstdint>
#include <vector>

class Entity;
class IIdSource;
class IRandomGenerator;
class IRuleEntityAccess;
class IRulePhysics;
class ISettingAccess;
class PredicateRegistry;

// Whether the entity under a key carries a build tag in its "BuildingTags" list.
class BuildingTagPredicate final : public IPredicate {
public:
    BuildingTagPredicate(IRuleEntityAccess* entities, const StringToken& key,
                         const StringToken& tag, bool expected)
        : m_entities(entities), m_key(key), m_tag(tag), m_expected(expected) {}
    // A missing, null or gone entity gives the negation of the expected result.
    bool Evaluate(IKRPropertyContainer& map) override;

private:
    IRuleEntityAccess* m_entities;
    StringToken m_key;
    StringToken m_tag;
    bool m_expected;
};

// Whether the entity under a key touches, on one collision layer, an entity that satisfies
// a nested predicate.
class CollidingEntityMatchesPredicate final : public IPredicate {
public:
    CollidingEntityMatchesPredicate(IRulePhysics* physics, ISettingAccess* setting,
                                    IRuleEntityAccess* entities, IPredicate* nested,
                                    int32_t collisionLayer, const StringToken& entityKey,
                                    bool expected);
    // A missing, null or gone entity gives the negation of the expected result; a missing
    // nested predicate never matches.
    bool Evaluate(IKRPropertyContainer& map) override;

    size_t GetContactListSize() const { return m_contacts.size(); }

private:
    IRulePhysics* m_physics;
    ISettingAccess* m_setting;
    IRuleEntityAccess* m_entities;
    std::vector<Entity*> m_contacts;
    KRIntrusivePointer<IPredicate> m_nested;
    int32_t m_collisionLayer;
    StringToken m_entityKey;
    bool m_expected;
};

// What the predicate registry is built with. The two places are bootstrap slots filled later
// in start-up; predicates copy what they hold when they are made.
struct PredicateServices {
    IIdSource* ids = nullptr;
    IRandomGenerator* random = nullptr;
    IRulePhysics* const* physicsPlace = nullptr;
    ISettingAccess* const* settingPlace = nullptr;
    IRuleEntityAccess* entities = nullptr;
};

namespace EntityPredicates {
// Fills the registry with the nine kinds: the seven map kinds, then "EntityMatchesBuildTag"
// and "CollidingEntityMatchesPredicate".
void Register(PredicateRegistry& registry, const PredicateServices& services);
} // namespace EntityPredicates
