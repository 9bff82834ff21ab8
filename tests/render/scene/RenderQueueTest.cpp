/*
 * Checks how draw items are ordered, grouped into runs and sent to a recording context. Add turns
 * a renderable, material, world matrix and camera into an item with sort keys; Draw sorts if
 * needed, then walks the items, beginning effects and passes and committing materials. The doubles
 * write their calls into one shared log, and the tests compare that log or the names drawn from
 * it. Queues that split into segments, translate by render mode or override the material are
 * covered too, as is the stage that feeds a queue with its own camera.
 */
#include "SceneDoubles.h"

#include "render/scene/QueueStage.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/RenderModeTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace scene_test;
using ::testing::ElementsAre;

// Builds an item as the sort sees it: key1 stands for the effect, key2 for the first texture.
// Small numbers replace the addresses a real item carries.
QueueItem Opaque(uint64_t effect, uint64_t texture = 0) {
    QueueItem item;
    item.key1 = effect;
    item.key2 = texture;
    return item;
}

// Alpha items keep two floats in the integer keys as raw bits. The comparison has to read them
// back as floats, which is why the flag must be set along with the keys.
QueueItem Alpha(float horizontal, float height) {
    QueueItem item;
    item.flags = QueueItem::kAlphaSorted;
    item.key1 = std::bit_cast<uint32_t>(horizontal);
    item.key2 = std::bit_cast<uint32_t>(height);
    return item;
}

TEST(RenderQueueOrder, TableOfPairs) {
    // Made-up addresses with a known order. They are compared as pointers and must never be
    // dereferenced, so these items can't be drawn.
    auto* m1 = reinterpret_cast<IRenderMaterial*>(uintptr_t{0x1000});
    auto* m2 = reinterpret_cast<IRenderMaterial*>(uintptr_t{0x2000});
    auto* r1 = reinterpret_cast<Renderable*>(uintptr_t{0x100});
    auto* r2 = reinterpret_cast<Renderable*>(uintptr_t{0x200});
    ParamBlockIdAllocator ids;
    NamedBlock low(&ids);
    NamedBlock high(&ids);
    ParamBlockSet lowSet;
    lowSet.Add(&low);
    ParamBlockSet highSet;
    highSet.Add(&high);

    // Takes the item by value, so a case can alter one field and leave the rest equal; the pair is
    // then decided by that field.
    auto with = [](QueueItem item, auto change) {
        change(item);
        return item;
    };
    struct Case {
        const char* what;
        QueueItem first;
        QueueItem second;
        bool shadowPass;
    };
    // In most rows a later criterion points the other way, to prove which one wins. Alpha keys 10
    // and 9.99 differ enough that height 50 doesn't matter, while 1 and 1.002 count as equal, so
    // height 5 goes before 3. In the shadow row the flagged item goes last although its effect 1
    // is lower than 5.
    const Case cases[] = {
        {"lower priority first, even alpha before opaque",
         with(Alpha(1.0f, 1.0f), [](QueueItem& i) { i.sortPriority = -1.0f; }),
         with(Opaque(1), [](QueueItem& i) { i.sortPriority = 0.5f; }), false},
        {"opaque before alpha", Opaque(9, 9), Alpha(0.0f, 0.0f), false},
        {"alpha: farther first", Alpha(10.0f, 0.0f), Alpha(9.99f, 50.0f), false},
        {"alpha: within the tolerance, higher first", Alpha(1.0f, 5.0f), Alpha(1.002f, 3.0f),
         false},
        {"opaque: effect", Opaque(1, 9), Opaque(2, 1), false},
        {"opaque: first texture", Opaque(1, 1), Opaque(1, 2), false},
        {"opaque: material", with(Opaque(1), [&](QueueItem& i) { i.material = m1; }),
         with(Opaque(1), [&](QueueItem& i) { i.material = m2; }), false},
        {"opaque: renderable key", with(Opaque(1), [](QueueItem& i) { i.renderableKey = 3; }),
         with(Opaque(1), [](QueueItem& i) { i.renderableKey = 4; }), false},
        {"opaque: no blocks before blocks", Opaque(1),
         with(Opaque(1), [&](QueueItem& i) { i.overrideBlocks = &lowSet; }), false},
        {"opaque: lower block ids first",
         with(Opaque(1), [&](QueueItem& i) { i.overrideBlocks = &lowSet; }),
         with(Opaque(1), [&](QueueItem& i) { i.overrideBlocks = &highSet; }), false},
        {"opaque: world space last", with(Opaque(1), [&](QueueItem& i) { i.renderable = r2; }),
         with(Opaque(1),
              [&](QueueItem& i) {
                  // The lower address would put this item first; the world space flag has to
                  // outrank it.
                  i.renderable = r1;
                  i.flags = QueueItem::kWorldSpace;
              }),
         false},
        {"opaque: renderable address", with(Opaque(1), [&](QueueItem& i) { i.renderable = r1; }),
         with(Opaque(1), [&](QueueItem& i) { i.renderable = r2; }), false},
        {"shadow pass: shadow-ordered renderables last",
         with(Opaque(5), [](QueueItem& i) { i.sortPriority = 3.0f; }),
         with(Opaque(1), [](QueueItem& i) { i.flags = QueueItem::kShadowOrdered; }), true},
    };
    for (const Case& c : cases) {
        // Each pair is tried both ways, because an order in which both items come before each
        // other would break the sort.
        EXPECT_TRUE(QueueItemLess(c.first, c.second, c.shadowPass)) << c.what;
        EXPECT_FALSE(QueueItemLess(c.second, c.first, c.shadowPass)) << c.what;
    }
    // Outside the shadow pass the ordering flag means nothing.
    EXPECT_TRUE(QueueItemLess(
        Opaque(1), with(Opaque(2), [](QueueItem& i) { i.flags = QueueItem::kShadowOrdered; }),
        false));
    // An item must not be less than its equal: std::sort requires a strict order.
    EXPECT_FALSE(QueueItemLess(Opaque(1), Opaque(1), false));
}

