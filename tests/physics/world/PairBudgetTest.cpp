#include "PhysicsTestWorld.h"

#include "physics/PhysicsWorld.h"
#include "platform/physics/PhysReports.h"
#include "platform/physics/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using amv::physics::ReportId;
using amv::physics::TranslationOf;
using amv::physics::World;
using amv::physics::WorldDesc;

namespace {

constexpr float kPairDt = 1.0f / 30.0f;

// Crates of 0.8 m with a ground slab under them.
class PairBudgetTest : public ::testing::Test {
protected:
    PairBudgetTest() { amv::physics::SetReportHandler(&PairBudgetTest::Receive, this); }
    ~PairBudgetTest() override { amv::physics::SetReportHandler(nullptr, nullptr); }

    void AddGround(World& world) {
        BodyDesc desc;
        desc.shape = Shape::MakeBox({100, 1, 100});
        desc.motion = MotionType::Fixed;
        desc.transform = TranslationOf({0, -1, 0});
        bodies.push_back(Body::Create(desc));
        world.AddBody(*bodies.back());
    }
    PhysRef<Body> AddCrate(World& world, const Vec3& at) {
        BodyDesc desc;
        desc.shape = crate;
        desc.mass = 20.0f;
        desc.transform = TranslationOf(at);
        bodies.push_back(Body::Create(desc));
        world.AddBody(*bodies.back());
        return bodies.back();
    }
    static void Receive(void* context, ReportId id, const char*) {
        static_cast<PairBudgetTest*>(context)->reports.push_back(id);
    }
    int Reported(ReportId id) const {
        return static_cast<int>(std::count(reports.begin(), reports.end(), id));
    }

    PhysRef<Shape> crate = Shape::MakeBox({0.4f, 0.4f, 0.4f});
    std::vector<PhysRef<Body>> bodies;
    std::vector<ReportId> reports;
};

} // namespace

// A hundred crates moved into one place would make 4,950 pairs, each with its contacts: each
// moving body pairs with at most 32 other moving ones, the ground pairs with all, the world
// says so once, and the heap still pushes itself apart.
TEST_F(PairBudgetTest, AHeapInOnePlaceKeepsItsPairsWithinTheBudget) {
    World world;
    AddGround(world);
    for (int i = 0; i < 100; ++i) {
        AddCrate(world, {2.0f * static_cast<float>(i), 0.4f, 10.0f});
    }
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(bodies[static_cast<size_t>(i) + 1]->SetTransform(TranslationOf({0, 2, 0})));
        // Pairs form as bodies arrive: the 34th crate is the first over the budget.
        ASSERT_EQ(world.IsPairBudgetReached(), i >= 33) << i;
    }
    EXPECT_FALSE(world.HasLiftedOutOfHeap()) << "moved there, not added there";
    const int32_t limit = 100 * static_cast<int32_t>(World::kMaxMovingPairsPerBody) / 2 + 100;
    float spread = 0.0f;
    for (int step = 0; step < 90; ++step) {
        ASSERT_TRUE(world.Step(kPairDt));
        ASSERT_LE(world.GetPairCount(), limit) << "step " << step;
    }
    for (const PhysRef<Body>& body : bodies) {
        spread = std::max(spread, std::fabs(body->GetPosition().x));
    }
    EXPECT_TRUE(world.IsPairBudgetReached());
    EXPECT_EQ(Reported(ReportId::PairBudget), 1);
    EXPECT_GT(spread, 1.0f) << "the crates push each other apart";

    // Crates side by side stay within the budget: every touching pair is kept.
    World row;
    AddGround(row);
    for (int i = 0; i < 40; ++i) {
        AddCrate(row, {0.81f * static_cast<float>(i), 0.4f, 0});
    }
    ASSERT_TRUE(row.Step(kPairDt));
    EXPECT_FALSE(row.IsPairBudgetReached());
    EXPECT_EQ(row.GetPairCount(), 40 + 39);
}

// A column that would reach past the world's top: later crates go up the nearest column beside
// it with room, so none is lifted out of the world (where it would be frozen and lost).
TEST_F(PairBudgetTest, AFullColumnSendsLaterBodiesUpTheColumnsBesideIt) {
    WorldDesc small;
    small.halfSize = 6.0f;
    World world(small);
    AddGround(world);
    std::vector<PhysRef<Body>> crates;
    for (int i = 0; i < 150; ++i) {
        crates.push_back(AddCrate(world, {0, 2, 0}));
    }
    EXPECT_TRUE(world.HasLiftedOutOfHeap());
    EXPECT_EQ(Reported(ReportId::HeapLifted), 1);
    int beside = 0;
    for (size_t i = 0; i < crates.size(); ++i) {
        const Vec3 at = crates[i]->GetPosition();
        EXPECT_LE(at.y + 0.4f, small.halfSize) << i;
        EXPECT_LE(std::fabs(at.x) + 0.4f, small.halfSize) << i;
        EXPECT_LE(std::fabs(at.z) + 0.4f, small.halfSize) << i;
        EXPECT_GE(at.y, 2.0f) << i;
        beside += at.x != 0.0f || at.z != 0.0f ? 1 : 0;
    }
    EXPECT_GT(beside, 0);
    ASSERT_TRUE(world.Step(kPairDt));
    // The heap of 33 with its ground, and columns of crates each touching its neighbours: not
    // the 11,175 pairs of 150 crates in one place.
    EXPECT_LE(world.GetPairCount(), 33 * 32 / 2 + 150 + 150 * 8);
}

