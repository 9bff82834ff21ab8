#include "properties/xml/CoreValueSavers.h"

#include "core/math/Matrix44.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ListPropertyValues.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPairValue.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/xml/CoreValueLoaders.h"
#include "properties/xml/PropCopier.h"
#include "properties/xml/TextureStreamCodec.h"

#include <new>
#include <vector>

namespace {

KRString Narrow(const char16_t* text) {
    KRString out;
    out.AssignWide(text);
    return out;
}

template <class V>
const V* As(const KRPropertyValue& value) {
    return dynamic_cast<const V*>(&value);
}

class ScalarValueSaver final : public IPropertyValueSaver {
public:
    explicit ScalarValueSaver(int32_t code) : m_code(code) {}

    void Save(const KRPropertyValue& value, KRUXMLElement& element) override {
        const StringToken& val = ValAttribute();
        switch (m_code) {
        case KRPropertyType::Int:
            if (const auto* v = As<IntPropertyValue>(value)) {
                element.SetIntAttribute(val, v->Payload());
            }
            break;
        case KRPropertyType::UnsignedInt:
            if (const auto* v = As<UnsignedIntPropertyValue>(value)) {
                element.SetUnsignedAttribute(val, v->Payload());
            } else if (const auto* handle = As<EntityHandlePropertyValue>(value)) {
                element.SetUnsignedAttribute(val, static_cast<unsigned>(handle->Payload().GetId()));
            }
            break;
        case KRPropertyType::Float:
            if (const auto* v = As<FloatPropertyValue>(value)) {
                element.SetFloatAttribute(val, v->Payload());
            }
            break;
        case KRPropertyType::Bool:
            if (const auto* v = As<BoolPropertyValue>(value)) {
                element.SetBoolAttribute(val, v->Payload());
            }
            break;
        case KRPropertyType::String:
            if (const auto* v = As<StringPropertyValue>(value)) {
                element.SetStringAttribute(val, v->Payload());
            }
            break;
        case KRPropertyType::StringToken:
            if (const auto* v = As<StringTokenValue>(value)) {
                element.SetTokenAttribute(val, v->Payload());
            }
            break;
        case KRPropertyType::UnicodeString:
            if (const auto* v = As<UnicodeStringValue>(value)) {
                element.SetStringAttribute(val, Narrow(v->Payload().CStr()));
            }
            break;
        case KRPropertyType::Vector2:
            if (const auto* v = As<Vector2PropertyValue>(value)) {
                const float numbers[2] = {v->Payload().x, v->Payload().y};
                element.SetVectorAttribute(val, numbers, 2);
            }
            break;
        case KRPropertyType::Vector3:
        case KRPropertyType::UnitVector3:
            if (const auto* v = As<Vector3PropertyValue>(value)) {
                const float numbers[3] = {v->Payload().x, v->Payload().y, v->Payload().z};
                element.SetVectorAttribute(val, numbers, 3);
            }
            break;
        case KRPropertyType::UnicodeStringToken:
            if (const auto* v = As<UnicodeStringTokenPropertyValue>(value)) {
                element.SetStringAttribute(val, Narrow(v->Payload().CStr()));
            }
            break;
        case KRPropertyType::KRUTransform:
            if (const auto* v = As<TransformPropertyValue>(value)) {
                std::vector<float> numbers(v->Payload().m, v->Payload().m + 16);
                element.SetFloatListAttribute(val, numbers);
            }
            break;
        case KRPropertyType::ePropertyType:
            if (const auto* v = As<EnumPropertyValue<KRPropertyType::ePropertyType>>(value)) {
                element.SetAttribute(val, NameOfCode(v->Payload()));
            }
            break;
        case KRPropertyType::PropertyKey:
            if (const auto* v = As<PropertyKeyPropertyValue>(value)) {
                element.SetTokenAttribute(val, v->Payload());
            }
            break;
        case KRPropertyType::FloatList:
            if (const auto* v = As<FloatListPropertyValue>(value)) {
                element.SetFloatListAttribute(val, v->Payload());
            }
            break;
        case KRPropertyType::IntList:
            if (const auto* v = As<IntListPropertyValue>(value)) {
                element.SetIntListAttribute(
                    val, std::vector<int>(v->Payload().begin(), v->Payload().end()));
            }
            break;
        case KRPropertyType::Identifier:
            if (const auto* v = As<IdentifierPropertyValue>(value)) {
                element.SetTokenAttribute(val, v->Payload());
            }
            break;
        default:
            break;
        }
    }

private:
    // The first row of the code, or "" when the table has none.
    static const char* NameOfCode(int32_t code) {
        const EnumNameTable& table = GetPropertyTypeTable();
        for (int32_t i = 0; i < table.GetCount(); ++i) {
            if (table.GetRow(i).value == code) {
                return table.GetRow(i).name;
            }
        }
        return "";
    }

