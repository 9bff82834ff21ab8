/*
 * Checks that the message factory takes a type name from an XML element or a property map, makes a
 * copy of the prototype registered for it and lets the data override the copied values, and that
 * it returns null when no prototype fits. Most factory tests use the shared instance, which has to
 * be filled beforehand; the two about cloning and replacing prototypes build their own, so their
 * ids and counts disturb no other test. The last two tests cover the converter that turns a name
 * given as text into a type id.
 */
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIdConverter.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyMapFactory.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace {

const StringToken kType("type");
const StringToken kVal("val");
const StringToken kBoolValue("BoolValue");

KRMessageFactory& Factory() {
    return KRMessageFactory::Instance();
}

std::unique_ptr<KRUXMLElement> MessageElement(const char* type) {
    std::unique_ptr<KRUXMLElement> element(new KRUXMLElement(StringToken("Message")));
    if (type != nullptr) {
        element->SetAttribute(kType, type);
    }
    return element;
}

// The map outlives the factory object that made it, held by the returned pointer. Callers check
// Get() for null before they dereference it.
KRIntrusivePointer<KRPropertyMap> NewMap() {
    PropertyMapFactory maps;
    return KRIntrusivePointer<KRPropertyMap>(maps.CreateWithPropertyMapName(0));
}

// Swallows the reports of maps read with a value of the wrong class.
class QuietErrors final : public IPropertyErrorSink {
public:
    // Installs itself and remembers the sink it replaces, which the destructor puts back. Nested
    // objects therefore have to be destroyed in reverse order, as locals are.
    QuietErrors() : m_previous(SetPropertyErrorSink(this)) {}
    ~QuietErrors() override { SetPropertyErrorSink(m_previous); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;
    void ReportPropertyError(const char* /*text*/) override { ++reports; }
    int reports = 0;

private:
    IPropertyErrorSink* m_previous;
};

// Counts its deletions, to see the factory let go of prototypes.
class CountedMessage final : public KRMessage {
public:
    CountedMessage(int32_t typeId, int* deletions) : KRMessage(typeId), m_deletions(deletions) {}
    ~CountedMessage() override { ++*m_deletions; }

private:
    int* m_deletions;
};

TEST(MessageFactory, ReadsTheClassFromTheTypeAttributeOfAnElement) {
    std::unique_ptr<KRUXMLElement> withValue = MessageElement("LostAppFocus");
    withValue->SetAttribute(kVal, "true");
    std::unique_ptr<KRMessage> made(Factory().CreateFromXML(*withValue));
    auto* focus = dynamic_cast<BoolMessage*>(made.get());
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->GetTypeId(), MsgType::LostAppFocus);
    EXPECT_TRUE(focus->GetValue());

    // Without "val" the prototype's value stays: false here, true for the initial-valued one.
    made.reset(Factory().CreateFromXML(*MessageElement("LostAppFocus")));
    ASSERT_NE(dynamic_cast<BoolMessage*>(made.get()), nullptr);
    EXPECT_FALSE(static_cast<BoolMessage&>(*made).GetValue());
    made.reset(Factory().CreateFromXML(*MessageElement("EnableExitButton")));
    ASSERT_NE(dynamic_cast<BoolMessage*>(made.get()), nullptr);
    EXPECT_TRUE(static_cast<BoolMessage&>(*made).GetValue());

    // The prototype is a TwoEntityMessage, whose clone is plain: contact data never comes
    // from data files.
    made.reset(Factory().CreateFromXML(*MessageElement("ObjectCollision")));
    ASSERT_NE(made, nullptr);
    const KRMessage& madeObject = *made;
    EXPECT_EQ(typeid(madeObject), typeid(KRMessage));
    EXPECT_EQ(made->GetTypeId(), MsgType::ObjectCollision);

    made.reset(Factory().CreateFromXML(*MessageElement("ClearSelectionGraphics")));
    ASSERT_NE(made, nullptr);
    // Confirms the class that the cast below assumes. The payload must exist even though the
    // element gave nothing but a type.
    EXPECT_TRUE(made->IsPropertyMapMessage());
    EXPECT_NE(static_cast<KRPropertyMapMessage&>(*made).GetPayload(), nullptr);
}

TEST(MessageFactory, ReadsAParsedDocument) {
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse("<Messages><Message type=\"SetMaxAttentionTargetTrackingAngle\" "
                               "val=\"90\"/><Message type=\"SwitchToZoomMap\"/></Messages>"));
    // The first child of the document is Messages, and its first child is the first Message. The
    // nodes are reached through the document, which stays in scope for both reads.
    const KRUXMLNode* first = document.FirstChild()->FirstChild();
    ASSERT_NE(first, nullptr);
    std::unique_ptr<KRMessage> angle(Factory().CreateFromXML(*first->ToElement()));
    ASSERT_NE(dynamic_cast<IntMessage*>(angle.get()), nullptr);
    EXPECT_EQ(static_cast<IntMessage&>(*angle).GetValue(), 90);

    // No white space stands between the two elements in the text, so the next sibling is the
    // second Message and not a text node.
    std::unique_ptr<KRMessage> zoom(Factory().CreateFromXML(*first->NextSibling()->ToElement()));
    ASSERT_NE(dynamic_cast<FloatMessage*>(zoom.get()), nullptr);
    EXPECT_EQ(static_cast<FloatMessage&>(*zoom).GetValue(), 1.0f);
}

