#pragma once

#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"
#include "render/morph/AttachmentDescriptor.h"
#include "world/EntityComponents.h"
#include "world/attach/AttachmentFactories.h"
#include "world/attach/AttachmentManager.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class Entity;
class IEntityAttachPoints;
class IKRPropertyContainer;
class IModelComponent;

// Where a record reads its parent's bone or node: the resolved reference in world space.
class IAttachTransformSource {
public:
    virtual ~IAttachTransformSource() = default;
    virtual bool GetTransform(const NodeReference& node, Matrix44& out) = 0;
};

// Children that move with the parent's animation follow its bones.
class BoneTransformSource final : public IAttachTransformSource {
public:
    explicit BoneTransformSource(IEntityAttachPoints& points) : m_points(points) {}
    bool GetTransform(const NodeReference& node, Matrix44& out) override;

private:
    IEntityAttachPoints& m_points;
};

// Rigid children follow the parent model's nodes.
class NodeTransformSource final : public IAttachTransformSource {
public:
    explicit NodeTransformSource(IEntityAttachPoints& points) : m_points(points) {}
    bool GetTransform(const NodeReference& node, Matrix44& out) override;

private:
    IEntityAttachPoints& m_points;
};

// Kind 1: moves a child entity to its parent's bone or node (or the parent itself when no
// bone is named) combined with a fixed offset. A child of a fixed parent ("MotionType" 1)
// is placed over its first eleven updates and then left alone.
class EntityAttachment final : public AttachmentRecord {
public:
    static constexpr int32_t kFixedUpdates = 11;

    // Writes the parent's "GUID" into the child's "ParentGUID". Everything is borrowed except
    // the source; the parent owns the record.
    EntityAttachment(AttachmentUpdateList* list, std::unique_ptr<IAttachTransformSource> source,
                     Entity& parent, IModelComponent& model, Entity& child, const StringToken& bone,
                     const Matrix44& offset);
    ~EntityAttachment() override;

    // Writes "Attached", resolves the bone and places the child once; false for a bone the
    // parent's model does not know, which leaves the child as it was before.
    bool Attach();

    void Update() override;
    int32_t GetKind() const override { return kKindEntity; }
    // The child's name.
    const StringToken& GetName() const override;
    void Enable() override {}
    void Disable() override {}
    uint32_t GetId() const override;
    Entity* GetParent() const override { return &m_parent; }
    EntityHandle GetChildHandle() const override { return m_child; }
    bool Initialize() override { return Attach(); }

    bool FollowsEveryFrame() const { return m_followEveryFrame; }

private:
    std::unique_ptr<IAttachTransformSource> m_source;
    Entity& m_parent;
    IModelComponent& m_model;
    EntityHandle m_child;
    uint32_t m_childGuid;
    StringToken m_bone;
    Matrix44 m_offset;
    NodeReference m_node;
    bool m_followEveryFrame = true;
    int32_t m_updateCount = 0;
};

// The factory the attachment manager makes kind-1 records with: the transform source follows
// the provider's variant (1 nodes, 2 bones).
class EntityAttachmentFactory final : public IEntityAttachmentFactory {
public:
    IAttachment* Create(AttachmentUpdateList& list, const AttachPointProvider& provider,
                        Entity& parent, IModelComponent& model, Entity& child,
                        const StringToken& bone, const Matrix44& offset) override;
};

// The one the game's attachment manager uses; it lives until exit.
EntityAttachmentFactory& GetEntityAttachmentFactory();

// The named attachment groups of a description ("AttachmentGroups"), in name order.
class AttachmentGroupSet {
public:
    // Elements without "Name" are skipped; a name given twice keeps the later group.
    explicit AttachmentGroupSet(const IKRPropertyContainer& description);

    // Null for an unknown name.
    const AttachmentDescriptor* FindGroup(const StringToken& name) const;
    // Every group's attachment names, group by group, appended to out.
    void CollectAttachments(std::vector<StringToken>& out) const;
    size_t Count() const { return m_groups.size(); }

private:
    std::vector<std::pair<StringToken, std::unique_ptr<AttachmentDescriptor>>> m_groups;
};
