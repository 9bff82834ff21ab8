#pragma once

#include "properties/rules/PerceptionInfo.h"

#include <cstdint>

// An animal's current-by-type table: slot n points at the record chosen for perception type
// n. The records belong to the animal's perception list, which forgets a record here before
// it deletes it.
class PerceptionSlotTable final : public IPerceptionInfoContainer {
public:
    PerceptionInfo* Find(int32_t type) override { return InRange(type) ? m_slots[type] : nullptr; }
    // A type out of range changes nothing.
    void Set(int32_t type, PerceptionInfo* record) {
        if (InRange(type)) {
            m_slots[type] = record;
        }
    }
    // Empties every slot that points at the record.
    void Forget(const PerceptionInfo* record) {
        for (PerceptionInfo*& slot : m_slots) {
            if (slot == record) {
                slot = nullptr;
            }
        }
    }
    static bool InRange(int32_t type) { return type >= 0 && type < kPerceptionInfoSlotCount; }

private:
    PerceptionInfo* m_slots[kPerceptionInfoSlotCount] = {};
};
