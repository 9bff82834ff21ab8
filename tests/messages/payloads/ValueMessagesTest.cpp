/*
 * Runs the same five checks over six message classes that each carry one value: reading from XML
 * with and without the value, reading from a property map with and without it, and cloning. A case
 * struct supplies the class, its values and its data forms, and the fixture combines them with a
 * message that starts out with another type and value. Separate tests then cover map entries of
 * the wrong class, messages made through the factory, and the enum names an IntMessage can read.
 * Type names are resolved through the shared registry, which has to be filled before these tests
 * run.
 */
#include "PayloadTestSupport.h"

#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/StringToEnumConverter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace {

using payloadtest::MapHolder;
using payloadtest::ParsedElement;
using payloadtest::SetType;

// One value class of the family: a name it is read under, a value to start from and a
// different value that data gives, the XML and map forms of the latter, and whether a missing
// attribute or entry keeps the value or empties it.
struct BoolCase {
    using Message = BoolMessage;
    using Value = bool;
    static constexpr const char* kTypeName = "LostAppFocus";
    static Value Initial() { return true; }
    static Value FromData() { return false; }
    // Both flags below are true, so no bool check expects this value. It is still needed, because
    // the shared tests name Emptied() in a conditional that has to compile for all six cases.
    static Value Emptied() { return false; }
    static constexpr const char* kXmlVal = "false";
    static void Store(KRPropertyMap& map) {
        KRPropertyMap::SetBool(map, StringToken("BoolValue"), FromData());
    }
    static constexpr bool kXmlKeeps = true;
    static constexpr bool kMapKeeps = true;
};

struct IntCase {
    using Message = IntMessage;
    using Value = int32_t;
    static constexpr const char* kTypeName = "DumpLabeledMemory";
    static Value Initial() { return 180; }
    static Value FromData() { return -42; }
    static Value Emptied() { return 0; }
    static constexpr const char* kXmlVal = "-42";
    static void Store(KRPropertyMap& map) {
        KRPropertyMap::SetInt(map, StringToken("IntValue"), FromData());
    }
    static constexpr bool kXmlKeeps = true;
    static constexpr bool kMapKeeps = true;
};

// 1.0, 2.5 and 0.0 are exact in binary, so the tests can compare floats with plain equality. A
// value such as 0.1 would bring in rounding.
struct FloatCase {
    using Message = FloatMessage;
    using Value = float;
    static constexpr const char* kTypeName = "SwitchToZoomMap";
    static Value Initial() { return 1.0f; }
    static Value FromData() { return 2.5f; }
    static Value Emptied() { return 0.0f; }
    static constexpr const char* kXmlVal = "2.5";
    static void Store(KRPropertyMap& map) {
        KRPropertyMap::SetFloat(map, StringToken("FloatValue"), FromData());
    }
    static constexpr bool kXmlKeeps = true;
    static constexpr bool kMapKeeps = true;
};

struct StringTokenCase {
    using Message = StringTokenMessage;
    using Value = StringToken;
    static constexpr const char* kTypeName = "PlayUISound";
    static Value Initial() { return StringToken("Click"); }
    static Value FromData() { return StringToken("Whoosh"); }
    static Value Emptied() { return StringToken(); }
    static constexpr const char* kXmlVal = "Whoosh";
    static void Store(KRPropertyMap& map) {
        KRPropertyMap::SetStringToken(map, StringToken("StringTokenValue"), FromData());
    }
    static constexpr bool kXmlKeeps = true;
    static constexpr bool kMapKeeps = true;
};

struct IdentifierCase {
    using Message = IdentifierMessage;
    using Value = StringToken;
    static constexpr const char* kTypeName = "SetVariable";
    static Value Initial() { return StringToken("FirstId"); }
    static Value FromData() { return StringToken("SecondId"); }
    static Value Emptied() { return StringToken(); }
    static constexpr const char* kXmlVal = "SecondId";
    // Identifiers are stored as identifier values, which read as tokens.
    static void Store(KRPropertyMap& map) {
        KRPropertyMap::SetStringTokenByValue(map, StringToken("IdentifierValue"), FromData());
    }
    // Unlike in the other five cases, a missing "val" clears the value: a message that held
    // FirstId and reads an element with only a type ends with the empty token. A map without the
    // entry keeps the value for the same class, hence two flags.
    static constexpr bool kXmlKeeps = false;
    static constexpr bool kMapKeeps = true;
};

