#pragma once

#include "core/xml/XMLNodePools.h"
#include "core/xml/XMLSmallCopy.h"

#include <cstddef>
#include <cstdint>

// Copies of attribute values that a document keeps for its tree, so that the parser need not
// make a token of every value, and the blocks of the nodes it parses. Texts and blocks are
// stored back to back in chunks and stay where they are until Clear or destruction: a parse then
// costs no heap call per node, and a node and its attributes lie side by side. While a pool set
// is active, the parsed nodes take their blocks from that set instead, and the arena lists them
// so that the whole tree can go back to the set in one call per kind. Main thread only, like
// the parser.
class XMLTextArena {
public:
    XMLTextArena() = default;
    XMLTextArena(const XMLTextArena&) = delete;
    XMLTextArena& operator=(const XMLTextArena&) = delete;
    ~XMLTextArena() { Clear(); }

    // Room for length characters and a NUL, or null when memory runs out.
    char* Reserve(uint32_t length) {
        if (static_cast<size_t>(m_end - m_cursor) > length) {
            char* text = m_cursor;
            m_cursor += size_t{length} + 1;
            return text;
        }
        return ReserveInNewChunk(length);
    }
    // A copy of length bytes followed by a NUL, or null when memory runs out.
    const char* Store(const char* text, uint32_t length) {
        char* copy = Reserve(length);
        if (copy != nullptr) {
            XMLSmallCopy(copy, text, length);
            copy[length] = '\0';
        }
        return copy;
    }
    // Room for a node's block of size bytes, aligned as a pointer (which suffices for every node
    // class); null when memory runs out.
    void* AllocateBlock(size_t size) {
        constexpr uintptr_t kAlign = kNodeAlignment;
        const uintptr_t at = (reinterpret_cast<uintptr_t>(m_cursor) + (kAlign - 1)) & ~(kAlign - 1);
        if (m_cursor != nullptr && at + size <= reinterpret_cast<uintptr_t>(m_end)) {
            m_cursor = reinterpret_cast<char*>(at + size);
            return reinterpret_cast<void*>(at);
        }
        // A new chunk's room starts aligned.
        return ReserveInNewChunk(static_cast<uint32_t>(size - 1));
    }
    // The set that nodes whose blocks come from this arena name as their origin. Giving a
    // block back does nothing: the memory goes with the arena.
    XMLNodePools* NodeOrigin() { return &m_nodes; }
    const XMLNodePools* NodeOrigin() const { return &m_nodes; }
    // The set that nodes name whose blocks the arena took from a pool set for its document's
    // parse; a block given back through it goes on to that set at once.
    const XMLNodePools* LentOrigin() const { return &m_lent; }
    // Whether a node of the arena, or one whose block it took from a pool set, was told that it
    // holds something to give back when it goes.
    bool NodesHoldReferences() const {
        return m_nodes.HoldsReferences() || m_lent.HoldsReferences();
    }
    // Whether the list of blocks taken from a pool set is exactly those still out: none was
    // given back out of turn, and the list had memory for each.
    bool KnowsLentBlocks() { return m_lent.KnowsBlocks(); }
    // Until ReturnLentBlocks, a listed block given back one by one stays listed (the tree is
    // being deleted node by node and the list goes back whole afterwards). Only while the
    // list is known.
    void HoldLentBlocks() { m_lent.Hold(); }
    // Gives every listed block back to its set, a kind at a time, when the list is known
    // (otherwise every block already went back one by one), and forgets them. The tree that
    // named them must be gone.
    void ReturnLentBlocks() { m_lent.ReturnAll(); }
    // Frees every text and block; blocks taken from a pool set go back to it first. The node
    // sets hold nothing any more.
    void Clear();

    // The arena that the parser stores values in now; null outside a document's parse, when
    // values become tokens at once.
    static XMLTextArena* Active() { return s_active; }
    // The active arena when the nodes of the running parse go through it (from its own memory
    // when no pool set was active as its scope began, else listed as taken from that set; none
    // can become active during a parse), else null.
    static XMLTextArena* NodeArena() { return s_nodeArena; }
    // A block for a node of the kind, with the origin the node names: inside a document's
    // parse through its arena, else as XMLNodeMemory::Allocate. Null when the pool set is
    // exhausted or memory runs out.
    static void* AllocateNode(XMLPoolKind kind, size_t size, XMLNodePools*& origin) {
        XMLTextArena* arena = s_nodeArena;
        if (arena != nullptr) {
            if (arena->m_lent.Lending()) {
                return arena->m_lent.Lend(kind, origin);
            }
            if (void* block = arena->AllocateBlock(size)) {
                origin = arena->NodeOrigin();
                return block;
            }
        }
        return XMLNodeMemory::Allocate(kind, origin);
    }

    static constexpr size_t kNodeAlignment = kXMLNodeAlignment;

    // Makes an arena the active one for its lifetime, restoring the one before.
    class Scope {
    public:
        explicit Scope(XMLTextArena* arena);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        XMLTextArena* m_previous;
        XMLTextArena* m_previousNodes;
    };

private:
    char* ReserveInNewChunk(uint32_t length);

    struct Chunk {
        Chunk* next;
        size_t size;
    };
    static_assert(sizeof(Chunk) % alignof(std::max_align_t) == 0);

    class NodeBlocks final : public XMLNodePoolsByKind {
    public:
        explicit NodeBlocks(XMLTextArena& arena) : XMLNodePoolsByKind(true), m_arena(arena) {}

    private:
        void* AllocateBlock(XMLPoolKind kind) override {
            return m_arena.AllocateBlock(XMLNodeBlockSize(kind));
        }
        void ReleaseBlock(XMLPoolKind /*kind*/, void* /*block*/) override {}

        XMLTextArena& m_arena;
    };

