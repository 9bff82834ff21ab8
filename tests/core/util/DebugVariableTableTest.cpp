/*
 * Exercises a fixed-capacity table of named debug values, first on local tables and then on the
 * one shared by the process. Registration appends an entry holding a name, a description, a slot
 * address and a scale, and lookup by index gives null past the last entry. The core registration
 * is checked both with an explicit table and without one, where the free functions must show the
 * new entry.
 */
#include "core/util/DebugVariableTable.h"
#include "core/strings/StringToken.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(DebugVariableTable, KeepsEntriesInOrderAndRefusesThe65th) {
    DebugVariableTable table;
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(table.Get(0), nullptr);

    static int32_t* slots[DebugVariableTable::kCapacity + 1] = {};
    std::vector<std::string> names;
    // All names, one more than fits, are built before the first Register. The table keeps c_str()
    // addresses, which a later push_back could invalidate by reallocating the vector.
    for (uint32_t i = 0; i <= DebugVariableTable::kCapacity; ++i) {
        names.push_back("Variable" + std::to_string(i));
    }
    for (uint32_t i = 0; i < DebugVariableTable::kCapacity; ++i) {
        ASSERT_TRUE(table.Register(names[i].c_str(), "help", &slots[i], static_cast<int32_t>(i)));
    }
    EXPECT_FALSE(table.Register(names.back().c_str(), "late", &slots[64], 7));

    ASSERT_EQ(table.GetCount(), 64u);
    EXPECT_EQ(table.Get(64), nullptr);
    for (uint32_t i = 0; i < table.GetCount(); ++i) {
        const DebugVariable* entry = table.Get(i);
        ASSERT_NE(entry, nullptr);
        // The texts are kept by address, not copied.
        EXPECT_EQ(entry->name, names[i].c_str());
        EXPECT_STREQ(entry->description, "help");
        EXPECT_EQ(entry->valueSlot, &slots[i]);
        EXPECT_EQ(entry->scale, static_cast<int32_t>(i));
    }
}

TEST(DebugVariableTable, CoreRegistrationPublishesTheTokenPoolCounter) {
    DebugVariableTable table;
    ASSERT_TRUE(RegisterCoreDebugVariables(table));
    ASSERT_EQ(table.GetCount(), 1u);
    const DebugVariable& entry = *table.Get(0);
    EXPECT_STREQ(entry.name, "PooledStrTokens");
    EXPECT_STREQ(entry.description, "Number of pooled KRUStrTokens");
    EXPECT_EQ(entry.scale, -3);
    EXPECT_EQ(entry.valueSlot, StringTokenTable::PooledCounterSlot());
}

TEST(DebugVariableTable, ProcessTableIsWhatTheFreeFunctionsSee) {
    // The process table outlives a single test and may already hold entries, so positions are
    // taken relative to this count.
    const uint32_t before = GetDebugVariableCount();
    ASSERT_TRUE(RegisterCoreDebugVariables());
    ASSERT_EQ(GetDebugVariableCount(), before + 1);
    EXPECT_EQ(GetDebugVariable(before), GetDebugVariableTable().Get(before));
    EXPECT_STREQ(GetDebugVariable(before)->name, "PooledStrTokens");
    EXPECT_EQ(GetDebugVariable(before + 1), nullptr);
}
