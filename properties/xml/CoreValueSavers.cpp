/*
 * Writes property values back to XML in the form the loaders read. Scalar savers put one "val"
 * attribute on the element they are given; the vector and pair savers send each nested value
 * through the element writer and link the node it returns; the copier saver builds its children
 * itself. CDataValueSaver produces raw bytes instead of attributes. Each saver offers CanSave as a
 * test without output, and a value of an unsuitable class leaves the output untouched.
 */
#include "properties/xml/CoreValueSavers.h"

#include "core/math/Matrix44.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/util/SizedWriterAdapter.h"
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

#include <memory>
#include <new>
#include <vector>

namespace {

// Converts 16-bit text to the KRString that SetStringAttribute takes.
KRString Narrow(const char16_t* text) {
    KRString out;
    out.AssignWide(text);
    return out;
}

// Gives null unless the value is a V or derived from it. PayloadAs is the wider test, going by
// payload family instead of class.
template <class V>
const V* As(const KRPropertyValue& value) {
    return dynamic_cast<const V*>(&value);
}

// Saving and testing run through the same switch in Write, so CanSave cannot promise something
// that Save does not write.
class ScalarValueSaver final : public IPropertyValueSaver {
public:
    explicit ScalarValueSaver(int32_t code) : m_code(code) {}

    // The result is dropped: a value that does not fit leaves the element without "val". Ask
    // CanSave first where that matters, as WritePairHalf does.
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override {
        Write(value, &element);
    }
    bool CanSave(const KRPropertyValue& value) const override { return Write(value, nullptr); }

private:
    // Writes "val" into element, or with none only tells whether it could. Values are read
    // through their payload family, so an enum under an "int" key or an int under an enum or
    // "UnsignedInt" key keeps its number.
    bool Write(const KRPropertyValue& value, KRUXMLElement* element) const {
        const StringToken& val = ValAttribute();
        switch (m_code) {
        case KRPropertyType::Int:
            return WriteAs<IntPropertyValue>(
                value, element, [&](KRUXMLElement& e, int32_t v) { e.SetIntAttribute(val, v); });
        case KRPropertyType::UnsignedInt:
            // An unsigned payload is tried first; only when the value has none is it tried as an
            // entity handle.
            if (WriteAs<UnsignedIntPropertyValue>(
                    value, element,
                    [&](KRUXMLElement& e, uint32_t v) { e.SetUnsignedAttribute(val, v); })) {
                return true;
            }
            // The saver of 12 too: a handle is written as its entity id.
            return WriteAs<EntityHandlePropertyValue>(
                value, element, [&](KRUXMLElement& e, const EntityHandle& v) {
                    e.SetUnsignedAttribute(val, static_cast<unsigned>(v.GetId()));
                });
        // Written by name, since the loader looks the name up again. A code without a table row is
        // written as an empty name.
        case KRPropertyType::ePropertyType:
            return WriteAs<IntPropertyValue>(value, element, [&](KRUXMLElement& e, int32_t v) {
                e.SetAttribute(val, NameOfCode(v));
            });
        case KRPropertyType::Float:
            return WriteAs<FloatPropertyValue>(
                value, element, [&](KRUXMLElement& e, float v) { e.SetFloatAttribute(val, v); });
        case KRPropertyType::Bool:
            return WriteAs<BoolPropertyValue>(
                value, element, [&](KRUXMLElement& e, bool v) { e.SetBoolAttribute(val, v); });
        case KRPropertyType::String:
            return WriteAs<StringPropertyValue>(
                value, element,
                [&](KRUXMLElement& e, const KRString& v) { e.SetStringAttribute(val, v); });
        // The three look the same in "val"; it is the type code that tells the loader which kind
        // to make.
        case KRPropertyType::StringToken:
        case KRPropertyType::PropertyKey:
        case KRPropertyType::Identifier:
            return WriteAs<StringTokenValue>(
                value, element,
                [&](KRUXMLElement& e, const StringToken& v) { e.SetTokenAttribute(val, v); });
        case KRPropertyType::UnicodeString:
            return WriteAs<UnicodeStringValue>(value, element,
                                               [&](KRUXMLElement& e, const KRUnicodeString& v) {
                                                   e.SetStringAttribute(val, Narrow(v.CStr()));
                                               });
        case KRPropertyType::UnicodeStringToken:
            return WriteAs<UnicodeStringTokenPropertyValue>(
                value, element, [&](KRUXMLElement& e, const UnicodeStringToken& v) {
                    e.SetStringAttribute(val, Narrow(v.CStr()));
                });
        case KRPropertyType::Vector2:
            return WriteAs<Vector2PropertyValue>(value, element,
                                                 [&](KRUXMLElement& e, const Vector2& v) {
                                                     const float numbers[2] = {v.x, v.y};
                                                     e.SetVectorAttribute(val, numbers, 2);
                                                 });
        // Components are written as stored; for the unit type the loader normalises them again
        // when reading.
        case KRPropertyType::Vector3:
        case KRPropertyType::UnitVector3:
            return WriteAs<Vector3PropertyValue>(value, element,
                                                 [&](KRUXMLElement& e, const Vector3& v) {
                                                     const float numbers[3] = {v.x, v.y, v.z};
                                                     e.SetVectorAttribute(val, numbers, 3);
                                                 });
        case KRPropertyType::KRUTransform:
            return WriteAs<TransformPropertyValue>(
                value, element, [&](KRUXMLElement& e, const Matrix44& v) {
                    // Copies all 16 floats in storage order, the exact count the transform loader
                    // insists on.
                    e.SetFloatListAttribute(val, std::vector<float>(v.m, v.m + 16));
                });
        case KRPropertyType::FloatList:
            return WriteAs<FloatListPropertyValue>(
                value, element, [&](KRUXMLElement& e, const std::vector<float>& v) {
                    e.SetFloatListAttribute(val, v);
                });
        case KRPropertyType::IntList:
            return WriteAs<IntListPropertyValue>(
                value, element, [&](KRUXMLElement& e, const std::vector<int32_t>& v) {
                    e.SetIntListAttribute(val, std::vector<int>(v.begin(), v.end()));
                });
        default:
            return false;
        }
    }

