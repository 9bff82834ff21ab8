#pragma once

#include "ai/AIActionFactories.h"
#include "core/math/Matrix44.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "properties/TypedPropertyValue.h"
#include "properties/rules/PerceptionInfo.h"

#include <cstdint>
#include <vector>

class Entity;
class IKRPropertyContainer;
class KRPropertyValueRef;
class PerceptionInfoContainer;
struct Vector3;

// What an animal should move toward and align with, named as perception types and resolved
// through its perception records at each use, its move mode, and the other animals it
// perceives. Data changes it through "SetMovementInfo"; the movement code reads it each frame.
class MovementInfo : public KRURefCounted, public IAIMovementInfo {
public:
    static constexpr int32_t kMoveTargetSlot = 25;
    static constexpr int32_t kLocomotionStartSlot = 27;

    // The container is held; null gives an info that never has a target.
    explicit MovementInfo(PerceptionInfoContainer* perception);
    ~MovementInfo() override;

    // True when the target's record now names another entity than the one acknowledged, or
    // when the move mode was set since.
    virtual bool HasTargetChanged() const;
    virtual void AcknowledgeTarget();
    // Also points the move-target slot at the current record of that type.
    virtual void SetTargetType(int32_t type);
    virtual void SetAlignTargetType(int32_t type) { m_alignTargetType = type; }
    virtual bool HasTarget() const;
    // The identity without a target.
    virtual Matrix44 GetTargetTransform() const;
    virtual Entity* GetTargetEntity() const;
    virtual Matrix44 GetAlignTargetTransform() const;
    virtual void SetMoveMode(int32_t mode) {
        m_moveMode = mode;
        m_changed = true;
    }
    virtual int32_t GetMoveMode() const { return m_moveMode; }
    // The zero vector without a start point.
    virtual void GetLocomotionStartPosition(Vector3& out) const;
    virtual bool HasLocomotionStartPoint() const;
    // The records are not owned.
    virtual void AddAnimal(PerceptionInfo* record) { m_animals.push_back(record); }
    // Removes the first equal entry only.
    virtual void RemoveAnimal(PerceptionInfo* record);
    virtual const std::vector<PerceptionInfo*>& GetAnimals() const { return m_animals; }

    int32_t GetTargetType() const { return m_targetType; }
    int32_t GetAlignTargetType() const { return m_alignTargetType; }

    // What the data actions call.
    void SetTargetEntityType(int32_t type) override { SetTargetType(type); }
    void SetAlignTargetEntityType(int32_t type) override { SetAlignTargetType(type); }
    void SetMovementMode(int32_t mode) override { SetMoveMode(mode); }

private:
    PerceptionInfo* RecordOf(int32_t type) const;
    Entity* EntityOf(int32_t type) const;

    KRIntrusivePointer<PerceptionInfoContainer> m_perception;
    int32_t m_moveMode = 0;
    int32_t m_targetType = kPerceptionInfoNone;
    int32_t m_alignTargetType = kPerceptionInfoNone;
    bool m_changed = false;
    uintptr_t m_acknowledged = 0;
    std::vector<PerceptionInfo*> m_animals;
};

class MovementInfoValue final
    : public TypedPropertyValue<MovementInfoValue, KRIntrusivePointer<MovementInfo>,
                                KRValueFamily::Distinct, true> {
public:
    explicit MovementInfoValue(MovementInfo* info = nullptr)
        : TypedPropertyValue(PayloadType(info)) {}
    MovementInfo* Get() const { return m_payload.Get(); }
    static KRPropertyValueRef* MakeHandle(MovementInfo* info);
};

MovementInfo* FindMovementInfo(const IKRPropertyContainer* properties);

class MovementInfoFactory {
public:
    virtual ~MovementInfoFactory() = default;
    // A new info over the container, with no reference taken yet.
    virtual MovementInfo* Create(PerceptionInfoContainer* perception) {
        return new MovementInfo(perception);
    }
};
