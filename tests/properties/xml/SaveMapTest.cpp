/*
 * Checks the way from a property map to XML, from the choice of saver down to the printed text.
 * The table asks the schema for each key's type code, finds the saver for that code, and lets it
 * fill in an element or CDATA section that is added under the root. The registry tests cover who
 * owns a saver and when it is deleted, and the last test covers maps and vectors that contain
 * themselves. Expected output is compared as exact text, so spacing, attribute order and number
 * format all count.
 */
#include "SaveTestDoubles.h"

#include "core/math/Vector3.h"
#include "core/xml/KRUXMLCData.h"
#include "properties/KRPropertyVector.h"
#include "properties/ListPropertyValues.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/enums/StringToEnumConverter.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/xml/GameValueLoaders.h"
#include "properties/xml/PropertyKeySchemaLookup.h"
#include "properties/xml/PropertyMapXmlSaver.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Has names for 0 and 5 and nothing else, so a value such as 99 shows what is written when no name
// exists.
class Moods final : public StringToEnumConverter {
public:
    Moods() {
        AddName("Calm", 0);
        AddName("Grumpy", 5);
    }
};

// The saving side as the resource system builds it, over a schema stand-in.
struct SaverWorld {
    SaverWorld() : saver(&schema) {
        // The registration is a local that ends with this constructor, yet the tests save
        // afterwards: the savers it added stay in the table and do not depend on it.
        CorePropertySaverRegistration registration(saver, nullptr, nullptr);
        saver.Register(KRPropertyType::IALButtonEnum, new NameTableEnumSaver(moods));
    }

    // The new map goes straight into an intrusive pointer, so it is released with the last
    // reference to it.
    KRIntrusivePointer<KRPropertyMap> NewMap() {
        return KRIntrusivePointer<KRPropertyMap>(factory.CreateWithPropertyMapName(0));
    }

    // The map's entries as children of a "Root" element, printed.
    std::string Save(IKRPropertyContainer& map) {
        KRUXMLElement root(StringToken("Root"));
        saver.SaveMap(map, root);
        return PrintNode(root);
    }

    // The saver gets the address of schema and an enum saver built from moods. Members are
    // destroyed in reverse order, so both must stay declared above it.
    FixedKeyTypes schema;
    Moods moods;
    PropertyMapFactory factory;
    PropertyMapXmlSaver saver;
};

// Takes a value made with new and hands it on inside a value ref, so callers do not delete it.
void SetValue(IKRPropertyContainer& map, const char* key, KRPropertyValue* value) {
    map.Set(StringToken(key), KRPropertyValueRef::Make(value));
}

