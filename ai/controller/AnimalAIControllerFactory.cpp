/*
 * Resolves from one animal's entity the parts its attention controller and senses need, and builds
 * the first to hand it to the second. An animal without perception slots is refused before
 * anything is built. What differs between animals comes from the entity or the caller; the rest
 * comes from the setting's services.
 */
#include "ai/controller/AnimalAIControllerFactory.h"

#include "ai/attention/AttentionController.h"
#include "ai/controller/SensesKeys.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/Entity.h"
#include "world/HeadlookInfo.h"
#include "world/attach/AttachmentManager.h"

void AttachmentManagerQuery::CollectHeld(Entity& holder, std::vector<EntityHandle>& out) {
    // A holder without an attachment component adds nothing, and entries already in the list stay.
    if (AttachmentComponent* component = FindOwnAttachmentComponent(&holder)) {
        component->GetAttachedEntities(out);
    }
}

std::unique_ptr<AnimalAIController>
AnimalSensesFactory::Create(const EntityHandle& animal, IPerformancePointLinks* movement) const {
    Entity* entity = animal.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    // The cast gives null both for a missing container and for one of another type, so one report
    // covers both.
    auto* slots = dynamic_cast<PerceptionInfoContainer*>(FindPerceptionContainer(entity));
    if (slots == nullptr) {
        ReportPropertyError("The animal [%s] has no \"PerceptionInfoContainer\"; it has no AI "
                            "controller",
                            entity->GetName().CStr());
        return nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> table;
    entity->GetMapOr(table, senses_keys::kVariableTable, nullptr);
    AttentionController::Services attention;
    attention.messages = m_services.controller.messages;
    attention.owner = animal;
    attention.clock = m_services.controller.clock;
    attention.slots = slots;
    attention.behavior = FindBehaviorComponent(entity);
    attention.headlook = FindHeadlookInfo(entity);
    attention.aiTable = table.Get();
    attention.interactions = m_services.interactions;
    attention.pointTest = m_services.pointTest;
    attention.random = m_services.controller.random;
    attention.log = m_services.controller.log;
    // A copy, so that this animal's movement does not enter the services the factory uses for the
    // next animal.
    AnimalAIController::Services services = m_services.controller;
    services.movement = movement;
    return AnimalAIController::Create(services, animal,
                                      std::make_unique<AttentionController>(attention));
}
