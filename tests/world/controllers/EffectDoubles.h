#pragma once

#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "properties/KRPropertyMap.h"
#include "tests/world/controllers/ControllerDoubles.h"
#include "world/IPhysicsComponent.h"
#include "world/NullWorldServices.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

// Every message of the given types, in order of delivery: the type ids and clones.
class BusRecorder final : public KRUListener {
public:
    BusRecorder(KRMessageManager& messages, std::initializer_list<int32_t> types)
        : KRUListener(&messages) {
        for (const int32_t type : types) {
            messages.Subscribe(type, this);
        }
    }
    // Messages sent to one target only.
    void ListenTo(int32_t target, int32_t type) {
        GetManager()->SubscribeTarget(target, type, this);
    }
    void OnMessage(KRMessage* message) override {
        types.push_back(message->GetTypeId());
        messages.emplace_back(message->Clone());
    }
    size_t CountOf(int32_t type) const {
        size_t n = 0;
        for (const int32_t t : types) {
            n += t == type ? 1 : 0;
        }
        return n;
    }
    std::vector<int32_t> types;
    std::vector<KRIntrusivePointer<KRMessage>> messages;
};

// A body moving at a set velocity.
class MovingPhysics final : public NullPhysicsComponent {
public:
    Vector3 AverageLinearVelocity() const override { return velocity; }
    Vector3 velocity;
};

// An owner with a GUID and a moving body.
inline KRIntrusivePointer<Entity> MakeMovingOwner(uint32_t guid, MovingPhysics*& physics) {
    KRIntrusivePointer<Entity> owner = MakeControllerOwner(guid);
    physics = new MovingPhysics();
    owner->Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(physics));
    return owner;
}
