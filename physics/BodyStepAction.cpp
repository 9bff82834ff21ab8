/*
 * Runs a callback over a list of bodies at each world step, staying registered in the world just
 * while the list has entries. One listed body serves as the action's entity; when it is removed,
 * the action leaves and enters again with another.
 */
#include "physics/BodyStepAction.h"

#include <algorithm>

BodyStepAction::BodyStepAction(amv::physics::World* world,
                               std::unique_ptr<IBodyStepCallback> callback)
    : m_world(world), m_callback(std::move(callback)) {}

BodyStepAction::~BodyStepAction() {
    if (m_inWorld) {
        Leave();
    }
}

void BodyStepAction::Enter() {
    if (!m_inWorld && m_world != nullptr) {
        m_world->AddAction(this);
        m_inWorld = true;
    }
}

void BodyStepAction::Leave() {
    if (m_inWorld) {
        m_world->RemoveAction(this);
        m_inWorld = false;
    }
    m_entity.Reset();
}

void BodyStepAction::AddBody(PhysicsBody* body) {
    if (body == nullptr) {
        return;
    }
    // A body added twice gets two entries and two callbacks a step, and each RemoveBody drops one
    // of them.
    m_bodies.emplace_back(body);
    if (m_bodies.size() == 1) {
        if (!m_entity) {
            m_entity = body;
        }
        Enter();
    }
}

void BodyStepAction::RemoveBody(PhysicsBody* body) {
    if (body == nullptr) {
        return;
    }
    auto found = std::find_if(m_bodies.begin(), m_bodies.end(),
                              [body](const auto& entry) { return entry.Get() == body; });
    if (found == m_bodies.end()) {
        return;
    }
    m_bodies.erase(found);
    if (m_bodies.empty()) {
        Leave();
    } else if (m_entity.Get() == body) {
        // With A and B listed and A the entity, removing A registers the action anew with B, while
        // removing B changes only the list. Leave clears m_entity, so the new one is set after it.
        Leave();
        m_entity = m_bodies.front();
        Enter();
    }
}

void BodyStepAction::Apply(amv::physics::World& world, float dt) {
    if (m_callback == nullptr) {
        return;
    }
    // BeginStep precedes the copy, so bodies it adds or removes count in this step; changes made
    // from ApplyToBody wait for the next.
    m_callback->BeginStep(dt);
    // The callback may change the list: walk a copy, whose entries keep their bodies alive.
    const std::vector<amv::physics::PhysRef<PhysicsBody>> bodies = m_bodies;
    for (const auto& body : bodies) {
        if (body->GetWorld() == &world) {
            m_callback->ApplyToBody(*body);
        }
    }
}
