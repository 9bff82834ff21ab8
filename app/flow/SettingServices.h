#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"

#include <cstdint>

class IKRPropertyContainer;
class IEntityManager;
class ISavedEntityProvider;
class ISettingLoadCallback;
class KRPropertyVector;
class StringToken;
class UnicodeStringToken;

// The services the setting manager drives while it changes settings. Each belongs to a
// subsystem above this one (resources, entities and world, physics, sound, player data) and
// is connected by the bootstrap.

// The resource system as the setting change uses it.
class ISettingResources {
public:
    virtual ~ISettingResources() = default;
    // The load queue's frame: true when no block request waits (and in the frame that
    // serves one).
    virtual bool RunLoadStep() = 0;
    // A property-map file, cached and loaded before the call returns; null when it cannot be
    // had.
    virtual KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const UnicodeStringToken& name) = 0;
    // Any resource by type, cached and synchronous; null when it cannot be had.
    virtual KRIntrusivePointer<KRURefCounted> RequestResource(const UnicodeStringToken& name,
                                                              int32_t type) = 0;
    // Forgets every entity description.
    virtual void ClearEntityDescriptions() = 0;
    // Lets the cache release what has expired.
    virtual void PurgeExpired() = 0;
};

// Makes the setting manager's own copy of a light rig resource.
class ILightRigCopier {
public:
    virtual ~ILightRigCopier() = default;
    virtual KRIntrusivePointer<KRURefCounted> CreateCopy(KRURefCounted& rig) = 0;
};

// The package names of the current setting: collected from the setting and its saved
// entities, added and removed through the resource messages. On every "SettingBundleLoaded"
// it calls the load callback.
class ISettingBundleSet {
public:
    virtual ~ISettingBundleSet() = default;
    virtual void SetLoadCallback(ISettingLoadCallback* callback) = 0;
    // "RemoveResourceBundle" for every held name, in order; the list is emptied.
    virtual void RemoveAll() = 0;
    // The setting's "PackfileList", then the packages the saved entities name; no name twice.
    virtual void Collect(const IKRPropertyContainer& setting, const KRPropertyVector* saved) = 0;
    // "AddResourceBundle" for every held name and a block request on the last; false (and
    // nothing sent) when no name is held.
    virtual bool AddAll() = 0;
};

// Prepares the saved entity instances of a setting before its packages load.
class IEntityInstancePreparer {
public:
    virtual ~IEntityInstancePreparer() = default;
    // Calls callback when done, or at once when there is nothing to prepare.
    virtual void Start(ISettingLoadCallback* callback, const KRPropertyVector* saved,
                       ISavedEntityProvider* provider) = 0;
    virtual void Reset() = 0;
};

// The saved data of setting instances: their setting data, their entities and the
// per-entity preparers.
class IInstanceDataStore {
public:
    virtual ~IInstanceDataStore() = default;
    virtual KRIntrusivePointer<IKRPropertyContainer>
    GetSettingData(const StringToken& instance) = 0;
    virtual KRIntrusivePointer<KRPropertyVector> GetSavedEntities(const StringToken& instance) = 0;
    virtual void RegisterPreparer(const StringToken& instance,
                                  KRIntrusivePointer<KRURefCounted> preparer) = 0;
    // Marks the instance's data as applied.
    virtual void ApplySavedData(const StringToken& instance, IEntityManager* entities) = 0;
    virtual void SetCurrentInstance(const StringToken& instance) = 0;
};

// Reads the instance data a setting needs and hands what it collected to the store.
class IInstanceDataLoader {
public:
    virtual ~IInstanceDataLoader() = default;
    virtual void Prepare(const IKRPropertyContainer& setting, IInstanceDataStore& store) = 0;
    virtual void FlushInto(IInstanceDataStore& store) = 0;
};

// Makes the preparer of one saved entity instance of an animal family.
class IEntityPreparerFactory {
public:
    virtual ~IEntityPreparerFactory() = default;
    // Null when the instance needs none.
    virtual KRIntrusivePointer<KRURefCounted> Create(const StringToken& family,
                                                     IKRPropertyContainer& instance) = 0;
};

// Housekeeping of the physics kit's memory after every unload and load.
class IPhysicsMemory {
public:
    virtual ~IPhysicsMemory() = default;
    virtual void CleanUp() = 0;
};

// The game-state data of animal families follows the loaded setting.
class IFamilyGameStates {
public:
    virtual ~IFamilyGameStates() = default;
    // Reads "AnimalFamily" and "SettingID".
    virtual void OnSettingLoaded(const IKRPropertyContainer& setting) = 0;
    virtual void OnSettingUnloaded() = 0;
};

// Whether the sound system still loads banks.
class ISoundBankStatus {
public:
    virtual ~ISoundBankStatus() = default;
    virtual bool IsBankLoadPending() = 0;
};
