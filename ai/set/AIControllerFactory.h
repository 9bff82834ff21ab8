#pragma once

#include "world/controllers/KRController.h"

#include <cstdint>
#include <memory>
#include <vector>

class EntityHandle;
class FrameClock;
class IBehaviorComponent;
class IKRPropertyContainer;
class BehaviorStateController;
class KRMessageManager;

// The makers of an AI set's members, one per member in the order the set steps them. Each
// answers null to leave its member out; the set is built without it.
class IAISetMemberFactories {
public:
    virtual ~IAISetMemberFactories() = default;

    // The attention controller and the senses over it.
    virtual std::unique_ptr<KRController> CreateSenses(KRMessageManager* messages,
                                                       const EntityHandle& animal,
                                                       IKRPropertyContainer* table) = 0;
    // The description is the "BehaviorControllerManagerDescription" map, empty when absent.
    virtual std::unique_ptr<KRController>
    CreateBehaviorStates(KRMessageManager* messages, const EntityHandle& animal,
                         IKRPropertyContainer* table, IKRPropertyContainer& description) = 0;
    virtual std::unique_ptr<KRController> CreateToolWellPanel(KRMessageManager* messages,
                                                              const EntityHandle& animal,
                                                              IKRPropertyContainer* table) = 0;
    virtual std::unique_ptr<KRController> CreateTrust(KRMessageManager* messages,
                                                      const EntityHandle& animal,
                                                      IKRPropertyContainer* table) = 0;
    virtual std::unique_ptr<KRController> CreateEnergy(KRMessageManager* messages,
                                                       const EntityHandle& animal,
                                                       IKRPropertyContainer* table) = 0;
    virtual std::unique_ptr<KRController> CreateVariableSetter(KRMessageManager* messages,
                                                               const EntityHandle& animal,
                                                               IKRPropertyContainer* table) = 0;
    virtual std::unique_ptr<KRController> CreatePerformance(KRMessageManager* messages,
                                                            const EntityHandle& animal,
                                                            IKRPropertyContainer* table) = 0;
    virtual std::unique_ptr<KRController> CreateReactions(KRMessageManager* messages,
                                                          const EntityHandle& animal,
                                                          IKRPropertyContainer* table,
                                                          IKRPropertyContainer& description) = 0;
    virtual std::unique_ptr<KRController> CreateHeadlook(KRMessageManager* messages,
                                                         const EntityHandle& animal,
                                                         IKRPropertyContainer* table,
                                                         IKRPropertyContainer& description) = 0;
    virtual std::unique_ptr<KRController> CreateMovement(KRMessageManager* messages,
                                                         const EntityHandle& animal,
                                                         IKRPropertyContainer* table) = 0;
    // The set's one controller over the members; it adds the needs and its own members.
    virtual std::unique_ptr<KRController>
    CreateContainer(KRMessageManager* messages, uint32_t owner, const EntityHandle& animal,
                    std::vector<std::unique_ptr<KRController>> members,
                    IKRPropertyContainer* table) = 0;
};

// Told of each set built, with the number of members made before the container.
class IAISetObserver {
public:
    virtual ~IAISetObserver() = default;
    virtual void OnSetBuilt(const EntityHandle& animal, size_t members) = 0;
};

// "AIController" (16): the whole AI of an animal, from its senses to its movement, in one
// container. An animal without a variable table or perception table gets no set.
class AIControllerFactory : public KRControllerFactory {
public:
    // Neither owned; both outlive the factory. The observer may be null.
    AIControllerFactory(IAISetMemberFactories& members, uint32_t owner, IAISetObserver* observer,
                        bool simple = false)
        : m_members(members), m_owner(owner), m_observer(observer), m_simple(simple) {}

    KRController* Create(KRMessageManager* messages, const EntityHandle& animal,
                         IKRPropertyContainer& description) override;

private:
    IAISetMemberFactories& m_members;
    uint32_t m_owner;
    IAISetObserver* m_observer;
    bool m_simple;
};

// "SimpleAIController" (36): behaviour states and head-look only, with the container's needs.
class SimpleAIControllerFactory final : public AIControllerFactory {
public:
    SimpleAIControllerFactory(IAISetMemberFactories& members, uint32_t owner,
                              IAISetObserver* observer)
        : AIControllerFactory(members, owner, observer, true) {}
};

// The behaviour states as a member of the set: executed once per frame.
class BehaviorStateMember final : public KRController {
public:
    BehaviorStateMember(KRMessageManager* messages, uint32_t owner,
                        std::unique_ptr<BehaviorStateController> states);
    ~BehaviorStateMember() override;
    void Update() override;
    BehaviorStateController* GetStates() const { return m_states.get(); }

private:
    std::unique_ptr<BehaviorStateController> m_states;
};

// The trust or energy member over the frame clock (not owned) and the animal's
// "BehaviorComponent"; null when the table cannot carry it (reported by the controller).
template <class Controller>
class DriftControllerFactory {
public:
    DriftControllerFactory(const FrameClock* clock, uint32_t owner)
        : m_clock(clock), m_owner(owner) {}
    virtual ~DriftControllerFactory() = default;
    virtual std::unique_ptr<KRController> Create(KRMessageManager* messages,
                                                 const EntityHandle& animal,
                                                 IKRPropertyContainer* table) const;

private:
    const FrameClock* m_clock;
    uint32_t m_owner;
};

class EnergyController;
class TrustController;
extern template class DriftControllerFactory<TrustController>;
extern template class DriftControllerFactory<EnergyController>;
using TrustControllerFactory = DriftControllerFactory<TrustController>;
using EnergyControllerFactory = DriftControllerFactory<EnergyController>;
