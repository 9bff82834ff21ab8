// Holders, makers, converters, slots and the shared objects that values point at.

#include "ValueCatalogue.h"

#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyValueSlot.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueConverters.h"
#include "properties/PropertyValueMakers.h"
#include "properties/PropertyValues.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Lets a unique_ptr give a holder back through KRPropertyValueRef::Delete. unique_ptr skips its
// deleter for a null pointer, so a HolderPtr may also take a converter's null result.
struct HolderDeleter {
    void operator()(KRPropertyValueRef* holder) const { KRPropertyValueRef::Delete(holder); }
};
using HolderPtr = std::unique_ptr<KRPropertyValueRef, HolderDeleter>;

// Gives null for a null holder, for a holder without a value and for a value of another class, so
// one ASSERT_NE on the result covers all three. The pointer is borrowed: it is good only while the
// holder keeps that value.
template <class V>
const V* ValueOf(const HolderPtr& holder) {
    return holder != nullptr ? dynamic_cast<const V*>(holder->GetValue()) : nullptr;
}

// Checks HoldersDiffer and operator!= against one table, so the two ways of comparing holders
// cannot drift apart.
TEST(ValueHolder, InequalityTable) {
    KRPropertyValueRef empty;
    KRPropertyValueRef otherEmpty;
    KRPropertyValueRef seven(new IntPropertyValue(7));
    KRPropertyValueRef sevenAgain(new IntPropertyValue(7));
    KRPropertyValueRef eight(new IntPropertyValue(8));
    KRPropertyValueRef unsignedSeven(new UnsignedIntPropertyValue(7u));
    // The map's shared null holder is compared like any other. It must count as equal to a holder
    // that was built empty.
    const KRPropertyValueRef& null = *KRPropertyMap::NullValue();
    struct Case {
        const KRPropertyValueRef* a;
        const KRPropertyValueRef* b;
        bool differ;
    };
    // A null pointer, an empty holder and the shared null holder all count as "no value" and so do
    // not differ. Two values differ by class as well as by payload: int 7 equals another int 7,
    // but not unsigned 7.
    const Case cases[] = {
        {&empty, &otherEmpty, false},   {&empty, &null, false},       {&seven, &null, true},
        {&null, &seven, true},          {&seven, &sevenAgain, false}, {&seven, &eight, true},
        {&seven, &unsignedSeven, true}, {nullptr, nullptr, false},    {nullptr, &empty, false},
        {nullptr, &seven, true},        {&seven, nullptr, true},
    };
    for (const Case& c : cases) {
        // The pointer difference is the row's index, so a failure names the row that caused it.
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(HoldersDiffer(c.a, c.b), c.differ);
        // The operator needs two real objects, so rows with a null pointer go through
        // HoldersDiffer alone.
        if (c.a != nullptr && c.b != nullptr) {
            EXPECT_EQ(*c.a != *c.b, c.differ);
        }
    }
}

// AssignValue writes a payload into a value that is already there. It neither creates a value in
// an empty target nor clears one when the source has none.
TEST(ValueHolder, AssignValueOnlyWhenBothHoldAValue) {
    KRPropertyValueRef target(new IntPropertyValue(1));
    // The address is kept so that writing into the object can be told from swapping it for a new
    // one.
    const KRPropertyValue* stored = target.GetValue();
    KRPropertyValueRef source(new IntPropertyValue(2));
    KRPropertyValueRef empty;

    target.AssignValue(&source);
    EXPECT_EQ(target.GetValue(), stored); // assigned in place, not replaced
    EXPECT_EQ(static_cast<const IntPropertyValue*>(stored)->Payload(), 2);
    // An empty source and a null source are both ignored, so the payload stays at the 2 written
    // above.
    target.AssignValue(&empty);
    target.AssignValue(nullptr);
    EXPECT_EQ(static_cast<const IntPropertyValue*>(stored)->Payload(), 2);
    // The reverse case: the source has a value but the target has none, and the target stays empty
    // instead of gaining a copy.
    empty.AssignValue(&source);
    EXPECT_FALSE(empty.HasValue());
}

