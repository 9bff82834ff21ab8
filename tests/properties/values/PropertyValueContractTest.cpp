// The eight operations of every value class, checked over the whole catalogue of classes.

#include "ValueCatalogue.h"

#include "properties/PropertyValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <typeinfo>

namespace {

// Sends unique_ptr cleanup through DeleteObject, for catalogue samples and Clone results alike.
struct ValueDeleter {
    void operator()(KRPropertyValue* value) const { DeleteObject(value); }
};
using ValuePtr = std::unique_ptr<KRPropertyValue, ValueDeleter>;

class ValueContract : public ::testing::Test {
protected:
    // The world is built with the fixture, so this snapshot already includes the world's own
    // references. An operation that takes or drops one reference too many then fails in TearDown,
    // even if the test body passed.
    void SetUp() override { m_restCounts = m_world.Counts(); }
    // Every sample is gone by now: each token and shared object is back to its count at rest.
    void TearDown() override { EXPECT_EQ(m_world.Counts(), m_restCounts); }

    // Variants 0 and 1 are separate objects with equal payloads, while variant 2 differs from
    // variant 0. The tests below depend on this, so a new catalogue entry has to follow it.
    ValuePtr Make(const ValueKind& kind, int variant) const {
        return ValuePtr(kind.make(m_world, variant));
    }

