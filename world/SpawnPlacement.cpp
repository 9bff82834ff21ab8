/*
 * Works out where spawned objects stand and sends events to entities' behaviour graphs.
 * ApplyOffsetTransform derives a placed transform from an input one and a description's settings.
 * RandomSpotPicker keeps one used flag per spot of its set; a pick marks a flag, and the chosen
 * index, or a map's transform, goes to the set, which does the placing. The event functions all
 * end in SendBehaviorEventToEntity, which looks the component up anew on each call.
 */
#include "world/SpawnPlacement.h"

#include "core/math/Matrix44.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/Entity.h"
#include "world/RandomSource.h"

#include <algorithm>

void ApplyOffsetTransform(const IKRPropertyContainer* description, const Matrix44& in,
                          Matrix44& out) {
    static const StringToken kOffsetKey("OffsetTransform");
    static const StringToken kForceIdentityKey("ForceIdentity");
    const Matrix44* offset = description != nullptr
                                 ? KRPropertyMap::FindValue<Matrix44>(*description, kOffsetKey)
                                 : nullptr;
    if (offset != nullptr) {
        offset->Product(out, in);
    } else {
        out.Copy(in);
    }
    const bool* force = description != nullptr
                            ? KRPropertyMap::FindValue<bool>(*description, kForceIdentityKey)
                            : nullptr;
    if (force != nullptr && *force) {
        // The position is read before Translation overwrites out. If the last row holds (4, 0, 7),
        // out ends as a plain translation to (4, 0, 7).
        const float x = out.At(3, 0);
        const float y = out.At(3, 1);
        const float z = out.At(3, 2);
        out.Translation(x, y, z);
    }
}

RandomSpotPicker::RandomSpotPicker(ISpotSet* spots, RandomSource* random)
    : m_spots(spots), m_random(random) {
    // A negative count is taken as 0, since the cast to size_t would turn it into a huge size.
    m_used.assign(spots != nullptr ? static_cast<size_t>(std::max(spots->Count(), 0)) : 0, false);
}

int32_t RandomSpotPicker::Pick() {
    const int32_t count = m_spots != nullptr ? m_spots->Count() : 0;
    if (count <= 0) {
        return 0;
    }
    // The set may have grown or shrunk since the last pick: start afresh at its new size.
    if (m_used.size() != static_cast<size_t>(count)) {
        m_used.assign(static_cast<size_t>(count), false);
    }
    // The search walks on from a random start to the first unused spot. With 4 spots, start 3, and
    // spots 3 and 0 used, it tests 3, 0 and 1 and returns 1.
    const int32_t start = m_random != nullptr ? m_random->RandomInt(0, count) : 0;
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < count; ++i) {
            const size_t index = static_cast<size_t>((start + i) % count);
            if (!m_used[index]) {
                m_used[index] = true;
                return static_cast<int32_t>(index);
            }
        }
        // Reached once every flag is set: clearing them opens a new round, and the second pass
        // takes the first spot it tests.
        m_used.assign(static_cast<size_t>(count), false);
    }
    return 0;
}

void RandomSpotPicker::PlaceRandom(IKRPropertyContainer& object) {
    if (m_spots != nullptr) {
        m_spots->PlaceAtSpot(object, Pick());
    }
}

void RandomSpotPicker::PlaceAt(IKRPropertyContainer& object, const IKRPropertyContainer& map) {
    static const StringToken kPlaceTransformKey("Transform");
    if (m_spots == nullptr) {
        return;
    }
    const Matrix44* transform = KRPropertyMap::FindValue<Matrix44>(map, kPlaceTransformKey);
    m_spots->PlaceAt(object, transform != nullptr ? *transform : Matrix44::Identity());
}

void SendBehaviorEventToEntity(Entity& entity, const StringToken& eventName) {
    if (IBehaviorComponent* behavior = FindBehaviorComponent(entity.GetPropertyMap())) {
        behavior->SendEvent(eventName);
    }
}

void MakeStand(Entity& entity) {
    static const StringToken kStand("Stand");
    static const StringToken kTransitionStand("SAT_TransitionStand");
    SendBehaviorEventToEntity(entity, kStand);
    SendBehaviorEventToEntity(entity, kTransitionStand);
}

void SendNamedEvent(Entity& entity, const StringToken& eventName) {
    if (!eventName.IsEmpty()) {
        SendBehaviorEventToEntity(entity, eventName);
    }
}