TEST(SaveMap, GoldenFileInKeyByteOrderTypedByTheSchema) {
    SaverWorld w;
    // These codes decide how a key is written. Entries are set below in a different order from the
    // output, so the sorting is tested as well.
    w.schema.codes = {{"b", KRPropertyType::Int},
                      {"B", KRPropertyType::Float},
                      {"a", KRPropertyType::Vector3},
                      {"Kind", KRPropertyType::ePropertyType},
                      {"Mood", KRPropertyType::IALButtonEnum},
                      {"NoMood", KRPropertyType::IALButtonEnum},
                      {"Nested", KRPropertyType::PropertyMap},
                      {"GUIDMap", KRPropertyType::NotSerialized},
                      {"Empty", KRPropertyType::Int},
                      {"Interactions", KRPropertyType::Interactable},
                      {"x", KRPropertyType::Bool},
                      {"Floats", KRPropertyType::FloatList}};
    KRIntrusivePointer<KRPropertyMap> map = w.NewMap();
    // Byte order puts capitals before small letters, so B is written first and b comes after a.
    // Nested precedes NoMood because e sorts before o.
    KRPropertyMap::SetInt(*map, StringToken("b"), 7);
    KRPropertyMap::SetFloat(*map, StringToken("B"), 2.5f);
    KRPropertyMap::SetVector3(*map, StringToken("a"), Vector3(1.0f, 2.5f, 3.0f));
    // The payload 16 is itself a type code, that of a property map, so it is written by name as
    // "propertymap".
    SetValue(*map, "Kind", new EnumPropertyValue<KRPropertyType::ePropertyType>(16));
    map->Set(StringToken("Floats"), FloatListPropertyValue::Create({4.0f, 0.25f}));
    SetValue(*map, "Mood", new EnumPropertyValue<KRPropertyType::IALButtonEnum>(5));
    // No name exists for 99, so the element is still written, but with an empty val.
    SetValue(*map, "NoMood", new EnumPropertyValue<KRPropertyType::IALButtonEnum>(99));
    KRIntrusivePointer<KRPropertyMap> nested = w.NewMap();
    KRPropertyMap::SetBool(*nested, StringToken("x"), true);
    // The schema is consulted inside nested maps too, so this key is missing from the output there
    // just as it is in the root.
    KRPropertyMap::SetInt(*nested, StringToken("Unlisted"), 1);
    KRPropertyMap::SetMapValue(*map, StringToken("Nested"), nested.Get());
    // Left out: a key marked NotSerialized, a key the schema does not know, a holder without
    // a value and a type that has no saver.
    KRPropertyMap::SetMapValue(*map, StringToken("GUIDMap"), w.NewMap().Get());
    KRPropertyMap::SetInt(*map, StringToken("Unlisted"), 3);
    map->Set(StringToken("Empty"), KRPropertyValueRef::Make(nullptr));
    // The value is a plain int, for which a saver exists, but the schema types this key as
    // Interactable. The saver is chosen by the schema's type, so the entry is left out.
    KRPropertyMap::SetInt(*map, StringToken("Interactions"), 4);
    // After the nested map in byte order, so it must land back in the root.
    KRPropertyMap::SetBool(*map, StringToken("x"), false);

    // Whole numbers in a vector or list are written without decimals and others with six, so {4,
    // 0.25} becomes "4 0.250000".
    EXPECT_EQ(w.Save(*map),
              "<Root>\n"
              "\t<Property name=\"B\" type=\"float\" val=\"2.500000\" />\n"
              "\t<Property name=\"Floats\" type=\"FloatList\" val=\"4 0.250000\" />\n"
              "\t<Property name=\"Kind\" type=\"ePropertyType\" val=\"propertymap\" />\n"
              "\t<Property name=\"Mood\" type=\"IALButtonEnum\" val=\"Grumpy\" />\n"
              "\t<Property name=\"Nested\" type=\"propertymap\">\n"
              "\t\t<Property name=\"x\" type=\"bool\" val=\"true\" />\n"
              "\t</Property>\n"
              "\t<Property name=\"NoMood\" type=\"IALButtonEnum\" val=\"\" />\n"
              "\t<Property name=\"a\" type=\"vector3\" val=\"1 2.500000 3\" />\n"
              "\t<Property name=\"b\" type=\"int\" val=\"7\" />\n"
              "\t<Property name=\"x\" type=\"bool\" val=\"false\" />\n"
              "</Root>");
}

TEST(SaveMap, EmptyMapsAndMapsWithoutASchemaWriteNothing) {
    SaverWorld w;
    KRIntrusivePointer<KRPropertyMap> map = w.NewMap();
    KRUXMLElement root(StringToken("Root"));
    w.saver.SaveMap(*map, root);
    EXPECT_EQ(root.FirstChild(), nullptr);

    PropertyMapXmlSaver blind(nullptr);
    // The savers are registered here as usual, so the empty result below comes from the missing
    // schema and not from a missing saver.
    CorePropertySaverRegistration registration(blind, nullptr, nullptr);
    KRPropertyMap::SetInt(*map, StringToken("b"), 1);
    blind.SaveMap(*map, root);
    EXPECT_EQ(root.FirstChild(), nullptr);
}

TEST(SaveMap, TheRealSchemaKeepsTheGuidMapOutAndTypesKnownKeys) {
    std::unique_ptr<PropertyKeySchema> schema = PropertyKeySchema::Build();
    ASSERT_NE(schema, nullptr);
    // The lookup is built on the schema, and the saver on the lookup, so the order of declaration
    // keeps each alive for the one that uses it.
    PropertyKeySchemaLookup lookup(*schema);
    PropertyMapXmlSaver saver(&lookup);
    CorePropertySaverRegistration registration(saver, nullptr, nullptr);
    PropertyMapFactory factory;
    KRIntrusivePointer<KRPropertyMap> map(factory.CreateWithPropertyMapName(0));
    KRPropertyMap::SetMapValue(*map, StringToken("GUIDMap"), factory.CreateWithPropertyMapName(0));
    // Six decimals are written, so 0.1234567 is rounded to 0.123457 and the text does not hold the
    // full value.
    KRPropertyMap::SetFloat(*map, StringToken("EntityScale"), 0.1234567f);
    // This is above 2147483647, the largest signed 32-bit value, so it would print as a negative
    // number if it went through an int.
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), 4000000000u);
    KRUXMLElement root(StringToken("Root"));
    saver.SaveMap(*map, root);
    EXPECT_EQ(PrintNode(root),
              "<Root>\n"
              "\t<Property name=\"EntityScale\" type=\"float\" val=\"0.123457\" />\n"
              "\t<Property name=\"GUID\" type=\"UnsignedInt\" val=\"4000000000\" />\n"
              "</Root>");
}

