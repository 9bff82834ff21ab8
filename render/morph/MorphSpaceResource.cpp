#include "render/morph/MorphSpaceResource.h"

#include "core/strings/KRString.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ListPropertyValues.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"

#include <algorithm>
#include <cstring>

namespace {

const StringToken& KeyGroups() {
    static const StringToken key("MorphGroups");
    return key;
}
const StringToken& MorphKeyName() {
    static const StringToken key("Name");
    return key;
}
const StringToken& KeyTargets() {
    static const StringToken key("MorphTargets");
    return key;
}
const StringToken& KeySections() {
    static const StringToken key("MorphMeshSections");
    return key;
}
const StringToken& KeySectionSize() {
    static const StringToken key("SectionSize");
    return key;
}
const StringToken& KeyNumVerts() {
    static const StringToken key("NumVerts");
    return key;
}
const StringToken& KeyIndices() {
    static const StringToken key("VertIndices");
    return key;
}
const StringToken& KeyOffsets() {
    static const StringToken key("VertDifs");
    return key;
}

KRIntrusivePointer<KRPropertyVector> ListOf(const IKRPropertyContainer& map,
                                            const StringToken& key) {
    KRIntrusivePointer<KRPropertyVector> list;
    map.GetVectorOr(list, key, KRIntrusivePointer<KRPropertyVector>());
    return list;
}

IKRPropertyContainer* MapAt(const KRPropertyVector& list, int32_t index) {
    const KRPropertyValueRef* holder = list.HolderAt(index);
    const auto* value =
        holder != nullptr ? dynamic_cast<const MapPropertyValue*>(holder->GetValue()) : nullptr;
    return value != nullptr ? value->Get() : nullptr;
}

// A name as a token, or as text (files written by hand may type it either way).
bool NameOf(const IKRPropertyContainer& map, StringToken& name) {
    const KRPropertyValueRef* holder = map.Get(MorphKeyName());
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (const StringToken* token = PayloadAs<StringTokenValue>(value)) {
        name = *token;
        return true;
    }
    if (const KRString* text = PayloadAs<StringPropertyValue>(value)) {
        name = StringToken(*text);
        return true;
    }
    return false;
}

template <class V>
const typename V::PayloadType* ListValue(const IKRPropertyContainer& map, const StringToken& key) {
    const KRPropertyValueRef* holder = map.Get(key);
    return holder != nullptr ? PayloadAs<V>(holder->GetValue()) : nullptr;
}

int32_t IntOf(const IKRPropertyContainer& map, const StringToken& key) {
    const int32_t zero = 0;
    return *map.GetValueOrDefault<int32_t>(key, &zero);
}

} // namespace

std::unique_ptr<MorphTarget> ReadMorphSection(const IKRPropertyContainer& section) {
    auto target = std::make_unique<MorphTarget>();
    target->Allocate(IntOf(section, KeySectionSize()), IntOf(section, KeyNumVerts()));
    const auto count = static_cast<size_t>(target->GetVertexCount());
    if (count == 0) {
        return target;
    }
    const std::vector<int32_t>* indices = ListValue<IntListPropertyValue>(section, KeyIndices());
    const std::vector<float>* offsets = ListValue<FloatListPropertyValue>(section, KeyOffsets());
    if (indices == nullptr || offsets == nullptr || indices->size() != count ||
        offsets->size() != 3 * count) {
        return target;
    }
    std::memcpy(target->GetOffsets(), offsets->data(), 3 * count * sizeof(float));
    std::memcpy(target->GetIndices(), indices->data(), count * sizeof(uint32_t));
    return target;
}

MorphSpaceResource::MorphSpaceResource(const UnicodeStringToken& name)
    : KRUResource(name, kResourceType) {}

MorphSpaceResource::~MorphSpaceResource() = default;

uint32_t MorphSpaceResource::GetSize() const {
    uint32_t size = 0;
    for (const Group& group : m_groups) {
        for (const Target& target : group.targets) {
            size += target.second->GetDataSize();
        }
    }
    return size;
}

void MorphSpaceResource::Read(const IKRPropertyContainer& map) {
    const KRIntrusivePointer<KRPropertyVector> groups = ListOf(map, KeyGroups());
    if (groups == nullptr) {
        return;
    }
    for (int32_t g = 0; g < groups->Count(); ++g) {
        const IKRPropertyContainer* group = MapAt(*groups, g);
        StringToken groupName;
        if (group == nullptr || !NameOf(*group, groupName)) {
            continue;
        }
        const KRIntrusivePointer<KRPropertyVector> targets = ListOf(*group, KeyTargets());
        if (targets == nullptr) {
            continue;
        }
        for (int32_t t = 0; t < targets->Count(); ++t) {
            const IKRPropertyContainer* target = MapAt(*targets, t);
            StringToken targetName;
            if (target == nullptr || !NameOf(*target, targetName)) {
                continue;
            }
            auto list = std::make_unique<MorphTargetList>();
            if (const KRIntrusivePointer<KRPropertyVector> sections =
                    ListOf(*target, KeySections())) {
                for (int32_t s = 0; s < sections->Count(); ++s) {
                    const IKRPropertyContainer* section = MapAt(*sections, s);
                    list->Append(section != nullptr ? ReadMorphSection(*section) : nullptr);
                }
            }
            Add(groupName, targetName, std::move(list));
        }
    }
}

const MorphSpaceResource::Group* MorphSpaceResource::FindGroup(const StringToken& name) const {
    const auto it = std::lower_bound(
        m_groups.begin(), m_groups.end(), name,
        [](const Group& group, const StringToken& key) { return group.name < key; });
    return it != m_groups.end() && it->name == name ? &*it : nullptr;
}

const MorphTargetList* MorphSpaceResource::Find(const StringToken& group,
                                                const StringToken& target) const {
    const Group* found = FindGroup(group);
    if (found == nullptr) {
        return nullptr;
    }
    const auto it = std::lower_bound(
        found->targets.begin(), found->targets.end(), target,
        [](const Target& entry, const StringToken& key) { return entry.first < key; });
    return it != found->targets.end() && it->first == target ? it->second.get() : nullptr;
}

void MorphSpaceResource::Add(const StringToken& group, const StringToken& target,
                             std::unique_ptr<MorphTargetList> targets) {
    if (targets == nullptr) {
        targets = std::make_unique<MorphTargetList>();
    }
    auto g = std::lower_bound(
        m_groups.begin(), m_groups.end(), group,
        [](const Group& entry, const StringToken& key) { return entry.name < key; });
    if (g == m_groups.end() || !(g->name == group)) {
        g = m_groups.insert(g, Group{group, {}});
    }
    auto t = std::lower_bound(
        g->targets.begin(), g->targets.end(), target,
        [](const Target& entry, const StringToken& key) { return entry.first < key; });
    if (t != g->targets.end() && t->first == target) {
        t->second = std::move(targets);
    } else {
        g->targets.insert(t, Target(target, std::move(targets)));
    }
}

int32_t MorphSpaceResource::TargetCount(const StringToken& group) const {
    const Group* found = FindGroup(group);
    return found != nullptr ? static_cast<int32_t>(found->targets.size()) : 0;
}
