#pragma once

#include "app/flow/SettingWorld.h"

#include <cstdint>
#include <memory>

class EntityManager;
class FrameClock;
class IEntityBuildServices;
class IMemoryReportSink;
class IRandomGenerator;
class IResourceRequester;
class InstanceCapPool;
class ISurfaceSoundReceiver;
class KRMessageManager;
class StringToken;
class SurfaceTypeTable;

// Wire 151: "Scripts/SurfaceProperties.xml", loaded at once, goes to the table. Answers how
// many surfaces the file gives properties for (0 without the file).
int32_t LoadSurfaceProperties(SurfaceTypeTable& table, IResourceRequester* resources,
                              ISurfaceSoundReceiver& sounds);

// The setting's pool, telling the log what the setting registers.
class LoggedInstanceCapPool final : public IInstanceCapPool {
public:
    LoggedInstanceCapPool(KRMessageManager* messages, IEntityBuildServices* builder,
                          const FrameClock* clock, IMemoryReportSink* log);
    ~LoggedInstanceCapPool() override;
    LoggedInstanceCapPool(const LoggedInstanceCapPool&) = delete;
    LoggedInstanceCapPool& operator=(const LoggedInstanceCapPool&) = delete;

    void SetTotalCap(int32_t cap) override;
    void RegisterItem(const StringToken& itemTemplate, const StringToken& unlockableId,
                      int32_t category, int32_t cap) override;
    // The pool itself, for those that spawn through it.
    InstanceCapPool& GetPool() { return *m_pool; }

private:
    void Write(const char* line);

    std::unique_ptr<InstanceCapPool> m_pool;
    IMemoryReportSink* m_log;
};

// A setting's spawner (the world factory's CreateSpawner) over its entity manager and its pool;
// null without a manager. A pool that is not the logged one is not spawned through. None is
// owned; with a log it writes where each animal is placed.
std::unique_ptr<ISpawner> MakeEntitySpawner(KRMessageManager* messages, EntityManager* entities,
                                            IInstanceCapPool* pool, IResourceRequester* resources,
                                            IRandomGenerator* random, IMemoryReportSink* log);

// A setting's instance cap pool (the world factory's CreateInstanceCapPool). Without a builder
// (null) it spawns nothing; with a log it writes the total and each kind it is given. Each
// instance it takes away to make room sparks "particles/Impact_Touch.psys" where it stood.
// None is owned.
std::unique_ptr<IInstanceCapPool> MakeInstanceCapPool(KRMessageManager* messages,
                                                      IEntityBuildServices* builder,
                                                      const FrameClock* clock,
                                                      IMemoryReportSink* log);
