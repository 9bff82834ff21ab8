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

bool XMLTextArena::LentBlocks::Append(XMLPoolKind kind, void* entry) {
    Page*& head = m_pages[static_cast<size_t>(kind)];
    if (head == nullptr || head->count == kPageEntries) {
        static_assert(sizeof(Page) <= kPageSize);
        auto* page = static_cast<Page*>(TakePage());
        if (page == nullptr) {
            return false;
        }
        page->previous = head;
        page->count = 0;
        head = page;
    }
    head->entries[head->count++] = entry;
    return true;
}

bool XMLTextArena::LentBlocks::CloseRun(XMLPoolKind kind) {
    OpenRun& run = m_runs[static_cast<size_t>(kind)];
    if (run.first == nullptr) {
        return true;
    }
    const size_t step = m_steps[static_cast<size_t>(kind)];
    const size_t length = step != 0 ? static_cast<size_t>(run.next - run.first) / step : 1;
    bool listed = true;
    if (length == 1) {
        listed = Append(kind, run.first);
    } else {
        // Both entries of a run on one page.
        Page* head = m_pages[static_cast<size_t>(kind)];
        if (head != nullptr && head->count == kPageEntries - 1) {
            head->entries[head->count++] = nullptr;
        }
        listed = Append(kind, Entry(length)) && Append(kind, Entry(Bits(run.first) | kRunTag));
    }
    run = OpenRun{};
    return listed;
}

void XMLTextArena::LentBlocks::CloseRuns() {
    for (size_t k = 0; k < kXMLPoolKindCount && m_known; ++k) {
        if (!CloseRun(static_cast<XMLPoolKind>(k))) {
            m_known = false;
        }
    }
}

void XMLTextArena::LentBlocks::StartRun(XMLPoolKind kind, unsigned char* block) {
    if (!CloseRun(kind)) {
        // Without a list the blocks go back one by one when their nodes go.
        m_known = false;
        return;
    }
    m_runs[static_cast<size_t>(kind)] = OpenRun{block, block + m_steps[static_cast<size_t>(kind)]};
}

bool XMLTextArena::LentBlocks::Unrecord(XMLPoolKind kind, void* block) {
    OpenRun& run = m_runs[static_cast<size_t>(kind)];
    if (run.first == nullptr) {
        // Listed on its own, as every block of a lender without runs is.
        Page* head = m_pages[static_cast<size_t>(kind)];
        if (head == nullptr || head->count == 0 || head->entries[head->count - 1] != block) {
            return false;
        }
        --head->count;
        return true;
    }
    const size_t step = m_steps[static_cast<size_t>(kind)];
    unsigned char* last = step != 0 ? run.next - step : run.first;
    if (last != block) {
        return false;
    }
    if (last == run.first) {
        run = OpenRun{};
    } else {
        run.next = last;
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
    CloseRuns();
    if (m_known && m_lender != nullptr) {
        for (size_t k = 0; k < kXMLPoolKindCount; ++k) {
            // Newest page first, so that the blocks handed out first come out first again.
            const auto kind = static_cast<XMLPoolKind>(k);
            for (Page* page = m_pages[k]; page != nullptr; page = page->previous) {
                if (m_steps[k] == 0) {
                    // Blocks only.
                    if (page->count != 0) {
                        m_lender->ReleaseBlocks(kind, page->entries, page->count);
                    }
                    continue;
                }
                // Last listed first: runs one by one, the blocks between them as one list.
                size_t end = page->count;
                while (end != 0) {
                    const uintptr_t last = Bits(page->entries[end - 1]);
                    if (last == 0) {
                        // The spare entry before a run that did not fit beside it.
                        --end;
                        continue;
                    }
                    if ((last & kRunTag) != 0) {
                        m_lender->ReleaseRun(kind, Entry(last & ~kRunTag),
                                             Bits(page->entries[end - 2]));
                        end -= 2;
                        continue;
                    }
                    size_t begin = end - 1;
                    while (begin != 0 && page->entries[begin - 1] != nullptr &&
                           (Bits(page->entries[begin - 1]) & kRunTag) == 0) {
                        --begin;
                    }
                    m_lender->ReleaseBlocks(kind, page->entries + begin, end - begin);
                    end = begin;
                }
            }
        }
    }
    for (OpenRun& run : m_runs) {
        run = OpenRun{};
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
