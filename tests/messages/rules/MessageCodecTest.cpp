/*
 * Tests that the message senders survive the trip through XML: a property map is loaded from text,
 * its operator is applied to a sample map, and a listener shows what was sent. The map is then
 * saved, loaded again and applied once more, so behaviour and text can both be compared.
 * MessageXmlWorld joins bus, codecs, loaders and saver for this, and the listener hangs on its
 * bus. Further tests cover what is left out when saving, malformed messages that must give senders
 * doing nothing, and the two ways of writing a message inside an entity-property sender.
 */
#include "tests/properties/xml/XmlLoadSupport.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/PropertyMapXmlReaderBridge.h"
#include "messages/rules/MessageSenderCodecs.h"
#include "messages/rules/MessageSenders.h"
#include "properties/KRPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/OperatorPropertyCodecs.h"
#include "properties/rules/RuleEngineOperators.h"
#include "properties/rules/RuleObjectValues.h"
#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/PropCopier.h"
#include "properties/xml/PropertyMapXmlSaver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Hears "EarnedHearts" by type, and sent to the targets 12 and 40.
class Heard final : public KRUListener {
public:
    // The targets match the "GUID" and "Owner" values of Operated(), so a targeted send is heard
    // whichever of the two keys it reads. Tests expecting one message also show that such a send
    // does not arrive twice.
    explicit Heard(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::EarnedHearts, this);
        for (int32_t target : {12, 40}) {
            manager->SubscribeTarget(target, MsgType::EarnedHearts, this);
        }
    }
    // Takes back each subscription the constructor made, so the manager must still be alive here.
    ~Heard() override {
        GetManager()->Unsubscribe(MsgType::EarnedHearts, this);
        for (int32_t target : {12, 40}) {
            GetManager()->UnsubscribeTarget(target, MsgType::EarnedHearts, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        messages.push_back(KRIntrusivePointer<KRMessage>(message));
    }
    // Gives -1 when the payload is null or the key is not found, so tests use other numbers for
    // values that should be there. The message itself must be a property-map message, as the cast
    // is unchecked.
    int32_t IntParameter(size_t i, const char* key) const {
        int32_t out = -1;
        const KRPropertyMap* payload =
            static_cast<KRPropertyMapMessage*>(messages.at(i).Get())->GetPayload();
        if (payload != nullptr) {
            KRPropertyMap::GetInt(*payload, StringToken(key), out);
        }
        return out;
    }
    std::vector<KRIntrusivePointer<KRMessage>> messages;
};

// Takes the place of the current error sink while it lives and puts the previous one back at its
// end, so two of them have to end in reverse order. Reports are kept as text for a test to count.
class QuietSink final : public IPropertyErrorSink {
public:
    QuietSink() : m_previous(SetPropertyErrorSink(this)) {}
    ~QuietSink() override { SetPropertyErrorSink(m_previous); }
    void ReportPropertyError(const char* text) override { reports.emplace_back(text); }
    // Declared before the saved pointer, whose initializer installs this sink, so the vector
    // exists before a report can arrive.
    std::vector<std::string> reports;

private:
    IPropertyErrorSink* m_previous;
};

// Loading and saving with the core registrations, the property layer's operator codecs and
// the message codecs behind them.
struct MessageXmlWorld {
    // The registry and the saver both get the recording sink, so loading and saving errors end up
    // in one place.
    MessageXmlWorld() : registry(&sink, nullptr), saver(&schema, nullptr, nullptr, &sink) {
        MessageCodecServices messageServices;
        messageServices.messageManager = &bus;
        messageServices.messageFactory = &KRMessageFactory::Instance();
        // Built first, because the operator codecs take a bare pointer to it as the next in the
        // chain, for the types they do not handle themselves.
        messageCodecs = std::make_unique<MessageSenderCodecs>(messageServices);
        OperatorCodecServices services;
        services.maker = &maker;
        services.next = messageCodecs.get();
        codecs = std::make_unique<OperatorPropertyCodecs>(services);
        CoreLoaderServices loaderServices;
        loaderServices.registry = &registry;
        loaderServices.mapFactory = &factory;
        loaderServices.operators = codecs.get();
        loaderServices.publisher = &bridge;
        loaders = std::make_unique<CoreLoaderRegistration>(loaderServices);
        // A local is enough: what its constructor puts into the saver is used long after it has
        // gone.
        CorePropertySaverRegistration savers(saver, nullptr, codecs.get());
        // The saver is given this table of property types by key name. "Any" is listed as the
        // general operator type, so an entry there has to get its written type from the sender it
        // holds.
        for (const char* key : {"type", "PropertyKey", "KeyToSet"}) {
            schema.codes[key] = KRPropertyType::StringToken;
        }
        for (const char* key : {"Hearts", "Mood"}) {
            schema.codes[key] = KRPropertyType::Int;
        }
        schema.codes["val"] = KRPropertyType::PropertyMap;
        schema.codes["msg"] = KRPropertyType::Message;
        schema.codes["Note"] = KRPropertyType::Message;
        schema.codes["CopyAll"] = KRPropertyType::Bool;
        schema.codes["PropCopier"] = KRPropertyType::PropCopier;
        schema.codes["MapSender"] = KRPropertyType::PropertyMapMessageSender;
        schema.codes["Targeted"] = KRPropertyType::TargetedPropertyMapMessageSender;
        schema.codes["Senders"] = KRPropertyType::MessageSender;
        schema.codes["TargetedSenders"] = KRPropertyType::TargetedMessageSender;
        schema.codes["EntProp"] = KRPropertyType::EntPropMessageSender;
        schema.codes["Any"] = KRPropertyType::PropertyMapOperator;
        schema.codes["Cycle"] = KRPropertyType::StateCycler;
    }

    // The XML document ends with this call, while the tests go on using the map, so a loaded map
    // may not lean on the document.
    KRIntrusivePointer<IKRPropertyContainer> Load(const std::string& text) {
        KRUXMLDocument document;
        return LoadMapText(document, *loaders->GetMapLoader(), text);
    }
    std::string Save(IKRPropertyContainer& map) { return SaveMapText(saver, map); }

    // The order of the members is their lifetime: the bus outlives its listener and the codecs
    // that send on it, and each later object may hold pointers to earlier ones. Moving the bus
    // down would leave the listener unsubscribing from a destroyed manager.
    KRMessageManager bus;
    Heard heard{&bus};
    FixedKeyTypes schema;
    RecordingErrorSink sink;
    PropertyMapFactory factory;
    RuleOperatorMaker maker;
    PropertyMapXmlReaderBridge bridge;
    std::unique_ptr<MessageSenderCodecs> messageCodecs;
    std::unique_ptr<OperatorPropertyCodecs> codecs;
    PropertyLoaderRegistry registry;
    std::unique_ptr<CoreLoaderRegistration> loaders;
    PropertyMapXmlSaver saver;
};

// Null when ValueAt() finds no operator value under the key. The pointer is borrowed from the
// value in the map, so the map has to be kept while it is used.
IPropertyMapOperator* OperatorAt(IKRPropertyContainer& map, const char* key) {
    const auto* value = ValueAt<OperatorObjectValue>(map, key);
    return value != nullptr ? value->Get() : nullptr;
}

// The map that senders are applied to: "Mood" is the value to copy into messages, while "GUID" and
// "Owner" name the targets 12 and 40.
KRIntrusivePointer<KRPropertyMap> Operated() {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetInt(*map, StringToken("Mood"), 5);
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), 12u);
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("Owner"), 40u);
    return map;
}