    // V's payload read through V's family (the class itself when the family is Distinct).
    template <class V, class Writer>
    static bool WriteAs(const KRPropertyValue& value, KRUXMLElement* element, Writer write) {
        // Null means the payload is of another family. The check comes before the element test, so
        // a dry run without an element gives the same answer as a real write.
        const typename V::PayloadType* payload = PayloadAs<V>(&value);
        if (payload == nullptr) {
            return false;
        }
        if (element != nullptr) {
            write(*element, *payload);
        }
        return true;
    }

    // The first row of the code, or "" when the table has none.
    static const char* NameOfCode(int32_t code) {
        const EnumNameTable& table = GetPropertyTypeTable();
        for (int32_t i = 0; i < table.GetCount(); ++i) {
            // Where several names share a code the first row wins, so the written name does not
            // depend on which alias was read.
            if (table.GetRow(i).value == code) {
                return table.GetRow(i).name;
            }
        }
        return "";
    }

    int32_t m_code;
};

// Must stay spelt like the attribute PropCopierLoader reads, or every source key would fall back
// to the element name on loading.
const StringToken& SaverSourceKeyAttribute() {
    static const StringToken token("sourceKey");
    return token;
}

// Appends each 16-bit unit low byte first, whatever the machine's own order: 0x20AC becomes AC 20.
// Neither a length nor a terminator is added, so empty text adds nothing, and a character outside
// the basic plane takes two units, four bytes.
void AppendUtf16(const KRUnicodeString& text, std::vector<uint8_t>& out) {
    const uint32_t length = text.GetLength();
    const char16_t* units = text.CStr();
    for (uint32_t i = 0; i < length; ++i) {
        out.push_back(static_cast<uint8_t>(units[i] & 0xFF));
        out.push_back(static_cast<uint8_t>(units[i] >> 8));
    }
}

const StringToken& PairHalfElementName() {
    static const StringToken token("Property");
    return token;
}

const StringToken& PairHalfNameAttribute() {
    static const StringToken token("name");
    return token;
}

const StringToken& PairHalfTypeAttribute() {
    static const StringToken token("type");
    return token;
}

// Writes one half of a pair and makes sure its name survives. An Int half that the writer returns
// as a CDATA section is rebuilt as a "Property" element with name, type and "val". The caller gets
// the node and links it into the pair's element.
KRUXMLNode* WritePairHalf(IPropertyElementWriter& writer, const StringToken& name, int32_t typeCode,
                          const KRPropertyValue& value) {
    KRUXMLNode* node = writer.WriteProperty(name, typeCode, value, KRUnicodeString());
    if (node == nullptr || node->GetKind() != KRUXMLNode::kCData) {
        return node;
    }
    // A CDATA section carries its key where the type would be, and the halves are found by
    // name: "Value" would read back as no type at all. The half keeps its element form.
    std::unique_ptr<IPropertyValueSaver> scalar(MakeScalarValueSaver(typeCode));
    // Types without a scalar form, such as the texture stream, cannot be rebuilt and keep their
    // CDATA node.
    if (scalar == nullptr || !scalar->CanSave(value)) {
        return node;
    }
    KRUXMLElement* element = KRUXMLElement::Create(PairHalfElementName());
    if (element == nullptr) {
        return node;
    }
    // The section is deleted only now that its replacement exists; on the earlier exits it is
    // still the result.
    delete node;
    element->SetAttribute(PairHalfNameAttribute(), name.CStr());
    element->SetAttribute(PairHalfTypeAttribute(), PropertyTypeName(typeCode));
    scalar->Save(value, *element);
    return element;
}

} // namespace

