#pragma once

#include "app/pools/FixedBlockPool.h"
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

// One pool per XML node class, each named after its class. A pool that runs dry hands out
// heap blocks instead, so that whether a document parses never depends on how many nodes
// other documents happen to hold; heap blocks go back to the heap on release.
class XMLNodePoolSet : public XMLNodePools {
public:
    explicit XMLNodePoolSet(const XMLNodePoolCapacities& capacities);
    // Nodes still out keep pointing at this set: it must outlive them. A set still active
    // leaves none active.
    ~XMLNodePoolSet() override;

    void* AllocateElement() override { return Allocate(XMLPoolKind::Element); }
    void ReleaseElement(void* block) override { Release(XMLPoolKind::Element, block); }
    void* AllocateComment() override { return Allocate(XMLPoolKind::Comment); }
    void ReleaseComment(void* block) override { Release(XMLPoolKind::Comment, block); }
    void* AllocateDeclaration() override { return Allocate(XMLPoolKind::Declaration); }
    void ReleaseDeclaration(void* block) override { Release(XMLPoolKind::Declaration, block); }
    void* AllocateUnknown() override { return Allocate(XMLPoolKind::Unknown); }
    void ReleaseUnknown(void* block) override { Release(XMLPoolKind::Unknown, block); }
    void* AllocateText() override { return Allocate(XMLPoolKind::Text); }
    void ReleaseText(void* block) override { Release(XMLPoolKind::Text, block); }
    void* AllocateAttribute() override { return Allocate(XMLPoolKind::Attribute); }
    void ReleaseAttribute(void* block) override { Release(XMLPoolKind::Attribute, block); }

    const FixedBlockPool& GetPool(XMLPoolKind kind) const;
    // Blocks of the kind now on the heap because its pool was empty.
    int32_t GetHeapBlockCount(XMLPoolKind kind) const;

private:
    static constexpr int kKindCount = 6;

    void* Allocate(XMLPoolKind kind);
    void Release(XMLPoolKind kind, void* block);

    FixedBlockPool m_pools[kKindCount];
    int32_t m_heapBlocks[kKindCount] = {};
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
