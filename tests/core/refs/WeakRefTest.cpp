#include "core/refs/WeakRef.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// An object that can be referred to weakly; its anchor sits after other members, so the
// anchor's address is not the owner's.
struct Giraffe {
    int neck = 5;
    WeakRefTarget anchor{this};
};

} // namespace

TEST(WeakRef, ReadsNullAfterDeletionAndFreesTheProxyWithTheLastHolder) {
    Giraffe* giraffe = new Giraffe;
    WeakRef first;
    first.AssignFrom(&giraffe->anchor);
    WeakRef second(first);
    EXPECT_TRUE(first == second);
    EXPECT_EQ(first.GetHolderCount(), 3); // two references and the anchor's own
    EXPECT_EQ(first.Get<Giraffe>(), giraffe);
    EXPECT_EQ(second.Get(), static_cast<void*>(giraffe));

    delete giraffe;
    EXPECT_TRUE(first.IsExpired());
    EXPECT_FALSE(second.IsValid());
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(second.Get<Giraffe>(), nullptr);
    EXPECT_EQ(first.GetHolderCount(), 2);

    first.Release();
    EXPECT_EQ(second.GetHolderCount(), 1);
    // The last holder frees the proxy (the leak checker reports it otherwise).
    second.Release();
    EXPECT_EQ(second.GetHolderCount(), 0);
}

TEST(WeakRef, AssignmentMovesBetweenProxies) {
    Giraffe a;
    Giraffe b;
    WeakRef ref;
    ref.AssignFrom(&a.anchor);
    WeakRef other;
    other.AssignFrom(&b.anchor);
    EXPECT_EQ(a.anchor.GetProxy().GetHolderCount(), 2);

    ref.Assign(ref); // the same proxy: nothing changes
    EXPECT_EQ(a.anchor.GetProxy().GetHolderCount(), 2);

    ref = other;
    EXPECT_EQ(ref.Get<Giraffe>(), &b);
    EXPECT_EQ(a.anchor.GetProxy().GetHolderCount(), 1);
    EXPECT_EQ(b.anchor.GetProxy().GetHolderCount(), 3);

    WeakRef moved(std::move(ref));
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(moved.Get<Giraffe>(), &b);
    EXPECT_EQ(b.anchor.GetProxy().GetHolderCount(), 3);

    moved.AssignFrom(nullptr);
    EXPECT_TRUE(moved.IsExpired());
    EXPECT_EQ(b.anchor.GetProxy().GetHolderCount(), 2);
}

TEST(WeakRef, ANewObjectGetsANewProxyAndOldReferencesStayNull) {
    WeakRef old;
    {
        Giraffe first;
        old.AssignFrom(&first.anchor);
    }
    Giraffe second;
    WeakRef fresh;
    fresh.AssignFrom(&second.anchor);
    EXPECT_FALSE(old == fresh);
    EXPECT_EQ(old.Get(), nullptr);
    EXPECT_EQ(fresh.Get<Giraffe>(), &second);
    EXPECT_EQ(fresh.GetHolderCount(), 2);
}

TEST(WeakRef, AnchorNeverAskedHasNoProxy) {
    Giraffe giraffe;
    WeakRef empty;
    EXPECT_EQ(empty.GetHolderCount(), 0);
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_EQ(giraffe.anchor.GetOwner(), &giraffe);
}
