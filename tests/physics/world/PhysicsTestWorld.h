#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/WeakRef.h"
#include "core/strings/StringToken.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "physics/PhysicsBodies.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "properties/KRPropertyMap.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

using amv::physics::Body;
using amv::physics::BodyDesc;
using amv::physics::MotionType;
using amv::physics::PhysRef;
using amv::physics::Shape;
using amv::physics::TranslationOf;
using amv::physics::Vec3;

// Entities by GUID, and the graveyard that records what it is given.
class TestRegistry final : public IEntityResolver, public IEntityGraveyard {
public:
    // With a description, the entity's map is layered over it, as a built entity's is.
    Entity* Spawn(uint32_t guid, IKRPropertyContainer* description = nullptr) {
        // These pointers let go when Spawn returns, and the registry's map then holds the entity.
        // The returned pointer is borrowed: it is good until Remove, or until a second Spawn with
        // the same GUID replaces the entry.
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        KRIntrusivePointer<LayeredPropertyMap> layers(
            description != nullptr ? new LayeredPropertyMap(UnicodeStringToken(), map.Get())
                                   : nullptr);
        if (layers) {
            layers->AddParent(description);
        }
        KRIntrusivePointer<Entity> entity(layers ? new Entity(layers.Get())
                                                 : new Entity(map.Get()));
        m_entities[guid] = entity;
        return entity.Get();
    }
    // The entity is deleted once nobody else holds it.
    void Remove(uint32_t guid) { m_entities.erase(guid); }
    IEntityIdentity* FindEntity(const EntityHandle& handle) override {
        // The id is cut to 32 bits to match the map's key. An unknown id gives null, which tests
        // use for an owner that no longer exists.
        auto found = m_entities.find(static_cast<uint32_t>(handle.GetId()));
        return found != m_entities.end() ? found->second.Get() : nullptr;
    }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }
    // Only notes the pointer. The entity stays registered, and a second call for it adds a second
    // entry, so tests can count the calls.
    void PutInGraveyard(Entity* entity) override { graveyard.push_back(entity); }

    std::vector<Entity*> graveyard;

private:
    std::map<uint32_t, KRIntrusivePointer<Entity>> m_entities;
    // The class has two bases, so the cast states which of them the weak references lead to.
    WeakRefTarget m_anchor{static_cast<IEntityResolver*>(this)};
};

// Hears the given message types and hands each to a recorder.
class MessageRecorder final : public KRUListener {
public:
    // Nothing is heard until Hear or HearTarget subscribes. The callback is kept as long as the
    // recorder, so what it captures must last as long.
    MessageRecorder(KRMessageManager* manager, std::function<void(KRMessage&)> record)
        : KRUListener(manager), m_record(std::move(record)) {}
    void Hear(int32_t typeId) { GetManager()->Subscribe(typeId, this); }
    void HearTarget(int32_t target, int32_t typeId) {
        GetManager()->SubscribeTarget(target, typeId, this);
    }
    void OnMessage(KRMessage* message) override { m_record(*message); }

private:
    std::function<void(KRMessage&)> m_record;
};

// Collects the data errors of one test.
class ErrorLog final : public IPropertyErrorSink {
public:
    // Installing swaps the global sink and keeps the one before it, which the destructor puts
    // back. Nested logs must therefore end in the reverse order of their making, as locals do.
    ErrorLog() : m_previous(SetPropertyErrorSink(this)) {}
    ~ErrorLog() override { SetPropertyErrorSink(m_previous); }
    void ReportPropertyError(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;

private:
    IPropertyErrorSink* m_previous;
};

// A frame clock whose delta the test sets.
class SteppedClock final : public FrameClock {
public:
    SteppedClock() : FrameClock(&Source(), 0) {}
    float GetDeltaTime() const override { return delta; }
    float delta = 0.0f;

private:
    class Still final : public IFrameTimeSource {
    public:
        uint32_t GetMilliseconds() override { return 0; }
    };
    // A static and not a member, because the base constructor takes its address before members of
    // this class are built. All clocks can share it, since it has no state.
    static Still& Source() {
        static Still still;
        return still;
    }
};

// The body is in no world yet; the caller adds it. An owner GUID of 0 means no owner, and then the
// property is not set at all.
inline PhysRef<Body> MakeBody(PhysRef<Shape> shape, const Vec3& at, MotionType motion,
                              uint32_t filterInfo = 0, uint32_t ownerGuid = 0) {
    BodyDesc desc;
    desc.shape = std::move(shape);
    desc.motion = motion;
    desc.transform = TranslationOf(at);
    desc.filterInfo = filterInfo;
    PhysRef<Body> body = Body::Create(desc);
    if (ownerGuid != 0) {
        body->SetPropertyInt(BodyKey::kOwnerGuid, static_cast<int32_t>(ownerGuid));
    }
    return body;
}