class QueueFixture : public ::testing::Test {
protected:
    // The eye at the origin makes distances easy to read from the positions the tests pass. The
    // renderables are named r0 to r7 after their index.
    QueueFixture() {
        camera.SetEye({0.0f, 0.0f, 0.0f});
        for (int i = 0; i < 8; ++i) {
            renderables.push_back(
                std::make_unique<RecordingRenderable>(&log, "r" + std::to_string(i)));
        }
    }

    // Queues a renderable by its index with the fixture's world matrix and camera. Without a
    // position it sits at the origin, at the eye unless a test moves the camera.
    void Add(RenderQueue& queue, int renderable, IRenderMaterial* material,
             const Vector3& position = {}, const ParamBlockSet* blocks = nullptr) {
        queue.Add(renderables[static_cast<size_t>(renderable)].get(), material, &world, &camera,
                  position, blocks, 0);
    }

    std::vector<std::string> Draws() const { return DrawnNames(log); }

    // Declared first so that it outlives the doubles below, which hold a pointer to it.
    Log log;
    RecordingDrawContext context{&log};
    ParamBlockIdAllocator ids;
    PerspectiveRenderCamera camera;
    Matrix44 world;
    std::vector<std::unique_ptr<RecordingRenderable>> renderables;
};

TEST_F(QueueFixture, AddSortsAlphaAndMaterialLessItemsBackToFront) {
    RecordingEffect effect(&log, "fx");
    RecordingMaterial opaque(&log, "opaque", &effect);
    RecordingMaterial glass(&log, "glass", &effect);
    glass.alphaSorted = true;
    glass.sortPriority = 2.0f;
    RenderQueue queue(&context, &ids, nullptr);

    // An item without a renderable or without a world matrix is refused by Add, so the queue stays
    // empty.
    queue.Add(nullptr, &opaque, &world, &camera, {}, nullptr, 0);
    queue.Add(renderables[0].get(), &opaque, nullptr, &camera, {}, nullptr, 0);
    EXPECT_TRUE(queue.IsEmpty());

    // Key 1 is the squared horizontal distance, 3*3 + 4*4 = 25. Key 2 is the height difference
    // without its sign: from 0 to -2 gives 2.
    Add(queue, 0, &glass, {3.0f, 4.0f, -2.0f});
    Add(queue, 1, nullptr, {1.0f, 0.0f, 0.0f});
    Add(queue, 2, &opaque);
    ASSERT_EQ(queue.GetItems().size(), 3u);
    EXPECT_EQ(queue.GetAlphaCount(), 2u);
    // Read before Draw: the items still stand in the order they were added, and these references
    // point to places in the list that sorting fills anew.
    const QueueItem& glassItem = queue.GetItems()[0];
    EXPECT_TRUE(glassItem.IsAlphaSorted());
    EXPECT_FLOAT_EQ(glassItem.AlphaKey1(), 25.0f);
    EXPECT_FLOAT_EQ(glassItem.AlphaKey2(), 2.0f);
    EXPECT_FLOAT_EQ(glassItem.sortPriority, 2.0f);
    const QueueItem& bare = queue.GetItems()[1];
    EXPECT_TRUE(bare.IsAlphaSorted());
    // With no material to ask, the priority falls back to 0.
    EXPECT_FLOAT_EQ(bare.sortPriority, 0.0f);
    EXPECT_EQ(queue.GetItems()[2].key1, reinterpret_cast<uintptr_t>(&effect));

    // The item without a material is sorted among the alpha items but never drawn.
    queue.Draw(nullptr);
    // r2 is opaque and goes before the glass, whose priority is 2.
    EXPECT_THAT(Draws(), ElementsAre("r2", "r0"));
    EXPECT_FALSE(queue.NeedsSort());

    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.GetAlphaCount(), 0u);
}

