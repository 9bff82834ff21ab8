/*
 * Gives the pool tests a heap on top of malloc that records the label of each request and the
 * blocks still out, so that a test can tell when a pool turned to its fallback and whether
 * everything came back.
 */
#pragma once

#include "core/memory/IHeapAllocator.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

// A heap that counts what goes through it and knows which blocks it handed out.
class RecordingHeap final : public IHeapAllocator {
public:
    void* Allocate(size_t size, int32_t label) override {
        void* block = std::malloc(size);
        labels.push_back(label);
        live.insert(block);
        ++allocations;
        return block;
    }
    void Free(void* memory) override {
        // Null returns before the counter, so frees counts real blocks only.
        if (memory == nullptr) {
            return;
        }
        live.erase(memory);
        ++frees;
        std::free(memory);
    }
    int32_t GetBytesInUse() const override { return 0; }
    int32_t GetPeakBytesInUse() const override { return 0; }
    void CheckIntegrity() override {}

    std::vector<int32_t> labels;
    std::set<void*> live;
    int allocations = 0;
    int frees = 0;
};