// Uses the token's reference count to show that a clone owns a payload of its own and that
// deleting both holders gives every reference back.
TEST(ValueHolder, CloneCopiesTheValueOrNothingAndDeleteTakesNull) {
    StringToken key("holder-clone");
    HolderPtr original(MakeTokenValue(key));
    HolderPtr copy(KRPropertyValueRef::Clone(original.get()));
    ASSERT_NE(copy, nullptr);
    // The addresses must differ while the contents compare equal: a clone is a second value
    // object, not a second pointer to the first.
    EXPECT_NE(copy->GetValue(), original->GetValue());
    EXPECT_FALSE(*copy != *original);
    // Three references: the local key, the original's payload and the copy's payload.
    EXPECT_EQ(key.GetRefCount(), 3);

    KRPropertyValueRef empty;
    HolderPtr emptyCopy(KRPropertyValueRef::Clone(&empty));
    ASSERT_NE(emptyCopy, nullptr);
    EXPECT_FALSE(emptyCopy->HasValue());
    // Cloning a null pointer still yields a holder, one without a value, so callers of Clone get
    // an object to delete in this case too.
    HolderPtr nullCopy(KRPropertyValueRef::Clone(nullptr));
    ASSERT_NE(nullCopy, nullptr);
    EXPECT_FALSE(nullCopy->HasValue());

    KRPropertyValueRef::Delete(nullptr);
    DeleteObject(nullptr);
    // Each reset drops one token reference, taking the count from 3 back to the local key's own 1.
    copy.reset();
    original.reset();
    EXPECT_EQ(key.GetRefCount(), 1);
}

// Several makers accept the same token type but build different value classes, so each row pairs a
// maker with the exact class it must produce.
TEST(ValueMakers, TokenMakersAddExactlyOneReferenceAndPickTheirClass) {
    StringToken token("maker-token");
    UnicodeStringToken wide(u"maker-wide");
    struct Case {
        HolderPtr holder;
        // std::type_info cannot be copied, so the row keeps a reference. The object that typeid
        // names lives until the program ends.
        const std::type_info& type;
    };
    // The array is not const because the holders are reset further down. Similar names do not mean
    // the same class: TokenValue::Create gives a StringTokenValue, while
    // StringTokenValueSlot::Create gives an IdentifierPropertyValue.
    Case cases[] = {
        {HolderPtr(MakeTokenValue(token)), typeid(StringTokenValue)},
        {HolderPtr(StringTokenValue::Create(token)), typeid(StringTokenValue)},
        {HolderPtr(TokenValue::Create(token)), typeid(StringTokenValue)},
        {HolderPtr(MakeStringTokenValue(token)), typeid(IdentifierPropertyValue)},
        {HolderPtr(StringTokenValueSlot::Create(token)), typeid(IdentifierPropertyValue)},
        {HolderPtr(MakePropertyKeyValue(token)), typeid(PropertyKeyPropertyValue)},
        {HolderPtr(MakeSharedObjectValue(wide)), typeid(ResourcePropertyValue)},
        {HolderPtr(MakeHeldObjectValue(wide)), typeid(UnicodeStringTokenPropertyValue)},
    };
    for (Case& c : cases) {
        ASSERT_NE(c.holder, nullptr);
        ASSERT_NE(c.holder->GetValue(), nullptr);
        // typeid on a reference to a polymorphic object yields its dynamic type. Comparing that is
        // stricter than a dynamic_cast, which would also accept a derived class.
        const KRPropertyValue& made = *c.holder->GetValue();
        EXPECT_EQ(typeid(made), c.type);
    }
    // The local token counts 1 and six rows are made from it, giving 7. The wide token is used by
    // the last two rows, giving 3. A maker that kept a spare reference would raise these sums.
    EXPECT_EQ(token.GetRefCount(), 1 + 6);
    EXPECT_EQ(wide.GetRefCount(), 1 + 2);
    // Once the holders are gone only the local tokens may still count.
    for (Case& c : cases) {
        c.holder.reset();
    }
    EXPECT_EQ(token.GetRefCount(), 1);
    EXPECT_EQ(wide.GetRefCount(), 1);
}

