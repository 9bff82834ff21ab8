/*
 * Turns a nested property map into morph targets and finds them again by group and target name.
 * Read walks the map from groups to targets to sections, ReadMorphSection converts a section map
 * into a MorphTarget, and Add files the finished list in m_groups, from which Find, TargetCount
 * and GetSize answer. Entries of the wrong shape are skipped or become empty sections, so a
 * damaged map gives fewer targets or vertices and reports no error.
 */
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
#include <vector>

namespace {

// The key tokens are function statics, built at the first call, so they do not depend on the order
// in which source files initialize their globals.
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

// Asks with a null default, so callers test for null to learn that there is no list. The returned
// pointer holds a reference, which keeps the entries alive while Read walks them.
KRIntrusivePointer<KRPropertyVector> ListOf(const IKRPropertyContainer& map,
                                            const StringToken& key) {
    KRIntrusivePointer<KRPropertyVector> list;
    map.GetVectorOr(list, key, KRIntrusivePointer<KRPropertyVector>());
    return list;
}

// Null when the entry has no value or its value is not a map. The result is a bare pointer, so the
// caller must keep the list while using it.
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
    // The name is written only when true is returned; Read skips the group or target otherwise.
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

// The default is a local whose address is handed over, so the result is copied out before the
// function returns. A count that falls back to 0 makes an empty section.
int32_t IntOf(const IKRPropertyContainer& map, const StringToken& key) {
    const int32_t zero = 0;
    return *map.GetValueOrDefault<int32_t>(key, &zero);
}

} // namespace

std::unique_ptr<MorphTarget> ReadMorphSection(const IKRPropertyContainer& section) {
    auto target = std::make_unique<MorphTarget>();
    const int32_t sectionSize = IntOf(section, KeySectionSize());
    const int32_t vertexCount = IntOf(section, KeyNumVerts());
    // The lists are checked before anything is allocated, so that a count without lists
    // costs nothing; a section whose lists do not hold its count keeps no vertices, as
    // zeroed ones would all move vertex 0.
    const std::vector<int32_t>* indices = ListValue<IntListPropertyValue>(section, KeyIndices());
    const std::vector<float>* offsets = ListValue<FloatListPropertyValue>(section, KeyOffsets());
    // A negative count becomes 0 here; cast directly to size_t it would turn into a huge one.
    const auto count = static_cast<size_t>(std::max(vertexCount, 0));
    // With NumVerts 2, exactly 2 indices and 6 offsets are required. Allocate stands last in the
    // chain, so it runs only once the lists fit.
    if (count == 0 || indices == nullptr || offsets == nullptr || indices->size() != count ||
        offsets->size() != 3 * count || !target->Allocate(sectionSize, vertexCount)) {
        // Allocating 0 vertices still records the section size, also where the first Allocate was
        // never reached.
        target->Allocate(sectionSize, 0);
        return target;
    }
    // Vertices are kept by ascending index: a reference target is matched to its target by
    // walking both lists forward once, and a file listing them in another order would lose
    // the reference's offsets for every vertex it passed.
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i) {
        order[i] = i;
    }
    // Sorts positions, not values, so that each index keeps its three offsets. Comparing as
    // unsigned puts a negative index last: -1 becomes 4294967295, which also matches the order of
    // the stored uint32_t indices. Equal indices stay in file order.
    std::stable_sort(order.begin(), order.end(), [indices](size_t a, size_t b) {
        return static_cast<uint32_t>((*indices)[a]) < static_cast<uint32_t>((*indices)[b]);
    });
    float* targetOffsets = target->GetOffsets();
    uint32_t* targetIndices = target->GetIndices();
    // For VertIndices 7, 3 the order is 1, 0: the stored indices become 3, 7, and the first
    // offsets are floats 3 to 5 of the file, followed by floats 0 to 2.
    for (size_t i = 0; i < count; ++i) {
        targetIndices[i] = static_cast<uint32_t>((*indices)[order[i]]);
        std::memcpy(targetOffsets + 3 * i, offsets->data() + 3 * order[i], 3 * sizeof(float));
    }
    return target;
}

MorphSpaceResource::MorphSpaceResource(const UnicodeStringToken& name)
    : KRUResource(name, kResourceType) {}

MorphSpaceResource::~MorphSpaceResource() = default;

// Counts the vertex arrays alone; tree nodes, names and list objects are left out.
uint32_t MorphSpaceResource::GetSize() const {
    uint32_t size = 0;
    for (const auto& group : m_groups) {
        for (const auto& target : group.second) {
            size += target.second->GetDataSize();
        }
    }
    return size;
}

// Nothing is cleared first, so a second map is merged into the groups already held.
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
            // A target without a section list is still added, with an empty list, so Find returns
            // a list of Count 0 for it and not null.
            auto list = std::make_unique<MorphTargetList>();
            if (const KRIntrusivePointer<KRPropertyVector> sections =
                    ListOf(*target, KeySections())) {
                for (int32_t s = 0; s < sections->Count(); ++s) {
                    const IKRPropertyContainer* section = MapAt(*sections, s);
                    // Of three entries whose middle one is not a map, the last still lands at
                    // index 2, with an empty section at 1.
                    list->Append(section != nullptr ? ReadMorphSection(*section) : nullptr);
                }
            }
            // A group comes into being only here, so one whose targets were all skipped leaves no
            // trace. Groups of the same name merge, and of two targets with the same name in one
            // group the later wins.
            Add(groupName, targetName, std::move(list));
        }
    }
}

// The list stays owned by the resource: the pointer is good until Add replaces that target or the
// resource goes. Using find instead of the subscript operator keeps a failed look-up from creating
// a group.
const MorphTargetList* MorphSpaceResource::Find(const StringToken& group,
                                                const StringToken& target) const {
    const auto found = m_groups.find(group);
    if (found == m_groups.end()) {
        return nullptr;
    }
    const auto entry = found->second.find(target);
    return entry != found->second.end() ? entry->second.get() : nullptr;
}

void MorphSpaceResource::Add(const StringToken& group, const StringToken& target,
                             std::unique_ptr<MorphTargetList> targets) {
    // No null list is ever stored, which GetSize relies on when it dereferences each one.
    if (targets == nullptr) {
        targets = std::make_unique<MorphTargetList>();
    }
    m_groups[group][target] = std::move(targets);
}

int32_t MorphSpaceResource::TargetCount(const StringToken& group) const {
    const auto found = m_groups.find(group);
    return found != m_groups.end() ? static_cast<int32_t>(found->second.size()) : 0;
}
