#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/WeakRef.h"

#include <cstdint>
#include <map>
#include <memory>

// The world's entity, reduced to what handles need. The one definition of this test program.
class Entity : public IEntityIdentity {
public:
    explicit Entity(uintptr_t id) : m_id(id) {}
    uintptr_t GetEntityId() const override { return m_id; }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }

private:
    uintptr_t m_id;
    WeakRefTarget m_anchor{this};
};

namespace rule_test {

// Entities by id that tests spawn and kill.
class Entities final : public IEntityResolver {
public:
    IEntityIdentity* FindEntity(const EntityHandle& handle) override {
        auto it = live.find(handle.GetId());
        return it != live.end() ? it->second.get() : nullptr;
    }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }

    EntityHandle Spawn(uintptr_t id) {
        live[id] = std::make_unique<Entity>(id);
        return EntityHandle(live[id].get(), this);
    }
    void Kill(uintptr_t id) { live.erase(id); }

    std::map<uintptr_t, std::unique_ptr<Entity>> live;

private:
    WeakRefTarget m_anchor{static_cast<IEntityResolver*>(this)};
};

} // namespace rule_test
