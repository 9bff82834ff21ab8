/*
 * Tells an animal where to move and what to align with by looking up perception records at each
 * call, so a record that gets another entity redirects the animal without a setter being called.
 * HasTargetChanged and AcknowledgeTarget work as a pair: the first compares the record's entity id
 * with the stored one, the second stores the current id and clears the mode flag. The last two
 * functions wrap an info as a property value and find it again.
 */
#include "ai/touch/MovementInfo.h"

#include "core/math/Vector3.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "world/Entity.h"
#include "world/HeadlookInfo.h"

#include <algorithm>
#include <new>

MovementInfo::MovementInfo(PerceptionInfoContainer* perception) : m_perception(perception) {}

MovementInfo::~MovementInfo() = default;

PerceptionInfo* MovementInfo::RecordOf(int32_t type) const {
    if (type == kPerceptionInfoNone || m_perception == nullptr) {
        return nullptr;
    }
    return m_perception->Find(type);
}

Entity* MovementInfo::EntityOf(int32_t type) const {
    const PerceptionInfo* record = RecordOf(type);
    return record != nullptr ? record->entity.Get() : nullptr;
}

bool MovementInfo::HasTargetChanged() const {
    const PerceptionInfo* record = RecordOf(m_targetType);
    // The stored id starts at 0, so a record with id 7 reports a change until it is acknowledged,
    // then stays quiet until the id differs from 7.
    if (record != nullptr && record->entity.GetId() != m_acknowledged) {
        return true;
    }
    return m_changed;
}

void MovementInfo::AcknowledgeTarget() {
    // Without a record the old id is kept, so a target that vanishes and returns with the same id
    // is not reported as new.
    if (const PerceptionInfo* record = RecordOf(m_targetType)) {
        m_acknowledged = record->entity.GetId();
    }
    m_changed = false;
}

void MovementInfo::SetTargetType(int32_t type) {
    m_targetType = type;
    if (m_perception != nullptr) {
        m_perception->Set(kMoveTargetSlot, m_perception->Find(type));
    }
}

bool MovementInfo::HasTarget() const {
    return EntityOf(m_targetType) != nullptr;
}

Matrix44 MovementInfo::GetTargetTransform() const {
    const Entity* target = EntityOf(m_targetType);
    return target != nullptr ? target->GetWorldMatrix() : Matrix44::Identity();
}

Entity* MovementInfo::GetTargetEntity() const {
    const PerceptionInfo* record = RecordOf(m_targetType);
    return record != nullptr ? record->entity.Get() : nullptr;
}

Matrix44 MovementInfo::GetAlignTargetTransform() const {
    const Entity* target = EntityOf(m_alignTargetType);
    return target != nullptr ? target->GetWorldMatrix() : Matrix44::Identity();
}

void MovementInfo::GetLocomotionStartPosition(Vector3& out) const {
    out = Vector3(0.0f, 0.0f, 0.0f);
    if (const Entity* start = EntityOf(kLocomotionStartSlot)) {
        start->GetPosition(out.x, out.y, out.z);
    }
}

bool MovementInfo::HasLocomotionStartPoint() const {
    // Asks only for a record, not for a living entity; GetLocomotionStartPosition gives the zero
    // vector when the entity does not resolve.
    return RecordOf(kLocomotionStartSlot) != nullptr;
}

void MovementInfo::RemoveAnimal(PerceptionInfo* record) {
    // Compares pointers and ignores an unknown record. AddAnimal accepts duplicates, so a record
    // added twice needs two removals.
    const auto it = std::find(m_animals.begin(), m_animals.end(), record);
    if (it != m_animals.end()) {
        m_animals.erase(it);
    }
}

KRPropertyValueRef* MovementInfoValue::MakeHandle(MovementInfo* info) {
    // A new info has no reference yet. This one keeps it alive through the allocation and frees it
    // if that fails.
    KRIntrusivePointer<MovementInfo> keep(info);
    return KRPropertyValueRef::Make(new (std::nothrow) MovementInfoValue(info));
}

MovementInfo* FindMovementInfo(const IKRPropertyContainer* properties) {
    static const StringToken key("MovementInfo");
    if (properties == nullptr) {
        return nullptr;
    }
    auto* value = PayloadAs<MovementInfoValue>(properties->Get(key)->GetValue());
    return value != nullptr ? value->Get() : nullptr;
}