// Each maker must add one reference to the object it wraps, and destroying the holder must take
// exactly that one away.
TEST(ValueMakers, CountedMakersHoldOneReference) {
    ValueWorld world;
    // Taken before anything is made, as the state that the end of the test must return to.
    const std::vector<int32_t> rest = world.Counts();
    {
        // The inner block bounds the holders' lifetime: they are destroyed at its closing brace,
        // before the counts are compared again.
        HolderPtr holders[] = {
            HolderPtr(MakeRefObjectValue(world.mapA.Get())),
            HolderPtr(MakeRefCountedValue(world.vectorA.Get())),
            HolderPtr(MakeInteractableValue(world.listA.Get())),
            HolderPtr(MakeMessageValue(world.thingA.Get())),
            HolderPtr(MakeTextureRefValue(world.thingA.Get())),
            HolderPtr(MakePropCopierValue(world.thingA.Get())),
            HolderPtr(PropertyPairValue::Wrap(world.pairA.Get())),
        };
        EXPECT_EQ(world.mapA->GetRefCount(), 2);
        EXPECT_EQ(world.vectorA->GetRefCount(), 2);
        EXPECT_EQ(world.listA->GetRefCount(), 2);
        // The message, texture and prop copier rows all wrap thingA, so its count is the world's 1
        // plus 3. The other objects are wrapped once each and stand at 2.
        EXPECT_EQ(world.thingA->GetRefCount(), 4);
        EXPECT_EQ(world.pairA->GetRefCount(), 2);
        EXPECT_EQ(ValueOf<MapPropertyValue>(holders[0])->Get(), world.mapA.Get());
        EXPECT_EQ(ValueOf<PairPropertyValue>(holders[6])->Get(), world.pairA.Get());
    }
    // Compares the counts of the whole world, so a reference leaked on an object that no maker was
    // given would show as well.
    EXPECT_EQ(world.Counts(), rest);
}

// The arguments are mostly temporaries that are gone by the next statement, so a payload that
// reads back correctly must be held by the value itself.
TEST(ValueMakers, TextAndListMakersCopyTheirArgument) {
    HolderPtr wide(NewUnicodeStringPropertyValue(KRUnicodeString(u"Wide")));
    ASSERT_NE(ValueOf<UnicodeStringValue>(wide), nullptr);
    EXPECT_EQ(ValueOf<UnicodeStringValue>(wide)->Payload().Compare(u"Wide"), 0);
    // A default-built string has no buffer, and the value made from it must not acquire one.
    HolderPtr wide2(UnicodeStringValue::Create(KRUnicodeString()));
    ASSERT_NE(ValueOf<UnicodeStringValue>(wide2), nullptr);
    EXPECT_FALSE(ValueOf<UnicodeStringValue>(wide2)->Payload().HasBuffer());

    HolderPtr narrow(StringPropertyValue::Create(KRString("narrow")));
    ASSERT_NE(ValueOf<StringPropertyValue>(narrow), nullptr);
    EXPECT_TRUE(ValueOf<StringPropertyValue>(narrow)->Payload().Equals("narrow"));

    HolderPtr ints(NewListPropertyValue({3, 4}));
    ASSERT_NE(ValueOf<IntListPropertyValue>(ints), nullptr);
    // The outer parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(ValueOf<IntListPropertyValue>(ints)->Payload(), (std::vector<int32_t>{3, 4}));
    HolderPtr enums(MakeEnumListValue({5}));
    ASSERT_NE(ValueOf<EnumListPropertyValue>(enums), nullptr);
    HolderPtr floats(FloatListPropertyValue::Create({0.25f}));
    ASSERT_NE(ValueOf<FloatListPropertyValue>(floats), nullptr);
    // The second inner list is empty on purpose: it still counts as an element, so the size below
    // is 2.
    HolderPtr lists(ListOfFloatListsPropertyValue::Create({{1.0f}, {}}));
    ASSERT_NE(ValueOf<ListOfFloatListsPropertyValue>(lists), nullptr);
    EXPECT_EQ(ValueOf<ListOfFloatListsPropertyValue>(lists)->Payload().size(), 2u);

    Matrix44 matrix;
    matrix.At(3, 0) = 12.0f;
    HolderPtr transform(MakeTransformValue(matrix));
    ASSERT_NE(ValueOf<TransformPropertyValue>(transform), nullptr);
    EXPECT_EQ(ValueOf<TransformPropertyValue>(transform)->Payload().At(3, 0), 12.0f);
    EntityHandle handle;
    // The id given here is what must come back from the value's copy of the handle.
    handle.Assign(77, nullptr);
    HolderPtr entity(MakeEntityHandleValue(handle));
    ASSERT_NE(ValueOf<EntityHandlePropertyValue>(entity), nullptr);
    EXPECT_EQ(ValueOf<EntityHandlePropertyValue>(entity)->Payload().GetId(), 77u);
}

