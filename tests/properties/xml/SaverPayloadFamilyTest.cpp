/*
 * Checks what happens when a map holds a value of another class than its key's type calls for.
 * Integers and enums of 32 bits are expected to be written under each other's types with their
 * number intact, and token kinds likewise, while a value from another family is left out and
 * reported. The tests run over tables of cases: a maker function creates the value, it is saved
 * under the case's type code, and the text is compared; the integer cases also load the text again
 * and compare the number.
 */
#include "GameRegistrationWorld.h"

#include "core/refs/EntityHandle.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/enums/InputKeyConverter.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/xml/PropertyKeySchemaLookup.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using ValueMaker = std::function<KRPropertyValue*()>;

// The exact text of one saved property, meant to be searched for in a whole document. The order of
// the attributes and the space before the closing slash must match what the XML printer writes.
std::string Element(const char* key, int32_t code, const std::string& val) {
    return std::string("<Property name=\"") + key + "\" type=\"" + PropertyTypeName(code) +
           "\" val=\"" + val + "\" />";
}

// What a loaded value holds as a number: the bits of any 32-bit integer, or a handle's id.
bool NumberOf(const KRPropertyValueRef* holder, uint32_t& number) {
    if (holder == nullptr || !holder->HasValue()) {
        return false;
    }
    // This also has to match unsigned and enum values, since the cases below load those as well.
    // The cast keeps the bits, so -1 becomes 4294967295.
    if (const int32_t* word = PayloadAs<IntPropertyValue>(holder->GetValue())) {
        number = static_cast<uint32_t>(*word);
        return true;
    }
    // A handle is not an integer payload, so its id is read separately.
    if (const EntityHandle* handle = PayloadAs<EntityHandlePropertyValue>(holder->GetValue())) {
        number = static_cast<uint32_t>(handle->GetId());
        return true;
    }
    return false;
}

const EnumNameRow& FirstMotionRow() {
    return GetMotionTypeTable().GetRow(0);
}

TEST(SaverPayloadFamily, AnyThirtyTwoBitIntegerKeepsItsNumberUnderTheSchemaType) {
    const int32_t motion = FirstMotionRow().value;
    const std::string motionName = FirstMotionRow().name;
    // The first row: a reader falling back to the last row would not give it.
    ASSERT_NE(motion, GetMotionTypeTable().GetRow(GetMotionTypeTable().GetCount() - 1).value);
    const InputKeyConverter keys;
    // begin() below needs at least one entry. Taking the first one avoids fixing a button name or
    // code in the test.
    ASSERT_GT(keys.GetCount(), 0u);
    const int32_t key = keys.GetEntries().begin()->second;
    const std::string keyName = keys.GetName(key).CStr();

    // val is the text expected in the file, and number is what must come back after loading,
    // compared as 32 unsigned bits.
    struct Case {
        const char* label;
        int32_t code;
        ValueMaker make;
        std::string val;
        uint32_t number;
    };
    // The bits stay the same and the schema type decides the text. An int of -2 under UnsignedInt
    // is written as 4294967296 - 2 = 4294967294, and 4294967295 under int as -1. The same motion
    // value is written as digits under int but as its row name under eMotionType.
    const Case cases[] = {
        {"int as UnsignedInt", KRPropertyType::UnsignedInt,
         [] { return new IntPropertyValue(4711); }, "4711", 4711u},
        {"negative int as UnsignedInt", KRPropertyType::UnsignedInt,
         [] { return new IntPropertyValue(-2); }, "4294967294", 4294967294u},
        {"unsigned as int", KRPropertyType::Int,
         [] { return new UnsignedIntPropertyValue(4294967295u); }, "-1", 4294967295u},
        {"enum as int", KRPropertyType::Int,
         [&] { return new EnumPropertyValue<KRPropertyType::eMotionType>(motion); },
         std::to_string(motion), static_cast<uint32_t>(motion)},
        {"int as enum", KRPropertyType::eMotionType, [&] { return new IntPropertyValue(motion); },
         motionName, static_cast<uint32_t>(motion)},
        {"unsigned as enum", KRPropertyType::eMotionType,
         [&] { return new UnsignedIntPropertyValue(static_cast<uint32_t>(motion)); }, motionName,
         static_cast<uint32_t>(motion)},
        {"int as property type", KRPropertyType::ePropertyType,
         [] { return new IntPropertyValue(KRPropertyType::PropertyMap); }, "propertymap",
         static_cast<uint32_t>(KRPropertyType::PropertyMap)},
        {"int as message type id", KRPropertyType::MessageTypeID,
         [] { return new IntPropertyValue(7); }, "Ping", 7u},
        {"int as button", KRPropertyType::IALButtonEnum, [&] { return new IntPropertyValue(key); },
         keyName, static_cast<uint32_t>(key)},
        {"int as entity handle", KRPropertyType::EntityHandle,
         [] { return new IntPropertyValue(812); }, "812", 812u},
    };
    for (const Case& c : cases) {
        // Each case gets its own world, so schema entries and reported errors do not leak into the
        // next.
        GameXmlWorld world;
        world.schema.codes["Key"] = c.code;
        KRIntrusivePointer<KRPropertyMap> map(world.factory.CreateWithPropertyMapName(0));
        // Set takes the value as it is, without regard to the type in the schema; the mismatch
        // only matters when the map is saved.
        map->Set(StringToken("Key"), KRPropertyValueRef::Make(c.make()));

        const std::string saved = world.Save(*map);
        EXPECT_NE(saved.find(Element("Key", c.code, c.val)), std::string::npos)
            << c.label << ": " << saved;
        KRIntrusivePointer<IKRPropertyContainer> again = world.Load(saved);
        ASSERT_TRUE(again) << c.label;
        uint32_t number = 0;
        ASSERT_TRUE(NumberOf(again->Get(StringToken("Key")), number)) << c.label << ": " << saved;
        EXPECT_EQ(number, c.number) << c.label;
        // The sink has seen both the saving and the loading, and neither may complain about the
        // differing class.
        EXPECT_TRUE(world.sink.texts.empty()) << c.label;
    }
}