// Covers the scalar codes plus the entity handle; any other code gives null, which WritePairHalf
// and the registration's Add both allow for.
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

// Writes the items in vector order, one child node each. A value of another class, or one holding
// no vector, adds no children.
void PropertyVectorSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    const auto* vectorValue = As<VectorPropertyValue>(value);
    if (vectorValue == nullptr || vectorValue->Get() == nullptr) {
        return;
    }
    const KRPropertyVector& vector = *vectorValue->Get();
    for (const KRPropertyVectorElement* it = vector.Begin(); it != vector.End(); ++it) {
        // Items without a value have nothing to write and are left out, so the saved list can be
        // shorter than the one in memory.
        if (it->holder == nullptr || !it->holder->HasValue()) {
            continue;
        }
        // List items have no key, hence the empty name. The file name recorded at loading goes
        // along, so the writer knows which items came from a referenced file.
        KRUXMLNode* child = m_writer.WriteProperty(
            StringToken(), it->typeCode, *it->holder->GetValue(), vector.GetFileName(*it));
        element.LinkEndChild(child);
    }
}

// A half without a value is simply not written; PropertyPairLoader reads the gap back as an empty
// half of type Unknown.
void PropertyPairSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    const auto* pairValue = As<PairPropertyValue>(value);
    if (pairValue == nullptr || pairValue->Get() == nullptr) {
        return;
    }
    const PropertyPairValue& pair = *pairValue->Get();
    static const StringToken kKey("Key");
    static const StringToken kValue("Value");
    if (pair.First() != nullptr && pair.First()->HasValue()) {
        element.LinkEndChild(
            WritePairHalf(m_writer, kKey, *pair.FirstType(), *pair.First()->GetValue()));
    }
    if (pair.Second() != nullptr && pair.Second()->HasValue()) {
        element.LinkEndChild(
            WritePairHalf(m_writer, kValue, *pair.SecondType(), *pair.Second()->GetValue()));
    }
}

void PropCopierSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    const auto* copierValue = As<PropCopierPropertyValue>(value);
    if (copierValue == nullptr) {
        return;
    }
    // The value holds its object through the reference-counted base class, so the cast checks that
    // it really is a PropCopier.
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
        // Out of memory ends the save here; pairs linked so far stay in the element.
        if (child == nullptr) {
            return;
        }
        // An equal source is left out because the loader falls back to the element name: (Health,
        // Health) becomes a bare Health element, while (Health, MaxHealth) also gets a sourceKey.
        if (pair.source != pair.destination) {
            child->SetTokenAttribute(SaverSourceKeyAttribute(), pair.source);
        }
        element.LinkEndChild(child);
    }
}

