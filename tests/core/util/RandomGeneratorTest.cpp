/*
 * Tests the random helpers, which all draw from one process-wide sequence of values from 0 to
 * 32767. A queue of chosen draws can take the place of that sequence, which lets the tables pin
 * the exact mapping from a draw to an integer, index or float. Once the queue is used up, draws
 * come from the sequence again, at the point where it was left. Longer loops on the seeded
 * sequence check the ranges.
 */
#include "core/util/RandomGenerator.h"
#include "core/util/RandomSequence.h"

#include "QueuedDraws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The sequence is process-wide: every test starts from a known seed and leaves no queued
// draws behind for the next one.
class RandomGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override { RandomGenerator::Seed(1); }
    // A leftover value means that a helper drew less often than the test assumed, so this also
    // checks the number of draws.
    void TearDown() override { EXPECT_EQ(m_draws.Left(), 0u); }

    void Queue(std::initializer_list<int32_t> values) { m_draws.Queue(values); }

    QueuedDraws m_draws;
    RandomGenerator m_generator;
};

} // namespace

TEST_F(RandomGeneratorTest, FollowsTheReferenceGeneratorOfTheCStandard) {
    // The C standard's sample generator seeded with 1.
    const int32_t expected[] = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419};
    for (const int32_t value : expected) {
        EXPECT_EQ(m_generator.Rand(), value);
    }
}

TEST_F(RandomGeneratorTest, SeedingOneGeneratorRestartsEveryGenerator) {
    RandomGenerator other;
    RandomGenerator::Seed(20261213);
    std::vector<int32_t> first;
    for (int i = 0; i < 50; ++i) {
        // Draws alternate between two generators and are replayed below from one alone. That works
        // only if the state is shared and not held per object.
        first.push_back(i % 2 == 0 ? m_generator.Rand() : other.Rand());
    }
    other.Seed(20261213);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(m_generator.Rand(), first[static_cast<size_t>(i)]) << "draw " << i;
    }
}

TEST_F(RandomGeneratorTest, DrawsStayWithinTheRangeAndReachBothEnds) {
    bool sawZero = false;
    bool sawMax = false;
    // Each end comes up about once in 32768 draws, so some 12 hits are expected. The fixed seed
    // makes the outcome the same on every run.
    for (int i = 0; i < 400000; ++i) {
        const int32_t value = m_generator.Rand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, RandomSequence::kMaxValue);
        sawZero |= value == 0;
        sawMax |= value == RandomSequence::kMaxValue;
    }
    EXPECT_TRUE(sawZero);
    EXPECT_TRUE(sawMax);
}

TEST_F(RandomGeneratorTest, RandomIntTable) {
    struct Case {
        int32_t a, b, draw, expected;
    };
    // The result is a plus the draw modulo b - a, so b itself is never returned. For -5 to 5 with
    // a draw of 12, 12 % 10 = 2 gives -3. The widest range has a width of 4294967295, which needs
    // unsigned arithmetic.
    const Case cases[] = {
        {3, 4, 0, 3},
        {3, 4, 32767, 3},
        {0, 10, 32767, 7},
        {-5, 5, 12, -3},
        // An empty or reversed range answers a; it must not divide by zero.
        {5, 5, 100, 5},
        {5, 2, 100, 5},
        // The widest range does not overflow.
        {INT32_MIN, INT32_MAX, 32767, INT32_MIN + 32767},
    };
    for (const Case& c : cases) {
        Queue({c.draw});
        EXPECT_EQ(m_generator.RandomInt(c.a, c.b), c.expected)
            << "RandomInt(" << c.a << ", " << c.b << ") with " << c.draw;
        m_draws.Clear(); // an empty range draws nothing
    }
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(m_generator.RandomInt(3, 4), 3);
        const int32_t value = m_generator.RandomInt(-7, 9);
        ASSERT_GE(value, -7);
        ASSERT_LT(value, 9);
    }
}

TEST_F(RandomGeneratorTest, RandomIndexTable) {
    struct Case {
        int32_t n, draw, expected;
    };
    // The index is the draw divided by 32767 / n + 1, not a remainder: for n = 10 the divisor is
    // 3277, so 3276 gives 0 and 3277 gives 1. For n = 40000 the divisor is 1, so indices above
    // 32767 are not reached.
    const Case cases[] = {
        {10, 32767, 9}, // 32767 / 3277
        {10, 0, 0},     {10, 3276, 0}, {10, 3277, 1},
        {2, 16383, 0},  {2, 16384, 1}, {40000, 32767, 32767},
    };
    for (const Case& c : cases) {
        Queue({c.draw});
        EXPECT_EQ(m_generator.RandomIndex(c.n), c.expected)
            << "RandomIndex(" << c.n << ") with " << c.draw;
    }
}

TEST_F(RandomGeneratorTest, RandomIndexBelowTwoDrawsNothing) {
    // This value is a probe: if one of the calls below drew, the final Rand would no longer return
    // it.
    Queue({1234});
    EXPECT_EQ(m_generator.RandomIndex(1), 0);
    EXPECT_EQ(m_generator.RandomIndex(0), 0);
    EXPECT_EQ(m_generator.RandomIndex(-3), 0);
    // The queued value is still the next draw.
    EXPECT_EQ(m_generator.Rand(), 1234);
}

TEST_F(RandomGeneratorTest, RandomFloatAndUnitSpanTheirRange) {
    Queue({0, 32767, 0, 32767, 16384});
    EXPECT_EQ(m_generator.RandomUnit(), 0.0f);
    // 32767 * 32769 / 2^30 = 1 - 2^-30, which rounds to 1 as a float.
    EXPECT_EQ(m_generator.RandomUnit(), 1.0f);
    EXPECT_EQ(m_generator.RandomFloat(-2.0f, 6.0f), -2.0f);
    EXPECT_EQ(m_generator.RandomFloat(-2.0f, 6.0f), 6.0f);
    // The draw 16384 gives 16384 * 32769 / 2^30, about 0.500015, so the result lies slightly above
    // 15 and needs the tolerance.
    EXPECT_NEAR(m_generator.RandomFloat(10.0f, 20.0f), 15.0f, 1e-3f);

    for (int i = 0; i < 20000; ++i) {
        const float unit = m_generator.RandomUnit();
        ASSERT_GE(unit, 0.0f);
        // The upper bound is inclusive. Code that scales a unit value to an array index must
        // handle exactly 1.
        ASSERT_LE(unit, 1.0f);
        const float value = m_generator.RandomFloat(-1.5f, 2.5f);
        ASSERT_GE(value, -1.5f);
        ASSERT_LE(value, 2.5f);
    }
}

TEST_F(RandomGeneratorTest, AnInstalledDrawSourceIsClampedAndTheSequenceResumesAfterIt) {
    // Values outside the range are clamped, not wrapped: -4 becomes 0 and 99999 becomes 32767.
    Queue({-4, 99999, 5});
    EXPECT_EQ(m_generator.Rand(), 0);
    EXPECT_EQ(m_generator.Rand(), RandomSequence::kMaxValue);
    EXPECT_EQ(m_generator.Rand(), 5);
    // The sequence resumes where the source interrupted it.
    EXPECT_EQ(m_generator.Rand(), 16838);
}
