#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "properties/rules/IPropertyMapOperator.h"

class IKRPropertyContainer;

// An operation of the world's on an entity's properties, shared by counted reference.
class IEntityOperation : public KRURefCounted {
public:
    ~IEntityOperation() override = default;
    virtual void Apply(IKRPropertyContainer& container) = 0;
};

// 26 "EntityOperator": lets a world operation stand where a property-map operator is
// expected. It answers true once the operation has run; without one it does nothing and
// answers false.
class EntityOperatorWrapper final : public IPropertyMapOperator {
public:
    explicit EntityOperatorWrapper(IEntityOperation* operation) : m_operation(operation) {}

    bool Apply(IKRPropertyContainer& container) override {
        if (!m_operation) {
            return false;
        }
        // The operation may drop the last outside reference to this wrapper.
        KRIntrusivePointer<IEntityOperation> keep(m_operation);
        keep->Apply(container);
        return true;
    }
    int32_t TypeCode() const override { return KRPropertyType::EntityOperator; }
    IEntityOperation* GetOperation() const { return m_operation.Get(); }

private:
    KRIntrusivePointer<IEntityOperation> m_operation;
};
