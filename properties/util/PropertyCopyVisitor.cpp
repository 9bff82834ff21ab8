#include "properties/util/PropertyCopyVisitor.h"

#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"

#include <algorithm>
#include <new>

namespace {

// Category of the maps that copies make.
constexpr int32_t kCopiedMapCategory = 13;

// The container kind a value's class stands for, or -1 for a plain value.
int32_t ContainerKindOf(const KRPropertyValueRef* holder) {
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (value == nullptr) {
        return -1;
    }
    if (dynamic_cast<const MapPropertyValue*>(value) != nullptr) {
        return KRPropertyType::PropertyMap;
    }
    if (dynamic_cast<const VectorPropertyValue*>(value) != nullptr) {
        return KRPropertyType::PropertyVector;
    }
    if (dynamic_cast<const PairPropertyValue*>(value) != nullptr) {
        return KRPropertyType::PropertyPair;
    }
    return -1;
}

bool IsContainerKind(int32_t code) {
    return code == KRPropertyType::PropertyMap || code == KRPropertyType::PropertyVector ||
           code == KRPropertyType::PropertyPair;
}

} // namespace

PropertyCopyVisitor::PropertyCopyVisitor(IKRPropertySettable& destination,
                                         const PropertyKeySchema& typeTable)
    : m_destination(destination), m_typeTable(typeTable) {}

PropertyCopyVisitor::PropertyCopyVisitor(IKRPropertySettable& destination,
                                         const PropertyKeySchema& typeTable,
                                         const PropertyCopyVisitor* outer, const void* source)
    : m_destination(destination), m_typeTable(typeTable), m_outer(outer), m_source(source) {}

bool PropertyCopyVisitor::IsCopying(const void* container) const {
    for (const PropertyCopyVisitor* visitor = this; visitor != nullptr;
         visitor = visitor->m_outer) {
        if (visitor->m_source == container) {
            return true;
        }
    }
    return false;
}

void PropertyCopyVisitor::Exclude(const StringToken& key) {
    m_excluded.push_back(key);
}

bool PropertyCopyVisitor::IsExcluded(const StringToken& key) const {
    return std::find(m_excluded.begin(), m_excluded.end(), key) != m_excluded.end();
}

void PropertyCopyVisitor::Visit(const StringToken& key, int32_t typeCode,
                                KRPropertyValueRef* holder) {
    if (IsExcluded(key)) {
        return;
    }
    // The table decides for the keys it knows; the others go by what the value is. Maps hand
    // their entries over without a code, so the value's class is all there is to go by.
    const int32_t* listed = m_typeTable.Find(key);
    const int32_t kind = listed != nullptr ? *listed : ContainerKindOf(holder);
    if (IsContainerKind(kind) && ContainerKindOf(holder) != kind) {
        // A key the table lists as a container but that holds something else cannot be
        // rebuilt as one; reading it as one would misread its payload, so it is cloned as it is.
        CopyClone(key, typeCode, holder);
        return;
    }
    switch (kind) {
    case KRPropertyType::PropertyMap:
        CopyMap(key, holder);
        break;
    case KRPropertyType::PropertyVector:
        CopyVector(key, holder);
        break;
    case KRPropertyType::PropertyPair:
        CopyPair(key, holder);
        break;
    default:
        CopyClone(key, typeCode, holder);
        break;
    }
}

void PropertyCopyVisitor::CopyMap(const StringToken& key, KRPropertyValueRef* holder) {
    const KRIntrusivePointer<IKRPropertyContainer> source(
        static_cast<MapPropertyValue*>(holder->GetValue())->Get());
    auto* visitable = dynamic_cast<IKRPropertyVisitable*>(source.Get());
    if (visitable == nullptr) {
        // A value holding no map, or a container that cannot be walked: the clone shares it.
        CopyClone(key, KRPropertyType::PropertyMap, holder);
        return;
    }
    // A map that holds itself, directly or further down, would be copied without end; where
    // it comes round again the copy shares it, as a clone does.
    const void* identity = dynamic_cast<const void*>(source.Get());
    if (IsCopying(identity)) {
        CopyClone(key, KRPropertyType::PropertyMap, holder);
        return;
    }
    PropertyMapFactory factory;
    const KRIntrusivePointer<KRPropertyMap> copy(
        factory.Create(source->GetName(), kCopiedMapCategory));
    if (!copy) {
        return;
    }
    PropertyCopyVisitor nested(*copy, m_typeTable, this, identity);
    visitable->VisitEntries(nested);
    Store(key, KRPropertyType::PropertyMap, MakeRefObjectValue(copy.Get()));
}

void PropertyCopyVisitor::CopyVector(const StringToken& key, KRPropertyValueRef* holder) {
    const KRIntrusivePointer<KRPropertyVector> source(
        static_cast<VectorPropertyValue*>(holder->GetValue())->Get());
    if (!source) {
        CopyClone(key, KRPropertyType::PropertyVector, holder);
        return;
    }
    const void* identity = dynamic_cast<const void*>(source.Get());
    if (IsCopying(identity)) {
        CopyClone(key, KRPropertyType::PropertyVector, holder);
        return;
    }
    const KRIntrusivePointer<KRPropertyVector> copy(new (std::nothrow) KRPropertyVector());
    if (!copy) {
        return;
    }
    PropertyCopyVisitor nested(*copy, m_typeTable, this, identity);
    source->Visit(nested);
    Store(key, KRPropertyType::PropertyVector, MakeRefCountedValue(copy.Get()));
}

void PropertyCopyVisitor::CopyPair(const StringToken& key, KRPropertyValueRef* holder) {
    const KRIntrusivePointer<PropertyPairValue> source(
        static_cast<PairPropertyValue*>(holder->GetValue())->Get());
    if (!source) {
        CopyClone(key, KRPropertyType::PropertyPair, holder);
        return;
    }
    // The members are cloned, not visited: a map inside a pair is shared as its clone shares.
    const KRIntrusivePointer<PropertyPairValue> copy(new (std::nothrow) PropertyPairValue(
        *source->FirstType(), KRPropertyValueRef::Clone(source->First()), *source->SecondType(),
        KRPropertyValueRef::Clone(source->Second())));
    if (!copy) {
        return;
    }
    Store(key, KRPropertyType::PropertyPair, PropertyPairValue::Wrap(copy.Get()));
}

void PropertyCopyVisitor::CopyClone(const StringToken& key, int32_t typeCode,
                                    const KRPropertyValueRef* holder) {
    Store(key, typeCode, KRPropertyValueRef::Clone(holder));
}

void PropertyCopyVisitor::Store(const StringToken& key, int32_t typeCode,
                                KRPropertyValueRef* holder) {
    if (holder != nullptr) {
        m_destination.Set(key, typeCode, holder);
    }
}

void CopyProperties(const PropertyKeySchema& typeTable, IKRPropertySettable& destination,
                    IKRPropertyVisitable& source) {
    PropertyCopyVisitor visitor(destination, typeTable, nullptr, dynamic_cast<void*>(&source));
    source.VisitEntries(visitor);
}

void CopyProperties(const PropertyKeySchema& typeTable, IKRPropertySettable& destination,
                    KRPropertyVector& source) {
    PropertyCopyVisitor visitor(destination, typeTable, nullptr, dynamic_cast<void*>(&source));
    source.Visit(visitor);
}
