#pragma once

#include "core/xml/XMLSmallCopy.h"

#include <cstddef>
#include <cstdint>

// Copies of attribute values that a document keeps for its tree, so that the parser need not
// make a token of every value. Texts are stored back to back in growing chunks and stay where
// they are until Clear or destruction. Main thread only, like the parser.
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
    // Frees every text.
    void Clear();

    // The arena that the parser stores values in now; null outside a document's parse, when
    // values become tokens at once.
    static XMLTextArena* Active();

    // Makes an arena the active one for its lifetime, restoring the one before.
    class Scope {
    public:
        explicit Scope(XMLTextArena* arena);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        XMLTextArena* m_previous;
    };

private:
    char* ReserveInNewChunk(uint32_t length);

    struct Chunk {
        Chunk* next;
        size_t size;
    };

    Chunk* m_chunks = nullptr;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
};
