/*
 * Checks the GUI message types from their registration to the messages made from them, and the
 * text form of a localization reference. The registry turns a name into an id, and the factory
 * turns that id into a prototype or, given XML or a property map, into a new message. The movie
 * messages keep their name inside their payload map, so the tests look closely at who shares that
 * map: the caller does, a clone or a newly made message does not.
 */
#include "core/strings/KRUnicodeString.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/GuiMessageTypes.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace {

TEST(GuiMessageTypes, IdsFollowTheTableAndEachNameHasItsPrototype) {
    struct Row {
        const char* name;
        int32_t id;
        const std::type_info& prototype;
    };
    // A sample of the table that covers five prototype classes, with the ids written out so that a
    // row moved or inserted shows up as a wrong number.
    const Row rows[] = {
        {"CloseGUI", 10000, typeid(KRGUIMessage)},
        {"OpenGUI", 10001, typeid(KRGUIMessage)},
        {"SetGUIData", 10002, typeid(KRGUIMessage)},
        {"ActivateModalUI", 10003, typeid(KRMessage)},
        {"Show2DCursor", 10005, typeid(BoolMessage)},
        {"CacheLocalizedStringsFromFile", 10006, typeid(KRPropertyMapMessage)},
        {"AnimatedCursorFinishedAnimation", 10012, typeid(IntMessage)},
        {"GUISliderPositionUpdate", 10022, typeid(KRPropertyMapMessage)},
        {"ForceModalGUIAction", 10024, typeid(KRPropertyMapMessage)},
        {"ToggleDrawingGUI", 10025, typeid(KRMessage)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KRMessageTypeRegistry::Instance().FindIdByName(StringToken(row.name)), row.id);
        const KRMessage* prototype = KRMessageFactory::Instance().FindPrototype(row.id);
        ASSERT_NE(prototype, nullptr);
        // Applied to the object, typeid gives its exact class. A cast would also accept a derived
        // one, so a plain KRMessage row could hold something else unnoticed.
        EXPECT_EQ(typeid(*prototype), row.prototype);
    }
    // Consecutive in the table's order, every one with a prototype.
    const MessageTypeRow* table = GuiMessageTypes::Rows();
    // With 26 rows the ids run from 10000 to 10025, the last being ToggleDrawingGUI in the sample
    // above.
    ASSERT_EQ(GuiMessageTypes::RowCount(), 26u);
    for (size_t i = 0; i < GuiMessageTypes::RowCount(); ++i) {
        EXPECT_EQ(*table[i].global, 10000 + static_cast<int32_t>(i)) << table[i].name;
        EXPECT_NE(KRMessageFactory::Instance().FindPrototype(*table[i].global), nullptr);
    }
    EXPECT_EQ(MsgType::OpenGUI, 10001);
    // The flag's prototype holds false, the integer's 0, the movie messages an empty name.
    EXPECT_FALSE(static_cast<const BoolMessage*>(KRMessageFactory::Instance().FindPrototype(10005))
                     ->GetValue());
    // The unchecked casts here rest on the typeid checks above, which cover ids 10001, 10005 and
    // 10012.
    EXPECT_EQ(static_cast<const IntMessage*>(KRMessageFactory::Instance().FindPrototype(10012))
                  ->GetValue(),
              0);
    EXPECT_TRUE(static_cast<const KRGUIMessage*>(KRMessageFactory::Instance().FindPrototype(10001))
                    ->GetGUIName()
                    .IsEmpty());
}

// The text must parse to a document with a root element, which is dereferenced. The document ends
// with this call, so the message has to stand without it. Callers put the result in an intrusive
// pointer at once. EXPECT is used since ASSERT needs a function returning void.
KRMessage* FromXml(const char* xml) {
    KRUXMLDocument document;
    EXPECT_TRUE(document.Parse(xml));
    return KRMessageFactory::Instance().CreateFromXML(*document.FirstElement());
}

