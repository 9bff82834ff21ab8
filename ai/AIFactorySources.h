#pragma once

#include "ai/rules/ComparisonActionListBuilder.h"
#include "messages/KRUListener.h"
#include "world/controllers/ControllerServices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ActionFactoryRegistry;
class AttentionEventReactionControllerFactory;
class IAISetMemberFactories;
class IAISetObserver;
class BehaviorStateControllerFactory;
class ActiveCameraHolder;
class AttachmentManager;
class ComparisonFactoryRegistry;
class Entity;
class EntityInteractionRegistry;
class IKRPropertyContainer;
class IPhysicsCaster;
class IRandomGenerator;
class IResourceRequester;
class ResourceParentDescriptionLookup;
class StateListFactory;
class SubControllerFactory;
class ISpawnerEntities;
class PerformancePointRegistry;

// Makes the builders that turn comparison-action list descriptions into rule lists over the
// game's action and comparison registries (neither owned).
class ComparisonActionListBuilderFactory {
public:
    ComparisonActionListBuilderFactory(ActionFactoryRegistry* actions,
                                       ComparisonFactoryRegistry* comparisons)
        : m_actions(actions), m_comparisons(comparisons) {}
    virtual ~ComparisonActionListBuilderFactory() = default;

    // A new builder owned by the caller.
    virtual std::unique_ptr<ComparisonActionListBuilder> Create();

    ActionFactoryRegistry* GetActions() const { return m_actions; }
    ComparisonFactoryRegistry* GetComparisons() const { return m_comparisons; }

private:
    ActionFactoryRegistry* m_actions;
    ComparisonFactoryRegistry* m_comparisons;
};

// What the four are made over; none owned.
struct BehaviorFactoryServices {
    ComparisonActionListBuilderFactory* listBuilders = nullptr;
    KRMessageManager* messages = nullptr;
    ActionFactoryRegistry* actions = nullptr;
    ComparisonFactoryRegistry* comparisons = nullptr;
    const FrameClock* clock = nullptr;
    IRandomGenerator* random = nullptr;
    // Loads the shared parent descriptions of behaviour states; none gives no parents.
    IResourceRequester* resources = nullptr;
};

// The four factories of the animals' behaviour-state and reaction controllers, made in order:
// state lists, sub-controllers over them, behaviour-state controllers over those, attention-
// event reaction controllers; deleted newest first.
class BehaviorFactorySet {
public:
    explicit BehaviorFactorySet(const BehaviorFactoryServices& services);
    virtual ~BehaviorFactorySet();

    BehaviorFactorySet(const BehaviorFactorySet&) = delete;
    BehaviorFactorySet& operator=(const BehaviorFactorySet&) = delete;

    BehaviorStateControllerFactory* GetBehaviorStateControllerFactory() const {
        return m_behaviorStates.get();
    }
    AttentionEventReactionControllerFactory* GetAttentionEventReactionControllerFactory() const {
        return m_attentionReactions.get();
    }
    StateListFactory* GetStateListFactory() const { return m_stateLists.get(); }
    SubControllerFactory* GetSubControllerFactory() const { return m_subControllers.get(); }

private:
    std::unique_ptr<ResourceParentDescriptionLookup> m_parents;
    std::unique_ptr<StateListFactory> m_stateLists;
    std::unique_ptr<SubControllerFactory> m_subControllers;
    std::unique_ptr<BehaviorStateControllerFactory> m_behaviorStates;
    std::unique_ptr<AttentionEventReactionControllerFactory> m_attentionReactions;
};

class BehaviorFactorySetFactory {
public:
    explicit BehaviorFactorySetFactory(const BehaviorFactoryServices& services)
        : m_services(services) {}
    virtual ~BehaviorFactorySetFactory() = default;

    virtual std::unique_ptr<BehaviorFactorySet> Create();

private:
    BehaviorFactoryServices m_services;
};

// The setting's world as the animals' AI sees it: entities by GUID, news of entities entering
// the world, and the setting's map.
class AIWorldServices final : public KRUListener {
public:
    using EntityAdded = std::function<void(Entity&)>;

    // The map source is asked at each use; an empty one gives none.
    AIWorldServices(KRMessageManager* messages, ISpawnerEntities* entities,
                    std::function<IKRPropertyContainer*()> settingMap);

    Entity* FindEntityByGUID(uint32_t guid) const;
    IKRPropertyContainer* GetSettingMap() const;
    // Answers the listener's number, for removing it.
    int32_t AddEntityAddedListener(EntityAdded listener);
    void RemoveEntityAddedListener(int32_t number);

    void OnMessage(KRMessage* message) override;

private:
    ISpawnerEntities* m_entities;
    std::function<IKRPropertyContainer*()> m_settingMap;
    std::vector<std::pair<int32_t, EntityAdded>> m_listeners;
    int32_t m_nextListener = 1;
};

// What the setting gives the animals' AI controllers; none owned, all living as long as the
// setting's services.
struct AIControllerSourceServices {
    KRMessageManager* messages = nullptr;
    AIWorldServices* world = nullptr;
    // The active camera.
    ActiveCameraHolder* cameras = nullptr;
    ISpawnerEntities* spawner = nullptr;
    IPhysicsCaster* caster = nullptr;
    AttachmentManager* attachments = nullptr;
    EntityInteractionRegistry* interactions = nullptr;
    PerformancePointRegistry* performancePoints = nullptr;
    const FrameClock* clock = nullptr;
    IRandomGenerator* random = nullptr;
};

// The setting's source of the "AIController" (16) and "SimpleAIController" (36) factories.
// It keeps the setting's services for the factories it makes, so it outlives them. Until it
// is given the members' makers, both factories make nothing.
class AIControllerFactorySource final : public IAnimalAIFactorySource {
public:
    explicit AIControllerFactorySource(const AIControllerSourceServices& services)
        : m_services(services) {}

    // Neither owned; both outlive the factories made after. The observer may be null.
    void SetMembers(IAISetMemberFactories* members, IAISetObserver* observer) {
        m_members = members;
        m_observer = observer;
    }

    std::unique_ptr<KRControllerFactory> MakeAIFactory() override;
    std::unique_ptr<KRControllerFactory> MakeSimpleAIFactory() override;

    const AIControllerSourceServices& GetServices() const { return m_services; }

private:
    AIControllerSourceServices m_services;
    IAISetMemberFactories* m_members = nullptr;
    IAISetObserver* m_observer = nullptr;
};
