/*
 * Property maps are written to bytes, read back and compared, and hand-built byte strings pin down
 * the layout and the answers to damaged data. A map is a signature, a count and its entries; an
 * entry is a key and a bare value without a type, so the schema that reader and writer share has
 * to supply the type from the key. Types without an encoding go through value factories as a plain
 * value. The tests also cover the limits on nesting and on the memory a file may expand to.
 */
#include "resources/binary/BinaryPropertyMap.h"

#include "ByteVectorStream.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"
#include "properties/PropertyValues.h"
#include "properties/enums/EnumValueConverter.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/xml/IErrorSink.h"
#include "properties/xml/TextureStreamCodec.h"
#include "resources/system/PropertyFactoryRegistration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class RecordingSink final : public IErrorSink {
public:
    void Report(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

KRPropertyValueRef* Holder(KRPropertyValue* value) {
    return KRPropertyValueRef::Make(value);
}

// Enum values are made from their names by the converter for the type code. The string holder is
// only its input and is deleted here; the result goes to the caller.
KRPropertyValueRef* EnumHolder(int32_t code, const char* name) {
    std::unique_ptr<IPropertyValueConverter> converter(NewEnumValueConverter(code));
    KRPropertyValueRef* source = NewStringPropertyValue(KRString(name));
    KRPropertyValueRef* out = converter->Convert(0, source);
    KRPropertyValueRef::Delete(source);
    return out;
}

// Values compare by payload; maps, vectors and pairs by what they hold.
bool Same(const KRPropertyValue* a, const KRPropertyValue* b);

// The order of the entries does not matter, since each key of the first map is looked up in the
// second. The counts are compared first, which makes walking one side enough.
bool SameMaps(IKRPropertyContainer* a, IKRPropertyContainer* b) {
    if (a == nullptr || b == nullptr || a->Count() != b->Count()) {
        return false;
    }
    auto* map = dynamic_cast<KRPropertyMap*>(a);
    for (int32_t i = 0; i < map->Count(); ++i) {
        const KRPropertyMapEntry& entry = map->Entries()[i];
        if (!Same(entry.holder->GetValue(), b->Find(entry.key)->GetValue())) {
            return false;
        }
    }
    return true;
}

// Two nulls do not count as the same, so a value missing on both sides cannot pass. Comparing the
// exact classes first tells an int from an unsigned int with the same bits, and it means the casts
// of b below cannot fail once the cast of a has succeeded.
bool Same(const KRPropertyValue* a, const KRPropertyValue* b) {
    if (a == nullptr || b == nullptr || typeid(*a) != typeid(*b)) {
        return false;
    }
    if (const auto* map = dynamic_cast<const MapPropertyValue*>(a)) {
        return SameMaps(map->Get(), dynamic_cast<const MapPropertyValue*>(b)->Get());
    }
    if (const auto* vector = dynamic_cast<const VectorPropertyValue*>(a)) {
        KRPropertyVector* x = vector->Get();
        KRPropertyVector* y = dynamic_cast<const VectorPropertyValue*>(b)->Get();
        if (x->Count() != y->Count()) {
            return false;
        }
        for (int32_t i = 0; i < x->Count(); ++i) {
            // Elements carry a type code of their own next to the value, and a round trip has to
            // keep both.
            if (x->ElementAt(i)->typeCode != y->ElementAt(i)->typeCode ||
                !Same(x->HolderAt(i)->GetValue(), y->HolderAt(i)->GetValue())) {
                return false;
            }
        }
        return true;
    }
    if (const auto* pair = dynamic_cast<const PairPropertyValue*>(a)) {
        PropertyPairValue* x = pair->Get();
        PropertyPairValue* y = dynamic_cast<const PairPropertyValue*>(b)->Get();
        return *x->FirstType() == *y->FirstType() && *x->SecondType() == *y->SecondType() &&
               Same(x->First()->GetValue(), y->First()->GetValue()) &&
               Same(x->Second()->GetValue(), y->Second()->GetValue());
    }
    return !a->NotEqual(*b);
}

// The schema is declared before the format and the writer because both are constructed from it,
// and members are built in the order of their declaration. The keys are registered afterwards, in
// the constructor's body. Each key stands for one type code, so a test picks the encoding of a
// value by the key it stores it under.
struct Codec {
    Codec() : format(schema), writer(schema, &sink) {
        const std::pair<const char*, int32_t> keys[] = {
            {"b", 3},          {"Int", 0},     {"Unsigned", 1},  {"Float", 2},   {"V2", 7},
            {"V3", 8},         {"Xf", 11},     {"Ints", 21},     {"Floats", 20}, {"Text", 4},
            {"Attach", 40003}, {"Tok", 5},     {"Ident", 40044}, {"Wide", 6},    {"Res", 50003},
            {"WideTok", 10},   {"List", 18},   {"Map", 16},      {"Pair", 19},   {"PType", 14},
            {"PKey", 15},      {"Msg", 40043}, {"Handle", 12},   {"Unit", 9},    {"Texture", 24},
        };
        for (const auto& [key, code] : keys) {
            schema.Register(key, code);
        }
    }

    // Returns the bytes even when the writer is expected to answer false, so that a test can look
    // at what a partial write left behind.
    std::vector<uint8_t> Write(IKRPropertyContainer& map, bool expectWhole = true) {
        ByteVectorStream stream;
        EXPECT_EQ(writer.Write(&map, stream), expectWhole);
        return stream.bytes;
    }
    KRIntrusivePointer<IKRPropertyContainer> Read(std::vector<uint8_t> bytes) {
        ByteVectorStream stream(std::move(bytes));
        return format.Load(stream, UnicodeStringToken(u"m"), 13);
    }

    PropertyKeySchema schema;
    RecordingSink sink;
    BinaryPropertyMapFormat format;
    BinaryPropertyMapWriter writer;
};

// The count follows the eight signature bytes as four bytes, lowest first. It is made unsigned
// before shifting so that negative counts can be written for the corrupt cases: -1 becomes four
// bytes of 0xFF.
std::vector<uint8_t> Header(int32_t count) {
    std::vector<uint8_t> out(kBinaryMapSignature, kBinaryMapSignature + 8);
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * i)));
    }
    return out;
}