// NaN compares false with every number, so left in the keys it would seem equal to all of them and
// the sort would lose its order. Add has to replace it.
TEST_F(QueueFixture, APriorityThatIsNoNumberLeavesTheOthersInOrder) {
    RecordingEffect effect(&log, "fx");
    std::vector<std::unique_ptr<RecordingMaterial>> materials;
    const float priorities[] = {3.0f, 2.0f, std::nanf(""), 1.0f, -1.0f, 5.0f, 4.0f};
    RenderQueue queue(&context, &ids, nullptr);
    for (size_t i = 0; i < std::size(priorities); ++i) {
        materials.push_back(
            std::make_unique<RecordingMaterial>(&log, "m" + std::to_string(i), &effect));
        materials.back()->sortPriority = priorities[i];
        Add(queue, static_cast<int>(i), materials.back().get());
    }
    queue.Sort();
    std::vector<float> order;
    for (const QueueItem& item : queue.GetItems()) {
        order.push_back(item.sortPriority);
    }
    // The 0 between -1 and 1 is the NaN priority of item 2, stored as zero.
    EXPECT_THAT(order, ElementsAre(-1.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f));
}

TEST_F(QueueFixture, WithoutAlphaSortingAlphaMaterialsSortAsOpaque) {
    RecordingEffect effect(&log, "fx");
    RecordingMaterial glass(&log, "glass", &effect);
    glass.alphaSorted = true;
    RenderQueue queue(&context, &ids, nullptr);
    // Must come before Add, which decides whether an item is alpha sorted and counts it there.
    queue.SetAlphaSortingEnabled(false);
    Add(queue, 0, &glass);
    EXPECT_EQ(queue.GetAlphaCount(), 0u);
    // DrawAlpha finds nothing, since the glass now belongs to the opaque items and waits for
    // DrawOpaque.
    queue.DrawAlpha(nullptr);
    EXPECT_TRUE(Draws().empty());
    queue.DrawOpaque(nullptr);
    EXPECT_THAT(Draws(), ElementsAre("r0"));
}

