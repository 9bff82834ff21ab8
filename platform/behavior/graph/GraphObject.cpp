/*
 * Holds the class descriptions through which graph objects are created, checked and reached by
 * name. Registering a class links its description to an already registered parent, and lookups of
 * members and ancestry then walk that parent chain. Creating an object finds the description, runs
 * its factory, ties the object to it and writes the numeric defaults. Bases therefore have to be
 * registered before the classes derived from them.
 */
#include "platform/behavior/graph/GraphObject.h"

#include "platform/behavior/graph/Nodes.h"

#include <cmath>

namespace amv::behavior {

bool MemberInfo::Accepts(float value) const {
    if (!std::isfinite(value)) {
        return false;
    }
    switch (type) {
    case MemberType::Bool:
        return value == 0.0f || value == 1.0f;
    case MemberType::Int:
    case MemberType::Event:
    case MemberType::Enum:
    case MemberType::Flags:
        break;
    default:
        return true;
    }
    // The range test comes before the conversion to int64_t, which is undefined for a float too
    // large for it.
    if (value != std::floor(value) || value < minNumber || value > maxNumber) {
        return false;
    }
    const auto whole = static_cast<int64_t>(value);
    if (type == MemberType::Enum) {
        return std::any_of(items.begin(), items.end(),
                           [&](const MemberItem& item) { return item.value == whole; });
    }
    if (type == MemberType::Flags) {
        // With items 1 and 4 the declared bits are 5: the value 5 passes, 2 is refused, and 0
        // passes as the empty combination.
        int64_t declared = 0;
        for (const MemberItem& item : items) {
            declared |= item.value;
        }
        return (whole & ~declared) == 0;
    }
    return true;
}

const MemberItem* MemberInfo::FindItem(std::string_view itemName) const {
    for (const MemberItem& item : items) {
        if (item.name == itemName) {
            return &item;
        }
    }
    return nullptr;
}

bool GraphObject::IsA(std::string_view className) const {
    return m_class && m_class->IsA(className);
}

const MemberInfo* ClassInfo::FindMember(std::string_view memberName) const {
    // The walk starts at the class itself, so a member that shadows a base's is found before the
    // one it hides.
    for (const ClassInfo* c = this; c; c = c->parent) {
        for (const MemberInfo& member : c->members) {
            if (member.name == memberName) {
                return &member;
            }
        }
    }
    return nullptr;
}

void ClassInfo::AllMembers(std::vector<const MemberInfo*>& out) const {
    if (parent) {
        parent->AllMembers(out);
    }
    for (const MemberInfo& member : members) {
        out.push_back(&member);
    }
}

bool ClassInfo::IsA(std::string_view className) const {
    for (const ClassInfo* c = this; c; c = c->parent) {
        if (c->name == className) {
            return true;
        }
    }
    return false;
}

ClassRegistry::ClassRegistry() = default;

ClassRegistry& ClassRegistry::Shared() {
    // Built on first use and never deleted, so class pointers held by objects stay valid until the
    // process ends. The registration call must use the registry it is given, since calling
    // Shared() from there would re-enter this initialisation.
    static ClassRegistry* shared = [] {
        auto* registry = new ClassRegistry();
        RegisterRuntimeClasses(*registry);
        return registry;
    }();
    return *shared;
}

bool ClassRegistry::Register(std::string name, std::string_view parent,
                             std::function<std::unique_ptr<GraphObject>()> create,
                             std::vector<MemberInfo> members) {
    if (name.empty() || Find(name)) {
        return false;
    }
    const ClassInfo* base = nullptr;
    if (!parent.empty()) {
        base = Find(parent);
        if (!base) {
            return false;
        }
    }
    auto info = std::make_unique<ClassInfo>();
    info->name = std::move(name);
    info->parent = base;
    info->create = std::move(create);
    info->members = std::move(members);
    for (const MemberInfo& member : info->members) {
        const bool inBase = base && base->FindMember(member.name);
        // Refuses both a clash with a base that isn't marked as shadowing and a shadowing mark
        // with nothing in a base to shadow.
        if (member.name.empty() || inBase != member.shadowsBase) {
            return false;
        }
    }
    // Added only once every check has passed, so a refused class leaves the registry unchanged.
    // Each description has its own allocation, which keeps the parent and object pointers to it
    // valid when the vector grows.
    m_classes.push_back(std::move(info));
    return true;
}

const ClassInfo* ClassRegistry::Find(std::string_view name) const {
    for (const auto& info : m_classes) {
        if (info->name == name) {
            return info.get();
        }
    }
    return nullptr;
}

std::unique_ptr<GraphObject> ClassRegistry::Create(std::string_view name) const {
    const ClassInfo* info = Find(name);
    if (!info || !info->create) {
        return nullptr;
    }
    std::unique_ptr<GraphObject> object = info->create();
    if (!object) {
        return nullptr;
    }
    object->m_class = info;
    std::vector<const MemberInfo*> members;
    info->AllMembers(members);
    for (const MemberInfo* member : members) {
        // Text, object and list members have no default in the table and keep what the factory
        // gave them.
        if (member->IsNumber()) {
            member->setNumber(*object, member->defaultNumber);
        }
    }
    return object;
}

} // namespace amv::behavior
