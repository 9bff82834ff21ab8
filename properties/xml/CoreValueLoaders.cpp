/*
 * Turns XML elements into property values. Scalar types share one loader class that switches on
 * its type code and reads the "val" attribute; vectors, pairs and copiers walk the child nodes
 * instead. Vector and pair loaders ask the registry for each child's loader and call it with the
 * same context, so containers nest to whatever depth the data has. A null result means "no value"
 * throughout, and the containers drop such children or leave that half empty.
 */
#include "properties/xml/CoreValueLoaders.h"

#include "core/math/Matrix44.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ListPropertyValues.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/xml/PropCopier.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "properties/xml/PropertyMapXmlLoader.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

// Built on the first call and shared afterwards. The savers use this same token, so both
// directions agree on the attribute.
const StringToken& ValAttribute() {
    static const StringToken token("val");
    return token;
}

namespace {

// A unit vector shorter than this has no usable direction.
constexpr float kMinUnitLength = 0.0055f;

// Allocates a value of class V from the arguments and wraps it in a holder. The allocation does
// not throw, so Make is handed null when memory runs out.
template <class V, class... Args>
KRPropertyValueRef* MakeHolder(Args&&... args) {
    return KRPropertyValueRef::Make(new (std::nothrow) V(std::forward<Args>(args)...));
}

// The count is not checked: the array starts at zero, so a component that the attribute does not
// supply stays 0.
Vector3 ReadVector3(const KRUXMLElement& element) {
    float values[3] = {0.0f, 0.0f, 0.0f};
    uint32_t count = 0;
    element.FloatArrayAttribute(ValAttribute(), values, count, 3);
    return Vector3(values[0], values[1], values[2]);
}

// The code of a type name, scanning the rows in table order; names not in the table give the
// last row, "Unknown", so that a misspelt type never passes for "int" here.
int32_t PropertyTypeCodeOfName(const char* name) {
    const EnumNameTable& table = GetPropertyTypeTable();
    for (int32_t i = 0; i < table.GetCount(); ++i) {
        // The comparison is exact, including case, and the first matching row wins.
        if (std::strcmp(table.GetRow(i).name, name) == 0) {
            return table.GetRow(i).value;
        }
    }
    return KRPropertyType::Unknown;
}

// One class serves every scalar code: the code given at construction decides how "val" is parsed
// and which value class is made. A missing "val" mostly yields the default passed along (0, false,
// empty text) and not null; the transform is the exception.
class ScalarValueLoader final : public IPropertyValueLoader {
public:
    explicit ScalarValueLoader(int32_t code) : m_code(code) {}

