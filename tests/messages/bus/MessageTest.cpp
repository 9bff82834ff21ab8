/*
 * Checks how messages read and write their type, how they are cloned and who owns a property map
 * payload. Types travel by name in XML and property maps and are turned into ids on reading, with
 * 0 for a name that is missing or unknown. Payload ownership is followed through reference counts
 * and pointer comparisons, which tell a shared map from a copied one. The XML part also depends on
 * a process-wide reader, which is installed for a few lines and then taken out again.
 */
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/KRMessage.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

namespace {

// Gives null for a document without a root element. The tests dereference the result directly, so
// they assert first that parsing succeeded.
const KRUXMLElement* RootOf(const KRUXMLDocument& document) {
    return document.FirstChild() != nullptr ? document.FirstChild()->ToElement() : nullptr;
}

TEST(KRMessage, ReadsItsTypeByNameAndZeroForUnknownOrMissingNames) {
    // The table below spells the id out as 7, so this has to hold before its results mean
    // anything.
    ASSERT_EQ(MsgType::ExitApp, 7);
    struct Case {
        const char* xml;
        int32_t expected;
    };
    const Case cases[] = {
        {"<Message type='ExitApp'/>", 7}, {"<Message type='NoSuchMessage'/>", 0}, {"<Message/>", 0},
        {"<Message type=''/>", 0},        {"<Message type='exitapp'/>", 0}, // names are
                                                                            // case-sensitive
    };
    for (const Case& c : cases) {
        KRUXMLDocument document;
        ASSERT_TRUE(document.Parse(c.xml)) << c.xml;
        // Starts from an id that is neither 0 nor expected, so a 0 afterwards shows that reading
        // overwrote the old type rather than left it alone.
        KRMessage message(12345);
        message.ReadFromXML(*RootOf(document));
        EXPECT_EQ(message.GetTypeId(), c.expected) << c.xml;
    }

    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRMessage message(12345);
    message.ReadFromPropertyMap(*map);
    EXPECT_EQ(message.GetTypeId(), 0) << "no \"type\" entry";
    // Reading looks for the lower-case key. "Pause" then resolves to 33.
    KRPropertyMap::SetStringToken(*map, StringToken("type"), StringToken("Pause"));
    message.ReadFromPropertyMap(*map);
    EXPECT_EQ(message.GetTypeId(), 33);
}

TEST(KRMessage, WritesItsNameUnderCapitalType) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    // Writing uses "Type" with a capital, and the second lookup below shows that keys differing in
    // case are separate entries.
    KRMessage(MsgType::Pause).WriteToPropertyMap(*map);
    const StringToken* written = map->GetValueOrDefault<StringToken>(StringToken("Type"), nullptr);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(*written, StringToken("Pause"));
    EXPECT_EQ(map->GetValueOrDefault<StringToken>(StringToken("type"), nullptr), nullptr);

    // Writes into the same map on purpose. "Pause" is still there from the first write, so finding
    // an empty token shows that the entry was replaced, not skipped.
    KRMessage(99999).WriteToPropertyMap(*map);
    written = map->GetValueOrDefault<StringToken>(StringToken("Type"), nullptr);
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(written->IsEmpty()) << "an unknown id has no name";
}

TEST(KRMessage, ClonesIntoAFreshPlainMessage) {
    KRMessage source(33);
    // Raises the source's count to 1. A clone that copied the count along with the type would show
    // 2 once the pointer holds it, instead of 1.
    source.AddRef();
    KRIntrusivePointer<KRMessage> clone(source.Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetTypeId(), 33);
    EXPECT_EQ(clone->GetRefCount(), 1) << "only the pointer's reference";
    EXPECT_FALSE(clone->IsPropertyMapMessage());
}

TEST(KRPropertyMapMessage, AlwaysHasAPayloadAndSharesAGivenOne) {
    KRPropertyMapMessage empty(1);
    ASSERT_NE(empty.GetPayload(), nullptr);
    EXPECT_TRUE(empty.GetPayload()->IsEmpty());
    EXPECT_TRUE(empty.IsPropertyMapMessage());
    // The message itself holds this one reference, as the map was created inside it.
    EXPECT_EQ(empty.GetPayload()->GetRefCount(), 1);

    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    {
        KRPropertyMapMessage shared(1, map.Get());
        EXPECT_EQ(shared.GetPayload(), map.Get());
        // One reference belongs to the local pointer and one to the message; the message's is
        // given back at the end of the block.
        EXPECT_EQ(map->GetRefCount(), 2);
    }
    EXPECT_EQ(map->GetRefCount(), 1) << "released with the message";
}

