#include "properties/LayeredPropertyMap.h"

#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyMapFactory.h"

namespace {

// Allocation category of the own maps of layered containers.
constexpr int32_t kLayeredMapCategory = 4;

} // namespace

LayeredPropertyMap::LayeredPropertyMap(const UnicodeStringToken& name) : m_name(name) {
    PropertyMapFactory factory;
    m_ownMap.AssignFrom(factory.CreateWithPropertyMapName(kLayeredMapCategory));
}

LayeredPropertyMap::LayeredPropertyMap(const UnicodeStringToken& name, KRPropertyMap* ownMap)
    : m_ownMap(ownMap), m_name(name) {}

LayeredPropertyMap::~LayeredPropertyMap() {
    // Parents first, then the own map, as they were taken in the other order.
    m_parents.clear();
    m_ownMap.Reset();
}

void LayeredPropertyMap::AddParent(IKRPropertyContainer* parent) {
    // A null parent would only ever be called later; there is nothing to search in it.
    if (parent == nullptr) {
        return;
    }
    m_parents.emplace_back(parent);
}

void LayeredPropertyMap::ReserveParents(int32_t count) {
    if (count > 0) {
        m_parents.reserve(static_cast<size_t>(count));
    }
}

IKRPropertyContainer* LayeredPropertyMap::GetParent(int32_t index) const {
    if (index < 0 || index >= GetParentCount()) {
        return nullptr;
    }
    return m_parents[static_cast<size_t>(index)].Get();
}

int32_t LayeredPropertyMap::Release() {
    const int32_t remaining = --m_refCount;
    if (remaining <= 0) {
        delete this;
        return 0;
    }
    return remaining;
}

KRPropertyValueRef* LayeredPropertyMap::Get(const StringToken& key) const {
    if (m_ownMap) {
        KRPropertyValueRef* own = m_ownMap->Get(key);
        if (own->HasValue()) {
            return own;
        }
    }
    for (const KRIntrusivePointer<IKRPropertyContainer>& parent : m_parents) {
        KRPropertyValueRef* inherited = parent->Get(key);
        if (inherited->HasValue()) {
            return inherited;
        }
    }
    return KRPropertyMap::NullValue();
}

KRPropertyValueRef* LayeredPropertyMap::Find(const StringToken& key) const {
    return m_ownMap ? m_ownMap->Find(key) : KRPropertyMap::NullValue();
}

void LayeredPropertyMap::Set(const StringToken& key, KRPropertyValueRef* holder) {
    if (m_ownMap) {
        m_ownMap->Set(key, holder);
        return;
    }
    KRPropertyValueRef::Delete(holder);
}

void LayeredPropertyMap::Remove(const StringToken& key) {
    if (m_ownMap) {
        m_ownMap->Remove(key);
    }
}

bool LayeredPropertyMap::IsEmpty() const {
    if (m_ownMap && !m_ownMap->IsEmpty()) {
        return false;
    }
    for (const KRIntrusivePointer<IKRPropertyContainer>& parent : m_parents) {
        if (!parent->IsEmpty()) {
            return false;
        }
    }
    return true;
}

void LayeredPropertyMap::Reserve(int32_t count) {
    if (m_ownMap) {
        m_ownMap->Reserve(count);
    }
}

int32_t LayeredPropertyMap::Count() const {
    return m_ownMap ? m_ownMap->Count() : 0;
}

void LayeredPropertyMap::CollectIfPresent(const StringToken& key,
                                          std::vector<KRPropertyValueRef*>& holders) const {
    if (m_ownMap) {
        m_ownMap->CollectIfPresent(key, holders);
    }
    for (const KRIntrusivePointer<IKRPropertyContainer>& parent : m_parents) {
        parent->CollectIfPresent(key, holders);
    }
}

void LayeredPropertyMap::VisitEntries(IKRPropertyVisitor& visitor) {
    if (m_ownMap) {
        m_ownMap->VisitEntries(visitor);
    }
}

void LayeredPropertyMap::Set(const StringToken& key, int32_t typeCode,
                             KRPropertyValueRef*& holder) {
    if (m_ownMap) {
        static_cast<IKRPropertySettable&>(*m_ownMap).Set(key, typeCode, holder);
        return;
    }
    KRPropertyValueRef::Delete(holder);
    holder = nullptr;
}
