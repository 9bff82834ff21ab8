#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/WeakRef.h"
#include "core/strings/StringToken.h"
#include "physics/navigation/NavGraph.h"
#include "physics/navigation/NavRoute.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"

#include <map>
#include <string>
#include <vector>

// Entities by GUID, placed where the test wants them.
class NavTestRegistry final : public IEntityResolver {
public:
    // The GUID goes into the property map before the entity is built from that map. The registry
    // keeps its own reference, so the entity outlives this call. Spawning the same guid again
    // replaces the earlier entity.
    EntityHandle Spawn(uint32_t guid, const Vector3& at = {}) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        KRIntrusivePointer<Entity> entity(new Entity(map.Get()));
        entity->SetPosition(at.x, at.y, at.z);
        m_entities[guid] = entity;
        return EntityHandle(entity.Get(), this);
    }
    // The id is narrowed to 32 bits, the key type of the map. An id that was not spawned gives
    // null.
    IEntityIdentity* FindEntity(const EntityHandle& handle) override {
        auto found = m_entities.find(static_cast<uint32_t>(handle.GetId()));
        return found != m_entities.end() ? found->second.Get() : nullptr;
    }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }

private:
    std::map<uint32_t, KRIntrusivePointer<Entity>> m_entities;
    WeakRefTarget m_anchor{static_cast<IEntityResolver*>(this)};
};

inline NavSphereDesc NodeAt(const Vector3& centre, float radius, const EntityHandle& entity = {}) {
    NavSphereDesc desc;
    desc.centre = centre;
    desc.radius = radius;
    desc.entity = entity;
    return desc;
}

// Answers every feeler with the ground the test set for it.
class ScriptedFeelerProbe final : public INavFeelerProbe {
public:
    void Rebuild(amv::physics::World*, IEntityResolver*) override { ++rebuilds; }
    // A miss still counts as a cast and leaves both outputs as the caller had them. On a hit only
    // the height is scripted: a probe at (2, 9, 4) with groundHeight 1 gives (2, 1, 4).
    bool CastFeeler(const Vector3& probe, Vector3& ground, int32_t& surfaceType) override {
        ++casts;
        if (!hit) {
            return false;
        }
        ground = Vector3{probe.x, groundHeight, probe.z};
        surfaceType = surface;
        return true;
    }
    bool hit = true;
    float groundHeight = 0.0f;
    int32_t surface = 0;
    int32_t rebuilds = 0;
    int32_t casts = 0;
};

// Records the transition generators a route asks for, and answers with a fixed point.
class RecordingTravelSampler final : public INavTravelSampler {
public:
    struct Call {
        std::string generator;
        Vector3 position;
        Vector3 direction;
    };
    bool SampleTravelPoint(const char* generator, const Vector3& position, const Vector3& direction,
                           Vector3& out) override {
        // The name is copied into a std::string, so the record outlives the caller's buffer; it
        // must not be null.
        calls.push_back({generator, position, direction});
        out = answer;
        return true;
    }
    Vector3 answer;
    std::vector<Call> calls;
};