// Taking ints lets a list mix characters, small numbers and values above 127 without narrowing
// errors; the low byte is what gets stored.
void Append(std::vector<uint8_t>& out, std::initializer_list<int> bytes) {
    for (int b : bytes) {
        out.push_back(static_cast<uint8_t>(b));
    }
}

// Texts are stored as a four-byte length and then the characters, with no terminator: "b" is 1, 0,
// 0, 0, 'b'. Only the lowest length byte is filled in, so this helper is for texts of up to 255
// characters.
void AppendText(std::vector<uint8_t>& out, const std::string& text) {
    Append(out, {static_cast<int>(text.size()), 0, 0, 0});
    out.insert(out.end(), text.begin(), text.end());
}

KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
}

} // namespace

TEST(BinaryPropertyMap, EmptyMapIsTheSignatureAndAZeroCount) {
    Codec codec;
    auto map = NewMap();
    const std::vector<uint8_t> bytes = codec.Write(*map);
    EXPECT_EQ(bytes, Header(0));
    EXPECT_EQ(bytes.size(), 12u);
    auto read = codec.Read(bytes);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->IsEmpty());
}

// These bytes are spelled out rather than read back, because a writer and a reader that changed
// together would still pass a round trip.
TEST(BinaryPropertyMap, ExactBytesOfABoolAndOfAUniformFloatVector) {
    Codec codec;
    auto map = NewMap();
    KRPropertyMap::SetBool(*map, StringToken("b"), true);
    std::vector<uint8_t> expected = Header(1);
    AppendText(expected, "b");
    Append(expected, {1});
    EXPECT_EQ(codec.Write(*map), expected);

    auto vectorMap = NewMap();
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (float f : {1.0f, 2.0f, -0.5f}) {
        list->AppendValue(2, Holder(new FloatPropertyValue(f)));
    }
    vectorMap->Set(StringToken("List"), MakeRefCountedValue(list.Get()));
    // A vector of one element type stores its count, a 1, the type's name once, and then the bare
    // values. The floats are little-endian: 1.0 is 0x3F800000 and is written as 0, 0, 0x80, 0x3F.
    expected = Header(1);
    AppendText(expected, "List");
    Append(expected, {3, 0, 0, 0, 1});
    AppendText(expected, "float");
    Append(expected, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0, 0xBF});
    EXPECT_EQ(codec.Write(*vectorMap), expected);
}

