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
        layered.AssignFrom(new LayeredPropertyMap(UnicodeStringToken(u"desc"), own.Get()));
        layered->AddParent(first.Get());
        layered->AddParent(nullptr);
        layered->AddParent(second.Get());
    }

    KRPropertyMapPointer own = NewMap();
    KRPropertyMapPointer first = NewMap();
    KRPropertyMapPointer second = NewMap();
    KRIntrusivePointer<LayeredPropertyMap> layered;
};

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
        EXPECT_EQ(row.get, got->HasValue() ? IntAt(*layers.layered, key) : kAbsent);
        EXPECT_EQ(row.find == kAbsent, !found->HasValue());
        if (row.get == kAbsent) {
            EXPECT_EQ(KRPropertyMap::NullValue(), got);
        }
    }
    EXPECT_EQ(2, layers.layered->GetParentCount()) << "the null parent was skipped";
}

TEST(LayeredPropertyMap, TypedSetterMakesAnOwnEntryThatShadowsTheParent) {
    Layers layers;
    const StringToken key("c");
    KRPropertyMap::SetInt(*layers.layered, key, 99);
    EXPECT_EQ(99, IntAt(*layers.layered, key));
    EXPECT_EQ(99, IntAt(*layers.own, key));
    EXPECT_EQ(4, IntAt(*layers.second, key)) << "archetypes never change";
    EXPECT_EQ(3, layers.layered->Count());

    layers.layered->Remove(key);
    EXPECT_EQ(4, IntAt(*layers.layered, key)) << "the parent shows through again";

    layers.layered->Set(StringToken("d"), IntHolder(5));
    EXPECT_EQ(5, IntAt(*layers.own, StringToken("d")));
}

TEST(LayeredPropertyMap, CountVisitIgnoreParentsAndIsEmptyDoesNot) {
    Layers layers;
    EXPECT_EQ(2, layers.layered->Count());
    RecordingVisitor visitor;
    layers.layered->VisitEntries(visitor);
    EXPECT_EQ(2u, visitor.visits.size());

    std::vector<KRPropertyValueRef*> holders;
    layers.layered->CollectIfPresent(StringToken("shared"), holders);
    ASSERT_EQ(3u, holders.size());
    EXPECT_EQ(layers.own->Get(StringToken("shared")), holders[0]);
    EXPECT_EQ(layers.first->Get(StringToken("shared")), holders[1]);
    EXPECT_EQ(layers.second->Get(StringToken("shared")), holders[2]);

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
    outer->AddParent(layers.layered.Get());
    EXPECT_EQ(4, IntAt(*outer, StringToken("c")));
    EXPECT_FALSE(outer->Find(StringToken("c"))->HasValue());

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
    chain.AssignFrom(new LayeredPropertyMap(UnicodeStringToken(u"layer"), NewMap().Get()));
    chain->AddParent(bottom.Get());
    for (int i = 0; i < 100000; ++i) {
        KRIntrusivePointer<LayeredPropertyMap> next;
        next.AssignFrom(new LayeredPropertyMap(UnicodeStringToken(u"layer"), NewMap().Get()));
        next->AddParent(chain.Get());
        chain = next;
    }
    EXPECT_EQ(IntAt(*chain, StringToken("deep"), kAbsent), 7);
    EXPECT_EQ(IntAt(*chain, StringToken("none"), kAbsent), kAbsent);
    EXPECT_FALSE(chain->IsEmpty());
    std::vector<KRPropertyValueRef*> holders;
    chain->CollectIfPresent(StringToken("deep"), holders);
    EXPECT_EQ(holders.size(), 1u);
    EXPECT_EQ(bottom->GetRefCount(), 2);
    chain.Reset();
    EXPECT_EQ(bottom->GetRefCount(), 1);
}
