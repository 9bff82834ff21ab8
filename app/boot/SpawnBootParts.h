#pragma once

#include "app/flow/SettingWorld.h"

#include <cstdint>
#include <memory>

class EntityGroupIDMapper;
class FrameClock;
class IEntityBuildServices;
class IMemoryReportSink;
class IResourceRequester;
class ISurfaceSoundReceiver;
class KRMessageManager;
class SurfaceTypeTable;

// Step 79: the entity group mapper. Until the setting loader supplies the group reader, its
// entries are made by a reader that makes none.
std::unique_ptr<EntityGroupIDMapper> MakeEntityGroupIdMapper(IResourceRequester* resources);

// Wire 151: "Scripts/SurfaceProperties.xml", loaded at once, goes to the table. Answers how
// many surfaces the file gives properties for (0 without the file).
int32_t LoadSurfaceProperties(SurfaceTypeTable& table, IResourceRequester* resources,
                              ISurfaceSoundReceiver& sounds);

// A setting's instance cap pool (the world factory's CreateInstanceCapPool). Without a builder
// (null) it spawns nothing; with a log it writes the total and each kind it is given. None is
// owned.
std::unique_ptr<IInstanceCapPool> MakeInstanceCapPool(KRMessageManager* messages,
                                                      IEntityBuildServices* builder,
                                                      const FrameClock* clock,
                                                      IMemoryReportSink* log);
