#pragma once

#include "world/build/BuildOptionList.h"
#include "world/build/BuildWorld.h"

class AttachmentManager;
class ControllerManager;
class EntityDescriptionRegistry;
class EntityManager;
class EntityViewService;
class IEntityLog;
class ISettingManager;

// Build mode's world in the running game: the loaded setting's entity manager and
// controllers, the attachment manager and the entity view. Nothing is owned; every service
// may be null, and then what needs it does nothing.
class SettingBuildWorld final : public IBuildWorld {
public:
    SettingBuildWorld(ISettingManager* settings, AttachmentManager* attachments,
                      EntityViewService* views, IEntityLog* log)
        : m_settings(settings), m_attachments(attachments), m_views(views), m_log(log) {}
    // The setting manager and its log come later in start-up than build mode's lists.
    void Connect(ISettingManager* settings, IEntityLog* log) {
        m_settings = settings;
        m_log = log;
    }

    Entity* Resolve(const EntityHandle& handle) override;
    Entity* FindByGuid(uint32_t guid) override;
    EntityHandle HandleOf(Entity* entity) override;
    void CollectWithKey(const StringToken& key, std::vector<Entity*>& out) override;
    EntityHandle CreateEntity(IKRPropertyContainer& instanceMap) override;
    void PutInGraveyard(Entity* entity) override;
    EntityHandle FindByName(const StringToken& name) override;
    void Attach(Entity* child, Entity* parent) override;
    void Detach(Entity* parent, Entity* child) override;
    void GetAttached(Entity* entity, std::vector<EntityHandle>& out) override;
    Entity* FindAttachedByName(Entity* entity, const StringToken& name) override;
    void CreateController(const EntityHandle& owner, IKRPropertyContainer& description) override;
    bool IsDrawn(Entity* entity) override;
    void Diagnostic(const char* text) override;

private:
    EntityManager* Entities() const;
    ControllerManager* Controllers() const;

    ISettingManager* m_settings;
    AttachmentManager* m_attachments;
    EntityViewService* m_views;
    IEntityLog* m_log;
};

class RegistryBuildDescriptions final : public IBuildDescriptions {
public:
    explicit RegistryBuildDescriptions(EntityDescriptionRegistry* registry)
        : m_registry(registry) {}
    void ListDescriptions(IKRPropertyContainer& map) override;
    KRIntrusivePointer<IKRPropertyContainer> Find(const UnicodeStringToken& name) override;

private:
    EntityDescriptionRegistry* m_registry;
};

// The setting manager's instance store, whichever instance is current.
class SettingBuildRecords final : public IBuildRecordStore {
public:
    explicit SettingBuildRecords(ISettingManager* settings) : m_settings(settings) {}
    void Connect(ISettingManager* settings) { m_settings = settings; }
    void StoreBuildRecord(IBuildRecord& record) override;
    void SettlePreviewRecords() override;
    IBuildRecord* FindBuildRecord(uint32_t parentSlotGuid, const StringToken& slotName) override;
    void ForgetEntity(uint32_t slotGuid) override;

private:
    ISettingManager* m_settings;
};

// The slot a top-level build record stands for: the current setting's entity of the
// record's slot name.
class BuildSlotResolver final : public IBuildItemResolver {
public:
    explicit BuildSlotResolver(IBuildWorld* world) : m_world(world) {}
    // Null resolves nothing.
    void SetWorld(IBuildWorld* world) { m_world = world; }
    EntityHandle ResolveBuildItem(const BuildOptionNode& node) override;

private:
    IBuildWorld* m_world;
};
