/*
 * Gives the XML tests their shared tools: node pools that count and check their blocks, a stream
 * in memory with adjustable failures, and helpers to print, compare and copy. A test installs
 * CountingPools through an XMLNodePoolScope, and the pools must outlive the nodes taken from them,
 * because their destructor expects the blocks back. PrintToStream collects its text in a
 * MemoryStream while PrintToString goes through a KRString, so the two routes can be held against
 * each other. TreeDifference walks two trees in step and names the path of the first mismatch.
 */
#pragma once

#include "core/strings/KRString.h"
#include "core/util/IKRStream.h"
#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLCData.h"
#include "core/xml/KRUXMLDeclaration.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLNode.h"
#include "core/xml/XMLNodePools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace xmltest {

// A pool set of fixed capacity per pool, as the start-up builds them: free lists of blocks
// sized for their kind. It counts what it hands out and notices blocks that are not its own.
class CountingPools final : public XMLNodePoolsByKind {
public:
    // The capacity counts blocks, not bytes, and applies to each kind separately. All storage is
    // allocated here, so a pool never grows later.
    explicit CountingPools(uint32_t capacity) {
        for (int k = 0; k < kXMLPoolKindCount; ++k) {
            m_pools[k].Init(static_cast<XMLPoolKind>(k), capacity);
        }
    }
    // Nodes from these pools must be gone before this runs. A block still out is a non-fatal
    // failure that names the pool's index. Blocks set aside by Exhaust count as returned, so no
    // Refill is needed first.
    ~CountingPools() override {
        for (int k = 0; k < kXMLPoolKindCount; ++k) {
            EXPECT_EQ(m_pools[k].InUse(), 0u) << "blocks of pool " << k << " still out";
        }
    }

    uint32_t InUse(XMLPoolKind kind) const { return Pool(kind).InUse(); }
    uint32_t InUse() const {
        uint32_t total = 0;
        for (const FreeList& pool : m_pools) {
            total += pool.InUse();
        }
        return total;
    }
    // Counts successful allocations since construction: a request that finds the pool empty is not
    // included, and releases do not lower the number.
    uint32_t Allocations(XMLPoolKind kind) const { return Pool(kind).allocations; }
    // Blocks given back one at a time, and calls that gave back several at once.
    uint32_t SingleReleases() const { return m_singles; }
    // Counts calls, not blocks: a batch of ten raises this by one and leaves SingleReleases as it
    // was.
    uint32_t BatchReleases() const { return m_batches; }
    // Blocks given back here that some other pool (or the heap) handed out.
    uint32_t ForeignReleases() const { return m_foreign; }
    // Empties a pool's free list so that it is exhausted now.
    void Exhaust(XMLPoolKind kind) {
        // The blocks move to the hidden list and are not handed out, so InUse and the allocation
        // count stay the same. A block released afterwards goes to the free list and can be
        // allocated again, so the pool stays exhausted only until then.
        auto& pool = Pool(kind);
        pool.hidden.insert(pool.hidden.end(), pool.free.begin(), pool.free.end());
        pool.free.clear();
    }
    void Refill(XMLPoolKind kind) {
        // The restored blocks go behind those released in the meantime. AllocateBlock takes from
        // the back, so the restored ones are handed out first.
        auto& pool = Pool(kind);
        pool.free.insert(pool.free.end(), pool.hidden.begin(), pool.hidden.end());
        pool.hidden.clear();
    }

private:
    // A block is either in free, in hidden or out with a node. InUse works out the last group from
    // the capacity and keeps no counter of its own.
    struct FreeList {
        void Init(XMLPoolKind kind, uint32_t count) {
            // Rounds the block size up to a multiple of the strictest ordinary alignment, so that
            // every block starts aligned. With an alignment of 16, a 40-byte block takes (40 + 15)
            // / 16 * 16 = 48 bytes, and a 48-byte block stays at 48.
            stride = (XMLNodeBlockSize(kind) + alignof(std::max_align_t) - 1) /
                     alignof(std::max_align_t) * alignof(std::max_align_t);
            capacity = count;
            // Allocating max_align_t elements instead of bytes aligns the first block. The
            // division rounds down, so the extra element covers any remainder.
            storage.reset(new std::max_align_t[(stride * count) / sizeof(std::max_align_t) + 1]);
            // Filled from the last block to the first, so a new pool hands out block 0 first:
            // three blocks are stored as 2, 1, 0 and taken from the back. Using i - 1 lets the
            // unsigned counter stop at zero without wrapping.
            for (uint32_t i = count; i > 0; --i) {
                free.push_back(Block(i - 1));
            }
        }
        void* Block(uint32_t i) const {
            return reinterpret_cast<unsigned char*>(storage.get()) +
                   static_cast<size_t>(i) * stride;
        }
        // Accepts only the exact start of a block: with a stride of 48, offset 96 is block 2,
        // while offset 100 is refused. The range is tested first, so the offset is taken only for
        // pointers inside the storage.
        bool Owns(const void* block) const {
            const auto* first = reinterpret_cast<const unsigned char*>(storage.get());
            const auto* p = static_cast<const unsigned char*>(block);
            return p >= first && p < first + static_cast<size_t>(capacity) * stride &&
                   static_cast<size_t>(p - first) % stride == 0;
        }
        uint32_t InUse() const {
            return capacity - static_cast<uint32_t>(free.size() + hidden.size());
        }

