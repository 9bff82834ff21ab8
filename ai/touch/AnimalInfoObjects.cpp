#include "ai/touch/AnimalInfoObjects.h"

#include "ai/contacts/CollisionCallbackManager.h"
#include "ai/touch/MovementInfo.h"
#include "ai/touch/TouchReactionInfo.h"
#include "properties/KRPropertyValueRef.h"
#include "world/Entity.h"
#include "world/HeadlookInfo.h"

IAIMovementInfo* AnimalInfoObjects::FindMovementInfo(Entity& entity) {
    return ::FindMovementInfo(&entity);
}

IAITouchReactionInfo* AnimalInfoObjects::FindTouchReactionInfo(Entity& entity) {
    return ::FindTouchReactionInfo(&entity);
}

IAICollisionCallbacks* AnimalInfoObjects::FindCollisionCallbacks(Entity& entity) {
    return FindCollisionCallbackManager(&entity);
}

void AddAnimalInfoObjects(Entity& entity, const AnimalInfoFactories& factories) {
    static const StringToken kPerceptionKey("PerceptionInfoContainer");
    static const StringToken kHeadlookKey("HeadlookInfo");
    static const StringToken kMovementKey("MovementInfo");
    static const StringToken kTouchKey("TouchReactionInfo");
    IPerceptionInfoContainer* perception = FindPerceptionContainer(&entity);
    if (perception == nullptr && factories.perception != nullptr) {
        perception = factories.perception->Create();
        entity.Set(kPerceptionKey, PerceptionContainerValue::MakeHandle(perception));
    }
    if (FindHeadlookInfo(&entity) == nullptr && factories.headlook != nullptr) {
        entity.Set(kHeadlookKey, HeadlookInfoValue::MakeHandle(factories.headlook->Create()));
    }
    if (factories.movement != nullptr) {
        // Only the game's own container can point its move-target slot elsewhere.
        auto* container = dynamic_cast<PerceptionInfoContainer*>(perception);
        entity.Set(kMovementKey,
                   MovementInfoValue::MakeHandle(factories.movement->Create(container)));
    }
    if (factories.touch != nullptr) {
        entity.Set(kTouchKey, TouchReactionInfoValue::MakeHandle(factories.touch->Create()));
    }
}
