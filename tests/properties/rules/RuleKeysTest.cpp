/*
 * Checks that the rule key constants behave as interned tokens: the table has no duplicates, a
 * constant equals a token made elsewhere from the same text, and an entry lives until its last
 * holder lets go. The release test works on counts shared by the whole process, so it compares
 * with values taken beforehand instead of fixed numbers.
 */
#include "properties/rules/RuleKeys.h"

#include "core/strings/GlobalTokens.h"
#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(RuleKeys, TheTableHoldsEveryTextOnceWithItsExactCase) {
    const StringToken* const* table = RuleKeyTable();
    std::set<const StringTokenEntry*> entries;
    for (int i = 0; i < kRuleKeyCount; ++i) {
        ASSERT_NE(table[i], nullptr);
        EXPECT_FALSE(table[i]->IsEmpty()) << i;
        entries.insert(table[i]->GetEntry());
    }
    // The set holds entry addresses, so two slots with the same text would fall together and the
    // size would drop below 114.
    EXPECT_EQ(114u, entries.size());
    EXPECT_STREQ("ActionList", table[0]->CStr());
    EXPECT_STREQ("ZooName", table[kRuleKeyCount - 1]->CStr());
    EXPECT_STREQ("destKey", kRuleKeyDestKey.CStr());
    EXPECT_STREQ("highlightMaterial", kRuleKeyHighlightMaterial.CStr());
    EXPECT_EQ(0u, kNullEntityHandle.GetId());
}

TEST(RuleKeys, EqualTextsFromAnyModuleOrFromDataAreOneTokenAndCaseCounts) {
    // Another module's constant of the same text.
    EXPECT_EQ(kTokenVal, kRuleKeyVal);
    // Texts interned at run time, as data files give them.
    EXPECT_EQ(StringToken(KRString("zero")), kRuleKeyZero);
    // Joined at run time, so the characters lie at another address than the constant's literal and
    // equality has to come from interning.
    const std::string read = std::string("Transient") + "EntityHandle";
    EXPECT_EQ(StringToken(read.c_str()), kRuleKeyTransientEntityHandle);

    EXPECT_NE(StringToken("Key"), kRuleKeyKey);
    EXPECT_NE(StringToken("Zero"), kRuleKeyZero);
}

TEST(RuleKeys, ReleasingAConstantFreesItsEntryOnlyWhenNothingElseHoldsIt) {
    const size_t before = StringTokenTable::EntryCount();
    {
        // Two constants of one text, as two modules keep them.
        StringToken first("RuleKeysTestOnlyText");
        StringToken second("RuleKeysTestOnlyText");
        EXPECT_EQ(before + 1, StringTokenTable::EntryCount());
        EXPECT_EQ(2, second.GetRefCount());
        // first is still destroyed at the end of the block, after this release, and the count must
        // then be back at exactly before.
        first.Release();
        EXPECT_EQ(before + 1, StringTokenTable::EntryCount());
        EXPECT_STREQ("RuleKeysTestOnlyText", second.CStr());
    }
    EXPECT_EQ(before, StringTokenTable::EntryCount());

    // A constant's entry shared with a token of data survives that token.
    const int32_t held = kRuleKeyZooName.GetRefCount();
    {
        StringToken fromData("ZooName");
        EXPECT_EQ(held + 1, kRuleKeyZooName.GetRefCount());
    }
    EXPECT_EQ(held, kRuleKeyZooName.GetRefCount());
    EXPECT_STREQ("ZooName", kRuleKeyZooName.CStr());
}