TEST(SaveMap, CDataSaversWriteTheKeyItsZeroByteAndTheValueBytes) {
    SaverWorld w;
    // Comes after the core savers from the constructor and replaces those for the types used here,
    // so the same SaveMap call now produces CDATA sections.
    RegisterCDataSavers(w.saver);
    w.schema.codes = {{"Count", KRPropertyType::Int}, {"Name", KRPropertyType::UnicodeString}};
    KRIntrusivePointer<KRPropertyMap> map = w.NewMap();
    KRPropertyMap::SetInt(*map, StringToken("Count"), 0x01020304);
    KRPropertyMap::SetUnicodeString(*map, StringToken("Name"), KRUnicodeString(u"Ab"));
    KRUXMLElement root(StringToken("Root"));
    w.saver.SaveMap(*map, root);

    // The lengths are given because a string built from the literal alone would stop at the first
    // zero byte. Count takes 5 bytes, a zero and 4 value bytes with the lowest first, 10 in total.
    // Name takes 4, a zero and two 16-bit characters, 9 in total, with no terminator after the
    // text.
    const std::vector<std::string> expected = {std::string("Count\0\x04\x03\x02\x01", 10),
                                               std::string("Name\0A\0b\0", 9)};
    std::vector<std::string> sections;
    for (const KRUXMLNode* child = root.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        // Must hold before the cast below, which does not check the node's kind itself.
        ASSERT_EQ(child->GetKind(), KRUXMLNode::kCData);
        const auto* section = static_cast<const KRUXMLCData*>(child);
        // The data contains zero bytes, so the section's own length is used to copy it.
        sections.emplace_back(reinterpret_cast<const char*>(section->GetData()),
                              section->GetLength());
    }
    EXPECT_EQ(sections, expected);

    // A section for an element without a name carries the type's name instead.
    std::unique_ptr<KRUXMLCData> unnamed(
        PropertyMapXmlSaver::MakeCDataProperty(StringToken(), KRPropertyType::Int));
    // Three letters and the zero byte make 4; no value has been added yet, as that is the saver's
    // part.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unnamed->GetData()), unnamed->GetLength()),
              std::string("int\0", 4));
}

// Records its own deletion, so ownership can be seen.
class TracedSaver final : public IPropertyValueSaver {
public:
    // Keeps a reference to the log, which must therefore outlive the saver.
    explicit TracedSaver(std::vector<std::string>& log, std::string label)
        : m_log(log), m_label(std::move(label)) {}
    ~TracedSaver() override { m_log.push_back("deleted " + m_label); }
    void Save(const KRPropertyValue&, KRUXMLElement& element) override {
        // Writes the label as the value, so the element shows which saver handled it.
        element.SetAttribute(StringToken("val"), m_label.c_str());
    }

private:
    std::vector<std::string>& m_log;
    std::string m_label;
};

TEST(SaverRegistry, OwnSaversReplaceSharedOnesAndAreDeletedOnce) {
    std::vector<std::string> log;
    // Lives on the stack, so a registry that deleted it would be caught. It is declared after the
    // log because its own destructor writes there at the end of the test, after the last
    // comparison.
    TracedSaver shared(log, "shared");
    {
        PropertyMapXmlSaver saver(nullptr);
        EXPECT_EQ(saver.FindSaver(5), nullptr);
        saver.RegisterShared(5, &shared);
        EXPECT_EQ(saver.FindSaver(5), &shared);

        auto* first = new TracedSaver(log, "first");
        // Takes over code 5 from the shared saver, which is just dropped; no deletion of it turns
        // up in the log.
        saver.Register(5, first);
        EXPECT_EQ(saver.FindSaver(5), first);
        auto* second = new TracedSaver(log, "second");
        // The registry owns savers passed to Register, so the replaced one is deleted at once and
        // not when the registry ends.
        saver.Register(5, second);
        EXPECT_EQ(saver.FindSaver(5), second);
        EXPECT_EQ(log, std::vector<std::string>{"deleted first"});

        saver.RegisterMapSaver(KRPropertyType::PropertyMap);
        EXPECT_EQ(saver.FindSaver(KRPropertyType::PropertyMap), &saver);
        // A null saver is accepted: the lookup then finds nothing, but the code still appears in
        // the registration order.
        saver.Register(3, nullptr);
        EXPECT_EQ(saver.FindSaver(3), nullptr);
        // Code 5 was given a saver three times but is listed twice, so this list is not a plain
        // count of the calls.
        EXPECT_EQ(saver.GetRegistrationOrder(), (std::vector<int32_t>{5, 5, 16, 3}));

        std::unique_ptr<KRUXMLNode> node(
            saver.SaveProperty(StringToken("k"), 5, IntPropertyValue(1), KRUnicodeString()));
        EXPECT_STREQ(node->ToElement()->Attribute(StringToken("val"), ""), "second");
        // Without a saver for code 6 no element is made, so callers must expect null.
        EXPECT_EQ(saver.SaveProperty(StringToken("k"), 6, IntPropertyValue(1), KRUnicodeString()),
                  nullptr);
    }
    // The shared saver and the registry itself are never deleted by it.
    EXPECT_EQ(log, (std::vector<std::string>{"deleted first", "deleted second"}));
}

