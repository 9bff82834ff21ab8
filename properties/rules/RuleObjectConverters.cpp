/*
 * Builds rule objects from description maps and wraps each in a property value. Most converters
 * take the map held by the source, go to its inner settings map or element vector, have a factory,
 * maker or registry build the object, and pass it to MakeHandle. Two results have to be told
 * apart: a null return means no value was made, while a value holding null means the description
 * was read but gave no object. The body part table goes another way, through an element converter
 * that it owns.
 */
#include "properties/rules/RuleObjectConverters.h"

#include "core/strings/StringToken.h"
#include "core/util/IIdSource.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/BodyPartTranslationTable.h"
#include "properties/rules/IThrowResponse.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleEngineOperators.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "properties/rules/RuleObjectValues.h"
#include "properties/util/PropertyMapOperatorList.h"

#include <memory>
#include <new>
#include <typeinfo>

namespace {

// The description's "PropertyMapValue" map, or null.
IKRPropertyContainer* OwnSettings(const IKRPropertyContainer& description) {
    static const StringToken kPropertyMapValue("PropertyMapValue");
    // One lookup covers both cases: an entry that holds something other than a map gives null just
    // as a missing one does.
    return rule_description::HeldMap(description.Get(kPropertyMapValue));
}

// Lets a unique_ptr release a holder through KRPropertyValueRef::Delete, in place of the plain
// delete it would use by default.
struct ConverterHolderDeleter {
    void operator()(KRPropertyValueRef* holder) const { KRPropertyValueRef::Delete(holder); }
};

} // namespace

ObjectDispenserConverter::ObjectDispenserConverter(IObjectDispenserFactory* factory,
                                                   KRMessageManager* messageManager,
                                                   IRandomGenerator* random,
                                                   void* const* firstCreatorArgument,
                                                   void* secondCreatorArgument)
    : m_factory(factory), m_messageManager(messageManager), m_random(random),
      m_firstCreatorArgument(firstCreatorArgument), m_secondCreatorArgument(secondCreatorArgument) {
}

KRPropertyValueRef* ObjectDispenserConverter::Convert(int32_t /*sourceKind*/,
                                                      const KRPropertyValueRef* source) {
    const IKRPropertyContainer* description = rule_description::HeldMap(source);
    if (description == nullptr) {
        return nullptr;
    }
    // Stays null when the settings map or the factory is missing, and the result is then a value
    // holding null; only a source without a map returns null above.
    IObjectDispenser* dispenser = nullptr;
    IKRPropertyContainer* settings = OwnSettings(*description);
    if (settings != nullptr && m_factory != nullptr) {
        ObjectDispenserArguments arguments;
        arguments.messageManager = m_messageManager;
        arguments.random = m_random;
        // Two levels of null are allowed: no address to read from, or an address whose content is
        // still unset. Both hand null to the factory.
        arguments.firstCreatorArgument =
            m_firstCreatorArgument != nullptr ? *m_firstCreatorArgument : nullptr;
        arguments.secondCreatorArgument = m_secondCreatorArgument;
        dispenser = m_factory->CreateObjectDispenser(*settings, arguments);
    }
    return OperatorObjectValue::MakeHandle(dispenser);
}

KRPropertyValueRef* ThrowResponseConverter::Convert(int32_t /*sourceKind*/,
                                                    const KRPropertyValueRef* source) {
    const IKRPropertyContainer* description = rule_description::HeldMap(source);
    if (description == nullptr) {
        return nullptr;
    }
    // The kind of response is chosen in CreateFromMap, which callers that already have the map can
    // use directly.
    return CreateFromMap(*description);
}

KRPropertyValueRef* ThrowResponseConverter::CreateFromMap(const IKRPropertyContainer& description) {
    static const StringToken kThrowResponseType("ThrowResponseType");
    constexpr int32_t kReleaseAttachments = 0;
    IThrowResponse* response = nullptr;
    // An absent type is no kind at all, not the first one.
    const int32_t* type = description.GetValueOrDefault<int32_t>(kThrowResponseType, nullptr);
    // The pointer tells an absent type from a stored 0. No entry gives null and skips this block,
    // 0 enters it, and 3 skips it too, leaving the response null.
    if (type != nullptr && *type == kReleaseAttachments && m_factory != nullptr) {
        PropertyMapFactory maps;
        KRIntrusivePointer<KRPropertyMap> map(maps.Create(UnicodeStringToken(), 0));
        // Without a map no response is requested, so running out of memory here ends in a value
        // holding null.
        if (map) {
            response = m_factory->CreateReleaseAttachments(m_context, map.Get());
        }
    }
    return ThrowResponseValue::MakeHandle(response);
}

BodyPartTableConverter::~BodyPartTableConverter() {
    // The converter was handed over in the constructor; copying is deleted in the class, so it
    // can't be deleted twice. Deleting null does nothing.
    delete m_elementConverter;
}

// Unlike the other converters here, this one doesn't ask for a map: the source goes to the element
// converter as it is, and a failure there still leads to an empty table.
KRPropertyValueRef* BodyPartTableConverter::Convert(int32_t /*sourceKind*/,
                                                    const KRPropertyValueRef* source) {
    KRIntrusivePointer<BodyPartTranslationTable> table(new (std::nothrow)
                                                           BodyPartTranslationTable());
    if (!table) {
        return nullptr;
    }
    if (m_elementConverter != nullptr) {
        // The caller's source kind is ignored; the element converter is given this fixed kind each
        // time.
        constexpr int32_t kElementKind = 12;
        // The converted rows are owned here and released at the end of this block, so the table
        // has to be filled before then.
        std::unique_ptr<KRPropertyValueRef, ConverterHolderDeleter> rows(
            m_elementConverter->Convert(kElementKind, source));
        const KRPropertyValue* value = rows != nullptr ? rows->GetValue() : nullptr;
        // Compares the exact type, which makes the static_cast below valid; a class derived from
        // VectorPropertyValue would be passed over. The null test must come first, since typeid on
        // a dereferenced null pointer throws.
        if (value != nullptr && typeid(*value) == typeid(VectorPropertyValue)) {
            const KRPropertyVector* vector = static_cast<const VectorPropertyValue*>(value)->Get();
            if (vector != nullptr) {
                AddBodyPartRows(*table, *vector);
            }
        }
    }
    return BodyPartTableValue::MakeHandle(table.Get());
}

