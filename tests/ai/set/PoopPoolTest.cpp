/*
 * Checks how the drop limit is read from a property file and how the pool enforces it.
 * ReadCapacity asks the requester for the file and takes MaxDrops from it, with 0 when either is
 * missing. Spawn then refuses once Count reaches the limit, and a removal announced over the
 * message manager shared with the builder frees a place.
 */
#include "ai/set/PoopPool.h"
#include "properties/IResourceRequester.h"
#include "tests/ai/care/CareDoubles.h"
#include "tests/world/spawn/SpawnDoubles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class PoopFiles final : public IResourceRequester {
public:
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken&, bool) override {
        return nullptr;
    }
    // Returns whatever the test put into file, null at first, and keeps the name so the path can
    // be checked.
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t) override {
        asked.push_back(name);
        return file;
    }
    KRIntrusivePointer<IKRPropertyContainer> file;
    std::vector<UnicodeStringToken> asked;
};

TEST(PoopPool, TheFileGivesTheCapAndAMissingOneGivesNoDrops) {
    PoopFiles files;
    NeedsReports reports;
    EXPECT_EQ(PoopPool::ReadCapacity(&files), 0) << "no file";
    ASSERT_EQ(files.asked.size(), 1u);
    EXPECT_EQ(files.asked[0], UnicodeStringToken(u"Economy/Inventory/Poop.xml"));
    KRIntrusivePointer<KRPropertyMap> file(new KRPropertyMap());
    files.file = KRIntrusivePointer<IKRPropertyContainer>(file.Get());
    EXPECT_EQ(PoopPool::ReadCapacity(&files), 0) << "no MaxDrops";
    // One report for the missing file and one for the missing MaxDrops; the successful read below
    // adds none.
    EXPECT_EQ(reports.lines.size(), 2u);
    KRPropertyMap::SetInt(*file, StringToken("MaxDrops"), 3);
    EXPECT_EQ(PoopPool::ReadCapacity(&files), 3);
    EXPECT_EQ(reports.lines.size(), 2u);
}

TEST(PoopPool, DropsStopAtTheCapUntilOneLeavesTheWorld) {
    KRMessageManager messages;
    RecordingBuilder builder(&messages);
    // The pool learns of a deletion from this announcement; without it Count would stay at 2 after
    // DeleteEntity.
    builder.announceRemovals = true;
    PoopPool pool(&messages, &builder, nullptr, 2);
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*payload, StringToken("DescriptionName"),
                                    KRUnicodeString(u"Objects/Dropping.dsc"));
    Entity* first = pool.Spawn(StringToken("Objects/Dropping.dsc"), *payload);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(pool.Spawn(StringToken("Objects/Dropping.dsc"), *payload), nullptr);
    EXPECT_EQ(pool.Spawn(StringToken("Objects/Dropping.dsc"), *payload), nullptr);
    EXPECT_EQ(pool.Count(), 2);
    builder.DeleteEntity(first);
    EXPECT_EQ(pool.Count(), 1);
    EXPECT_NE(pool.Spawn(StringToken("Objects/Dropping.dsc"), *payload), nullptr);

    // A limit of 0 refuses the very first drop, so a missing file means no drops rather than
    // unlimited ones.
    PoopPool none(&messages, &builder, nullptr, 0);
    EXPECT_EQ(none.Spawn(StringToken("Objects/Dropping.dsc"), *payload), nullptr);
}

} // namespace
