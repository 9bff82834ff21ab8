#include "properties/LayeredPropertyMap.h"

#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyMapFactory.h"

#include <iterator>
#include <unordered_set>
#include <utility>

namespace {

// Allocation category of the own maps of layered containers.
constexpr int32_t kLayeredMapCategory = 4;

// The layers still to search, nearest on top; a few live on the stack, more on the heap, so
// that a chain of any length costs no recursion.
class LayerStack {
public:
    void Push(const IKRPropertyContainer* layer) {
        if (m_count < kInline) {
            m_inline[m_count++] = layer;
        } else {
            m_more.push_back(layer);
        }
    }
    const IKRPropertyContainer* Pop() {
        if (!m_more.empty()) {
            const IKRPropertyContainer* top = m_more.back();
            m_more.pop_back();
            return top;
        }
        return m_count > 0 ? m_inline[--m_count] : nullptr;
    }

private:
    static constexpr int32_t kInline = 16;
    const IKRPropertyContainer* m_inline[kInline] = {};
    int32_t m_count = 0;
    std::vector<const IKRPropertyContainer*> m_more;
};

// The layers a walk has reached. Archetype lists may name one file through many paths (a
// parent shared by several layers, a list that names it twice): a layer seen once has had its
// whole subtree searched, so seeing it again adds nothing. Walks through a few layers (nearly
// all) search a small array; a walk through many switches to a hash set.
class SeenLayers {
public:
    // True the first time a layer is offered.
    bool Add(const IKRPropertyContainer* layer) {
        if (!m_many.empty()) {
            return m_many.insert(layer).second;
        }
        for (int32_t i = 0; i < m_count; ++i) {
            if (m_few[i] == layer) {
                return false;
            }
        }
        if (m_count < kFew) {
            m_few[m_count++] = layer;
            return true;
        }
        m_many.insert(m_few, m_few + m_count);
        return m_many.insert(layer).second;
    }

private:
    static constexpr int32_t kFew = 32;
    const IKRPropertyContainer* m_few[kFew];
    int32_t m_count = 0;
    std::unordered_set<const IKRPropertyContainer*> m_many;
};

// Offers every layer that is not itself layered to visit, in search order (own map, then each
// parent's layers depth-first), each at most once, until visit answers true. Skipping a layer
// already seen keeps the order of first sight, so the first holder found is the one a search
// of the whole tree would find. An own map belongs to its layered map alone and is searched
// when that one is, without a place among the layers seen.
template <typename Visit>
void WalkLayers(const LayeredPropertyMap& top, Visit visit) {
    LayerStack stack;
    SeenLayers seen;
    stack.Push(&top);
    while (const IKRPropertyContainer* layer = stack.Pop()) {
        if (!seen.Add(layer)) {
            continue;
        }
        const auto* layered = dynamic_cast<const LayeredPropertyMap*>(layer);
        if (layered == nullptr) {
            if (visit(*layer)) {
                return;
            }
            continue;
        }
        if (const KRPropertyMap* own = layered->GetOwnMap()) {
            if (visit(*own)) {
                return;
            }
        }
        for (int32_t i = layered->GetParentCount() - 1; i >= 0; --i) {
            stack.Push(layered->GetParent(i));
        }
    }
}

// Parents that are released while another layered map is being torn down; the outermost
// teardown releases them one by one, so that a long chain never nests destructors.
thread_local std::vector<KRIntrusivePointer<IKRPropertyContainer>>* g_releasing = nullptr;

} // namespace

LayeredPropertyMap::LayeredPropertyMap(const UnicodeStringToken& name) : m_name(name) {
    PropertyMapFactory factory;
    m_ownMap.AssignFrom(factory.CreateWithPropertyMapName(kLayeredMapCategory));
}

LayeredPropertyMap::LayeredPropertyMap(const UnicodeStringToken& name, KRPropertyMap* ownMap)
    : m_ownMap(ownMap), m_name(name) {}

LayeredPropertyMap::~LayeredPropertyMap() {
    // Parents first, then the own map, as they were taken in the other order.
    if (g_releasing != nullptr) {
        for (KRIntrusivePointer<IKRPropertyContainer>& parent : m_parents) {
            g_releasing->push_back(std::move(parent));
        }
        m_parents.clear();
        m_ownMap.Reset();
        return;
    }
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> releasing(
        std::make_move_iterator(m_parents.begin()), std::make_move_iterator(m_parents.end()));
    m_parents.clear();
    g_releasing = &releasing;
    while (!releasing.empty()) {
        KRIntrusivePointer<IKRPropertyContainer> parent = std::move(releasing.back());
        releasing.pop_back();
        parent.Reset();
    }
    g_releasing = nullptr;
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
    KRPropertyValueRef* found = KRPropertyMap::NullValue();
    WalkLayers(*this, [&](const IKRPropertyContainer& layer) {
        KRPropertyValueRef* held = layer.Get(key);
        if (held->HasValue()) {
            found = held;
            return true;
        }
        return false;
    });
    return found;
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
    bool empty = true;
    WalkLayers(*this, [&](const IKRPropertyContainer& layer) {
        empty = layer.IsEmpty();
        return !empty;
    });
    return empty;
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
    WalkLayers(*this, [&](const IKRPropertyContainer& layer) {
        layer.CollectIfPresent(key, holders);
        return false;
    });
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
