#pragma once

#include "ai/controller/AnimalAIServices.h"
#include "world/spawn/EntityTrackerList.h"

#include <cstdint>
#include <memory>

class IEntityBuildServices;
class IResourceRequester;

// The droppings of a setting's animals: at most "MaxDrops" of them in the world at once, shared
// by every animal; a drop beyond the cap is not made. A dropping that leaves the world frees
// its place.
class PoopPool final : public IPoopPool {
public:
    static constexpr const char16_t* kFile = u"Economy/Inventory/Poop.xml";

    // None owned; all outlive the pool.
    PoopPool(KRMessageManager* messages, IEntityBuildServices* builder, const FrameClock* clock,
             int32_t capacity);
    ~PoopPool() override;

    // The cap the pool file gives; 0, reported, when the file or its "MaxDrops" is missing.
    static int32_t ReadCapacity(IResourceRequester* resources);

    // The payload names the description and holds "Transform".
    Entity* Spawn(const StringToken& description, IKRPropertyContainer& payload) override;

    int32_t GetCapacity() const { return m_drops.GetCapacity(); }
    int32_t Count() const { return m_drops.Count(); }

private:
    EntityTrackerList m_drops;
};