struct UnicodeCase {
    using Message = UnicodeStringTokenMessage;
    using Value = UnicodeStringToken;
    static constexpr const char* kTypeName = "SettingBundleLoaded";
    static Value Initial() { return UnicodeStringToken(u"Savanna.pkg"); }
    // Non-ASCII, so that the UTF-8 attribute must really be decoded.
    static Value FromData() { return UnicodeStringToken(u"Caf\u00e9 Zoo.pkg"); }
    static Value Emptied() { return UnicodeStringToken(); }
    static constexpr const char* kXmlVal = "Caf\xC3\xA9 Zoo.pkg";
    static void Store(KRPropertyMap& map) {
        map.Set(StringToken("UnicodeStringTokenValue"), MakeHeldObjectValue(FromData()));
    }
    static constexpr bool kXmlKeeps = true;
    // The reverse of IdentifierCase: here a map without the entry clears the value, while XML
    // without "val" leaves Savanna.pkg in place.
    static constexpr bool kMapKeeps = false;
};

template <class Case>
class ValueMessageTest : public ::testing::Test {
protected:
    using Message = typename Case::Message;

    static int32_t TypeId() {
        return KRMessageTypeRegistry::Instance().FindIdByName(Case::kTypeName);
    }

    // A message of another type holding the initial value, so that reads must set both.
    static Message Fresh() { return Message(MsgType::ExitApp, Case::Initial()); }

    // For IntCase and true this gives type="DumpLabeledMemory" and val="-42"; with false the val
    // attribute is left out altogether, not written empty. Nothing is escaped, so kXmlVal must not
    // contain a quote, an ampersand or a less-than sign.
    static std::string Xml(bool withVal) {
        std::string text = std::string("<Message type=\"") + Case::kTypeName + "\"";
        if (withVal) {
            text += std::string(" val=\"") + Case::kXmlVal + "\"";
        }
        return text + "/>";
    }
};

using ValueCases =
    ::testing::Types<BoolCase, IntCase, FloatCase, StringTokenCase, IdentifierCase, UnicodeCase>;
// Five typed tests times six cases makes 30 tests; a new case joins them by being added to
// ValueCases.
TYPED_TEST_SUITE(ValueMessageTest, ValueCases);

TYPED_TEST(ValueMessageTest, XmlReadsTypeAndValue) {
    // An unregistered name gives 0, and with that id the comparison below could pass without a
    // type having been found.
    ASSERT_NE(this->TypeId(), 0);
    auto message = this->Fresh();
    const ParsedElement element(this->Xml(true).c_str());
    message.ReadFromXML(element.Get());
    EXPECT_EQ(message.GetTypeId(), this->TypeId());
    EXPECT_EQ(message.GetValue(), TypeParam::FromData());
}

TYPED_TEST(ValueMessageTest, XmlWithoutValKeepsOrEmpties) {
    auto message = this->Fresh();
    const ParsedElement element(this->Xml(false).c_str());
    message.ReadFromXML(element.Get());
    EXPECT_EQ(message.GetTypeId(), this->TypeId());
    // The flag picks the expectation: IntCase keeps its 180, while IdentifierCase goes from
    // FirstId to the empty token. The type must be read either way.
    EXPECT_EQ(message.GetValue(),
              TypeParam::kXmlKeeps ? TypeParam::Initial() : TypeParam::Emptied());
}

TYPED_TEST(ValueMessageTest, MapReadsTypeAndValue) {
    auto message = this->Fresh();
    const MapHolder map;
    SetType(*map, TypeParam::kTypeName);
    TypeParam::Store(*map);
    message.ReadFromPropertyMap(*map);
    EXPECT_EQ(message.GetTypeId(), this->TypeId());
    EXPECT_EQ(message.GetValue(), TypeParam::FromData());
}

TYPED_TEST(ValueMessageTest, MapWithoutEntryKeepsOrEmpties) {
    auto message = this->Fresh();
    const MapHolder map;
    SetType(*map, TypeParam::kTypeName);
    message.ReadFromPropertyMap(*map);
    EXPECT_EQ(message.GetTypeId(), this->TypeId());
    EXPECT_EQ(message.GetValue(),
              TypeParam::kMapKeeps ? TypeParam::Initial() : TypeParam::Emptied());
}

