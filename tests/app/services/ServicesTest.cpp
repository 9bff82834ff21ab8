/*
 * Exercises small app services one at a time: play-time text, the controller id pool, integer
 * token constants, and lists of environments, presenters and records. Each test builds its subject
 * on the stack and watches it through doubles defined here, which keep log lines, return a preset
 * property map, or append to a call list shared between presenters. Expectations within a test
 * build on the state left by the calls above them, so the order of statements matters.
 */
#include "app/services/ControllerSlotPool.h"
#include "app/services/EnvironmentList.h"
#include "app/services/ObjectList.h"
#include "app/services/PlayTime.h"
#include "app/services/RecordList.h"
#include "app/services/TokenConstants.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PlayTimeFormat, WritesHoursThenTwoDigitMinutesAndSeconds) {
    // Fractions of a second are cut off, not rounded, so 999 ms still reads 0:00:00. 3725000 ms is
    // 3725 s, which is 3600 + 120 + 5, or 1:02:05. The last row is the largest uint32_t: 4294967 s
    // is 1193 hours (4294800 s) plus 167 s, or 2:47, so hours are neither padded nor wrapped at a
    // day.
    const struct {
        uint32_t milliseconds;
        const char* text;
    } cases[] = {
        {0, "0:00:00"},         {999, "0:00:00"},
        {59999, "0:00:59"},     {60000, "0:01:00"},
        {3600000, "1:00:00"},   {3725000, "1:02:05"},
        {36000000, "10:00:00"}, {4294967295u, "1193:02:47"},
    };
    const PlayTimeFormat format;
    for (const auto& c : cases) {
        KRString out;
        format.Format(c.milliseconds, out);
        EXPECT_STREQ(out.CStr(), c.text) << c.milliseconds;
    }
}

class RecordingLog final : public IMemoryReportSink {
public:
    // Appends to the last line, so the vector must hold one from the start; back() on an empty
    // vector is undefined. EndLine opens the next line.
    void Write(const char* text) override { lines.back() += text; }
    void EndLine() override { lines.emplace_back(); }
    std::vector<std::string> lines{""};
};

TEST(ControllerSlotPool, HandsOutEightIdsThenRefusesAndLogs) {
    RecordingLog log;
    ControllerSlotPool pool(&log);
    for (uint32_t key = 0; key < 8; ++key) {
        // Ids start at 4 and follow the order of asking: key 100 gets 4 and key 107 gets 11.
        EXPECT_EQ(pool.Acquire(100 + key), static_cast<int32_t>(4 + key));
    }
    EXPECT_EQ(pool.FreeCount(), 0);
    EXPECT_EQ(pool.Acquire(200), ControllerSlotPool::kNoId);
    EXPECT_EQ(pool.Lookup(200), ControllerSlotPool::kNoId);
    // The refusal has to name the refused key in the first line logged.
    EXPECT_NE(log.lines.front().find("200"), std::string::npos);
    // A key that holds an id keeps it rather than taking a second one.
    EXPECT_EQ(pool.Acquire(103), 7);

    pool.Release(999); // unknown: nothing changes
    EXPECT_EQ(pool.FreeCount(), 0);
    // Key 102 holds id 6 and key 100 holds id 4. Released in this order, they come back as 6 then
    // 4, which a pool that prefers the lowest id or the latest release would not give.
    pool.Release(102);
    pool.Release(100);
    EXPECT_EQ(pool.Lookup(102), ControllerSlotPool::kNoId);
    // Released ids go to the end of the free list, in release order.
    EXPECT_EQ(pool.Acquire(300), 6);
    EXPECT_EQ(pool.Acquire(301), 4);
    EXPECT_EQ(pool.Lookup(301), 4);
}

class MapRequester final : public IResourceRequester {
public:
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken& /*name*/,
                                                bool /*synchronous*/) override {
        return nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t loadMode) override {
        // Keeps the last request so a test can check its path and mode. The answer is whatever map
        // holds, so a null map plays the part of a failed load.
        requested = name;
        mode = loadMode;
        return map;
    }
    KRIntrusivePointer<IKRPropertyContainer> map;
    UnicodeStringToken requested;
    int32_t mode = -1;
};