// Crates added into one place: the first 33 make a heap within the budget, and each later one
// goes up clear of every moving body above its place, so they stand in a column instead of
// being found by every step's broadphase. Fixed bodies there lift nothing.
TEST_F(PairBudgetTest, BodiesAddedIntoAFullHeapAreLiftedClearOfIt) {
    World world;
    AddGround(world);
    for (int i = 0; i < 10; ++i) {
        BodyDesc desc;
        desc.shape = crate;
        desc.motion = MotionType::Fixed;
        desc.transform = TranslationOf({0, 2, 0});
        bodies.push_back(Body::Create(desc));
        world.AddBody(*bodies.back());
    }
    std::vector<PhysRef<Body>> crates;
    for (int i = 0; i < 60; ++i) {
        crates.push_back(AddCrate(world, {0, 2, 0}));
    }
    EXPECT_FALSE(world.IsPairBudgetReached());
    EXPECT_TRUE(world.HasLiftedOutOfHeap());
    EXPECT_EQ(Reported(ReportId::HeapLifted), 1);
    std::vector<float> heights;
    for (size_t i = 0; i < crates.size(); ++i) {
        const Vec3 at = crates[i]->GetPosition();
        EXPECT_EQ(at.x, 0.0f);
        EXPECT_EQ(at.z, 0.0f);
        if (i <= World::kMaxMovingPairsPerBody) {
            EXPECT_EQ(at.y, 2.0f) << i;
        } else {
            heights.push_back(at.y);
        }
    }
    ASSERT_EQ(heights.size(), 60u - 33u);
    // Each lifted crate rests on the one below it, at least a crate's height higher.
    EXPECT_GE(heights[0], 2.8f);
    for (size_t i = 1; i < heights.size(); ++i) {
        EXPECT_GE(heights[i] - heights[i - 1], 0.79f) << i;
        EXPECT_LT(heights[i] - heights[i - 1], 1.0f) << i;
    }
    ASSERT_TRUE(world.Step(kPairDt));
    // The heap with itself, its ground and the fixed crates, and the column's neighbours: not the
    // 1,770 pairs of sixty crates in one place.
    EXPECT_LE(world.GetPairCount(), 33 * 32 / 2 + 33 + 10 * 34 + 2 * 27)
        << "the heap, its ground, the column";
}

// Bodies leave with their own pairs only, whether removed between steps or during one, and
// come back with them.
TEST_F(PairBudgetTest, RemovedBodiesTakeOnlyTheirOwnPairs) {
    World world;
    AddGround(world);
    std::vector<PhysRef<Body>> row;
    for (int i = 0; i < 20; ++i) {
        row.push_back(AddCrate(world, {0.81f * static_cast<float>(i), 0.4f, 0}));
    }
    ASSERT_TRUE(world.Step(kPairDt));
    ASSERT_EQ(world.GetPairCount(), 20 + 19);

    // Every other crate: each took its ground pair and both neighbour pairs.
    for (size_t i = 1; i < row.size(); i += 2) {
        ASSERT_TRUE(world.RemoveBody(*row[i]));
    }
    EXPECT_EQ(world.GetPairCount(), 10);
    ASSERT_TRUE(world.Step(kPairDt));
    EXPECT_EQ(world.GetPairCount(), 10);
    for (size_t i = 1; i < row.size(); i += 2) {
        ASSERT_TRUE(world.AddBody(*row[i]));
    }
    ASSERT_TRUE(world.Step(kPairDt));
    EXPECT_EQ(world.GetPairCount(), 20 + 19);

    // Removed during a step by a listener: the pairs go at the step's end.
    class Remover final : public amv::physics::IStepListener {
    public:
        explicit Remover(std::vector<PhysRef<Body>>& row) : m_row(row) {}
        void OnPostStep(World& world, float) override {
            for (size_t i = 0; i < m_row.size(); i += 2) {
                world.RemoveBody(*m_row[i]);
            }
        }

    private:
        std::vector<PhysRef<Body>>& m_row;
    } remover(row);
    world.AddStepListener(&remover);
    ASSERT_TRUE(world.Step(kPairDt));
    world.RemoveStepListener(&remover);
    EXPECT_EQ(world.GetPairCount(), 10);
    world.RemoveBody(*bodies.front());
    EXPECT_EQ(world.GetPairCount(), 0);
}

// The game's world tells the data author once, through the error sink.
TEST_F(PairBudgetTest, TheGamesWorldReportsTheBudgetOnce) {
    KRMessageManager messages;
    SteppedClock clock;
    PhysicsWorld physics(&clock, &messages);
    ErrorLog errors;
    World& world = *physics.GetHavokWorld();
    AddGround(world);
    for (int i = 0; i < 40; ++i) {
        AddCrate(world, {2.0f * static_cast<float>(i), 0.4f, 10.0f})
            ->SetTransform(TranslationOf({0, 2, 0}));
    }
    for (int step = 0; step < 5; ++step) {
        physics.Step();
    }
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_NE(errors.texts[0].find("overlaps more than 32 other moving bodies"), std::string::npos)
        << errors.texts[0];

    // Added into one place instead: lifted, and said once.
    for (int i = 0; i < 40; ++i) {
        AddCrate(world, {50, 2, 0});
    }
    physics.Step();
    physics.Step();
    ASSERT_EQ(errors.texts.size(), 2u);
    EXPECT_EQ(errors.texts[1], "Physics: a moving body added inside more than 32 other moving "
                               "bodies was lifted clear of them");
}
