/*
 * Groups points under the id of their parent and answers whether one may be used, given which of
 * its siblings are busy. Two points compete by the yaw of their world matrices alone; their
 * positions play no part. The matrices are read at each query, so a point that turns gets other
 * competitors.
 */
#include "ai/PerformancePointRegistry.h"

#include "core/math/Matrix44.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "world/Entity.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPointsHalfPi = 1.5707963705062866;
constexpr float kPointsPi = 3.1415927f;
constexpr float kPointsTwoPi = 6.2831855f;

bool HoldsId(const std::vector<EntityHandle>& points, uintptr_t id) {
    return std::any_of(points.begin(), points.end(),
                       [id](const EntityHandle& point) { return point.GetId() == id; });
}

} // namespace

PerformancePointRegistry::PerformancePointRegistry(KRMessageManager* messages,
                                                   IPerformanceInteractions* interactions)
    : KRUListener(messages), m_interactions(interactions) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::EntityRemovedFromWorld, this);
    }
}

void PerformancePointRegistry::Add(const EntityHandle& point, const EntityHandle& parent) {
    std::vector<EntityHandle>& points = m_points[parent.GetId()];
    if (!HoldsId(points, point.GetId())) {
        points.push_back(point);
    }
}

void PerformancePointRegistry::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::EntityRemovedFromWorld) {
        return;
    }
    const auto* removed = dynamic_cast<EntityHandleMessage*>(message);
    if (removed == nullptr) {
        return;
    }
    const uintptr_t id = removed->GetEntityHandle().GetId();
    // A parent keeps its (maybe empty) list, also when it is the one removed.
    for (auto& [parent, points] : m_points) {
        const auto found = std::find_if(points.begin(), points.end(),
                                        [id](const EntityHandle& p) { return p.GetId() == id; });
        if (found != points.end()) {
            points.erase(found);
            return;
        }
    }
}

float PerformancePointRegistry::Heading(const Matrix44& world) {
    // A z axis of (0, 0, 1) gives pi/2 - pi/2 = 0, and one of (1, 0, 0) gives pi - pi/2 = pi/2.
    // Results run from about -3/2 pi to 1/2 pi.
    return static_cast<float>(std::atan2(world.At(2, 2), -world.At(2, 0)) - kPointsHalfPi);
}

bool PerformancePointRegistry::IsPointAvailable(const EntityHandle& point,
                                                const EntityHandle& parent) {
    Entity* pointEntity = point.GetId() != 0 ? point.Get() : nullptr;
    if (pointEntity == nullptr) {
        return false;
    }
    if (parent.GetId() == 0 || parent.Get() == nullptr) {
        return true;
    }
    const float heading = Heading(pointEntity->GetWorldMatrix());
    const auto found = m_points.find(parent.GetId());
    if (found == m_points.end()) {
        return true;
    }
    for (const EntityHandle& other : found->second) {
        Entity* otherEntity = other.Get();
        // Compared with itself the point would differ by 0, and so would be refused whenever it is
        // in an interaction.
        if (otherEntity == nullptr || other.GetId() == point.GetId()) {
            continue;
        }
        float difference = std::fabs(Heading(otherEntity->GetWorldMatrix()) - heading);
        // Headings lie at most two pi apart, so a gap above pi is the long way round: 350 degrees
        // becomes 10.
        if (difference > kPointsPi) {
            difference = kPointsTwoPi - difference;
        }
        // The angle is tested first, so the interactions are asked only about siblings that face
        // the same way.
        if (difference < kSameFacing && m_interactions != nullptr &&
            m_interactions->IsInInteraction(other)) {
            return false;
        }
    }
    return true;
}

// Map entries do not move and are not erased, so the pointer holds as long as the registry, but
// the list behind it changes with Add and with removals.
const std::vector<EntityHandle>* PerformancePointRegistry::GetPoints(uintptr_t parentId) const {
    const auto found = m_points.find(parentId);
    return found != m_points.end() ? &found->second : nullptr;
}
