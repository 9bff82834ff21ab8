#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "properties/TypedPropertyValue.h"
#include "properties/rules/PerceptionInfo.h"

#include <memory>

class Entity;
class EntityHandle;
class IKRPropertyContainer;
class KRPropertyValueRef;

// What an animal looks at, shared by its head-look and attention code (kept under its
// "HeadlookInfo" property). This object only stores; the animal AI gives the flags and the
// first value their meaning.
class HeadlookInfo : public KRURefCounted {
public:
    static constexpr float kDefaultFirstValue = 1.0f;
    static constexpr float kDefaultLookRate = 6.0f;

    ~HeadlookInfo() override = default;

    virtual bool GetFirstFlag() const { return m_firstFlag; }
    virtual void SetFirstFlag(bool value) { m_firstFlag = value; }
    // Neither target is owned.
    virtual Entity* GetTarget() const { return m_target; }
    virtual Entity* GetSecondTarget() const { return m_secondTarget; }
    virtual bool HasChanged() const { return m_changed; }
    virtual bool GetSecondFlag() const { return m_secondFlag; }
    virtual void SetSecondFlag(bool value) { m_secondFlag = value; }
    virtual float GetFirstValue() const { return m_firstValue; }
    virtual void SetFirstValue(float value) { m_firstValue = value; }
    virtual float GetLookRate() const { return m_lookRate; }
    virtual void SetLookRate(float rate) { m_lookRate = rate; }
    virtual void ClearChanged() { m_changed = false; }
    // An empty or dead handle sets no target; only a different target marks a change.
    virtual void SetTarget(const EntityHandle& target);
    virtual void SetSecondTarget(Entity* target) { m_secondTarget = target; }

private:
    Entity* m_target = nullptr;
    Entity* m_secondTarget = nullptr;
    bool m_changed = true;
    bool m_firstFlag = false;
    bool m_secondFlag = false;
    float m_firstValue = kDefaultFirstValue;
    float m_lookRate = kDefaultLookRate;
};

// The value that holds it in an entity's properties.
class HeadlookInfoValue final
    : public TypedPropertyValue<HeadlookInfoValue, KRIntrusivePointer<HeadlookInfo>,
                                KRValueFamily::Distinct, true> {
public:
    explicit HeadlookInfoValue(HeadlookInfo* info = nullptr)
        : TypedPropertyValue(PayloadType(info)) {}
    HeadlookInfo* Get() const { return m_payload.Get(); }
    static KRPropertyValueRef* MakeHandle(HeadlookInfo* info);
};

// Null when the entry is missing or holds something else.
HeadlookInfo* FindHeadlookInfo(const IKRPropertyContainer* properties);

// An animal's perception records: one slot per perception type, empty until the AI fills it.
class PerceptionInfoContainer final : public IPerceptionInfoContainer {
public:
    PerceptionInfoContainer();
    ~PerceptionInfoContainer() override;
    PerceptionInfo* Find(int32_t type) override;
    // The slot's record, made on first use; null for a type out of range.
    PerceptionInfo* Acquire(int32_t type);
    // Points the slot at a record owned elsewhere (null empties it); answers the record, or
    // null for a type out of range. The container never deletes such a record.
    PerceptionInfo* Set(int32_t type, PerceptionInfo* record);
    // Empties every slot that holds the record, before its owner frees it.
    void Forget(const PerceptionInfo* record);
    static bool InRange(int32_t type) { return type >= 0 && type < kPerceptionInfoSlotCount; }

private:
    PerceptionInfo* m_slots[kPerceptionInfoSlotCount] = {};
    // The records Acquire made; a slot may point elsewhere meanwhile.
    std::unique_ptr<PerceptionInfo> m_own[kPerceptionInfoSlotCount];
};

// The two infos the instance builder gives every animal it equips.
class HeadlookInfoFactory {
public:
    virtual ~HeadlookInfoFactory() = default;
    // A new info with no reference taken yet.
    virtual HeadlookInfo* Create() { return new HeadlookInfo(); }
};

class PerceptionInfoContainerFactory {
public:
    virtual ~PerceptionInfoContainerFactory() = default;
    // A new, empty container with no reference taken yet.
    virtual IPerceptionInfoContainer* Create() { return new PerceptionInfoContainer(); }
};
