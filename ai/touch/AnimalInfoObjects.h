#pragma once

#include "ai/AIActionFactories.h"

class Entity;
class HeadlookInfoFactory;
class MovementInfoFactory;
class PerceptionInfoContainerFactory;
class TouchReactionInfoFactory;

// Finds an animal's information objects and collision callback manager under its properties,
// for the AI's data actions.
class AnimalInfoObjects final : public IAIEntityObjects {
public:
    IAIMovementInfo* FindMovementInfo(Entity& entity) override;
    IAITouchReactionInfo* FindTouchReactionInfo(Entity& entity) override;
    IAICollisionCallbacks* FindCollisionCallbacks(Entity& entity) override;
};

// The factories an animal's information objects come from; none owned.
struct AnimalInfoFactories {
    PerceptionInfoContainerFactory* perception = nullptr;
    HeadlookInfoFactory* headlook = nullptr;
    MovementInfoFactory* movement = nullptr;
    TouchReactionInfoFactory* touch = nullptr;
};

// Gives the animal its own copy of "TouchVariables", stores "PerceptionInfoContainer" and
// "HeadlookInfo" where it has none yet, then a new "MovementInfo" over its container and a new
// "TouchReactionInfo". A factory left null stores nothing of its kind.
void AddAnimalInfoObjects(Entity& entity, const AnimalInfoFactories& factories);