// Two names that differ only in letter case must convert to equal resource values, because the
// conversion lower-cases the text before storing it.
TEST(ValueConverters, ResourceNamesAreLowerCasedSoSpellingsMatch) {
    HolderPtr mixed(NewUnicodeStringPropertyValue(KRUnicodeString(u"Textures/Zebra_Hide.DDS")));
    HolderPtr lower(NewUnicodeStringPropertyValue(KRUnicodeString(u"textures/zebra_hide.dds")));
    HolderPtr a(ConvertToResource(0, mixed.get()));
    HolderPtr b(ConvertToResource(0, lower.get()));
    ASSERT_NE(ValueOf<ResourcePropertyValue>(a), nullptr);
    EXPECT_EQ(ValueOf<ResourcePropertyValue>(a)->Payload().GetString().Compare(
                  u"textures/zebra_hide.dds"),
              0);
    // Both results hold the same lower-case name, so the holders compare as equal.
    EXPECT_FALSE(*a != *b);
    // The source is only read.
    EXPECT_EQ(ValueOf<UnicodeStringValue>(mixed)->Payload().Compare(u"Textures/Zebra_Hide.DDS"), 0);
}

// One narrow text is converted twice, to a property key and to an identifier. Both must end up
// with the token that the same text gives when built directly.
TEST(ValueConverters, TextsBecomeKeysAndIdentifiersInterned) {
    HolderPtr text(NewStringPropertyValue(KRString("Hunger")));
    HolderPtr key(ConvertToPropertyKey(0, text.get()));
    HolderPtr id(ConvertToIdentifier(0, text.get()));
    ASSERT_NE(ValueOf<PropertyKeyPropertyValue>(key), nullptr);
    ASSERT_NE(ValueOf<IdentifierPropertyValue>(id), nullptr);
    const StringToken hunger("Hunger");
    EXPECT_EQ(ValueOf<PropertyKeyPropertyValue>(key)->Payload(), hunger);
    EXPECT_EQ(ValueOf<IdentifierPropertyValue>(id)->Payload(), hunger);
    // The local token, the key's payload and the identifier's payload make 3. They share one count
    // only because equal texts intern to one entry; the source text value holds no token and adds
    // nothing.
    EXPECT_EQ(hunger.GetRefCount(), 3);
}