TEST(TokenConstants, AnswersIntegersOnlyAndKeepsTheOldMapWhenALoadFails) {
    TokenConstants constants;
    EXPECT_EQ(constants.Get(StringToken("PlaysetUnlockCost")), 0);
    // These two getters have fallbacks of their own, 10 and 1, where Get answers 0 for a constant
    // that was not loaded.
    EXPECT_EQ(constants.GetHeartDeltaForTokenAward(), 10);
    EXPECT_EQ(constants.GetTokensAwardedOnHeartDelta(), 1);

    MapRequester resources;
    EXPECT_FALSE(constants.Load(resources));
    EXPECT_TRUE(resources.requested == UnicodeStringToken(u"Economy/TokenConstants.pmp"));
    EXPECT_EQ(resources.mode, kResourceLoadSynchronous);

    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetInt(*map, StringToken("PlaysetUnlockCost"), 25);
    // An unsigned value counts as an integer too: the 40 stored here replaces the fallback of 10.
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("HeartDeltaForTokenAward"), 40);
    KRPropertyMap::SetFloat(*map, StringToken("FamilyUnlockCost"), 3.5f);
    KRPropertyMap::SetStringToken(*map, StringToken("TokenCostKey"), StringToken("Cost"));
    resources.map = KRIntrusivePointer<IKRPropertyContainer>(map.Get());
    ASSERT_TRUE(constants.Load(resources));
    EXPECT_EQ(constants.Get(StringToken("PlaysetUnlockCost")), 25);
    EXPECT_EQ(constants.GetHeartDeltaForTokenAward(), 40);
    // None of the entries set above feeds this getter, so it keeps its fallback even after a
    // successful load.
    EXPECT_EQ(constants.GetTokensAwardedOnHeartDelta(), 1);
    // Values of other types are not integers, whatever bits they hold.
    int32_t out = -7;
    // The preset -7 shows that a refused read leaves the output argument untouched.
    EXPECT_FALSE(constants.GetInt(StringToken("FamilyUnlockCost"), out));
    EXPECT_EQ(out, -7);
    EXPECT_EQ(constants.Get(StringToken("FamilyUnlockCost")), 0);
    EXPECT_EQ(constants.Get(StringToken("TokenCostKey")), 0);

    resources.map = nullptr;
    EXPECT_FALSE(constants.Load(resources));
    EXPECT_EQ(constants.Get(StringToken("PlaysetUnlockCost")), 25);
}

TEST(EnvironmentList, TakesOnlyKindOneAndFindsTheFirstOfAKind) {
    EnvironmentList list;
    EXPECT_FALSE(list.Add(2, 1.0f));
    EXPECT_FALSE(list.Add(0, 1.0f));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Find(1), nullptr);
    EXPECT_TRUE(list.Add(1, 0.25f));
    EXPECT_TRUE(list.Add(1, 0.5f));
    list.Update();
    ASSERT_NE(list.Find(1), nullptr);
    // Both entries are of kind 1, so 0.25 rather than 0.5 shows that the earliest one added wins.
    EXPECT_FLOAT_EQ(list.Find(1)->GetValue(), 0.25f);
    EXPECT_EQ(list.Find(2), nullptr);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

class Presenter final : public IFullscreenPresenter {
public:
    // The call list is held by reference and must outlive the presenter. Sharing one list makes
    // the order between presenters visible.
    Presenter(std::vector<std::string>& calls, std::string name, bool isActive, bool isReady = true)
        : m_calls(calls), m_name(std::move(name)), active(isActive), ready(isReady) {}
    bool IsReady() override { return ready; }
    void Notify() override { m_calls.push_back(m_name + " notify"); }
    bool Present(int32_t a, int32_t b) override {
        m_calls.push_back(m_name + " present " + std::to_string(a) + "," + std::to_string(b));
        return result;
    }
    bool IsActive() override { return active; }

private:
    std::vector<std::string>& m_calls;
    std::string m_name;

public:
    bool active;
    bool ready;
    bool result = true;
};

TEST(ObjectList, ActiveKindZeroPresentersGoFirstThenTheFirstKindOne) {
    std::vector<std::string> calls;
    ObjectList list;
    // An empty list counts as ready, since nothing in it is unready, but has nothing active and
    // nothing to present.
    EXPECT_TRUE(list.AllReady());
    EXPECT_FALSE(list.AnyActive());
    EXPECT_FALSE(list.Present(1, 2));

    Presenter movieA(calls, "movieA", false);
    Presenter movieB(calls, "movieB", false);
    Presenter overlay(calls, "overlay", false, false);
    list.Add(1, &movieA);
    list.Add(1, &movieB);
    list.Add(0, &overlay);
    EXPECT_FALSE(list.AllReady());
    EXPECT_FALSE(list.AnyActive());
    movieA.result = false;
    EXPECT_FALSE(list.Present(3, 4)); // the first kind-1 entry's answer, active or not
    overlay.active = true;
    EXPECT_TRUE(list.AnyActive());
    // The overlay was added last, yet goes first now that it is active. Its answer ends the call:
    // movieA would have returned false, and the call list below has no "movieA present 5,6".
    EXPECT_TRUE(list.Present(5, 6));
    // Notification follows the order of adding and ignores both kind and activity.
    list.NotifyAll();
    EXPECT_EQ(calls,
              (std::vector<std::string>{"movieA present 3,4", "overlay present 5,6",
                                        "movieA notify", "movieB notify", "overlay notify"}));
}

TEST(RecordList, RecordsStartZeroedAndStayPut) {
    RecordList list;
    RecordList::Record* first = list.AddRecord();
    // The first record is written before the second is added and read back afterwards through the
    // same pointer, so adding must not move existing records.
    first->words[2] = 9;
    RecordList::Record* second = list.AddRecord();
    EXPECT_EQ(second->words[2], 0u);
    EXPECT_EQ(first->words[2], 9u);
    EXPECT_EQ(list.Count(), 2);
}

} // namespace
