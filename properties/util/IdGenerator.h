#pragma once

#include "core/util/IIdSource.h"
#include "properties/util/IPropertyPersistent.h"

#include <cstdint>

// Hands out 32-bit ids counting up from base + 1 and keeps its position under "NextGUID" in
// a saved property map, so that ids handed out before a save are never handed out again.
// The counter wraps after 2^32 ids.
class IdGenerator final : public IIdSource, public IPropertyPersistent {
public:
    explicit IdGenerator(uint32_t base) : m_next(base + 1), m_base(base) {}

    uint32_t NextId() override { return m_next++; }

    // With present, next becomes the saved "NextGUID" (unchanged when the key is absent or
    // holds no unsigned number); without it, the generator starts again at base + 1.
    void Load(const IKRPropertyContainer* map, bool present) override;
    // Stores next under "NextGUID", replacing what was there.
    void Save(IKRPropertyContainer* map) const override;

    uint32_t PeekNextId() const { return m_next; }
    uint32_t GetBase() const { return m_base; }

private:
    uint32_t m_next;
    uint32_t m_base;
};