// A typed converter reports failure by returning a null holder, not a holder without a value.
TEST(ValueConverters, ASourceOfAnotherKindGivesNoValue) {
    HolderPtr wide(NewUnicodeStringPropertyValue(KRUnicodeString(u"x")));
    HolderPtr narrow(NewStringPropertyValue(KRString("x")));
    KRPropertyValueRef empty;
    const PropertyValueConvertFunction converters[] = {ConvertToPropertyKey, ConvertToIdentifier,
                                                       ConvertToResource, ConvertToInteractable};
    // A missing source and a source without a value are refused alike by all four converters.
    for (PropertyValueConvertFunction convert : converters) {
        EXPECT_EQ(convert(0, nullptr), nullptr);
        EXPECT_EQ(convert(0, &empty), nullptr);
    }
    // The text width decides: keys and identifiers refuse wide text, and resources refuse narrow
    // text.
    EXPECT_EQ(ConvertToPropertyKey(0, wide.get()), nullptr);
    EXPECT_EQ(ConvertToIdentifier(0, wide.get()), nullptr);
    EXPECT_EQ(ConvertToResource(0, narrow.get()), nullptr);
    EXPECT_EQ(ConvertToInteractable(0, narrow.get()), nullptr);
}

TEST(ValueConverters, CloneConverterCopiesAnyValue) {
    HolderPtr source(NewListPropertyValue({1, 2, 3}));
    // The first argument is arbitrary here, and a full copy is still expected.
    HolderPtr copy(ConvertByClone(12345, source.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetValue(), source->GetValue());
    EXPECT_FALSE(*copy != *source);
    // Unlike the typed converters, this one answers a null source with an empty holder, the same
    // result that Clone gives.
    HolderPtr nothing(ConvertByClone(0, nullptr));
    ASSERT_NE(nothing, nullptr);
    EXPECT_FALSE(nothing->HasValue());
}

// Turns a vector of maps into a response list. Entries that are not maps are skipped, and the
// order of the rest is kept.
TEST(ValueConverters, InteractablesTakeOneEntryPerMapInOrder) {
    PropertyMapFactory factory;
    KRIntrusivePointer<IKRPropertyContainer> eat(factory.CreateWithPropertyMapName(0));
    KRIntrusivePointer<IKRPropertyContainer> pet(factory.CreateWithPropertyMapName(0));
    const StringToken interactionType("interactionType");
    // Only eat gets an interaction type. pet stays without one, to show that a map lacking the key
    // still yields an entry.
    eat->Set(interactionType, MakeTokenValue(StringToken("Eat")));
    KRIntrusivePointer<KRPropertyVector> vector(new KRPropertyVector());
    vector->AppendValue(16, MakeRefObjectValue(eat.Get()));
    vector->AppendValue(0, KRPropertyValueRef::Make(new IntPropertyValue(3))); // not a map
    vector->AppendValue(16, MakeRefObjectValue(pet.Get()));
    HolderPtr source(MakeRefCountedValue(vector.Get()));

    HolderPtr result(ConvertToInteractable(0, source.get()));
    const auto* value = ValueOf<InteractablePropertyValue>(result);
    ASSERT_NE(value, nullptr);
    const InteractionResponseList* list = value->Get();
    ASSERT_NE(list, nullptr);
    // The value is the list's sole owner, so the converter must not keep a reference of its own.
    EXPECT_EQ(list->GetRefCount(), 1);
    // Three entries went in and the int was dropped, which leaves eat at index 0 and pet at index
    // 1.
    ASSERT_EQ(list->GetCount(), 2u);
    EXPECT_EQ(list->GetEntries()[0].interactionType, StringToken("Eat"));
    EXPECT_EQ(list->GetEntries()[0].description.Get(), eat.Get());
    // The absent key gives a null token, while the description still points at the map itself.
    EXPECT_TRUE(list->GetEntries()[1].interactionType.IsNull());
    EXPECT_EQ(list->GetEntries()[1].description.Get(), pet.Get());
    EXPECT_EQ(eat->GetRefCount(), 3); // ours, the vector's value, the list's entry

    // An empty vector is a valid source: the result holds a list with no entries, which differs
    // from the null returned for a source of the wrong kind.
    HolderPtr emptySource(MakeRefCountedValue(new KRPropertyVector()));
    HolderPtr emptyResult(ConvertToInteractable(0, emptySource.get()));
    ASSERT_NE(ValueOf<InteractablePropertyValue>(emptyResult), nullptr);
    EXPECT_EQ(ValueOf<InteractablePropertyValue>(emptyResult)->Get()->GetCount(), 0u);
}

// Runs one slot through six setters in a row, so each call after the first also has to dispose of
// a value of another class.
TEST(ValueSlot, EachSetterReplacesTheValueWithOneOfItsClass) {
    StringToken token("slot-token");
    KRPropertyValueSlot slot;
    EXPECT_EQ(slot.GetValue(), nullptr);
    slot.SetInt(4);
    ASSERT_NE(dynamic_cast<IntPropertyValue*>(slot.GetValue()), nullptr);
    EXPECT_EQ(static_cast<IntPropertyValue*>(slot.GetValue())->Payload(), 4);
    slot.SetFloat(1.5f);
    EXPECT_NE(dynamic_cast<FloatPropertyValue*>(slot.GetValue()), nullptr);
    slot.SetString(KRString("eight"));
    ASSERT_NE(dynamic_cast<StringPropertyValue*>(slot.GetValue()), nullptr);
    EXPECT_TRUE(static_cast<StringPropertyValue*>(slot.GetValue())->Payload().Equals("eight"));
    slot.SetUnicodeString(KRUnicodeString(u"wide"));
    EXPECT_NE(dynamic_cast<UnicodeStringValue*>(slot.GetValue()), nullptr);
    // The two token setters differ in class: SetStringToken stores an IdentifierPropertyValue and
    // SetToken a StringTokenValue.
    slot.SetStringToken(token);
    EXPECT_NE(dynamic_cast<IdentifierPropertyValue*>(slot.GetValue()), nullptr);
    EXPECT_EQ(token.GetRefCount(), 2);
    slot.SetToken(token);
    EXPECT_NE(dynamic_cast<StringTokenValue*>(slot.GetValue()), nullptr);
    // Still 2, not 3: the replaced identifier released its reference when the new value took one.
    EXPECT_EQ(token.GetRefCount(), 2);

    // Detach hands the value to the caller and leaves the slot empty, so the test has to delete
    // the value itself.
    KRPropertyValue* taken = slot.Detach();
    EXPECT_EQ(slot.GetValue(), nullptr);
    DeleteObject(taken);
    EXPECT_EQ(token.GetRefCount(), 1);
}

// Follows a pair from creation to destruction, using the token in its first holder to see when the
// pair lets go.
TEST(ValuePair, PairOwnsBothHoldersAndDiesWithItsLastValue) {
    StringToken first("pair-first");
    auto* pair = new PropertyPairValue(5, MakeTokenValue(first), 0,
                                       KRPropertyValueRef::Make(new IntPropertyValue(9)));
    // A new pair has no references yet. It gets its first owner only when Wrap puts it in a value.
    EXPECT_EQ(pair->GetRefCount(), 0);
    EXPECT_EQ(*pair->FirstType(), 5);
    EXPECT_EQ(*pair->SecondType(), 0);
    ASSERT_NE(pair->Second(), nullptr);
    EXPECT_EQ(static_cast<IntPropertyValue*>(pair->Second()->GetValue())->Payload(), 9);

    HolderPtr wrapped(PropertyPairValue::Wrap(pair));
    EXPECT_EQ(pair->GetRefCount(), 1);
    // Cloning a pair value shares the pair and adds a reference; the pair's contents are not
    // copied.
    HolderPtr copy(KRPropertyValueRef::Clone(wrapped.get()));
    EXPECT_EQ(pair->GetRefCount(), 2);
    EXPECT_FALSE(*copy != *wrapped);
    // The local token and the pair's first holder make 2. Copying the pair on Clone would have
    // made it 3.
    EXPECT_EQ(first.GetRefCount(), 2);
    // After both resets the pair pointer dangles, so the last check goes through the token
    // instead.
    wrapped.reset();
    copy.reset();
    // The pair went with its last value, and its holders with it.
    EXPECT_EQ(first.GetRefCount(), 1);
}

} // namespace