TEST(BinaryPropertyMap, EveryEncodedTypeReadsBackAsItsOwnClass) {
    Codec codec;
    float matrix[16];
    // Every element differs, so a swapped row or column would show.
    for (int i = 0; i < 16; ++i) {
        matrix[i] = static_cast<float>(i) * 0.5f;
    }
    KRIntrusivePointer<KRPropertyMap> nested = NewMap();
    KRPropertyMap::SetInt(*nested, StringToken("Int"), 9);
    // An int next to a map keeps this vector from being written in the uniform form, so the round
    // trip also covers elements of differing types, and a map nested in a vector.
    KRIntrusivePointer<KRPropertyVector> mixed(new KRPropertyVector());
    mixed->AppendValue(0, Holder(new IntPropertyValue(4)));
    mixed->AppendValue(16, MakeRefObjectValue(nested.Get()));
    KRIntrusivePointer<KRPropertyVector> empty(new KRPropertyVector());
    auto* pair = new PropertyPairValue(4, NewStringPropertyValue(KRString("left")), 8,
                                       Holder(new Vector3PropertyValue(Vector3(1, 2, 3))));

    struct Row {
        const char* key;
        KRPropertyValueRef* holder;
    };
    // Each value must be of the type its key is registered with in Codec; the writer leaves out
    // one that is not, and the read map would then be empty.
    const Row rows[] = {
        {"b", Holder(new BoolPropertyValue(true))},
        {"Int", Holder(new IntPropertyValue(-7))},
        {"Unsigned", Holder(new UnsignedIntPropertyValue(0xFFFFFFF0u))},
        {"Float", Holder(new FloatPropertyValue(2.5f))},
        {"V2", Holder(new Vector2PropertyValue(Vector2(1, -1)))},
        {"V3", Holder(new Vector3PropertyValue(Vector3(1, 2, 3)))},
        {"Xf", Holder(new TransformPropertyValue(Matrix44(matrix)))},
        {"Ints", NewListPropertyValue({1, -2, 3})},
        {"Floats", FloatListPropertyValue::Create({0.25f, 4.0f})},
        {"Text", NewStringPropertyValue(KRString("hello"))},
        {"Attach", EnumHolder(40003, "Entity")},
        {"Tok", MakeTokenValue(StringToken("token"))},
        {"Ident", MakeStringTokenValue(StringToken("ident"))},
        {"Wide", NewUnicodeStringPropertyValue(KRUnicodeString(u"w\u00e9de"))},
        {"Res", MakeSharedObjectValue(UnicodeStringToken(u"maps/a.xml"))},
        {"WideTok", MakeHeldObjectValue(UnicodeStringToken(u"Wide token"))},
        {"List", MakeRefCountedValue(mixed.Get())},
        {"Map", MakeRefObjectValue(nested.Get())},
        {"Pair", PropertyPairValue::Wrap(pair)},
        {"PType", EnumHolder(14, "vector3")},
        {"PKey", MakePropertyKeyValue(StringToken("Int"))},
    };
    // Every value travels in a map of its own, so that a failure points at one type. The original
    // is compared while the map it was put into is still alive.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        ASSERT_NE(row.holder, nullptr);
        auto map = NewMap();
        map->Set(StringToken(row.key), row.holder);
        auto read = codec.Read(codec.Write(*map));
        ASSERT_TRUE(read);
        ASSERT_EQ(read->Count(), 1);
        EXPECT_TRUE(Same(row.holder->GetValue(), read->Find(StringToken(row.key))->GetValue()));
    }
    // An empty vector is its count alone.
    auto map = NewMap();
    map->Set(StringToken("List"), MakeRefCountedValue(empty.Get()));
    // That makes 12 for the header, 4 + 4 for the key and 4 for the count, 24 in all: with no
    // elements there is neither the uniform mark nor a type name.
    const std::vector<uint8_t> bytes = codec.Write(*map);
    EXPECT_EQ(bytes.size(), 12u + 4 + 4 + 4);
    auto read = codec.Read(bytes);
    ASSERT_TRUE(read);
    EXPECT_TRUE(Same(map->Find(StringToken("List"))->GetValue(),
                     read->Find(StringToken("List"))->GetValue()));
}

