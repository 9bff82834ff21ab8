/*
 * Checks how a layered map combines its own map with an ordered list of parents. The first five
 * tests build the Layers fixture, act through layered, and then look at own, first and second
 * directly to see which map supplied or received a value. Writes and Remove act on the own map,
 * while Get, CollectIfPresent and IsEmpty also consult the parents. The last three tests build
 * their own graphs for long chains, shared parents and fan-out, where the number of collected
 * holders shows how many layers a search entered.
 */
#include "ContainerTestSupport.h"

#include "properties/LayeredPropertyMap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// own: a=1, shared=10; parent 1: shared=20, b=2; parent 2: shared=30, b=3, c=4.
struct Layers {
    Layers() {
        KRPropertyMap::SetInt(*own, StringToken("a"), 1);
        KRPropertyMap::SetInt(*own, StringToken("shared"), 10);
        KRPropertyMap::SetInt(*first, StringToken("shared"), 20);
        KRPropertyMap::SetInt(*first, StringToken("b"), 2);
        KRPropertyMap::SetInt(*second, StringToken("shared"), 30);
        KRPropertyMap::SetInt(*second, StringToken("b"), 3);
        KRPropertyMap::SetInt(*second, StringToken("c"), 4);
        // The layered map takes a reference of its own to own, and AddParent does the same for a
        // parent, so own and first stand at a count of 2 while layered lives.
        layered.AssignFrom(new LayeredPropertyMap(UnicodeStringToken(u"desc"), own.Get()));
        layered->AddParent(first.Get());
        // A null between two real parents must be dropped without ending the list: "c", which only
        // second holds, still has to be found.
        layered->AddParent(nullptr);
        layered->AddParent(second.Get());
    }

    // Members are destroyed in reverse order, so layered lets go of its maps before these pointers
    // release theirs.
    KRPropertyMapPointer own = NewMap();
    KRPropertyMapPointer first = NewMap();
    KRPropertyMapPointer second = NewMap();
    KRIntrusivePointer<LayeredPropertyMap> layered;
};

// Serves both as the expected value of a row and as the marker IntAt gives for a missing key,
// which works because no test here stores -1.
constexpr int32_t kAbsent = -1;

} // namespace

TEST(LayeredPropertyMap, GetFallsThroughParentsAndFindDoesNot) {
    Layers layers;
    struct Row {
        const char* key;
        int32_t get;
        int32_t find;
    };
    const Row rows[] = {
        {"a", 1, 1},        // own only
        {"shared", 10, 10}, // own shadows both parents
        {"b", 2, kAbsent},  // first parent before the second
        {"c", 4, kAbsent},  // only the second parent, past a null one
        {"nowhere", kAbsent, kAbsent},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const StringToken key(row.key);
        KRPropertyValueRef* got = layers.layered->Get(key);
        KRPropertyValueRef* found = layers.layered->Find(key);
        // The number comes from a second lookup inside IntAt. For "b" that is 2 from first, since
        // the search stops before it reaches the 3 in second.
        EXPECT_EQ(row.get, got->HasValue() ? IntAt(*layers.layered, key) : kAbsent);
        // Find is compared for presence only, so a find column of 1 or 10 just means that the own
        // map has the key.
        EXPECT_EQ(row.find == kAbsent, !found->HasValue());
        if (row.get == kAbsent) {
            // A complete miss answers the shared null holder and not a null pointer, which is why
            // HasValue can be called on got without a check.
            EXPECT_EQ(KRPropertyMap::NullValue(), got);
        }
    }
    EXPECT_EQ(2, layers.layered->GetParentCount()) << "the null parent was skipped";
}

TEST(LayeredPropertyMap, TypedSetterMakesAnOwnEntryThatShadowsTheParent) {
    Layers layers;
    const StringToken key("c");
    // At this point "c" is visible only through second. Writing into the holder that Get finds
    // would turn second's 4 into 99 for all who share that parent, so the setter has to create an
    // entry in own.
    KRPropertyMap::SetInt(*layers.layered, key, 99);
    EXPECT_EQ(99, IntAt(*layers.layered, key));
    EXPECT_EQ(99, IntAt(*layers.own, key));
    EXPECT_EQ(4, IntAt(*layers.second, key)) << "archetypes never change";
    EXPECT_EQ(3, layers.layered->Count());

    // Remove takes away just the own entry. The lookup then falls through again, from 99 back to
    // the 4 in second.
    layers.layered->Remove(key);
    EXPECT_EQ(4, IntAt(*layers.layered, key)) << "the parent shows through again";

    layers.layered->Set(StringToken("d"), IntHolder(5));
    EXPECT_EQ(5, IntAt(*layers.own, StringToken("d")));
}

