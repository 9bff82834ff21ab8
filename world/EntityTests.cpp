/*
 * Tests, changes and looks up entities through small visitors and an adapter over the entity
 * manager. The equality test compares the value under one key with an expected value it owns, and
 * the animal-flag visitor is that test with a fixed key and value. The adapter forwards each call
 * to its manager, or finds nothing when it has none.
 */
#include "world/EntityTests.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

namespace {

const StringToken kTestKeyAnimalFlag("AnimalFlag");

} // namespace

PropertyEqualsTest::PropertyEqualsTest(const StringToken* key, KRPropertyValueRef* expected)
    : m_key(key), m_expected(expected) {}

// The key pointer refers to this object's own member, so a memberwise copy would point into the
// original; copying is deleted.
PropertyEqualsTest::PropertyEqualsTest(const StringToken& key, KRPropertyValueRef* expected)
    : m_ownKey(key), m_key(&m_ownKey), m_expected(expected) {}

PropertyEqualsTest::~PropertyEqualsTest() {
    KRPropertyValueRef::Delete(m_expected);
}

bool PropertyEqualsTest::Visit(Entity* entity) {
    return entity != nullptr && Test(*entity);
}

bool PropertyEqualsTest::Test(const IKRPropertyContainer& container) const {
    // No key matches nothing, even when the expected value is null.
    if (m_key == nullptr) {
        return false;
    }
    return !HoldersDiffer(container.Get(*m_key), m_expected);
}

// An entity without the flag is rejected just like one holding false.
TrueFlagOperator::TrueFlagOperator()
    : m_test(kTestKeyAnimalFlag, KRPropertyValueRef::Make(new BoolPropertyValue(true))) {}

EntityOperatorVisitor::EntityOperatorVisitor(IPropertyMapOperator* op) : m_operator(op) {}

EntityOperatorVisitor::~EntityOperatorVisitor() = default;

bool EntityOperatorVisitor::Visit(Entity* entity) {
    if (entity != nullptr && m_operator) {
        m_operator->Apply(*entity);
    }
    // Also true for a null entity or a missing operator, so the result does not tell whether
    // anything was applied.
    return true;
}

IPropertyMapOperator* OperatorOf(const KRPropertyValueRef* holder) {
    if (holder == nullptr) {
        return nullptr;
    }
    const auto* op = PayloadAs<OperatorObjectValue>(holder->GetValue());
    // Null stands both for a value of another kind and for an operator value holding none.
    return op != nullptr ? op->Get() : nullptr;
}

Entity* ManagerEntityAccess::FindByGUID(uint32_t guid) {
    return m_manager != nullptr ? m_manager->GetEntities().FindByGUID(guid) : nullptr;
}

EntityHandle ManagerEntityAccess::FindByName(const StringToken& name) {
    return m_manager != nullptr ? m_manager->FindEntityByName(name) : EntityHandle();
}

void ManagerEntityAccess::ForEach(EntityVisitor& visitor) {
    if (m_manager != nullptr) {
        m_manager->ForEachEntity(visitor);
    }
}

void ManagerEntityAccess::Select(IPredicate& predicate, std::vector<Entity*>& out) {
    // Without a manager the output keeps whatever it held before; it is not cleared.
    if (m_manager != nullptr) {
        m_manager->CollectEntities(predicate, out);
    }
}
