#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "world/EntityWorldServices.h"
#include "world/attach/AttachmentFactories.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class AttachmentManager;
class Entity;
class IEntityCollection;
class IEntityLog;
class IKRPropertyContainer;

// One setting's entity manager owns one: when a build completes it attaches what the built
// entities' "AttachmentDescriptionList"s ask for.
class AttachmentResolver final : public IAttachmentResolver {
public:
    struct Request {
        KRIntrusivePointer<IKRPropertyContainer> description;
        KRIntrusivePointer<Entity> parent;
    };

    // Both borrowed; the log takes the developer diagnostics and may be null.
    AttachmentResolver(AttachmentManager* manager, IEntityLog* log);
    ~AttachmentResolver() override;
    AttachmentResolver(const AttachmentResolver&) = delete;
    AttachmentResolver& operator=(const AttachmentResolver&) = delete;

    // Takes the handler over (a factory); a second registration of an id replaces the first.
    void RegisterHandler(int32_t id, IAttachmentTypeHandler* handler) override;
    void Record(Entity& entity) override { Collect(entity, m_requests); }
    void AttachAll(IEntityCollection& build) override { Resolve(build, m_requests); }
    // Forgets the build's requests, then switches on its sound and event records.
    void Release() override;

    // Every attachment description of the entity, over all its layers; of the sound ones
    // only the first.
    void Collect(Entity& entity, std::vector<Request>& out) const;
    void Resolve(IEntityCollection& build, const std::vector<Request>& requests);
    // Deletes the factories and forgets the active records.
    void Clear();

    size_t GetFactoryCount() const { return m_factories.size(); }

private:
    IAttachment* CreateChildAttachment(IKRPropertyContainer& description, Entity& parent,
                                       Entity& child);
    void ReportMissingChild(const StringToken& name);

    struct Pending {
        KRIntrusivePointer<Entity> parent;
        IAttachment* record;
    };

    AttachmentManager* m_manager;
    IEntityLog* m_log;
    std::map<int32_t, IAttachmentTypeHandler*> m_factories;
    std::vector<Request> m_requests;
    // Sound and event records of the build, switched on once it is whole.
    std::vector<Pending> m_toEnable;
};

// The attachment side of every setting: components for new entities, a resolver per entity
// manager and the factories of the types 3 (particle), 4 (sound: none yet) and 5 (event).
class AttachmentSettings final : public IAttachmentSettings, public IAttachmentTypeSource {
public:
    AttachmentSettings(AttachmentManager* manager, const AttachmentFactoryServices& services,
                       IEntityLog* log);

    IAttachmentResolver* CreateResolver() override;
    KRIntrusivePointer<IAttachmentComponent> CreateComponent(Entity& entity) override;
    // A new factory the caller owns; null for other ids.
    IAttachmentTypeHandler* GetHandler(int32_t id) override;

private:
    AttachmentManager* m_manager;
    AttachmentFactoryServices m_services;
    IEntityLog* m_log;
};