// Opaque items of one state draw nearest the camera first, along its view (behind it counts
// as nearest), so that the depth test turns away what lies behind them; other states keep
// their order.
TEST_F(QueueFixture, OpaqueItemsOfOneStateDrawNearestFirst) {
    RecordingEffect effect(&log, "fx");
    RecordingMaterial stone(&log, "stone", &effect);
    RecordingMaterial wood(&log, "wood", &effect);
    camera.SetEye({0.0f, 0.0f, 10.0f});
    camera.SetDirection({0.0f, 0.0f, -1.0f}, false);
    RenderQueue queue(&context, &ids, nullptr);
    // The eye is at z = 10 looking down -z, so depth is 10 - z: r0 gets 40, r1 5, r2 -10 and r3
    // 12.
    Add(queue, 0, &stone, {0.0f, 0.0f, -30.0f});
    Add(queue, 1, &stone, {50.0f, 0.0f, 5.0f}); // far to the side, but only 5 ahead
    Add(queue, 2, &stone, {0.0f, 0.0f, 20.0f}); // behind the eye
    Add(queue, 3, &stone, {0.0f, 0.0f, -2.0f});
    // The NaN spoils the whole dot product, even though the view has no y part. Such a depth sorts
    // among the nearest; by z alone it would be 10, between r1 and r3.
    Add(queue, 4, &stone, {0.0f, std::nanf(""), 0.0f});
    queue.Draw(nullptr);
    EXPECT_THAT(Draws(), ElementsAre("r2", "r4", "r1", "r3", "r0"));

    // Depth comes after the state: a nearer item of another material does not split a batch.
    log.clear();
    queue.Clear();
    Add(queue, 0, &stone, {0.0f, 0.0f, -30.0f});
    // Wood at depth 10 is nearer than both stones, at 40 and 11, yet must not come between them.
    Add(queue, 1, &wood, {0.0f, 0.0f, 0.0f});
    Add(queue, 2, &stone, {0.0f, 0.0f, -1.0f});
    const std::vector<QueueItem>& items = queue.GetItems();
    // Which material goes first depends on the addresses of the two locals, so the test asks the
    // comparison instead of assuming. It must ask before Draw reorders the items.
    const bool stoneFirst = QueueItemLess(items[0], items[1], false);
    queue.Draw(nullptr);
    EXPECT_THAT(Draws(),
                stoneFirst ? ElementsAre("r2", "r0", "r1") : ElementsAre("r1", "r2", "r0"));
}

TEST_F(QueueFixture, SegmentsNeverCrossTheirMarks) {
    // The fixed seed lets a failing layout come up again on the next run.
    std::mt19937 random(7);
    std::vector<std::unique_ptr<RecordingEffect>> effects;
    std::vector<std::unique_ptr<RecordingMaterial>> materials;
    for (int i = 0; i < 4; ++i) {
        effects.push_back(std::make_unique<RecordingEffect>(&log, "fx" + std::to_string(i)));
        materials.push_back(std::make_unique<RecordingMaterial>(&log, "m" + std::to_string(i),
                                                                effects.back().get()));
        // Odd materials are alpha sorted and priorities fall from 3 to 0, so a sort across the
        // whole queue would move many items over the marks.
        materials.back()->alphaSorted = i % 2 == 1;
        materials.back()->sortPriority = static_cast<float>(3 - i);
    }
    SegmentedRenderQueue queue(&context, &ids, nullptr);
    std::vector<size_t> marks;
    std::vector<std::vector<Renderable*>> segments(1);
    for (int i = 0; i < 60; ++i) {
        // True at 16, 33 and 50. The mark is set before that item is added, which gives segments
        // of 16, 17, 17 and 10 items.
        if (i % 17 == 16) {
            // A mark without a callback still divides the queue.
            queue.MarkSegment(nullptr);
            marks.push_back(static_cast<size_t>(i));
            segments.emplace_back();
        }
        auto* renderable = renderables[static_cast<size_t>(i) % renderables.size()].get();
        queue.Add(renderable, materials[random() % 4].get(), &world, &camera,
                  {static_cast<float>(random() % 50), 0.0f, 0.0f}, nullptr, 0);
        segments.back().push_back(renderable);
    }
    queue.Sort();
    size_t begin = 0;
    for (size_t s = 0; s < segments.size(); ++s) {
        // Marks hold the item count at the time they were set; the last segment has no mark after
        // it and ends with the queue.
        const size_t end = s < marks.size() ? marks[s] : queue.GetItems().size();
        std::vector<Renderable*> sorted;
        for (size_t i = begin; i < end; ++i) {
            sorted.push_back(queue.GetItems()[i].renderable);
            if (i > begin) {
                // Asks that no item be less than the one before it, which also allows equal
                // neighbours.
                EXPECT_FALSE(QueueItemLess(queue.GetItems()[i], queue.GetItems()[i - 1], false));
            }
        }
        // Order within a segment may change, its contents may not. Both lists are sorted by
        // address and compared, so a renderable that occurs several times must occur equally often
        // in both.
        std::sort(sorted.begin(), sorted.end());
        std::sort(segments[s].begin(), segments[s].end());
        EXPECT_EQ(sorted, segments[s]) << "segment " << s;
        begin = end;
    }
    queue.Clear();
    // Marks left behind would refer to positions in a list that is now empty.
    EXPECT_EQ(queue.GetSegmentMarkCount(), 0u);
}