// The texture stream alone needs a writer and the adapter around it; the int and text codes are
// turned into bytes directly in SaveBytes.
CDataValueSaver::CDataValueSaver(int32_t code) : m_code(code) {
    if (code == KRPropertyType::eTextureStream) {
        m_textureWriter = new (std::nothrow) TextureStreamWriter();
        m_textureAdapter.reset(new (std::nothrow) SizedWriterAdapter(m_textureWriter));
    }
}

// Defined here, where SizedWriterAdapter is a complete type, as the smart pointer needs that to
// delete it.
CDataValueSaver::~CDataValueSaver() = default;

// Deliberately writes nothing to the element: the content of a CDATA value leaves through
// SaveBytes.
void CDataValueSaver::Save(const KRPropertyValue& /*value*/, KRUXMLElement& /*element*/) {}

bool CDataValueSaver::CanSave(const KRPropertyValue& value) const {
    switch (m_code) {
    case KRPropertyType::Int:
        return PayloadAs<IntPropertyValue>(&value) != nullptr;
    case KRPropertyType::UnicodeString:
    case KRPropertyType::UnicodeStringToken:
        // Both text codes accept both text classes, so a token stored under a plain string key, or
        // the reverse, is still saved. SaveBytes tries them in the same order.
        return As<UnicodeStringValue>(value) != nullptr ||
               PayloadAs<UnicodeStringTokenPropertyValue>(&value) != nullptr;
    case KRPropertyType::eTextureStream:
        return As<TexturePropertyValue>(value) != nullptr;
    default:
        return false;
    }
}

// Appends to out without clearing it, so bytes already there, such as a key, are kept. A value
// that does not fit the code adds nothing.
void CDataValueSaver::SaveBytes(const KRPropertyValue& value, std::vector<uint8_t>& out) {
    switch (m_code) {
    case KRPropertyType::Int:
        if (const int32_t* v = PayloadAs<IntPropertyValue>(&value)) {
            // Shifting the unsigned form gives the two's complement bytes for negative numbers
            // too, low byte first: 258 becomes 02 01 00 00 and -2 becomes FE FF FF FF.
            const auto bits = static_cast<uint32_t>(*v);
            for (int shift = 0; shift < 32; shift += 8) {
                out.push_back(static_cast<uint8_t>(bits >> shift));
            }
        }
        break;
    case KRPropertyType::UnicodeString:
    case KRPropertyType::UnicodeStringToken:
        if (const auto* v = As<UnicodeStringValue>(value)) {
            AppendUtf16(v->Payload(), out);
        } else if (const auto* token = PayloadAs<UnicodeStringTokenPropertyValue>(&value)) {
            // The token offers just its characters here, so it is wrapped in a string that can
            // tell its length.
            AppendUtf16(KRUnicodeString(token->CStr()), out);
        }
        break;
    case KRPropertyType::eTextureStream:
        if (const auto* texture = As<TexturePropertyValue>(value)) {
            // The texture object must also be a texel source; if it is not, or the writer or
            // adapter could not be allocated, no bytes are added.
            auto* source = dynamic_cast<ITexelSource*>(texture->Get<KRURefCounted>());
            if (source != nullptr && m_textureAdapter != nullptr && m_textureWriter != nullptr) {
                // The source is lent for this one write and taken back afterwards, so the writer,
                // which lives as long as the saver, keeps no pointer to a texture that may be gone
                // later.
                m_textureWriter->SetSource(source);
                m_textureAdapter->Write(m_code, out);
                m_textureWriter->SetSource(nullptr);
            }
        }
        break;
    default:
        break;
    }
}

// Tests the class only, not the items: an empty vector can be saved and gives an element without
// children.
bool PropertyVectorSaver::CanSave(const KRPropertyValue& value) const {
    return As<VectorPropertyValue>(value) != nullptr;
}

// True for a pair with one or both halves empty as well, since Save leaves those out.
bool PropertyPairSaver::CanSave(const KRPropertyValue& value) const {
    return As<PairPropertyValue>(value) != nullptr;
}

// Looks at the value's class alone; Save checks the held object itself and writes no children if
// it is not a PropCopier.
bool PropCopierSaver::CanSave(const KRPropertyValue& value) const {
    return As<PropCopierPropertyValue>(value) != nullptr;
}
