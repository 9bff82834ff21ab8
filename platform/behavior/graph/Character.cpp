/*
 * Implements characters that consist of buffers alone. Their queries for nearby bodies and
 * characters leave the caller's list as it was, so a graph sees no neighbours. One hands the
 * events of a run back as ids, the other starts from a lender's set-up and pose.
 */
#include "platform/behavior/graph/Character.h"

namespace amv::behavior {

void PlainCharacter::GetRigidBodiesNearPoint(const anim::Vec3& point, float radius,
                                             physics::World& world,
                                             std::vector<physics::Body*>& out, bool excludeOwn,
                                             bool requireCharacter) {
    (void)point;
    (void)radius;
    (void)world;
    (void)out;
    (void)excludeOwn;
    (void)requireCharacter;
}

void PlainCharacter::GetNearbyCharacters(float radius, std::vector<ICharacter*>& out) {
    (void)radius;
    (void)out;
}

// Popping drains the queue, so a second call with no new events in between returns an empty list.
std::vector<int32_t> PlainCharacter::TakeEvents() {
    std::vector<int32_t> ids;
    Event event;
    while (queue.Pop(event)) {
        ids.push_back(event.id);
    }
    return ids;
}

ScratchCharacter::ScratchCharacter(ICharacter* lender) {
    // The set-up is shared by raw pointer and must outlive this object, while the pose is copied.
    // A null lender leaves a null set-up and an empty pose.
    if (lender) {
        m_setup = lender->GetSetup();
        pose = lender->GetPose();
    }
}

void ScratchCharacter::GetRigidBodiesNearPoint(const anim::Vec3& point, float radius,
                                               physics::World& world,
                                               std::vector<physics::Body*>& out, bool excludeOwn,
                                               bool requireCharacter) {
    (void)point;
    (void)radius;
    (void)world;
    (void)out;
    (void)excludeOwn;
    (void)requireCharacter;
}

void ScratchCharacter::GetNearbyCharacters(float radius, std::vector<ICharacter*>& out) {
    (void)radius;
    (void)out;
}

} // namespace amv::behavior
