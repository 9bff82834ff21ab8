#pragma once

#include "properties/rules/RuleWorldServices.h"
#include "world/controllers/KRController.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// What the treasure spots of the whole program share: how many are available now, and
// whether a challenge runs.
struct TreasureTally {
    int32_t available = 0;
    bool challenge = false;

    void Reset() { *this = TreasureTally(); }
};

// Program-wide table from controller type id to factory. Made at start-up; each setting
// replaces the factories with its own.
class ControllerRegistry : public IControllerDescriptionReader {
public:
    ControllerRegistry();
    ~ControllerRegistry() override;

    ControllerRegistry(const ControllerRegistry&) = delete;
    ControllerRegistry& operator=(const ControllerRegistry&) = delete;

    // A controller by the description's "ControllerFactoryType"; null without that key, for an
    // id without a factory, or when the factory makes nothing.
    KRController* Create(KRMessageManager* messages, const EntityHandle& owner,
                         IKRPropertyContainer& description);
    // Takes the factory; one registered under the id before is destroyed. A null factory
    // leaves the id without one.
    virtual void Register(int32_t id, std::unique_ptr<KRControllerFactory> factory);
    KRControllerFactory* Find(int32_t id) const;

    // The rule engine's form: the controller wrapped as a step the caller owns.
    IRuleUpdatable* CreateController(const EntityHandle& entity,
                                     IKRPropertyContainer& description) override;
    // The manager rules create through; null until one is set.
    void SetMessageManager(KRMessageManager* messages) { m_messages = messages; }

    TreasureTally& Treasures() { return m_treasures; }

private:
    // Sorted by id.
    std::vector<std::pair<int32_t, std::unique_ptr<KRControllerFactory>>> m_factories;
    KRMessageManager* m_messages = nullptr;
    TreasureTally m_treasures;
};
