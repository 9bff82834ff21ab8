/*
 * Checks how a key file's list of (key, type code) pairs gets into a PropertyKeySchema on top of
 * the compiled keys. KeyFile builds a property map in memory, RecordingResources hands it out when
 * the loader asks, and RegisterKeys adds its entries to the fixture's schema. The outcome is read
 * back through Count and Find, while ReportCapture collects the messages for rejected input.
 * RegisterKeys does its own load, so the answer has to be set before that call even when Load has
 * already run.
 */
#include "properties/schema/PropertyKeyFileLoader.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Collects the property system's reports while it lives.
class ReportCapture final : public IPropertyErrorSink {
public:
    // texts is declared before m_previous and is therefore already built when this installs the
    // sink. Keeping the previous sink lets captures nest, as long as they end in reverse order.
    ReportCapture() : m_previous(SetPropertyErrorSink(this)) {}
    ~ReportCapture() override { SetPropertyErrorSink(m_previous); }
    // The destructor of a copy would put the previous sink back while the first capture was still
    // collecting.
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    void ReportPropertyError(const char* text) override { texts.emplace_back(text); }

    std::vector<std::string> texts;

private:
    IPropertyErrorSink* m_previous;
};

// Answers every property-map request with the map it was given (or none) and records what
// was asked.
class RecordingResources final : public IResourceRequester {
public:
    struct Request {
        std::u16string name;
        int32_t loadMode;
    };

    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken& /*name*/,
                                                bool /*synchronous*/) override {
        // Counted only to show that the loader asks for a property map and never for raw XML.
        ++xmlRequests;
        return nullptr;
    }

    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t loadMode) override {
        // The name is copied as text, so the record does not depend on the caller's token.
        requests.push_back(Request{std::u16string(name.CStr()), loadMode});
        // With no answer set this returns null, which the loader sees as a file that does not
        // exist.
        return KRIntrusivePointer<IKRPropertyContainer>(answer.Get());
    }

    KRIntrusivePointer<KRPropertyMap> answer;
    std::vector<Request> requests;
    int xmlRequests = 0;
};

KRIntrusivePointer<KRPropertyMap> NewMap() {
    PropertyMapFactory factory;
    return KRIntrusivePointer<KRPropertyMap>(factory.CreateWithPropertyMapName(0));
}

KRPropertyValueRef* IntHolder(int32_t value) {
    return KRPropertyValueRef::Make(new IntPropertyValue(value));
}

// A "propertypair" element holder made of the two halves (either may be null).
KRPropertyValueRef* PairHolder(KRPropertyValueRef* first, KRPropertyValueRef* second) {
    // The pair is declared as StringToken and Int whatever its halves hold, so a malformed element
    // looks right by its declared types and differs in its values alone.
    return PropertyPairValue::Wrap(
        new PropertyPairValue(KRPropertyType::StringToken, first, KRPropertyType::Int, second));
}

KRPropertyValueRef* KeyPair(const char* key, int32_t code) {
    return PairHolder(MakeTokenValue(StringToken(key)), IntHolder(code));
}

// A key file map whose "PropertyKeys" list holds the given elements, in order.
KRIntrusivePointer<KRPropertyMap> KeyFile(const std::vector<KRPropertyValueRef*>& elements) {
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    auto* list = new KRPropertyVector();
    for (KRPropertyValueRef* element : elements) {
        // Null and non-pair elements go in under the same code and keep their slot, so the indices
        // in the reports match the order given to KeyFile.
        list->AppendValue(KRPropertyType::PropertyPair, element);
    }
    KRPropertyMap::SetObject(*map, StringToken("PropertyKeys"), list);
    return map;
}

// Returns -1 for an absent key, so a failed comparison prints a number instead of dereferencing
// null.
int32_t CodeOf(const PropertyKeySchema& schema, const char* key) {
    const int32_t* code = schema.Find(StringToken(key));
    return code == nullptr ? -1 : *code;
}

class PropertyKeyFileTest : public testing::Test {
protected:
    void SetUp() override {
        schema = PropertyKeySchema::Build();
        ASSERT_NE(schema, nullptr);
        // Taken before a loader runs. Tests compare against this baseline, so they still hold when
        // the compiled lists grow.
        compiledCount = schema->Count();
    }