    ValueWorld m_world;
    std::vector<int32_t> m_restCounts;
};

TEST_F(ValueContract, EqualityTableWithinEachClass) {
    for (const ValueKind& kind : AllValueKinds()) {
        SCOPED_TRACE(kind.name);
        ValuePtr a = Make(kind, 0);
        ValuePtr b = Make(kind, 1);
        ValuePtr c = Make(kind, 2);
        // NotEqual is called on the left operand, so both directions are checked: an answer that
        // depends on the side would show up here.
        EXPECT_FALSE(a->NotEqual(*a));
        EXPECT_FALSE(a->NotEqual(*b));
        EXPECT_FALSE(b->NotEqual(*a));
        EXPECT_TRUE(a->NotEqual(*c));
        EXPECT_TRUE(c->NotEqual(*a));
    }
}

TEST_F(ValueContract, ValuesOfDifferentClassesAreUnequalEvenWithTheSamePayload) {
    const auto& kinds = AllValueKinds();
    for (const ValueKind& first : kinds) {
        for (const ValueKind& second : kinds) {
            // Both loops walk the same container by reference, so comparing addresses is enough to
            // skip a class paired with itself. Each other pair comes up in both orders.
            if (&first == &second) {
                continue;
            }
            SCOPED_TRACE(first.name + " vs " + second.name);
            EXPECT_TRUE(Make(first, 0)->NotEqual(*Make(second, 0)));
        }
    }
}

TEST_F(ValueContract, AssignCopiesThePayloadWithinTheClass) {
    for (const ValueKind& kind : AllValueKinds()) {
        SCOPED_TRACE(kind.name);
        // Target and source start out different, so an Assign that did nothing would fail the
        // check below.
        ValuePtr target = Make(kind, 0);
        ValuePtr source = Make(kind, 2);
        target->Assign(*source);
        EXPECT_FALSE(target->NotEqual(*source));
        // The source keeps its own payload, and assigning a value to itself changes nothing.
        source->Assign(*source);
        // Compared with a freshly made sample, because comparing the source with itself could not
        // reveal a changed payload.
        EXPECT_FALSE(source->NotEqual(*Make(kind, 2)));
    }
}

TEST_F(ValueContract, AssignAcrossClassesChangesNothing) {
    const auto& kinds = AllValueKinds();
    for (const ValueKind& first : kinds) {
        for (const ValueKind& second : kinds) {
            if (&first == &second) {
                continue;
            }
            SCOPED_TRACE(first.name + " <- " + second.name);
            ValuePtr target = Make(first, 0);
            // A mismatched class is ignored without an error. The argument is variant 2 while the
            // target holds variant 0, which makes a payload carried over by mistake easier to
            // notice.
            target->Assign(*Make(second, 2));
            EXPECT_FALSE(target->NotEqual(*Make(first, 0)));
        }
    }
}

TEST_F(ValueContract, CloneMakesAnEqualValueOfTheSameClass) {
    for (const ValueKind& kind : AllValueKinds()) {
        SCOPED_TRACE(kind.name);
        ValuePtr original = Make(kind, 2);
        ValuePtr copy(original->Clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy.get(), original.get());
        // Through a reference to a polymorphic base, typeid gives the dynamic class, so a Clone
        // that returned a different value class would be caught. Binding the references first
        // keeps the smart pointer calls out of the typeid operands.
        const KRPropertyValue& copied = *copy;
        const KRPropertyValue& originalValue = *original;
        EXPECT_EQ(typeid(copied), typeid(originalValue));
        EXPECT_EQ(copy->GetFamily(), original->GetFamily());
        EXPECT_FALSE(copy->NotEqual(*original));
        // The copy stands alone: changing it leaves the original as it was.
        copy->Assign(*Make(kind, 0));
        EXPECT_FALSE(original->NotEqual(*Make(kind, 2)));
    }
}

TEST_F(ValueContract, CloneIntoBuildsInGivenMemoryAndDestroyInPlaceLetsGo) {
    for (const ValueKind& kind : AllValueKinds()) {
        SCOPED_TRACE(kind.name);
        ValuePtr original = Make(kind, 2);
        const int32_t size = original->SizeOf();
        // Each value object carries at least its virtual table pointer, so a smaller size cannot
        // be right.
        ASSERT_GE(size, static_cast<int32_t>(sizeof(void*)));
        EXPECT_EQ(original->CloneInto(nullptr), nullptr);

        // The block is exactly SizeOf bytes, aligned for the ordinary types, and has to be freed
        // with the same alignment argument.
        auto* memory = static_cast<std::byte*>(::operator new (
            static_cast<size_t>(size), std::align_val_t{alignof(std::max_align_t)}));
        KRPropertyValue* copy = original->CloneInto(memory);
        // The value must start at the given address, with no offset, since the caller later frees
        // the memory by that address.
        ASSERT_EQ(static_cast<void*>(copy), static_cast<void*>(memory));
        EXPECT_FALSE(copy->NotEqual(*original));
        // Ends the value and drops its references but leaves the memory alone, which is why the
        // block is freed separately. Leaving this call out would show as a count mismatch in
        // TearDown.
        copy->DestroyInPlace();
        ::operator delete (memory, std::align_val_t{alignof(std::max_align_t)});
    }
}

TEST_F(ValueContract, PooledStorageTakesAHeaderedBlockOrAnswersNoBlock) {
    for (const ValueKind& kind : AllValueKinds()) {
        SCOPED_TRACE(kind.name);
        ValuePtr original = Make(kind, 2);
        // Starts at a bogus non-null address, so the null expected for a class without a pool must
        // have been written by the call.
        void* block = reinterpret_cast<void*>(uintptr_t{1});
        void* place = nullptr;
        void* answer = original->ReservePooledStorage(block, place);
        EXPECT_EQ(answer, place);
        if (!kind.pooled) {
            EXPECT_EQ(block, nullptr);
            // The place is the block plus the header even when the block is null, so it comes out
            // as the bare header size and not as null. Callers have to test the block, not the
            // place, to learn whether storage was reserved.
            EXPECT_EQ(place, reinterpret_cast<void*>(static_cast<uintptr_t>(kPooledHeaderBytes)));
            continue;
        }
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(place, static_cast<char*>(block) + kPooledHeaderBytes);
        // The copy built behind the header is a working value (ASan checks it fits).
        KRPropertyValue* copy = original->CloneInto(place);
        EXPECT_FALSE(copy->NotEqual(*original));
        // The value is destroyed before its storage goes back, and the release takes the start of
        // the block, not the place behind the header.
        copy->DestroyInPlace();
        ReleasePooledValueStorage(block);
    }
}

TEST(ValueEquality, FloatNaNIsUnequalToEverythingIncludingItself) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    FloatPropertyValue a(nan);
    FloatPropertyValue b(nan);
    // NotEqual may not answer early because both operands are the same object: NaN has to make the
    // value unequal even to itself.
    EXPECT_TRUE(a.NotEqual(a));
    EXPECT_TRUE(a.NotEqual(b));
    // A zero of either sign is the same number.
    EXPECT_FALSE(FloatPropertyValue(0.0f).NotEqual(FloatPropertyValue(-0.0f)));

    // One NaN element is enough to make the whole list unequal, although the 1.0 before it
    // matches.
    FloatListPropertyValue listA(std::vector<float>{1.0f, nan});
    EXPECT_TRUE(listA.NotEqual(listA));
    Vector3PropertyValue vectorA(Vector3{nan, 0, 0});
    EXPECT_TRUE(vectorA.NotEqual(vectorA));
}

