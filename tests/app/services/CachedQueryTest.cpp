/*
 * Drives cached queries through their refresh scheduler, and mesh modification entries through
 * hand-picked time steps, and compares the results with exact numbers. In the query cases a
 * factory joins a scheduler with a fake source service, whose sources count their computations;
 * the count shows whether an answer was kept or worked out anew. Scheduler updates make queries
 * stale, and the next Get does the computing, so a case has to call both. The entry cases need no
 * fakes: SetTarget gives the blow, Update passes the time.
 */
#include "app/services/CachedQuery.h"
#include "app/services/MeshModificationEntry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Counts into a slot owned by the service that made it, so the service must outlive the source.
class CountingSource final : public ICachedQuerySource {
public:
    explicit CountingSource(int32_t& computed) : m_computed(computed) {}
    bool Compute(int32_t argument, CachedQueryResult& out) override {
        ++m_computed;
        out.distance = static_cast<float>(argument);
        out.values[0] = 1.0f;
        // The result depends on the sign, so a Get with -1 tells a fresh computation (false) from
        // a kept answer (true).
        return argument > 0;
    }
    void Enable(bool on) override { enabled = on; }
    bool enabled = true;

private:
    int32_t& m_computed;
};

// Stands for a service that has no source to give.
class Sources final : public ICachedQuerySourceService {
public:
    ICachedQuerySource* CreateSource(int32_t a) override {
        made.push_back(a);
        computed.push_back(0);
        return nullptr;
    }
    std::vector<int32_t> made;
    std::vector<int32_t> computed;
};

class CountingSources final : public ICachedQuerySourceService {
public:
    ICachedQuerySource* CreateSource(int32_t /*a*/) override {
        // Sources take the slots in creation order, so computed[i] belongs to the i-th query. The
        // index is not checked: one service serves at most 32 creations.
        return new CountingSource(computed[next++]);
    }
    int32_t computed[32] = {};
    int32_t next = 0;
};

TEST(CachedQuery, RecomputesOnlyWhenStaleAndAnswersFalseWhileDisabled) {
    RefreshScheduler scheduler;
    CountingSources sources;
    CachedQueryFactory factory(&scheduler, &sources);
    KRIntrusivePointer<CachedQuery> query = factory.Create(3);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(scheduler.Count(), 1);

    CachedQueryResult out;
    EXPECT_FALSE(query->Get(5, out)); // a new query computes nothing
    EXPECT_EQ(sources.computed[0], 0);
    EXPECT_FLOAT_EQ(out.distance, 3.4028235e38f);

    query->MarkStale();
    EXPECT_TRUE(query->Get(5, out));
    EXPECT_FLOAT_EQ(out.distance, 5.0f);
    // Computing for -1 would return false with a distance of -1; true and 5 show that the argument
    // is ignored while the answer is fresh.
    EXPECT_TRUE(query->Get(-1, out)); // the kept answer
    EXPECT_FLOAT_EQ(out.distance, 5.0f);
    EXPECT_EQ(sources.computed[0], 1);

    query->Enable(false);
    query->MarkStale();
    EXPECT_FALSE(query->Get(5, out));
    EXPECT_EQ(sources.computed[0], 1);
    // The first Get after switching on computes again: the count goes to 2, and false is now the
    // source's own answer to -1.
    query->Enable(true);
    EXPECT_FALSE(query->Get(-1, out));
    EXPECT_EQ(sources.computed[0], 2);
}

TEST(CachedQuery, TwentyQueriesAreEachRefreshedOnceEveryTwentyUpdates) {
    RefreshScheduler scheduler;
    CountingSources sources;
    CachedQueryFactory factory(&scheduler, &sources);
    std::vector<KRIntrusivePointer<CachedQuery>> queries;
    for (int i = 0; i < 20; ++i) {
        queries.push_back(factory.Create(i));
    }
    CachedQueryResult out;
    for (int update = 0; update < 60; ++update) {
        scheduler.Update();
        for (auto& query : queries) {
            query->Get(1, out);
        }
        // Checked after updates 20, 40 and 60, where the counts must be 1, 2 and 3. A query
        // refreshed twice in one round, or left out, would show here.
        if (update % 20 == 19) {
            for (int i = 0; i < 20; ++i) {
                EXPECT_EQ(sources.computed[i], (update + 1) / 20) << i;
            }
        }
    }
    // A query that is gone is skipped; the others keep their turn.
    queries[5] = nullptr;
    // The counts so far are set aside, so that the next loop is judged by its increase alone.
    int32_t before[20];
    std::copy(sources.computed, sources.computed + 20, before);
    // Nineteen updates, not twenty: the lost query must not use up a turn, so the 19 left are
    // refreshed once each in 19 updates.
    for (int update = 0; update < 19; ++update) {
        scheduler.Update();
        for (auto& query : queries) {
            if (query != nullptr) {
                query->Get(1, out);
            }
        }
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(sources.computed[i] - before[i], i == 5 ? 0 : 1) << i;
    }
}

