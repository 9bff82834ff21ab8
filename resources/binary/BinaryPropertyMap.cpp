/*
 * Loads and saves property maps in a binary form: a signature, an entry count, then each key
 * followed by its value. A schema gives the type of a key, TypeSlotMap turns the type code into a
 * slot, and the slot picks the code that reads or writes it, so both sides must change together.
 * Vectors, maps and pairs come back through the registries one level deeper. Some types without an
 * encoding of their own travel as a plain type that a factory converts. A load runs under a memory
 * budget kept by the reader registry; a save asks CanWrite before Write.
 */
#include "resources/binary/BinaryPropertyMap.h"

#include "core/math/Matrix44.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/util/BinaryStream.h"
#include "core/util/IKRStream.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"
#include "properties/PropertyValues.h"
#include "properties/PropertyVisitors.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/enums/EnumValueConverter.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/xml/EnumPropertyXml.h"
#include "properties/xml/IErrorSink.h"
#include "properties/xml/TextureStreamCodec.h"
#include "resources/system/PropertyFactoryRegistration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Many type codes can share one slot, and both registries switch on it. A new slot needs its case
// in ValueReaderRegistry::Find, CanWrite and Write; Readable passes it by default, so it needs a
// case there only when some of its types have no encoding.
enum Slot : int32_t {
    kBool = 0,
    kInt,
    kUnsigned,
    kFloat,
    kVec2,
    kVec3,
    kTransform,
    kIntList,
    kFloatList,
    kString,
    kToken,
    kWide,
    kWideToken,
    kVector,
    kMap,
    kPair,
    kPropertyType,
    kPropertyKey,
    kTextureStream,
};

constexpr const char* kNoSerializer = "No serializer available for this type.";
constexpr const char* kPairFailed =
    "Failed to serialize property pair, most likely due to unsupported type.";

// The type a slot's values are read and written as when their own type has no encoding:
// -1 for slots whose types all have one.
int32_t PlainTypeOf(int32_t slot) {
    // The entry reader and WriteBody both ask here, so the two ends agree on the substitute type
    // without the stream naming it: a vector type that Readable refuses is stored as
    // PropertyVector.
    switch (slot) {
    case kString:
        return KRPropertyType::String;
    case kWide:
    case kWideToken:
        return KRPropertyType::UnicodeString;
    case kVector:
        return KRPropertyType::PropertyVector;
    case kMap:
        return KRPropertyType::PropertyMap;
    default:
        return -1;
    }
}

// Deletes the holder it was given.
struct HolderDeleter {
    void operator()(KRPropertyValueRef* holder) const { KRPropertyValueRef::Delete(holder); }
};
using OwnedHolder = std::unique_ptr<KRPropertyValueRef, HolderDeleter>;

bool IsTableEnum(int32_t code) {
    // The table is looked up only for codes 40002 to 40042; the map also sends 40043 and 40044 to
    // the text slot, and those two do not pass by this range.
    return code == KRPropertyType::ePropertyType ||
           (code >= 40002 && code <= 40042 && GetEnumTableForTypeCode(code) != nullptr);
}

// The code of a type name written by the writer; unknown names are refused rather than read
// as "int" (the table's answer for them), which would misread everything after.
bool TypeFromName(const std::string& name, int32_t& code) {
    code = PropertyTypeFromName(name.c_str());
    // The way back from code to name exposes the fallback: an unknown name gives the code of
    // "int", whose name differs from the text, while a real "int" matches.
    return std::strcmp(PropertyTypeName(code), name.c_str()) == 0;
}

KRPropertyValueRef* Wrap(KRPropertyValue* value) {
    return value != nullptr ? KRPropertyValueRef::Make(value) : nullptr;
}

// A holder that holds nothing counts as no value.
KRPropertyValueRef* Checked(KRPropertyValueRef* holder) {
    if (holder != nullptr && !holder->HasValue()) {
        KRPropertyValueRef::Delete(holder);
        return nullptr;
    }
    return holder;
}

template <class V, class P>
KRPropertyValueRef* MakeValue(P payload) {
    return Wrap(new (std::nothrow) V(std::move(payload)));
}

bool ReadFloats(BinaryStreamReader& reader, float* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (!reader.ReadFloat(out[i])) {
            return false;
        }
    }
    return true;
}

// A count that the bytes left can hold at itemBytes each.
bool ReadCount(BinaryStreamReader& reader, uint32_t itemBytes, int32_t& count) {
    // The product is taken in 64 bits, since a count of 0x40000000 at 4 bytes would wrap to 0 in
    // 32 bits and pass the check.
    return reader.ReadInt32(count) && count >= 0 &&
           reader.Expect(static_cast<uint64_t>(count) * itemBytes);
}

KRPropertyValueRef* ReadScalar(const ValueReaderRegistry& /*registry*/, BinaryStreamReader& reader,
                               int32_t typeCode, int32_t /*depth*/) {
    switch (typeCode) {
    case KRPropertyType::Bool: {
        bool value = false;
        return reader.ReadBool(value) ? MakeValue<BoolPropertyValue>(value) : nullptr;
    }
    case KRPropertyType::Int: {
        int32_t value = 0;
        return reader.ReadInt32(value) ? MakeValue<IntPropertyValue>(value) : nullptr;
    }
    case KRPropertyType::UnsignedInt: {
        uint32_t value = 0;
        return reader.ReadUInt32(value) ? MakeValue<UnsignedIntPropertyValue>(value) : nullptr;
    }
    case KRPropertyType::Float: {
        float value = 0.0f;
        return reader.ReadFloat(value) ? MakeValue<FloatPropertyValue>(value) : nullptr;
    }
    default:
        return nullptr;
    }
}

