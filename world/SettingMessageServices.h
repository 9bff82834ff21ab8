#pragma once

#include "app/flow/SettingWorld.h"
#include "core/refs/EntityHandle.h"
#include "messages/KRUListener.h"
#include "world/EntityTests.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class EntityVisitor;
class KRMessage;
class KRMessageFactory;
class KRMessageManager;

// The setting's entities for the services made before or after its entity manager: each
// service reads them through this, and the setting hands it the manager once it exists.
class SettingEntitiesMember : public ISettingMember {
public:
    void SetEntityManager(IEntityManager* entities) override;

protected:
    // A double in tests, else the manager's own.
    explicit SettingEntitiesMember(ISettingEntityAccess* entities)
        : m_entities(entities != nullptr ? entities : &m_manager) {}
    ISettingEntityAccess& Entities() { return *m_entities; }

private:
    ManagerEntityAccess m_manager;
    ISettingEntityAccess* m_entities;
};

// "SendDirectedMessageByEntityName": builds the message its payload describes and sends it
// at once to the first entity of that name, addressed by its "GUID".
class DirectedMessageByName final : public SettingEntitiesMember, public KRUListener {
public:
    DirectedMessageByName(KRMessageManager* messages, ISettingEntityAccess* entities,
                          KRMessageFactory* factory);
    ~DirectedMessageByName() override;
    void OnMessage(KRMessage* message) override;

private:
    KRMessageManager* m_messages;
    KRMessageFactory* m_factory;
};

// "OperateOnEntities": the payload's "Operator" runs on every entity of the setting once, in
// collection order. A payload without an operator is dropped.
class OperateOnEntitiesService final : public SettingEntitiesMember, public KRUListener {
public:
    OperateOnEntitiesService(KRMessageManager* messages, ISettingEntityAccess* entities);
    ~OperateOnEntitiesService() override;
    void OnMessage(KRMessage* message) override;

private:
    KRMessageManager* m_messages;
};

// Handles of the entities that entered the world and passed the test, in order of arrival;
// kept current from "EntityAddedToWorld" and "EntityRemovedFromWorld". Entities already in
// the world when the list is made are not in it.
class FilteredEntityList final : public ISettingMember, public KRUListener {
public:
    // Owns the test.
    FilteredEntityList(KRMessageManager* messages, std::unique_ptr<EntityVisitor> test,
                       size_t reserve);
    ~FilteredEntityList() override;
    void OnMessage(KRMessage* message) override;

    // An empty handle out of range.
    EntityHandle At(size_t index) const;
    size_t Count() const { return m_handles.size(); }
    bool IsEmpty() const { return m_handles.empty(); }

private:
    KRMessageManager* m_messages;
    std::vector<EntityHandle> m_handles;
    std::unique_ptr<EntityVisitor> m_test;
};
