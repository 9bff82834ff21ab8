/*
 * Checks who owns converters in a registry keyed by type code. Registered converters belong to the
 * registry and are deleted when replaced, cleared or destroyed with it, while the default passed
 * to the constructor is borrowed and answers missing keys. A counter raised by the test
 * converter's destructor makes those deletions visible.
 */
#include "properties/enums/ValueConverterRegistry.h"

#include "properties/enums/IPropertyValueConverter.h"

#include <gtest/gtest.h>

namespace {

// Counts how many of its kind are gone.
class CountedConverter final : public IPropertyValueConverter {
public:
    explicit CountedConverter(int& deleted) : m_deleted(deleted) {}
    ~CountedConverter() override { ++m_deleted; }
    KRPropertyValueRef* Convert(int32_t /*kind*/, const KRPropertyValueRef* /*source*/) override {
        return nullptr;
    }

private:
    // The counter belongs to the test and must outlive the converters, since their destructors
    // write to it.
    int& m_deleted;
};

TEST(ValueConverterRegistryTest, OwnsWhatIsRegisteredAndReplacesByKey) {
    int deleted = 0;
    {
        ValueConverterRegistry registry;
        auto* first = new CountedConverter(deleted);
        auto* second = new CountedConverter(deleted);
        auto* third = new CountedConverter(deleted);
        EXPECT_TRUE(registry.Register(40005, first));
        EXPECT_TRUE(registry.Register(16, second));
        EXPECT_EQ(registry.Find(40005), first);
        EXPECT_EQ(registry.Find(16), second);
        EXPECT_EQ(registry.Find(17), nullptr);

        // Again under its own key: kept, nothing deleted. Under another key: refused, as it
        // would be deleted twice.
        EXPECT_TRUE(registry.Register(40005, first));
        EXPECT_FALSE(registry.Register(40006, first));
        EXPECT_FALSE(registry.Register(40006, nullptr));
        EXPECT_EQ(registry.Find(40006), nullptr);
        EXPECT_EQ(deleted, 0);

        // A second registration under a key replaces the first, which goes.
        EXPECT_TRUE(registry.Register(40005, third));
        EXPECT_EQ(registry.Find(40005), third);
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(registry.Count(), 2);
    }
    // The replaced converter made it 1; second and third go with the registry, giving 3.
    EXPECT_EQ(deleted, 3);
}

TEST(ValueConverterRegistryTest, DefaultIsBorrowedAndAnswersMissingKeys) {
    int deleted = 0;
    // A local object, so the registry must not delete it.
    CountedConverter fallback(deleted);
    {
        ValueConverterRegistry registry(&fallback);
        auto* own = new CountedConverter(deleted);
        registry.Register(1, own);
        EXPECT_EQ(registry.Find(1), own);
        EXPECT_EQ(registry.Find(2), &fallback);
        registry.Clear();
        // Clear deletes the owned converter but keeps the default, which then answers key 1 as
        // well.
        EXPECT_EQ(deleted, 1);
        EXPECT_EQ(registry.Count(), 0);
        EXPECT_EQ(registry.Find(1), &fallback);
    }
    // Still 1 after the registry is gone, because fallback is destroyed only when the test
    // returns.
    EXPECT_EQ(deleted, 1);
}

} // namespace
