#pragma once

#include <cstdint>
#include <map>

// Tells the service registries how many slots they have and which slot serves each service
// id; several ids may share one slot.
class ServiceDeviceTable {
public:
    ServiceDeviceTable() = default;
    ServiceDeviceTable(const ServiceDeviceTable&) = delete;
    ServiceDeviceTable& operator=(const ServiceDeviceTable&) = delete;
    virtual ~ServiceDeviceTable() = default;

    virtual uint32_t GetSlotCount() const = 0;

    void MapId(uint32_t id, uint32_t slot) { m_idToSlot[id] = slot; }
    // False when the id is not mapped.
    bool FindSlot(uint32_t id, uint32_t& slot) const;
    const std::map<uint32_t, uint32_t>& GetIdMap() const { return m_idToSlot; }

private:
    std::map<uint32_t, uint32_t> m_idToSlot;
};