TEST_F(QueueFixture, SegmentCallbacksRunWhereTheirMarksAre) {
    struct Callback : ISegmentCallback {
        explicit Callback(Log* l) : log(l) {}
        // The "draw " prefix gets the callback into the list of drawn names, where its place among
        // the renderables can be checked.
        void Begin() override { log->push_back("draw mark"); }
        Log* log;
    } callback(&log);
    RecordingEffect effect(&log, "fx");
    RecordingMaterial material(&log, "m", &effect);
    SegmentedRenderQueue queue(&context, &ids, nullptr);
    Add(queue, 1, &material);
    // Both items share one state, so without the mark nothing would hold r1 before r0.
    queue.MarkSegment(&callback);
    Add(queue, 0, &material);
    queue.Draw(nullptr);
    EXPECT_THAT(Draws(), ElementsAre("r1", "mark", "r0"));
}

TEST_F(QueueFixture, DrawLoopBindsBeginsPassesAndCommitsPerRun) {
    // One block for the scene and one for the object make the two kinds of binding show up
    // separately in the log.
    NamedBlock sceneBlock(&ids);
    NamedBlock objectBlock(&ids);
    context.sceneBlocks.Add(&sceneBlock);
    context.objectBlocks.Add(&objectBlock);
    RecordingEffect fx(&log, "fx", 2);
    RecordingMaterial a(&log, "a", &fx);
    RecordingMaterial b(&log, "b", &fx);
    RenderQueue queue(&context, &ids, nullptr);
    // Same effect, so one run; the sort puts a's items first (lower address wins).
    RecordingMaterial* first = &a < &b ? &a : &b;
    RecordingMaterial* second = first == &a ? &b : &a;
    Add(queue, 0, first);
    Add(queue, 1, second);
    queue.Draw(nullptr);
    const std::string f = first->Name();
    const std::string s = second->Name();
    // Both passes walk the run: the second material binds its scene blocks on the way.
    std::vector<std::string> expected = {"commit states", "bind " + f + " scene", "begin fx"};
    for (const char* pass : {"pass 0", "pass 1"}) {
        expected.insert(expected.end(),
                        {pass, "batch r0", "bind " + f + " object", "commit " + f, "draw r0",
                         "bind " + s + " scene", "batch r1", "bind " + s + " object", "commit " + s,
                         "draw r1", "end pass"});
    }
    // The states are committed once more after the effect ends; the run as a whole has a single
    // begin and end.
    expected.insert(expected.end(), {"end fx", "commit states"});
    EXPECT_EQ(log, expected);
    // Compares addresses: the effect is handed the matrix given to Add, so that matrix must live
    // until the queue has drawn.
    EXPECT_EQ(fx.lastWorld, &world);
}

TEST_F(QueueFixture, SinglePassQueuesDrawTheFirstPassOnly) {
    RecordingEffect fx(&log, "fx", 3);
    RecordingMaterial m(&log, "m", &fx);
    RenderQueue queue(&context, &ids, nullptr);
    queue.SetMultiPass(false);
    Add(queue, 0, &m);
    queue.Draw(nullptr);
    EXPECT_EQ(std::count(log.begin(), log.end(), "pass 0"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "pass 1"), 0);
}

