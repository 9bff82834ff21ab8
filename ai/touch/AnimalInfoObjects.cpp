/*
 * Fits an animal entity with the objects its AI and touch code look up by property key, and
 * answers those lookups. AddAnimalInfoObjects first swaps the shared touch map for a private copy,
 * then stores perception, headlook, movement and touch objects from the factories. The
 * AnimalInfoObjects methods keep no state: they forward to free functions that search the entity
 * on each call.
 */
#include "ai/touch/AnimalInfoObjects.h"

#include "ai/contacts/CollisionCallbackManager.h"
#include "ai/touch/MovementInfo.h"
#include "ai/touch/TouchReactionInfo.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/HeadlookInfo.h"

IAIMovementInfo* AnimalInfoObjects::FindMovementInfo(Entity& entity) {
    // The leading :: is needed: inside this method the plain name means the method itself, which
    // takes a reference.
    return ::FindMovementInfo(&entity);
}

IAITouchReactionInfo* AnimalInfoObjects::FindTouchReactionInfo(Entity& entity) {
    return ::FindTouchReactionInfo(&entity);
}

IAICollisionCallbacks* AnimalInfoObjects::FindCollisionCallbacks(Entity& entity) {
    return FindCollisionCallbackManager(&entity);
}

namespace {

// The description's map is shared by every animal made from it; a touch written for one animal
// must not reach the others.
void OwnTouchVariables(Entity& entity) {
    static const StringToken kTouchVariablesKey("TouchVariables");
    KRIntrusivePointer<IKRPropertyContainer> shared =
        rule_description::ReadMap(entity, kTouchVariablesKey);
    // Null both when there is no map and when the container is of another class; the entity is
    // then left as it was.
    const auto* map = dynamic_cast<const KRPropertyMap*>(shared.Get());
    if (map == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> own(new KRPropertyMap());
    for (int32_t i = 0; i < map->Count(); ++i) {
        const KRPropertyMapEntry& entry = map->Entries()[i];
        // Cloning the holder gives this animal its own value; putting the same holder in both maps
        // would leave the touch slots shared.
        own->Set(entry.key, KRPropertyValueRef::Clone(entry.holder));
    }
    KRPropertyMap::SetMapValue(entity, kTouchVariablesKey, own.Get());
}

} // namespace

void AddAnimalInfoObjects(Entity& entity, const AnimalInfoFactories& factories) {
    OwnTouchVariables(entity);
    static const StringToken kPerceptionKey("PerceptionInfoContainer");
    static const StringToken kHeadlookKey("HeadlookInfo");
    static const StringToken kMovementKey("MovementInfo");
    static const StringToken kTouchKey("TouchReactionInfo");
    // Settled before the movement info is made, because that info resolves its targets through
    // this same container.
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
