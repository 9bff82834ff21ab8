/*
 * Shows through reference counts that a value shares its token's entry: one count for each holder,
 * given up when the holder is destroyed or takes another token. Counts are measured from a base
 * read while the local token already holds the entry.
 */
#include "core/strings/StringToken.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/TokenPropertyValues.h"

#include <gtest/gtest.h>

#include <memory>

TEST(StringTokenValue, SharesTheEntryAndCountsEveryShare) {
    const StringToken cursor("CursorDefault");
    const int32_t base = cursor.GetRefCount();

    StringTokenValue value(cursor);
    EXPECT_EQ(base + 1, cursor.GetRefCount());

    // The value it already holds: no count moves.
    StringTokenValue same(cursor);
    value.Assign(same);
    // Assigning a value to itself must not drop the entry before taking it again.
    value.Assign(value);
    EXPECT_EQ(base + 2, cursor.GetRefCount());
    EXPECT_FALSE(value.NotEqual(same));

    std::unique_ptr<KRPropertyValue> clone(value.Clone());
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(base + 3, cursor.GetRefCount());
    EXPECT_FALSE(clone->NotEqual(value));
    clone.reset();
    EXPECT_EQ(base + 2, cursor.GetRefCount());

    // Another entry: the old one is let go, the new one taken.
    const StringToken story("Story_Intro");
    const int32_t storyBase = story.GetRefCount();
    value.Assign(StringTokenValue(story));
    // Only same still holds the old entry. The temporary's share of the new one ended with its
    // statement, which leaves one for value.
    EXPECT_EQ(base + 1, cursor.GetRefCount());
    EXPECT_EQ(storyBase + 1, story.GetRefCount());
    EXPECT_TRUE(value.NotEqual(same));

    // The holder form the map setters store.
    KRPropertyValueRef* holder = StringTokenValue::Create(story);
    ASSERT_NE(nullptr, holder);
    EXPECT_FALSE(holder->GetValue()->NotEqual(value));
    EXPECT_EQ(storyBase + 2, story.GetRefCount());
    KRPropertyValueRef::Delete(holder);
    EXPECT_EQ(storyBase + 1, story.GetRefCount());
}
