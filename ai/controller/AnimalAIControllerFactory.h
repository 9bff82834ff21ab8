#pragma once

#include "ai/attention/InterestScorers.h"
#include "ai/controller/AnimalAIController.h"
#include "ai/controller/AnimalAIServices.h"

#include <memory>
#include <vector>

class AttachmentManager;
class EntityInteractionRegistry;

// The world's attachments as the senses ask them: an entity's holder is the parent of its
// entity attachment; what a holder holds are the children of its attachment component.
class AttachmentManagerQuery final : public IAttachmentQuery {
public:
    // Not owned; null answers nothing.
    explicit AttachmentManagerQuery(AttachmentManager* attachments) : m_holders(attachments) {}
    Entity* FindHolder(const Entity& entity) override { return m_holders.FindHolder(entity); }
    void CollectHeld(Entity& holder, std::vector<EntityHandle>& out) override;

private:
    AttachmentHolderLookup m_holders;
};

// What the animals' senses of one setting are made over; none owned.
struct AnimalSensesServices {
    AnimalAIController::Services controller;
    EntityInteractionRegistry* interactions = nullptr;
    PointAvailabilityTest pointTest;
};

// Makes the first members of an animal's AI set: its attention controller, then its senses
// over it.
class AnimalSensesFactory {
public:
    explicit AnimalSensesFactory(const AnimalSensesServices& services) : m_services(services) {}

    // Null, with the reason reported, when the animal lacks what its senses need. The
    // movement (not owned) links performance points to their parents; it may be null.
    std::unique_ptr<AnimalAIController> Create(const EntityHandle& animal,
                                               IPerformancePointLinks* movement) const;

    const AnimalSensesServices& GetServices() const { return m_services; }

private:
    AnimalSensesServices m_services;
};
