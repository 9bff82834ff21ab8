/*
 * Builds the list of interactions an object offers from a property vector of maps, and wraps that
 * list as a property value. ConvertToInteractable unpacks the source vector, CreateFromVector
 * turns its usable elements into entries, and the finished list is handed to a new value that
 * shares it by reference count. Bad elements cost only themselves, not the whole list.
 */
#include "properties/InteractionResponseList.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyTextForms.h"
#include "properties/PropertyValueConverters.h"
#include "properties/PropertyValueMakers.h"
#include "properties/TokenPropertyValues.h"

#include <new>
#include <typeinfo>

namespace {

// Built on first call, so it does not depend on the order in which static objects are initialized.
const StringToken& InteractionTypeKey() {
    static const StringToken key("interactionType");
    return key;
}

} // namespace

// Defined here because the header only forward-declares the map class, whose full definition the
// counted pointer needs to release it.
InteractionResponse::InteractionResponse() = default;
InteractionResponse::InteractionResponse(const StringToken& type, IKRPropertyContainer* map)
    : interactionType(type), description(map) {}
InteractionResponse::InteractionResponse(const InteractionResponse& other) = default;
InteractionResponse& InteractionResponse::operator=(const InteractionResponse& other) = default;
InteractionResponse::~InteractionResponse() = default;

InteractionResponseList::InteractionResponseList() = default;
InteractionResponseList::~InteractionResponseList() = default;

void InteractionResponseList::Add(const StringToken& type, IKRPropertyContainer* map) {
    m_entries.emplace_back(type, map);
}

// Skipped elements leave no gap: from three elements with an int at index 1, the list has two
// entries, and entry 1 comes from element 2. Null means that the list could not be allocated.
InteractionResponseList* InteractionResponseList::CreateFromVector(const KRPropertyVector& vector) {
    auto* list = new (std::nothrow) InteractionResponseList();
    if (list == nullptr) {
        return nullptr;
    }
    list->m_entries.reserve(static_cast<size_t>(vector.Count()));
    for (int32_t i = 0; i < vector.Count(); ++i) {
        const KRPropertyValueRef* holder = vector.HolderAt(i);
        const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
        const auto* mapValue = dynamic_cast<const MapPropertyValue*>(value);
        if (mapValue == nullptr || mapValue->Get() == nullptr) {
            ReportPropertyError("Interactable: element %d is not a property map; skipped",
                                static_cast<int>(i));
            continue;
        }
        IKRPropertyContainer* map = mapValue->Get();
        // The type is a name whichever text type the data file gave it.
        list->Add(property_text::NameOrEmpty(map->Get(InteractionTypeKey())), map);
    }
    return list;
}

// The source's actual value class decides, not the kind passed in. A source without a vector gives
// null, whereas a failed list allocation gives what Make answers for a null value.
KRPropertyValueRef* ConvertToInteractable(int32_t /*sourceKind*/,
                                          const KRPropertyValueRef* source) {
    const KRPropertyValue* value = source != nullptr ? source->GetValue() : nullptr;
    const auto* vectorValue = dynamic_cast<const VectorPropertyValue*>(value);
    if (vectorValue == nullptr || vectorValue->Get() == nullptr) {
        return nullptr;
    }
    InteractionResponseList* list = InteractionResponseList::CreateFromVector(*vectorValue->Get());
    if (list == nullptr) {
        return KRPropertyValueRef::Make(nullptr);
    }
    // The value takes the only reference; if it cannot be made, that release frees the list.
    KRIntrusivePointer<InteractionResponseList> keep(list);
    // The value is made before keep is destroyed, so the list stays alive throughout the call.
    return MakeInteractableValue(list);
}