TYPED_TEST(ValueMessageTest, CloneKeepsClassTypeAndValue) {
    typename TypeParam::Message message(this->TypeId(), TypeParam::FromData());
    const std::unique_ptr<KRMessage> clone(message.Clone());
    ASSERT_NE(clone, nullptr);
    // typeid sees the real class through this reference, so a clone that came back as the base
    // class is caught.
    const KRMessage& cloned = *clone;
    ASSERT_EQ(typeid(cloned), typeid(typename TypeParam::Message));
    EXPECT_EQ(clone->GetRefCount(), 0);
    EXPECT_EQ(clone->GetTypeId(), this->TypeId());
    auto& copy = static_cast<typename TypeParam::Message&>(*clone);
    EXPECT_EQ(copy.GetValue(), TypeParam::FromData());
    // Independent of its source.
    copy.SetValue(TypeParam::Initial());
    // Initial() differs from FromData() in all six cases, so storage shared between the two
    // messages would show up here.
    EXPECT_EQ(message.GetValue(), TypeParam::FromData());
}

// An entry of the wrong type is a data error: reported, and the value stays.
TEST(ValueMessages, MapEntryOfAnotherTypeKeepsValue) {
    // Starts true so that both possible mistakes show: taking the token "false" at its word and
    // clearing the value would each give false.
    BoolMessage message(MsgType::LostAppFocus, true);
    const MapHolder map;
    SetType(*map, "LostAppFocus");
    KRPropertyMap::SetStringToken(*map, StringToken("BoolValue"), StringToken("false"));
    message.ReadFromPropertyMap(*map);
    EXPECT_TRUE(message.GetValue());
}

// The prototypes' initial values are what a description that names no value gets.
TEST(ValueMessages, FactoryMadeMessagesStartFromPrototypeValues) {
    {
        const MapHolder map;
        SetType(*map, "EnableExitButton");
        const std::unique_ptr<KRMessage> made(
            KRMessageFactory::Instance().CreateFromPropertyMap(*map));
        // dynamic_cast gives null for a null pointer as well as for another class, so the
        // assertion below covers both no message and one of the wrong kind.
        auto* message = dynamic_cast<BoolMessage*>(made.get());
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->GetValue());
    }
    {
        const MapHolder map;
        SetType(*map, "SetMaxAttentionTargetTrackingAngle");
        const std::unique_ptr<KRMessage> made(
            KRMessageFactory::Instance().CreateFromPropertyMap(*map));
        auto* message = dynamic_cast<IntMessage*>(made.get());
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->GetValue(), 180);
    }
    {
        const ParsedElement element("<Message type=\"SwitchToZoomMap\"/>");
        const std::unique_ptr<KRMessage> made(
            KRMessageFactory::Instance().CreateFromXML(element.Get()));
        auto* message = dynamic_cast<FloatMessage*>(made.get());
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->GetValue(), 1.0f);
    }
}

// The prototype of LostAppFocus starts false, so a true result can only have come from the
// attribute. "true" and "1" count as true, while "yes" does not.
TEST(ValueMessages, FactoryReadsLostAppFocusFromXml) {
    const struct {
        const char* xml;
        bool expected;
    } cases[] = {
        {"<Message type=\"LostAppFocus\" val=\"true\"/>", true},
        {"<Message type=\"LostAppFocus\" val=\"1\"/>", true},
        {"<Message type=\"LostAppFocus\"/>", false},
        {"<Message type=\"LostAppFocus\" val=\"yes\"/>", false},
    };
    for (const auto& c : cases) {
        const ParsedElement element(c.xml);
        const std::unique_ptr<KRMessage> made(
            KRMessageFactory::Instance().CreateFromXML(element.Get()));
        auto* message = dynamic_cast<BoolMessage*>(made.get());
        ASSERT_NE(message, nullptr) << c.xml;
        EXPECT_EQ(message->GetTypeId(), MsgType::LostAppFocus) << c.xml;
        EXPECT_EQ(message->GetValue(), c.expected) << c.xml;
    }
}

