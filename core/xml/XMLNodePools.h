#pragma once

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>

// The pools of a set, in the order of its operations.
enum class XMLPoolKind : uint32_t { Element, Comment, Declaration, Unknown, Text, Attribute };
inline constexpr int kXMLPoolKindCount = 6;

// The alignment every node class needs, and so every block.
inline constexpr size_t kXMLNodeAlignment = alignof(void*);

// Fresh blocks of one kind that a set lets a parse take one after another without calling it:
// [next, limit), step bytes apart. A set without such blocks leaves next == limit; step is the
// distance between neighbouring blocks of the kind's pool, 0 when they have none.
struct XMLBlockWindow {
    unsigned char* next = nullptr;
    unsigned char* limit = nullptr;
    size_t step = 0;
};

// A set of fixed-size pools that XML nodes and attributes take their memory from, so that the
// burst of parsing at start-up and the steady state of the game can use different pools.
// Allocate answers null when the pool is exhausted; release takes back a block that the same
// pool handed out. Blocks hold at least XMLNodeBlockSize bytes of their kind and are aligned
// to at least kXMLNodeAlignment. Nothing allocates from the comment pool:
// comments are never kept as nodes. Main thread only.
class XMLNodePools {
public:
    XMLNodePools() = default;
    XMLNodePools(const XMLNodePools&) = delete;
    XMLNodePools& operator=(const XMLNodePools&) = delete;
    virtual ~XMLNodePools() = default;

    virtual void* AllocateElement() = 0;
    virtual void ReleaseElement(void* block) = 0;
    virtual void* AllocateComment() = 0;
    virtual void ReleaseComment(void* block) = 0;
    virtual void* AllocateDeclaration() = 0;
    virtual void ReleaseDeclaration(void* block) = 0;
    virtual void* AllocateUnknown() = 0;
    virtual void ReleaseUnknown(void* block) = 0;
    virtual void* AllocateText() = 0;
    virtual void ReleaseText(void* block) = 0;
    virtual void* AllocateAttribute() = 0;
    virtual void ReleaseAttribute(void* block) = 0;

    // The operation of the kind, in one call for sets that serve every kind alike.
    virtual void* AllocateBlock(XMLPoolKind kind);
    virtual void ReleaseBlock(XMLPoolKind kind, void* block);
    // Gives back count blocks of the kind at once, as a document does when its tree goes. They
    // are listed in the order they were handed out; a set with a free list hands them out in
    // that order again, so that the next document lies in memory as this one did.
    virtual void ReleaseBlocks(XMLPoolKind kind, void* const* blocks, size_t count);
    // Gives back count blocks of the kind that lie BlockStep(kind) bytes apart from first on,
    // handed out in address order, as ReleaseBlocks would give back their list.
    virtual void ReleaseRun(XMLPoolKind kind, void* first, size_t count);

    // The next block of the kind's window, or null when the window is empty: the set then
    // answers through AllocateBlock. Inline, because a parse takes every node this way.
    void* TakeFromWindow(XMLPoolKind kind) {
        XMLBlockWindow& window = m_windows[static_cast<size_t>(kind)];
        if (window.next == window.limit) {
            return nullptr;
        }
        unsigned char* block = window.next;
        window.next += window.step;
        ASAN_UNPOISON_MEMORY_REGION(block, window.step);
        return block;
    }
    // Bytes between neighbouring blocks of the kind, 0 when its blocks do not lie in a row.
    size_t BlockStep(XMLPoolKind kind) const { return m_windows[static_cast<size_t>(kind)].step; }

    // Whether giving a block back does nothing, because the set frees its blocks all at once
    // (a document's arena): then nodes going back skip the call.
    bool KeepsBlocks() const { return m_keepsBlocks; }

    // Nodes and attributes of the set say so when they come to hold something that must be
    // given back when they go (a token reference, heap memory, a node or attribute of another
    // set). A set that frees its blocks all at once and was never told can let its nodes go
    // without visiting them.
    void NoteHeld() { m_held = true; }
    bool HoldsReferences() const { return m_held; }
    void ForgetHeld() { m_held = false; }