TEST(KRGUIMessage, XmlNamesTheMovieOrKeepsTheEmptyName) {
    KRIntrusivePointer<KRMessage> named(
        FromXml(R"(<Message type="OpenGUI" GUIName="HintScreen"/>)"));
    auto* gui = dynamic_cast<KRGUIMessage*>(named.Get());
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->GetTypeId(), MsgType::OpenGUI);
    EXPECT_STREQ(gui->GetGUIName().CStr(), "HintScreen");

    // A missing GUIName still makes a message of the right class; only its name stays empty.
    KRIntrusivePointer<KRMessage> unnamed(FromXml(R"(<Message type="OpenGUI"/>)"));
    auto* plain = dynamic_cast<KRGUIMessage*>(unnamed.Get());
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->GetGUIName().IsEmpty());
    // Each made message has a payload of its own, not the prototype's.
    plain->SetGUIName(StringToken("Changed"));
    // A name written through to the prototype would turn up in later messages made from it.
    EXPECT_TRUE(static_cast<const KRGUIMessage*>(
                    KRMessageFactory::Instance().FindPrototype(MsgType::OpenGUI))
                    ->GetGUIName()
                    .IsEmpty());
}

TEST(KRGUIMessage, PropertyMapDescriptionNamesTheMovie) {
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*description, StringToken("type"), StringToken("CloseGUI"));
    KRPropertyMap::SetStringToken(*description, StringToken("GUIName"),
                                  StringToken("PlayerCursor"));
    // The "type" entry picks the message type, and "GUIName" ends up as the movie's name, as the
    // XML attributes do.
    KRIntrusivePointer<KRMessage> message(
        KRMessageFactory::Instance().CreateFromPropertyMap(*description));
    auto* gui = dynamic_cast<KRGUIMessage*>(message.Get());
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->GetTypeId(), MsgType::CloseGUI);
    EXPECT_STREQ(gui->GetGUIName().CStr(), "PlayerCursor");
}

TEST(KRGUIMessage, SharedPayloadGainsTheNameAndACloneChangesAlone) {
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetInt(*payload, StringToken("Score"), 7);
    KRIntrusivePointer<KRGUIMessage> source(
        new KRGUIMessage(MsgType::SetGUIData, StringToken("Tally"), payload.Get()));
    // The message keeps the caller's map itself, not a copy, so its name is written where the
    // caller can see it.
    EXPECT_EQ(source->GetPayload(), payload.Get());
    EXPECT_NE(KRPropertyMap::FindValue<StringToken>(*payload, StringToken("GUIName")), nullptr);

    KRIntrusivePointer<KRMessage> copy(source->Clone());
    auto* clone = dynamic_cast<KRGUIMessage*>(copy.Get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetTypeId(), MsgType::SetGUIData);
    EXPECT_STREQ(clone->GetGUIName().CStr(), "Tally");
    // Both changes go to the clone's map: Score becomes 99 there while the caller's stays 7, and
    // the source keeps the name "Tally".
    KRPropertyMap::SetInt(*clone->GetPayload(), StringToken("Score"), 99);
    clone->SetGUIName(StringToken("Other"));
    EXPECT_EQ(*KRPropertyMap::FindValue<int32_t>(*payload, StringToken("Score")), 7);
    EXPECT_STREQ(source->GetGUIName().CStr(), "Tally");

    // A null payload is a map of the message's own.
    KRGUIMessage own(MsgType::CloseGUI, StringToken("A"), nullptr);
    ASSERT_NE(own.GetPayload(), nullptr);
    EXPECT_STREQ(own.GetGUIName().CStr(), "A");
}

TEST(FormatLocIdText, WritesTheReferenceOrLeavesTheOutput) {
    KRUnicodeString out(u"untouched");
    // An empty token, whether default-made or from an empty string, writes nothing, so the earlier
    // text has to survive.
    FormatLocIdText(StringToken(), out);
    EXPECT_EQ(std::u16string(out.CStr()), u"untouched");
    FormatLocIdText(StringToken(""), out);
    EXPECT_EQ(std::u16string(out.CStr()), u"untouched");
    FormatLocIdText(StringToken("UI_DEFAULTZOO"), out);
    EXPECT_EQ(std::u16string(out.CStr()), u"{id:UI_DEFAULTZOO}");
    // The token's UTF-8 text is decoded, not widened byte by byte.
    FormatLocIdText(StringToken("CAF\xC3\x89_\xE2\x82\xAC"), out);
    // The bytes C3 89 become the one character U+00C9, and E2 82 AC become U+20AC. The token's
    // nine bytes thus give six characters between the "{id:" and the brace; widening each byte
    // would give nine.
    EXPECT_EQ(std::u16string(out.CStr()), u"{id:CAF\u00C9_\u20AC}");
}

} // namespace
