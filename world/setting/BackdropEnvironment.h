#pragma once

#include "app/flow/SettingWorld.h"
#include "world/BackdropSet.h"
#include "world/setting/BackdropLoader.h"

#include <cstdint>
#include <map>

class EntityManager;
class IEntityLog;

// The environment parameters a backdrop sets, kept until the environment is reset: where no
// simulation is given to apply them to.
class EnvironmentParameterTable final : public IEnvironmentManager {
public:
    void SetParameter(int32_t id, const float* value) override;
    void Reset() override { m_values.clear(); }
    // False when the parameter is not set.
    bool GetParameter(int32_t id, float& value) const;

private:
    std::map<int32_t, float> m_values;
};

// A backdrop's entity is made by the setting's entity manager, in a view named after the
// backdrop.
class ManagerBackdropEntities final : public IBackdropEntityFactory {
public:
    explicit ManagerBackdropEntities(EntityManager* entities) : m_entities(entities) {}
    EntityHandle CreateEntity(IKRPropertyContainer& description, const StringToken& name,
                              Backdrop& backdrop) override;
    void DiscardEntity(const EntityHandle& entity) override;

private:
    EntityManager* m_entities;
};

// The setting's environment: its backdrop set over the backdrop loader. The setting's
// "Backdrop" file becomes the backdrop named after the setting, used and active; its light
// rig is the setting's.
class BackdropEnvironment final : public ISettingEnvironment {
public:
    struct Services {
        KRMessageManager* messages = nullptr;
        ISettingResources* resources = nullptr;
        IBackdropCameraContext* cameras = nullptr;
        // Null: the environment keeps its own table.
        IEnvironmentManager* environment = nullptr;
        IKRUResourceFactory* rigFactory = nullptr;
        IPhysicsMemory* physicsScene = nullptr;
        EntityManager* entities = nullptr;
        // Given to the backdrops and their cameras.
        int32_t owner = 0;
        int32_t cameraValue = 0;
        // Where a load is told; may be null.
        IEntityLog* log = nullptr;
    };

    explicit BackdropEnvironment(const Services& services);
    ~BackdropEnvironment() override;
    BackdropEnvironment(const BackdropEnvironment&) = delete;
    BackdropEnvironment& operator=(const BackdropEnvironment&) = delete;

    void LoadBackdrop(const StringToken& settingId, const UnicodeStringToken& path) override;
    // The backdrop chose both when it loaded.
    void SelectEnvironment(const StringToken& /*settingId*/) override {}
    void SelectLightRig(const StringToken& /*settingId*/) override {}
    void Clear() override { m_backdrops.Reset(); }
    StringToken GetEnvironmentEntryName() override { return StringToken(); }
    // The active backdrop's rig; null without one.
    KRURefCounted* GetLightRig() override;

    BackdropSet& GetBackdrops() { return m_backdrops; }
    EnvironmentParameterTable& GetParameters() { return m_parameters; }

private:
    static BackdropLoaderServices LoaderServices(const Services& services,
                                                 IEnvironmentManager* environment);
    BackdropSetServices SetServices(const Services& services);

    EnvironmentParameterTable m_parameters;
    ManagerBackdropEntities m_entities;
    BackdropLoader m_loader;
    IEntityLog* m_log;
    // Last: its teardown uses the loader.
    BackdropSet m_backdrops;
};
