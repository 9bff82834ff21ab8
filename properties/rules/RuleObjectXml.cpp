/*
 * Turns rule objects into XML children of a property element and back. The loaders read the
 * children through the map, vector or registry loaders, build the object from the result and
 * return it inside a new holder. The savers first check the value's exact type, then rebuild a
 * description map or write child elements through the shared saver or writer. Temporary maps and
 * holders belong to smart pointers, so early exits release them too.
 */
#include "properties/rules/RuleObjectXml.h"

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyMapFactory.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/BodyPartTranslationTable.h"
#include "properties/rules/IThrowResponse.h"
#include "properties/rules/RuleObjectValues.h"
#include "properties/util/PropertyMapOperatorList.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "properties/xml/PropertyMapXmlLoader.h"

#include <memory>
#include <new>
#include <typeinfo>

namespace {

struct XmlHolderDeleter {
    void operator()(KRPropertyValueRef* holder) const { KRPropertyValueRef::Delete(holder); }
};
using HolderPtr = std::unique_ptr<KRPropertyValueRef, XmlHolderDeleter>;

// Matches the exact dynamic type, so an object of a class derived from V gives null. The match is
// what makes the static_cast valid. The result points into the value passed in and must not
// outlive it.
template <class V>
const V* ValueAs(const KRPropertyValue& value) {
    return typeid(value) == typeid(V) ? static_cast<const V*>(&value) : nullptr;
}

// May come back null when the factory makes no map, so callers test it before dereferencing.
KRIntrusivePointer<KRPropertyMap> NewDescriptionMap() {
    PropertyMapFactory maps;
    return KRIntrusivePointer<KRPropertyMap>(maps.Create(UnicodeStringToken(), 0));
}

// Lets callers pass a writer's result straight on: a null child leaves the element as it was.
void Append(KRUXMLElement& element, KRUXMLNode* child) {
    if (child != nullptr) {
        element.LinkEndChild(child);
    }
}

} // namespace

KRPropertyValueRef* ThrowResponseLoader::Load(const KRUXMLNode& node, void* context) {
    KRIntrusivePointer<KRPropertyMap> description = NewDescriptionMap();
    if (!description) {
        return nullptr;
    }
    // An element without children leaves the map empty, and the creator is still asked to make a
    // response from it.
    m_mapLoader.LoadInto(*description, node, context);
    return m_creator.CreateFromMap(*description);
}

void ThrowResponseSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    const auto* held = ValueAs<ThrowResponseValue>(value);
    // A value holding no response passes CanSave but writes nothing, so the element stays without
    // children.
    if (held == nullptr || held->Get() == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> description = NewDescriptionMap();
    if (!description) {
        return;
    }
    description->Set(StringToken("ThrowResponseType"),
                     KRPropertyValueRef::Make(
                         new (std::nothrow) EnumPropertyValue<KRPropertyType::eThrowResponseType>(
                             held->Get()->GetResponseType())));
    // The saver takes a property value, not a bare map, so the description is wrapped in a value
    // on the stack for the length of the call.
    const MapPropertyValue map(description.Get());
    m_mapSaver.Save(map, element);
}

KRPropertyValueRef* ObjectDispenserLoader::Load(const KRUXMLNode& node, void* context) {
    KRIntrusivePointer<KRPropertyMap> description = NewDescriptionMap();
    if (!description) {
        return nullptr;
    }
    m_mapLoader.LoadInto(*description, node, context);
    // Stays null without a factory. The load then still returns a holder, whose value holds a null
    // operator; a null return means that the description map could not be made.
    IObjectDispenser* dispenser = nullptr;
    if (m_factory != nullptr) {
        dispenser = m_factory->CreateObjectDispenser(*description, m_arguments);
    }
    return OperatorObjectValue::MakeHandle(dispenser);
}

void ObjectDispenserSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    const auto* held = ValueAs<OperatorObjectValue>(value);
    if (held == nullptr) {
        return;
    }
    // The cast gives null both for a null operator and for one of another kind, so the test below
    // covers both.
    const auto* dispenser = dynamic_cast<const IObjectDispenser*>(held->Get());
    if (dispenser == nullptr || dispenser->GetDescription() == nullptr) {
        return;
    }
    const MapPropertyValue map(dispenser->GetDescription());
    m_mapSaver.Save(map, element);
}

KRPropertyValueRef* BodyPartTableLoader::Load(const KRUXMLNode& node, void* context) {
    KRIntrusivePointer<BodyPartTranslationTable> table(new (std::nothrow)
                                                           BodyPartTranslationTable());
    if (!table) {
        return nullptr;
    }
    // Holds the loaded vector only while its rows are added to the table; it is deleted on return.
    HolderPtr rows(m_vectorLoader.Load(node, context));
    // Rows that are absent or come back as another value type do not fail the load: the result is
    // then a table with no rows added.
    if (rows != nullptr && rows->GetValue() != nullptr) {
        if (const auto* vector = ValueAs<VectorPropertyValue>(*rows->GetValue())) {
            if (vector->Get() != nullptr) {
                AddBodyPartRows(*table, *vector->Get());
            }
        }
    }
    return BodyPartTableValue::MakeHandle(table.Get());
}

void BodyPartTableSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    const auto* held = ValueAs<BodyPartTableValue>(value);
    if (held == nullptr || held->Get() == nullptr) {
        return;
    }
    static const StringToken kProperty("Property");
    static const StringToken kName("name");
    static const StringToken kType("type");
    static const StringToken kMinIndex("MinIndex");
    static const StringToken kMaxIndex("MaxIndex");
    static const StringToken kBodyPart("BodyPart");
    static const StringToken kBodyRegion("BodyRegion");
    const KRUnicodeString noFile;
    // The row maps are written with fixed types: the keys belong to the animal AI and need
    // not be in the schema that types ordinary map entries.
    for (const auto& [range, row] : held->Get()->GetRows()) {
        KRUXMLElement* rowElement = KRUXMLElement::Create(kProperty);
        // Ends the save early; rows linked in earlier passes stay in the element.
        if (rowElement == nullptr) {
            return;
        }
        rowElement->SetAttribute(kName, "");
        rowElement->SetAttribute(kType, PropertyTypeName(KRPropertyType::PropertyMap));
        // The row's key is its index pair: a key of (2, 5) is written as MinIndex 2 and MaxIndex
        // 5.
        const IntPropertyValue minIndex(range.first);
        const IntPropertyValue maxIndex(range.second);
        const StringTokenValue bodyPart(row.bodyPart);
        const EnumPropertyValue<KRPropertyType::eBodyRegion> bodyRegion(row.bodyRegion);
        Append(*rowElement,
               m_writer.WriteProperty(kMinIndex, KRPropertyType::Int, minIndex, noFile));
        Append(*rowElement,
               m_writer.WriteProperty(kMaxIndex, KRPropertyType::Int, maxIndex, noFile));
        Append(*rowElement,
               m_writer.WriteProperty(kBodyPart, KRPropertyType::StringToken, bodyPart, noFile));
        Append(*rowElement, m_writer.WriteProperty(kBodyRegion, KRPropertyType::eBodyRegion,
                                                   bodyRegion, noFile));
        // Linked once its children are in place. A child the writer could not make is left out,
        // but the row is still written.
        element.LinkEndChild(rowElement);
    }
}

KRPropertyValueRef* EntityOperatorListLoader::Load(const KRUXMLNode& node, void* context) {
    KRIntrusivePointer<EntityOperatorListValue> list(new (std::nothrow) EntityOperatorListValue());
    if (!list) {
        return nullptr;
    }
    for (const KRUXMLNode* child = node.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        // Each child node is offered to the registry, and one without a loader is skipped. With
        // three children of which the second has no loader, the list gets the operators of the
        // first and third, in that order.
        IPropertyLoader* loader = m_registry.LoaderFor(*child, nullptr, nullptr);
        if (loader == nullptr) {
            continue;
        }
        HolderPtr holder(loader->Load(*child, context));
        if (holder == nullptr || holder->GetValue() == nullptr) {
            continue;
        }
        // The holder is deleted at the end of this pass, and the reference its value has on the
        // operator goes with it.
        if (const auto* held = ValueAs<OperatorObjectValue>(*holder->GetValue())) {
            list->Add(held->Get());
        }
    }
    // A list that gathered no operators is still returned as a value, not as null.
    return OperatorObjectValue::MakeHandle(list.Get());
}

void EntityOperatorListSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    const auto* held = ValueAs<OperatorObjectValue>(value);
    if (held == nullptr || held->Get() == nullptr) {
        return;
    }
    static const StringToken kG("G");
    const KRUnicodeString noFile;
    // The operator must not be null, since its type code is read here. The temporary value holds a
    // reference to it during the write.
    auto write = [&](IPropertyMapOperator* op) {
        const OperatorObjectValue child(op);
        Append(element, m_writer.WriteProperty(kG, op->TypeCode(), child, noFile));
    };
    const auto* list = dynamic_cast<const EntityOperatorListValue*>(held->Get());
    if (list == nullptr) {
        // A lone operator under a list's key goes out as a list of one, which applies alike.
        write(held->Get());
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        write(list->At(i));
    }
}

bool ThrowResponseSaver::CanSave(const KRPropertyValue& value) const {
    return ValueAs<ThrowResponseValue>(value) != nullptr;
}

// An operator value that holds another kind of operator is not a dispenser's to write.
bool ObjectDispenserSaver::CanSave(const KRPropertyValue& value) const {
    // Null counts as saveable here, and Save then writes nothing for it.
    const auto* held = ValueAs<OperatorObjectValue>(value);
    return held != nullptr && (held->Get() == nullptr ||
                               dynamic_cast<const IObjectDispenser*>(held->Get()) != nullptr);
}

bool BodyPartTableSaver::CanSave(const KRPropertyValue& value) const {
    return ValueAs<BodyPartTableValue>(value) != nullptr;
}

// Accepts whatever operator the value holds, not just a list, because Save can write a lone
// operator too.
bool EntityOperatorListSaver::CanSave(const KRPropertyValue& value) const {
    return ValueAs<OperatorObjectValue>(value) != nullptr;
}