        size_t stride = 0;
        uint32_t capacity = 0;
        uint32_t allocations = 0;
        std::unique_ptr<std::max_align_t[]> storage;
        std::vector<void*> free;
        std::vector<void*> hidden;
    };

    // The kind serves directly as the index, matching the numbering that the constructor passes to
    // Init.
    FreeList& Pool(XMLPoolKind kind) { return m_pools[static_cast<int>(kind)]; }
    const FreeList& Pool(XMLPoolKind kind) const { return m_pools[static_cast<int>(kind)]; }

    void* AllocateBlock(XMLPoolKind kind) override {
        FreeList& pool = Pool(kind);
        // Null reports an exhausted pool, and the allocation count is left alone.
        if (pool.free.empty()) {
            return nullptr;
        }
        void* block = pool.free.back();
        pool.free.pop_back();
        ++pool.allocations;
        // Stale contents must not matter to a new node.
        std::memset(block, 0xA5, pool.stride);
        return block;
    }
    // The flag is up while the base class works, so blocks it passes on to ReleaseBlock are not
    // counted as single releases. It has to come down again, or later single releases would go
    // uncounted.
    void ReleaseBlocks(XMLPoolKind kind, void* const* blocks, size_t count) override {
        ++m_batches;
        m_inBatch = true;
        XMLNodePoolsByKind::ReleaseBlocks(kind, blocks, count);
        m_inBatch = false;
    }
    void ReleaseBlock(XMLPoolKind kind, void* block) override {
        if (!m_inBatch) {
            ++m_singles;
        }
        FreeList& pool = Pool(kind);
        // A foreign block is counted but neither overwritten nor put on the free list, since its
        // size and owner are unknown here.
        if (!pool.Owns(block)) {
            ++m_foreign;
            return;
        }
        // Differs from the pattern written on allocation, so released memory can be told from
        // fresh memory, and a read through a stale pointer finds 0x5A bytes instead of believable
        // old values.
        std::memset(block, 0x5A, pool.stride);
        pool.free.push_back(block);
    }

    FreeList m_pools[kXMLPoolKindCount];
    uint32_t m_foreign = 0;
    uint32_t m_singles = 0;
    uint32_t m_batches = 0;
    bool m_inBatch = false;
};

// A stream into memory; it can be made to take only part of each write, or nothing once a
// byte budget is spent, and to refuse seeking.
class MemoryStream final : public IKRStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::string bytes) : m_bytes(std::move(bytes)) {}

    bool IsOpen() const override { return m_open; }
    uint32_t Read(void* destination, uint32_t count) override {
        // The subtraction cannot wrap, because the position never passes the end: Read advances by
        // at most what is left, Write moves to the end and Seek clamps. At the end the result is
        // 0.
        const uint32_t n =
            std::min<uint32_t>(count, static_cast<uint32_t>(m_bytes.size()) - m_position);
        // With a chunk of 30, a caller that wants 100 bytes gets 30, 30, 30 and 10, so it has to
        // loop.
        const uint32_t given = std::min(n, m_readChunk);
        std::memcpy(destination, m_bytes.data() + m_position, given);
        m_position += given;
        return given;
    }
    // Appends at the end wherever the position stands, and counts the call even when no byte is
    // taken. It does not look at m_open, so an empty buffer on a closed stream shows that the
    // caller checked IsOpen itself.
    uint32_t Write(const void* source, uint32_t count) override {
        ++m_writes;
        // With a budget of 5, writes of 3 and 5 bytes take 3 and then 2, and later ones take 0.
        // The returned count is the only sign of the shortfall.
        const uint32_t n = std::min(count, m_writeBudget);
        m_writeBudget -= n;
        m_bytes.append(static_cast<const char*>(source), n);
        m_position = static_cast<uint32_t>(m_bytes.size());
        return n;
    }
    bool Seek(int32_t offset, int32_t origin) override {
        if (!m_seekable) {
            return false;
        }
        // An origin other than begin or end counts from the current position. The sum is made in
        // 64 bits so that it may go below zero before the clamp: from position 2, an offset of -5
        // gives -3 and lands on 0. A clamped seek still answers true.
        const int64_t base = origin == kSeekBegin ? 0
                             : origin == kSeekEnd ? static_cast<int64_t>(m_bytes.size())
                                                  : m_position;
        m_position = static_cast<uint32_t>(
            std::clamp<int64_t>(base + offset, 0, static_cast<int64_t>(m_bytes.size())));
        return true;
    }
    uint32_t Tell() override { return m_position; }
    void Close() override { m_open = false; }
    uint32_t Size() override { return static_cast<uint32_t>(m_bytes.size()); }
    // Points into the string's own buffer, so a later Write may leave the pointer dangling.
    uint8_t* Data() override { return reinterpret_cast<uint8_t*>(m_bytes.data()); }

    const std::string& Bytes() const { return m_bytes; }
    uint32_t Writes() const { return m_writes; }

    bool m_open = true;
    bool m_seekable = true;
    uint32_t m_readChunk = UINT32_MAX;
    uint32_t m_writeBudget = UINT32_MAX;

