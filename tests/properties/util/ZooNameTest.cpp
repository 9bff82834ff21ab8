/*
 * Checks how a zoo name is saved, loaded by version and replaced by a default, and how adjective
 * ids are drawn. ZooNameField passes its calls on to the next field, played here by NextField,
 * which records the versions and saves it receives. RecordingSink collects property errors while
 * it is installed.
 */
#include "properties/util/ZooName.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyMapFactory.h"
#include "tests/support/QueuedDraws.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class NextField final : public ISavedField {
public:
    void Load(IKRPropertyContainer&, int32_t version) override { versions.push_back(version); }
    void Save(IKRPropertyContainer&) override { ++saves; }
    std::vector<int32_t> versions;
    int saves = 0;
};

class RecordingSink final : public IPropertyErrorSink {
public:
    void ReportPropertyError(const char* text) override { reports.emplace_back(text); }
    std::vector<std::string> reports;
};

KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(PropertyMapFactory().CreateWithPropertyMapName(0));
}

bool Same(const KRUnicodeString& text, const char16_t* expected) {
    return text.Compare(expected) == 0;
}

} // namespace

TEST(ZooName, SavedNameComesBackFromVersionFiveOnAndOlderSavesGetTheDefault) {
    NextField next;
    ZooNameField field(&next);
    EXPECT_TRUE(Same(field.GetName(), u"{id:UI_DEFAULTZOO}"));
    // Four characters of "{id:", thirteen of the id and the closing brace make 18.
    EXPECT_EQ(18u, DefaultZooNameText().GetLength());

    field.SetName(KRUnicodeString(u"Puddle Park"));
    auto saved = NewMap();
    field.Save(*saved);
    EXPECT_EQ(1, next.saves);

    ZooNameField loaded(&next);
    loaded.Load(*saved, 5);
    EXPECT_TRUE(Same(loaded.GetName(), u"Puddle Park"));

    // Version 4: the default even though the map holds a name, and the rest loads as 0.
    loaded.Load(*saved, 4);
    EXPECT_TRUE(Same(loaded.GetName(), u"{id:UI_DEFAULTZOO}"));
    EXPECT_EQ((std::vector<int32_t>{5, 0}), next.versions);
}

TEST(ZooName, ANewerSaveWithoutTheNameGetsTheDefaultAndAReport) {
    RecordingSink sink;
    // The sink is installed globally but lives on this stack frame, so the previous one is put
    // back before the test ends.
    IPropertyErrorSink* previous = SetPropertyErrorSink(&sink);
    ZooNameField field(nullptr);
    // A name set beforehand shows that a failed load replaces it instead of leaving it.
    field.SetName(KRUnicodeString(u"Old"));
    auto empty = NewMap();
    field.Load(*empty, 6);
    SetPropertyErrorSink(previous);
    EXPECT_TRUE(Same(field.GetName(), u"{id:UI_DEFAULTZOO}"));
    EXPECT_FALSE(sink.reports.empty());
}

TEST(ZooName, AdjectivesReferToTheIdsOneToNinetyNine) {
    // RandomInt(1, 100) is 1 + draw % 99: 0 gives 1, 98 gives 99, 99 wraps to 1.
    QueuedDraws draws({0, 98, 99, 6});
    // Each Next uses one queued draw, so the order matters. The last draw, 6, gives 1 + 6 = 7,
    // written with two digits as 07.
    NameAdjectiveSource adjectives;
    EXPECT_TRUE(Same(adjectives.Next(), u"{id:AN_ADJ_01}"));
    EXPECT_TRUE(Same(adjectives.Next(), u"{id:AN_ADJ_99}"));
    EXPECT_TRUE(Same(adjectives.Next(), u"{id:AN_ADJ_01}"));
    EXPECT_TRUE(Same(adjectives.Next(), u"{id:AN_ADJ_07}"));
}