TEST(MessageFactory, ElementsThatNameNothingMakeNoMessage) {
    // Unknown name, registered name without prototype, missing and empty "type"; a name is
    // not taken from the element's own name.
    for (const char* type : {"NoSuchMessage", "StartFall", "EntityAddedToWorld", "", "pause"}) {
        // "pause" differs from the registered Pause only in case, so names have to match exactly.
        EXPECT_EQ(Factory().CreateFromXML(*MessageElement(type)), nullptr) << type;
    }
    EXPECT_EQ(Factory().CreateFromXML(*MessageElement(nullptr)), nullptr);
    KRUXMLElement named{StringToken("Pause")};
    EXPECT_EQ(Factory().CreateFromXML(named), nullptr);
}

TEST(MessageFactory, ReadsAMessageDescriptionMap) {
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    ASSERT_NE(map.Get(), nullptr);
    KRPropertyMap::SetStringToken(*map, kType, StringToken("EnableExitButton"));

    // A map that names no value leaves the prototype's initial value.
    std::unique_ptr<KRMessage> made(Factory().CreateFromPropertyMap(*map));
    ASSERT_NE(dynamic_cast<BoolMessage*>(made.get()), nullptr);
    EXPECT_EQ(made->GetTypeId(), MsgType::EnableExitButton);
    EXPECT_TRUE(static_cast<BoolMessage&>(*made).GetValue());

    // The prototype holds true, so false can only come from this entry.
    KRPropertyMap::SetBool(*map, kBoolValue, false);
    made.reset(Factory().CreateFromPropertyMap(*map));
    ASSERT_NE(dynamic_cast<BoolMessage*>(made.get()), nullptr);
    EXPECT_FALSE(static_cast<BoolMessage&>(*made).GetValue());

    KRPropertyMap::SetStringToken(*map, kType, StringToken("LoadSetting"));
    made.reset(Factory().CreateFromPropertyMap(*map));
    ASSERT_NE(made, nullptr);
    const KRMessage& madeObject = *made;
    EXPECT_EQ(typeid(madeObject), typeid(KRPropertyMapMessage));
    EXPECT_EQ(made->GetTypeId(), 5021);
}

TEST(MessageFactory, DescriptionsThatNameNothingMakeNoMessage) {
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    ASSERT_NE(map.Get(), nullptr);
    EXPECT_EQ(Factory().CreateFromPropertyMap(*map), nullptr);

    // Three different reasons for null: a name nobody registered, a registered name without a
    // prototype, and an empty name.
    for (const char* type : {"NoSuchMessage", "EndFall", ""}) {
        KRPropertyMap::SetStringToken(*map, kType, StringToken(type));
        EXPECT_EQ(Factory().CreateFromPropertyMap(*map), nullptr) << type;
    }

    // A "type" that is text rather than a token is not a message name.
    QuietErrors quiet;
    // Pause is a registered name, so null here is due to the class of the value and not to its
    // text.
    map->Insert(kType, StringPropertyValue::Create(KRString("Pause")));
    EXPECT_EQ(Factory().CreateFromPropertyMap(*map), nullptr);
}

TEST(MessageFactory, CreateClonesThePrototypeAndAnswersNullWithoutOne) {
    KRMessageFactory factory;
    EXPECT_EQ(factory.Create(33), nullptr);
    factory.RegisterPrototype(33, new IntMessage(33, 5));
    std::unique_ptr<KRMessage> first(factory.Create(33));
    std::unique_ptr<KRMessage> second(factory.Create(33));
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first.get(), factory.FindPrototype(33));
    EXPECT_EQ(static_cast<IntMessage&>(*first).GetValue(), 5);
    EXPECT_EQ(factory.Create(0), nullptr);
    // 34 is next to the registered 33, so a lookup that settled for the nearest entry would fail
    // here.
    EXPECT_EQ(factory.Create(34), nullptr);
}

