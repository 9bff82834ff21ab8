/*
 * Supplies the test doubles that capped spawning is run against. A build request reads its
 * property map, creates real entities, adds them to the caller's collection and points the root
 * handle at the first one; each request is also logged for later checks. The builder and the GUID
 * table act as resolvers for the handles they make, so a handle finds its entity only while the
 * owner's live map still holds it. Removals travel back as messages through the manager given to
 * the builder, which has to outlive it.
 */
#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/FrameClock.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/spawn/EntityBuildServices.h"
#include "world/spawn/EntityTrackerList.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Entities by GUID that handles resolve to; erase one to let it go.
class GuidEntityTable final : public IEntityResolver {
public:
    // Making a GUID a second time replaces the entry in live, so the earlier entity loses the
    // reference held here.
    EntityHandle Make(uint32_t guid) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        live[guid] = KRIntrusivePointer<Entity>(new Entity(map.Get()));
        return EntityHandle(live[guid].Get(), this);
    }
    // The id is narrowed to 32 bits to match the key; a GUID that was erased gives null, which is
    // how a test lets a handle go stale.
    IEntityIdentity* FindEntity(const EntityHandle& handle) override {
        auto found = live.find(static_cast<uint32_t>(handle.GetId()));
        return found != live.end() ? found->second.Get() : nullptr;
    }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }
    std::map<uint32_t, KRIntrusivePointer<Entity>> live;

private:
    WeakRefTarget m_anchor{static_cast<IEntityResolver*>(this)};
};

// A clock set by hand, in seconds.
class SpawnTestClock final : public FrameClock {
public:
    // The base can be given null and 0 because GetTime is overridden and reads only m_seconds.
    SpawnTestClock() : FrameClock(nullptr, 0) {}
    void SetSeconds(float seconds) { m_seconds = seconds; }
    float GetTime() const override { return m_seconds; }

private:
    float m_seconds = 0.0f;
};

// Builds "Count" entities (default 1) per map with GUIDs from 1 up, keeps them alive until
// deleted, and logs what it is asked. A deletion announces "EntityRemovedFromWorld" at once
// when told to, as a manager that removes at once would.
class RecordingBuilder final : public IEntityBuildServices, public IEntityResolver {
public:
    explicit RecordingBuilder(KRMessageManager* messages) : m_messages(messages) {}

    // With a count of 3 on a fresh builder this makes GUIDs 1, 2 and 3 and root refers to 1. With
    // a count of 0 the request is still logged, but root and target stay as the caller passed
    // them.
    void Build(EntityHandle& root, IKRPropertyContainer& map, const StringToken& name,
               IEntityCollection& target, uint32_t flags) override {
        static const StringToken kCount("Count");
        // The default goes in by address and the returned pointer is dereferenced, so it needs
        // storage that lasts beyond the call.
        static const int32_t kOne = 1;
        const int32_t count = *map.GetValueOrDefault<int32_t>(kCount, &kOne);
        builtNames.push_back(name);
        builtFlags.push_back(flags);
        const Matrix44* transform =
            KRPropertyMap::FindValue<Matrix44>(map, StringToken("Transform"));
        // One entry per request, not per entity: the x translation from row 3, or -1 when the map
        // has no "Transform".
        builtX.push_back(transform != nullptr ? transform->At(3, 0) : -1.0f);
        for (int32_t i = 0; i < count; ++i) {
            KRIntrusivePointer<KRPropertyMap> properties(new KRPropertyMap());
            KRPropertyMap::SetUnsignedIntValue(*properties, StringToken("GUID"), m_nextGuid);
            // The root keeps the description it was built from.
            const KRUnicodeString* madeFrom =
                KRPropertyMap::FindValue<KRUnicodeString>(map, StringToken("DescriptionName"));
            if (i == 0 && madeFrom != nullptr) {
                KRPropertyMap::SetUnicodeString(*properties, StringToken("DescriptionName"),
                                                *madeFrom);
            }
            KRIntrusivePointer<Entity> entity(new Entity(properties.Get()));
            live[m_nextGuid] = entity;
            target.Add(entity.Get());
            if (i == 0) {
                root = EntityHandle(entity.Get(), this);
            }
            ++m_nextGuid;
        }
    }
    KRIntrusivePointer<IKRPropertyContainer> GetDescription(const UnicodeStringToken&) override {
        return description;
    }
    void ReleaseDescription(KRIntrusivePointer<IKRPropertyContainer>& held) override {
        ++releasedDescriptions;
        held.Reset();
    }
    // The GUID is read first because erasing the entry may destroy the entity. The entry is gone
    // before the announcement, so a listener that looks the GUID up gets null.
    void DeleteEntity(Entity* entity) override {
        const uint32_t guid = entity->GetGUID();
        deleted.push_back(guid);
        live.erase(guid);
        if (announceRemovals) {
            Announce(guid);
        }
    }
    Entity* FindEntity(uint32_t guid) override {
        auto found = live.find(guid);
        return found != live.end() ? found->second.Get() : nullptr;
    }

    IEntityIdentity* FindEntity(const EntityHandle& handle) override {
        return FindEntity(static_cast<uint32_t>(handle.GetId()));
    }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }

    // The world tells that the entity left.
    void Announce(uint32_t guid) {
        EntityHandle handle;
        // Without a resolver the handle carries just the GUID, so a GUID that was never built can
        // be announced too.
        handle.Assign(guid, nullptr);
        EntityHandleMessage removed(MsgType::EntityRemovedFromWorld, handle);
        m_messages->Send(&removed);
    }

    std::map<uint32_t, KRIntrusivePointer<Entity>> live;
    std::vector<uint32_t> deleted;
    std::vector<StringToken> builtNames;
    std::vector<uint32_t> builtFlags;
    std::vector<float> builtX;
    KRIntrusivePointer<IKRPropertyContainer> description;
    int releasedDescriptions = 0;
    bool announceRemovals = false;

private:
    KRMessageManager* m_messages;
    // Grows with each entity and is not wound back by a deletion, so a GUID in a log names one
    // entity for the whole test.
    uint32_t m_nextGuid = 1;
    // The builder has two bases; the cast settles which base address the anchor is given.
    WeakRefTarget m_anchor{static_cast<IEntityResolver*>(this)};
};

class CountLog final : public ISpawnCountObserver {
public:
    void OnSpawnCountChanged(int32_t freePlaces, int32_t change) override {
        seen.emplace_back(freePlaces, change);
    }
    std::vector<std::pair<int32_t, int32_t>> seen;
};

// A count of 0 describes a build that succeeds but makes nothing. There is no "Transform" unless
// the test adds one.
inline KRIntrusivePointer<KRPropertyMap> SpawnMap(int32_t count = 1) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetInt(*map, StringToken("Count"), count);
    return map;
}