    KRPropertyValueRef* Load(const KRUXMLNode& node, void* /*context*/) override {
        const KRUXMLElement* element = node.ToElement();
        // Text, comments and other nodes carry no attributes, so there is nothing to read.
        if (element == nullptr) {
            return nullptr;
        }
        const StringToken& val = ValAttribute();
        switch (m_code) {
        case KRPropertyType::Int:
            return MakeHolder<IntPropertyValue>(element->IntAttribute(val, 0));
        case KRPropertyType::UnsignedInt:
            return MakeHolder<UnsignedIntPropertyValue>(element->UnsignedAttribute(val, 0));
        case KRPropertyType::Float:
            return MakeHolder<FloatPropertyValue>(element->FloatAttribute(val, 0.0f));
        case KRPropertyType::Bool:
            return MakeHolder<BoolPropertyValue>(element->BoolAttribute(val, false));
        case KRPropertyType::String:
            return NewStringPropertyValue(element->StringAttribute(val, KRString()));
        case KRPropertyType::StringToken:
            return MakeTokenValue(element->TokenAttribute(val, StringToken()));
        case KRPropertyType::UnicodeString: {
            KRUnicodeString text;
            element->UnicodeAttribute(val, text, KRUnicodeString());
            return NewUnicodeStringPropertyValue(text);
        }
        case KRPropertyType::Vector2: {
            float values[2] = {0.0f, 0.0f};
            uint32_t count = 0;
            element->FloatArrayAttribute(val, values, count, 2);
            return MakeHolder<Vector2PropertyValue>(Vector2(values[0], values[1]));
        }
        case KRPropertyType::Vector3:
            return MakeHolder<Vector3PropertyValue>(ReadVector3(*element));
        // Normalises what was read, so the value has unit length whatever the data says: "3 0 4"
        // has length 5 and becomes (0.6, 0, 0.8).
        case KRPropertyType::UnitVector3: {
            Vector3 v = ReadVector3(*element);
            // Measured in double: the squares of large floats overflow a float, which made
            // a long vector zero (or not a number) instead of a unit one.
            const double x = v.x;
            const double y = v.y;
            const double z = v.z;
            const double length = std::sqrt(x * x + y * y + z * z);
            // The finite test turns away infinite and not-a-number components, and the minimum
            // avoids dividing by almost nothing. A missing "val" has length 0 and "0 0 0.005" is
            // below 0.0055, so both become (1, 0, 0).
            if (std::isfinite(length) && length > kMinUnitLength) {
                v = Vector3(static_cast<float>(x / length), static_cast<float>(y / length),
                            static_cast<float>(z / length));
            } else {
                v = Vector3(1.0f, 0.0f, 0.0f);
            }
            return MakeHolder<UnitVector3Value>(v);
        }
        case KRPropertyType::UnicodeStringToken: {
            KRUnicodeString text;
            element->UnicodeAttribute(val, text, KRUnicodeString());
            return MakeHeldObjectValue(UnicodeStringToken(text));
        }
        case KRPropertyType::KRUTransform: {
            std::vector<float> numbers;
            element->FloatListAttribute(val, numbers);
            // A matrix needs exactly 16 numbers. With 12 or 17 the result is null, so a partly
            // filled matrix is not made.
            if (numbers.size() != 16) {
                return nullptr;
            }
            float values[16];
            std::memcpy(values, numbers.data(), sizeof(values));
            return MakeTransformValue(Matrix44(values));
        }
        // Stored as a type name, not a number; the name is translated to its code through the type
        // table.
        case KRPropertyType::ePropertyType:
            return MakeHolder<EnumPropertyValue<KRPropertyType::ePropertyType>>(
                PropertyTypeCodeOfName(element->Attribute(val, "")));
        case KRPropertyType::PropertyKey:
            return MakePropertyKeyValue(element->TokenAttribute(val, StringToken()));
        case KRPropertyType::FloatList: {
            std::vector<float> numbers;
            element->FloatListAttribute(val, numbers);
            return FloatListPropertyValue::Create(std::move(numbers));
        }
        case KRPropertyType::IntList: {
            std::vector<int> numbers;
            element->IntListAttribute(val, numbers);
            // The attribute reader fills a vector of int while the value holds int32_t, so the
            // numbers are copied over by range.
            return NewListPropertyValue(std::vector<int32_t>(numbers.begin(), numbers.end()));
        }
        case KRPropertyType::Identifier:
            return MakeStringTokenValue(element->TokenAttribute(val, StringToken()));
        default:
            return nullptr;
        }
    }

private:
    int32_t m_code;
};

// PropertyPairLoader finds the halves by these two names, and PropertyPairSaver writes the same
// spellings; a change on one side must be made on the other.
const StringToken& KeyName() {
    static const StringToken token("Key");
    return token;
}

const StringToken& ValueName() {
    static const StringToken token("Value");
    return token;
}

const StringToken& NameAttribute() {
    static const StringToken token("name");
    return token;
}

const StringToken& SourceKeyAttribute() {
    static const StringToken token("sourceKey");
    return token;
}

} // namespace

// This list guards both MakeScalarValueLoader and MakeScalarValueSaver and must match the switches
// behind them. A code added here alone would get a loader that gives null for each node and a
// saver that refuses each value; a code added only to a switch would not be reached.
bool IsScalarValueCode(int32_t code) {
    switch (code) {
    case KRPropertyType::Int:
    case KRPropertyType::UnsignedInt:
    case KRPropertyType::Float:
    case KRPropertyType::Bool:
    case KRPropertyType::String:
    case KRPropertyType::StringToken:
    case KRPropertyType::UnicodeString:
    case KRPropertyType::Vector2:
    case KRPropertyType::Vector3:
    case KRPropertyType::UnitVector3:
    case KRPropertyType::UnicodeStringToken:
    case KRPropertyType::KRUTransform:
    case KRPropertyType::ePropertyType:
    case KRPropertyType::PropertyKey:
    case KRPropertyType::FloatList:
    case KRPropertyType::IntList:
    case KRPropertyType::Identifier:
        return true;
    default:
        return false;
    }
}

IPropertyValueLoader* MakeScalarValueLoader(int32_t code) {
    return IsScalarValueCode(code) ? new (std::nothrow) ScalarValueLoader(code) : nullptr;
}

// Registering a loader that gives null keeps these types known to the registry while their entries
// are dropped, for example by PropertyVectorLoader.
KRPropertyValueRef* NoValueLoader::Load(const KRUXMLNode& /*node*/, void* /*context*/) {
    return nullptr;
}

