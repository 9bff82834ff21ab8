/*
 * Runs an animal's AI as one controller: it takes over the finished members, builds its own
 * helpers from the shared services, and steps the members before the helpers on each update.
 * Teardown follows a fixed order written out in the destructor.
 */
#include "ai/set/AIControllerSetContainer.h"

#include "ai/needs/AnimalNeeds.h"
#include "ai/set/SmallResponders.h"

AIControllerSetContainer::AIControllerSetContainer(
    const AIControllerSetServices& services, uint32_t owner,
    std::vector<std::unique_ptr<KRController>> members, const EntityHandle& animal,
    IKRPropertyContainer* table)
    : KRController(services.messages, owner), m_members(std::move(members)),
      m_keepAlive(services.keepAlive) {
    m_click = std::make_unique<AnimalClickRelay>(services.messages, animal, services.interactable);
    AnimalNeedsServices needs;
    needs.messages = services.messages;
    needs.clock = services.clock;
    needs.groups = services.groups;
    needs.performance = services.performance;
    m_needs = AnimalNeeds::Create(needs, animal, table);
    // Copied because the services are const; the container's own messages and clock then replace
    // whatever the copy held.
    ThoughtBubbleServices bubble = services.bubble;
    bubble.messages = services.messages;
    bubble.clock = services.clock;
    m_bubble = std::make_unique<ThoughtBubbleController>(bubble, animal, table);
    {
        const TerrainAttentionRelayBuilder builder{services.messages, animal};
        m_relay = builder.Create();
    }
    {
        const TerrainApproachWatcherBuilder builder{services.messages, services.clock, animal,
                                                    table, services.probes};
        m_watcher = builder.Create();
    }
    {
        const HighLevelBehaviorTrackerBuilder builder{services.messages, animal, table};
        m_tracker = builder.Create();
    }
}

// The explicit resets matter: by default fields die in reverse order of declaration, which would
// release m_keepAlive first, while the members may still reach through it. The loop fixes
// front-to-back order, which clearing a vector does not promise.
AIControllerSetContainer::~AIControllerSetContainer() {
    for (std::unique_ptr<KRController>& member : m_members) {
        member.reset();
    }
    m_members.clear();
    m_relay.reset();
    m_watcher.reset();
    m_needs.reset();
    m_bubble.reset();
    m_tracker.reset();
    m_click.reset();
    m_keepAlive.reset();
}

void AIControllerSetContainer::Update() {
    for (const std::unique_ptr<KRController>& member : m_members) {
        if (member != nullptr) {
            member->Update();
        }
    }
    m_relay->Step();
    m_watcher->Step();
    // Needs may be absent, since their Create can refuse the table.
    if (m_needs != nullptr) {
        m_needs->Update();
    }
    m_bubble->Update();
}
