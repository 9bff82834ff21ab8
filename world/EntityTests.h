#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/rules/IPredicate.h"
#include "world/EntityCollection.h"

#include <cstdint>
#include <vector>

class Entity;
class IKRPropertyContainer;
class IPropertyMapOperator;
class KRPropertyValueRef;

// True when an entity's value under a key equals the expected one. A missing value equals
// only a missing expected value.
class PropertyEqualsTest final : public EntityVisitor {
public:
    // Keeps the caller's key, which must outlive the test. The test takes the holder; null
    // expects the key to be missing.
    PropertyEqualsTest(const StringToken* key, KRPropertyValueRef* expected);
    // Keeps a copy of the key.
    PropertyEqualsTest(const StringToken& key, KRPropertyValueRef* expected);
    ~PropertyEqualsTest() override;
    PropertyEqualsTest(const PropertyEqualsTest&) = delete;
    PropertyEqualsTest& operator=(const PropertyEqualsTest&) = delete;

    bool Visit(Entity* entity) override;
    bool Test(const IKRPropertyContainer& container) const;

private:
    StringToken m_ownKey;
    const StringToken* m_key;
    KRPropertyValueRef* m_expected;
};

// The same test where a selection asks for a predicate; the test is borrowed.
class PropertyEqualsPredicate final : public IPredicate {
public:
    explicit PropertyEqualsPredicate(const PropertyEqualsTest& test) : m_test(test) {}
    bool Evaluate(IKRPropertyContainer& map) override { return m_test.Test(map); }

private:
    const PropertyEqualsTest& m_test;
};

// Accepts the entities whose "AnimalFlag" is true.
class TrueFlagOperator final : public EntityVisitor {
public:
    TrueFlagOperator();
    bool Visit(Entity* entity) override { return m_test.Visit(entity); }

private:
    PropertyEqualsTest m_test;
};

// Runs an operator on every entity it visits and accepts them all.
class EntityOperatorVisitor final : public EntityVisitor {
public:
    explicit EntityOperatorVisitor(IPropertyMapOperator* op);
    ~EntityOperatorVisitor() override;
    bool Visit(Entity* entity) override;

private:
    KRIntrusivePointer<IPropertyMapOperator> m_operator;
};

// The operator held by a value (an operator object), or null.
IPropertyMapOperator* OperatorOf(const KRPropertyValueRef* holder);

// The setting's entities as the message services reach them.
class ISettingEntityAccess {
public:
    virtual ~ISettingEntityAccess() = default;
    virtual Entity* FindByGUID(uint32_t guid) = 0;
    // The first entity of that name the manager finds; empty when none.
    virtual EntityHandle FindByName(const StringToken& name) = 0;
    // Every entity once, in collection order.
    virtual void ForEach(EntityVisitor& visitor) = 0;
    virtual void Select(IPredicate& predicate, std::vector<Entity*>& out) = 0;
};

class EntityManager;

// The current setting's entity manager, read at each use; without one there are no entities.
class ManagerEntityAccess final : public ISettingEntityAccess {
public:
    explicit ManagerEntityAccess(EntityManager* manager = nullptr) : m_manager(manager) {}
    void SetManager(EntityManager* manager) { m_manager = manager; }
    EntityManager* GetManager() const { return m_manager; }

    Entity* FindByGUID(uint32_t guid) override;
    EntityHandle FindByName(const StringToken& name) override;
    void ForEach(EntityVisitor& visitor) override;
    void Select(IPredicate& predicate, std::vector<Entity*>& out) override;

private:
    EntityManager* m_manager;
};