    int32_t m_code;
};

const StringToken& SourceKeyAttribute() {
    static const StringToken token("sourceKey");
    return token;
}

void AppendUtf16(const KRUnicodeString& text, std::vector<uint8_t>& out) {
    const uint32_t length = text.GetLength();
    const char16_t* units = text.CStr();
    for (uint32_t i = 0; i < length; ++i) {
        out.push_back(static_cast<uint8_t>(units[i] & 0xFF));
        out.push_back(static_cast<uint8_t>(units[i] >> 8));
    }
}

} // namespace

IPropertyValueSaver* MakeScalarValueSaver(int32_t code) {
    if (IsScalarValueCode(code)) {
        return new (std::nothrow) ScalarValueSaver(code);
    }
    if (code == KRPropertyType::EntityHandle) {
        // An entity handle is written as its unsigned id.
        return new (std::nothrow) ScalarValueSaver(KRPropertyType::UnsignedInt);
    }
    return nullptr;
}

void PropertyVectorSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    const auto* vectorValue = As<VectorPropertyValue>(value);
    if (vectorValue == nullptr || vectorValue->Get() == nullptr) {
        return;
    }
    const KRPropertyVector& vector = *vectorValue->Get();
    for (const KRPropertyVectorElement* it = vector.Begin(); it != vector.End(); ++it) {
        if (it->holder == nullptr || !it->holder->HasValue()) {
            continue;
        }
        KRUXMLNode* child = m_writer.WriteProperty(
            StringToken(), it->typeCode, *it->holder->GetValue(), vector.GetFileName(*it));
        element.LinkEndChild(child);
    }
}

void PropertyPairSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    const auto* pairValue = As<PairPropertyValue>(value);
    if (pairValue == nullptr || pairValue->Get() == nullptr) {
        return;
    }
    const PropertyPairValue& pair = *pairValue->Get();
    static const StringToken kKey("Key");
    static const StringToken kValue("Value");
    const KRUnicodeString noFile;
    if (pair.First() != nullptr && pair.First()->HasValue()) {
        element.LinkEndChild(
            m_writer.WriteProperty(kKey, *pair.FirstType(), *pair.First()->GetValue(), noFile));
    }
    if (pair.Second() != nullptr && pair.Second()->HasValue()) {
        element.LinkEndChild(
            m_writer.WriteProperty(kValue, *pair.SecondType(), *pair.Second()->GetValue(), noFile));
    }
}

void PropCopierSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    const auto* copierValue = As<PropCopierPropertyValue>(value);
    if (copierValue == nullptr) {
        return;
    }
    const auto* copier = dynamic_cast<const PropCopier*>(copierValue->Get<KRURefCounted>());
    if (copier == nullptr) {
        return;
    }
    for (int32_t i = 0; i < copier->Count(); ++i) {
        const PropCopier::Pair& pair = copier->PairAt(i);
        if (pair.destination.IsEmpty()) {
            continue; // an element needs a name
        }
        KRUXMLElement* child = KRUXMLElement::Create(pair.destination);
        if (child == nullptr) {
            return;
        }
        if (pair.source != pair.destination) {
            child->SetTokenAttribute(SourceKeyAttribute(), pair.source);
        }
        element.LinkEndChild(child);
    }
}

void CDataValueSaver::Save(const KRPropertyValue& /*value*/, KRUXMLElement& /*element*/) {}

void CDataValueSaver::SaveBytes(const KRPropertyValue& value, std::vector<uint8_t>& out) {
    switch (m_code) {
    case KRPropertyType::Int:
        if (const auto* v = As<IntPropertyValue>(value)) {
            const auto bits = static_cast<uint32_t>(v->Payload());
            for (int shift = 0; shift < 32; shift += 8) {
                out.push_back(static_cast<uint8_t>(bits >> shift));
            }
        }
        break;
    case KRPropertyType::UnicodeString:
    case KRPropertyType::UnicodeStringToken:
        if (const auto* v = As<UnicodeStringValue>(value)) {
            AppendUtf16(v->Payload(), out);
        } else if (const auto* token = As<UnicodeStringTokenPropertyValue>(value)) {
            AppendUtf16(KRUnicodeString(token->Payload().CStr()), out);
        }
        break;
    case KRPropertyType::eTextureStream:
        if (const auto* texture = As<TexturePropertyValue>(value)) {
            if (auto* source = dynamic_cast<ITexelSource*>(texture->Get<KRURefCounted>())) {
                TextureStreamCodec::Write(*source, out);
            }
        }
        break;
    default:
        break;
    }
}