KRPropertyValueRef* ReadFloatGroup(const ValueReaderRegistry& /*registry*/,
                                   BinaryStreamReader& reader, int32_t typeCode,
                                   int32_t /*depth*/) {
    float values[16] = {};
    if (typeCode == KRPropertyType::Vector2) {
        return ReadFloats(reader, values, 2)
                   ? MakeValue<Vector2PropertyValue>(Vector2(values[0], values[1]))
                   : nullptr;
    }
    if (typeCode == KRPropertyType::Vector3) {
        return ReadFloats(reader, values, 3)
                   ? MakeValue<Vector3PropertyValue>(Vector3(values[0], values[1], values[2]))
                   : nullptr;
    }
    return ReadFloats(reader, values, 16) ? MakeValue<TransformPropertyValue>(Matrix44(values))
                                          : nullptr;
}

KRPropertyValueRef* ReadList(const ValueReaderRegistry& registry, BinaryStreamReader& reader,
                             int32_t typeCode, int32_t /*depth*/) {
    int32_t count = 0;
    // Both checks come before the list is allocated: 1000 items need 4000 bytes left in the stream
    // and take 4000 from the budget.
    if (!ReadCount(reader, 4, count) || !registry.Charge(static_cast<uint64_t>(count) * 4)) {
        return nullptr;
    }
    if (typeCode == KRPropertyType::IntList) {
        std::vector<int32_t> list(static_cast<size_t>(count));
        for (int32_t& item : list) {
            if (!reader.ReadInt32(item)) {
                return nullptr;
            }
        }
        return MakeValue<IntListPropertyValue>(std::move(list));
    }
    std::vector<float> list(static_cast<size_t>(count));
    if (!ReadFloats(reader, list.data(), count)) {
        return nullptr;
    }
    return MakeValue<FloatListPropertyValue>(std::move(list));
}

KRPropertyValueRef* ReadEnumByName(int32_t typeCode, const std::string& name) {
    std::unique_ptr<IPropertyValueConverter> converter(NewEnumValueConverter(typeCode));
    // The name travels to the converter inside a temporary string value, which is deleted after
    // the conversion whether or not it worked. A type without a converter gives null.
    KRPropertyValueRef* source = NewStringPropertyValue(KRString(name.c_str()));
    KRPropertyValueRef* converted =
        converter != nullptr && source != nullptr ? converter->Convert(0, source) : nullptr;
    KRPropertyValueRef::Delete(source);
    return Checked(converted);
}

KRPropertyValueRef* ReadText(const ValueReaderRegistry& registry, BinaryStreamReader& reader,
                             int32_t typeCode, int32_t /*depth*/) {
    std::string text;
    if (!reader.ReadString(text) || !registry.Charge(text.size())) {
        return nullptr;
    }
    switch (typeCode) {
    // The string is made from the data and its length; the tokens below are made from the C
    // string, so they end at the first zero character.
    case KRPropertyType::String:
        return Checked(
            NewStringPropertyValue(KRString(text.data(), static_cast<uint32_t>(text.size()))));
    case KRPropertyType::StringToken:
        return Checked(MakeTokenValue(StringToken(text.c_str())));
    case KRPropertyType::Identifier:
        return Checked(MakeStringTokenValue(StringToken(text.c_str())));
    case KRPropertyType::PropertyKey:
        return Checked(MakePropertyKeyValue(StringToken(text.c_str())));
    default:
        // Enums are stored by name, so renumbering a table leaves stored maps readable while
        // renaming an entry does not.
        return ReadEnumByName(typeCode, text);
    }
}

KRPropertyValueRef* ReadWide(const ValueReaderRegistry& registry, BinaryStreamReader& reader,
                             int32_t typeCode, int32_t /*depth*/) {
    std::u16string text;
    if (!reader.ReadWideString(text) || !registry.Charge(2 * text.size())) {
        return nullptr;
    }
    if (typeCode == KRPropertyType::UnicodeString) {
        return Checked(NewUnicodeStringPropertyValue(
            KRUnicodeString(text.data(), static_cast<uint32_t>(text.size()))));
    }
    const UnicodeStringToken token(text.c_str());
    if (typeCode == KRPropertyType::Resource) {
        return Checked(MakeSharedObjectValue(token));
    }
    return Checked(MakeHeldObjectValue(token));
}

KRPropertyValueRef* ReadTyped(const ValueReaderRegistry& registry, BinaryStreamReader& reader,
                              int32_t depth, int32_t& typeCode) {
    std::string name;
    // The type name comes before the value, the form used for both halves of a pair and for
    // elements of a vector of mixed types. Through typeCode the caller learns which type was read.
    if (!reader.ReadString(name) || !TypeFromName(name, typeCode)) {
        return nullptr;
    }
    return registry.Read(reader, typeCode, depth);
}

KRPropertyValueRef* ReadVector(const ValueReaderRegistry& registry, BinaryStreamReader& reader,
                               int32_t /*typeCode*/, int32_t depth) {
    int32_t count = 0;
    // Every element takes at least one byte.
    if (!ReadCount(reader, 1, count)) {
        return nullptr;
    }
    KRIntrusivePointer<KRPropertyVector> vector(new (std::nothrow) KRPropertyVector());
    if (!vector) {
        return nullptr;
    }
    // An empty vector ends after its count: the writer puts out neither the uniform flag nor a
    // type name for it.
    if (count > 0) {
        bool uniform = false;
        if (!reader.ReadBool(uniform)) {
            return nullptr;
        }
        int32_t elementType = 0;
        std::string name;
        // A uniform vector names its type once, here, and elementType then stays the same through
        // the loop; otherwise ReadTyped sets it anew for each element before AppendValue uses it.
        if (uniform && (!reader.ReadString(name) || !TypeFromName(name, elementType))) {
            return nullptr;
        }
        for (int32_t i = 0; i < count; ++i) {
            KRPropertyValueRef* element = uniform
                                              ? registry.Read(reader, elementType, depth + 1)
                                              : ReadTyped(registry, reader, depth + 1, elementType);
            if (element == nullptr) {
                return nullptr;
            }
            vector->AppendValue(elementType, element);
        }
    }
    return Checked(MakeRefCountedValue(vector.Get()));
}