// The image is 2 by 1 with three bytes a pixel. The pixels are taken out of the value and compared
// directly, so the test looks at the contents and not at which image object holds them.
TEST(BinaryPropertyMap, TextureStreamsKeepTheirPixels) {
    Codec codec;
    KRIntrusivePointer<TextureStreamImage> image(
        new TextureStreamImage(2, 1, {10, 20, 30, 40, 50, 60}));
    auto map = NewMap();
    map->Set(StringToken("Texture"), MakeTextureRefValue(image.Get()));
    auto read = codec.Read(codec.Write(*map));
    ASSERT_TRUE(read);
    const auto* value =
        dynamic_cast<const TexturePropertyValue*>(read->Find(StringToken("Texture"))->GetValue());
    ASSERT_NE(value, nullptr);
    const auto* pixels = dynamic_cast<TextureStreamImage*>(value->Get<KRURefCounted>());
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->GetPixels(), (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
}

TEST(BinaryPropertyMap, EntriesThatCannotBeWrittenAreLeftOutOfTheCountAndTheAnswerIsFalse) {
    // Five entries go in and one comes out. The count must be that of the entries really written,
    // since the reader takes it at its word and would run past the end looking for the others.
    Codec codec;
    auto map = NewMap();
    KRPropertyMap::SetInt(*map, StringToken("Int"), 5);
    // Not in the schema; a type without an encoding; a value of another family than its key.
    KRPropertyMap::SetInt(*map, StringToken("Stranger"), 1);
    KRPropertyMap::SetVector3(*map, StringToken("Unit"), Vector3(0, 0, 1));
    map->Set(StringToken("Float"), NewStringPropertyValue(KRString("not a float")));
    // A vector holding a type without an encoding is left out whole, with the text.
    KRIntrusivePointer<KRPropertyVector> bad(new KRPropertyVector());
    // The int comes first on purpose: it can be encoded, so the vector fails only at its second
    // element, and nothing of the first may remain in the output.
    bad->AppendValue(0, Holder(new IntPropertyValue(1)));
    bad->AppendValue(9, Holder(new UnitVector3Value(Vector3(1, 0, 0))));
    map->Set(StringToken("List"), MakeRefCountedValue(bad.Get()));

    const std::vector<uint8_t> bytes = codec.Write(*map, false);
    // Only one text is reported although four entries are dropped; the other three are told by the
    // false answer alone.
    EXPECT_EQ(codec.sink.texts, std::vector<std::string>{"No serializer available for this type."});
    std::vector<uint8_t> expected = Header(1);
    AppendText(expected, "Int");
    Append(expected, {5, 0, 0, 0});
    EXPECT_EQ(bytes, expected);
    auto read = codec.Read(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Count(), 1);
}

// Without a limit the writer would follow the map into itself for ever. The result is checked by
// loading it and not with Same, which would go round the same circle.
TEST(BinaryPropertyMap, AMapThatHoldsItselfStopsAtTheDepthLimit) {
    Codec codec;
    auto map = NewMap();
    map->Set(StringToken("Map"), MakeRefObjectValue(map.Get()));
    ByteVectorStream stream;
    EXPECT_FALSE(codec.writer.Write(map.Get(), stream));
    // What was written still reads back.
    EXPECT_TRUE(codec.Read(stream.bytes));
    // The map holds a reference to itself, so it would never be freed if the entry stayed.
    map->Remove(StringToken("Map"));
}

TEST(BinaryPropertyMap, AFailingStreamFailsTheWrite) {
    Codec codec;
    auto map = NewMap();
    KRPropertyMap::SetInt(*map, StringToken("Int"), 5);
    ByteVectorStream stream;
    // The whole output would be 23 bytes: 12 for the header, 7 for the key and 4 for the value. A
    // limit of 14 falls inside the key's length, so the failure comes after the header went
    // through.
    stream.writeLimit = 14;
    EXPECT_FALSE(codec.writer.Write(map.Get(), stream));
    EXPECT_FALSE(codec.writer.Write(nullptr, stream));
}

TEST(BinaryPropertyMap, CorruptDataAnswersNullWithoutReadingPastTheEnd) {
    Codec codec;
    // Builds an outer map whose single entry is a nested map that consists of nothing but its
    // count. The count is split by hand, lowest byte first, so that negative ones can be used.
    auto nestedHeader = [](int32_t count) {
        std::vector<uint8_t> out = Header(1);
        AppendText(out, "Map");
        Append(out,
               {count & 0xFF, (count >> 8) & 0xFF, (count >> 16) & 0xFF, (count >> 24) & 0xFF});
        return out;
    };
    std::vector<uint8_t> deep = Header(1);
    // Each level adds 11 bytes, 7 for the key and 4 for the count, so little data asks for a deep
    // recursion.
    for (int i = 0; i < 100; ++i) {
        AppendText(deep, "Map");
        Append(deep, {1, 0, 0, 0});
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The signature and the counts come first. A count must be checked against the bytes that are
    // there before anything is set aside for it; 0x7FFFFFFF entries cannot fit into a file that
    // ends right after its header.
    std::vector<Case> cases = {
        {"negative count", Header(-1)},
        {"huge count", Header(0x7FFFFFFF)},
        {"count above the entries", Header(2)},
        {"nested negative count", nestedHeader(-5)},
        {"nested huge count", nestedHeader(0x10000000)},
        {"signature only", std::vector<uint8_t>(kBinaryMapSignature, kBinaryMapSignature + 8)},
        {"seven bytes", std::vector<uint8_t>(kBinaryMapSignature, kBinaryMapSignature + 7)},
        {"no signature", {'K', 'R', 'X', 'M', 'L', 0, 0, 0, 0, 0, 0, 0}},
        {"nesting beyond the limit", deep},
    };
    // An unknown key has no type, so the length of its value is unknown too. The reader cannot
    // step over it to the valid "Int" behind it, and the whole map fails.
    std::vector<uint8_t> bytes = Header(2);
    AppendText(bytes, "Stranger");
    Append(bytes, {1, 0, 0, 0});
    AppendText(bytes, "Int");
    Append(bytes, {2, 0, 0, 0});
    cases.push_back({"unknown key", bytes});
    bytes = Header(1);
    AppendText(bytes, "Msg");
    AppendText(bytes, "Hello");
    cases.push_back({"key type without a reader", bytes});
    // An int needs four bytes and the data ends after two.
    bytes = Header(1);
    AppendText(bytes, "Int");
    Append(bytes, {1, 0});
    cases.push_back({"truncated value", bytes});
    // The length of a wide text counts bytes, and its characters take two each, so 3 cannot be
    // right.
    bytes = Header(1);
    AppendText(bytes, "Wide");
    Append(bytes, {3, 0, 0, 0, 'a', 0, 'b'});
    cases.push_back({"odd wide length", bytes});
    // The count is 0x3FFFFFFF with one element behind it. At four bytes each the list would need
    // 0xFFFFFFFC bytes, a size that turns negative in a signed 32-bit number.
    bytes = Header(1);
    AppendText(bytes, "Ints");
    Append(bytes, {0xFF, 0xFF, 0xFF, 0x3F, 1, 0, 0, 0});
    cases.push_back({"list count beyond the data", bytes});
    bytes = Header(1);
    AppendText(bytes, "List");
    Append(bytes, {1, 0, 0, 0, 1});
    AppendText(bytes, "noSuchType");
    Append(bytes, {1, 0, 0, 0});
    cases.push_back({"unknown element type", bytes});
    // This type's name is known, unlike the one above, but it has no encoding, so the reader
    // cannot tell how long the twelve bytes behind it are meant to be.
    bytes = Header(1);
    AppendText(bytes, "List");
    Append(bytes, {1, 0, 0, 0, 1});
    AppendText(bytes, "unitvector3");
    Append(bytes, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    cases.push_back({"element type without a reader", bytes});
    // The 12 is the length of the stream, lowest byte first like the other lengths of the map.
    // Inside the stream the sizes have their highest byte first, which is how 0x60, 0, 0, 0 comes
    // to mean 0x60000000 rows.
    bytes = Header(1);
    AppendText(bytes, "Texture");
    // No columns and 0x60000000 rows: nothing to hold, a long walk to write.
    Append(bytes, {12, 0, 0, 0, 0xAB, 0xFD, 0, 1, 0, 0, 0, 0, 0x60, 0, 0, 0});
    cases.push_back({"texture stream with no columns and many rows", bytes});
    // This one is not added to the cases. It stays in bytes for the check after the loop, because
    // it has to load.
    bytes = Header(1);
    AppendText(bytes, "Attach");
    AppendText(bytes, "NoSuchRow");
    // One codec reads all the cases in turn, so a refused map must not disturb the next one.
    for (const Case& c : cases) {
        EXPECT_FALSE(codec.Read(c.bytes)) << c.what;
    }
    // An enum name without a row reads as the table's fallback, as in XML files.
    EXPECT_TRUE(codec.Read(bytes));
}

TEST(BinaryPropertyMap, AcceptsLooksWithoutMovingAndLoadFromReaderStaysWithinItsSize) {
    Codec codec;
    // Two bytes in front and one behind the map show that both calls work from the current
    // position and that the map need not fill the stream.
    std::vector<uint8_t> bytes = {'x', 'x'};
    const std::vector<uint8_t> map = Header(0);
    bytes.insert(bytes.end(), map.begin(), map.end());
    bytes.push_back('!');
    ByteVectorStream stream(bytes);
    stream.position = 2;
    EXPECT_TRUE(codec.format.Accepts(stream));
    EXPECT_EQ(stream.position, 2u);
    // One byte into the signature the check must fail, and it must put the position back in that
    // case too.
    stream.position = 3;
    EXPECT_FALSE(codec.format.Accepts(stream));
    EXPECT_EQ(stream.position, 3u);

    stream.position = 2;
    EXPECT_TRUE(codec.format.LoadFromReader(stream, 12, UnicodeStringToken(), 13));
    // With a size of 11 the last byte of the count is out of bounds. The stream still has that
    // byte, so only respect for the given size makes the load fail.
    stream.position = 2;
    EXPECT_FALSE(codec.format.LoadFromReader(stream, 11, UnicodeStringToken(), 13));
}

namespace {

// Values of types without an encoding, made by hand: a name becomes a token "made <name>", a
// plain map the count of its entries (the entries it was given are kept for the test), and
// an int goes out as the name "n<int>". A plain value holding "refuse" makes nothing.
class PlainFormFactory final : public IPropertyValueFactory {
public:
    KRPropertyValue* CreateValue() const override { return nullptr; }
    // A null answer means that no value can be made, which is the case for the text "refuse" and
    // for any plain value that is neither a text nor a map.
    KRPropertyValueRef* CreateFromPlain(const KRPropertyValueRef& plain) const override {
        if (const KRString* text = PayloadAs<StringPropertyValue>(plain.GetValue())) {
            if (std::strcmp(text->CStr(), "refuse") == 0) {
                return nullptr;
            }
            return MakeTokenValue(StringToken((std::string("made ") + text->CStr()).c_str()));
        }
        if (const auto* map = dynamic_cast<const MapPropertyValue*>(plain.GetValue())) {
            // Keeps a reference to the map, so the test can look at the entries after the load.
            // The member is mutable because the method is const.
            lastPlainMap.AssignFrom(map->Get());
            return Holder(new IntPropertyValue(map->Get()->Count()));
        }
        return nullptr;
    }
    // Only ints have a plain form here: 7 becomes the text "n7", and anything else gives null.
    KRPropertyValueRef* MakePlain(const KRPropertyValue& value) const override {
        const int32_t* number = PayloadAs<IntPropertyValue>(&value);
        return number != nullptr
                   ? NewStringPropertyValue(KRString(("n" + std::to_string(*number)).c_str()))
                   : nullptr;
    }
    mutable KRIntrusivePointer<IKRPropertyContainer> lastPlainMap;
};

// The lookup is built from the schema, and the format and the writer from both, so the schema and
// the lookup are declared ahead of them. The bare format shares the schema but has no factories,
// which shows what the factories add.
struct PlainFormCodec {
    PlainFormCodec()
        : factories(&schema), format(schema, &factories),
          writer(schema, &sink, nullptr, &factories), bare(schema) {
        // 40034 "InputMode" has no table; 10003 "MessageSender" is a map in its plain form.
        for (const auto& [key, code] : {std::pair{"Mode", 40034}, std::pair{"Sender", 10003},
                                        std::pair{"Int", 0}, std::pair{"Text", 4}}) {
            schema.Register(key, code);
        }
        factory = new PlainFormFactory();
        factories.GetFactories().Add(40034, factory);
        // This type gets a factory of its own, so the map it remembers can only have come from a
        // value of this type.
        factories.GetFactories().Add(10003, new PlainFormFactory());
    }
    PropertyKeySchema schema;
    RecordingSink sink;
    PropertyRegistrationLookup factories;
    BinaryPropertyMapFormat format;
    BinaryPropertyMapWriter writer;
    BinaryPropertyMapFormat bare;
    PlainFormFactory* factory = nullptr;
};

// Gives null for a key that is not there, so a test can check for a missing entry without looking
// at the holder.
const KRPropertyValue* ValueAt(IKRPropertyContainer& map, const char* key) {
    const KRPropertyValueRef* holder = map.Find(StringToken(key));
    return holder != nullptr ? holder->GetValue() : nullptr;
}

} // namespace

// Going out, the factory turns the int 7 into "n7", which is written like any other text, with
// nothing to mark it as a plain form. Coming in, the key's type leads to the same factory, which
// turns the text into the token "made n7". "Int" has an encoding and does not go near the
// factories.
TEST(BinaryPropertyMap, TypesWithoutAnEncodingGoThroughTheValueFactoriesOfTheirKeys) {
    PlainFormCodec codec;
    auto map = NewMap();
    KRPropertyMap::SetInt(*map, StringToken("Mode"), 7);
    KRPropertyMap::SetInt(*map, StringToken("Int"), 2);
    ByteVectorStream stream;
    ASSERT_TRUE(codec.writer.Write(map.Get(), stream));
    std::vector<uint8_t> expected = Header(2);
    AppendText(expected, "Mode");
    AppendText(expected, "n7");
    AppendText(expected, "Int");
    Append(expected, {2, 0, 0, 0});
    EXPECT_EQ(stream.bytes, expected);

    ByteVectorStream input(stream.bytes);
    auto read = codec.format.Load(input, UnicodeStringToken(u"m"), 13);
    ASSERT_TRUE(read);
    const StringToken* made = PayloadAs<StringTokenValue>(ValueAt(*read, "Mode"));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->CStr(), "made n7");
    // Without factories the value cannot be made and, its length unknown, the map fails.
    ByteVectorStream again(stream.bytes);
    EXPECT_FALSE(codec.bare.Load(again, UnicodeStringToken(u"m"), 13));
}

TEST(BinaryPropertyMap, APlainValueKeepsItsEntriesPlainAndOneThatMakesNothingIsLeftOut) {
    PlainFormCodec codec;
    std::vector<uint8_t> bytes = Header(3);
    // "Sender": a plain map whose "Mode" stays a name for the sender's own factory.
    AppendText(bytes, "Sender");
    Append(bytes, {2, 0, 0, 0});
    AppendText(bytes, "Mode");
    AppendText(bytes, "KRIM_GROOM");
    AppendText(bytes, "Int");
    Append(bytes, {9, 0, 0, 0});
    AppendText(bytes, "Mode");
    AppendText(bytes, "refuse");
    AppendText(bytes, "Text");
    AppendText(bytes, "after");
    ByteVectorStream stream(bytes);
    auto read = codec.format.Load(stream, UnicodeStringToken(u"m"), 13);
    ASSERT_TRUE(read);
    // The header announces three entries and two are kept. The refused value had been read in full
    // before the factory turned it down, so the reader knows where the next entry starts; "Text"
    // arriving whole proves it.
    EXPECT_EQ(read->Count(), 2);
    const int32_t* count = PayloadAs<IntPropertyValue>(ValueAt(*read, "Sender"));
    ASSERT_NE(count, nullptr);
    // The factory answers with the number of entries it was given, so 2 means that it saw the
    // nested map complete.
    EXPECT_EQ(*count, 2);
    EXPECT_EQ(ValueAt(*read, "Mode"), nullptr);
    const KRString* text = PayloadAs<StringPropertyValue>(ValueAt(*read, "Text"));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->CStr(), "after");

    auto* factory =
        dynamic_cast<const PlainFormFactory*>(codec.factories.GetFactories().Find(10003));
    ASSERT_NE(factory, nullptr);
    ASSERT_TRUE(factory->lastPlainMap);
    // Had the inner "Mode" gone through its own factory, it would now be a token "made
    // KRIM_GROOM", and asking for a string would give null.
    const KRString* name = PayloadAs<StringPropertyValue>(ValueAt(*factory->lastPlainMap, "Mode"));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->CStr(), "KRIM_GROOM");
}

