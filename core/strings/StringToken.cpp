#include "core/strings/StringToken.h"

#include "core/strings/BlockScan.h"
#include "core/strings/Crc32.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringCore.h"

#include <bit>
#include <cstring>
#include <new>

struct UnicodeStringTokenEntry {
    KRUnicodeString text;
    int32_t count = 0;
    uint32_t crc = 0;
    UnicodeStringTokenEntry* next = nullptr;
};

namespace {

// Built in place on first use and never destroyed: tokens released by static destructors at
// exit still need the tables and the empty strings.
template <typename T>
class Immortal {
public:
    template <typename... Args>
    explicit Immortal(Args&&... args) {
        new (m_storage) T(static_cast<Args&&>(args)...);
    }
    T& Get() { return *std::launder(reinterpret_cast<T*>(m_storage)); }

private:
    alignas(T) unsigned char m_storage[sizeof(T)];
};

uint32_t HashText(const char* text, size_t length) {
    return Crc32(text, length);
}

uint32_t HashText(const char16_t* text, size_t length) {
    if constexpr (std::endian::native == std::endian::little) {
        return Crc32(text, length * sizeof(char16_t));
    } else {
        // The bucket of a wide text must not depend on the machine: hash little-endian pairs.
        uint32_t crc = 0;
        unsigned char chunk[256];
        size_t done = 0;
        while (done < length) {
            size_t n = 0;
            for (; n < sizeof(chunk) / 2 && done < length; ++n, ++done) {
                chunk[2 * n] = static_cast<unsigned char>(text[done] & 0xFFu);
                chunk[2 * n + 1] = static_cast<unsigned char>(text[done] >> 8);
            }
            crc = Crc32(chunk, 2 * n, crc);
        }
        return crc;
    }
}

uint64_t Load64(const unsigned char* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint64_t Load32(const unsigned char* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Length of a key to intern. Names are short: searched inline a block at a time.
#if defined(__SSE2__)
uint32_t KeyLength(const char* text) {
    return static_cast<uint32_t>(ScanBlocks(text, [](__m128i v) { return BytesEqual(v, '\0'); }) -
                                 text);
}
#else
uint32_t KeyLength(const char* text) {
    return StringTextLength(text);
}
#endif

uint32_t KeyLength(const char16_t* text) {
    return StringTextLength(text);
}

__extension__ typedef unsigned __int128 Wide128;

[[gnu::always_inline]] inline uint64_t Fold(uint64_t a, uint64_t b) {
    const Wide128 product = static_cast<Wide128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// The lookup index's hash: a few multiplications over words of the text, much cheaper than the
// CRC for names. It only decides where the index looks, never a bucket, so it may differ
// between machines.
[[gnu::always_inline]] inline uint64_t QuickHash(const void* data, size_t length) {
    constexpr uint64_t kOdd0 = 0xa0761d6478bd642full;
    constexpr uint64_t kOdd1 = 0xe7037ed1a0b428dbull;
    constexpr uint64_t kOdd2 = 0x8ebc6af09c88c6e3ull;
    const auto* p = static_cast<const unsigned char*>(data);
    uint64_t seed = kOdd2 ^ (length * kOdd0);
    uint64_t a = 0;
    uint64_t b = 0;
    if (length <= 16) {
        if (length >= 4) {
            // Two overlapping pairs of 4-byte words cover 4 to 16 bytes.
            const size_t middle = (length >> 3) << 2;
            a = Load32(p) << 32 | Load32(p + middle);
            b = Load32(p + length - 4) << 32 | Load32(p + length - 4 - middle);
        } else if (length > 0) {
            a = uint64_t{p[0]} << 16 | uint64_t{p[length >> 1]} << 8 | p[length - 1];
        }
    } else {
        size_t left = length;
        while (left > 16) {
            seed = Fold(Load64(p) ^ kOdd1, Load64(p + 8) ^ seed);
            p += 16;
            left -= 16;
        }
        a = Load64(p + left - 16);
        b = Load64(p + left - 8);
    }
    return Fold(kOdd1 ^ length, Fold(a ^ kOdd1, b ^ seed));
}

// Byte equality of two texts of length bytes, word by word inline.
[[gnu::always_inline]] inline bool SameBytes(const void* x, const void* y, size_t length) {
    const auto* a = static_cast<const unsigned char*>(x);
    const auto* b = static_cast<const unsigned char*>(y);
    if (length >= 8) {
        for (size_t i = 0; i + 8 < length; i += 8) {
            if (Load64(a + i) != Load64(b + i)) {
                return false;
            }
        }
        return Load64(a + length - 8) == Load64(b + length - 8);
    }
    if (length >= 4) {
        return Load32(a) == Load32(b) && Load32(a + length - 4) == Load32(b + length - 4);
    }
    for (size_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// One interning table: fixed buckets of singly linked chains, newest entry first. A text
// occurs at most once. Lookups go through an open-addressed index by a quicker hash, whose
// slots hold the text's pointer and length, so finding a known text costs no CRC and no read
// of the entry; the CRC is computed only for a new entry, to chain it in its bucket. It also does
// the tokens' side of the counting: a token is one entry pointer (its slot) that holds one count of
// its entry.
template <typename Entry, typename Char, uint32_t kBuckets>
class TokenTable {
public:
    using String = decltype(Entry::text);

    explicit TokenTable(int32_t** counterSlot) : m_counterSlot(counterSlot) {}

    // A null text gives the empty token; "" interns an entry with empty text.
    void Assign(Entry*& slot, const Char* text) {
        if (text == nullptr) {
            Release(slot);
            return;
        }
        Take(slot, Intern(text, KeyLength(text)));
    }

    void AssignSpan(Entry*& slot, const Char* text, uint32_t length) {
        if (text == nullptr) {
            Release(slot);
            return;
        }
        Take(slot, Intern(text, length));
    }

    // A string without a buffer or holding "" gives the empty token.
    void AssignString(Entry*& slot, const String& text) {
        if (text.IsEmpty()) {
            Release(slot);
            return;
        }
        Take(slot, Intern(text.GetData(), text.GetLength()));
    }

    void Take(Entry*& slot, Entry* entry) {
        if (entry == slot) {
            return;
        }
        Release(slot);
        slot = entry;
        AddRef(entry);
    }

    void MoveFrom(Entry*& slot, Entry*& other) {
        if (&slot != &other) {
            Release(slot);
            slot = other;
            other = nullptr;
        }
    }

    void Release(Entry*& slot) {
        Entry* entry = slot;
        if (entry == nullptr) {
            return;
        }
        slot = nullptr;
        if (--entry->count <= 0) {
            Remove(entry);
        }
    }

    static void AddRef(Entry* entry) {
        if (entry != nullptr) {
            ++entry->count;
        }
    }

    // The entry's text, or one string without a buffer (per table) for the empty token.
    static const String& TextOf(const Entry* entry) {
        static Immortal<String> empty;
        return entry != nullptr ? entry->text : empty.Get();
    }

    static bool IsEmpty(const Entry* entry) { return entry == nullptr || entry->text.IsEmpty(); }

    static int32_t RefCount(const Entry* entry) { return entry != nullptr ? entry->count : 0; }

    static uint32_t BucketOf(const Char* text, size_t length) {
        return HashText(text, length) % kBuckets;
    }

    // The entry of the text, made with count 0 when the text is new.
    Entry* Intern(const Char* text, uint32_t length) {
        const size_t bytes = size_t{length} * sizeof(Char);
        const uint32_t tag = TagOf(text, length);
        for (size_t i = tag & m_indexMask;; i = (i + 1) & m_indexMask) {
            const Slot& slot = m_index[i];
            if (slot.entry == nullptr) {
                break;
            }
            if (slot.tag == tag && slot.length == length && SameBytes(slot.text, text, bytes)) {
                return slot.entry;
            }
        }
        const uint32_t crc = HashText(text, length);
        Entry*& head = m_buckets[crc % kBuckets];
        Entry* entry = NewEntry();
        entry->text.AssignChars(text, length);
        entry->crc = crc;
        entry->next = head;
        head = entry;
        ++m_entryCount;
        if (m_counterSlot != nullptr && *m_counterSlot != nullptr) {
            ++**m_counterSlot;
        }
        if (m_entryCount * 2 > m_indexMask + 1) {
            GrowIndex();
        }
        Place(Slot{entry, entry->text.GetData(), tag, length});
        return entry;
    }

    // Unlinks the entry and frees it with its text.
    void Remove(Entry* entry) {
        for (Entry** link = &m_buckets[entry->crc % kBuckets]; *link != nullptr;
             link = &(*link)->next) {
            if (*link == entry) {
                *link = entry->next;
                --m_entryCount;
                if (m_counterSlot != nullptr && *m_counterSlot != nullptr) {
                    --**m_counterSlot;
                }
                Unindex(entry);
                break;
            }
        }
        FreeEntry(entry);
    }

    size_t EntryCount() const { return m_entryCount; }

    const Entry* Head(uint32_t bucket) const {
        return bucket < kBuckets ? m_buckets[bucket] : nullptr;
    }

    size_t ChainLength(uint32_t bucket) const {
        size_t n = 0;
        for (const Entry* entry = Head(bucket); entry != nullptr; entry = entry->next) {
            ++n;
        }
        return n;
    }

private:
    // Entries come from slabs of kSlabEntries, and freed ones are kept on a free list through
    // their links: interning thousands of names costs no heap call per name.
    static constexpr size_t kSlabEntries = 1024;
    static constexpr size_t kFirstIndexSize = 1024;

    // One entry of the index: the entry, its text and length, and the text's quick hash,
    // whose low bits are where the slot belongs.
    struct Slot {
        Entry* entry;
        const Char* text;
        uint32_t tag;
        uint32_t length;
    };

    static uint32_t TagOf(const Char* text, uint32_t length) {
        const uint64_t hash = QuickHash(text, size_t{length} * sizeof(Char));
        return static_cast<uint32_t>(hash ^ (hash >> 32));
    }

    // Puts a slot into the first free place from its home on (linear probing).
    void Place(const Slot& slot) {
        size_t i = slot.tag & m_indexMask;
        while (m_index[i].entry != nullptr) {
            i = (i + 1) & m_indexMask;
        }
        m_index[i] = slot;
    }

    // Doubles the index, so that it stays at most half full.
    void GrowIndex() {
        Slot* old = m_index;
        const size_t oldSize = m_indexMask + 1;
        m_index = new Slot[2 * oldSize]();
        m_indexMask = 2 * oldSize - 1;
        for (size_t i = 0; i < oldSize; ++i) {
            if (old[i].entry != nullptr) {
                Place(old[i]);
            }
        }
        delete[] old;
    }

    // Takes an entry's slot out of the index; the slots after it that would no longer be
    // found from their hash move back into the gap.
    void Unindex(const Entry* entry) {
        size_t gap = TagOf(entry->text.GetData(), entry->text.GetLength()) & m_indexMask;
        while (m_index[gap].entry != entry) {
            gap = (gap + 1) & m_indexMask;
        }
        for (size_t i = (gap + 1) & m_indexMask; m_index[i].entry != nullptr;
             i = (i + 1) & m_indexMask) {
            const size_t home = m_index[i].tag & m_indexMask;
            // A slot may fill the gap unless its home lies after the gap (cyclically).
            if (((i - home) & m_indexMask) >= ((i - gap) & m_indexMask)) {
                m_index[gap] = m_index[i];
                gap = i;
            }
        }
        m_index[gap] = Slot{};
    }

    Entry* NewEntry() {
        if (m_free == nullptr) {
            auto* slab = static_cast<Entry*>(::operator new(sizeof(Entry) * kSlabEntries));
            // Linked from the last cell back, so that a fresh slab hands out its cells in
            // address order, as the heap tends to: tokens made one after another keep
            // sorting by identity in the order they were made.
            for (size_t i = kSlabEntries; i-- > 0;) {
                Entry* cell = slab + i;
                std::memcpy(static_cast<void*>(cell), &m_free, sizeof m_free);
                m_free = static_cast<void*>(cell);
            }
        }
        void* cell = m_free;
        std::memcpy(&m_free, cell, sizeof m_free);
        return new (cell) Entry;
    }

    void FreeEntry(Entry* entry) {
        entry->~Entry();
        void* cell = entry;
        std::memcpy(cell, &m_free, sizeof m_free);
        m_free = cell;
    }

    Entry* m_buckets[kBuckets] = {};
    Slot* m_index = new Slot[kFirstIndexSize]();
    size_t m_indexMask = kFirstIndexSize - 1;
    size_t m_entryCount = 0;
    int32_t** m_counterSlot;
    // Free cells; a free cell's first bytes hold the next free cell.
    void* m_free = nullptr;
};

using NarrowTable = TokenTable<StringTokenEntry, char, StringTokenTable::kBucketCount>;
using WideTable = TokenTable<UnicodeStringTokenEntry, char16_t, StringTokenTable::kWideBucketCount>;

// Constant-initialised, so it is null before any static initialiser runs.
int32_t* g_pooledStrTokens = nullptr;

// The tables are made zero-filled on first use and never destroyed.
[[gnu::always_inline]] inline NarrowTable& Narrow() {
    static NarrowTable* const table = new NarrowTable(&g_pooledStrTokens);
    return *table;
}

WideTable& Wide() {
    static WideTable* const table = new WideTable(nullptr);
    return *table;
}

// Typed assignments format here; shared, like the formatting buffer behind it.
KRString& Scratch() {
    static Immortal<KRString> scratch;
    return scratch.Get();
}

} // namespace

// ---- StringToken ----

StringToken::StringToken(const char* text) {
    Assign(text);
}

StringToken::StringToken(const KRString& text) {
    AssignString(text);
}

void StringToken::Assign(const char* text) {
    Narrow().Assign(m_entry, text);
}

void StringToken::AssignSpan(const char* text, uint32_t length) {
    Narrow().AssignSpan(m_entry, text, length);
}

void StringToken::AssignString(const KRString& text) {
    Narrow().AssignString(m_entry, text);
}

void StringToken::AssignBool(bool value) {
    KRString& scratch = Scratch();
    scratch.Format("%s", value ? "true" : "false");
    AssignString(scratch);
}

void StringToken::AssignInt(int value) {
    KRString& scratch = Scratch();
    scratch.Format("%d", value);
    AssignString(scratch);
}

void StringToken::AssignUnsigned(unsigned value) {
    KRString& scratch = Scratch();
    scratch.Format("%u", value);
    AssignString(scratch);
}

void StringToken::AssignFloat(float value) {
    KRString& scratch = Scratch();
    scratch.Format("%f", static_cast<double>(value));
    AssignString(scratch);
}

bool StringToken::LessText(const StringToken& other) const {
    const KRString& a = GetString();
    const KRString& b = other.GetString();
    const uint32_t lenA = a.GetLength();
    const uint32_t lenB = b.GetLength();
    const uint32_t common = lenA < lenB ? lenA : lenB;
    const int order = common == 0 ? 0 : std::memcmp(a.GetData(), b.GetData(), common);
    return order != 0 ? order < 0 : lenA < lenB;
}

void StringToken::Discard(StringTokenEntry* entry) {
    Narrow().Remove(entry);
}

const KRString& StringToken::NoText() {
    return NarrowTable::TextOf(nullptr);
}

const StringToken& StringToken::Empty() {
    static Immortal<StringToken> empty;
    return empty.Get();
}

// ---- UnicodeStringToken ----

UnicodeStringToken::UnicodeStringToken(const char16_t* text) {
    Assign(text);
}

UnicodeStringToken::UnicodeStringToken(const KRUnicodeString& text) {
    AssignString(text);
}

UnicodeStringToken::UnicodeStringToken(const UnicodeStringToken& other) : m_entry(other.m_entry) {
    WideTable::AddRef(m_entry);
}

UnicodeStringToken& UnicodeStringToken::operator=(const UnicodeStringToken& other) {
    Take(other.m_entry);
    return *this;
}

UnicodeStringToken& UnicodeStringToken::operator=(UnicodeStringToken&& other) noexcept {
    Wide().MoveFrom(m_entry, other.m_entry);
    return *this;
}

UnicodeStringToken::~UnicodeStringToken() {
    Release();
}

void UnicodeStringToken::Assign(const char16_t* text) {
    Wide().Assign(m_entry, text);
}

void UnicodeStringToken::AssignString(const KRUnicodeString& text) {
    Wide().AssignString(m_entry, text);
}

void UnicodeStringToken::Release() {
    Wide().Release(m_entry);
}

void UnicodeStringToken::Take(UnicodeStringTokenEntry* entry) {
    Wide().Take(m_entry, entry);
}

const KRUnicodeString& UnicodeStringToken::GetString() const {
    return WideTable::TextOf(m_entry);
}

const char16_t* UnicodeStringToken::CStr() const {
    return GetString().CStr();
}

bool UnicodeStringToken::IsEmpty() const {
    return WideTable::IsEmpty(m_entry);
}

int32_t UnicodeStringToken::GetRefCount() const {
    return WideTable::RefCount(m_entry);
}

const UnicodeStringToken& UnicodeStringToken::Empty() {
    static Immortal<UnicodeStringToken> empty;
    return empty.Get();
}

// ---- StringTokenTable ----

int32_t** StringTokenTable::PooledCounterSlot() {
    return &g_pooledStrTokens;
}

size_t StringTokenTable::EntryCount() {
    return Narrow().EntryCount();
}

size_t StringTokenTable::WideEntryCount() {
    return Wide().EntryCount();
}

uint32_t StringTokenTable::BucketOf(const char* text, size_t length) {
    return NarrowTable::BucketOf(text, length);
}

uint32_t StringTokenTable::WideBucketOf(const char16_t* text, size_t length) {
    return WideTable::BucketOf(text, length);
}

const StringTokenEntry* StringTokenTable::BucketHead(uint32_t bucket) {
    return Narrow().Head(bucket);
}

const UnicodeStringTokenEntry* StringTokenTable::WideBucketHead(uint32_t bucket) {
    return Wide().Head(bucket);
}

size_t StringTokenTable::ChainLength(uint32_t bucket) {
    return Narrow().ChainLength(bucket);
}

size_t StringTokenTable::WideChainLength(uint32_t bucket) {
    return Wide().ChainLength(bucket);
}
