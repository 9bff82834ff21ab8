#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "messages/gamestate/IdObjectTable.h"

#include <cstdint>
#include <memory>

class DataSourceRegistry;
class Entity;
class EntityHandle;
class IKRPropertyContainer;
class OperatorContext;
class OperatorTrace;
class PropertyKeySchema;

using PropertyContainerPointer = KRIntrusivePointer<IKRPropertyContainer>;

// One step of a game-state operator's program. Execute answers the map the next step works
// on (usually the input itself), or null to stop a chain. Settings are read once, when the
// component is made; components keep nothing between messages.
class OperatorComponent {
public:
    virtual ~OperatorComponent() = default;
    virtual PropertyContainerPointer Execute(IKRPropertyContainer& map,
                                             OperatorContext& context) = 0;
};

class OperatorComponentRegistry;

class IOperatorComponentFactory {
public:
    virtual ~IOperatorComponentFactory() = default;
    // Null, with a report, when the definition lacks a required key or a child cannot be made.
    virtual std::unique_ptr<OperatorComponent> Create(IKRPropertyContainer& definition,
                                                      OperatorTrace& trace,
                                                      OperatorComponentRegistry& registry) = 0;
};

// Component factories by eOperatorComponentType.
class OperatorComponentRegistry {
public:
    void Register(int32_t id, std::unique_ptr<IOperatorComponentFactory> factory) {
        m_factories.Set(id, std::move(factory));
    }
    // By "OperatorComponentType"; null, with a report, when no factory has the id.
    std::unique_ptr<OperatorComponent> Create(IKRPropertyContainer& definition,
                                              OperatorTrace& trace);
    size_t GetFactoryCount() const { return m_factories.Count(); }

private:
    IdObjectTable<IOperatorComponentFactory> m_factories;
};

// Entities as the operators see them. Entities live above this layer; the world implements
// this and the bootstrap hands it over.
class IOperatorEntities {
public:
    virtual ~IOperatorEntities() = default;
    // The live entity's properties, or null.
    virtual IKRPropertyContainer* GetProperties(const EntityHandle& handle) = 0;
    virtual IKRPropertyContainer* GetEntityProperties(Entity* entity) = 0;
    // The id the entity reports of itself.
    virtual uint32_t GetEntityId(Entity* entity) = 0;
};

class NullOperatorEntities final : public IOperatorEntities {
public:
    IKRPropertyContainer* GetProperties(const EntityHandle&) override { return nullptr; }
    IKRPropertyContainer* GetEntityProperties(Entity*) override { return nullptr; }
    uint32_t GetEntityId(Entity*) override { return 0; }
};

struct OperatorComponentServices {
    // Value types of keys; a key it does not know is of type 55004, "Unknown".
    const PropertyKeySchema* schema = nullptr;
    DataSourceRegistry* dataSources = nullptr;
    IOperatorEntities* entities = nullptr;
};

// The 23 kinds, ids 1 "Compound" to 23 "Sequence".
void RegisterOperatorComponentFactories(OperatorComponentRegistry& registry,
                                        const OperatorComponentServices& services);