TEST(SaverRegistry, PropertyElementsCarryNameThenType) {
    std::unique_ptr<KRUXMLElement> named(
        PropertyMapXmlSaver::MakePropertyElement(StringToken("Speed"), KRPropertyType::Float));
    // An empty name is still written as name="", so the attribute does not disappear.
    std::unique_ptr<KRUXMLElement> unnamed(
        PropertyMapXmlSaver::MakePropertyElement(StringToken(), KRPropertyType::XMLRef));
    EXPECT_EQ(PrintNode(*named), "<Property name=\"Speed\" type=\"float\" />");
    EXPECT_EQ(PrintNode(*unnamed), "<Property name=\"\" type=\"XMLRef\" />");
}

} // namespace

// A map or vector that holds itself, directly or through others, is left out where it comes
// round again; a map shared by two keys (no ring) is written under both.
TEST(SaveMap, ARingIsLeftOutWhereItComesRoundAgain) {
    // Map holds itself under "self", and again by way of inner and of list; list also holds
    // itself. Shared is reached by three paths, but none of them leads back to it.
    SaverWorld w;
    w.schema.codes = {{"n", KRPropertyType::Int},
                      {"self", KRPropertyType::PropertyMap},
                      {"inner", KRPropertyType::PropertyMap},
                      {"shared", KRPropertyType::PropertyMap},
                      {"list", KRPropertyType::PropertyVector}};
    KRIntrusivePointer<KRPropertyMap> map = w.NewMap();
    KRIntrusivePointer<KRPropertyMap> inner = w.NewMap();
    KRIntrusivePointer<KRPropertyMap> shared = w.NewMap();
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    KRPropertyMap::SetInt(*map, StringToken("n"), 1);
    KRPropertyMap::SetInt(*shared, StringToken("n"), 2);
    SetValue(*map, "self", new MapPropertyValue(map.Get()));
    SetValue(*map, "inner", new MapPropertyValue(inner.Get()));
    SetValue(*inner, "self", new MapPropertyValue(map.Get()));
    SetValue(*inner, "shared", new MapPropertyValue(shared.Get()));
    SetValue(*map, "shared", new MapPropertyValue(shared.Get()));
    // Index 0 leads back to map, index 1 is the list itself and index 2 is the harmless shared
    // map. The removals at the end of the test rely on these positions.
    list->AppendValue(KRPropertyType::PropertyMap,
                      KRPropertyValueRef::Make(new MapPropertyValue(map.Get())));
    list->AppendValue(KRPropertyType::PropertyVector,
                      KRPropertyValueRef::Make(new VectorPropertyValue(list.Get())));
    list->AppendValue(KRPropertyType::PropertyMap,
                      KRPropertyValueRef::Make(new MapPropertyValue(shared.Get())));
    SetValue(*map, "list", new VectorPropertyValue(list.Get()));

    // Neither "self" key appears, and of the list's three items one is left. Shared is written in
    // full three times, under inner, in the list and in the root, so a map counts as a ring only
    // while it is still being written further up, not because it was written before.
    EXPECT_EQ(w.Save(*map), "<Root>\n"
                            "\t<Property name=\"inner\" type=\"propertymap\">\n"
                            "\t\t<Property name=\"shared\" type=\"propertymap\">\n"
                            "\t\t\t<Property name=\"n\" type=\"int\" val=\"2\" />\n"
                            "\t\t</Property>\n"
                            "\t</Property>\n"
                            "\t<Property name=\"list\" type=\"propertyvector\">\n"
                            "\t\t<Property name=\"\" type=\"propertymap\">\n"
                            "\t\t\t<Property name=\"n\" type=\"int\" val=\"2\" />\n"
                            "\t\t</Property>\n"
                            "\t</Property>\n"
                            "\t<Property name=\"n\" type=\"int\" val=\"1\" />\n"
                            "\t<Property name=\"shared\" type=\"propertymap\">\n"
                            "\t\t<Property name=\"n\" type=\"int\" val=\"2\" />\n"
                            "\t</Property>\n"
                            "</Root>");
    // The rings are broken by hand, so that the maps go.
    map->Remove(StringToken("self"));
    // Values hold references to their maps, so a ring would keep its members' counts above zero
    // after the local pointers are gone.
    map->Remove(StringToken("list"));
    inner->Remove(StringToken("self"));
    // The higher index goes first; removing index 0 first would move the list's reference to
    // itself down to 0. The shared map may stay, as it is in no ring.
    list->RemoveAt(1);
    list->RemoveAt(0);
}
