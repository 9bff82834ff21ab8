#pragma once

#include "core/platform/ServiceDeviceTable.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

// A device table of the given slot count with the given (id, slot) pairs; other ids unmapped.
class DeviceTableDouble final : public ServiceDeviceTable {
public:
    DeviceTableDouble(uint32_t slotCount,
                      std::initializer_list<std::pair<uint32_t, uint32_t>> idsToSlots)
        : m_slotCount(slotCount) {
        for (const auto& [id, slot] : idsToSlots) {
            MapId(id, slot);
        }
    }
    uint32_t GetSlotCount() const override { return m_slotCount; }

private:
    uint32_t m_slotCount;
};