KRPropertyValueRef* RuleOperatorValueMaker::Convert(int32_t /*sourceKind*/,
                                                    const KRPropertyValueRef* source) {
    const IKRPropertyContainer* description = rule_description::HeldMap(source);
    if (description == nullptr) {
        return nullptr;
    }
    IPropertyMapOperator* op = nullptr;
    IKRPropertyContainer* settings = OwnSettings(*description);
    // Without a maker the code isn't looked at, and the result is a value holding null. With a
    // maker, a code outside the three returns null instead. The settings may be null and are
    // passed on unchecked, so the maker has to cope with that.
    if (m_maker != nullptr) {
        switch (m_code) {
        case KRPropertyType::PropertySetter:
            op = m_maker->MakePropertySetter(settings);
            break;
        case KRPropertyType::CountChangedOperator:
            op = m_maker->MakeCountChangedOperator(settings);
            break;
        case KRPropertyType::PropertyMapOperatorApplier:
            op = m_maker->MakePropertyMapOperatorApplier(settings);
            break;
        default:
            return nullptr;
        }
    }
    return OperatorObjectValue::MakeHandle(op);
}

KRPropertyValueRef* OperatorListConverter::Convert(int32_t /*sourceKind*/,
                                                   const KRPropertyValueRef* source) {
    const IKRPropertyContainer* description = rule_description::HeldMap(source);
    if (description == nullptr) {
        return nullptr;
    }
    // Held through the shared base class, so the filling below is the same code for all three
    // kinds.
    KRIntrusivePointer<CompositePropertyMapOperator> list;
    switch (m_code) {
    case KRPropertyType::PropertyMapOperatorList:
        list.AssignFrom(new (std::nothrow) PropertyMapOperatorList());
        break;
    case KRPropertyType::PropertyMapOperatorRandom:
        list.AssignFrom(new (std::nothrow) TypedValueList(m_random));
        break;
    case KRPropertyType::StateCycler:
        // The id is drawn only in this case, so making the other two kinds of list uses none up.
        list.AssignFrom(new (std::nothrow) StateCycler(m_ids != nullptr ? m_ids->NextId() : 0u));
        break;
    default:
        return nullptr;
    }
    if (!list) {
        return nullptr;
    }
    static const StringToken vectorKey("PropertyVectorValue");
    const auto* vectorValue =
        PayloadAs<VectorPropertyValue>(description->Get(vectorKey)->GetValue());
    const KRPropertyVector* elements = vectorValue != nullptr ? vectorValue->Get() : nullptr;
    // A description without a vector isn't an error: the list is returned empty.
    if (elements != nullptr) {
        // An upper bound, as elements without an operator are skipped below.
        list->Reserve(elements->Count());
        for (int32_t i = 0; i < elements->Count(); ++i) {
            const KRPropertyValueRef* holder = elements->HolderAt(i);
            // Three things drop an element: no holder, a payload of another type, or an operator
            // value holding null. Of three elements whose second holds null, the list gets the
            // first and third, in that order.
            const auto* held =
                PayloadAs<OperatorObjectValue>(holder != nullptr ? holder->GetValue() : nullptr);
            if (held != nullptr && held->Get() != nullptr) {
                list->Add(held->Get());
            }
        }
    }
    return OperatorObjectValue::MakeHandle(list.Get());
}

KRPropertyValueRef* PredicatedOperatorConverter::Convert(int32_t /*sourceKind*/,
                                                         const KRPropertyValueRef* source) {
    const IKRPropertyContainer* description = rule_description::HeldMap(source);
    if (description == nullptr) {
        return nullptr;
    }
    IKRPropertyContainer* settings = OwnSettings(*description);
    // Stricter than the dispenser converter, which turns missing settings into a value holding
    // null: here the loss is reported and no value is made.
    if (settings == nullptr) {
        ReportPropertyError("PropertyMapOperatorPredicate without a \"PropertyMapValue\" map; "
                            "left out");
        return nullptr;
    }
    KRIntrusivePointer<IPredicate> predicate;
    // The registry says nothing about an unknown name; it just leaves the predicate empty. The
    // report after Make covers that case, and the case of no registry at all.
    if (m_predicates != nullptr) {
        m_predicates->Create(predicate, *settings);
    }
    static const StringToken operatorKey("Operator");
    // The operator is looked up in the settings map, beside "PredicateType", and not in the outer
    // description.
    const auto* held = PayloadAs<OperatorObjectValue>(settings->Get(operatorKey)->GetValue());
    KRIntrusivePointer<PropertyMapOperatorPredicate> guarded(PropertyMapOperatorPredicate::Make(
        predicate.Get(), held != nullptr ? held->Get() : nullptr, settings));
    // One message serves both causes, a missing predicate and a missing operator, as Make gives a
    // single null result.
    if (!guarded) {
        ReportPropertyError("PropertyMapOperatorPredicate needs a known \"PredicateType\" and an "
                            "\"Operator\"; left out");
        return nullptr;
    }
    return OperatorObjectValue::MakeHandle(guarded.Get());
}