    std::unique_ptr<PropertyKeySchema> schema;
    size_t compiledCount = 0;
    RecordingResources resources;
    // The last member, so it is destroyed first and the previous sink is back before the resources
    // and the schema go.
    ReportCapture reports;
};

} // namespace

TEST_F(PropertyKeyFileTest, MissingFileAddsNothing) {
    PropertyKeyFileLoader loader(schema.get(), &resources);
    EXPECT_FALSE(loader.Load());
    // The failed Load is not remembered: RegisterKeys asks again, which makes the second request.
    // An absent file is a normal case and produces no report.
    loader.RegisterKeys();
    EXPECT_EQ(schema->Count(), compiledCount);
    ASSERT_EQ(resources.requests.size(), 2U);
    EXPECT_EQ(resources.requests[0].name, u"Properties/PropertyKeys.xml");
    EXPECT_EQ(resources.requests[0].loadMode, kResourceLoadSynchronous);
    EXPECT_EQ(resources.xmlRequests, 0);
    EXPECT_EQ(loader.GetLoadedFile(), nullptr);
    EXPECT_TRUE(reports.texts.empty());
}

TEST_F(PropertyKeyFileTest, AddsNewKeysAndKeepsCompiledCodes) {
    resources.answer = KeyFile({
        KeyPair("KeyFileTestFloat", KRPropertyType::Float),
        KeyPair("GUID", KRPropertyType::Float),
        KeyPair("Type", KRPropertyType::Int),
        KeyPair("KeyFileTestFloat", KRPropertyType::Bool),
        KeyPair("KeyFileTestMap", KRPropertyType::PropertyMap),
    });
    PropertyKeyFileLoader loader(schema.get(), &resources);
    loader.RegisterKeys();

    // Five elements give two new keys. GUID and Type already have compiled codes, and the second
    // KeyFileTestFloat comes too late, so Float stands and not Bool. A refused duplicate is not
    // reported.
    EXPECT_EQ(schema->Count(), compiledCount + 2);
    EXPECT_EQ(CodeOf(*schema, "KeyFileTestFloat"), KRPropertyType::Float);
    EXPECT_EQ(CodeOf(*schema, "KeyFileTestMap"), KRPropertyType::PropertyMap);
    EXPECT_EQ(CodeOf(*schema, "GUID"), KRPropertyType::UnsignedInt);
    EXPECT_EQ(CodeOf(*schema, "Type"), KRPropertyType::StringToken);
    EXPECT_EQ(resources.requests.size(), 1U);
    EXPECT_TRUE(reports.texts.empty());
    ASSERT_NE(loader.GetKeyList(), nullptr);
    // The loader's list still holds the refused elements, since registering does not remove them.
    EXPECT_EQ(loader.GetKeyList()->Count(), 5);
}

