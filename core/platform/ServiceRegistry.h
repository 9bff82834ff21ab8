#pragma once

#include "core/platform/ServiceDeviceTable.h"

#include <cstdint>
#include <vector>

// Services of one kind, one per slot, looked up by service id through a device table. The
// registry owns the services it holds. Main thread only.
template <typename Service>
class ServiceRegistry {
public:
    ServiceRegistry() = default;
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;
    ~ServiceRegistry() {
        for (Service* service : m_slots) {
            delete service;
        }
    }

    // The first registration sizes the slots from the table and remembers it; later calls
    // keep that table. The service that held the slot is deleted; null empties the slot. A
    // slot outside the table, or a first call without a table, deletes the service and
    // answers false, since the registry took it over either way.
    bool Register(uint32_t slot, const ServiceDeviceTable* table, Service* service) {
        if (m_table == nullptr) {
            if (table == nullptr) {
                delete service;
                return false;
            }
            m_slots.assign(table->GetSlotCount(), nullptr);
            m_table = table;
        }
        if (slot >= m_slots.size()) {
            delete service;
            return false;
        }
        Service* previous = m_slots[slot];
        m_slots[slot] = service;
        if (previous != service) {
            delete previous;
        }
        return true;
    }

    // The service in the slot that the table gives for id; null for an id the table does not
    // map and before the first registration.
    Service* Get(uint32_t id) const {
        uint32_t slot = 0;
        if (m_table == nullptr || !m_table->FindSlot(id, slot) || slot >= m_slots.size()) {
            return nullptr;
        }
        return m_slots[slot];
    }

    // Frees the slots without deleting services (their owner empties every slot first) and
    // forgets the table.
    void Clear() {
        std::vector<Service*>().swap(m_slots);
        m_table = nullptr;
    }

    const ServiceDeviceTable* GetTable() const { return m_table; }
    uint32_t GetSlotCount() const { return static_cast<uint32_t>(m_slots.size()); }

private:
    const ServiceDeviceTable* m_table = nullptr;
    std::vector<Service*> m_slots;
};
