/*
 * Tests a world entity that the tested map names by handle: whether it bears a build tag, or
 * whether it touches another entity that passes a nested predicate. Register adds a factory for
 * each to the registry, after the map predicates. A factory reads the description once and copies
 * its settings into the predicate; Evaluate then works from those copies and the entity's current
 * state. The colliding factory calls back into the registry for its nested predicate, so
 * descriptions can nest.
 */
#include "properties/rules/EntityPredicates.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/PropertyPredicates.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "properties/rules/RuleWorldServices.h"

#include <new>
#include <vector>

using namespace rule_description;

namespace {

EntityHandle ReadHandle(const IKRPropertyContainer& map, const StringToken& key) {
    const EntityHandle* handle = map.GetValueOrDefault<EntityHandle>(key, nullptr);
    return handle != nullptr ? *handle : EntityHandle();
}

} // namespace

// Stops at the first matching tag, then compares the outcome with m_expected. With m_expected
// false, an entity without the tag gives true, and so does a handle that leads to no properties.
bool BuildingTagPredicate::Evaluate(IKRPropertyContainer& map) {
    static const StringToken tagsKey("BuildingTags");
    const EntityHandle handle = ReadHandle(map, m_key);
    IKRPropertyContainer* properties =
        handle.GetId() != 0 && m_entities != nullptr ? m_entities->GetProperties(handle) : nullptr;
    if (properties == nullptr) {
        return !m_expected;
    }
    bool found = false;
    KRIntrusivePointer<KRPropertyVector> tags = ReadVector(*properties, tagsKey);
    if (tags) {
        for (auto it = tags->Begin(); it != tags->End() && !found; ++it) {
            if (it->holder == nullptr) {
                continue;
            }
            const StringToken* tag = PayloadAs<StringTokenValue>(it->holder->GetValue());
            found = tag != nullptr && *tag == m_tag;
        }
    }
    return found == m_expected;
}

CollidingEntityMatchesPredicate::CollidingEntityMatchesPredicate(
    IRulePhysics* physics, ISettingAccess* setting, IRuleEntityAccess* entities, IPredicate* nested,
    int32_t collisionLayer, const StringToken& entityKey, bool expected)
    : m_physics(physics), m_setting(setting), m_entities(entities), m_nested(nested),
      m_collisionLayer(collisionLayer), m_entityKey(entityKey), m_expected(expected) {}

bool CollidingEntityMatchesPredicate::Evaluate(IKRPropertyContainer& map) {
    const EntityHandle handle = ReadHandle(map, m_entityKey);
    if (handle.GetId() == 0 || m_entities == nullptr ||
        m_entities->GetProperties(handle) == nullptr) {
        return !m_expected;
    }
    // Without physics, an open query or a nested predicate, found stays false and the answer is
    // again !m_expected.
    bool found = false;
    IContactQuery* query = nullptr;
    if (m_physics != nullptr) {
        query = m_physics->OpenContactQuery(m_setting != nullptr ? m_setting->GetCurrentSetting()
                                                                 : nullptr);
    }
    if (query != nullptr) {
        // m_contacts is working space: filled here and emptied before the query closes, so no
        // entity pointer is kept from one evaluation to the next.
        query->CollectContacts(handle, m_contacts, m_collisionLayer);
        if (m_nested) {
            for (Entity* entity : m_contacts) {
                IKRPropertyContainer* properties = m_entities->GetEntityProperties(entity);
                if (properties != nullptr && m_nested->Evaluate(*properties)) {
                    found = true;
                    break;
                }
            }
        }
        m_contacts.clear();
        // An opened query must be closed here, which is why the loop above leaves by break and not
        // by return.
        m_physics->CloseContactQuery(query);
    }
    return found == m_expected;
}