    // The set whose memory the blocks are: this one, unless it hands out another set's blocks
    // on that set's behalf.
    XMLNodePools* BlockSource() const { return m_source; }

protected:
    explicit XMLNodePools(bool keepsBlocks) : m_keepsBlocks(keepsBlocks) {}
    void SetBlockSource(XMLNodePools* source) { m_source = source != nullptr ? source : this; }
    // The kind's window, which the set moves and closes as it hands out blocks itself.
    XMLBlockWindow& Window(XMLPoolKind kind) { return m_windows[static_cast<size_t>(kind)]; }

private:
    XMLBlockWindow m_windows[kXMLPoolKindCount];
    XMLNodePools* m_source = this;
    bool m_keepsBlocks = false;
    bool m_held = false;
};

// A set whose pools differ only in their kind: the named operations become two by kind.
class XMLNodePoolsByKind : public XMLNodePools {
public:
    XMLNodePoolsByKind() = default;
    void* AllocateElement() final { return AllocateBlock(XMLPoolKind::Element); }
    void ReleaseElement(void* block) final { ReleaseBlock(XMLPoolKind::Element, block); }
    void* AllocateComment() final { return AllocateBlock(XMLPoolKind::Comment); }
    void ReleaseComment(void* block) final { ReleaseBlock(XMLPoolKind::Comment, block); }
    void* AllocateDeclaration() final { return AllocateBlock(XMLPoolKind::Declaration); }
    void ReleaseDeclaration(void* block) final { ReleaseBlock(XMLPoolKind::Declaration, block); }
    void* AllocateUnknown() final { return AllocateBlock(XMLPoolKind::Unknown); }
    void ReleaseUnknown(void* block) final { ReleaseBlock(XMLPoolKind::Unknown, block); }
    void* AllocateText() final { return AllocateBlock(XMLPoolKind::Text); }
    void ReleaseText(void* block) final { ReleaseBlock(XMLPoolKind::Text, block); }
    void* AllocateAttribute() final { return AllocateBlock(XMLPoolKind::Attribute); }
    void ReleaseAttribute(void* block) final { ReleaseBlock(XMLPoolKind::Attribute, block); }

protected:
    explicit XMLNodePoolsByKind(bool keepsBlocks) : XMLNodePools(keepsBlocks) {}

    void* AllocateBlock(XMLPoolKind kind) override = 0;
    void ReleaseBlock(XMLPoolKind kind, void* block) override = 0;
};

// Bytes a block of each pool must hold.
size_t XMLNodeBlockSize(XMLPoolKind kind);

// The process-wide active set; null when none is installed. Nodes remember the set they came
// from and go back to it, so switching sets while trees are alive is safe as long as every
// set outlives the nodes it handed out. With no set installed, nodes live on the heap, except
// those that a document's parse makes, which live in the document's arena.
XMLNodePools* GetActiveXMLNodePools();
void SetActiveXMLNodePools(XMLNodePools* pools);
// Answers the active set and leaves none active.
XMLNodePools* TakeActiveXMLNodePools();

// Installs a set for its lifetime; on destruction none is active (the earlier set is not
// restored).
class XMLNodePoolScope {
public:
    explicit XMLNodePoolScope(XMLNodePools* pools) { SetActiveXMLNodePools(pools); }
    ~XMLNodePoolScope() { SetActiveXMLNodePools(nullptr); }
    XMLNodePoolScope(const XMLNodePoolScope&) = delete;
    XMLNodePoolScope& operator=(const XMLNodePoolScope&) = delete;
};

namespace XMLNodeMemory {

// A block of the kind's pool from the active set (origin set to it); when no set is active, from
// the arena of the document being parsed (origin its arena's set) or else the heap (origin
// null). Null when the pool is exhausted or the heap has no memory.
void* Allocate(XMLPoolKind kind, XMLNodePools*& origin);
// Gives a block back to the set it came from, or to the heap for a null origin.
void ReleaseToSet(XMLPoolKind kind, void* block, XMLNodePools* origin);
inline void Release(XMLPoolKind kind, void* block, XMLNodePools* origin) {
    if (origin == nullptr || !origin->KeepsBlocks()) {
        ReleaseToSet(kind, block, origin);
    }
}

} // namespace XMLNodeMemory