TEST(BinaryPropertyMap, AFileExpandsOnlySoFarAndSaysSo) {
    class Reports final : public IMemoryReportSink {
    public:
        void Write(const char* text) override { texts.emplace_back(text); }
        void EndLine() override {}
        std::vector<std::string> texts;
    };
    Codec codec;
    Reports reports;
    // The sink is set before the first load, since the refusals are told through it and the load
    // itself only answers null.
    codec.format.SetReportSink(&reports);
    // A uniform vector of count elements, each elementBytes long.
    auto vectorOf = [](const char* type, int32_t count, std::vector<uint8_t> element) {
        std::vector<uint8_t> out = Header(1);
        AppendText(out, "List");
        // Three bytes of the count are filled in, enough for the largest vector here of 1 << 18
        // elements.
        Append(out, {count & 0xFF, (count >> 8) & 0xFF, (count >> 16) & 0xFF, 0, 1});
        AppendText(out, type);
        for (int32_t i = 0; i < count; ++i) {
            out.insert(out.end(), element.begin(), element.end());
        }
        return out;
    };
    // A byte per boolean and four per empty map: each a holder or a map on the heap.
    const std::vector<uint8_t> booleans = vectorOf("bool", 1 << 18, {1});
    const std::vector<uint8_t> maps = vectorOf("propertymap", 1 << 16, {0, 0, 0, 0});
    EXPECT_FALSE(codec.Read(booleans));
    EXPECT_FALSE(codec.Read(maps));
    // Each of the two refusals has to report once. The size in the text leaves out the eight
    // signature bytes: the booleans take 33 + 262144 = 262177 bytes, so it says 262169.
    ASSERT_EQ(reports.texts.size(), 2u);
    EXPECT_EQ(reports.texts[0], "Property map 'm' would take more than 16777216 bytes in memory "
                                "(16 times its " +
                                    std::to_string(booleans.size() - 8) +
                                    " bytes); it is not loaded.\n");
    // Below the budget, and after a refusal, maps load; corrupt data is no budget's business.
    const auto read = codec.Read(vectorOf("bool", 100000, {1}));
    ASSERT_TRUE(read);
    EXPECT_TRUE(codec.Read(vectorOf("propertymap", 30000, {0, 0, 0, 0})));
    // Three entries are announced and none follow. This fails as corrupt data without a report, so
    // the number of texts stays at two.
    EXPECT_FALSE(codec.Read(Header(3)));
    EXPECT_EQ(reports.texts.size(), 2u);
}