// An "EarnedHearts" message of hearts as a "Message" property of the given name.
std::string Message(const char* name, int hearts, const char* type = "EarnedHearts") {
    // The type sits beside a nested map "val" that holds the parameters; Message("msg", 2) makes
    // an "EarnedHearts" message whose payload has "Hearts" 2. Another type name makes a message
    // the factory may not know.
    return std::string("<Property name=\"") + name +
           "\" type=\"Message\"><Property name=\"type\" type=\"stringtoken\" val=\"" + type +
           "\" /><Property name=\"val\" type=\"propertymap\"><Property name=\"Hearts\" "
           "type=\"int\" val=\"" +
           std::to_string(hearts) + "\" /></Property></Property>";
}

struct Case {
    const char* key;
    const char* type;
    // The XML placed inside the operator's own "Property" element.
    std::string body;
    // What applying the loaded value to Operated() is heard as.
    std::function<void(IPropertyMapOperator*, Heard&)> behaves;
};

} // namespace

TEST(MessageCodecs, EveryMessageFormLoadsSavesAndLoadsAgain) {
    // The element's name is the key written and "sourceKey" the key read, so "Feeling" in the
    // message becomes the map's "Mood", 5.
    const std::string copier = "<Property name=\"PropCopier\" type=\"PropCopier\">"
                               "<Feeling sourceKey=\"Mood\" /></Property>";
    const Case cases[] = {
        {"MapSender", "PropertyMapMessageSender",
         Message("msg", 2) + copier + "<Property name=\"CopyAll\" type=\"bool\" val=\"false\" />",
         [](IPropertyMapOperator* op, Heard& heard) {
             auto operated = Operated();
             EXPECT_TRUE(op->Apply(*operated));
             ASSERT_EQ(1u, heard.messages.size());
             EXPECT_EQ(2, heard.IntParameter(0, "Hearts"));
             EXPECT_EQ(5, heard.IntParameter(0, "Feeling"));
             // With "CopyAll" false only the copier's pairs are added, so "Mood" does not appear
             // under its own name; -1 means absent.
             EXPECT_EQ(-1, heard.IntParameter(0, "Mood"));
         }},
        {"Targeted", "TargetedPropertyMapMessageSender",
         Message("msg", 3) + "<Property name=\"PropertyKey\" type=\"stringtoken\" val=\"Owner\" />",
         [](IPropertyMapOperator* op, Heard& heard) {
             auto operated = Operated();
             EXPECT_TRUE(op->Apply(*operated));
             ASSERT_EQ(1u, heard.messages.size());
             EXPECT_EQ(3, heard.IntParameter(0, "Hearts"));
             // The listener hears both targets alike, so the key is checked on the sender to show
             // that it was read from the text.
             EXPECT_EQ(StringToken("Owner"),
                       dynamic_cast<TargetedPropertyMapMessageSender*>(op)->GetTargetKey());
         }},
        {"Senders", "MessageSender", Message("msg", 1) + Message("msg", 4),
         [](IPropertyMapOperator* op, Heard& heard) {
             auto operated = Operated();
             EXPECT_TRUE(op->Apply(*operated));
             // Entries of the same name are all kept and sent in the order of the text: 1, then 4.
             ASSERT_EQ(2u, heard.messages.size());
             EXPECT_EQ(1, heard.IntParameter(0, "Hearts"));
             EXPECT_EQ(4, heard.IntParameter(1, "Hearts"));
         }},
        {"TargetedSenders", "TargetedMessageSender", Message("msg", 6),
         [](IPropertyMapOperator* op, Heard& heard) {
             auto operated = Operated();
             EXPECT_TRUE(op->Apply(*operated));
             // The text gives no key for the target, and still the message goes out and is heard
             // once.
             ASSERT_EQ(1u, heard.messages.size());
             EXPECT_EQ(6, heard.IntParameter(0, "Hearts"));
         }},
        {"EntProp", "EntPropMessageSender",
         "<propKeys><Mood /><Missing /></propKeys><msg type=\"EarnedHearts\">"
         "<Property name=\"Hearts\" type=\"int\" val=\"7\" /></msg>",
         [](IPropertyMapOperator* op, Heard& heard) {
             auto operated = Operated();
             EXPECT_TRUE(op->Apply(*operated));
             ASSERT_EQ(1u, heard.messages.size());
             EXPECT_EQ(7, heard.IntParameter(0, "Hearts"));
             EXPECT_EQ(5, heard.IntParameter(0, "Mood"));
             // "Missing" stays in the list of keys although the map has no such property; it
             // neither stops the send nor gets dropped, hence 2.
             EXPECT_EQ(2u, dynamic_cast<EntPropMessageSender*>(op)->GetKeys().size());
         }},
        // A generic operator entry goes out under its sender's own type.
        {"Any", "MessageSender", Message("msg", 8),
         [](IPropertyMapOperator* op, Heard& heard) {
             auto operated = Operated();
             EXPECT_TRUE(op->Apply(*operated));
             ASSERT_EQ(1u, heard.messages.size());
             EXPECT_EQ(8, heard.IntParameter(0, "Hearts"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A new world for each case keeps heard messages and recorded errors from running over
        // into the next.
        MessageXmlWorld world;
        KRIntrusivePointer<IKRPropertyContainer> map =
            world.Load(std::string("<Root><Property name=\"") + c.key + "\" type=\"" + c.type +
                       "\">" + c.body + "</Property></Root>");
        ASSERT_TRUE(map);
        IPropertyMapOperator* first = OperatorAt(*map, c.key);
        ASSERT_NE(first, nullptr);
        c.behaves(first, world.heard);
        // The second run expects exact counts, so what the first run sent has to go.
        world.heard.messages.clear();

        const std::string saved = world.Save(*map);
        // The written type is the sender's own, also for "Any", whose key stands for operators in
        // general.
        EXPECT_NE(saved.find(std::string("type=\"") + c.type + "\""), std::string::npos) << saved;
        KRIntrusivePointer<IKRPropertyContainer> again = world.Load(saved);
        ASSERT_TRUE(again);
        IPropertyMapOperator* second = OperatorAt(*again, c.key);
        ASSERT_NE(second, nullptr) << saved;
        // Equal type codes show that the reloaded operator is of the same kind, beyond sending the
        // same messages.
        EXPECT_EQ(first->TypeCode(), second->TypeCode());
        c.behaves(second, world.heard);
        // Saving the reloaded map must give the same text, so nothing is lost, added or reordered
        // by a further round.
        EXPECT_EQ(world.Save(*again), saved);
        EXPECT_TRUE(world.sink.texts.empty());
    }
}

TEST(MessageCodecs, AMessageEntrySavesItsTypeAndParametersAndTheDefaultTargetKeyIsNotSaved) {
    MessageXmlWorld world;
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.Load("<Root>" + Message("Note", 9) +
                   "<Property name=\"Targeted\" type=\"TargetedPropertyMapMessageSender\">" +
                   Message("msg", 1) + "</Property></Root>");
    ASSERT_TRUE(map);
    const auto* note = ValueAt<MessagePropertyValue>(*map, "Note");
    ASSERT_NE(note, nullptr);
    ASSERT_NE(note->Get<KRMessage>(), nullptr);
    // The type name in the text has been resolved to its id by loading, not kept as a mere string.
    EXPECT_EQ(MsgType::EarnedHearts, note->Get<KRMessage>()->GetTypeId());

    const std::string saved = world.Save(*map);
    EXPECT_NE(saved.find("val=\"EarnedHearts\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("name=\"Hearts\" type=\"int\" val=\"9\""), std::string::npos) << saved;
    // The search is case-sensitive: the type is written under "type", and no second property
    // "Type" may show up.
    EXPECT_EQ(saved.find("\"Type\""), std::string::npos) << saved;
    // A target key equal to the default is left out when saving; loading the text without it below
    // brings the default back.
    EXPECT_EQ(saved.find("PropertyKey"), std::string::npos) << saved;
    KRIntrusivePointer<IKRPropertyContainer> again = world.Load(saved);
    ASSERT_TRUE(again);
    auto* targeted =
        dynamic_cast<TargetedPropertyMapMessageSender*>(OperatorAt(*again, "Targeted"));
    ASSERT_NE(targeted, nullptr);
    EXPECT_EQ(TargetedPropertyMapMessageSender::DefaultTargetKey(), targeted->GetTargetKey());
    auto operated = Operated();
    EXPECT_TRUE(targeted->Apply(*operated));
    // One message heard shows that the default key leads to a target present in the operated map.
    ASSERT_EQ(1u, world.heard.messages.size());
}

// Unknown message types and missing messages leave inert senders, never a crash, and the
// rest of the map loads.
TEST(MessageCodecs, MalformedMessagesAreLeftOutOrMakeInertSenders) {
    // Declared ahead of the world so that it is in place for the whole load and outlives
    // everything that may report to it.
    QuietSink reports;
    MessageXmlWorld world;
    // Four faulty spots: an unknown type in a message entry, a sender with no message at all, and
    // an unknown type inside each of two other senders. A sound "Mood" comes last.
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.Load("<Root>" + Message("Note", 1, "NoSuchMessage") +
                   "<Property name=\"MapSender\" type=\"PropertyMapMessageSender\" />"
                   "<Property name=\"Senders\" type=\"MessageSender\">" +
                   Message("msg", 1, "NoSuchMessage") +
                   "</Property>"
                   "<Property name=\"EntProp\" type=\"EntPropMessageSender\">"
                   "<msg type=\"NoSuchMessage\" /></Property>"
                   "<Property name=\"Mood\" type=\"int\" val=\"3\" /></Root>");
    ASSERT_TRUE(map);
    // A message entry that cannot be made is left out of the map, while the senders below are kept
    // without a message.
    EXPECT_EQ(ValueAt<MessagePropertyValue>(*map, "Note"), nullptr);
    auto operated = Operated();
    for (const char* key : {"MapSender", "Senders", "EntProp"}) {
        IPropertyMapOperator* op = OperatorAt(*map, key);
        ASSERT_NE(op, nullptr) << key;
        // False tells the caller that nothing was sent, which the empty listener confirms.
        EXPECT_FALSE(op->Apply(*operated)) << key;
    }
    EXPECT_TRUE(world.heard.messages.empty());
    // A lower bound, one for each faulty spot, so a fault may be reported more than once.
    EXPECT_GE(reports.reports.size(), 4u);
    const auto* mood = ValueAt<IntPropertyValue>(*map, "Mood");
    ASSERT_NE(mood, nullptr);
    // Standing after the faulty entries, it shows that loading went on past them.
    EXPECT_EQ(3, mood->Payload());
}

// The sender's message may also come as a "Property" of type "Message"; a "Property" without
// attributes, as senders were once written, is no message.
TEST(MessageCodecs, EntPropSenderFindsItsMessageInEitherForm) {
    MessageXmlWorld world;
    // The message is named "m" here, not "msg", so it is found by its type rather than its name.
    // It also stands before the keys, where the round-trip test has it after them.
    KRIntrusivePointer<IKRPropertyContainer> map = world.Load(
        "<Root><Property name=\"EntProp\" type=\"EntPropMessageSender\">" + Message("m", 2) +
        "<propKeys><Mood /></propKeys></Property>"
        "<Property name=\"Any\" type=\"EntPropMessageSender\"><Property>"
        "<Property name=\"Hearts\" type=\"int\" val=\"1\" /></Property>"
        "</Property></Root>");
    ASSERT_TRUE(map);
    auto* sender = dynamic_cast<EntPropMessageSender*>(OperatorAt(*map, "EntProp"));
    ASSERT_NE(sender, nullptr);
    ASSERT_NE(sender->GetMessage(), nullptr);
    auto operated = Operated();
    EXPECT_TRUE(sender->Apply(*operated));
    ASSERT_EQ(1u, world.heard.messages.size());
    EXPECT_EQ(2, world.heard.IntParameter(0, "Hearts"));
    // The key list works the same with this form: "Mood" is added to the message from the map.
    EXPECT_EQ(5, world.heard.IntParameter(0, "Mood"));

    auto* old = dynamic_cast<EntPropMessageSender*>(OperatorAt(*map, "Any"));
    ASSERT_NE(old, nullptr);
    // The sender itself is still made; only its message is missing, so applying it reports false.
    EXPECT_EQ(old->GetMessage(), nullptr);
    EXPECT_FALSE(old->Apply(*operated));
}