namespace {

class BuildTagFactory final : public IPredicateFactory {
public:
    explicit BuildTagFactory(IRuleEntityAccess* entities) : m_entities(entities) {}
    void Create(KRIntrusivePointer<IPredicate>& out, IKRPropertyContainer& d) override {
        static const StringToken key("PropertyKey");
        static const StringToken tagKey("MatchingTag");
        // Cleared first, so that an early return leaves the caller with no predicate.
        out.Reset();
        if (!Require(d, key, "EntityMatchesBuildTag") ||
            !Require(d, tagKey, "EntityMatchesBuildTag")) {
            return;
        }
        // The expected result is fixed at true for this kind, so a missing entity answers false.
        out.AssignFrom(new (std::nothrow)
                           BuildingTagPredicate(m_entities, ReadToken(d, key, StringToken()),
                                                ReadToken(d, tagKey, StringToken()), true));
    }

private:
    IRuleEntityAccess* m_entities;
};

class CollidingFactory final : public IPredicateFactory {
public:
    CollidingFactory(PredicateRegistry* registry, const PredicateServices& services)
        : m_registry(registry), m_services(services) {}
    void Create(KRIntrusivePointer<IPredicate>& out, IKRPropertyContainer& d) override {
        static const StringToken nestedKey("Predicate");
        static const StringToken layerKey("CollisionLayer");
        static const StringToken entityKey("PropertyKey");
        static const StringToken defaultEntityKey("EntityHandle");
        static const StringToken expectedKey("BoolValue");
        out.Reset();
        if (!Require(d, nestedKey, "CollidingEntityMatchesPredicate") ||
            !Require(d, layerKey, "CollidingEntityMatchesPredicate")) {
            return;
        }
        // A description nested in itself, directly or through others, would be built without
        // end; where it comes round again it makes no predicate.
        for (const IKRPropertyContainer* building : m_building) {
            if (building == &d) {
                ReportPropertyError("CollidingEntityMatchesPredicate: its \"Predicate\" holds "
                                    "the description itself; no predicate made");
                return;
            }
        }
        KRIntrusivePointer<IPredicate> nested;
        KRIntrusivePointer<IKRPropertyContainer> nestedDescription = ReadMap(d, nestedKey);
        if (nestedDescription) {
            // If the "Predicate" of d is d itself, the registry leads back to Create with the same
            // d, which is found in m_building and yields nothing. The outer call still makes its
            // predicate, with a null nested one that never matches. Popping straight after the
            // call lets one description be used twice side by side without being taken for a
            // cycle.
            m_building.push_back(&d);
            m_registry->Create(nested, *nestedDescription);
            m_building.pop_back();
        }
        // The two places are read now: a predicate made before its slot is filled keeps the null
        // for good.
        out.AssignFrom(new (std::nothrow) CollidingEntityMatchesPredicate(
            m_services.physicsPlace != nullptr ? *m_services.physicsPlace : nullptr,
            m_services.settingPlace != nullptr ? *m_services.settingPlace : nullptr,
            m_services.entities, nested.Get(), ReadInt(d, layerKey, 0),
            ReadToken(d, entityKey, defaultEntityKey), ReadBool(d, expectedKey, true)));
    }

private:
    PredicateRegistry* m_registry;
    PredicateServices m_services;
    // Addresses of the descriptions whose nested predicate is being built, outermost first.
    std::vector<const IKRPropertyContainer*> m_building;
};

} // namespace

void EntityPredicates::Register(PredicateRegistry& registry, const PredicateServices& services) {
    RegisterMapPredicates(registry, services.ids, services.random);
    registry.Register(
        "EntityMatchesBuildTag",
        std::unique_ptr<IPredicateFactory>(new (std::nothrow) BuildTagFactory(services.entities)));
    // The factory keeps the registry's address for building nested predicates, so the registry
    // must stay where it is. The services are copied, but the slots they point to must still exist
    // when predicates are made.
    registry.Register("CollidingEntityMatchesPredicate",
                      std::unique_ptr<IPredicateFactory>(
                          new (std::nothrow) CollidingFactory(&registry, services)));
}
