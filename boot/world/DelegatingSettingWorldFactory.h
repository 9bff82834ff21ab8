/*
 * Forwards each creation call unchanged to another setting-world factory, so a subclass overrides
 * just the parts it makes itself. Layers can be stacked: a call travels inward until a layer
 * overrides it, and ownership of the result comes back out through the unique_ptr. An override
 * that extends a part instead of replacing it reaches the layer beneath through Rest().
 */
#pragma once

#include "app/flow/SettingWorld.h"

#include <memory>

// A setting world whose parts come from another factory, except those a subsystem that exists
// overrides: each subsystem adds what it makes on top of the world before it.
class DelegatingSettingWorldFactory : public ISettingWorldFactory {
public:
    // The wrapped factory is held by reference and not owned, so it must outlive this object.
    explicit DelegatingSettingWorldFactory(ISettingWorldFactory& rest) : m_rest(rest) {}

    std::unique_ptr<IEntityDeletionService>
    CreateEntityDeletion(const SettingWorldContext& context) override {
        return m_rest.CreateEntityDeletion(context);
    }
    std::unique_ptr<IPhysicsWaterService>
    CreatePhysicsWater(const SettingWorldContext& context) override {
        return m_rest.CreatePhysicsWater(context);
    }
    std::unique_ptr<IEntityBuilder>
    CreateEntityBuilder(const SettingWorldContext& context) override {
        return m_rest.CreateEntityBuilder(context);
    }
    std::unique_ptr<IEntityManager>
    CreateEntityManager(const SettingWorldContext& context) override {
        return m_rest.CreateEntityManager(context);
    }
    std::unique_ptr<ISettingEnvironment>
    CreateEnvironment(const SettingWorldContext& context) override {
        return m_rest.CreateEnvironment(context);
    }
    std::unique_ptr<IInstanceCapPool>
    CreateInstanceCapPool(const SettingWorldContext& context) override {
        return m_rest.CreateInstanceCapPool(context);
    }
    std::unique_ptr<ISpawner> CreateSpawner(const SettingWorldContext& context) override {
        return m_rest.CreateSpawner(context);
    }
    std::unique_ptr<IWaterOcclusionSettings>
    CreateWaterOcclusion(const SettingWorldContext& context) override {
        return m_rest.CreateWaterOcclusion(context);
    }
    // All member kinds share this one call. An override must pass the kinds it does not make on to
    // Rest(), or the members of the inner layers are lost.
    std::unique_ptr<ISettingMember> CreateMember(SettingMemberKind kind,
                                                 const SettingWorldContext& context) override {
        return m_rest.CreateMember(kind, context);
    }
    bool RegisterTeleportPoints(const SettingWorldContext& context) override {
        return m_rest.RegisterTeleportPoints(context);
    }

protected:
    ISettingWorldFactory& Rest() { return m_rest; }

private:
    ISettingWorldFactory& m_rest;
};