KRPropertyValueRef* ReadMap(const ValueReaderRegistry& registry, BinaryStreamReader& reader,
                            int32_t /*typeCode*/, int32_t depth) {
    const ValueReaderRegistry::IEntryReader* entries = registry.GetEntryReader();
    // The map object is paid for before it is made, on top of the value's own charge, so many tiny
    // nested maps still use up the budget.
    if (!registry.Charge(ValueReaderRegistry::kMapCharge)) {
        return nullptr;
    }
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    // The registry hands the body to the entry reader, which reads its values through the registry
    // again. This circle is what nests maps, and depth + 1 is what ends it.
    if (entries == nullptr || !map || !entries->ReadBody(reader, *map, depth + 1)) {
        return nullptr;
    }
    return Checked(MakeRefObjectValue(map.Get()));
}

KRPropertyValueRef* ReadPair(const ValueReaderRegistry& registry, BinaryStreamReader& reader,
                             int32_t /*typeCode*/, int32_t depth) {
    int32_t firstType = 0;
    KRPropertyValueRef* first = ReadTyped(registry, reader, depth + 1, firstType);
    if (first == nullptr) {
        return nullptr;
    }
    int32_t secondType = 0;
    KRPropertyValueRef* second = ReadTyped(registry, reader, depth + 1, secondType);
    // Until the pair exists nothing else owns the first holder, so each early exit has to delete
    // it.
    if (second == nullptr) {
        KRPropertyValueRef::Delete(first);
        return nullptr;
    }
    auto* pair = new (std::nothrow) PropertyPairValue(firstType, first, secondType, second);
    if (pair == nullptr) {
        KRPropertyValueRef::Delete(first);
        KRPropertyValueRef::Delete(second);
        return nullptr;
    }
    KRIntrusivePointer<PropertyPairValue> hold(pair);
    return Checked(PropertyPairValue::Wrap(pair));
}

// An image with no texels on one side but billions of rows or columns on the other holds
// nothing, yet writing it walks every row; such a stream is refused.
bool SoundTextureSize(const ITexelSource& image) {
    // 0 by 0 and 4 by 4 pass, 0 by 5 does not. The reader and CanWrite both ask this, so a texture
    // whose size would be refused on reading is not written.
    return (image.GetWidth() == 0) == (image.GetHeight() == 0);
}

KRPropertyValueRef* ReadTextureStream(const ValueReaderRegistry& registry,
                                      BinaryStreamReader& reader, int32_t /*typeCode*/,
                                      int32_t /*depth*/) {
    uint32_t length = 0;
    // The length comes from the stream, so it is held against the bytes left and the budget before
    // a buffer of that size is made.
    if (!reader.ReadUInt32(length) || !reader.Expect(length) || !registry.Charge(length)) {
        return nullptr;
    }
    std::vector<uint8_t> bytes(length);
    if (!reader.ReadRaw(bytes.data(), length)) {
        return nullptr;
    }
    TextureStreamImage* image = TextureStreamCodec::Read(bytes.data(), length);
    if (image == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<KRURefCounted> hold(image);
    if (!SoundTextureSize(*image)) {
        return nullptr;
    }
    return Checked(MakeTextureRefValue(image));
}

// Whether the slot's reader can make a value of exactly this type code.
bool Readable(int32_t slot, int32_t typeCode) {
    // A slot alone is not enough, as codes with no encoding of their own share slots with codes
    // that have one. Codes 13, 18 and 30002 to 30004 all map to kVector, but only PropertyVector
    // itself passes; the others need the plain form. The reader's Find, the writer's Find and
    // CanWrite all ask here, which keeps both directions in step.
    switch (slot) {
    case kString:
        return typeCode == KRPropertyType::String || typeCode == KRPropertyType::Identifier ||
               IsTableEnum(typeCode);
    case kWide:
        return typeCode == KRPropertyType::UnicodeString || typeCode == KRPropertyType::Resource;
    case kVector:
        return typeCode == KRPropertyType::PropertyVector;
    case kMap:
        return typeCode == KRPropertyType::PropertyMap || typeCode == KRPropertyType::XMLRef;
    case kPropertyType:
        return IsTableEnum(typeCode);
    // Needs its own case, because the default answers true.
    case TypeSlotMap::kNoSlot:
        return false;
    default:
        return true;
    }
}

const KRPropertyValue* ValueOf(const KRPropertyValueRef* holder) {
    return holder != nullptr ? holder->GetValue() : nullptr;
}

// The entries of a container that can be walked, in its own order.
class EntryCollector final : public IKRPropertyVisitor {
public:
    // The value pointer leads into the visited container, so entries are good only while that
    // container is left unchanged.
    struct Entry {
        StringToken key;
        const KRPropertyValue* value;
    };
    void Visit(const StringToken& key, int32_t /*typeCode*/, KRPropertyValueRef* holder) override {
        if (const KRPropertyValue* value = ValueOf(holder)) {
            entries.push_back({key, value});
        }
    }
    std::vector<Entry> entries;
};

bool TokenText(const StringToken& token, BinaryStreamWriter& writer) {
    const char* text = token.CStr();
    return writer.WriteString(text, static_cast<uint32_t>(std::strlen(text)));
}

// The name a table-backed enum value is written as; false for a number the table lacks.
bool TableEnumName(const KRPropertyValue& value, int32_t typeCode, StringToken& name) {
    const int32_t* number = PayloadAs<IntPropertyValue>(&value);
    const EnumNameTable* table = GetEnumTableForTypeCode(typeCode);
    if (number == nullptr || table == nullptr) {
        return false;
    }
    name = EnumNameByValue(*number, *table);
    return !name.IsEmpty();
}

} // namespace

