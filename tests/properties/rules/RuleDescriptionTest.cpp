/*
 * Reads one key through rule_description::ReadToken for a table of stored value types and compares
 * the token with the expected text or the fallback. Each row makes its own value and puts it in a
 * fresh map. A counting sink is installed around the read, so a row also states whether the read
 * has to be reported.
 */
#include "properties/rules/RuleDescription.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyValueMakers.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

class CountingSink : public IPropertyErrorSink {
public:
    void ReportPropertyError(const char*) override { ++reports; }
    int reports = 0;
};

struct NameCase {
    const char* label;
    // Called once per row. A null result means that nothing is stored under the key, which is how
    // the "absent" row works.
    std::function<KRPropertyValueRef*()> make;
    const char* name; // null: the fallback is answered
    bool reported;
};

} // namespace

// The loader types a value by the file's own type attribute, so a rule's name may arrive in
// any text type; wide text is read as UTF-8.
TEST(RuleDescriptionTest, ATokenIsReadFromEveryTextTypeAndOthersGiveTheFallback) {
    // The letter U+0101 becomes the two bytes c4 81 in UTF-8, so cutting each wide character down
    // to one byte would fail the comparison.
    const char16_t wideText[] = u"Big K\u0101ne";
    const char* utf8 = "Big K\xc4\x81ne";
    const std::vector<NameCase> cases = {
        {"token", [] { return MakeTokenValue(StringToken("Big Cat")); }, "Big Cat", false},
        {"identifier", [] { return MakeStringTokenValue(StringToken("Big Cat")); }, "Big Cat",
         false},
        {"property key", [] { return MakePropertyKeyValue(StringToken("Big Cat")); }, "Big Cat",
         false},
        {"8-bit string", [] { return NewStringPropertyValue(KRString("Big Cat")); }, "Big Cat",
         false},
        {"unicode string", [&] { return NewUnicodeStringPropertyValue(KRUnicodeString(wideText)); },
         utf8, false},
        {"unicode token",
         [&] { return MakeHeldObjectValue(UnicodeStringToken(KRUnicodeString(wideText))); }, utf8,
         false},
        {"resource name",
         [&] { return MakeSharedObjectValue(UnicodeStringToken(KRUnicodeString(wideText))); }, utf8,
         false},
        {"list of ints",
         [] {
             // A value that is present but is not text gives the fallback and a report, while an
             // absent one gives the fallback silently.
             return NewListPropertyValue({1, 2});
         },
         nullptr, true},
        {"absent", [] { return nullptr; }, nullptr, false},
    };
    const StringToken key("Name");
    const StringToken fallback("Fallback");
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.label);
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        if (KRPropertyValueRef* holder = c.make()) {
            map->Set(key, holder);
        }
        CountingSink sink;
        // Installed after the value is stored, so only reports from the read are counted.
        IPropertyErrorSink* previous = SetPropertyErrorSink(&sink);
        const StringToken read = rule_description::ReadToken(*map, key, fallback);
        SetPropertyErrorSink(previous);
        EXPECT_EQ(read, c.name != nullptr ? StringToken(c.name) : fallback);
        EXPECT_EQ(sink.reports > 0, c.reported);
    }
}
