/*
 * Places a child entity in the world from its parent's matrix or from one of the parent's bones or
 * nodes, and reads named attachment groups from a property container. The factory picks the
 * transform source and constructs the record, Attach resolves the bone name once into a node
 * reference, and Update then reads the transform through that reference. The child is held by
 * handle and may vanish, while the parent, its model and the attach points are plain references
 * that must outlive the record.
 */
#include "world/attach/EntityAttachment.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "world/Entity.h"
#include "world/WorldKeys.h"

#include <algorithm>

namespace {

const StringToken kRecordKeyGroups("AttachmentGroups");
const StringToken kRecordKeyName("Name");

// Returns whether a bool was found and leaves out untouched otherwise, so Attach can tell a stored
// false from no value at all.
bool ReadBoolOf(const IKRPropertyContainer& map, const StringToken& key, bool& out) {
    if (const bool* value = map.GetValueOrDefault<bool>(key, nullptr)) {
        out = *value;
        return true;
    }
    return false;
}

} // namespace

bool BoneTransformSource::GetTransform(const NodeReference& node, Matrix44& out) {
    return m_points.GetBoneTransform(node, out);
}

bool NodeTransformSource::GetTransform(const NodeReference& node, Matrix44& out) {
    return m_points.GetNodeTransform(node, out);
}

EntityAttachment::EntityAttachment(AttachmentUpdateList* list,
                                   std::unique_ptr<IAttachTransformSource> source, Entity& parent,
                                   IModelComponent& model, Entity& child, const StringToken& bone,
                                   const Matrix44& offset)
    : AttachmentRecord(list), m_source(std::move(source)), m_parent(parent), m_model(model),
      m_child(&child, nullptr), m_childGuid(child.GetGUID()), m_bone(bone), m_offset(offset) {
    KRPropertyMap::SetUnsignedIntValue(child, kWorldKeyParentGUID, parent.GetGUID());
    // The choice is made once, here: a later change of the parent's motion type has no effect on
    // this record, and a parent without the value is followed every frame.
    int32_t motion = 0;
    if (KRPropertyMap::GetInt(parent, kWorldKeyMotionType, motion) && motion == 1) {
        m_followEveryFrame = false;
    }
}

EntityAttachment::~EntityAttachment() = default;

bool EntityAttachment::Attach() {
    Entity* child = m_child.Get();
    if (child == nullptr) {
        return false;
    }
    bool wasAttached = false;
    // The old value is read before it is overwritten; the failure path needs it to put back a
    // stored value or to remove a key that was not there.
    const bool hadAttached = ReadBoolOf(*child, kWorldKeyAttached, wasAttached);
    KRPropertyMap::SetBool(*child, kWorldKeyAttached, true);
    if (!m_bone.IsEmpty() && !m_model.ResolveNode(m_bone, m_node)) {
        // The record goes; the child must not look bound to a parent that does not hold it.
        if (hadAttached) {
            KRPropertyMap::SetBool(*child, kWorldKeyAttached, wasAttached);
        } else {
            child->Remove(kWorldKeyAttached);
        }
        child->Remove(kWorldKeyParentGUID);
        return false;
    }
    // This first placement counts: for a fixed parent it raises m_updateCount to 1, which leaves
    // ten of the eleven updates to later calls.
    Update();
    return true;
}

void EntityAttachment::Update() {
    if (!m_followEveryFrame) {
        if (m_updateCount >= kFixedUpdates) {
            return;
        }
        // Counted before the child and the source are checked, so an update that places nothing
        // still uses up one of the eleven.
        ++m_updateCount;
    }
    Entity* child = m_child.Get();
    if (child == nullptr) {
        return;
    }
    Matrix44 world;
    if (!m_bone.IsEmpty()) {
        Matrix44 bone;
        if (m_source == nullptr || !m_source->GetTransform(m_node, bone)) {
            return;
        }
        // Matrix products depend on order: the offset stays on the left here and in the branch
        // without a bone.
        world = m_offset * bone;
    } else {
        world = m_offset * m_parent.GetWorldMatrix();
    }
    child->SetWorldMatrix(world, true);
}

const StringToken& EntityAttachment::GetName() const {
    // The function returns a reference, so the empty name for a vanished child has to outlive the
    // call.
    static const StringToken none;
    Entity* child = m_child.Get();
    return child != nullptr ? child->GetName() : none;
}

uint32_t EntityAttachment::GetId() const {
    // The GUID copied at construction still answers after the child is gone.
    return m_childGuid;
}

IAttachment* EntityAttachmentFactory::Create(AttachmentUpdateList& list,
                                             const AttachPointProvider& provider, Entity& parent,
                                             IModelComponent& model, Entity& child,
                                             const StringToken& bone, const Matrix44& offset) {
    std::unique_ptr<IAttachTransformSource> source;
    if (provider.GetVariant() == 1) {
        source = std::make_unique<NodeTransformSource>(provider.GetPoints());
    } else if (provider.GetVariant() == 2) {
        source = std::make_unique<BoneTransformSource>(provider.GetPoints());
    } else {
        // Any other variant has no transform source, so no record is made and the child's
        // properties stay unwritten.
        return nullptr;
    }
    return new EntityAttachment(&list, std::move(source), parent, model, child, bone, offset);
}

EntityAttachmentFactory& GetEntityAttachmentFactory() {
    static EntityAttachmentFactory factory;
    return factory;
}

AttachmentGroupSet::AttachmentGroupSet(const IKRPropertyContainer& description) {
    KRIntrusivePointer<KRPropertyVector> list;
    if (!description.GetVectorOr(list, kRecordKeyGroups, KRIntrusivePointer<KRPropertyVector>()) ||
        list == nullptr) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        const KRPropertyValueRef* holder = list->HolderAt(i);
        const auto* element =
            holder != nullptr ? PayloadAs<MapPropertyValue>(holder->GetValue()) : nullptr;
        const IKRPropertyContainer* map = element != nullptr ? element->Get() : nullptr;
        if (map == nullptr || !map->Get(kRecordKeyName)->HasValue()) {
            continue;
        }
        auto group = std::make_unique<AttachmentDescriptor>();
        group->Read(*map);
        // Copied before group is moved from below, because the name is still needed as the key
        // beside it.
        const StringToken name = group->name;
        const auto place = std::lower_bound(
            m_groups.begin(), m_groups.end(), name,
            [](const auto& entry, const StringToken& key) { return entry.first.LessText(key); });
        // Names read as B, A, B give first B, then A and B, and the third element replaces the
        // group stored under B, so the count stays 2.
        if (place != m_groups.end() && place->first == name) {
            place->second = std::move(group);
        } else {
            m_groups.emplace(place, name, std::move(group));
        }
    }
}

const AttachmentDescriptor* AttachmentGroupSet::FindGroup(const StringToken& name) const {
    for (const auto& entry : m_groups) {
        if (entry.first == name) {
            return entry.second.get();
        }
    }
    return nullptr;
}

void AttachmentGroupSet::CollectAttachments(std::vector<StringToken>& out) const {
    for (const auto& entry : m_groups) {
        out.insert(out.end(), entry.second->attachments.begin(), entry.second->attachments.end());
    }
}