// Blended surfaces need all passes of the farther item before the nearer one starts. Walking a run
// pass by pass would put the second pass of r0 on top of the first pass of r1.
TEST_F(QueueFixture, AlphaSortEffectsGiveEachBatchAllPassesFirst) {
    RecordingEffect fx(&log, "fx", 2);
    fx.alphaSort = true;
    RecordingMaterial glass(&log, "glass", &fx);
    glass.alphaSorted = true;
    RenderQueue queue(&context, &ids, nullptr);
    // Squared distances are 100 and 25, so r0 is farther and draws first.
    Add(queue, 0, &glass, {10.0f, 0.0f, 0.0f});
    Add(queue, 1, &glass, {5.0f, 0.0f, 0.0f});
    queue.Draw(nullptr);
    std::vector<std::string> calls;
    for (const std::string& entry : log) {
        // rfind with position 0 can match just at the start, which makes it a prefix test. Commits
        // and batch starts are left out to keep the order of passes and draws readable.
        if (entry.rfind("commit", 0) != 0 && entry.rfind("batch", 0) != 0) {
            calls.push_back(entry);
        }
    }
    EXPECT_THAT(calls, ElementsAre("begin fx", "pass 0", "draw r0", "end pass", "pass 1", "draw r0",
                                   "end pass", "end fx", "begin fx", "pass 0", "draw r1",
                                   "end pass", "pass 1", "draw r1", "end pass", "end fx"));
}

TEST_F(QueueFixture, BatchesStartOnceAndWorldSpaceItemsDrawWithTheIdentity) {
    RecordingEffect fx(&log, "fx");
    RecordingMaterial m(&log, "m", &fx);
    RenderQueue queue(&context, &ids, nullptr);
    // Only the low 16 bits sort; r1 and r3 tie there.
    renderables[1]->SetField(0x50003u);
    renderables[2]->SetField(0x60002u);
    renderables[3]->SetField(0x70003u);
    // r1 can share a batch with r2, provided the two end up next to each other.
    renderables[1]->batchesWith = renderables[2].get();
    renderables[1]->worldSpace = true;
    Add(queue, 3, &m);
    Add(queue, 2, &m);
    Add(queue, 1, &m);
    queue.Draw(nullptr);
    EXPECT_THAT(Draws(), ElementsAre("r2", "r3", "r1"));
    // r1 sorts last (world space, after r3), so its partner is no longer next to it.
    EXPECT_EQ(std::count(log.begin(), log.end(), "batch r1"), 1);
    // r1 is drawn last, so the matrix recorded is the one for world space: the shared identity,
    // not the matrix passed to Add.
    EXPECT_EQ(fx.lastWorld, &Matrix44::Identity());

    log.clear();
    queue.Clear();
    renderables[1]->worldSpace = false;
    // Key 1 now sorts r1 directly before r2, so the partners are neighbours and the batch r1
    // starts serves both.
    renderables[1]->SetField(1);
    Add(queue, 1, &m);
    Add(queue, 2, &m);
    queue.Draw(nullptr);
    EXPECT_THAT(Draws(), ElementsAre("r1", "r2"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "batch r1"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "batch r2"), 0);
    EXPECT_EQ(fx.lastWorld, &world);
}

TEST_F(QueueFixture, ItemsWithoutADrawableEffectAreSkipped) {
    RecordingEffect broken(&log, "broken");
    // Covers four kinds of item: an effect that refuses to render, a material without an effect, a
    // good one, and no material at all. The bad ones must not stop the good one from drawing.
    broken.noRender = true;
    RecordingEffect fx(&log, "fx");
    RecordingMaterial good(&log, "good", &fx);
    RecordingMaterial bad(&log, "bad", &broken);
    RecordingMaterial empty(&log, "empty");
    RenderQueue queue(&context, &ids, nullptr);
    Add(queue, 0, &bad);
    Add(queue, 1, &empty);
    Add(queue, 2, &good);
    Add(queue, 3, nullptr);
    queue.Draw(nullptr);
    EXPECT_THAT(Draws(), ElementsAre("r2"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "begin broken"), 0);
}