TEST(CachedQuery, NoSourceMeansNoQuery) {
    RefreshScheduler scheduler;
    Sources sources;
    CachedQueryFactory factory(&scheduler, &sources);
    EXPECT_EQ(factory.Create(7), nullptr);
    // The failed creation must leave no entry behind in the scheduler.
    EXPECT_EQ(scheduler.Count(), 0);
    scheduler.Update(); // an empty scheduler has nothing to do
}

TEST(MeshModificationEntry, WithoutMaxTimeFollowsTheAmountAtOnce) {
    MeshModificationEntry entry(0.0f);
    EXPECT_TRUE(entry.SetTarget(0.7f, Vector3(0.0f, 1.0f, 0.0f)));
    EXPECT_FLOAT_EQ(entry.GetCurrent(), 0.7f);
    EXPECT_FLOAT_EQ(entry.GetDirection().y, 1.0f);
    // With no time to fade over, the amount lasts until the next update, however short that is.
    entry.Update(0.033f);
    EXPECT_FLOAT_EQ(entry.GetCurrent(), 0.0f);
}

TEST(MeshModificationEntry, ANegativeMaxTimeIsNoTime) {
    for (const float maxTime : {-1.0f, -0.01f}) {
        MeshModificationEntry entry(maxTime);
        EXPECT_TRUE(entry.SetTarget(0.7f, Vector3(1.0f, 0.0f, 0.0f)));
        EXPECT_FLOAT_EQ(entry.GetCurrent(), 0.7f) << maxTime;
        for (int i = 0; i < 100; ++i) {
            entry.Update(0.05f);
        }
        EXPECT_FLOAT_EQ(entry.GetCurrent(), 0.0f) << maxTime;
        EXPECT_FLOAT_EQ(entry.GetTarget(), 0.0f) << maxTime;
    }
}

TEST(MeshModificationEntry, GrowsAtMostATenthPerUpdateWhileTheTargetFalls) {
    MeshModificationEntry entry(2.0f);
    EXPECT_TRUE(entry.SetTarget(1.0f, Vector3(1.0f, 0.0f, 0.0f)));
    EXPECT_FLOAT_EQ(entry.GetRate(), 1.0f);
    // Had the lower amount replaced the target, the half second below would bring it to 0 instead
    // of 0.5.
    EXPECT_FALSE(entry.SetTarget(0.5f, Vector3(0.0f, 0.0f, 1.0f))); // lower: only the direction
    EXPECT_FLOAT_EQ(entry.GetDirection().z, 1.0f);
    entry.Update(0.5f);
    EXPECT_FLOAT_EQ(entry.GetCurrent(), 0.1f);
    EXPECT_FLOAT_EQ(entry.GetTarget(), 0.5f);
    // The step is small enough to stay under the cap: the current value gains 0.025, which is 0.05
    // s times the target of 0.5 it started from, while the target loses 0.05 at rate 1.
    entry.Update(0.05f);
    EXPECT_FLOAT_EQ(entry.GetCurrent(), 0.125f);
    EXPECT_FLOAT_EQ(entry.GetTarget(), 0.45f);
    entry.Update(1.0f);
    EXPECT_FLOAT_EQ(entry.GetTarget(), 0.0f);
    const float peak = entry.GetCurrent();
    entry.Update(0.1f); // the target is spent: decay at the rate
    EXPECT_FLOAT_EQ(entry.GetCurrent(), peak - 0.1f);
    entry.Update(10.0f);
    EXPECT_FLOAT_EQ(entry.GetCurrent(), 0.0f);
}

// What a blow builds up follows the blow, not the frame rate: about half the peak times the
// time it lasts, at 30 as at 60 frames a second, and a faint blow builds up next to nothing.
TEST(MeshModificationEntry, TheBuildUpFollowsTheBlowNotTheFrameRate) {
    // Returns the highest value reached in 3 s of steps of dt. A fixed gain per update would come
    // out about twice as high at 60 frames as at 30; here both must be near 0.5, half of the peak
    // 1 times the 1 s it takes to fall.
    auto buildUp = [](float amount, float dt) {
        MeshModificationEntry entry(2.0f);
        entry.SetTarget(amount, Vector3(0.0f, 1.0f, 0.0f));
        float most = 0.0f;
        for (float t = 0.0f; t < 3.0f; t += dt) {
            entry.Update(dt);
            most = std::max(most, entry.GetCurrent());
        }
        return most;
    };
    EXPECT_NEAR(buildUp(1.0f, 1.0f / 30.0f), 0.5f, 0.05f);
    EXPECT_NEAR(buildUp(1.0f, 1.0f / 60.0f), 0.5f, 0.05f);
    EXPECT_LT(buildUp(0.1f, 1.0f / 30.0f), 0.01f);
}

} // namespace
