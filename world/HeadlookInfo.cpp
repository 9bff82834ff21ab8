/*
 * Stores what an animal looks at and its perception records, and finds the look info again through
 * the property that holds it. The perception container keeps two arrays: the slots that lookups
 * read, and the records it made itself, so a slot can be redirected or emptied without freeing
 * anything.
 */
#include "world/HeadlookInfo.h"

#include "core/refs/EntityHandle.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"

#include <new>

void HeadlookInfo::SetTarget(const EntityHandle& target) {
    Entity* resolved = target.Get();
    // Compares the resolved entities, not the handles. The flag is only ever raised here, so
    // setting A, B, A still reads as changed until ClearChanged.
    if (resolved != m_target) {
        m_changed = true;
    }
    m_target = resolved;
}

KRPropertyValueRef* HeadlookInfoValue::MakeHandle(HeadlookInfo* info) {
    // Holds a reference during the call, so a new info that no value took over, as when the
    // allocation yields null, is released on return.
    KRIntrusivePointer<HeadlookInfo> keep(info);
    return KRPropertyValueRef::Make(new (std::nothrow) HeadlookInfoValue(info));
}

HeadlookInfo* FindHeadlookInfo(const IKRPropertyContainer* properties) {
    static const StringToken key("HeadlookInfo");
    if (properties == nullptr) {
        return nullptr;
    }
    auto* value = PayloadAs<HeadlookInfoValue>(properties->Get(key)->GetValue());
    return value != nullptr ? value->Get() : nullptr;
}

// Out of line: a record holds maps this header only declares.
PerceptionInfoContainer::PerceptionInfoContainer() = default;
PerceptionInfoContainer::~PerceptionInfoContainer() = default;

PerceptionInfo* PerceptionInfoContainer::Find(int32_t type) {
    if (type < 0 || type >= kPerceptionInfoSlotCount) {
        return nullptr;
    }
    return m_slots[type];
}

PerceptionInfo* PerceptionInfoContainer::Acquire(int32_t type) {
    if (type < 0 || type >= kPerceptionInfoSlotCount) {
        return nullptr;
    }
    if (m_slots[type] == nullptr) {
        // An own record outlives its slot: after Set(type, other) and Forget(other), Acquire
        // returns the earlier own record with its old contents, not a fresh one.
        if (m_own[type] == nullptr) {
            m_own[type] = std::make_unique<PerceptionInfo>();
            m_own[type]->type = type;
        }
        m_slots[type] = m_own[type].get();
    }
    return m_slots[type];
}

PerceptionInfo* PerceptionInfoContainer::Set(int32_t type, PerceptionInfo* record) {
    if (type < 0 || type >= kPerceptionInfoSlotCount) {
        return nullptr;
    }
    m_slots[type] = record;
    return record;
}

void PerceptionInfoContainer::Forget(const PerceptionInfo* record) {
    if (record == nullptr) {
        return;
    }
    // Goes through all slots, since Set may have put one record in several.
    for (PerceptionInfo*& slot : m_slots) {
        if (slot == record) {
            slot = nullptr;
        }
    }
}
