#include "properties/util/DefaultPropertyMap.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

// The default map is made once per process, so its whole life is one test.
TEST(DefaultPropertyMap, SharedUntilReleasedAndNeverMadeAgain) {
    KRIntrusivePointer<KRPropertyMap> first;
    GetDefaultPropertyMap(first);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->IsEmpty());
    EXPECT_EQ(first->GetName(), UnicodeStringToken(u"propertyMap"));

    KRIntrusivePointer<KRPropertyMap> second;
    GetDefaultPropertyMap(second);
    EXPECT_EQ(second.Get(), first.Get());
    // Two of ours and the process's own.
    EXPECT_EQ(first->GetRefCount(), 3);

    second.Reset();
    ReleaseDefaultPropertyMap();
    // A holder keeps the map alive past the release.
    EXPECT_EQ(first->GetRefCount(), 1);
    ReleaseDefaultPropertyMap();
    EXPECT_EQ(first->GetRefCount(), 1);

    KRIntrusivePointer<KRPropertyMap> later(first);
    GetDefaultPropertyMap(later);
    EXPECT_FALSE(later);
}
