#include "world/HeadlookInfo.h"

#include "core/refs/EntityHandle.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"

#include <new>

void HeadlookInfo::SetTarget(const EntityHandle& target) {
    Entity* resolved = target.Get();
    if (resolved != m_target) {
        m_changed = true;
    }
    m_target = resolved;
}

KRPropertyValueRef* HeadlookInfoValue::MakeHandle(HeadlookInfo* info) {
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

PerceptionInfo* PerceptionInfoContainer::Find(int32_t type) {
    if (type < 0 || type >= kPerceptionInfoSlotCount) {
        return nullptr;
    }
    return m_slots[type].get();
}

PerceptionInfo* PerceptionInfoContainer::Acquire(int32_t type) {
    if (type < 0 || type >= kPerceptionInfoSlotCount) {
        return nullptr;
    }
    if (m_slots[type] == nullptr) {
        m_slots[type] = std::make_unique<PerceptionInfo>();
        m_slots[type]->type = type;
    }
    return m_slots[type].get();
}
