/*
 * Checks how KRPropertyVector stores, reports and drops its elements, and how the file names
 * recorded beside some of them follow along. The tests build a list through NewVector, fill it
 * with holders, and read it back by index, by pointer range or through a recording visitor. A file
 * name is looked up through an element instead of an index, so inserts and removals must leave
 * that pairing intact. The last test has two bodies, because a bad index stops a debug build and
 * is ignored when NDEBUG is defined.
 */
#include "ContainerTestSupport.h"

#include "properties/KRPropertyVector.h"

#include <gtest/gtest.h>

namespace {

KRIntrusivePointer<KRPropertyVector> NewVector() {
    return KRIntrusivePointer<KRPropertyVector>(new KRPropertyVector());
}

// The cast is unchecked: the holder must hold an IntPropertyValue, since a null or differently
// typed value would be undefined behaviour here.
int32_t IntOf(const KRPropertyValueRef* holder) {
    return static_cast<const IntPropertyValue*>(holder->GetValue())->Payload();
}

constexpr int32_t kMapCode = 16;

} // namespace

TEST(PropertyVector, AppendInsertRemoveKeepListOrder) {
    KRIntrusivePointer<KRPropertyVector> list = NewVector();
    EXPECT_EQ(1, list->GetRefCount()) << "ours alone: a new vector starts at 0";
    list->AppendValue(0, IntHolder(1));
    list->AppendValue(0, IntHolder(3));
    // The list goes from 1,3 to 1,2,3, then 1,2,3,4, and last 0,1,2,3,4, so the element at index i
    // must hold i.
    list->InsertValue(1, 0, IntHolder(2));
    list->InsertValue(3, 0, IntHolder(4)); // Count appends
    list->InsertValue(0, 0, IntHolder(0));
    ASSERT_EQ(5, list->Count());
    for (int32_t i = 0; i < list->Count(); ++i) {
        EXPECT_EQ(i, IntOf(list->HolderAt(i)));
        EXPECT_EQ(list->HolderAt(i), list->ElementAt(i)->holder);
        EXPECT_EQ(list->HolderAt(i), (list->Begin() + i)->holder);
    }
    EXPECT_EQ(5, list->End() - list->Begin());

    list->RemoveAt(0);
    // After the first removal the list is 1,2,3,4, so index 3 now means the 4, and 1,2,3 stay.
    list->RemoveAt(3);
    ASSERT_EQ(3, list->Count());
    EXPECT_EQ(1, IntOf(list->HolderAt(0)));
    EXPECT_EQ(3, IntOf(list->HolderAt(2)));
}

TEST(PropertyVector, VisitGivesEveryElementWithAnEmptyKey) {
    KRIntrusivePointer<KRPropertyVector> list = NewVector();
    RecordingVisitor none;
    list->Visit(none);
    EXPECT_TRUE(none.visits.empty());

    list->AppendValue(0, IntHolder(5));
    // A holder without a value is still an element: it must be visited, with its type code and
    // holder passed through.
    list->AppendValue(kMapCode, KRPropertyValueRef::Make(nullptr));
    RecordingVisitor visitor;
    list->Visit(visitor);
    ASSERT_EQ(2u, visitor.visits.size());
    EXPECT_TRUE(visitor.visits[0].key.IsNull());
    EXPECT_EQ(0, visitor.visits[0].typeCode);
    EXPECT_EQ(kMapCode, visitor.visits[1].typeCode);
    EXPECT_EQ(list->HolderAt(1), visitor.visits[1].holder);
}

TEST(PropertyVector, SettableSideAppends) {
    KRIntrusivePointer<KRPropertyVector> list = NewVector();
    KRPropertyValueRef* holder = IntHolder(8);
    IKRPropertySettable& settable = *list;
    // The key has no place in a list, so Set through this interface amounts to an append.
    settable.Set(StringToken("ignored"), 0, holder);
    ASSERT_EQ(1, list->Count());
    EXPECT_EQ(holder, list->HolderAt(0));
}

TEST(PropertyVectorFileNames, RecordsFollowTheirElements) {
    KRIntrusivePointer<KRPropertyVector> list = NewVector();
    const KRUnicodeString first(u"Archetypes/bear.xml");
    const KRUnicodeString second(u"Archetypes/wolf.xml");
    list->Append(4, kXMLRefTypeCode, IntHolder(1), first);
    list->Append(4, kXMLRefTypeCode, IntHolder(2), second);
    list->Append(4, kMapCode, IntHolder(3), KRUnicodeString(u"not-recorded.xml"));
    list->Insert(0, kXMLRefTypeCode, IntHolder(0), KRUnicodeString(u"Archetypes/cat.xml"));
    EXPECT_EQ(3, list->FileNameCount());

    EXPECT_EQ(0, list->GetFileName(*list->ElementAt(0)).Compare(u"Archetypes/cat.xml"));
    EXPECT_EQ(0, list->GetFileName(*list->ElementAt(1)).Compare(u"Archetypes/bear.xml"));
    EXPECT_EQ(0, list->GetFileName(*list->ElementAt(2)).Compare(u"Archetypes/wolf.xml"));
    EXPECT_TRUE(list->GetFileName(*list->ElementAt(3)).IsEmpty()) << "type 16 has none";

    // Removing one element leaves the others' names alone.
    list->RemoveAt(1);
    // Bear's record went with its element. Wolf keeps its name although its index moved from 2 to
    // 1.
    EXPECT_EQ(2, list->FileNameCount());
    EXPECT_EQ(0, list->GetFileName(*list->ElementAt(0)).Compare(u"Archetypes/cat.xml"));
    EXPECT_EQ(0, list->GetFileName(*list->ElementAt(1)).Compare(u"Archetypes/wolf.xml"));

    while (list->Count() > 0) {
        list->RemoveAt(list->Count() - 1);
    }
    EXPECT_EQ(0, list->FileNameCount());
}

TEST(PropertyVectorFileNames, SecondRecordForOneElementReplacesTheName) {
    // Records are keyed by (type, holder): two holderless XMLRef elements share one.
    KRIntrusivePointer<KRPropertyVector> list = NewVector();
    list->Append(0, kXMLRefTypeCode, nullptr, KRUnicodeString(u"first.xml"));
    list->Append(0, kXMLRefTypeCode, nullptr, KRUnicodeString(u"second.xml"));
    EXPECT_EQ(1, list->FileNameCount());
    EXPECT_EQ(0, list->GetFileName(*list->ElementAt(0)).Compare(u"second.xml"));
}

TEST(PropertyVectorDeathTest, IndexOutOfRangeAssertsInDebugAndChangesNothingOtherwise) {
    KRIntrusivePointer<KRPropertyVector> list = NewVector();
    list->AppendValue(0, IntHolder(1));
#ifdef NDEBUG
    // With one element, insertion accepts positions 0 and 1 but removal accepts just 0, so
    // RemoveAt(1) is the nearest bad index.
    list->InsertValue(5, 0, IntHolder(2));
    list->RemoveAt(1);
    list->RemoveAt(-1);
    EXPECT_EQ(nullptr, list->HolderAt(1));
    EXPECT_EQ(nullptr, list->ElementAt(-1));
    EXPECT_EQ(1, list->Count());
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(list->InsertValue(5, 0, nullptr), "out of range");
    EXPECT_DEATH(list->RemoveAt(1), "out of range");
    EXPECT_DEATH(list->HolderAt(-1), "out of range");
    // The death statements run in child processes, so the list in this process still has its one
    // element.
    EXPECT_EQ(1, list->Count());
#endif
}
