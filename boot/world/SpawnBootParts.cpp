/*
 * Builds the spawning side of a setting and loads the surface descriptions. The spawner and the
 * instance cap pool are made separately but meet in one place: a pool made here is a logging
 * wrapper, and the spawner is handed the plain pool inside it, so the pool has to be made first.
 * Missing services are tolerated: a null manager gives no spawner, a null builder is replaced by
 * one that does nothing, and a null log only silences the lines.
 */
#include "boot/world/SpawnBootParts.h"

#include "core/memory/IMemoryReportSink.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "world/EntitySpawner.h"
#include "world/ParticleEffectAction.h"
#include "world/SurfaceTypeTable.h"
#include "world/spawn/EntityBuildServices.h"
#include "world/spawn/InstanceCapPool.h"

#include <cstdio>

namespace {

// Builds nothing until the entity builder is connected.
NullEntityBuildServices& NoBuilder() {
    // Made on the first call and kept until the program ends, so a pool may hold its address for
    // its whole life.
    static NullEntityBuildServices builder;
    return builder;
}

// The spawner and its view of the manager live and go together.
class SettingEntitySpawner final : public ISpawner {
public:
    SettingEntitySpawner(EntityManager& manager, EntitySpawnerServices services)
        : m_entities(manager), m_spawner(WithEntities(services, &m_entities)) {}
    void PlaceNewEntities(const std::vector<Entity*>& entities) override {
        m_spawner.PlaceNewEntities(entities);
    }

private:
    // Takes the services by value, so filling in the entities leaves the caller's copy unchanged.
    static EntitySpawnerServices WithEntities(EntitySpawnerServices services,
                                              ISpawnerEntities* entities) {
        services.entities = entities;
        return services;
    }

    // Declared before the spawner that points to it, so it is constructed first and destroyed
    // last; swapping the two would break that.
    ManagerSpawnerEntities m_entities;
    EntitySpawner m_spawner;
};

} // namespace

std::unique_ptr<ISpawner> MakeEntitySpawner(KRMessageManager* messages, EntityManager* entities,
                                            IInstanceCapPool* pool, IResourceRequester* resources,
                                            IRandomGenerator* random, IMemoryReportSink* log) {
    if (entities == nullptr) {
        return nullptr;
    }
    EntitySpawnerServices services;
    services.messages = messages;
    auto* logged = dynamic_cast<LoggedInstanceCapPool*>(pool);
    // Any other kind of pool, or null, leaves the spawner without one. What the spawner does on
    // the inner pool bypasses the wrapper's log lines.
    services.pool = logged != nullptr ? &logged->GetPool() : nullptr;
    services.resources = resources;
    services.random = random;
    services.log = log;
    return std::make_unique<SettingEntitySpawner>(*entities, services);
}

int32_t LoadSurfaceProperties(SurfaceTypeTable& table, IResourceRequester* resources,
                              ISurfaceSoundReceiver& sounds) {
    if (resources == nullptr) {
        return 0;
    }
    // Loaded synchronously because the table reads the properties in the very next statement.
    KRIntrusivePointer<IKRPropertyContainer> properties = resources->RequestPropertyMap(
        UnicodeStringToken(SurfaceTypeTable::kPropertiesPath), kResourceLoadSynchronous);
    table.SetSurfaceProperties(properties.Get(), sounds);
    // Counts the ids that ended up with properties: if three ids have them, the result is 3.
    int32_t described = 0;
    for (int32_t id = 0; id < SurfaceTypeTable::kSurfaceTypeCount; ++id) {
        described += table.GetSurfaceProperties(id) != nullptr ? 1 : 0;
    }
    return described;
}

std::unique_ptr<IInstanceCapPool> MakeInstanceCapPool(KRMessageManager* messages,
                                                      IEntityBuildServices* builder,
                                                      const FrameClock* clock,
                                                      IMemoryReportSink* log) {
    return std::make_unique<LoggedInstanceCapPool>(
        messages, builder != nullptr ? builder : &NoBuilder(), clock, log);
}

LoggedInstanceCapPool::LoggedInstanceCapPool(KRMessageManager* messages,
                                             IEntityBuildServices* builder, const FrameClock* clock,
                                             IMemoryReportSink* log)
    : m_pool(std::make_unique<InstanceCapPool>(
          messages, builder, clock,
          ParticleEffectAction::AtTransform(messages, StringToken("particles/Impact_Touch.psys"))
              .Get())),
      m_log(log) {}

LoggedInstanceCapPool::~LoggedInstanceCapPool() = default;

void LoggedInstanceCapPool::SetTotalCap(int32_t cap) {
    m_pool->SetTotalCap(cap);
    char line[96];
    // The longest int32_t takes 11 characters, so the line needs at most 34 bytes with its
    // terminator.
    std::snprintf(line, sizeof(line), "InstanceCapPool total %d", cap);
    Write(line);
}

void LoggedInstanceCapPool::RegisterItem(const StringToken& itemTemplate,
                                         const StringToken& unlockableId, int32_t category,
                                         int32_t cap) {
    m_pool->RegisterItem(itemTemplate, unlockableId, category, cap);
    // Passing null to %s is undefined, so a token without text is logged as an empty name.
    const char* name = itemTemplate.CStr() != nullptr ? itemTemplate.CStr() : "";
    char line[192];
    // The name is cut to 120 characters, which keeps the longest line at 179 bytes, within the
    // buffer.
    std::snprintf(line, sizeof(line), "InstanceCapPool kind %.120s category %d cap %d", name,
                  category, cap);
    Write(line);
}

void LoggedInstanceCapPool::Write(const char* line) {
    if (m_log != nullptr) {
        m_log->Write(line);
        m_log->EndLine();
    }
}
