/*
 * Maps a controller type id to its factory in a vector sorted by id, and makes controllers from
 * descriptions that carry such an id. Create serves callers that manage the raw controller
 * themselves, while CreateController wraps the same result for the rule engine, using the stored
 * message manager.
 */
#include "world/controllers/ControllerRegistry.h"

#include "world/WorldKeys.h"
#include "world/controllers/OwnerReads.h"

#include <algorithm>
#include <new>

namespace {

// Owns the controller it is given, so destroying the step destroys the controller too.
class RuleControllerStep final : public IRuleUpdatable {
public:
    explicit RuleControllerStep(KRController* controller) : m_controller(controller) {}
    void Update() override { m_controller->Update(); }

private:
    std::unique_ptr<KRController> m_controller;
};

} // namespace

ControllerRegistry::ControllerRegistry() = default;

ControllerRegistry::~ControllerRegistry() = default;

KRController* ControllerRegistry::Create(KRMessageManager* messages, const EntityHandle& owner,
                                         IKRPropertyContainer& description) {
    const int32_t* id = owner_reads::FindInt(description, kWorldKeyControllerFactoryType);
    if (id == nullptr) {
        return nullptr;
    }
    KRControllerFactory* factory = Find(*id);
    return factory != nullptr ? factory->Create(messages, owner, description) : nullptr;
}

void ControllerRegistry::Register(int32_t id, std::unique_ptr<KRControllerFactory> factory) {
    // Finds the first entry whose id is not below the new one, which is also where an insertion
    // keeps the order: with 1 and 11 held, id 2 goes in before 11. Find relies on that order.
    auto at = std::lower_bound(m_factories.begin(), m_factories.end(), id,
                               [](const auto& entry, int32_t key) { return entry.first < key; });
    if (at != m_factories.end() && at->first == id) {
        // The old factory goes first: it may hold services the new one replaces.
        at->second.reset();
        if (factory == nullptr) {
            m_factories.erase(at);
            return;
        }
        at->second = std::move(factory);
        return;
    }
    if (factory != nullptr) {
        m_factories.emplace(at, id, std::move(factory));
    }
}

KRControllerFactory* ControllerRegistry::Find(int32_t id) const {
    auto at = std::lower_bound(m_factories.begin(), m_factories.end(), id,
                               [](const auto& entry, int32_t key) { return entry.first < key; });
    return at != m_factories.end() && at->first == id ? at->second.get() : nullptr;
}

IRuleUpdatable* ControllerRegistry::CreateController(const EntityHandle& entity,
                                                     IKRPropertyContainer& description) {
    KRController* controller = Create(m_messages, entity, description);
    if (controller == nullptr) {
        return nullptr;
    }
    // If the allocation fails, the constructor never runs and nobody owns the controller, so it is
    // deleted below.
    IRuleUpdatable* step = new (std::nothrow) RuleControllerStep(controller);
    if (step == nullptr) {
        delete controller;
    }
    return step;
}
