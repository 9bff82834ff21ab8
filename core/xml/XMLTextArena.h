#pragma once

#include "core/xml/XMLNodePools.h"
#include "core/xml/XMLSmallCopy.h"

#include <cstddef>
#include <cstdint>

// Copies of attribute values that a document keeps for its tree, so that the parser need not
// make a token of every value, and the blocks of the nodes it parses while no pool set is
// active. Texts and blocks are stored back to back in chunks and stay where they are until
// Clear or destruction: a parse then costs no heap call per node, and a node and its
// attributes lie side by side. Main thread only, like the parser.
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
    // Frees every text and block; the node set holds nothing any more.
    void Clear();

    // The arena that the parser stores values in now; null outside a document's parse, when
    // values become tokens at once.
    static XMLTextArena* Active() { return s_active; }
    // The active arena when the nodes of the running parse take their blocks from it (no pool
    // set was active when its scope began; none can become active during a parse), else null.
    static XMLTextArena* NodeArena() { return s_nodeArena; }
    // A block of size bytes for a node from the node arena, with the origin the node names;
    // null when there is none or it has no memory (then the node takes the usual way).
    static void* AllocateNode(size_t size, XMLNodePools*& origin) {
        XMLTextArena* arena = s_nodeArena;
        if (arena == nullptr) {
            return nullptr;
        }
        origin = arena->NodeOrigin();
        return arena->AllocateBlock(size);
    }

    static constexpr size_t kNodeAlignment = alignof(void*);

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

    Chunk* m_chunks = nullptr;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
    NodeBlocks m_nodes{*this};

    static inline XMLTextArena* s_active = nullptr;
    static inline XMLTextArena* s_nodeArena = nullptr;
};
