#pragma once

#include "app/IKRUpdatable.h"
#include "core/refs/EntityHandle.h"
#include "messages/KRUListener.h"
#include "world/EntityWorldServices.h"
#include "world/attach/AttachmentUpdateList.h"

#include <cstdint>
#include <memory>
#include <vector>

class Entity;
class IAttachment;
class IEntityAttachPoints;
class IModelComponent;
class KRMessageManager;
class Matrix44;
class StringToken;

// Where an entity attachment reads its parent's points: the variant follows the child's
// "MotionType" (1 or 2).
class AttachPointProvider {
public:
    AttachPointProvider(int32_t variant, IEntityAttachPoints& points)
        : m_variant(variant), m_points(points) {}
    int32_t GetVariant() const { return m_variant; }
    IEntityAttachPoints& GetPoints() const { return m_points; }

private:
    int32_t m_variant;
    IEntityAttachPoints& m_points;
};

// Makes the entity-attachment records (kind 1) that bind a child entity to its parent.
class IEntityAttachmentFactory {
public:
    virtual ~IEntityAttachmentFactory() = default;
    // A new record that has queued itself on the list, or null.
    virtual IAttachment* Create(AttachmentUpdateList& list, const AttachPointProvider& provider,
                                Entity& parent, IModelComponent& model, Entity& child,
                                const StringToken& bone, const Matrix44& offset) = 0;
};

// Until entity attachments exist no child is bound: every request makes none.
class NullEntityAttachmentFactory final : public IEntityAttachmentFactory {
public:
    IAttachment* Create(AttachmentUpdateList&, const AttachPointProvider&, Entity&,
                        IModelComponent&, Entity&, const StringToken&, const Matrix44&) override {
        return nullptr;
    }
};

// The attachments an entity holds as parent, under its "AttachmentComponent". Owns its
// records; a record's destructor takes it off the update list.
class AttachmentComponent final : public IAttachmentComponent {
public:
    AttachmentComponent() = default;
    ~AttachmentComponent() override;
    AttachmentComponent(const AttachmentComponent&) = delete;
    AttachmentComponent& operator=(const AttachmentComponent&) = delete;

    IAttachment* FindFirstOfKind(int32_t kind) const;
    IAttachment* FindByName(const StringToken& name) const;
    // Null is ignored.
    void Add(IAttachment* attachment);
    // Entity and particle records only; false for the others, which stay. A record removed
    // without deletion stays on the update list.
    bool Remove(IAttachment* attachment, bool destroy);
    void NotifyBuildComplete() override;
    void NotifyRemovedFromWorld();
    // Deletes every record.
    void RemoveAll();

    // The parent leaving the world.
    void Detach() override { NotifyRemovedFromWorld(); }
    // The children of its entity attachments.
    void GetAttachedEntities(std::vector<EntityHandle>& out) override;
    const std::vector<IAttachment*>& GetAttachments() const { return m_attachments; }

private:
    std::vector<IAttachment*> m_attachments;
};

// An entity's component; null without one or when it holds another kind.
AttachmentComponent* FindOwnAttachmentComponent(Entity* entity);

// The global keeper of attachments (step "AttachmentManager", run by the "attachmgr" slot):
// makes entity attachments, adds and removes records on components, updates every record once
// a frame and detaches a child that leaves the world.
class AttachmentManager final : public KRUListener, public IKRUpdatable {
public:
    // The factory is borrowed; null makes no entity attachments.
    explicit AttachmentManager(KRMessageManager* messages,
                               IEntityAttachmentFactory* entityAttachments = nullptr);
    ~AttachmentManager() override;
    AttachmentManager(const AttachmentManager&) = delete;
    AttachmentManager& operator=(const AttachmentManager&) = delete;

    // Flush, update every active record, flush: what the updates add or remove counts in the
    // same frame.
    void Update() override;
    void Attach(Entity* child, Entity* parent, const StringToken& bone, const Matrix44& offset);
    void AddToEntity(IAttachment* attachment, Entity* entity);
    AttachmentUpdateList* GetUpdateList() { return m_list.get(); }
    // Null when the provider, the model or the child is missing.
    IAttachment* CreateAttachment(const AttachPointProvider* provider, Entity* parent,
                                  IModelComponent* model, Entity* child, const StringToken& bone,
                                  const Matrix44& offset);
    // The three do nothing for a parent without an attachment component.
    bool Remove(Entity* parent, IAttachment* attachment, bool destroy);
    void DetachByName(Entity* parent, const StringToken& name);
    void RemoveAll(Entity* parent);
    IAttachment* FindEntityAttachment(const Entity* entity);
    IAttachment* FindByKey(uint32_t key);
    void ClearActive();

    // Steps 1 to 3 of Attach: the provider by the child's "MotionType", the record, its
    // initialisation; null when any fails.
    IAttachment* MakeEntityAttachment(Entity* child, Entity* parent, const StringToken& bone,
                                      const Matrix44& offset);
    void SetEntityAttachmentFactory(IEntityAttachmentFactory* factory) { m_factory = factory; }

    void OnMessage(KRMessage* message) override;

private:
    KRMessageManager* m_messages;
    std::unique_ptr<AttachmentUpdateList> m_list;
    NullEntityAttachmentFactory m_noFactory;
    IEntityAttachmentFactory* m_factory;
};
