#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/EntityInstanceBuilder.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

class IEntityLog;
class IPhysicsComponent;
class KRMessageManager;

// A loaded behaviour character: a graph and its assets, shared by the entities of one graph.
class IBehaviorCharacter : public KRURefCounted {
public:
    ~IBehaviorCharacter() override = default;
    virtual void Initialize(const UnicodeStringToken& assetFolder,
                            const UnicodeStringToken& animationPrefix, const StringToken& graphName,
                            const EntityHandle& entity) = 0;
    // An instance of this character for another entity.
    virtual KRIntrusivePointer<IBehaviorCharacter> Instance(Entity& entity) = 0;
};

// What a behaviour component is made with.
struct BehaviorComponentArgs {
    KRMessageManager* messages = nullptr;
    int32_t contextValue = 0;
    IBehaviorCharacter* character = nullptr;
    IPhysicsComponent* physics = nullptr;
    int32_t controllerType = 0;
    EntityHandle entity;
    bool fromCache = false;
    void* sequencer = nullptr;
};

// The behaviour runtime as the service reaches it: character files and the component classes.
class IBehaviorRuntime {
public:
    virtual ~IBehaviorRuntime() = default;
    // Loaded at once; null when the file is missing.
    virtual KRIntrusivePointer<IBehaviorCharacter>
    LoadCharacter(const UnicodeStringToken& file) = 0;
    // The light component for "LightWeight" entities, the full one for the others.
    virtual KRIntrusivePointer<IBehaviorComponent>
    CreateComponent(const BehaviorComponentArgs& args) = 0;
};

// No behaviour runtime yet: no character loads, so no entity gets a behaviour component.
class NullBehaviorRuntime final : public IBehaviorRuntime {
public:
    KRIntrusivePointer<IBehaviorCharacter> LoadCharacter(const UnicodeStringToken&) override {
        return nullptr;
    }
    KRIntrusivePointer<IBehaviorComponent> CreateComponent(const BehaviorComponentArgs&) override {
        return nullptr;
    }
};

// A setting's behaviour components: one loaded character per primary graph, instanced for
// every later entity of that graph.
class BehaviorComponentService final : public IBehaviorComponentMaker {
public:
    BehaviorComponentService(IBehaviorRuntime* runtime, IEntityLog* log);
    ~BehaviorComponentService() override;
    BehaviorComponentService(const BehaviorComponentService&) = delete;
    BehaviorComponentService& operator=(const BehaviorComponentService&) = delete;

    KRIntrusivePointer<IBehaviorComponent> CreateComponent(KRMessageManager* messages,
                                                           int32_t contextValue,
                                                           const EntityHandle& entity,
                                                           int32_t controllerType) override;
    // A character of the entity's own file, initialised, outside the cache.
    KRIntrusivePointer<IBehaviorCharacter> CreateCharacter(int32_t contextValue,
                                                           const EntityHandle& entity);
    IBehaviorComponent* FindComponent(uint32_t entityId) const;
    void SetSequencer(void* sequencer) { m_sequencer = sequencer; }
    size_t CachedCount() const { return m_cache.size(); }

private:
    struct Cached {
        KRIntrusivePointer<IBehaviorCharacter> character;
        std::u16string file;
    };
    KRIntrusivePointer<IBehaviorCharacter> LoadInitialized(Entity& entity,
                                                           const EntityHandle& handle,
                                                           const StringToken& graph,
                                                           std::u16string& file);

    IBehaviorRuntime* m_runtime;
    IEntityLog* m_log;
    std::map<std::string, Cached> m_cache;
    // Graph names already reported for a second file.
    std::set<std::string> m_reported;
    // Held: an entry outlives its entity (ids are not reused), and a bare pointer would then
    // dangle.
    std::map<uint32_t, KRIntrusivePointer<IBehaviorComponent>> m_components;
    void* m_sequencer = nullptr;
};
