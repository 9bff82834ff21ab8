/*
 * Turns a vector of property values into an enum list by running its elements through a borrowed
 * element converter. Convert looks up a routine by source kind, and the routine registered for
 * lists does the walk. The outer converter owns the element converter and the routine keeps a
 * reference to it, so the element converter must outlive the routine.
 */
#include "properties/enums/EnumListConverter.h"

#include "core/refs/KRIntrusivePointer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"

#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

// Converts every element of a property vector and collects the integers.
class ListOfNamesRoutine final : public IPropertyValueConverter {
public:
    explicit ListOfNamesRoutine(IPropertyValueConverter& elementConverter)
        : m_elementConverter(elementConverter) {}

    KRPropertyValueRef* Convert(int32_t /*sourceKind*/, const KRPropertyValueRef* source) override {
        if (source == nullptr || source->GetValue() == nullptr) {
            return nullptr;
        }
        const KRPropertyValue& value = *source->GetValue();
        if (typeid(value) != typeid(VectorPropertyValue)) {
            return nullptr;
        }
        // Held for the walk, so that nothing an element converter does can free it under us.
        const KRIntrusivePointer<KRPropertyVector> list(
            static_cast<const VectorPropertyValue&>(value).Get());
        // A vector value may hold no vector at all, which counts as a missing source and not as an
        // empty list.
        if (list.Get() == nullptr) {
            return nullptr;
        }
        std::vector<int32_t> values;
        values.reserve(static_cast<size_t>(list->Count()));
        for (int32_t i = 0; i < list->Count(); ++i) {
            // Each call gives a new holder that this loop has to delete, or null for an element
            // that cannot be converted. If the second of three elements gives null, the list gets
            // the integers of the first and third, so positions in the result need not match those
            // in the source.
            KRPropertyValueRef* converted = m_elementConverter.Convert(
                ValueConverterSourceKind::ListElement, list->HolderAt(i));
            if (converted == nullptr) {
                continue;
            }
            if (const int32_t* number = PayloadAs<IntPropertyValue>(converted->GetValue())) {
                values.push_back(*number);
            }
            // The integer has been copied by now; a value that held none is deleted here too.
            KRPropertyValueRef::Delete(converted);
        }
        // An empty vector, or one with no convertible element, still gets this far with an empty
        // list.
        return MakeEnumListValue(std::move(values));
    }

private:
    IPropertyValueConverter& m_elementConverter;
};

} // namespace

EnumListConverter::EnumListConverter(IPropertyValueConverter* elementConverter)
    : m_elementConverter(elementConverter) {
    // The routine binds a reference, so it can only be made when there is an element converter to
    // refer to.
    if (m_elementConverter != nullptr) {
        m_routines.Register(ValueConverterSourceKind::List,
                            new (std::nothrow) ListOfNamesRoutine(*m_elementConverter));
    }
}

EnumListConverter::~EnumListConverter() {
    // The routines borrow the element converter, so they go first.
    m_routines.Clear();
    delete m_elementConverter;
}

KRPropertyValueRef* EnumListConverter::Convert(int32_t sourceKind,
                                               const KRPropertyValueRef* source) {
    if (m_elementConverter == nullptr) {
        return nullptr;
    }
    IPropertyValueConverter* routine = m_routines.Find(sourceKind);
    return routine != nullptr ? routine->Convert(sourceKind, source) : nullptr;
}