TEST(SaverPayloadFamily, AGuidSetAsAnIntComesBackUnderTheRealSchema) {
    // The schema here is the built one, not codes chosen by the test, so the result depends on it
    // listing "GUID" as UnsignedInt.
    std::unique_ptr<PropertyKeySchema> schema = PropertyKeySchema::Build();
    ASSERT_NE(schema, nullptr);
    PropertyKeySchemaLookup lookup(*schema);
    RecordingErrorSink sink;
    // The resolver and the writer are null, which is enough here because the map holds no file
    // reference.
    PropertyMapXmlSaver saver(&lookup, nullptr, nullptr, &sink);
    CorePropertySaverRegistration registration(saver, nullptr, nullptr);
    PropertyMapFactory factory;
    KRIntrusivePointer<KRPropertyMap> map(factory.CreateWithPropertyMapName(0));
    // What the entity messages do.
    KRPropertyMap::SetInt(*map, StringToken("GUID"), 123456);
    KRUXMLElement root(StringToken("Root"));
    saver.SaveMap(*map, root);
    KRString text;
    root.Print(text, 0);
    EXPECT_NE(std::string(text.CStr()).find(Element("GUID", KRPropertyType::UnsignedInt, "123456")),
              std::string::npos)
        << text.CStr();

    LoaderWorld loading;
    KRIntrusivePointer<IKRPropertyContainer> again = loading.Load(text.CStr());
    ASSERT_TRUE(again);
    // An int was set but an unsigned value comes back: the class after loading follows the type
    // written in the file, not the class that was saved.
    const auto* guid = ValueAt<UnsignedIntPropertyValue>(*again, "GUID");
    ASSERT_NE(guid, nullptr);
    EXPECT_EQ(guid->Payload(), 123456u);
    EXPECT_TRUE(sink.texts.empty());
}

TEST(SaverPayloadFamily, TokenKindsAreWrittenUnderEachOthersTypes) {
    struct Case {
        const char* label;
        int32_t code;
        ValueMaker make;
    };
    const Case cases[] = {
        {"identifier as stringtoken", KRPropertyType::StringToken,
         [] { return new IdentifierPropertyValue(StringToken("Gate")); }},
        {"string token as PropertyKey", KRPropertyType::PropertyKey,
         [] { return new StringTokenValue(StringToken("Gate")); }},
    };
    for (const Case& c : cases) {
        GameXmlWorld world;
        // SaveValue only borrows the value, so the test has to own it. The type code is passed
        // along directly, and no schema entry is set.
        std::unique_ptr<KRPropertyValue> value(c.make());
        EXPECT_EQ(world.SaveValue("Key", c.code, *value), Element("Key", c.code, "Gate"))
            << c.label;
    }
}

