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

// Pages of the lists of pool blocks, kept likewise. They are not taken from the chunks: a large
// file's list would push the chunks past what is kept, and every document after it would go
// to the heap for chunks again.
constexpr size_t kPageSize = 4096;
constexpr size_t kKeptPages = 1024;
void* g_keptPages[kKeptPages];
size_t g_keptPageCount = 0;

void* TakePage() {
    return g_keptPageCount > 0 ? g_keptPages[--g_keptPageCount] : std::malloc(kPageSize);
}

void GivePageBack(void* page) {
    if (g_keptPageCount < kKeptPages) {
        g_keptPages[g_keptPageCount++] = page;
    } else {
        std::free(page);
    }
}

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
    m_lent.ReturnAll();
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

bool XMLTextArena::LentBlocks::Begin(XMLNodePools* set) {
    m_lending = false;
    if (set == nullptr) {
        return true;
    }
    if (m_lender != nullptr && m_lender != set) {
        return false;
    }
    m_lender = set;
    SetBlockSource(set);
    for (size_t k = 0; k < kXMLPoolKindCount; ++k) {
        m_steps[k] = set->BlockStep(static_cast<XMLPoolKind>(k));
    }
    m_lending = true;
    return true;
}

void XMLTextArena::LentBlocks::RecordOnNewPage(XMLPoolKind kind, void* block) {
    Page*& head = m_pages[static_cast<size_t>(kind)];
    static_assert(sizeof(Page) <= kPageSize);
    auto* page = static_cast<Page*>(TakePage());
    if (page == nullptr) {
        // Without a list the blocks go back one by one when their nodes go.
        m_known = false;
        return;
    }
    page->previous = head;
    page->count = 1;
    page->entries[0] = block;
    head = page;
}

bool XMLTextArena::LentBlocks::Unrecord(XMLPoolKind kind, void* block) {
    Page* head = m_pages[static_cast<size_t>(kind)];
    if (head == nullptr || head->count == 0) {
        return false;
    }
    void*& last = head->entries[head->count - 1];
    if ((Bits(last) & kRunTag) == 0) {
        if (last != block) {
            return false;
        }
        --head->count;
        return true;
    }
    void*& length = head->entries[head->count - 2];
    const uintptr_t first = Bits(last) & ~kRunTag;
    const uintptr_t remaining = Bits(length) - 1;
    if (first + remaining * m_steps[static_cast<size_t>(kind)] != Bits(block)) {
        return false;
    }
    if (remaining == 1) {
        // A run of one is listed as its block.
        length = Entry(first);
        --head->count;
    } else {
        length = Entry(remaining);
    }
    return true;
}

void* XMLTextArena::LentBlocks::AllocateBlock(XMLPoolKind kind) {
    XMLNodePools* origin = nullptr;
    return m_lender != nullptr ? Lend(kind, origin) : nullptr;
}

void XMLTextArena::LentBlocks::ReleaseBlock(XMLPoolKind kind, void* block) {
    if (block == nullptr || m_holding) {
        return;
    }
    // A node deleted right after it was made (a blank text, a repeated attribute) leaves the
    // list; any other makes the list unknown, and the rest go back one by one too.
    if (!m_known || !Unrecord(kind, block)) {
        m_known = false;
    }
    if (m_lender != nullptr) {
        m_lender->ReleaseBlock(kind, block);
    }
}

void XMLTextArena::LentBlocks::ReturnAll() {
    if (m_known && m_lender != nullptr) {
        for (size_t k = 0; k < kXMLPoolKindCount; ++k) {
            // Newest page first, so that the blocks handed out first come out first again.
            const auto kind = static_cast<XMLPoolKind>(k);
            for (Page* page = m_pages[k]; page != nullptr; page = page->previous) {
                // Last listed first: runs one by one, the blocks between them as one list.
                size_t end = page->count;
                while (end != 0) {
                    const uintptr_t last = Bits(page->entries[end - 1]);
                    if ((last & kRunTag) != 0) {
                        m_lender->ReleaseRun(kind, Entry(last & ~kRunTag),
                                             Bits(page->entries[end - 2]));
                        end -= 2;
                        continue;
                    }
                    size_t begin = end - 1;
                    while (begin != 0 && (Bits(page->entries[begin - 1]) & kRunTag) == 0) {
                        --begin;
                    }
                    m_lender->ReleaseBlocks(kind, page->entries + begin, end - begin);
                    end = begin;
                }
            }
        }
    }
    for (Page*& head : m_pages) {
        while (head != nullptr) {
            Page* previous = head->previous;
            GivePageBack(head);
            head = previous;
        }
    }
    m_lender = nullptr;
    SetBlockSource(nullptr);
    m_lending = false;
    m_known = true;
    m_holding = false;
    ForgetHeld();
}

XMLTextArena::Scope::Scope(XMLTextArena* arena)
    : m_previous(s_active), m_previousNodes(s_nodeArena) {
    s_active = arena;
    s_nodeArena =
        arena != nullptr && arena->m_lent.Begin(GetActiveXMLNodePools()) ? arena : nullptr;
}

XMLTextArena::Scope::~Scope() {
    s_active = m_previous;
    s_nodeArena = m_previousNodes;
}