TEST(LayeredPropertyMap, CountVisitIgnoreParentsAndIsEmptyDoesNot) {
    Layers layers;
    // Own holds "a" and "shared". Counting the distinct keys of all layers would give 4, with "b"
    // and "c" added.
    EXPECT_EQ(2, layers.layered->Count());
    RecordingVisitor visitor;
    layers.layered->VisitEntries(visitor);
    EXPECT_EQ(2u, visitor.visits.size());

    std::vector<KRPropertyValueRef*> holders;
    // Get would stop at the first hit, but collecting goes on and gives one holder for each layer
    // that has the key: own first, then the parents in the order they were added.
    layers.layered->CollectIfPresent(StringToken("shared"), holders);
    ASSERT_EQ(3u, holders.size());
    EXPECT_EQ(layers.own->Get(StringToken("shared")), holders[0]);
    EXPECT_EQ(layers.first->Get(StringToken("shared")), holders[1]);
    EXPECT_EQ(layers.second->Get(StringToken("shared")), holders[2]);

    // Without a map argument the layered map makes an own map for itself, so GetOwnMap can be used
    // at once.
    LayeredPropertyMap* bare = new LayeredPropertyMap(UnicodeStringToken(u"bare"));
    KRIntrusivePointer<LayeredPropertyMap> hold(bare);
    ASSERT_NE(nullptr, bare->GetOwnMap());
    EXPECT_TRUE(bare->IsEmpty());
    bare->AddParent(layers.first.Get());
    EXPECT_FALSE(bare->IsEmpty());
    EXPECT_EQ(0, bare->Count());
}

TEST(LayeredPropertyMap, IdentityReferencesAndNestedLayers) {
    Layers layers;
    EXPECT_EQ(UnicodeStringToken(u"desc"), layers.layered->GetName());
    EXPECT_EQ(21, layers.layered->GetResourceType());
    EXPECT_EQ(2, layers.own->GetRefCount());
    EXPECT_EQ(2, layers.first->GetRefCount());

    // A layered parent is searched depth-first.
    KRIntrusivePointer<LayeredPropertyMap> outer(
        new LayeredPropertyMap(UnicodeStringToken(u"outer")));
    // The own map of outer is empty, so "c" is reached through layered, then own and first, which
    // lack it, and at last second, which gives 4.
    outer->AddParent(layers.layered.Get());
    EXPECT_EQ(4, IntAt(*outer, StringToken("c")));
    EXPECT_FALSE(outer->Find(StringToken("c"))->HasValue());

    // Outer has to go first because it holds a reference to layered. Resetting layered alone would
    // keep that map alive and leave the counts below at 2.
    outer.Reset();
    layers.layered.Reset();
    EXPECT_EQ(1, layers.own->GetRefCount());
    EXPECT_EQ(1, layers.first->GetRefCount());
    EXPECT_EQ(1, layers.second->GetRefCount());
}

TEST(LayeredPropertyMap, SettableSideStoresIntoTheOwnMap) {
    Layers layers;
    KRPropertyValueRef* holder = IntHolder(11);
    IKRPropertySettable& settable = *layers.layered;
    // The key is already in own with the value 10. The holder variable is compared after the call
    // because Set may point it at the holder that own stores.
    settable.Set(StringToken("shared"), 0, holder);
    EXPECT_EQ(layers.own->Get(StringToken("shared")), holder);
    EXPECT_EQ(11, IntAt(*layers.own, StringToken("shared")));
    EXPECT_EQ(20, IntAt(*layers.first, StringToken("shared")));
}

// A hostile data set can chain archetypes as deep as it likes: a lookup through 100,000 layers
// and the chain's release must not need a stack frame per layer.
TEST(LayeredPropertyMap, AVeryLongParentChainIsSearchedAndReleasedWithoutRecursion) {
    KRPropertyMapPointer bottom = NewMap();
    KRPropertyMap::SetInt(*bottom, StringToken("deep"), 7);
    KRIntrusivePointer<LayeredPropertyMap> chain;
    // The temporary from NewMap() lives until the end of the statement, long enough for the layer
    // to take its own reference.
    chain.AssignFrom(new LayeredPropertyMap(UnicodeStringToken(u"layer"), NewMap().Get()));
    chain->AddParent(bottom.Get());
    for (int i = 0; i < 100000; ++i) {
        KRIntrusivePointer<LayeredPropertyMap> next;
        next.AssignFrom(new LayeredPropertyMap(UnicodeStringToken(u"layer"), NewMap().Get()));
        next->AddParent(chain.Get());
        // From here the older layer is kept alive only by the parent list of next, so releasing
        // the head later releases the whole chain.
        chain = next;
    }
    EXPECT_EQ(IntAt(*chain, StringToken("deep"), kAbsent), 7);
    EXPECT_EQ(IntAt(*chain, StringToken("none"), kAbsent), kAbsent);
    EXPECT_FALSE(chain->IsEmpty());
    std::vector<KRPropertyValueRef*> holders;
    chain->CollectIfPresent(StringToken("deep"), holders);
    EXPECT_EQ(holders.size(), 1u);
    // One reference is the test's and one belongs to the deepest layer. The drop to 1 after Reset
    // shows that the release reached the far end.
    EXPECT_EQ(bottom->GetRefCount(), 2);
    chain.Reset();
    EXPECT_EQ(bottom->GetRefCount(), 1);
}

