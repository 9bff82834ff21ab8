#pragma once

#include "core/memory/MemoryReportFormatter.h"

#include <cstddef>
#include <cstdint>

class IHeapAllocator;
class IMemoryReportSink;
class MemoryLock;

// Process-wide source of raw memory. Allocate and Free hold the manager's lock around the
// heap call; most code allocates through GetHeapAllocator directly and skips the lock.
// Labels are accepted everywhere and not recorded in this configuration, so the label
// operations below have nothing to do.
class MemoryManager {
public:
    // The heap must outlive the manager. deleteLockOnShutdown is false for the process-wide
    // manager, which keeps its lock for the frees that come after Shutdown.
    MemoryManager(IHeapAllocator& heap, bool deleteLockOnShutdown);
    virtual ~MemoryManager();

    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    // Deletes the lock when the manager was made to; from then on Allocate and Free run
    // unlocked, so only the exiting thread may still call them.
    virtual void Shutdown();

    // A size of 0 is raised to 1 so that every call yields a distinct block. Null when the
    // heap has no memory.
    virtual void* Allocate(size_t size, int32_t label);
    // Null is ignored without taking the lock.
    virtual void Free(void* memory);

    // Label bookkeeping, called by program entry ("WinMain") and the main loop.
    virtual void PushLabel(const char* /*name*/) {}
    virtual void PopLabel() {}
    virtual void MarkFrameEnd(int32_t /*label*/) {}
    virtual void MarkLoopEnd() {}
    // Program entry is done; a manager that owned its heap would report into the sink here.
    virtual void FinishEntryPoint(IMemoryReportSink& /*sink*/) {}
    // Per-frame heap check, handed to the heap allocator.
    virtual void CheckIntegrity();

    virtual IHeapAllocator* GetHeapAllocator() const { return &m_heap; }
    // Per-label figures; null, as no label is counted.
    virtual const MemoryLabelStats* GetLabelStatistics() const { return nullptr; }

    MemoryReportFormatter& GetReportFormatter() { return m_report; }

private:
    MemoryLock* m_lock;
    IHeapAllocator& m_heap;
    bool m_deleteLockOnShutdown;
    MemoryReportFormatter m_report;
};

// The process-wide manager, made on the first call over a C-heap allocator; never destroyed.
MemoryManager* GetMemoryManager();