TypeSlotMap::TypeSlotMap() {
    // The numbers here have to agree with the KRPropertyType constants that Readable and the
    // readers compare against. Several codes can share a slot, as 6, 50002 and 50003 share kWide.
    const std::pair<int32_t, int32_t> fixed[] = {
        {3, kBool},          {0, kInt},          {1, kUnsigned},       {2, kFloat},
        {7, kVec2},          {8, kVec3},         {11, kTransform},     {21, kIntList},
        {20, kFloatList},    {4, kString},       {5, kToken},          {6, kWide},
        {50002, kWide},      {50003, kWide},     {10, kWideToken},     {18, kVector},
        {13, kVector},       {16, kMap},         {17, kMap},           {19, kPair},
        {14, kPropertyType}, {15, kPropertyKey}, {24, kTextureStream},
    };
    for (const auto& [code, slot] : fixed) {
        m_slots[code] = slot;
    }
    // A place in the map does not make a code readable; Readable decides that, and the ones it
    // refuses may still travel in the plain form of their slot. That is why whole ranges can be
    // entered here, whatever their members support.
    for (int32_t code = 40002; code <= 40044; ++code) {
        m_slots[code] = kString;
    }
    for (int32_t code = 30002; code <= 30004; ++code) {
        m_slots[code] = kVector;
    }
    for (int32_t code = 10002; code <= 10006; ++code) {
        m_slots[code] = kMap;
    }
    for (int32_t code = 12002; code <= 12008; ++code) {
        m_slots[code] = kMap;
    }
    for (int32_t code = 20002; code <= 20004; ++code) {
        m_slots[code] = kMap;
    }
}

int32_t TypeSlotMap::SlotOf(int32_t typeCode) const {
    // For a code outside the map, kNoSlot makes Readable false and PlainTypeOf -1, so an entry of
    // that type is refused on reading and left out on writing.
    const auto it = m_slots.find(typeCode);
    return it == m_slots.end() ? kNoSlot : it->second;
}

ValueReaderRegistry::Reader ValueReaderRegistry::Find(int32_t typeCode) const {
    const int32_t slot = m_slots.SlotOf(typeCode);
    // Null means no encoding of its own for this exact type, which ReadEntry takes as the sign to
    // try the plain form.
    if (!Readable(slot, typeCode)) {
        return nullptr;
    }
    switch (slot) {
    case kBool:
    case kInt:
    case kUnsigned:
    case kFloat:
        return &ReadScalar;
    case kVec2:
    case kVec3:
    case kTransform:
        return &ReadFloatGroup;
    case kIntList:
    case kFloatList:
        return &ReadList;
    case kString:
    case kToken:
    case kPropertyType:
    case kPropertyKey:
        return &ReadText;
    case kWide:
    case kWideToken:
        return &ReadWide;
    case kVector:
        return &ReadVector;
    case kMap:
        return &ReadMap;
    case kPair:
        return &ReadPair;
    case kTextureStream:
        return &ReadTextureStream;
    default:
        return nullptr;
    }
}

KRPropertyValueRef* ValueReaderRegistry::Read(BinaryStreamReader& reader, int32_t typeCode,
                                              int32_t depth) const {
    const Reader read = Find(typeCode);
    // The charge comes last, so a refused type or depth costs nothing. Nested values pass through
    // this gate too, which bounds the recursion: a value at depth kMaxBinaryMapDepth is still
    // read, one deeper is not.
    if (read == nullptr || depth > kMaxBinaryMapDepth || reader.Failed() || !Charge(kValueCharge)) {
        return nullptr;
    }
    return read(*this, reader, typeCode, depth);
}

bool ValueReaderRegistry::Charge(uint64_t bytes) const {
    // Once a charge fails, the flag makes later small ones fail too. With 100 left, 60 passes and
    // leaves 40, 50 fails, and then even 10 is refused. Comparing before subtracting keeps the
    // unsigned budget from wrapping.
    if (m_overBudget || bytes > m_budget) {
        m_overBudget = true;
        return false;
    }
    m_budget -= bytes;
    return true;
}

PropertyMapEntryReader::PropertyMapEntryReader(const PropertyKeySchema& schema,
                                               const ValueReaderRegistry& values,
                                               const PropertyRegistrationLookup* factories)
    : m_schema(schema), m_values(values), m_factories(factories) {}

