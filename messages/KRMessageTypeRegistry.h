#pragma once

#include "core/strings/StringToken.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Message names to type ids and back. Every module registers its names at start-up, before
// anything subscribes; afterwards the table is only read. Main thread only.
class KRMessageTypeRegistry {
public:
    KRMessageTypeRegistry() = default;
    // Deleting the process-wide registry also forgets it, so the next Instance makes anew.
    virtual ~KRMessageTypeRegistry();

    KRMessageTypeRegistry(const KRMessageTypeRegistry&) = delete;
    KRMessageTypeRegistry& operator=(const KRMessageTypeRegistry&) = delete;

    // The id registered for the name; 0 when the name is unknown (0 is never handed out).
    virtual int32_t FindIdByName(const StringToken& name) const;
    // The name registered for the id; the empty token when no name has it.
    virtual const StringToken& FindNameById(int32_t id) const;

    // Hands the next id to the name and advances. A name registered before keeps its one
    // entry and takes the new id; the old id then names nothing.
    int32_t Register(const StringToken& name);

    // Each module starts numbering its names from its own base.
    void SetNextId(int32_t id) { m_nextId = id; }
    int32_t GetNextId() const { return m_nextId; }
    size_t GetNameCount() const { return m_names.size(); }

    // The process-wide registry, made (empty, next id 0) on first use.
    static KRMessageTypeRegistry& Instance();
    // Shutdown: deletes the process-wide registry, if any.
    static void DestroyInstance();

private:
    using NamePair = std::pair<StringToken, int32_t>;

    // Sorted by token identity, so lookups are binary searches on pointers.
    std::vector<NamePair> m_names;
    int32_t m_nextId = 0;
};
