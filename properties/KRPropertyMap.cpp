#include "properties/KRPropertyMap.h"
#include "properties/enums/KRPropertyType.h"

#include "properties/KRPropertyValue.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyMapStorage.h"

#include <algorithm>
#include <cstdint>
#include <typeinfo>

namespace {

uintptr_t Identity(const StringToken& key) {
    return reinterpret_cast<uintptr_t>(key.GetEntry());
}

// First entry whose key does not order before the key.
size_t LowerBound(const std::vector<KRPropertyMapEntry>& entries, const StringToken& key) {
    const uintptr_t wanted = Identity(key);
    size_t first = 0;
    size_t count = entries.size();
    while (count > 0) {
        const size_t half = count / 2;
        if (Identity(entries[first + half].key) < wanted) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

} // namespace

KRPropertyMap::~KRPropertyMap() {
    Clear();
}

KRPropertyValueRef* KRPropertyMap::Get(const StringToken& key) const {
    KRPropertyValueRef* holder = KRPropertyMap::LookUp(key);
    return holder != nullptr ? holder : NullValue();
}

KRPropertyValueRef* KRPropertyMap::Find(const StringToken& key) const {
    KRPropertyValueRef* holder = KRPropertyMap::LookUp(key);
    return holder != nullptr ? holder : NullValue();
}

void* KRPropertyMap::operator new(size_t size) noexcept {
    return AllocateFromPool(size);
}

void KRPropertyMap::operator delete(void* block) noexcept {
    FreeToPool(block);
}

void* KRPropertyMap::AllocateFromPool(size_t size) {
    return AllocatePropertyMapBlock(size);
}

void KRPropertyMap::FreeToPool(void* block) {
    FreePropertyMapBlock(block);
}

void KRPropertyMap::Reserve(int32_t count) {
    if (count > 0) {
        m_entries.reserve(static_cast<size_t>(count));
    }
}

void KRPropertyMap::Clear() {
    for (KRPropertyMapEntry& entry : m_entries) {
        KRPropertyValueRef::Delete(entry.holder);
        entry.holder = nullptr;
    }
    m_entries.clear();
}

void KRPropertyMap::Insert(const StringToken& key, KRPropertyValueRef* holder) {
    // The entries are always sorted, so one lower-bound search both finds a present key and
    // gives an absent key its place: the order a full sort would give, without sorting.
    const size_t at = LowerBound(m_entries, key);
    if (at < m_entries.size() && m_entries[at].key == key) {
        // The map owns the holder it had; nobody else would ever free it.
        if (m_entries[at].holder != holder) {
            KRPropertyValueRef* old = m_entries[at].holder;
            m_entries[at].holder = holder;
            KRPropertyValueRef::Delete(old);
        }
        return;
    }
    m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(at),
                     KRPropertyMapEntry{key, holder});
}

KRPropertyValueRef* KRPropertyMap::LookUp(const StringToken& key) const {
    const size_t at = LowerBound(m_entries, key);
    if (at < m_entries.size() && m_entries[at].key == key) {
        return m_entries[at].holder;
    }
    return nullptr;
}

void KRPropertyMap::Erase(const StringToken& key) {
    const size_t at = LowerBound(m_entries, key);
    if (at >= m_entries.size() || m_entries[at].key != key) {
        return;
    }
    // Unlink first: the value's destructor may release the last reference to a map that
    // reaches back into this one.
    KRPropertyValueRef* holder = m_entries[at].holder;
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
    KRPropertyValueRef::Delete(holder);
}

void KRPropertyMap::InsertOrAssign(const StringToken& key, KRPropertyValueRef*& holder) {
    KRPropertyValueRef* stored = LookUp(key);
    if (stored == nullptr) {
        Insert(key, holder);
        return;
    }
    if (stored == holder) {
        return;
    }
    KRPropertyValue* storedValue = stored->GetValue();
    KRPropertyValue* newValue = holder != nullptr ? holder->GetValue() : nullptr;
    if (newValue != nullptr) {
        if (storedValue == nullptr) {
            // Nothing to assign into: the stored holder takes the value itself.
            stored->Reset(holder->Detach());
        } else if (typeid(*storedValue) == typeid(*newValue)) {
            storedValue->Assign(*newValue);
        } else if (storedValue->AssignFamilyPayload(*newValue)) {
            // Same payload family (an enum over an int): the stored object keeps its class.
        } else {
            // A value cannot take another class's payload; keeping the old one would drop
            // the new data silently.
            ReportPropertyError("Property \"%s\": a value of another type replaces the stored one",
                                key.CStr());
            stored->Reset(holder->Detach());
        }
    }
    KRPropertyValueRef::Delete(holder);
    holder = stored;
}

void KRPropertyMap::VisitEntries(IKRPropertyVisitor& visitor) {
    // Indexed, so that a visitor that changes the map ends the walk early instead of reading
    // freed storage.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        KRPropertyValueRef* holder = m_entries[i].holder;
        if (holder != nullptr) {
            visitor.Visit(m_entries[i].key, KRPropertyType::Unknown, holder);
        }
    }
}

KRPropertyValueRef* KRPropertyMap::NullValue() {
    // Made once on first use and destroyed at exit; it never holds a value.
    static KRPropertyValueRef s_null;
    return &s_null;
}
