#pragma once

#include "world/RandomSource.h"
#include "world/controllers/KRController.h"

#include <cstdint>
#include <memory>

class ControllerRegistry;
struct EffectControllerServices;
class FrameClock;
class IAnimalList;
class IAntiGravityActionSource;
class IDataSourceRegistry;
class IGameTaskServices;
class ITransientEntityCallback;
class ResourceDatabase;
class IBehaviorComponent;
class Matrix44;
struct SettingControllerServices;

// The behaviour component's frame work that actors drive; the animation side implements it.
class IBehaviorStepper {
public:
    virtual ~IBehaviorStepper() = default;
    // Steps the character's behaviour graph.
    virtual void Advance(IBehaviorComponent& behavior, float seconds) = 0;
    // Moves transform by the animation's motion over the time.
    virtual void ApplyMotion(IBehaviorComponent& behavior, float seconds, Matrix44& transform) = 0;
};

// Until characters animate, nothing moves.
class NullBehaviorStepper final : public IBehaviorStepper {
public:
    void Advance(IBehaviorComponent&, float) override {}
    void ApplyMotion(IBehaviorComponent&, float, Matrix44&) override {}
};

// The animal AI context's two factories ("AIController", "SimpleAIController").
class IAnimalAIFactorySource {
public:
    virtual ~IAnimalAIFactorySource() = default;
    virtual std::unique_ptr<KRControllerFactory> MakeAIFactory() = 0;
    virtual std::unique_ptr<KRControllerFactory> MakeSimpleAIFactory() = 0;
    // The factory of another animal controller type (touch reactions 7, contact messages 12
    // to 14, behaviour responses 38); null leaves the type pending.
    virtual std::unique_ptr<KRControllerFactory> MakeFactory(int32_t) { return nullptr; }
};

// A factory registered under its type id that makes nothing yet: the controllers of its type
// come with the subsystem that owns them.
class PendingControllerFactory : public KRControllerFactory {
public:
    explicit PendingControllerFactory(int32_t typeId) : m_typeId(typeId) {}
    KRController* Create(KRMessageManager*, const EntityHandle&, IKRPropertyContainer&) override {
        return nullptr;
    }
    int32_t GetTypeId() const { return m_typeId; }

private:
    int32_t m_typeId;
};

// What the setting's factories capture. Everything but the registry may be null; a factory
// then makes its controllers without that service.
struct ControllerServices {
    ControllerRegistry* registry = nullptr;
    // The value every controller's base stores.
    uint32_t context = 0;
    const FrameClock* clock = nullptr;
    RandomSource* random = nullptr;
    IBehaviorStepper* behavior = nullptr;
    // Null in a world without the animals' AI: their controller types stay pending.
    IAnimalAIFactorySource* animalAI = nullptr;
    // The setting services of the toy, build, weather, particle and trigger controllers.
    const SettingControllerServices* setting = nullptr;
    // The dirt, spawner and motion-effect controllers' services.
    const EffectControllerServices* effects = nullptr;
    // The behaviour controllers' services (anti-gravity, proximity, achievements, actions,
    // precaching, magic moments).
    IAntiGravityActionSource* antiGravity = nullptr;
    IAnimalList* animals = nullptr;
    IDataSourceRegistry* dataSources = nullptr;
    ITransientEntityCallback* actions = nullptr;
    ResourceDatabase* resources = nullptr;
    IGameTaskServices* tasks = nullptr;
};