// The counter climbs from 0 to 5: replacing 7 deletes the old message, replacing 9 the second,
// registering null for 3 the third, the end of the factory the replacement for 7, and the last
// Release() the kept one. Ids are registered as 7, 3, 9 so that lookups can't lean on the order of
// registration.
TEST(MessageFactory, ARegistrationReplacesAndReleasesTheOldPrototype) {
    int deletions = 0;
    CountedMessage* kept = nullptr;
    {
        KRMessageFactory factory;
        auto* old = new CountedMessage(7, &deletions);
        factory.RegisterPrototype(7, old);
        factory.RegisterPrototype(3, new CountedMessage(3, &deletions));
        factory.RegisterPrototype(9, new CountedMessage(9, &deletions));
        // The same prototype again stays alive.
        factory.RegisterPrototype(7, old);
        // Registering the same object again must not drop its only reference before taking a new
        // one, or it would be deleted while in use.
        EXPECT_EQ(deletions, 0);
        EXPECT_EQ(factory.FindPrototype(7), old);

        auto* replacement = new CountedMessage(7, &deletions);
        factory.RegisterPrototype(7, replacement);
        EXPECT_EQ(deletions, 1);
        EXPECT_EQ(factory.FindPrototype(7), replacement);
        EXPECT_EQ(factory.GetPrototypeCount(), 3u);

        // A holder that keeps a prototype keeps it past the factory.
        kept = new CountedMessage(9, &deletions);
        // This reference belongs to the test and is what lets the message outlive the factory.
        kept->AddRef();
        factory.RegisterPrototype(9, kept);
        EXPECT_EQ(deletions, 2);
        // Null removes the entry instead of being stored: the count falls from 3 to 2.
        factory.RegisterPrototype(3, nullptr);
        EXPECT_EQ(deletions, 3);
        EXPECT_EQ(factory.FindPrototype(3), nullptr);
        EXPECT_EQ(factory.GetPrototypeCount(), 2u);
        // Sorted by id whatever the registration order.
        EXPECT_EQ(factory.FindPrototype(9), kept);
    }
    EXPECT_EQ(deletions, 4);
    // The factory has given its reference back, which leaves the one from AddRef() above.
    EXPECT_EQ(kept->GetRefCount(), 1);
    kept->Release();
    EXPECT_EQ(deletions, 5);
}

TEST(MessageTypeIdConverter, TurnsANameIntoItsId) {
    struct Case {
        const char* text;
        uint32_t id;
    };
    const Case cases[] = {{"Pause", 33}, {"LoadSetting", 5021}, {"NoSuchMessage", 0}, {"", 0}};
    for (const Case& c : cases) {
        // Source and result each get a unique_ptr, so the converter must return a new object and
        // not its argument.
        std::unique_ptr<KRPropertyValueRef> source(StringPropertyValue::Create(KRString(c.text)));
        std::unique_ptr<KRPropertyValueRef> made(ConvertToMessageTypeId(0, source.get()));
        // Text that names nothing still converts: NoSuchMessage and "" give a value holding 0, not
        // null.
        ASSERT_NE(made, nullptr) << c.text;
        const KRPropertyValue* value = made->GetValue();
        ASSERT_NE(value, nullptr);
        ASSERT_EQ(typeid(*value), typeid(UnsignedIntPropertyValue));
        EXPECT_EQ(static_cast<const UnsignedIntPropertyValue*>(value)->Payload(), c.id) << c.text;
    }
}

TEST(MessageTypeIdConverter, TakesOnlyText) {
    EXPECT_EQ(ConvertToMessageTypeId(0, nullptr), nullptr);
    KRPropertyValueRef empty;
    EXPECT_EQ(ConvertToMessageTypeId(0, &empty), nullptr);
    // The same name is refused as a token although it is accepted as text.
    std::unique_ptr<KRPropertyValueRef> token(StringTokenValue::Create(StringToken("Pause")));
    EXPECT_EQ(ConvertToMessageTypeId(0, token.get()), nullptr);
    // 33 is the id of Pause, yet a number is not passed through either.
    KRPropertyValueRef number(new IntPropertyValue(33));
    EXPECT_EQ(ConvertToMessageTypeId(0, &number), nullptr);
}

} // namespace
