#pragma once

#include "core/strings/StringToken.h"
#include "world/RandomSource.h"

#include <cstdint>
#include <vector>

class Entity;
class IKRPropertyContainer;
class Matrix44;

// out = the description's "OffsetTransform" x in (in alone without one); with "ForceIdentity"
// true the rotation of out is reset and its translation kept. A null description gives in.
void ApplyOffsetTransform(const IKRPropertyContainer* description, const Matrix44& in,
                          Matrix44& out);

// A set of places objects can be put at; the setting loader supplies it.
class ISpotSet {
public:
    virtual ~ISpotSet() = default;
    virtual void PlaceAt(IKRPropertyContainer& object, const Matrix44& transform) = 0;
    virtual int32_t Count() const = 0;
    virtual void PlaceAtSpot(IKRPropertyContainer& object, int32_t index) = 0;
};

// Picks spots of a set at random without taking one twice before every spot had its turn.
class RandomSpotPicker {
public:
    // Neither is owned.
    RandomSpotPicker(ISpotSet* spots, RandomSource* random);

    // 0 for an empty set.
    int32_t Pick();
    void PlaceRandom(IKRPropertyContainer& object);
    // At the map's "Transform" (identity without one).
    void PlaceAt(IKRPropertyContainer& object, const IKRPropertyContainer& map);

private:
    ISpotSet* m_spots;
    RandomSource* m_random;
    std::vector<bool> m_used;
};

// Sends the event to the entity's behaviour graph; nothing for an entity without one.
void SendBehaviorEventToEntity(Entity& entity, const StringToken& eventName);
// "Stand", then "SAT_TransitionStand".
void MakeStand(Entity& entity);
// Nothing for the empty name.
void SendNamedEvent(Entity& entity, const StringToken& eventName);
