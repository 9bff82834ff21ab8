#include "properties/ScalarPropertyValues.h"

#include "core/memory/IHeapAllocator.h"
#include "core/memory/MemoryManager.h"

#include <cmath>

namespace {
// Allocation label of property values on the heap.
constexpr int32_t kPropertyValueLabel = 13;

IPooledValueStorage* g_pooledValueStorage = nullptr;
} // namespace

void SetPooledValueStorage(IPooledValueStorage* storage) {
    g_pooledValueStorage = storage;
}

void* ReservePooledValueStorage(int32_t size, bool pooled, void*& block, void*& place) {
    if (!pooled) {
        // Classes without pooled storage answer the header offset on a null block, as they
        // always have; callers test the block and fall back to Clone.
        block = nullptr;
        place = reinterpret_cast<void*>(static_cast<uintptr_t>(kPooledHeaderBytes));
        return place;
    }
    const size_t bytes = static_cast<size_t>(size) + static_cast<size_t>(kPooledHeaderBytes);
    block = g_pooledValueStorage != nullptr
                ? g_pooledValueStorage->Allocate(bytes)
                : GetMemoryManager()->GetHeapAllocator()->Allocate(bytes, kPropertyValueLabel);
    place = block != nullptr ? static_cast<char*>(block) + kPooledHeaderBytes : nullptr;
    return place;
}

void ReleasePooledValueStorage(void* block) {
    if (block == nullptr) {
        return;
    }
    if (g_pooledValueStorage != nullptr) {
        g_pooledValueStorage->Free(block);
    } else {
        GetMemoryManager()->GetHeapAllocator()->Free(block);
    }
}

bool Vector2PropertyValue::PayloadsDiffer(const Vector2& a, const Vector2& b) {
    return !(a.x == b.x && a.y == b.y);
}

bool Vector3PropertyValue::PayloadsDiffer(const Vector3& a, const Vector3& b) {
    return a != b;
}

bool TransformPropertyValue::PayloadsDiffer(const Matrix44& a, const Matrix44& b) {
    for (int i = 0; i < 16; ++i) {
        // Written so that a NaN element counts as a difference.
        if (!(std::fabs(a.m[i] - b.m[i]) <= kTransformTolerance)) {
            return true;
        }
    }
    return false;
}
