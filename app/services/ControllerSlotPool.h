#pragma once

#include <cstdint>
#include <deque>
#include <map>

class IMemoryReportSink;

// The eight controller ids (4 to 11) that entity controllers hold while they run, by key.
class ControllerSlotPool {
public:
    static constexpr int32_t kFirstId = 4;
    static constexpr int32_t kIdCount = 8;
    static constexpr int32_t kNoId = -1;

    // The log (not owned, may be null) hears of refused requests.
    explicit ControllerSlotPool(IMemoryReportSink* log = nullptr);

    // A free id mapped to the key; -1, and a line in the log, when all eight are out. A key
    // that already holds an id keeps it.
    int32_t Acquire(uint32_t key);
    // The key's id goes back to the end of the free list; an unknown key changes nothing.
    void Release(uint32_t key);
    // The key's id, or -1.
    int32_t Lookup(uint32_t key) const;
    int32_t FreeCount() const { return static_cast<int32_t>(m_free.size()); }

private:
    IMemoryReportSink* m_log;
    std::deque<int32_t> m_free;
    std::map<uint32_t, int32_t> m_taken;
};