bool PropertyMapEntryReader::ReadEntry(BinaryStreamReader& reader, IKRPropertyContainer& map,
                                       int32_t depth) const {
    std::string keyText;
    if (!reader.ReadString(keyText)) {
        return false;
    }
    const StringToken key(keyText.c_str());
    const int32_t* typeCode = m_schema.Find(key);
    // An entry carries neither its type nor its size, so a key the schema lacks cannot be stepped
    // over, and the whole body fails.
    if (typeCode == nullptr) {
        return false;
    }
    const int32_t plainType = PlainTypeOf(m_values.SlotOf(*typeCode));
    // Inside a plain value the entries stay plain (names stay text): its factory converts
    // them with it, as it converts what the XML reader gives.
    const bool keepPlain = m_plainNesting > 0 && plainType >= 0 && plainType != *typeCode;
    if (keepPlain || m_values.Find(*typeCode) == nullptr) {
        // Factories are looked up only at the outermost plain value; inside it the lookup stays
        // null, and that outer factory gets the whole plain value with its nested entries.
        const IPropertyValueFactory* factory =
            m_factories != nullptr && m_plainNesting == 0 ? m_factories->FindForKey(key) : nullptr;
        if (plainType < 0 || (factory == nullptr && m_plainNesting == 0)) {
            return false;
        }
        // A counter and not a flag, because the read can come back here for entries of a nested
        // plain map. It is lowered before the factory runs and before the failure return, so a
        // failed read does not leave later entries plain.
        ++m_plainNesting;
        OwnedHolder plain(m_values.Read(reader, plainType, depth));
        --m_plainNesting;
        if (plain == nullptr) {
            return false;
        }
        if (factory == nullptr) {
            map.Set(key, plain.release());
        } else if (KRPropertyValueRef* made = Checked(factory->CreateFromPlain(*plain))) {
            map.Set(key, made);
        }
        // A factory that makes nothing leaves the key unset, yet the entry counts as read: its
        // bytes are used up and the next key follows.
        return true;
    }
    KRPropertyValueRef* holder = m_values.Read(reader, *typeCode, depth);
    if (holder == nullptr) {
        return false;
    }
    map.Set(key, holder);
    return true;
}

bool PropertyMapEntryReader::ReadBody(BinaryStreamReader& reader, IKRPropertyContainer& map,
                                      int32_t depth) const {
    if (depth > kMaxBinaryMapDepth) {
        return false;
    }
    // A count of 100 needs 500 bytes left and is charged 100 times kEntryCharge before Reserve
    // makes room, so a wrong count is turned down without a large allocation.
    int32_t count = 0;
    // An entry is at least its key's length and one byte of value.
    if (!ReadCount(reader, 5, count) ||
        !m_values.Charge(static_cast<uint64_t>(count) * ValueReaderRegistry::kEntryCharge)) {
        return false;
    }
    map.Reserve(count);
    for (int32_t i = 0; i < count; ++i) {
        // Entries set before the failure stay in the map, so a caller has to drop the map on
        // false, as ReadMap and LoadFromBinaryReader do.
        if (!ReadEntry(reader, map, depth)) {
            return false;
        }
    }
    return true;
}

ValueWriterRegistry::ValueWriterRegistry(const TypeSlotMap& slots, const PropertyKeySchema& schema,
                                         IErrorSink* errors,
                                         const PropertyRegistrationLookup* plainForms)
    : m_slots(slots), m_schema(schema), m_errors(errors), m_plainForms(plainForms) {}

void ValueWriterRegistry::Report(const char* text) const {
    if (m_errors != nullptr) {
        m_errors->Report(text);
    }
}

bool ValueWriterRegistry::EnumName(const KRPropertyValue& value, int32_t typeCode,
                                   StringToken& name) const {
    // A factory registered for the type has the first say; the table is asked only when there is
    // none or its plain form is not a string. An empty string ends in false without asking the
    // table.
    const IPropertyValueFactory* factory =
        m_plainForms != nullptr ? m_plainForms->GetFactories().Find(typeCode) : nullptr;
    if (factory != nullptr) {
        const OwnedHolder plain(factory->MakePlain(value));
        if (const KRString* text = PayloadAs<StringPropertyValue>(ValueOf(plain.get()))) {
            name = StringToken(text->CStr());
            return !name.IsEmpty();
        }
    }
    return TableEnumName(value, typeCode, name);
}

bool ValueWriterRegistry::Find(const StringToken& key, int32_t& typeCode) const {
    // False covers both a key the schema lacks and a type with no encoding of its own; WriteBody
    // asks the schema again to tell them apart.
    const int32_t* code = m_schema.Find(key);
    if (code == nullptr || !Readable(m_slots.SlotOf(*code), *code)) {
        return false;
    }
    typeCode = *code;
    return true;
}

