/*
 * Lends the ids 4 to 11 to keys. An id sits either in m_free or in m_taken, and Acquire and
 * Release move it between the two.
 */
#include "app/services/ControllerSlotPool.h"

#include "core/memory/IMemoryReportSink.h"

#include <cstdio>

ControllerSlotPool::ControllerSlotPool(IMemoryReportSink* log) : m_log(log) {
    for (int32_t i = 0; i < kIdCount; ++i) {
        m_free.push_back(kFirstId + i);
    }
}

int32_t ControllerSlotPool::Acquire(uint32_t key) {
    if (const auto found = m_taken.find(key); found != m_taken.end()) {
        return found->second;
    }
    if (m_free.empty()) {
        if (m_log != nullptr) {
            char line[96];
            std::snprintf(line, sizeof(line), "No free controller slot for key %u.", key);
            m_log->Write(line);
            m_log->EndLine();
        }
        return kNoId;
    }
    const int32_t id = m_free.front();
    m_free.pop_front();
    m_taken.emplace(key, id);
    return id;
}

void ControllerSlotPool::Release(uint32_t key) {
    const auto found = m_taken.find(key);
    if (found == m_taken.end()) {
        return;
    }
    // Acquire takes from the front, so an id put back here waits behind those already free: with a
    // fresh pool, a key that gets 4 and releases it leaves 5 for the next new key.
    m_free.push_back(found->second);
    m_taken.erase(found);
}

int32_t ControllerSlotPool::Lookup(uint32_t key) const {
    const auto found = m_taken.find(key);
    return found != m_taken.end() ? found->second : kNoId;
}
