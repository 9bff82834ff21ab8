/*
 * Looks an id up without adding it; on a miss, slot keeps its value.
 */
#include "core/platform/ServiceDeviceTable.h"

bool ServiceDeviceTable::FindSlot(uint32_t id, uint32_t& slot) const {
    const auto it = m_idToSlot.find(id);
    if (it == m_idToSlot.end()) {
        return false;
    }
    slot = it->second;
    return true;
}