bool ValueWriterRegistry::CanWrite(const KRPropertyValue& value, int32_t typeCode,
                                   int32_t depth) const {
    // Write dereferences most payloads without testing them, so a value may be written only after
    // this said yes for the same value, type and depth. The schema's type for a key says nothing
    // about the class of the value stored under it, which is what the payload tests find out.
    const int32_t slot = m_slots.SlotOf(typeCode);
    if (depth > kMaxBinaryMapDepth || !Readable(slot, typeCode)) {
        return false;
    }
    switch (slot) {
    case kBool:
        return PayloadAs<BoolPropertyValue>(&value) != nullptr;
    case kInt:
        return PayloadAs<IntPropertyValue>(&value) != nullptr;
    case kUnsigned:
        return PayloadAs<UnsignedIntPropertyValue>(&value) != nullptr;
    case kFloat:
        return PayloadAs<FloatPropertyValue>(&value) != nullptr;
    case kVec2:
        return PayloadAs<Vector2PropertyValue>(&value) != nullptr;
    case kVec3:
        return PayloadAs<Vector3PropertyValue>(&value) != nullptr;
    case kTransform:
        return PayloadAs<TransformPropertyValue>(&value) != nullptr;
    case kIntList:
        return PayloadAs<IntListPropertyValue>(&value) != nullptr;
    case kFloatList:
        return PayloadAs<FloatListPropertyValue>(&value) != nullptr;
    case kString:
    case kPropertyType: {
        if (typeCode == KRPropertyType::String) {
            return PayloadAs<StringPropertyValue>(&value) != nullptr;
        }
        if (typeCode == KRPropertyType::Identifier) {
            return PayloadAs<StringTokenValue>(&value) != nullptr;
        }
        StringToken name;
        return EnumName(value, typeCode, name);
    }
    case kToken:
    case kPropertyKey:
        return PayloadAs<StringTokenValue>(&value) != nullptr;
    case kWide:
        if (typeCode == KRPropertyType::UnicodeString) {
            return PayloadAs<UnicodeStringValue>(&value) != nullptr;
        }
        return PayloadAs<UnicodeStringTokenPropertyValue>(&value) != nullptr;
    case kWideToken:
        return PayloadAs<UnicodeStringTokenPropertyValue>(&value) != nullptr;
    case kMap: {
        // The nested body sits one level deeper than the value.
        const auto* map = dynamic_cast<const MapPropertyValue*>(&value);
        // The map's entries are not checked here, since its own WriteBody leaves out those it
        // cannot write.
        return depth < kMaxBinaryMapDepth && map != nullptr && map->Get() != nullptr &&
               dynamic_cast<IKRPropertyVisitable*>(map->Get()) != nullptr;
    }
    case kVector: {
        const auto* vector = dynamic_cast<const VectorPropertyValue*>(&value);
        if (vector == nullptr || vector->Get() == nullptr) {
            return false;
        }
        const KRPropertyVector& elements = *vector->Get();
        // A vector is accepted whole or not at all: one element without a value or a writer
        // refuses all of it. The stored elements have no keys, so leaving one out would shift
        // those after it.
        for (const KRPropertyVectorElement* element = elements.Begin(); element != elements.End();
             ++element) {
            const KRPropertyValue* item = ValueOf(element->holder);
            if (item == nullptr || !CanWrite(*item, element->typeCode, depth + 1)) {
                Report(kNoSerializer);
                return false;
            }
        }
        return true;
    }
    case kPair: {
        const auto* pairValue = dynamic_cast<const PairPropertyValue*>(&value);
        const PropertyPairValue* pair = pairValue != nullptr ? pairValue->Get() : nullptr;
        if (pair == nullptr) {
            return false;
        }
        const KRPropertyValue* first = ValueOf(pair->First());
        const KRPropertyValue* second = ValueOf(pair->Second());
        if (first == nullptr || second == nullptr ||
            !CanWrite(*first, *pair->FirstType(), depth + 1) ||
            !CanWrite(*second, *pair->SecondType(), depth + 1)) {
            Report(kPairFailed);
            return false;
        }
        return true;
    }
    case kTextureStream: {
        const auto* texture = dynamic_cast<const TexturePropertyValue*>(&value);
        // The property holds a counted object of some class, so it has to prove to be a texel
        // source that can stream; the size test is the one ReadTextureStream makes.
        auto* source = texture != nullptr
                           ? dynamic_cast<ITexelSource*>(texture->Get<KRURefCounted>())
                           : nullptr;
        return source != nullptr && source->CanStream() && SoundTextureSize(*source);
    }
    default:
        return false;
    }
}

