#pragma once

#include "app/flow/SettingInterfaces.h"
#include "app/flow/SettingServices.h"
#include "app/flow/SettingWorld.h"

// The program's stand-ins for the services that the entity, physics, sound and player-data
// subsystems will supply to the setting change. Each answers as a service with nothing to do:
// no packages to add, no instances to prepare or save, no members for a setting's content, so
// a setting loads through every step and is activated without a world.

// Collects no package: a change goes on without waiting for any.
class NullSettingBundleSet final : public ISettingBundleSet {
public:
    void SetLoadCallback(ISettingLoadCallback* /*callback*/) override {}
    void RemoveAll() override {}
    void Collect(const IKRPropertyContainer& /*setting*/,
                 const KRPropertyVector* /*saved*/) override {}
    bool AddAll() override { return false; }
};

// Has nothing to prepare, so it answers at once.
class NullEntityInstancePreparer final : public IEntityInstancePreparer {
public:
    void Start(ISettingLoadCallback* callback, const KRPropertyVector* /*saved*/,
               ISavedEntityProvider* /*provider*/) override {
        if (callback != nullptr) {
            callback->Continue();
        }
    }
    void Reset() override {}
};

class NullInstanceDataLoader final : public IInstanceDataLoader {
public:
    void Prepare(const IKRPropertyContainer& /*setting*/, IInstanceDataStore& /*store*/) override {}
    void FlushInto(IInstanceDataStore& /*store*/) override {}
};

// Makes no member: a content without a world keeps its setting map and its activation.
class NullSettingWorldFactory final : public ISettingWorldFactory {
public:
    std::unique_ptr<IEntityDeletionService>
    CreateEntityDeletion(const SettingWorldContext& /*context*/) override {
        return nullptr;
    }
    std::unique_ptr<IPhysicsWaterService>
    CreatePhysicsWater(const SettingWorldContext& /*context*/) override {
        return nullptr;
    }
    std::unique_ptr<IEntityBuilder>
    CreateEntityBuilder(const SettingWorldContext& /*context*/) override {
        return nullptr;
    }
    std::unique_ptr<IEntityManager>
    CreateEntityManager(const SettingWorldContext& /*context*/) override {
        return nullptr;
    }
    std::unique_ptr<ISettingEnvironment>
    CreateEnvironment(const SettingWorldContext& /*context*/) override {
        return nullptr;
    }
    std::unique_ptr<IInstanceCapPool>
    CreateInstanceCapPool(const SettingWorldContext& /*context*/) override {
        return nullptr;
    }
    std::unique_ptr<ISpawner> CreateSpawner(const SettingWorldContext& /*context*/) override {
        return nullptr;
    }
    std::unique_ptr<IWaterOcclusionSettings>
    CreateWaterOcclusion(const SettingWorldContext& /*context*/) override {
        return nullptr;
    }
    std::unique_ptr<ISettingMember> CreateMember(SettingMemberKind /*kind*/,
                                                 const SettingWorldContext& /*context*/) override {
        return nullptr;
    }
};