// A layer reached through several paths is searched once, where it is first reached: depth-first
// order, so a shared parent found early shadows a later layer's value.
TEST(LayeredPropertyMap, ASharedParentIsSearchedOnceWhereItIsFirstReached) {
    KRPropertyMapPointer shared = NewMap();
    KRPropertyMapPointer last = NewMap();
    KRPropertyMap::SetInt(*shared, StringToken("k"), 1);
    KRPropertyMap::SetInt(*last, StringToken("k"), 2);
    KRPropertyMap::SetInt(*last, StringToken("only last"), 5);
    KRIntrusivePointer<LayeredPropertyMap> left(new LayeredPropertyMap(UnicodeStringToken(u"l")));
    left->AddParent(shared.Get());
    KRIntrusivePointer<LayeredPropertyMap> right(new LayeredPropertyMap(UnicodeStringToken(u"r")));
    KRPropertyMap::SetInt(*right->GetOwnMap(), StringToken("k"), 3);
    right->AddParent(shared.Get());
    right->AddParent(last.Get());
    KRIntrusivePointer<LayeredPropertyMap> top(new LayeredPropertyMap(UnicodeStringToken(u"t")));
    top->AddParent(left.Get());
    top->AddParent(right.Get());
    top->AddParent(left.Get());

    // The search order is top, left, shared, right, last. Going breadth-first would meet the 3 in
    // right's own map before the 1 in shared.
    EXPECT_EQ(IntAt(*top, StringToken("k")), 1);
    EXPECT_EQ(IntAt(*top, StringToken("only last")), 5);
    std::vector<KRPropertyValueRef*> holders;
    top->CollectIfPresent(StringToken("k"), holders);
    EXPECT_EQ(holders, (std::vector<KRPropertyValueRef*>{shared->Get(StringToken("k")),
                                                         right->GetOwnMap()->Get(StringToken("k")),
                                                         last->Get(StringToken("k"))}));
}

// Archetype lists that name the next file twice, or two files that both name the next: the
// layers reachable double at every level. A search counts each layer once (every layer's own
// map holds "mark", so the holders collected count the layers searched), not once per path.
TEST(LayeredPropertyMap, FanOutThroughTwentyFourLevelsSearchesEachLayerOnce) {
    constexpr int32_t kDepth = 24;
    for (const bool twoFiles : {false, true}) {
        SCOPED_TRACE(twoFiles ? "two files naming the next" : "one file named twice");
        KRPropertyMapPointer bottom = NewMap();
        KRPropertyMap::SetInt(*bottom, StringToken("deep"), 7);
        KRPropertyMap::SetInt(*bottom, StringToken("mark"), 0);
        KRIntrusivePointer<IKRPropertyContainer> level(bottom.Get());
        // Starts at 1 for bottom, which also holds "mark". After 24 levels the total is 25 with
        // one layer per level and 73 with three.
        int32_t layers = 1;
        auto makeLayer = [](IKRPropertyContainer* parent, int32_t copies) {
            KRIntrusivePointer<LayeredPropertyMap> layer(
                new LayeredPropertyMap(UnicodeStringToken(u"archetype")));
            KRPropertyMap::SetInt(*layer->GetOwnMap(), StringToken("mark"), 1);
            for (int32_t i = 0; i < copies; ++i) {
                layer->AddParent(parent);
            }
            return layer;
        };
        for (int32_t depth = 0; depth < kDepth; ++depth) {
            KRIntrusivePointer<LayeredPropertyMap> next;
            if (twoFiles) {
                KRIntrusivePointer<LayeredPropertyMap> a = makeLayer(level.Get(), 1);
                KRIntrusivePointer<LayeredPropertyMap> b = makeLayer(level.Get(), 1);
                next = makeLayer(a.Get(), 1);
                next->AddParent(b.Get());
                layers += 3;
            } else {
                next = makeLayer(level.Get(), 2);
                layers += 1;
            }
            // The previous level stays alive through the parent lists of the layers just built, so
            // level may drop its reference to it.
            level = KRIntrusivePointer<IKRPropertyContainer>(next.Get());
        }
        EXPECT_EQ(IntAt(*level, StringToken("deep")), 7);
        EXPECT_EQ(IntAt(*level, StringToken("none"), kAbsent), kAbsent);
        EXPECT_FALSE(level->IsEmpty());
        std::vector<KRPropertyValueRef*> holders;
        level->CollectIfPresent(StringToken("mark"), holders);
        EXPECT_EQ(static_cast<int32_t>(holders.size()), layers);
        holders.clear();
        // There are 2 to the power of 24 paths to bottom, about 16.8 million, yet its holder may
        // be collected only once.
        level->CollectIfPresent(StringToken("deep"), holders);
        EXPECT_EQ(holders.size(), 1u);
    }
}
