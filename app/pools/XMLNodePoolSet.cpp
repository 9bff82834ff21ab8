/*
 * Supplies XML node blocks by kind, each kind with a fixed pool and a slab store for what the pool
 * cannot serve. AllocateBlock tries the pool, then the store; the release methods sort blocks by
 * whether the pool owns them. While a store's window is open, fresh overflow blocks can be taken
 * through it without asking the pool, so giving back a pool block has to close it. All stores draw
 * on one budget of empty slabs.
 */
#include "app/pools/XMLNodePoolSet.h"

namespace {

size_t IndexOf(XMLPoolKind kind) {
    return static_cast<size_t>(kind);
}

} // namespace

// The byte limit is rounded down to whole slabs of 65280 bytes: 200000 gives a budget of 3 slabs
// for all kinds together, and anything under 65280 gives none. Each store gets this set's own
// window for its kind.
XMLNodePoolSet::XMLNodePoolSet(const XMLNodePoolCapacities& capacities,
                               size_t keptOverflowBytes)
    : m_pools{
          {"KRUXMLElement", XMLNodeBlockSize(XMLPoolKind::Element), capacities.element,
           kXMLNodeAlignment},
          {"KRUXMLComment", XMLNodeBlockSize(XMLPoolKind::Comment), capacities.comment,
           kXMLNodeAlignment},
          {"KRUXMLDeclaration", XMLNodeBlockSize(XMLPoolKind::Declaration),
           capacities.declaration, kXMLNodeAlignment},
          {"KRUXMLUnknown", XMLNodeBlockSize(XMLPoolKind::Unknown), capacities.unknown,
           kXMLNodeAlignment},
          {"KRUXMLText", XMLNodeBlockSize(XMLPoolKind::Text), capacities.text, kXMLNodeAlignment},
          {"KRUXMLAttribute", XMLNodeBlockSize(XMLPoolKind::Attribute), capacities.attribute,
           kXMLNodeAlignment},
      },
      m_budget{keptOverflowBytes / OverflowSlabs::kSlabBytes, 0},
      m_overflow{
          {XMLNodeBlockSize(XMLPoolKind::Element), m_budget, nullptr,
           &Window(XMLPoolKind::Element), kXMLNodeAlignment},
          {XMLNodeBlockSize(XMLPoolKind::Comment), m_budget, nullptr,
           &Window(XMLPoolKind::Comment), kXMLNodeAlignment},
          {XMLNodeBlockSize(XMLPoolKind::Declaration), m_budget, nullptr,
           &Window(XMLPoolKind::Declaration), kXMLNodeAlignment},
          {XMLNodeBlockSize(XMLPoolKind::Unknown), m_budget, nullptr,
           &Window(XMLPoolKind::Unknown), kXMLNodeAlignment},
          {XMLNodeBlockSize(XMLPoolKind::Text), m_budget, nullptr, &Window(XMLPoolKind::Text),
           kXMLNodeAlignment},
          {XMLNodeBlockSize(XMLPoolKind::Attribute), m_budget, nullptr,
           &Window(XMLPoolKind::Attribute), kXMLNodeAlignment},
      } {}

XMLNodePoolSet::~XMLNodePoolSet() {
    // Another set may have been made active since; that one stays installed.
    if (GetActiveXMLNodePools() == this) {
        SetActiveXMLNodePools(nullptr);
    }
}

const FixedBlockPool& XMLNodePoolSet::GetPool(XMLPoolKind kind) const {
    return m_pools[IndexOf(kind)];
}

int32_t XMLNodePoolSet::GetHeapBlockCount(XMLPoolKind kind) const {
    return static_cast<int32_t>(m_overflow[IndexOf(kind)].GetBlocksOut());
}

size_t XMLNodePoolSet::GetOverflowHeapBytes() const {
    size_t bytes = 0;
    for (const OverflowSlabs& overflow : m_overflow) {
        bytes += overflow.GetHeapBytes();
    }
    return bytes;
}

void* XMLNodePoolSet::AllocateBlock(XMLPoolKind kind) {
    const size_t index = IndexOf(kind);
    if (void* block = m_pools[index].Allocate()) {
        return block;
    }
    return m_overflow[index].Allocate();
}

void XMLNodePoolSet::ReleaseBlocks(XMLPoolKind kind, void* const* blocks, size_t count) {
    const size_t index = IndexOf(kind);
    // The first listed goes back last: the pool's free list hands it out first.
    m_overflow[index].ReleaseList(blocks, count, m_pools[index]);
}

void XMLNodePoolSet::ReleaseRun(XMLPoolKind kind, void* first, size_t count) {
    // Without this return, count - 1 further down would wrap round to the largest size_t.
    if (count == 0) {
        return;
    }
    const size_t index = IndexOf(kind);
    FixedBlockPool& pool = m_pools[index];
    const size_t step = BlockStep(kind);
    auto* base = static_cast<unsigned char*>(first);
    // The whole byte range is tested, not just its first block, since a run can start outside the
    // pool and end in it. Only a run that touches no pool memory goes to the store in one call.
    if (!pool.Overlaps(base, base + count * step)) {
        m_overflow[index].ReleaseRun(first, count);
        return;
    }
    // The pool serves first again: its window of overflow blocks closes.
    m_overflow[index].CloseWindow();
    // The pool's blocks lie in one array, so owning the first and last block of the run means
    // owning those between, provided both sides count in the same step. For 4 blocks the loop
    // frees offsets 3, 2, 1 and 0 times step, which leaves the first block on top of the free
    // list.
    if (step == pool.GetBlockSize() && pool.Owns(first) && pool.Owns(base + (count - 1) * step)) {
        for (size_t i = count; i-- > 0;) {
            pool.Free(base + i * step);
        }
        return;
    }
    // A run that reaches past the array: block by block, last first.
    XMLNodePools::ReleaseRun(kind, first, count);
}

void XMLNodePoolSet::ReleaseBlock(XMLPoolKind kind, void* block) {
    if (block == nullptr) {
        return;
    }
    const size_t index = IndexOf(kind);
    FixedBlockPool& pool = m_pools[index];
    if (pool.Owns(block)) {
        // The pool serves first again: its window of overflow blocks closes.
        m_overflow[index].CloseWindow();
        pool.Free(block);
        return;
    }
    // The store reports a block that is not in use and leaves it alone; its answer is dropped
    // here, so the caller does not learn of it.
    m_overflow[index].Release(block);
}
