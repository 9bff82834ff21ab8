/*
 * Builds the physics objects for two character controller kinds from a model's proxy and bump
 * bodies, and keeps one process-wide pointer to the maker in use. MakeKindObject gathers its
 * sources into a setup record, and the kind then picks the class built from it. GameProxyBodyMaker
 * owns a maker with its sources, publishes it on construction and withdraws it on destruction.
 */
#include "physics/ProxyBodyMaker.h"

#include "physics/AnimalProxyBody.h"
#include "physics/PhysicsComponent.h"
#include "world/Entity.h"

namespace {

// The model's shape, shared: shapes never change once made.
amv::physics::PhysRef<amv::physics::Shape> MakerSharedShape(const PhysicsBody& body) {
    return amv::physics::PhysRef<amv::physics::Shape>(
        const_cast<amv::physics::Shape*>(&body.GetShape()));
}

ProxyBodyMaker* g_kindObjectMaker = nullptr;

// Bodies keep their water finder: the null one lives as long as the program.
NullProxyWaterFinder& NoWater() {
    static NullProxyWaterFinder none;
    return none;
}

} // namespace

void SetKindObjectMaker(ProxyBodyMaker* maker) {
    g_kindObjectMaker = maker;
}

ProxyBodyMaker* GetKindObjectMaker() {
    return g_kindObjectMaker;
}

// The maker keeps pointers to m_world and m_behaviors, which are declared before it and so are
// destroyed after it. The registry stays null until SetRegistry supplies one.
GameProxyBodyMaker::GameProxyBodyMaker(KRMessageManager* messages)
    : m_maker(messages, nullptr, &m_world, &m_behaviors, &NoWater()) {
    SetKindObjectMaker(&m_maker);
}

GameProxyBodyMaker::~GameProxyBodyMaker() {
    // Clears the pointer only while it still names this maker, so that one published later stays
    // in place.
    if (GetKindObjectMaker() == &m_maker) {
        SetKindObjectMaker(nullptr);
    }
}

std::unique_ptr<PhysicsObject> ProxyBodyMaker::MakeKindObject(int32_t kind,
                                                              const EntityHandle& entity,
                                                              PhysicsBody* proxy,
                                                              PhysicsBody* bump) {
    if (kind != ControllerKind::kBehavior && kind != ControllerKind::kLightWeight) {
        return nullptr;
    }
    CharacterProxySetup setup;
    setup.messages = m_messages;
    setup.entity = entity;
    setup.registry = m_registry;
    setup.world = m_world != nullptr ? m_world->GetWorld() : nullptr;
    setup.water = m_water;
    if (proxy != nullptr) {
        setup.proxyNode = PhysicsBodyRecord{MakerSharedShape(*proxy), proxy->GetTransform()};
    }
    if (bump != nullptr) {
        setup.bumpNode = PhysicsBodyRecord{MakerSharedShape(*bump), bump->GetTransform()};
    }
    // A newly made behaviour takes precedence and is held by keepBehavior; only when none is made
    // is the owner's existing one looked up.
    if (Entity* owner = entity.Get(); owner != nullptr && m_behaviors != nullptr) {
        setup.keepBehavior = m_behaviors->MakeBehavior(entity);
        setup.behavior =
            setup.keepBehavior ? setup.keepBehavior.get() : m_behaviors->FindBehavior(*owner);
    }
    if (kind == ControllerKind::kLightWeight) {
        return std::make_unique<FixedProxyBody>(setup);
    }
    return std::make_unique<AnimalProxyBody>(setup);
}
