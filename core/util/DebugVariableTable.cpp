/*
 * Appends named counters to a fixed array and hands them back by index. The free functions forward
 * to one process-wide instance, while core registration takes the table as a parameter, so it can
 * fill another instance as well.
 */
#include "core/util/DebugVariableTable.h"

#include "core/strings/StringToken.h"

namespace {

// Constant-initialised, so registration works at any point of start-up.
constinit DebugVariableTable g_table;

} // namespace

bool DebugVariableTable::Register(const char* name, const char* description, int32_t** valueSlot,
                                  int32_t scale) {
    // Checked before anything is written: the 64th call fills the last entry, the 65th fails.
    // Names are not compared, so registering one twice takes two entries.
    if (m_count >= kCapacity) {
        return false;
    }
    DebugVariable& entry = m_entries[m_count];
    entry.name = name;
    entry.description = description;
    entry.valueSlot = valueSlot;
    entry.scale = scale;
    ++m_count;
    return true;
}

const DebugVariable* DebugVariableTable::Get(uint32_t index) const {
    return index < m_count ? &m_entries[index] : nullptr;
}

DebugVariableTable& GetDebugVariableTable() {
    return g_table;
}

bool RegisterDebugVariable(const char* name, const char* description, int32_t** valueSlot,
                           int32_t scale) {
    return g_table.Register(name, description, valueSlot, scale);
}

uint32_t GetDebugVariableCount() {
    return g_table.GetCount();
}

const DebugVariable* GetDebugVariable(uint32_t index) {
    return g_table.Get(index);
}

bool RegisterCoreDebugVariables(DebugVariableTable& table) {
    // With a scale of -3 the value is multiplied by 0.001, so 5000 pooled tokens show as 5.
    return table.Register("PooledStrTokens", "Number of pooled KRUStrTokens",
                          StringTokenTable::PooledCounterSlot(), -3);
}

bool RegisterCoreDebugVariables() {
    return RegisterCoreDebugVariables(g_table);
}
