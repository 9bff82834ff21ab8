#pragma once

#include "ai/care/ThoughtBubbleController.h"
#include "core/refs/EntityHandle.h"
#include "world/controllers/KRController.h"

#include <cstdint>
#include <memory>
#include <vector>

class AnimalClickRelay;
class AnimalNeeds;
class EntityGroupIDMapper;
class FrameClock;
class HighLevelBehaviorTracker;
class IInteractableTest;
class IKRPropertyContainer;
class IPerformanceNotifier;
class ITerrainProbeMaker;
class KRMessageManager;
class TerrainApproachWatcher;
class TerrainAttentionRelay;

// What a container builds its own members over; none owned, all outliving the container
// except what keepAlive holds.
struct AIControllerSetServices {
    KRMessageManager* messages = nullptr;
    const FrameClock* clock = nullptr;
    // The needs' favourite groups and performance notices; null: none.
    const EntityGroupIDMapper* groups = nullptr;
    IPerformanceNotifier* performance = nullptr;
    // The click relay's clicks; null clicks nothing.
    IInteractableTest* interactable = nullptr;
    // The watcher's probes; null: no probing.
    ITerrainProbeMaker* probes = nullptr;
    // The thought bubble's services; its messages and clock are the ones above.
    ThoughtBubbleServices bubble;
    // Released only after the members are gone: what they reach the setting through.
    std::shared_ptr<void> keepAlive;
};

// The one controller of an animal's AI set that the entity's controller list sees. It owns the
// controllers the set built before it and steps them in that order each frame, then its own
// members: the terrain relay, the terrain watcher, the needs and the thought bubble. The click
// relay and the behaviour tracker only hear messages.
class AIControllerSetContainer final : public KRController {
public:
    // Takes the members; the table is the animal's variable table. A needs object the table
    // cannot carry is left out (reported by the needs).
    AIControllerSetContainer(const AIControllerSetServices& services, uint32_t owner,
                             std::vector<std::unique_ptr<KRController>> members,
                             const EntityHandle& animal, IKRPropertyContainer* table);
    // The members first, in list order, then the container's own.
    ~AIControllerSetContainer() override;

    void Update() override;

    const std::vector<std::unique_ptr<KRController>>& GetMembers() const { return m_members; }
    AnimalNeeds* GetNeeds() const { return m_needs.get(); }
    ThoughtBubbleController* GetThoughtBubble() const { return m_bubble.get(); }
    TerrainApproachWatcher* GetWatcher() const { return m_watcher.get(); }

private:
    std::vector<std::unique_ptr<KRController>> m_members;
    std::unique_ptr<TerrainApproachWatcher> m_watcher;
    std::unique_ptr<TerrainAttentionRelay> m_relay;
    std::unique_ptr<AnimalClickRelay> m_click;
    std::unique_ptr<AnimalNeeds> m_needs;
    std::unique_ptr<ThoughtBubbleController> m_bubble;
    std::unique_ptr<HighLevelBehaviorTracker> m_tracker;
    std::shared_ptr<void> m_keepAlive;
};