TEST(KRPropertyMapMessage, CloneCopiesThePayloadDeeply) {
    KRPropertyMapMessage source(MsgType::Pause);
    KRPropertyMap::SetInt(*source.GetPayload(), StringToken("Count"), 3);
    KRPropertyMap::SetStringToken(*source.GetPayload(), StringToken("Name"), StringToken("x"));

    KRIntrusivePointer<KRMessage> clone(source.Clone());
    // Also guards the cast below, which is valid only for a property map message.
    ASSERT_TRUE(clone && clone->IsPropertyMapMessage());
    auto* copy = static_cast<KRPropertyMapMessage*>(clone.Get());
    EXPECT_EQ(copy->GetTypeId(), MsgType::Pause);
    ASSERT_NE(copy->GetPayload(), source.GetPayload());
    EXPECT_EQ(copy->GetPayload()->Count(), 2);

    // Changes the copy alone. If the two payloads shared their values, the source would now read 9
    // instead of 3.
    KRPropertyMap::SetInt(*copy->GetPayload(), StringToken("Count"), 9);
    int32_t count = 0;
    ASSERT_TRUE(KRPropertyMap::GetInt(*source.GetPayload(), StringToken("Count"), count));
    EXPECT_EQ(count, 3) << "the source's value is its own";
    ASSERT_TRUE(KRPropertyMap::GetInt(*copy->GetPayload(), StringToken("Count"), count));
    EXPECT_EQ(count, 9);
}

TEST(KRPropertyMapMessage, ReadFromPropertyMapTakesTheMapUnderVal) {
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*description, StringToken("type"), StringToken("Pause"));
    KRPropertyMapMessage message(0);
    // Kept for comparing addresses, which reveals whether a read replaced the payload or left it
    // in place.
    KRPropertyMap* before = message.GetPayload();
    message.ReadFromPropertyMap(*description);
    EXPECT_EQ(message.GetTypeId(), MsgType::Pause);
    EXPECT_EQ(message.GetPayload(), before) << "no \"val\": the payload stays";

    // An entry of the wrong type counts as no map at all, so the payload is neither replaced nor
    // emptied.
    KRPropertyMap::SetInt(*description, StringToken("val"), 5);
    message.ReadFromPropertyMap(*description);
    EXPECT_EQ(message.GetPayload(), before) << "a \"val\" that holds no map";

    KRIntrusivePointer<KRPropertyMap> inner(new KRPropertyMap());
    KRPropertyMap::SetMapValue(*description, StringToken("val"), inner.Get());
    message.ReadFromPropertyMap(*description);
    EXPECT_EQ(message.GetPayload(), inner.Get()) << "shared, not copied";
}

// Ignores the element and returns a fixed one-entry map, so the tests see whether the reader was
// called and what becomes of its result, not how XML is parsed. The new map carries no reference
// yet; the caller takes the first one.
class FakeXmlReader final : public IPropertyMapXmlReader {
public:
    KRPropertyMap* ReadPropertyMap(const KRUXMLElement& /*element*/) override {
        ++m_reads;
        auto* map = new KRPropertyMap();
        KRPropertyMap::SetInt(*map, StringToken("FromXml"), 1);
        return map;
    }
    int m_reads = 0;
};

TEST(KRPropertyMapMessage, ReadFromXMLFillsThePayloadOnlyThroughAnInstalledReader) {
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse("<Message type='Pause'><Property name='FromXml' type='int' "
                               "val='1'/></Message>"));
    KRUXMLDocument childless;
    ASSERT_TRUE(childless.Parse("<Message type='Pause'/>"));

    // The reader is global state, so the first half of the test is valid only if no earlier test
    // left one installed.
    ASSERT_EQ(GetPropertyMapXmlReader(), nullptr);
    KRPropertyMapMessage message(0);
    message.ReadFromXML(*RootOf(document));
    EXPECT_EQ(message.GetTypeId(), MsgType::Pause);
    EXPECT_TRUE(message.GetPayload()->IsEmpty()) << "no reader installed";

    FakeXmlReader reader;
    SetPropertyMapXmlReader(&reader);
    message.ReadFromXML(*RootOf(childless));
    // The type attribute is read without the reader's help, so an element with no children never
    // reaches it.
    EXPECT_EQ(reader.m_reads, 0) << "nothing to read without children";
    message.ReadFromXML(*RootOf(document));
    // Taken out before the remaining checks, because the reader lives on this test's stack and
    // must not stay installed after it.
    SetPropertyMapXmlReader(nullptr);
    EXPECT_EQ(reader.m_reads, 1);
    EXPECT_EQ(message.GetPayload()->Count(), 1);
    EXPECT_EQ(message.GetPayload()->GetRefCount(), 1) << "the message holds the only reference";
}

} // namespace