TEST_F(PropertyKeyFileTest, MalformedElementsAreSkippedAndReported) {
    // Any token family names a key and any 32-bit integer family gives a code.
    resources.answer = KeyFile({
        IntHolder(7),
        PairHolder(IntHolder(1), IntHolder(2)),
        KeyPair("KeyFileTestFirst", KRPropertyType::Vector3),
        PairHolder(MakeTokenValue(StringToken("KeyFileTestBadCode")),
                   NewStringPropertyValue(KRString("2"))),
        PairHolder(nullptr, IntHolder(2)),
        PairHolder(MakeTokenValue(StringToken("KeyFileTestNoCode")), nullptr),
        PairHolder(MakeTokenValue(StringToken("KeyFileTestEmptyCode")),
                   KRPropertyValueRef::Make(nullptr)),
        PairHolder(MakeTokenValue(StringToken()), IntHolder(2)),
        nullptr,
        PairHolder(MakePropertyKeyValue(StringToken("KeyFileTestSecond")),
                   KRPropertyValueRef::Make(new UnsignedIntPropertyValue(KRPropertyType::Bool))),
    });
    PropertyKeyFileLoader loader(schema.get(), &resources);
    loader.RegisterKeys();

    // Of the ten elements, numbered from 0, just 2 and 9 are usable. Element 9 holds a property
    // key value and an unsigned code, so it covers other value types than element 2, and it shows
    // that bad elements do not stop the walk.
    EXPECT_EQ(schema->Count(), compiledCount + 2);
    EXPECT_EQ(CodeOf(*schema, "KeyFileTestFirst"), KRPropertyType::Vector3);
    EXPECT_EQ(CodeOf(*schema, "KeyFileTestSecond"), KRPropertyType::Bool);
    EXPECT_EQ(schema->Find(StringToken("KeyFileTestBadCode")), nullptr);
    EXPECT_EQ(schema->Find(StringToken("KeyFileTestNoCode")), nullptr);
    EXPECT_EQ(schema->Find(StringToken("KeyFileTestEmptyCode")), nullptr);
    EXPECT_EQ(schema->Find(StringToken("")), nullptr);

    // Element 0 is no pair, 1 has an integer as its key, 3 has a string as its code, 4 and 5 lack
    // a half, 6 has a holder without a value, 7 has an empty key and 8 is null. Each gives one
    // report, in list order.
    const std::vector<int> malformed = {0, 1, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(reports.texts.size(), malformed.size());
    for (size_t i = 0; i < malformed.size(); ++i) {
        EXPECT_EQ(reports.texts[i], "Element " + std::to_string(malformed[i]) +
                                        " of 'PropertyKeys' in 'Properties/PropertyKeys.xml'"
                                        " is not a (key, type code) pair; skipped.");
    }
}

TEST_F(PropertyKeyFileTest, FileWithoutAKeyListCountsAsEmpty) {
    struct Case {
        const char* name;
        KRIntrusivePointer<KRPropertyMap> file;
        bool reported;
    };
    KRIntrusivePointer<KRPropertyMap> wrongType = NewMap();
    KRPropertyMap::SetInt(*wrongType, StringToken("PropertyKeys"), 3);
    const Case cases[] = {
        {"empty list", KeyFile({}), false},
        {"no list", NewMap(), true},
        {"list of another type", wrongType, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The fixture is shared by the cases, so reports from the previous one must be dropped
        // before the next is judged.
        reports.texts.clear();
        resources.answer = test.file;
        PropertyKeyFileLoader loader(schema.get(), &resources);
        loader.RegisterKeys();
        // The file counts as loaded even when no usable key list is found in it.
        EXPECT_NE(loader.GetLoadedFile(), nullptr);
        EXPECT_EQ(schema->Count(), compiledCount);
        if (test.reported) {
            ASSERT_FALSE(reports.texts.empty());
            // Just the last message is compared, which leaves room for an earlier report about the
            // value of the wrong type.
            EXPECT_EQ(reports.texts.back(),
                      "'Properties/PropertyKeys.xml' holds no 'PropertyKeys' list; no keys added.");
        } else {
            EXPECT_TRUE(reports.texts.empty());
        }
    }
}

TEST_F(PropertyKeyFileTest, ReloadReleasesWhatTheLastLoadKept) {
    resources.answer = KeyFile({KeyPair("KeyFileTestReload", KRPropertyType::Int)});
    KRPropertyMap* file = resources.answer.Get();
    // Read while the test's own pointer holds the map, so the reference taken by the loader shows
    // as exactly one more.
    const int32_t held = file->GetRefCount();
    {
        PropertyKeyFileLoader loader(schema.get(), &resources);
        ASSERT_TRUE(loader.Load());
        EXPECT_EQ(loader.GetLoadedFile(), file);
        EXPECT_EQ(file->GetRefCount(), held + 1);

        // The file is gone now: nothing of the first load may be registered.
        resources.answer.Reset();
        // This loads again, gets null and lets go of the first file and its list. The raw pointer
        // may dangle from here on, so the checks below do not touch it. Load on its own had put no
        // key into the schema.
        loader.RegisterKeys();
        EXPECT_EQ(loader.GetLoadedFile(), nullptr);
        EXPECT_EQ(loader.GetKeyList(), nullptr);
        EXPECT_EQ(schema->Find(StringToken("KeyFileTestReload")), nullptr);
    }
}

TEST_F(PropertyKeyFileTest, WithoutResourceSystemNothingIsLoaded) {
    PropertyKeyFileLoader loader(schema.get(), nullptr);
    // A null requester is accepted: Load just fails, and RegisterKeys adds nothing.
    EXPECT_FALSE(loader.Load());
    loader.RegisterKeys();
    EXPECT_EQ(schema->Count(), compiledCount);
}