TEST(ValueEquality, TransformsAreEqualWithinTheToleranceInclusive) {
    struct Case {
        float base;
        float other;
        bool equal;
    };
    // The limit is an absolute distance: around 10, a gap of 0.005 passes and 0.006 fails, just as
    // 0.0055 passes and 0.0056 fails around 0. The NaN row needs a check that treats a failed
    // comparison as unequal, because NaN is neither within nor beyond a limit.
    const Case cases[] = {
        {0.0f, 0.0055f, true},
        {0.0f, -0.0055f, true},
        {0.0f, 0.0056f, false},
        {0.0f, -0.0056f, false},
        {10.0f, 10.005f, true},
        {10.0f, 10.006f, false},
        {0.0f, std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        // Steps of 5 visit elements 0, 5, 10 and 15, the diagonal of the 4x4 matrix. Only that
        // element is set in each round; the others keep their default values in both matrices.
        for (int element = 0; element < 16; element += 5) {
            SCOPED_TRACE(testing::Message() << c.base << " vs " << c.other << " at " << element);
            Matrix44 a;
            Matrix44 b;
            a.m[element] = c.base;
            b.m[element] = c.other;
            EXPECT_EQ(TransformPropertyValue(a).NotEqual(TransformPropertyValue(b)), !c.equal);
        }
    }
}

TEST(ValueDefaults, TransformStartsAsTheIdentityAndVectorsAtZero) {
    // Bit for bit, not through the tolerant comparison: an almost-zero matrix must not pass.
    const TransformPropertyValue transform;
    for (int element = 0; element < 16; ++element) {
        // The indices divisible by 5 are the diagonal, so these sixteen checks spell out the
        // identity.
        EXPECT_EQ(transform.Payload().m[element], element % 5 == 0 ? 1.0f : 0.0f) << element;
    }
    EXPECT_TRUE(Vector3PropertyValue().Payload().IsZero());
    EXPECT_EQ(Vector2PropertyValue().Payload().x, 0.0f);
    EXPECT_EQ(Vector2PropertyValue().Payload().y, 0.0f);
}

TEST(ValueEquality, TextsCompareByLengthAndEveryCodeUnit) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool equal;
    };
    // "abc" and "ab" agree over the shorter length, so the length has to be compared too. Case
    // counts as a difference.
    const Case cases[] = {
        {u"abc", u"abc", true}, {u"abc", u"abd", false}, {u"abc", u"ab", false},
        {u"", u"", true},       {u"ab", u"AB", false},   {u"\u00e9", u"\u00e9", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnicodeStringValue(KRUnicodeString(c.a))
                      .NotEqual(UnicodeStringValue(KRUnicodeString(c.b))),
                  !c.equal);
    }
    // A string without a buffer holds the same (empty) text as one holding "".
    EXPECT_FALSE(UnicodeStringValue(KRUnicodeString()).NotEqual(UnicodeStringValue(u"")));
    EXPECT_FALSE(StringPropertyValue(KRString()).NotEqual(StringPropertyValue(KRString(""))));
    EXPECT_TRUE(StringPropertyValue(KRString("a")).NotEqual(StringPropertyValue(KRString("a "))));
}

TEST(ValueEquality, TokensCompareByEntryIdentity) {
    EXPECT_FALSE(StringTokenValue(StringToken()).NotEqual(StringTokenValue(StringToken())));
    // The empty token and a token of "" are different entries.
    EXPECT_TRUE(StringTokenValue(StringToken()).NotEqual(StringTokenValue(StringToken(""))));
    // Two tokens made from the same text share an entry and so compare equal; a change of case
    // gives a different entry.
    EXPECT_FALSE(ResourcePropertyValue(UnicodeStringToken(u"a.dds"))
                     .NotEqual(ResourcePropertyValue(UnicodeStringToken(u"a.dds"))));
    EXPECT_TRUE(ResourcePropertyValue(UnicodeStringToken(u"a.dds"))
                    .NotEqual(ResourcePropertyValue(UnicodeStringToken(u"A.dds"))));
}

TEST(ValueEquality, EntityHandlesCompareByIdOnly) {
    // The second argument is null for all three handles, so the id is the one thing that differs.
    EntityHandle a;
    a.Assign(42, nullptr);
    EntityHandle b;
    b.Assign(42, nullptr);
    EntityHandle c;
    c.Assign(43, nullptr);
    EXPECT_FALSE(EntityHandlePropertyValue(a).NotEqual(EntityHandlePropertyValue(b)));
    EXPECT_TRUE(EntityHandlePropertyValue(a).NotEqual(EntityHandlePropertyValue(c)));
}