// A converter whose unknown names give a value of their own, so that the default is seen.
class LevelConverter final : public StringToEnumConverter {
public:
    // The table values 1 and 2 and the default -1 stay clear of the 5, 9 and 77 used in the tests,
    // so each result points to one source: a known name, an unknown name, a plain number or the
    // untouched start value.
    LevelConverter() {
        AddName("Low", 1);
        AddName("High", 2);
    }
    int32_t GetDefaultValue(const StringToken& /*name*/) const override { return -1; }
};

// Expected order for XML: with a converter, a non-empty "enum" decides, even when its name is
// unknown; otherwise "val" is read; with neither, 77 stays. For "Middle" with val 5 the answer is
// therefore -1 and not 5.
TEST(IntMessageEnum, XmlReadsEnumNameBeforeVal) {
    const LevelConverter converter;
    const struct {
        const char* xml;
        bool withConverter;
        int32_t expected;
    } cases[] = {
        // A name of the table wins; "val" is not read.
        {"<M type=\"ExitApp\" enum=\"High\" val=\"5\"/>", true, 2},
        // An empty "enum" falls back to "val".
        {"<M type=\"ExitApp\" enum=\"\" val=\"5\"/>", true, 5},
        // An unknown name gets the converter's default.
        {"<M type=\"ExitApp\" enum=\"Middle\" val=\"5\"/>", true, -1},
        // Neither: the value stays.
        {"<M type=\"ExitApp\"/>", true, 77},
        // Without a converter "enum" means nothing.
        {"<M type=\"ExitApp\" enum=\"High\" val=\"5\"/>", false, 5},
        {"<M type=\"ExitApp\" enum=\"High\"/>", false, 77},
    };
    for (const auto& c : cases) {
        // Type id 0 is not ExitApp, so the read has to set it. The message gets only a pointer to
        // the converter, which is declared first and so outlives it.
        IntMessage message(0, 77, c.withConverter ? &converter : nullptr);
        const ParsedElement element(c.xml);
        message.ReadFromXML(element.Get());
        EXPECT_EQ(message.GetTypeId(), MsgType::ExitApp) << c.xml;
        EXPECT_EQ(message.GetValue(), c.expected) << c.xml << " converter " << c.withConverter;
    }
}

// The map follows the same order, with "EnumVal" before "IntValue". Low with 9 gives 1, Middle
// with 9 gives -1, and no name gives 9; without a converter Low is ignored, which leaves 9 or,
// with no "IntValue" either, 77.
TEST(IntMessageEnum, MapReadsEnumValBeforeIntValue) {
    const LevelConverter converter;
    const StringToken enumVal("EnumVal");
    const StringToken intValue("IntValue");
    const struct {
        const char* enumName; // null: no "EnumVal" entry
        bool withIntValue;
        bool withConverter;
        int32_t expected;
    } cases[] = {
        {"Low", true, true, 1},     {"Middle", true, true, -1}, {nullptr, true, true, 9},
        {nullptr, false, true, 77}, {"Low", true, false, 9},    {"Low", false, false, 77},
    };
    for (const auto& c : cases) {
        IntMessage message(0, 77, c.withConverter ? &converter : nullptr);
        const MapHolder map;
        SetType(*map, "ExitApp");
        if (c.enumName != nullptr) {
            KRPropertyMap::SetStringToken(*map, enumVal, StringToken(c.enumName));
        }
        if (c.withIntValue) {
            KRPropertyMap::SetInt(*map, intValue, 9);
        }
        message.ReadFromPropertyMap(*map);
        EXPECT_EQ(message.GetValue(), c.expected)
            << (c.enumName != nullptr ? c.enumName : "(none)") << " " << c.withIntValue << " "
            << c.withConverter;
    }
}

TEST(IntMessageEnum, CloneKeepsConverter) {
    const LevelConverter converter;
    IntMessage message(MsgType::ExitApp, 3, &converter);
    const std::unique_ptr<KRMessage> clone(message.Clone());
    auto* copy = dynamic_cast<IntMessage*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // The addresses are compared: the clone refers to the same converter object, so the converter
    // has to outlive the clones as well as the original.
    EXPECT_EQ(copy->GetConverter(), &converter);
    const ParsedElement element("<M type=\"ExitApp\" enum=\"Low\"/>");
    // Only a working converter can turn Low into 1; the 3 copied from the original would otherwise
    // stay.
    copy->ReadFromXML(element.Get());
    EXPECT_EQ(copy->GetValue(), 1);
}

} // namespace
