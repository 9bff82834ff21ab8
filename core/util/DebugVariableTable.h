#pragma once

#include <cstdint>

// One number the game can publish as a performance counter. Nothing is copied: the texts and
// the slot must live as long as the table. The counters point *valueSlot at the value's cell
// while they are installed and set it back to null on removal; the owner writes through the
// slot only while it is not null.
struct DebugVariable {
    const char* name = nullptr;
    const char* description = nullptr;
    int32_t** valueSlot = nullptr;
    // Power-of-ten scale the performance monitor applies to the value.
    int32_t scale = 0;
};

// Fixed table of at most 64 variables in the order of registration; entries are never
// removed. The game's table is the process-wide one behind the free functions below; other
// instances exist for tests and tools.
class DebugVariableTable {
public:
    static constexpr uint32_t kCapacity = 64;

    // False, with the table unchanged, when it is full.
    bool Register(const char* name, const char* description, int32_t** valueSlot, int32_t scale);
    uint32_t GetCount() const { return m_count; }
    // Null for an index at or beyond the count.
    const DebugVariable* Get(uint32_t index) const;

private:
    DebugVariable m_entries[kCapacity];
    uint32_t m_count = 0;
};

// The process-wide table (static storage, filled during start-up).
DebugVariableTable& GetDebugVariableTable();

bool RegisterDebugVariable(const char* name, const char* description, int32_t** valueSlot,
                           int32_t scale);
uint32_t GetDebugVariableCount();
const DebugVariable* GetDebugVariable(uint32_t index);

// The core's own variables: the string-token pool counter ("PooledStrTokens"). The
// bootstrap calls this once, before the performance counters are installed; it is not a
// static initialiser, so the order against the token table's own set-up never matters. False
// when the table had no room.
bool RegisterCoreDebugVariables(DebugVariableTable& table);
bool RegisterCoreDebugVariables();