bool ValueWriterRegistry::Write(BinaryStreamWriter& writer, const KRPropertyValue& value,
                                int32_t typeCode, int32_t depth) const {
    switch (m_slots.SlotOf(typeCode)) {
    case kBool:
        return writer.WriteBool(*PayloadAs<BoolPropertyValue>(&value));
    case kInt:
        return writer.WriteInt32(*PayloadAs<IntPropertyValue>(&value));
    case kUnsigned:
        return writer.WriteUInt32(*PayloadAs<UnsignedIntPropertyValue>(&value));
    case kFloat:
        return writer.WriteFloat(*PayloadAs<FloatPropertyValue>(&value));
    case kVec2: {
        const Vector2& v = *PayloadAs<Vector2PropertyValue>(&value);
        return writer.WriteFloat(v.x) && writer.WriteFloat(v.y);
    }
    case kVec3: {
        const Vector3& v = *PayloadAs<Vector3PropertyValue>(&value);
        return writer.WriteFloat(v.x) && writer.WriteFloat(v.y) && writer.WriteFloat(v.z);
    }
    case kTransform: {
        const Matrix44& m = *PayloadAs<TransformPropertyValue>(&value);
        // Index i runs through the second coordinate first: i = 6 is At(1, 2). ReadFloatGroup
        // takes the sixteen floats in this order.
        for (int i = 0; i < 16; ++i) {
            if (!writer.WriteFloat(m.At(i / 4, i % 4))) {
                return false;
            }
        }
        return true;
    }
    case kIntList: {
        const std::vector<int32_t>& list = *PayloadAs<IntListPropertyValue>(&value);
        bool ok = writer.WriteInt32(static_cast<int32_t>(list.size()));
        for (int32_t item : list) {
            ok = ok && writer.WriteInt32(item);
        }
        return ok;
    }
    case kFloatList: {
        const std::vector<float>& list = *PayloadAs<FloatListPropertyValue>(&value);
        bool ok = writer.WriteInt32(static_cast<int32_t>(list.size()));
        for (float item : list) {
            ok = ok && writer.WriteFloat(item);
        }
        return ok;
    }
    case kString:
    case kPropertyType: {
        if (typeCode == KRPropertyType::String) {
            const KRString& text = *PayloadAs<StringPropertyValue>(&value);
            return writer.WriteString(text.CStr(), text.GetLength());
        }
        if (typeCode == KRPropertyType::Identifier) {
            return TokenText(*PayloadAs<StringTokenValue>(&value), writer);
        }
        StringToken name;
        return EnumName(value, typeCode, name) && TokenText(name, writer);
    }
    case kToken:
    case kPropertyKey:
        return TokenText(*PayloadAs<StringTokenValue>(&value), writer);
    case kWide:
    case kWideToken: {
        if (typeCode == KRPropertyType::UnicodeString) {
            const KRUnicodeString& text = *PayloadAs<UnicodeStringValue>(&value);
            return writer.WriteWideString(text.CStr(), text.GetLength());
        }
        const UnicodeStringToken& token = *PayloadAs<UnicodeStringTokenPropertyValue>(&value);
        const std::u16string text(token.CStr());
        return writer.WriteWideString(text);
    }
    case kMap:
        return WriteBody(writer, *dynamic_cast<const MapPropertyValue&>(value).Get(), depth + 1);
    case kVector: {
        KRPropertyVector& vector = *dynamic_cast<const VectorPropertyValue&>(value).Get();
        const int32_t count = vector.Count();
        if (!writer.WriteInt32(count)) {
            return false;
        }
        // The stream of an empty vector stops at the zero count; ElementAt(0) below needs at least
        // one element.
        if (count == 0) {
            return true;
        }
        const int32_t firstType = vector.ElementAt(0)->typeCode;
        bool uniform = true;
        for (const KRPropertyVectorElement* element = vector.Begin(); element != vector.End();
             ++element) {
            uniform = uniform && element->typeCode == firstType;
        }
        // Three floats give the count 3, the flag true, the name of the float type once and then
        // three values; with an int among them the flag is false and each value has its own type
        // name before it.
        bool ok = writer.WriteBool(uniform);
        if (uniform) {
            ok = ok && writer.WriteString(PropertyTypeName(firstType));
        }
        for (const KRPropertyVectorElement* element = vector.Begin(); element != vector.End();
             ++element) {
            if (!uniform) {
                ok = ok && writer.WriteString(PropertyTypeName(element->typeCode));
            }
            ok = ok && Write(writer, *element->holder->GetValue(), element->typeCode, depth + 1);
        }
        return ok;
    }
    case kPair: {
        const PropertyPairValue& pair = *dynamic_cast<const PairPropertyValue&>(value).Get();
        return writer.WriteString(PropertyTypeName(*pair.FirstType())) &&
               Write(writer, *pair.First()->GetValue(), *pair.FirstType(), depth + 1) &&
               writer.WriteString(PropertyTypeName(*pair.SecondType())) &&
               Write(writer, *pair.Second()->GetValue(), *pair.SecondType(), depth + 1);
    }
    case kTextureStream: {
        const auto& texture = dynamic_cast<const TexturePropertyValue&>(value);
        auto* source = dynamic_cast<ITexelSource*>(texture.Get<KRURefCounted>());
        if (source == nullptr) {
            return false;
        }
        // The bytes are gathered first because their length goes in front of them. More than
        // 0x7FFFFFFF, 2147483647 bytes, is refused before anything of it is written.
        std::vector<uint8_t> bytes;
        TextureStreamCodec::Write(*source, bytes);
        return bytes.size() <= 0x7FFFFFFFu &&
               writer.WriteUInt32(static_cast<uint32_t>(bytes.size())) &&
               writer.WriteRaw(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    default:
        return false;
    }
}

bool ValueWriterRegistry::WriteBody(BinaryStreamWriter& writer, IKRPropertyContainer& map,
                                    int32_t depth) const {
    // A container that offers no way to walk it still gets a zero count, which stands for an empty
    // body, and false tells the caller.
    auto* visitable = dynamic_cast<IKRPropertyVisitable*>(&map);
    if (visitable == nullptr || depth > kMaxBinaryMapDepth) {
        writer.WriteInt32(0);
        return false;
    }
    // The work is done in two passes, collect and check, then write, since the count stands before
    // the entries and has to be known first.
    EntryCollector collector;
    visitable->VisitEntries(collector);

    // Only what can be written is counted, so the count always matches the entries that follow.
    struct Writable {
        const EntryCollector::Entry* entry;
        const KRPropertyValue* value;
        int32_t typeCode;
    };
    std::vector<Writable> writable;
    writable.reserve(collector.entries.size());
    // The plain forms written in place of values without an encoding, alive until written.
    std::vector<OwnedHolder> plains;
    bool whole = true;
    for (const EntryCollector::Entry& entry : collector.entries) {
        int32_t typeCode = 0;
        if (Find(entry.key, typeCode)) {
            // A type with its own encoding gets no second try in plain form: a value of the wrong
            // class is just left out and whole turns false.
            if (CanWrite(*entry.value, typeCode, depth)) {
                writable.push_back({&entry, entry.value, typeCode});
            } else {
                whole = false;
            }
            continue;
        }
        // Here the key is unknown to the schema or its type has no encoding. In the first case
        // factory is null and plainType -1, and the entry is left out; in the second it may go
        // through the factory registered for the key.
        const int32_t* schemaType = m_schema.Find(entry.key);
        const IPropertyValueFactory* factory = m_plainForms != nullptr && schemaType != nullptr
                                                   ? m_plainForms->FindForKey(entry.key)
                                                   : nullptr;
        const int32_t plainType =
            schemaType != nullptr ? PlainTypeOf(m_slots.SlotOf(*schemaType)) : -1;
        OwnedHolder plain(factory != nullptr && plainType >= 0 ? factory->MakePlain(*entry.value)
                                                               : nullptr);
        const KRPropertyValue* plainValue = ValueOf(plain.get());
        if (plainValue != nullptr && CanWrite(*plainValue, plainType, depth)) {
            // Written under the plain type, not the schema's. The stream does not say so;
            // ReadEntry comes to the same type through PlainTypeOf.
            writable.push_back({&entry, plainValue, plainType});
            // Moving the holder into the list does not move the value behind it, so the pointer
            // stored above stays good until the writing loop is done.
            plains.push_back(std::move(plain));
        } else {
            whole = false;
        }
    }
    bool ok = writer.WriteInt32(static_cast<int32_t>(writable.size()));
    for (const Writable& item : writable) {
        ok = ok && TokenText(item.entry->key, writer);
        // A nested map that left entries out is still complete; only the answer tells.
        const bool written = Write(writer, *item.value, item.typeCode, depth);
        whole = whole && written;
        ok = ok && !writer.Failed();
    }
    return ok && whole;
}

BinaryPropertyMapFormat::BinaryPropertyMapFormat(const PropertyKeySchema& schema,
                                                 const PropertyRegistrationLookup* factories)
    : m_values(m_slots), m_entries(schema, m_values, factories) {
    // The registry and the entry reader need each other: the reader gets the registry when it is
    // made, and the way back is set only here, before the first load. Without it ReadMap refuses
    // each nested map.
    m_values.SetEntryReader(&m_entries);
}

KRIntrusivePointer<IKRPropertyContainer>
BinaryPropertyMapFormat::LoadFromBinaryReader(BinaryStreamReader& reader,
                                              const UnicodeStringToken& name, int32_t /*label*/) {
    char signature[kBinaryMapSignatureLength];
    if (!reader.ReadRaw(signature, kBinaryMapSignatureLength) ||
        std::memcmp(signature, kBinaryMapSignature, kBinaryMapSignatureLength) != 0) {
        return KRIntrusivePointer<IKRPropertyContainer>();
    }
    const uint64_t size = reader.BytesRemaining();
    // The limit grows with the bytes after the signature, and the floor keeps small maps, whose
    // objects can outweigh their bytes, from being refused.
    const uint64_t budget = std::max(kBinaryMapExpansionFloor, kBinaryMapExpansion * size);
    // The budget is state of this object, so two loads running at once on it would draw on the
    // same one.
    m_values.StartBudget(budget);
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap(name));
    const bool read = map && m_entries.ReadBody(reader, *map, 0);
    // Asked before the budget is started again on the next line. That call lifts the limit, ~0ull
    // being the largest 64-bit value, on success and failure alike.
    const bool overBudget = m_values.IsOverBudget();
    m_values.StartBudget(~0ull);
    if (!read) {
        // Only a map too large in memory is reported; a short or malformed one just gives null.
        if (overBudget && m_reports != nullptr) {
            KRString narrow;
            narrow.AssignWide(name.CStr());
            char text[640];
            std::snprintf(text, sizeof text,
                          "Property map '%s' would take more than %llu bytes in memory (%llu times "
                          "its %llu bytes); it is not loaded.\n",
                          narrow.CStr(), static_cast<unsigned long long>(budget),
                          static_cast<unsigned long long>(kBinaryMapExpansion),
                          static_cast<unsigned long long>(size));
            m_reports->Write(text);
        }
        return KRIntrusivePointer<IKRPropertyContainer>();
    }
    return KRIntrusivePointer<IKRPropertyContainer>(map.Get());
}

KRIntrusivePointer<IKRPropertyContainer>
BinaryPropertyMapFormat::LoadFromReader(IKRStream& stream, uint32_t size,
                                        const UnicodeStringToken& name, int32_t label) {
    const uint32_t start = stream.Tell();
    const uint32_t length = stream.Size();
    // At position 100 of 300 with size 500, available is 200 and the reader ends at 300. Comparing
    // sizes before adding keeps start + size from wrapping, and a position past the end gives 0.
    const uint32_t available = start < length ? length - start : 0;
    BinaryStreamReader reader(stream, start + (size < available ? size : available));
    return LoadFromBinaryReader(reader, name, label);
}

KRIntrusivePointer<IKRPropertyContainer>
BinaryPropertyMapFormat::Load(IKRStream& stream, const UnicodeStringToken& name, int32_t label) {
    BinaryStreamReader reader(stream);
    return LoadFromBinaryReader(reader, name, label);
}

bool BinaryPropertyMapFormat::Accepts(IKRStream& stream) {
    const uint32_t start = stream.Tell();
    const uint32_t length = stream.Size();
    if (start > length || length - start < kBinaryMapSignatureLength) {
        return false;
    }
    char signature[kBinaryMapSignatureLength];
    const bool read =
        stream.Read(signature, kBinaryMapSignatureLength) == kBinaryMapSignatureLength;
    // Put back whatever the read gave, so that a load after this check finds the signature at the
    // same place.
    stream.Seek(static_cast<int32_t>(start), IKRStream::kSeekBegin);
    return read && std::memcmp(signature, kBinaryMapSignature, kBinaryMapSignatureLength) == 0;
}

BinaryPropertyMapWriter::BinaryPropertyMapWriter(const PropertyKeySchema& schema,
                                                 IErrorSink* errors, const ByteOrderService* order,
                                                 const PropertyRegistrationLookup* plainForms)
    : m_values(m_slots, schema, errors, plainForms), m_order(order) {}

bool BinaryPropertyMapWriter::Write(IKRPropertyContainer* map, IKRStream& stream) const {
    if (map == nullptr) {
        return false;
    }
    BinaryStreamWriter writer(stream, m_order);
    if (!writer.WriteRaw(kBinaryMapSignature, kBinaryMapSignatureLength)) {
        return false;
    }
    const bool whole = m_values.WriteBody(writer, *map, 0);
    // False also when entries were left out, although the signature and other entries may be in
    // the stream by then.
    return whole && !writer.Failed();
}
