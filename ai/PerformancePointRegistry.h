#pragma once

#include "core/refs/EntityHandle.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <map>
#include <vector>

class Matrix44;

// Whether an entity takes part in an interaction of any kind just now.
class IPerformanceInteractions {
public:
    virtual ~IPerformanceInteractions() = default;
    virtual bool IsInInteraction(const EntityHandle& entity) = 0;
};

// Which performance points belong to which parent, so that of the points of one parent that
// face the same way (within 15 degrees) only one serves an animal at a time. Parents are kept
// by entity id: a parent that left the world keeps its place, and the order is the same in
// every run.
class PerformancePointRegistry final : public KRUListener {
public:
    static constexpr float kSameFacing = 0.2617994f;

    // The interactions are not owned; null reports none.
    PerformancePointRegistry(KRMessageManager* messages, IPerformanceInteractions* interactions);

    // Adds the point to its parent's list unless its id is there already.
    void Add(const EntityHandle& point, const EntityHandle& parent);
    // "EntityRemovedFromWorld" takes the removed point out of the first list that holds it.
    void OnMessage(KRMessage* message) override;
    // False for a point that cannot be found; true for a parent that cannot be found or was
    // never registered; otherwise false when another point of the parent that faces within 15
    // degrees of this one is in an interaction.
    bool IsPointAvailable(const EntityHandle& point, const EntityHandle& parent);

    // The points registered under the parent's id; null when it has none.
    const std::vector<EntityHandle>* GetPoints(uintptr_t parentId) const;

    // The yaw of a world matrix, from its z axis.
    static float Heading(const Matrix44& world);

private:
    IPerformanceInteractions* m_interactions;
    std::map<uintptr_t, std::vector<EntityHandle>> m_points;
};
