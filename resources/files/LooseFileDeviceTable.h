#pragma once

#include "core/platform/ServiceDeviceTable.h"

#include <cstdint>

// The game's device table: every storage id shares the one slot of loose-file services.
class LooseFileDeviceTable final : public ServiceDeviceTable {
public:
    static constexpr uint32_t kStorageIdCount = 7;

    LooseFileDeviceTable() {
        for (uint32_t id = 0; id < kStorageIdCount; ++id) {
            MapId(id, 0);
        }
    }
    uint32_t GetSlotCount() const override { return 1; }
};