TEST(ValueFamilies, FamiliesGroupThePayloadsThatTypedAccessMayShare) {
    IntPropertyValue i(1);
    UnsignedIntPropertyValue u(1u);
    EnumPropertyValue<40015> e(1);
    FloatPropertyValue f(1.0f);
    BoolPropertyValue flag(true);
    StringTokenValue token(StringToken("k"));
    PropertyKeyPropertyValue key(StringToken("k"));
    ResourcePropertyValue resource(UnicodeStringToken(u"r"));
    UnicodeStringTokenPropertyValue wide(UnicodeStringToken(u"r"));
    IntListPropertyValue ints(std::vector<int32_t>{1});
    // Holds the same vector type and content as ints, yet is expected in a different family, so
    // matching payload types alone do not make a family.
    EnumListPropertyValue enums(std::vector<int32_t>{1});
    IntListPropertyValue ints2(std::vector<int32_t>{2});

    // Int, unsigned and enum values share one family, while float and bool stay outside it. Narrow
    // and wide tokens are kept apart too, each pairing with the class that wraps the same token
    // type.
    EXPECT_TRUE(SameValueFamily(i, u));
    EXPECT_TRUE(SameValueFamily(i, e));
    EXPECT_FALSE(SameValueFamily(i, f));
    EXPECT_FALSE(SameValueFamily(flag, i));
    EXPECT_TRUE(SameValueFamily(token, key));
    EXPECT_FALSE(SameValueFamily(token, wide));
    EXPECT_TRUE(SameValueFamily(resource, wide));
    // Every other class is a family of its own.
    EXPECT_FALSE(SameValueFamily(ints, enums));
    EXPECT_TRUE(SameValueFamily(ints, ints2));
}

TEST(ValueAssign, TokenAssignMovesOneReferenceFromTheOldEntryToTheNew) {
    // Tokens with equal text share an entry and its count, so these texts should stay unique to
    // this test for the exact counts to hold.
    StringToken alpha("assign-alpha");
    StringToken beta("assign-beta");
    StringTokenValue value(alpha);
    // One reference is the local token's and one is the value's.
    EXPECT_EQ(alpha.GetRefCount(), 2);
    value.Assign(StringTokenValue(beta));
    EXPECT_EQ(alpha.GetRefCount(), 1);
    // The temporary on the right is gone by the end of the statement, which leaves the local and
    // the value as holders.
    EXPECT_EQ(beta.GetRefCount(), 2);
    // Assigning the entry already held must balance out: one reference taken, one given back.
    value.Assign(StringTokenValue(beta));
    EXPECT_EQ(beta.GetRefCount(), 2);
}

TEST(ValueAssign, UnicodeStringAssignedToItselfKeepsItsText) {
    UnicodeStringValue value(KRUnicodeString(u"Kept text"));
    const KRPropertyValue& self = value;
    // Freeing the old buffer before copying would destroy the source here, as both are the same
    // string.
    value.Assign(self);
    EXPECT_EQ(value.Payload().Compare(u"Kept text"), 0);
    StringPropertyValue narrow(KRString("kept"));
    narrow.Assign(narrow);
    EXPECT_TRUE(narrow.Payload().Equals("kept"));
}

TEST(ValueAssign, CountedAssignMovesTheReferenceAndFreesTheLastHolderOnly) {
    // The counter is static and shared between tests, so it has to be reset before the objects are
    // made.
    CountedThing::destroyed = 0;
    auto* first = new CountedThing();
    auto* second = new CountedThing();
    {
        MessagePropertyValue value(first);
        MessagePropertyValue other(second);
        EXPECT_EQ(first->GetRefCount(), 1);
        // The first object goes from 1 to 0 and is destroyed here, so the pointer first dangles
        // from now on.
        value.Assign(other);
        // The first object lost its only holder; the second is held twice.
        EXPECT_EQ(CountedThing::destroyed, 1);
        EXPECT_EQ(second->GetRefCount(), 2);
        EXPECT_EQ(value.Get<CountedThing>(), second);
    }
    // The scope's end removes both holders of the second object, which is destroyed once and not
    // twice.
    EXPECT_EQ(CountedThing::destroyed, 2);
}

TEST(ValueSize, SizeOfAnswersTheSizeOfTheValueObject) {
    EXPECT_EQ(IntPropertyValue(1).SizeOf(), static_cast<int32_t>(sizeof(IntPropertyValue)));
    EXPECT_EQ(TransformPropertyValue().SizeOf(),
              static_cast<int32_t>(sizeof(TransformPropertyValue)));
    EXPECT_EQ(UnicodeStringValue().SizeOf(), static_cast<int32_t>(sizeof(UnicodeStringValue)));
    // The payload follows the interface pointer directly, which typed access relies on.
    IntPropertyValue value(5);
    // On a 64-bit platform the distance is 8 bytes. A data member added ahead of the payload, for
    // example in the base class, would move it and fail here.
    EXPECT_EQ(reinterpret_cast<char*>(&value.Payload()) - reinterpret_cast<char*>(&value),
              static_cast<std::ptrdiff_t>(sizeof(void*)));
}

} // namespace
