#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRNonOwningPointer.h"
#include "core/refs/KRURefCounted.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

class Probe : public KRURefCounted {
public:
    explicit Probe(int* deletions) : deletions_(deletions) {}
    ~Probe() override { ++*deletions_; }

private:
    int* deletions_;
};

// Owns the only reference to its child, so releasing the parent frees the child too.
class Node : public KRURefCounted {
public:
    KRIntrusivePointer<Node> child;
};

// Counted object that is not a KRURefCounted: the pointer only needs AddRef and Release.
class ForeignCounted {
public:
    void AddRef() { ++count; }
    void Release() { --count; }
    int32_t count = 0;
};

} // namespace

TEST(KRIntrusivePointer, AssigningTheHeldPointeeKeepsTheCount) {
    int deletions = 0;
    KRIntrusivePointer<Probe> p(new Probe(&deletions));
    ASSERT_EQ(p->GetRefCount(), 1);

    KRIntrusivePointer<Probe>& alias = p;
    p = alias;
    p.AssignFrom(p.Get());
    EXPECT_EQ(p->GetRefCount(), 1);
    EXPECT_EQ(deletions, 0);

    KRIntrusivePointer<Probe> q(p);
    q = p;
    EXPECT_EQ(p->GetRefCount(), 2);
}

TEST(KRIntrusivePointer, LastReleaseDeletesExactlyOnce) {
    int deletions = 0;
    {
        KRIntrusivePointer<Probe> a(new Probe(&deletions));
        KRIntrusivePointer<Probe> b(a);
        KRIntrusivePointer<Probe> c;
        c.AssignFrom(b.Get());
        EXPECT_EQ(a->GetRefCount(), 3);

        a.Reset();
        EXPECT_FALSE(a);
        b.Release();
        b.Release(); // a second release must not count twice
        EXPECT_EQ(b.Get(), nullptr);
        EXPECT_EQ(deletions, 0);
        EXPECT_EQ(c->GetRefCount(), 1);

        // Moving hands the reference over without touching the count.
        KRIntrusivePointer<Probe> d(std::move(c));
        EXPECT_FALSE(c);
        EXPECT_EQ(d->GetRefCount(), 1);
    }
    EXPECT_EQ(deletions, 1);

    // Assigning a different pointee releases the old one.
    int firstDeletions = 0;
    int secondDeletions = 0;
    KRIntrusivePointer<Probe> p(new Probe(&firstDeletions));
    p.AssignFrom(new Probe(&secondDeletions));
    EXPECT_EQ(firstDeletions, 1);
    EXPECT_EQ(p->GetRefCount(), 1);
    p = nullptr;
    EXPECT_EQ(secondDeletions, 1);
}

TEST(KRIntrusivePointer, AssigningAPointeeKeptAliveOnlyByTheOldOne) {
    KRIntrusivePointer<Node> p(new Node);
    p->child.AssignFrom(new Node);
    Node* child = p->child.Get();
    // The parent dies with this assignment; the child must have been counted first.
    p.AssignFrom(child);
    EXPECT_EQ(p.Get(), child);
    EXPECT_EQ(child->GetRefCount(), 1);
}

TEST(KRIntrusivePointer, SwapAndCopyKeepCountsHonest) {
    int deletions = 0;
    Probe* first = new Probe(&deletions);
    Probe* second = new Probe(&deletions);
    KRIntrusivePointer<Probe> a(first);
    KRIntrusivePointer<Probe> b(second);
    a.Swap(b);
    EXPECT_EQ(a.Get(), second);
    EXPECT_EQ(b.Get(), first);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 1);

    Probe* out = nullptr;
    a.Copy(out);
    EXPECT_EQ(out, second);
    EXPECT_EQ(second->GetRefCount(), 2);
    a.Reset();
    EXPECT_EQ(deletions, 0); // the copy's reference keeps it
    out->Release();
    EXPECT_EQ(deletions, 1);

    KRIntrusivePointer<Probe> empty;
    out = first;
    empty.Copy(out);
    EXPECT_EQ(out, nullptr);
}

TEST(KRIntrusivePointer, WorksOverAnyAddRefReleaseObject) {
    ForeignCounted object;
    {
        KRIntrusivePointer<ForeignCounted> a(&object);
        KRIntrusivePointer<ForeignCounted> b = a;
        EXPECT_EQ(object.count, 2);
        KRNonOwningPointer<ForeignCounted> holder(a.Get());
        EXPECT_EQ(holder.Get(), &object);
        EXPECT_EQ(object.count, 2); // the holder keeps no reference
    }
    EXPECT_EQ(object.count, 0);
}