TEST(SaverPayloadFamily, AValueOfAnotherFamilyIsLeftOutAndReported) {
    struct Case {
        int32_t code;
        ValueMaker make;
    };
    // No conversion is attempted, even where one looks possible: the token "7" is not taken as a
    // number, 7.0f not as the message id 7, and the token "int" not as the name of a property
    // type. An int under float is refused too, so the exchange between numbers ends at the
    // integers.
    const Case cases[] = {
        {KRPropertyType::Int, [] { return new FloatPropertyValue(2.5f); }},
        {KRPropertyType::UnsignedInt, [] { return new StringTokenValue(StringToken("7")); }},
        {KRPropertyType::EntityHandle, [] { return new BoolPropertyValue(true); }},
        {KRPropertyType::eMotionType, [] { return new FloatPropertyValue(1.0f); }},
        {KRPropertyType::ePropertyType, [] { return new StringTokenValue(StringToken("int")); }},
        {KRPropertyType::MessageTypeID, [] { return new FloatPropertyValue(7.0f); }},
        {KRPropertyType::IALButtonEnum, [] { return new BoolPropertyValue(false); }},
        {KRPropertyType::InputMode, [] { return new FloatPropertyValue(0.0f); }},
        {KRPropertyType::Float, [] { return new IntPropertyValue(3); }},
        {KRPropertyType::StringToken, [] { return new IntPropertyValue(3); }},
        // Containers and objects: an empty element would read back as an empty one.
        {KRPropertyType::PropertyMap, [] { return new IntPropertyValue(3); }},
        {KRPropertyType::PropertyVector, [] { return new FloatPropertyValue(1.0f); }},
        {KRPropertyType::PropertyPair, [] { return new IntPropertyValue(3); }},
        {KRPropertyType::PropCopier, [] { return new IntPropertyValue(3); }},
        {KRPropertyType::EntityOperatorList, [] { return new IntPropertyValue(3); }},
        {KRPropertyType::ListOfFloatLists, [] { return new IntPropertyValue(3); }},
        {KRPropertyType::Interactable, [] { return new IntPropertyValue(3); }},
        {KRPropertyType::eBlendSpaceIDList, [] { return new IntPropertyValue(3); }},
        {KRPropertyType::Texture, [] { return new IntPropertyValue(3); }},
        {KRPropertyType::Resource, [] { return new IntPropertyValue(3); }},
        {KRPropertyType::ObjectDispenser, [] { return new IntPropertyValue(3); }},
        {KRPropertyType::ThrowResponse, [] { return new IntPropertyValue(3); }},
        {KRPropertyType::SATBodyPartTranslationTableSmPtr, [] { return new IntPropertyValue(3); }},
    };
    for (const Case& c : cases) {
        const char* type = PropertyTypeName(c.code);
        GameXmlWorld world;
        world.schema.codes["Key"] = c.code;
        // A valid neighbour, to show that one refused value does not stop the rest of the map from
        // being saved.
        world.schema.codes["Other"] = KRPropertyType::Int;
        KRIntrusivePointer<KRPropertyMap> map(world.factory.CreateWithPropertyMapName(0));
        map->Set(StringToken("Key"), KRPropertyValueRef::Make(c.make()));
        KRPropertyMap::SetInt(*map, StringToken("Other"), 5);

        const std::string saved = world.Save(*map);
        // The key must be missing altogether; an element without a value would not be enough.
        EXPECT_EQ(saved.find("\"Key\""), std::string::npos) << type << ": " << saved;
        EXPECT_NE(saved.find(Element("Other", KRPropertyType::Int, "5")), std::string::npos)
            << type;
        // Comparing the whole list proves that there is exactly one report and that it names both
        // the key and the expected type.
        EXPECT_EQ(world.sink.texts,
                  std::vector<std::string>{
                      std::string("Property 'Key' is not written: its value is not of "
                                  "type '") +
                      type + "'"})
            << type;

        // Written as a single value (an element of a vector or pair) it is left out alike.
        world.sink.texts.clear();
        // A second object from the same maker, since the first was handed to the map.
        std::unique_ptr<KRPropertyValue> value(c.make());
        EXPECT_EQ(world.SaveValue("", c.code, *value), "") << type;
        EXPECT_EQ(world.sink.texts.size(), 1u) << type;
    }
}

TEST(SaverPayloadFamily, TheCDataIntReadsAnyThirtyTwoBitIntegerAndRefusesOthers) {
    GameXmlWorld world;
    // Registered after the world's own savers, these take over the codes they share, so FindSaver
    // now returns the one that writes bytes.
    RegisterCDataSavers(world.saver);
    IPropertyValueSaver* saver = world.saver.FindSaver(KRPropertyType::Int);
    ASSERT_NE(saver, nullptr);
    ASSERT_TRUE(saver->WritesCData());
    // Four different bytes make the order visible: 0x01020304 must come out lowest byte first, as
    // 4, 3, 2, 1. An enum goes out as its raw number here, not as a name.
    const EnumPropertyValue<KRPropertyType::eMotionType> motion(0x01020304);
    ASSERT_TRUE(saver->CanSave(motion));
    std::vector<uint8_t> bytes;
    saver->SaveBytes(motion, bytes);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{4, 3, 2, 1}));
    // Being 32 bits wide is not enough: a float has the same size and is still refused.
    EXPECT_FALSE(saver->CanSave(FloatPropertyValue(1.0f)));
}

} // namespace
