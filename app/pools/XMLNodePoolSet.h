#pragma once

#include "app/pools/FixedBlockPool.h"
#include "app/pools/OverflowSlabs.h"
#include "core/xml/XMLNodePools.h"

#include <cstdint>

// Blocks per node class of a pool set.
struct XMLNodePoolCapacities {
    int32_t element;
    int32_t comment;
    int32_t declaration;
    int32_t unknown;
    int32_t text;
    int32_t attribute;
};

// Reading StartPC.cfg needs little; the run's set is sized for the largest documents the
// game keeps.
inline constexpr XMLNodePoolCapacities kStartupXMLNodePoolCapacities{100, 100, 100, 100, 100, 100};
inline constexpr XMLNodePoolCapacities kProcessXMLNodePoolCapacities{2000, 32, 4, 32, 1000, 5000};

// Empty overflow slabs a set keeps between documents: a property map of about 1 MB, reread,
// then takes no heap calls, while one large file leaves no more than this behind.
inline constexpr size_t kKeptXMLOverflowBytes = size_t{4} << 20;

// One pool per XML node class, each named after its class. A pool that runs dry hands out
// heap blocks instead, so that whether a document parses never depends on how many nodes
// other documents happen to hold. Those blocks are cut from slabs taken from the heap; a slab
// goes back to the heap when its blocks have all come back, unless the set keeps it empty for
// the next document (at most keptOverflowBytes of such slabs).
class XMLNodePoolSet : public XMLNodePoolsByKind {
public:
    explicit XMLNodePoolSet(const XMLNodePoolCapacities& capacities,
                            size_t keptOverflowBytes = kKeptXMLOverflowBytes);
    // Nodes still out keep pointing at this set: it must outlive them. A set still active
    // leaves none active.
    ~XMLNodePoolSet() override;

    const FixedBlockPool& GetPool(XMLPoolKind kind) const;
    // Blocks of the kind now on the heap because its pool was empty.
    int32_t GetHeapBlockCount(XMLPoolKind kind) const;
    // Bytes the set holds from the heap beyond its pools, in use or kept.
    size_t GetOverflowHeapBytes() const;

    void ReleaseBlocks(XMLPoolKind kind, void* const* blocks, size_t count) override;
    void ReleaseRun(XMLPoolKind kind, void* first, size_t count) override;

private:
    void* AllocateBlock(XMLPoolKind kind) override;
    void ReleaseBlock(XMLPoolKind kind, void* block) override;

    FixedBlockPool m_pools[kXMLPoolKindCount];
    OverflowSlabBudget m_budget;
    // Each offers its slab's fresh blocks through the set's window of its kind, which is open
    // only while the kind's pool is empty.
    OverflowSlabs m_overflow[kXMLPoolKindCount];
};

// The set that lives on the stack while the start-up configuration is read.
class StartupXMLNodePoolSet final : public XMLNodePoolSet {
public:
    StartupXMLNodePoolSet() : XMLNodePoolSet(kStartupXMLNodePoolCapacities) {}
};

// The set installed for the whole run.
class ProcessXMLNodePoolSet final : public XMLNodePoolSet {
public:
    ProcessXMLNodePoolSet() : XMLNodePoolSet(kProcessXMLNodePoolCapacities) {}
};