private:
    std::string m_bytes;
    uint32_t m_position = 0;
    uint32_t m_writes = 0;
};

// Passing the length along with the pointer keeps bytes after an embedded NUL in the comparison.
inline std::string PrintToString(const KRUXMLNode& node, uint32_t depth = 0) {
    KRString out;
    node.Print(out, depth);
    return std::string(out.CStr(), out.GetLength());
}

// Calls the node directly, so no byte order mark is added. If printing fails, the failure is
// recorded and the bytes written so far are still returned.
inline std::string PrintToStream(const KRUXMLNode& node, uint32_t depth = 0) {
    MemoryStream stream;
    EXPECT_TRUE(node.PrintTo(stream, depth));
    return stream.Bytes();
}

// Structural equality: kinds, values (tokens by identity), attributes in order, CDATA bytes,
// declaration values and children. Answers where the trees first differ, "" when they match.
inline std::string TreeDifference(const KRUXMLNode& a, const KRUXMLNode& b,
                                  const std::string& path = "/") {
    // Kinds are compared first because the casts further down take both nodes to the class that
    // a's kind implies.
    if (a.GetKind() != b.GetKind()) {
        return path + ": kind " + std::to_string(a.GetKind()) + " vs " +
               std::to_string(b.GetKind());
    }
    if (a.GetValue() != b.GetValue()) {
        return path + ": value '" + a.Value() + "' vs '" + b.Value() + "'";
    }
    // Equal counts let the loop below index b's attributes with a's range.
    if (a.GetAttributeCount() != b.GetAttributeCount()) {
        return path + ": attribute count";
    }
    for (uint32_t i = 0; i < a.GetAttributeCount(); ++i) {
        const KRUXMLAttribute* x = a.GetAttribute(i);
        const KRUXMLAttribute* y = b.GetAttribute(i);
        if (x->GetName() != y->GetName() || x->GetValue() != y->GetValue()) {
            return path + ": attribute " + std::to_string(i) + " " + x->Name() + "='" + x->Value() +
                   "' vs " + y->Name() + "='" + y->Value() + "'";
        }
    }
    if (a.GetKind() == KRUXMLNode::kCData) {
        const auto& x = static_cast<const KRUXMLCData&>(a);
        const auto& y = static_cast<const KRUXMLCData&>(b);
        // Lengths are compared before the bytes, so memcmp stays within both sections, and empty
        // sections skip it whatever their data pointers are.
        if (x.GetLength() != y.GetLength() ||
            (x.GetLength() != 0 && std::memcmp(x.GetData(), y.GetData(), x.GetLength()) != 0)) {
            return path + ": CDATA bytes";
        }
    }
    if (a.GetKind() == KRUXMLNode::kDeclaration) {
        const auto& x = static_cast<const KRUXMLDeclaration&>(a);
        const auto& y = static_cast<const KRUXMLDeclaration&>(b);
        if (x.Version().GetValue() != y.Version().GetValue() ||
            x.Encoding().GetValue() != y.Encoding().GetValue() ||
            x.Standalone().GetValue() != y.Standalone().GetValue()) {
            return path + ": declaration";
        }
    }
    const KRUXMLNode* x = a.FirstChild();
    const KRUXMLNode* y = b.FirstChild();
    // Runs on while either side has a child, so a surplus child is reported too. Each level adds
    // an index to the path: the second child of the first top-level node is "/0/1/".
    for (int i = 0; x != nullptr || y != nullptr; ++i) {
        const std::string child = path + std::to_string(i) + "/";
        if (x == nullptr || y == nullptr) {
            return child + ": child count";
        }
        std::string difference = TreeDifference(*x, *y, child);
        if (!difference.empty()) {
            return difference;
        }
        x = x->NextSibling();
        y = y->NextSibling();
    }
    return {};
}

// A copy of text in a heap block of exactly its size (with the NUL), so that AddressSanitizer
// reports any read past the terminator.
inline std::unique_ptr<char[]> ExactCopy(const std::string& text, size_t length) {
    // A length below the text's size gives a truncated copy. It must not be larger, since memcpy
    // reads that many bytes from the text.
    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), text.data(), length);
    copy[length] = '\0';
    return copy;
}

} // namespace xmltest
