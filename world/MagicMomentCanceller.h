#pragma once

#include <cstdint>

class ISettingEntityAccess;
class KRMessageManager;

// Ends every magic moment in the setting: each animal ("AnimalFlag" true) hears
// "MagicMomentCancelled", sent to it alone.
class MagicMomentCanceller {
public:
    MagicMomentCanceller(KRMessageManager* messages, ISettingEntityAccess* entities)
        : m_messages(messages), m_entities(entities) {}

    void Cancel();

private:
    KRMessageManager* m_messages;
    ISettingEntityAccess* m_entities;
};

// One entry of a list of tracked objects by id; the object is not owned.
struct TrackedEntityEntry {
    TrackedEntityEntry(uint32_t entryId, void* entryObject, TrackedEntityEntry* entryNext)
        : id(entryId), object(entryObject), next(entryNext) {}

    uint32_t id;
    void* object;
    TrackedEntityEntry* next;
};
