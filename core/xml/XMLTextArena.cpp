#include "core/xml/XMLTextArena.h"

#include <sanitizer/asan_interface.h>

#include <cstdlib>
#include <cstring>

namespace {

// Chunks of the usual size that arenas gave back, kept for the next document: loading one
// file after another then costs no heap calls (and no fresh pages) for the values.
constexpr size_t kChunkSize = size_t{64} << 10;
constexpr size_t kKeptChunks = 64;
void* g_kept[kKeptChunks];
size_t g_keptCount = 0;

} // namespace

char* XMLTextArena::ReserveInNewChunk(uint32_t length) {
    const size_t needed = size_t{length} + 1;
    const size_t size = needed + sizeof(Chunk) > kChunkSize ? needed + sizeof(Chunk) : kChunkSize;
    void* memory = nullptr;
    if (size == kChunkSize && g_keptCount > 0) {
        memory = g_kept[--g_keptCount];
        ASAN_UNPOISON_MEMORY_REGION(memory, kChunkSize);
    } else {
        memory = std::malloc(size);
    }
    if (memory == nullptr) {
        return nullptr;
    }
    auto* chunk = static_cast<Chunk*>(memory);
    chunk->next = m_chunks;
    chunk->size = size;
    m_chunks = chunk;
    m_cursor = reinterpret_cast<char*>(chunk + 1);
    m_end = reinterpret_cast<char*>(chunk) + size;
    char* text = m_cursor;
    m_cursor += needed;
    return text;
}

void XMLTextArena::Clear() {
    while (m_chunks != nullptr) {
        Chunk* next = m_chunks->next;
        if (m_chunks->size == kChunkSize && g_keptCount < kKeptChunks) {
            // A kept chunk is as unusable as a freed one until it is handed out again: the
            // sanitizer catches nodes and texts read after their document let them go.
            ASAN_POISON_MEMORY_REGION(m_chunks, kChunkSize);
            g_kept[g_keptCount++] = m_chunks;
        } else {
            std::free(m_chunks);
        }
        m_chunks = next;
    }
    m_cursor = nullptr;
    m_end = nullptr;
    m_nodes.ForgetHeld();
}

XMLTextArena::Scope::Scope(XMLTextArena* arena)
    : m_previous(s_active), m_previousNodes(s_nodeArena) {
    s_active = arena;
    s_nodeArena = GetActiveXMLNodePools() == nullptr ? arena : nullptr;
}

XMLTextArena::Scope::~Scope() {
    s_active = m_previous;
    s_nodeArena = m_previousNodes;
}