    // Blocks taken from a pool set for the parsed nodes, listed by kind. Nodes name it as their
    // origin, so that the document can tell whether any of them holds something and its tree
    // can go back without visiting each node.
    class LentBlocks final : public XMLNodePools {
    public:
        LentBlocks() = default;
        LentBlocks(const LentBlocks&) = delete;
        LentBlocks& operator=(const LentBlocks&) = delete;
        ~LentBlocks() override { ReturnAll(); }

        bool Lending() const { return m_lending; }
        // At the start of a parse: blocks come from set from now on, or from the arena when
        // set is null. False, and neither, while blocks of another set are out.
        bool Begin(XMLNodePools* set);
        // A block of the lender's for the kind, listed; null when the lender has none.
        void* Lend(XMLPoolKind kind, XMLNodePools*& origin) {
            origin = this;
            const auto k = static_cast<size_t>(kind);
            void* block = m_lender->TakeFromWindow(kind);
            if (block == nullptr) {
                block = m_lender->AllocateBlock(kind);
                if (block == nullptr) {
                    return nullptr;
                }
            } else if (block == m_runs[k].next) {
                // The common case: the window's next block continues the open run. (Growing
                // the run of a list that is no longer known does no harm: it is never read.)
                m_runs[k].next = static_cast<unsigned char*>(block) + m_steps[k];
                return block;
            }
            if (m_known) {
                Record(kind, block);
            }
            return block;
        }
        // Whether the list is exact; the runs still open go on their pages first.
        bool KnowsBlocks() {
            CloseRuns();
            return m_known;
        }
        void Hold() { m_holding = m_known; }
        void ReturnAll();

        void* AllocateElement() override { return AllocateBlock(XMLPoolKind::Element); }
        void ReleaseElement(void* block) override { ReleaseBlock(XMLPoolKind::Element, block); }
        void* AllocateComment() override { return AllocateBlock(XMLPoolKind::Comment); }
        void ReleaseComment(void* block) override { ReleaseBlock(XMLPoolKind::Comment, block); }
        void* AllocateDeclaration() override { return AllocateBlock(XMLPoolKind::Declaration); }
        void ReleaseDeclaration(void* block) override {
            ReleaseBlock(XMLPoolKind::Declaration, block);
        }
        void* AllocateUnknown() override { return AllocateBlock(XMLPoolKind::Unknown); }
        void ReleaseUnknown(void* block) override { ReleaseBlock(XMLPoolKind::Unknown, block); }
        void* AllocateText() override { return AllocateBlock(XMLPoolKind::Text); }
        void ReleaseText(void* block) override { ReleaseBlock(XMLPoolKind::Text, block); }
        void* AllocateAttribute() override { return AllocateBlock(XMLPoolKind::Attribute); }
        void ReleaseAttribute(void* block) override { ReleaseBlock(XMLPoolKind::Attribute, block); }
        void* AllocateBlock(XMLPoolKind kind) override;
        void ReleaseBlock(XMLPoolKind kind, void* block) override;

    private:
        // One piece of a kind's list, a page of memory; the newest piece is the list's head.
        // An entry is a block, or the last of two that stand for a run of blocks lying one
        // after another (the lender's step apart): the first block, tagged in its low bit,
        // after the run's length. Blocks are aligned, so that a block never carries the tag.
        static constexpr uint32_t kPageEntries = 510;
        static constexpr uintptr_t kRunTag = 1;
        struct Page {
            Page* previous;
            uint32_t count;
            void* entries[kPageEntries];
        };
        static uintptr_t Bits(void* entry) { return reinterpret_cast<uintptr_t>(entry); }
        static void* Entry(uintptr_t bits) { return reinterpret_cast<void*>(bits); }

        // The run of each kind still growing, [first, next): it goes on its page once a block
        // that does not continue it comes.
        struct OpenRun {
            unsigned char* first = nullptr;
            unsigned char* next = nullptr;
        };

        // Lists the block, as one more block of the open run when it continues it. A lender
        // whose blocks do not lie in a row has its blocks listed one by one.
        void Record(XMLPoolKind kind, void* block) {
            const auto k = static_cast<size_t>(kind);
            OpenRun& run = m_runs[k];
            auto* at = static_cast<unsigned char*>(block);
            if (at == run.next) {
                run.next = at + m_steps[k];
                return;
            }
            if (m_steps[k] != 0) {
                StartRun(kind, at);
                return;
            }
            Page* head = m_pages[k];
            if (head != nullptr && head->count != kPageEntries) {
                head->entries[head->count++] = block;
            } else if (!Append(kind, block)) {
                m_known = false;
            }
        }
        // Puts the open run on its page and opens one at block.
        void StartRun(XMLPoolKind kind, unsigned char* block);
        // Puts the open run of the kind on its page; false when no page could be had.
        bool CloseRun(XMLPoolKind kind);
        // Puts every open run on its page; without a page the list is no longer known.
        void CloseRuns();
        bool Append(XMLPoolKind kind, void* entry);
        // Takes the block off the end of the kind's list; false when it is not the last listed.
        bool Unrecord(XMLPoolKind kind, void* block);

        XMLNodePools* m_lender = nullptr;
        Page* m_pages[kXMLPoolKindCount] = {};
        // The lender's step between neighbouring blocks of each kind (0: no runs).
        size_t m_steps[kXMLPoolKindCount] = {};
        OpenRun m_runs[kXMLPoolKindCount];
        bool m_lending = false;
        bool m_known = true;
        bool m_holding = false;
    };

    Chunk* m_chunks = nullptr;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
    NodeBlocks m_nodes{*this};
    LentBlocks m_lent;

    static inline XMLTextArena* s_active = nullptr;
    static inline XMLTextArena* s_nodeArena = nullptr;
};
