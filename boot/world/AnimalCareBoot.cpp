/*
 * Gathers one setting's services for animal care into a single struct and builds performance
 * controllers and set containers from it. The small adapters look their subsystem up at each call
 * and answer with null, false or an off-screen coordinate when it is absent. The constructor
 * stores pointers to its own members in the struct, so whatever uses the struct depends on this
 * world staying alive. CreateContainer passes on that shared struct, while CreatePerformance fills
 * a fresh one on each call.
 */
#include "boot/world/AnimalCareBoot.h"

#include "ai/AIFactorySources.h"
#include "app/flow/StoryDataReads.h"
#include "boot/world/SettingWorldFactory.h"
#include "core/math/Vector3.h"
#include "progression/economy/TokenEconomy.h"
#include "progression/economy/UnlockRegistry.h"
#include "properties/IResourceRequester.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/system/RenderSystem.h"
#include "resources/system/ResourceSystem.h"
#include "world/FeedAdapters.h"

KRIntrusivePointer<IKRPropertyContainer> SettingInventorySource::GetInventory() {
    IKRPropertyContainer* setting = m_world.GetSettingMap();
    if (setting == nullptr || m_resources == nullptr) {
        return nullptr;
    }
    const UnicodeStringToken path =
        story_data::ReadPath(*setting, StringToken("InventoryResource"));
    // A setting without an "InventoryResource" entry is a normal case and gives no inventory, just
    // like a missing map or requester.
    if (path.IsEmpty()) {
        return nullptr;
    }
    return m_resources->RequestPropertyMap(path, kResourceLoadSynchronous);
}

bool EconomyUnlocks::IsUnlocked(const StringToken& id) {
    // Calling an empty std::function would throw, so the function is tested before the call and
    // the pointer it returns is tested after it.
    TokenEconomy* economy = m_economy ? m_economy() : nullptr;
    return economy != nullptr && economy->GetUnlockRegistry().IsUnlocked(id);
}

void RenderScreenProjection::ProjectToScreenUV(const Vector3& point, float (&uv)[2]) {
    RenderSystem* render = RenderSystem::GetInstance();
    if (render == nullptr) {
        uv[0] = -1.0f;
        uv[1] = -1.0f;
        return;
    }
    ScreenProjector(render).ProjectToScreenUV(point, uv);
}

AnimalCareWorld::AnimalCareWorld(SettingWorldFactory& factory, AIWorldServices& world,
                                 std::shared_ptr<void> keepAlive)
    : m_factory(factory), m_inventory(world, factory.GetServices().resources),
      m_probes(factory.GetCurrentEntities()),
      m_interactable(StringToken("general"), -1, factory.GetConstructionServices().surfaceTypes),
      m_performance(factory.GetServices().messages) {
    const SettingWorldFactory::Services& services = factory.GetServices();
    m_services.messages = services.messages;
    m_services.clock = services.gameClock;
    m_services.groups = factory.GetConstructionServices().groupMapper;
    // These three point into this object, which is why the class cannot be copied: a copy's struct
    // would still refer to the first object's members.
    m_services.performance = &m_performance;
    m_services.interactable = &m_interactable;
    m_services.probes = &m_probes;
    m_services.keepAlive = std::move(keepAlive);
    ThoughtBubbleServices& bubble = m_services.bubble;
    IUnlockQuery* unlocks = factory.GetUnlocks();
    // When the factory has no unlocks, the member null object takes their place, so the bubble
    // always gets a non-null query.
    bubble.unlocks = unlocks != nullptr ? unlocks : &m_noUnlocks;
    bubble.projection = &m_projection;
    bubble.camera = factory.GetConstructionServices().cameras;
    bubble.inventory = &m_inventory;
    bubble.random = services.random;
    bubble.log = factory.GetLog();
    if (IEntityLog* log = factory.GetLog()) {
        log->Line("animal care: performances, thought bubbles, responders, AI set container");
        if (unlocks == nullptr) {
            log->Line("thought bubbles: unlocks (stand-in)");
        }
    }
}

AnimalCareWorld::~AnimalCareWorld() = default;

std::unique_ptr<KRController>
AnimalCareWorld::CreatePerformance(KRMessageManager* messages, const EntityHandle& animal,
                                   IKRPropertyContainer* table) const {
    PerformanceServices services;
    services.messages = messages;
    services.clock = m_factory.GetServices().gameClock;
    // Looked up per call, because a pointer taken in the constructor would date from before the
    // interactions were made.
    services.interactions = m_factory.GetCurrentInteractions();
    services.log = m_factory.GetLog();
    return PerformanceControllerFactory(services, 0).Create(messages, animal, table);
}

std::unique_ptr<AIControllerSetContainer>
AnimalCareWorld::CreateContainer(uint32_t owner, const EntityHandle& animal,
                                 std::vector<std::unique_ptr<KRController>> members,
                                 IKRPropertyContainer* table) const {
    // The members are moved out of the caller's vector, so the container becomes their owner.
    return std::make_unique<AIControllerSetContainer>(m_services, owner, std::move(members), animal,
                                                      table);
}
