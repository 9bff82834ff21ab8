/*
 * Answers GUID lookups from a test's entity table, read afresh on each call, so erasing an entry
 * makes the next lookup return null; the table is borrowed and must outlive it.
 */
#pragma once

#include "input/pointer/PointerInteractionTarget.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/Entity.h"

// The world's entities by GUID, as the handlers look them up.
class TableLookup final : public IPointerEntityLookup {
public:
    explicit TableLookup(GuidEntityTable* table) : m_table(table) {}
    Entity* FindByName(const StringToken&) override { return nullptr; }
    Entity* FindByGUID(uint32_t guid) override {
        auto found = m_table->live.find(guid);
        return found != m_table->live.end() ? found->second.Get() : nullptr;
    }

private:
    GuidEntityTable* m_table;
};
