/*
 * Implements the container operations shared by property maps on top of the virtuals LookUp,
 * Erase, Insert and InsertOrAssign. Lookups turn a null holder into KRPropertyMap::NullValue(), so
 * callers test HasValue and not the pointer. The reference count starts at zero, so an owner calls
 * AddRef before its Release.
 */
#include "properties/KRPropertyMapBase.h"

#include "core/strings/GlobalTokens.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"

KRPropertyMapBase::KRPropertyMapBase() : m_name(kTokenPropertyMapW) {}

KRPropertyMapBase::KRPropertyMapBase(const UnicodeStringToken& name) : m_name(name) {}

KRPropertyMapBase::~KRPropertyMapBase() = default;

int32_t KRPropertyMapBase::Release() {
    const int32_t remaining = --m_refCount;
    // From 2 the count drops to 1, which is returned; from 1 it reaches 0 and the map deletes
    // itself, so no member may be read after that.
    if (remaining <= 0) {
        delete this;
        return 0;
    }
    return remaining;
}

KRPropertyValueRef* KRPropertyMapBase::Get(const StringToken& key) const {
    KRPropertyValueRef* holder = LookUp(key);
    return holder != nullptr ? holder : KRPropertyMap::NullValue();
}

KRPropertyValueRef* KRPropertyMapBase::Find(const StringToken& key) const {
    KRPropertyValueRef* holder = LookUp(key);
    return holder != nullptr ? holder : KRPropertyMap::NullValue();
}

void KRPropertyMapBase::Set(const StringToken& key, KRPropertyValueRef* holder) {
    // Setting the holder the key already has must not delete it on the way.
    if (holder != nullptr && LookUp(key) == holder) {
        return;
    }
    // Keys are unique in m_entries, so the old entry has to go before the new one is inserted.
    Erase(key);
    Insert(key, holder);
}

void KRPropertyMapBase::Remove(const StringToken& key) {
    Erase(key);
}

void KRPropertyMapBase::CollectIfPresent(const StringToken& key,
                                         std::vector<KRPropertyValueRef*>& holders) const {
    KRPropertyValueRef* holder = Get(key);
    if (holder->HasValue()) {
        holders.push_back(holder);
    }
}

void KRPropertyMapBase::Set(const StringToken& key, int32_t /*typeCode*/,
                            KRPropertyValueRef*& holder) {
    InsertOrAssign(key, holder);
}
