#include "DatabaseTestSupport.h"

#include "resources/database/ResourceCache.h"
#include "resources/package/ResourceKey.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace amv_test;

namespace {

class ResourceCacheTest : public ::testing::Test {
protected:
    ResourceCacheTest() : tracker(nullptr, false), cache(&tracker, &clock) {}

    ResourceKey Key(int i, int32_t type = 0) {
        const std::u16string name = W("r/" + std::to_string(i) + ".x");
        return MakeResourceKey(name.c_str(), type);
    }
    // A resource that only the cache holds.
    TextResource* Fill(int count, int32_t type = 0) {
        TextResource* last = nullptr;
        for (int i = 0; i < count; ++i) {
            last = new TextResource(UnicodeStringToken(u"r"), type);
            cache.Insert(Key(i, type), ResourceHandle(last));
            tracker.OnResourceAdded(*last);
        }
        return last;
    }

    FakeClock clock;
    ResourceUsageTracker tracker;
    ResourceCache cache;
};

TEST_F(ResourceCacheTest, TimedReleaseStopsJustAfterTheBudgetAndResumes) {
    Fill(1000);
    ResourceHandle held;
    cache.Find(held, Key(500));
    clock.step = 1; // every reading a millisecond later

    EXPECT_FALSE(cache.ReleaseUnreferencedTimed(85));
    // The 86th release is the first one read more than 85 ms after the start.
    EXPECT_EQ(cache.Count(), 1000u - 86u);
    EXPECT_FALSE(cache.ReleaseUnreferencedTimed(85));
    EXPECT_EQ(cache.Count(), 1000u - 172u);
    // It went on from where it stopped: the first entries are gone, later ones not yet.
    EXPECT_FALSE(cache.Contains(Key(0)));

    while (!cache.ReleaseUnreferencedTimed(85)) {
    }
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_TRUE(cache.Contains(Key(500)));
    EXPECT_EQ(tracker.GetLiveResources(), 1u);
}

TEST_F(ResourceCacheTest, UntimedReleasesFollowChainsAndTypes) {
    // A holds B; B is referenced only by A and the cache, so it goes in the second pass.
    auto* holder = new TextResource(UnicodeStringToken(u"a"), 0);
    auto* held = new TextResource(UnicodeStringToken(u"b"), 0);
    holder->held = ResourceHandle(held);
    cache.Insert(Key(1), ResourceHandle(held)); // sorts before the holder
    cache.Insert(Key(2), ResourceHandle(holder));
    Fill(0);
    auto* model = new TextResource(UnicodeStringToken(u"m"), 12);
    cache.Insert(Key(3, 12), ResourceHandle(model));

    cache.ReleaseUnreferencedOfType(12);
    EXPECT_EQ(cache.Count(), 2u);
    cache.ReleaseUnreferenced();
    EXPECT_EQ(cache.Count(), 0u);
}

// A resource whose going reaches back into the cache (it unloads what it brought, say) and
// releases there too: the outer release goes on over what is left.
class ReleasingResource final : public TextResource {
public:
    ReleasingResource(const UnicodeStringToken& name, std::function<void()> onGo)
        : TextResource(name), m_onGo(std::move(onGo)) {}
    ~ReleasingResource() override { m_onGo(); }

private:
    std::function<void()> m_onGo;
};

TEST_F(ResourceCacheTest, AReleaseFromAGoingResourceLeavesTheOuterReleaseSound) {
    const std::function<void(ResourceCache&)> nested[] = {
        [](ResourceCache& c) { c.ReleaseUnreferenced(); },
        [](ResourceCache& c) { c.ReleaseUnreferencedTimed(85); },
        [](ResourceCache& c) { c.PurgeExpired(1000); },
    };
    for (size_t outer = 0; outer < 3; ++outer) {
        for (size_t inner = 0; inner < 3; ++inner) {
            SCOPED_TRACE(std::to_string(outer) + "/" + std::to_string(inner));
            ResourceCache own(nullptr, &clock);
            ResourceHandle kept;
            for (int i = 0; i < 6; ++i) {
                own.Insert(Key(i), ResourceHandle(new ReleasingResource(
                                       UnicodeStringToken(u"r"),
                                       [&own, &nested, inner] { nested[inner](own); })));
            }
            own.Find(kept, Key(3));
            if (outer == 0) {
                own.ReleaseUnreferenced();
            } else if (outer == 1) {
                while (!own.ReleaseUnreferencedTimed(85)) {
                }
            } else {
                own.PurgeExpired(1);
                own.PurgeExpired(1000);
            }
            EXPECT_EQ(own.Count(), 1u);
            EXPECT_TRUE(own.Contains(Key(3)));
            kept.Reset();
            own.ReleaseUnreferenced();
            EXPECT_EQ(own.Count(), 0u);
        }
    }
}

TEST_F(ResourceCacheTest, PurgeGivesNeverFoundEntries100Ms) {
    Fill(3);
    ResourceHandle found;
    cache.Find(found, Key(1));
    found.Reset(); // found once, then dropped
    ResourceHandle held;
    cache.Find(held, Key(2));

    cache.PurgeExpired(1000);
    EXPECT_FALSE(cache.Contains(Key(1))); // found entries go at once
    EXPECT_TRUE(cache.Contains(Key(0)));
    cache.PurgeExpired(1099);
    EXPECT_TRUE(cache.Contains(Key(0)));
    cache.PurgeExpired(1100);
    EXPECT_FALSE(cache.Contains(Key(0)));
    // Still referenced elsewhere: untouched, whatever the time.
    cache.PurgeExpired(999999);
    EXPECT_TRUE(cache.Contains(Key(2)));
}

// The 32-bit game time wraps: an entry first seen unreferenced just before the wrap keeps its
// 100 ms, neither going early nor staying until the time comes round again; a found entry goes
// at the next purge at any time.
TEST_F(ResourceCacheTest, PurgeKeepsThe100MsAcrossTheWrapOfTheGameTime) {
    struct Case {
        uint32_t seen;
        uint32_t kept;
        uint32_t gone;
    };
    const Case cases[] = {
        {0xFFFFFFC0u, 0xFFFFFFF0u, 0x24}, // the release time wraps
        {0xFFFFFF00u, 0xFFFFFF63u, 0x10}, // purged only after the wrap
        {0x7FFFFFC0u, 0x80000023u, 0x80000024u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seen);
        ResourceCache own(nullptr, &clock);
        own.Insert(Key(0), ResourceHandle(new TextResource(UnicodeStringToken(u"r"), 0)));
        own.PurgeExpired(c.seen);
        own.PurgeExpired(c.kept);
        EXPECT_TRUE(own.Contains(Key(0)));
        own.PurgeExpired(c.gone);
        EXPECT_FALSE(own.Contains(Key(0)));
    }
    for (const uint32_t now : {0x7FFFFFFFu, 0x80000064u, 0xFFFFFFFFu}) {
        ResourceCache own(nullptr, &clock);
        own.Insert(Key(0), ResourceHandle(new TextResource(UnicodeStringToken(u"r"), 0)));
        ResourceHandle found;
        own.Find(found, Key(0));
        found.Reset();
        own.PurgeExpired(now);
        EXPECT_FALSE(own.Contains(Key(0))) << now;
    }
}

TEST_F(ResourceCacheTest, InsertReplacesAndRestartsTheReleaseTime) {
    Fill(1);
    auto* second = new TextResource(UnicodeStringToken(u"r"), 0);
    ResourceHandle mine(second);
    cache.Insert(Key(0), mine);
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_EQ(mine.GetRefCount(), 2);
    ResourceHandle out;
    cache.Find(out, Key(0));
    EXPECT_EQ(out.Get(), second);
    cache.Find(out, Key(9));
    EXPECT_FALSE(out);
}

TEST(ResourceDatabaseRelease, DatabaseForwardsToTheCacheWithGameTime) {
    DatabaseFixture f;
    f.Register(1, {"xml"});
    f.folder->Add("a/x/a/kept.xml", "k");
    f.folder->Add("a/x/a/gone.xml", "g");
    ResourceHandle kept = f.Request(u"x/kept.xml", true, 1);
    EXPECT_TRUE(f.Request(u"x/gone.xml", true, 1));
    EXPECT_EQ(f.database->GetCache().Count(), 2u);
    // Never found again: 100 ms of game time from the first purge that sees it unreferenced.
    f.database->PurgeExpired();
    EXPECT_EQ(f.database->GetCache().Count(), 2u);
    EXPECT_TRUE(f.database->ReleaseUnreferencedTimed(85));
    EXPECT_EQ(f.database->GetCache().Count(), 1u);
    kept.Reset();
    f.database->OnApplicationFinished();
    EXPECT_EQ(f.database->GetCache().Count(), 0u);
    EXPECT_EQ(f.tracker.GetLiveResources(), 0u);
}

TEST(ResourceUsageTracker, CountsAndLooseFileReport) {
    CaptureSink sink;
    ResourceUsageTracker tracker(&sink, true);
    TextResource big(UnicodeStringToken(u"big"));
    big.text = std::string(100, 'x');
    TextResource small(UnicodeStringToken(u"small"));
    small.text = "xx";
    tracker.OnResourceAdded(big);
    tracker.OnResourceAdded(small);
    tracker.OnResourceRemoved(big);
    tracker.OnCacheLookup(true);
    tracker.OnCacheLookup(false);
    EXPECT_EQ(tracker.GetTotalBytesLoaded(), 102u);
    EXPECT_EQ(tracker.GetPeakBytes(), 102u);
    EXPECT_EQ(tracker.GetCurrentBytes(), 2u);
    EXPECT_EQ(tracker.GetPeakLiveResources(), 2u);
    EXPECT_EQ(tracker.GetLiveResources(), 1u);
    EXPECT_EQ(tracker.GetCacheLookups(), 2u);
    EXPECT_EQ(tracker.GetCacheHits(), 1u);

    EXPECT_FALSE(tracker.WriteLooseFileReport());
    EXPECT_EQ(sink.text_, "No missing resources.\n");
    sink.text_.clear();
    tracker.RecordLooseFile(UnicodeStringToken(u"config/a"), 21);
    tracker.RecordLooseFile(UnicodeStringToken(u"config/a"), 1);
    tracker.RecordLooseFile(UnicodeStringToken(u"config/a"), 21);
    // A type without a name is told as such, not as "raw".
    tracker.RecordLooseFile(UnicodeStringToken(u"config/a"), 14);
    EXPECT_TRUE(tracker.WriteLooseFileReport());
    EXPECT_EQ(sink.text_,
              "These resources were loaded directly from disk instead of from packfiles:\n\n"
              "\t\t<Files Include=\"config/a\">\n\t\t\t<Type>PMap,xml,unknownEnum</Type>\n"
              "\t\t</Files>\n\n");
}

} // namespace

// One request for ".pmp" must not answer "a.pmp" and "b.pmp" from its entry.
TEST_F(ResourceCacheTest, EmptyBaseNameHasAnEntryOfItsOwn) {
    auto* hidden = new TextResource(UnicodeStringToken(u".pmp"), 21);
    cache.Insert(MakeResourceKey(u".pmp", 21), ResourceHandle(hidden));
    for (const char16_t* other : {u"a.pmp", u"b.pmp"}) {
        ResourceHandle found;
        cache.Find(found, MakeResourceKey(other, 21));
        EXPECT_FALSE(found);
        cache.Insert(MakeResourceKey(other, 21),
                     ResourceHandle(new TextResource(UnicodeStringToken(other), 21)));
    }
    EXPECT_EQ(cache.Count(), 3u);
    ResourceHandle found;
    cache.Find(found, MakeResourceKey(u".pmp", 21));
    EXPECT_EQ(found.Get(), hidden);
}
