/*
 * Lets an AI test set the time, hold the world's entities in a plain list and look back at what
 * was sent. Entities made here carry only a name and a GUID, and lookups by GUID search that same
 * list, so adding to it or forgetting from it changes what the code under test finds. The recorder
 * subscribes on the bus it is given as it is constructed, so it has to exist before the messages
 * it should hear.
 */
#pragma once

#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/EntitySpawner.h"

#include <cstdint>
#include <memory>
#include <vector>

// A millisecond clock the test sets.
class AITestClock final : public FrameClock {
public:
    AITestClock() : FrameClock(&m_source, 0) {}
    void SetMilliseconds(uint32_t ms) { SetRunningMilliseconds(ms); }

private:
    class Still final : public IFrameTimeSource {
    public:
        uint32_t GetMilliseconds() override { return 0; }
    };
    Still m_source;
};

// The setting's entities as a list the test fills: spawns take the next GUID from 5000.
class AITestEntities final : public ISpawnerEntities {
public:
    explicit AITestEntities(KRMessageManager* messages) : m_collection(messages) {}

    Entity* Add(const char* name, uint32_t guid) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        entities.emplace_back(new Entity(map.Get()));
        return entities.back().Get();
    }
    EntityHandle HandleOf(Entity* entity) { return EntityHandle(entity, nullptr); }
    // Returns right after the erase, which invalidates the iterator. An entity not in the list is
    // ignored, and one that another intrusive pointer holds lives on.
    void Forget(Entity* entity) {
        for (auto it = entities.begin(); it != entities.end(); ++it) {
            if (it->Get() == entity) {
                entities.erase(it);
                return;
            }
        }
    }

    // Keeps the request for the test to inspect, then takes only the name from it, "" when there
    // is none. The first spawn gets GUID 5000, the second 5001.
    Entity* CreateEntity(IKRPropertyContainer& description) override {
        ++spawns;
        requests.emplace_back(&description);
        const StringToken* name =
            description.GetValueOrDefault<StringToken>(StringToken("Name"), nullptr);
        return Add(name != nullptr ? name->CStr() : "", m_nextGuid++);
    }
    void PutInGraveyard(Entity* entity) override { Forget(entity); }
    // Nothing stops Add from repeating a GUID; the earliest entity added then wins.
    Entity* FindByGUID(uint32_t guid) override {
        for (const auto& entity : entities) {
            if (entity->GetGUID() == guid) {
                return entity.Get();
            }
        }
        return nullptr;
    }
    void CollectEntities(IPredicate&, std::vector<Entity*>&) override {}
    IEntityCollection& GetCollection() override { return m_collection; }

    std::vector<KRIntrusivePointer<Entity>> entities;
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> requests;
    // Counts CreateEntity calls; entities placed directly with Add are not in it.
    int32_t spawns = 0;

private:
    EntityCollection m_collection;
    uint32_t m_nextGuid = 5000;
};

// Keeps every message of one type it hears, cloned.
class AITestRecorder final : public KRUListener {
public:
    AITestRecorder(KRMessageManager* messages, int32_t type) : KRUListener(messages) {
        messages->Subscribe(type, this);
    }
    // Cloned because the sender's message may live on its stack, gone once the send is over.
    void OnMessage(KRMessage* message) override { heard.emplace_back(message->Clone()); }
    std::vector<std::unique_ptr<KRMessage>> heard;
};