// Loads the children one after another and appends those that gave a value. With three children of
// which the second has no loader, the result has two elements in the original order. No children
// at all gives an empty vector, not null.
KRPropertyValueRef* PropertyVectorLoader::Load(const KRUXMLNode& node, void* context) {
    KRIntrusivePointer<KRPropertyVector> vector(new (std::nothrow) KRPropertyVector());
    if (!vector) {
        return nullptr;
    }
    KRUnicodeString fileName;
    for (const KRUXMLNode* child = node.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        // LoaderFor writes the child's type code here; it is stored beside the value, since the
        // holder is appended together with its type.
        int32_t code = KRPropertyType::Unknown;
        IPropertyLoader* loader = m_registry.LoaderFor(*child, &code, nullptr);
        if (loader == nullptr) {
            continue;
        }
        KRPropertyValueRef* holder = loader->Load(*child, context);
        if (holder == nullptr) {
            continue;
        }
        // The string lives outside the loop, so it is cleared for each child; otherwise a plain
        // child after an "XMLRef" would be stored with that reference's file name.
        fileName.Clear();
        if (code == kXMLRefTypeCode) {
            if (const KRUXMLElement* element = child->ToElement()) {
                element->UnicodeAttribute(ValAttribute(), fileName, KRUnicodeString());
            }
            if (!fileName.IsEmpty()) {
                // Reached only after the referenced child gave a value, so the observer is not
                // told of references that failed to load.
                MarkReferencedMap(*holder, fileName);
                if (m_observer != nullptr) {
                    m_observer->OnReferencedFile(fileName);
                }
            }
        }
        vector->Append(0, code, holder, fileName);
    }
    return MakeRefCountedValue(vector.Get());
}

// Works in two passes: first it finds the halves by name, then it loads them, key first. "Value"
// may therefore stand before "Key" in the document, and children with other names are ignored.
KRPropertyValueRef* PropertyPairLoader::Load(const KRUXMLNode& node, void* context) {
    const KRUXMLNode* halves[2] = {nullptr, nullptr};
    for (const KRUXMLNode* child = node.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        const KRUXMLElement* element = child->ToElement();
        if (element == nullptr) {
            continue;
        }
        const StringToken name = element->TokenAttribute(NameAttribute(), StringToken());
        // The null checks make the first child of each name win; a second "Key" is passed over.
        if (halves[0] == nullptr && name == KeyName()) {
            halves[0] = child;
        } else if (halves[1] == nullptr && name == ValueName()) {
            halves[1] = child;
        }
    }
    int32_t codes[2] = {KRPropertyType::Unknown, KRPropertyType::Unknown};
    KRPropertyValueRef* holders[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        if (halves[i] == nullptr) {
            continue;
        }
        int32_t code = KRPropertyType::Unknown;
        if (IPropertyLoader* loader = m_registry.LoaderFor(*halves[i], &code, nullptr)) {
            holders[i] = loader->Load(*halves[i], context);
            // The type is kept only with a value. A half whose loader gives null ends up just like
            // a missing one: no holder and type Unknown.
            if (holders[i] != nullptr) {
                codes[i] = code;
            }
        }
    }
    auto* pair = new (std::nothrow) PropertyPairValue(codes[0], holders[0], codes[1], holders[1]);
    // No pair exists to take the holders, so they are deleted here before giving up.
    if (pair == nullptr) {
        KRPropertyValueRef::Delete(holders[0]);
        KRPropertyValueRef::Delete(holders[1]);
        return nullptr;
    }
    return PropertyPairValue::Wrap(pair);
}

// Needs neither registry nor context, because each pair is just two names. An element without
// children gives a copier with no pairs, not null.
KRPropertyValueRef* PropCopierLoader::Load(const KRUXMLNode& node, void* /*context*/) {
    KRIntrusivePointer<PropCopier> copier(new (std::nothrow) PropCopier());
    if (!copier) {
        return nullptr;
    }
    for (const KRUXMLNode* child = node.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        const KRUXMLElement* element = child->ToElement();
        if (element == nullptr) {
            continue;
        }
        const StringToken& destination = element->GetValue();
        // A child named Health with sourceKey "MaxHealth" copies MaxHealth to Health; without the
        // attribute the default makes source and destination both Health.
        copier->AddPair(destination, element->TokenAttribute(SourceKeyAttribute(), destination));
    }
    return MakePropCopierValue(copier.Get());
}
