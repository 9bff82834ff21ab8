/*
 * Checks the adapter that lets an entity operation run as a property-map operator. The wrapper
 * owns its operation: when the last reference to the wrapper goes, the operation is deleted, which
 * a counter passed in by the test records. Applying it hands on the same map object and returns
 * true, or false when it wraps nothing.
 */
#include "properties/rules/EntityOperatorWrapper.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/rules/RuleObjectValues.h"

#include <gtest/gtest.h>

namespace {

class CountingOperation final : public IEntityOperation {
public:
    explicit CountingOperation(int* deaths) : m_deaths(deaths) {}
    ~CountingOperation() override { ++*m_deaths; }
    void Apply(IKRPropertyContainer& container) override {
        seen = &container;
        ++calls;
    }
    IKRPropertyContainer* seen = nullptr;
    int calls = 0;

private:
    int* m_deaths;
};

} // namespace

TEST(EntityOperatorWrapper, PassesTheMapOnAndAnswersTrueOnlyWithAnOperation) {
    int deaths = 0;
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    {
        auto* operation = new CountingOperation(&deaths);
        KRIntrusivePointer<EntityOperatorWrapper> wrapper(new EntityOperatorWrapper(operation));
        EXPECT_EQ(KRPropertyType::EntityOperator, wrapper->TypeCode());
        EXPECT_TRUE(wrapper->Apply(*map));
        EXPECT_EQ(1, operation->calls);
        EXPECT_EQ(map.Get(), operation->seen);

        // Values share the wrapper: a clone outlives the holder it was made from.
        KRPropertyValueRef* holder = OperatorObjectValue::MakeHandle(wrapper.Get());
        KRPropertyValueRef* clone = KRPropertyValueRef::Clone(holder);
        KRPropertyValueRef::Delete(holder);
        // From here the clone holds the last reference, so the operation must still be alive;
        // deleting the clone brings the count to exactly 1.
        wrapper.Reset();
        EXPECT_EQ(0, deaths);
        KRPropertyValueRef::Delete(clone);
    }
    EXPECT_EQ(1, deaths);

    EntityOperatorWrapper empty(nullptr);
    EXPECT_FALSE(empty.Apply(*map));
}