TEST_F(QueueFixture, RenderModesTranslateOrDropItems) {
    RecordingEffect fx(&log, "fx");
    RecordingEffect depthFx(&log, "depth");
    RecordingMaterial depthMaterial(&log, "depthmap", &depthFx);
    RecordingMaterial plain(&log, "plain", &fx);
    RenderModeTable modes;
    const int32_t depth = modes.RegisterMode("shadowDepthMap");
    SegmentedRenderQueue queue(&context, &ids, &modes);
    Add(queue, 0, &plain);
    // Pushed after Add, and the item still isn't drawn: the active mode counts at draw time, not
    // just when an item is queued.
    modes.PushMode(depth);
    // No mode material yet: nothing to draw the item with.
    queue.Draw(nullptr);
    EXPECT_TRUE(Draws().empty());

    queue.Clear();
    modes.SetModeMaterial(depth, &depthMaterial);
    Add(queue, 0, &plain);
    queue.Draw(nullptr);
    EXPECT_THAT(Draws(), ElementsAre("r0"));
    // The translated material replaces the source in the item itself, so the queue has to be
    // cleared and filled again to draw with the original.
    EXPECT_EQ(queue.GetItems()[0].material, &depthMaterial);
    EXPECT_EQ(std::count(log.begin(), log.end(), "begin depth"), 1);
}

TEST_F(QueueFixture, OverrideQueuesDrawEverythingWithTheirMaterial) {
    RecordingEffect fx(&log, "fx");
    RecordingMaterial own(&log, "own", &fx);
    RecordingMaterial water(&log, "water", &fx);
    MaterialOverrideRenderQueue queue(&context, &ids, nullptr, &water);
    Add(queue, 0, &own);
    // An item without a material is accepted here, because the override stands in for it.
    Add(queue, 1, nullptr);
    ASSERT_EQ(queue.GetItems().size(), 2u);
    EXPECT_EQ(queue.GetItems()[0].material, &water);
    EXPECT_EQ(queue.GetItems()[1].material, &water);
    // The two items add no references of their own, so the queue's single one keeps the material
    // alive for them.
    EXPECT_EQ(water.GetRefCount(), 2); // the test's and the queue's

    // With no override material there is nothing to draw with, so Add drops the items, even those
    // that bring their own.
    MaterialOverrideRenderQueue none(&context, &ids, nullptr, nullptr);
    Add(none, 0, &own);
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(QueueFixture, StagesSubmitWithTheirCamera) {
    RecordingEffect fx(&log, "fx");
    RecordingMaterial glass(&log, "glass", &fx);
    glass.alphaSorted = true;
    PerspectiveRenderCamera far;
    far.SetEye({0.0f, 0.0f, 10.0f});
    // The stage takes over the queue created here; the test never deletes it itself but asks the
    // stage to.
    QueueStage stage(new RenderQueue(&context, &ids, nullptr), nullptr);
    EXPECT_TRUE(stage.IsEmpty());
    // The camera has to be set before Submit, since the sort keys are computed from it at that
    // point.
    stage.SetCamera(&far);
    EXPECT_EQ(stage.GetCamera(), &far);
    stage.Submit({renderables[0].get(), &glass, &world, {0.0f, 0.0f, 4.0f}, nullptr});
    ASSERT_FALSE(stage.IsEmpty());
    // The height difference is 10 - 4 = 6. The fixture's camera at the origin would have given 4.
    EXPECT_FLOAT_EQ(stage.GetQueue()->GetItems()[0].AlphaKey2(), 6.0f);
    stage.Draw();
    EXPECT_THAT(Draws(), ElementsAre("r0"));
    stage.Clear();
    EXPECT_TRUE(stage.IsEmpty());
    stage.DeleteQueue();
    EXPECT_EQ(stage.GetQueue(), nullptr);
    // Drawing a stage without a queue must do nothing; the test passes here simply by returning.
    stage.Draw();
}

} // namespace
