/*
 * Checks the message type registry on local objects: ids are handed out in sequence from a set
 * start, names and ids look each other up, and misses give 0 or the null token.
 */
#include "core/strings/StringToken.h"
#include "messages/KRMessageTypeRegistry.h"

#include <gtest/gtest.h>

namespace {

// Zeta gets 4000 and Beta 4003, so ids follow the order of registration, not the alphabet.
TEST(MessageTypeRegistry, HandsOutIdsFromTheNextIdAndLooksUpBothWays) {
    KRMessageTypeRegistry registry;
    registry.SetNextId(4000);
    const StringToken names[] = {"Zeta", "Alpha", "Mid", "Beta"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(registry.Register(names[i]), 4000 + i);
    }
    EXPECT_EQ(registry.GetNextId(), 4004);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(registry.FindIdByName(names[i]), 4000 + i) << names[i].CStr();
        EXPECT_EQ(registry.FindNameById(4000 + i), names[i]);
    }
}

TEST(MessageTypeRegistry, UnknownNamesAndIdsAnswerZeroAndTheEmptyToken) {
    KRMessageTypeRegistry registry;
    registry.SetNextId(1);
    registry.Register(StringToken("Known"));

    EXPECT_EQ(registry.FindIdByName(StringToken("Unknown")), 0);
    EXPECT_EQ(registry.FindIdByName(StringToken()), 0);
    EXPECT_EQ(registry.FindIdByName(StringToken("")), 0);
    // Names compare by exact text.
    EXPECT_EQ(registry.FindIdByName(StringToken("known")), 0);
    EXPECT_TRUE(registry.FindNameById(0).IsNull());
    // Known took id 1, so 2 is the next id to be given out and has no name yet.
    EXPECT_TRUE(registry.FindNameById(2).IsNull());
    EXPECT_TRUE(registry.FindNameById(-1).IsNull());
}

TEST(MessageTypeRegistry, ANameRegisteredAgainKeepsOneEntryWithTheLaterId) {
    KRMessageTypeRegistry registry;
    registry.SetNextId(10);
    const StringToken name("Twice");
    EXPECT_EQ(registry.Register(name), 10);
    registry.Register(StringToken("Other"));
    registry.SetNextId(50);
    // Twice had 10 and Other took 11; the second registration moves Twice to 50, and 10 then names
    // nothing.
    EXPECT_EQ(registry.Register(name), 50);

    EXPECT_EQ(registry.GetNameCount(), 2u);
    EXPECT_EQ(registry.FindIdByName(name), 50);
    EXPECT_EQ(registry.FindNameById(50), name);
    EXPECT_TRUE(registry.FindNameById(10).IsNull());
}

} // namespace
