/*
 * Exercises the static typed setters and getters of KRPropertyMap, which work on a container
 * through its IKRPropertyContainer interface. SetterTable lists the setters with the value class
 * that a new entry gets, and two tests run the whole table: one writes twice to the same key, the
 * other writes over a value of a foreign family. The remaining tests take single cases by hand,
 * covering writes across classes of one family, failed reads, and reference counts. An
 * ErrorCapture gathers the reported errors, so most tests check both the result and whether a type
 * mismatch was reported.
 */
#include "ContainerTestSupport.h"

#include "core/refs/EntityHandle.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// One setter of the accessor table, called with two different values in turn.
struct SetterCase {
    const char* name;
    // The int is 0 or 1 and picks the first or second value. The two must compare as different, or
    // the in-place test could not see that the second write arrived.
    std::function<void(IKRPropertyContainer&, const StringToken&, int)> set;
    // Holding a reference is sound because type_info objects live until the program ends. It names
    // the exact class expected, not a base.
    const std::type_info& made;
};

template <class V>
bool Holds(const IKRPropertyContainer& map, const StringToken& key) {
    return dynamic_cast<V*>(map.Get(key)->GetValue()) != nullptr;
}

// The containers are static because the lambdas reach them without a capture and run after this
// function has returned. Both maps are empty, and so are both vectors, so a change from one to the
// other shows in which object is held, not in its contents.
std::vector<SetterCase> SetterTable() {
    static KRIntrusivePointer<KRPropertyMap> maps[2] = {NewMap(), NewMap()};
    static KRIntrusivePointer<KRPropertyVector> vectors[2] = {
        KRIntrusivePointer<KRPropertyVector>(new KRPropertyVector()),
        KRIntrusivePointer<KRPropertyVector>(new KRPropertyVector())};
    using M = IKRPropertyContainer;
    using K = StringToken;
    // Several setters take the same kind of argument but make different classes. The three token
    // setters, for instance, make StringTokenValue, PropertyKeyPropertyValue and
    // IdentifierPropertyValue, and the two surface setters make two instantiations of one
    // template. That is why a row names a class and not a payload type.
    return {
        {"SetInt", [](M& m, const K& k, int i) { KRPropertyMap::SetInt(m, k, 10 + i); },
         typeid(IntPropertyValue)},
        {"SetUnsignedIntValue",
         [](M& m, const K& k, int i) { KRPropertyMap::SetUnsignedIntValue(m, k, 20u + i); },
         typeid(UnsignedIntPropertyValue)},
        {"SetFloat", [](M& m, const K& k, int i) { KRPropertyMap::SetFloat(m, k, 0.5f + i); },
         typeid(FloatPropertyValue)},
        {"SetBool", [](M& m, const K& k, int i) { KRPropertyMap::SetBool(m, k, i == 1); },
         typeid(BoolPropertyValue)},
        {"SetUnicodeString",
         [](M& m, const K& k, int i) {
             KRPropertyMap::SetUnicodeString(m, k, KRUnicodeString(i == 0 ? u"one" : u"two"));
         },
         typeid(UnicodeStringValue)},
        {"SetStringToken",
         [](M& m, const K& k, int i) { KRPropertyMap::SetStringToken(m, k, K(i ? "b" : "a")); },
         typeid(StringTokenValue)},
        {"SetStringTokenValue",
         [](M& m, const K& k, int i) {
             KRPropertyMap::SetStringTokenValue(m, k, K(i ? "b" : "a"));
         },
         typeid(PropertyKeyPropertyValue)},
        {"SetStringTokenByValue",
         [](M& m, const K& k, int i) {
             KRPropertyMap::SetStringTokenByValue(m, k, K(i ? "b" : "a"));
         },
         typeid(IdentifierPropertyValue)},
        {"SetSharedObject",
         [](M& m, const K& k, int i) {
             KRPropertyMap::SetSharedObject(m, k, UnicodeStringToken(i ? u"b.dds" : u"a.dds"));
         },
         typeid(ResourcePropertyValue)},
        {"SetVector3",
         [](M& m, const K& k, int i) {
             // Just x changes between the calls, from 0 to 1, so a comparison that skipped it
             // would miss the write.
             KRPropertyMap::SetVector3(m, k, Vector3{1.0f * i, 2.0f, 3.0f});
         },
         typeid(Vector3PropertyValue)},
        {"SetTransform",
         [](M& m, const K& k, int i) {
             Matrix44 matrix;
             // The two matrices differ in this single element, 0 against 5.
             matrix.At(3, 0) = 5.0f * i;
             KRPropertyMap::SetTransform(m, k, matrix);
         },
         typeid(TransformPropertyValue)},
        {"SetEntityHandle",
         [](M& m, const K& k, int i) {
             EntityHandle handle;
             handle.Assign(static_cast<uintptr_t>(100 + i), nullptr);
             KRPropertyMap::SetEntityHandle(m, k, handle);
         },
         typeid(EntityHandlePropertyValue)},
        {"SetEntityValue",
         [](M& m, const K& k, int i) {
             // The pointers are made up, 64 and then 128, and no Entity lives there. The case
             // works as long as nothing along the way dereferences them.
             KRPropertyMap::SetEntityValue(m, k,
                                           reinterpret_cast<Entity*>(uintptr_t{64} * (i + 1)));
         },
         typeid(EntityPointerPropertyValue)},
        {"SetVariableTable",
         [](M& m, const K& k, int i) { KRPropertyMap::SetVariableTable(m, k, maps[i].Get()); },
         typeid(VariableTablePropertyValue)},
        {"SetSurfaceType",
         [](M& m, const K& k, int i) { KRPropertyMap::SetSurfaceType(m, k, 3 + i); },
         typeid(EnumPropertyValue<40025>)},
        {"SetSoundSurfaceType",
         [](M& m, const K& k, int i) { KRPropertyMap::SetSoundSurfaceType(m, k, 5 + i); },
         typeid(EnumPropertyValue<40026>)},
        {"SetObject",
         [](M& m, const K& k, int i) { KRPropertyMap::SetObject(m, k, vectors[i].Get()); },
         typeid(VectorPropertyValue)},
        {"SetMapValue",
         [](M& m, const K& k, int i) { KRPropertyMap::SetMapValue(m, k, maps[i].Get()); },
         typeid(MapPropertyValue)},
    };
}

} // namespace

// Runs each setter twice on a fresh map. The first call creates the entry; the second must reuse
// the holder, the value object and the entry, changing just the payload.
TEST(TypedSetters, AbsentKeyGetsANewValueAndPresentKeyIsWrittenInPlace) {
    for (const SetterCase& c : SetterTable()) {
        SCOPED_TRACE(c.name);
        ErrorCapture errors;
        KRIntrusivePointer<KRPropertyMap> map = NewMap();
        const StringToken key("slot");
        c.set(*map, key, 0);
        KRPropertyValueRef* holder = map->Get(key);
        ASSERT_TRUE(holder->HasValue());
        KRPropertyValue* first = holder->GetValue();
        // Applied to a dereferenced polymorphic object, typeid gives its dynamic class, so a
        // subclass or sibling of the expected class fails.
        EXPECT_EQ(c.made, typeid(*first));
        // The second write changes the object behind first, so the old payload has to be saved in
        // a clone to compare against. The test owns the clone and deletes it at the end of the
        // round.
        KRPropertyValue* copy = first->Clone();

        c.set(*map, key, 1);
        EXPECT_EQ(holder, map->Get(key));
        EXPECT_EQ(first, map->Get(key)->GetValue()) << "the value object keeps its identity";
        EXPECT_TRUE(first->NotEqual(*copy)) << "the payload took the second value";
        EXPECT_EQ(1, map->Count());
        EXPECT_TRUE(errors.texts.empty());
        DeleteObject(copy);
    }
}

// Here the value object cannot be reused, so the setter has to put a new one into the existing
// holder and report the mismatch once, naming the key.
TEST(TypedSetters, ValueOfAnotherFamilyIsReplacedAndReported) {
    for (const SetterCase& c : SetterTable()) {
        SCOPED_TRACE(c.name);
        ErrorCapture errors;
        KRIntrusivePointer<KRPropertyMap> map = NewMap();
        const StringToken key("retyped");
        // An 8-bit string is a family of its own: no setter may write into it.
        map->Set(key, KRPropertyValueRef::Make(new StringPropertyValue(KRString("text"))));
        // Taken before the write, so that the comparison below shows the holder surviving while
        // its value is exchanged.
        KRPropertyValueRef* holder = map->Get(key);
        c.set(*map, key, 0);
        EXPECT_EQ(holder, map->Get(key)) << "holders handed out stay valid";
        ASSERT_TRUE(map->Get(key)->HasValue());
        const KRPropertyValue& made = *map->Get(key)->GetValue();
        EXPECT_EQ(c.made, typeid(made));
        ASSERT_EQ(1u, errors.texts.size());
        EXPECT_NE(std::string::npos, errors.texts[0].find("retyped"));
    }
}

TEST(TypedSetters, SameFamilyOfAnotherClassIsWrittenInPlace) {
    ErrorCapture errors;
    KRIntrusivePointer<KRPropertyMap> map = NewMap();

    // An enum key written by SetInt stays an enum; cached payload pointers keep working.
    const StringToken surface("surface");
    KRPropertyMap::SetSurfaceType(*map, surface, 2);
    // Points at the payload inside the value object. It reads 7 after SetInt because the write
    // goes into that same object; a replaced value would leave the pointer dangling.
    const int32_t* cached = map->GetValueOrDefault<int32_t>(surface, nullptr);
    KRPropertyMap::SetInt(*map, surface, 7);
    const KRPropertyValue& surfaceValue = *map->Get(surface)->GetValue();
    EXPECT_EQ(typeid(EnumPropertyValue<40025>), typeid(surfaceValue));
    ASSERT_NE(nullptr, cached);
    EXPECT_EQ(7, *cached);

    // Tokens: an identifier written as a string token keeps its class and counts references.
    const StringToken id("id");
    const StringToken before("before-token");
    const StringToken after("after-token");
    // Counts are compared with this starting figure because the local token already holds a
    // reference. Storing the token adds one, and overwriting it must give that one back.
    const int32_t beforeRefs = before.GetRefCount();
    KRPropertyMap::SetStringTokenByValue(*map, id, before);
    EXPECT_EQ(beforeRefs + 1, before.GetRefCount());
    KRPropertyMap::SetStringToken(*map, id, after);
    const KRPropertyValue& idValue = *map->Get(id)->GetValue();
    EXPECT_EQ(typeid(IdentifierPropertyValue), typeid(idValue));
    EXPECT_EQ(beforeRefs, before.GetRefCount());
    EXPECT_EQ(after, *map->GetValueOrDefault<StringToken>(id, nullptr));

    // Unsigned written through SetInt: the same 32 bits.
    const StringToken word("word");
    KRPropertyMap::SetUnsignedIntValue(*map, word, 1u);
    KRPropertyMap::SetInt(*map, word, -1);
    // Writing -1 as a signed int sets all 32 bits, which read back unsigned as 0xFFFFFFFF.
    EXPECT_EQ(0xFFFFFFFFu, *map->GetValueOrDefault<uint32_t>(word, nullptr));
    EXPECT_TRUE(errors.texts.empty());
}

// A getter that fails returns false and leaves its output alone. A value of the wrong family is
// also reported, while an absent key is not.
TEST(TypedGetters, AnswerTheirDefaultForAnotherFamily) {
    ErrorCapture errors;
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    const StringToken number("number");
    const StringToken ratio("ratio");
    const StringToken sound("sound");
    KRPropertyMap::SetInt(*map, number, 12);
    KRPropertyMap::SetFloat(*map, ratio, 0.25f);
    KRPropertyMap::SetSoundSurfaceType(*map, sound, 4);

    // Starting values that no stored entry has, so an output written by a failing getter would
    // show.
    float f = -1.0f;
    int32_t i = -1;
    EXPECT_FALSE(KRPropertyMap::GetFloat(*map, number, f));
    EXPECT_EQ(-1.0f, f);
    EXPECT_FALSE(KRPropertyMap::GetInt(*map, ratio, i));
    EXPECT_EQ(-1, i);
    EXPECT_EQ(2u, errors.texts.size());

    EXPECT_TRUE(KRPropertyMap::GetInt(*map, sound, i)) << "enums read as ints";
    EXPECT_EQ(4, i);
    EXPECT_TRUE(KRPropertyMap::GetFloat(*map, ratio, f));
    EXPECT_EQ(0.25f, f);
    EXPECT_FALSE(KRPropertyMap::GetFloat(*map, StringToken("absent"), f));
    EXPECT_EQ(0.25f, f);

    // FindValue follows the same rule with a null pointer as its answer, and this mismatch is the
    // third one reported.
    EXPECT_EQ(nullptr, KRPropertyMap::FindValue<Matrix44>(*map, number));
    int32_t* found = KRPropertyMap::FindValue<int32_t>(*map, number);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(12, *found);
    EXPECT_EQ(nullptr, KRPropertyMap::FindValue<int32_t>(*map, StringToken("absent")));
    // Two failed reads above and the Matrix44 lookup make three; the absent keys added nothing.
    EXPECT_EQ(3u, errors.texts.size());

    KRIntrusivePointer<IKRPropertyContainer> child;
    EXPECT_FALSE(KRPropertyMap::GetObjectRef(*map, number, child));
    EXPECT_EQ(nullptr, child.Get());
}

TEST(TypedGetters, GuidsReadInEitherForm) {
    ErrorCapture errors;
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    const StringToken own("own");
    const StringToken built("built");
    const StringToken ratio("ratio");
    // The top bit is set, so the number does not fit a positive int32_t and must come back without
    // a change of sign or range.
    KRPropertyMap::SetUnsignedIntValue(*map, own, 0x80000007u);
    KRPropertyMap::SetInt(*map, built, 42);
    KRPropertyMap::SetFloat(*map, ratio, 3.0f);
    uint32_t guid = 0;
    EXPECT_TRUE(KRPropertyMap::GetGuid(*map, own, guid));
    EXPECT_EQ(0x80000007u, guid);
    EXPECT_TRUE(KRPropertyMap::GetGuid(*map, built, guid));
    EXPECT_EQ(42u, guid);
    EXPECT_TRUE(errors.texts.empty()) << "neither form is a wrong type";
    EXPECT_FALSE(KRPropertyMap::GetGuid(*map, ratio, guid));
    EXPECT_FALSE(KRPropertyMap::GetGuid(*map, StringToken("absent"), guid));
    // Still the value of the last successful read: neither the float nor the absent key wrote to
    // it.
    EXPECT_EQ(42u, guid);
    EXPECT_EQ(1u, errors.texts.size()) << "a float is reported";
}

// The returned pointer leads into the stored value, so writing through it changes the map's entry.
TEST(TypedGetters, GetOrAddBoolInsertsTheDefaultOnce) {
    ErrorCapture errors;
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    const StringToken key("visible");
    bool* added = KRPropertyMap::GetOrAddBool(*map, key, true);
    ASSERT_NE(nullptr, added);
    EXPECT_TRUE(*added);
    *added = false;
    // The entry now holds false. Getting the same pointer and still reading false shows that the
    // default is not applied to a key that exists.
    EXPECT_EQ(added, KRPropertyMap::GetOrAddBool(*map, key, true));
    EXPECT_FALSE(*added);
    EXPECT_EQ(1, map->Count());

    KRPropertyMap::SetInt(*map, StringToken("flag"), 1);
    // The key holds an int, so the entry is replaced by a bool with the default, and the mismatch
    // is reported.
    bool* replaced = KRPropertyMap::GetOrAddBool(*map, StringToken("flag"), true);
    ASSERT_NE(nullptr, replaced);
    EXPECT_TRUE(*replaced);
    EXPECT_EQ(1u, errors.texts.size());
}

TEST(TypedGetters, GetObjectRefTakesTheHeldObject) {
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    KRIntrusivePointer<KRPropertyMap> first = NewMap();
    KRIntrusivePointer<KRPropertyMap> second = NewMap();
    KRPropertyMap::SetMapValue(*map, StringToken("a"), first.Get());
    KRPropertyMap::SetMapValue(*map, StringToken("b"), second.Get());

    // Starts out pointing at another object, so the call has to release that one as well as take a
    // reference to the new one. At this point first has three references: the local pointer, the
    // map and out.
    KRIntrusivePointer<IKRPropertyContainer> out(first.Get());
    EXPECT_TRUE(KRPropertyMap::GetObjectRef(*map, StringToken("b"), out));
    EXPECT_EQ(second.Get(), out.Get());
    EXPECT_EQ(2, first->GetRefCount()) << "the previous pointee was released";
    // The local pointer, the map entry and out.
    EXPECT_EQ(3, second->GetRefCount());
    EXPECT_FALSE(KRPropertyMap::GetObjectRef(*map, StringToken("none"), out));
    EXPECT_EQ(second.Get(), out.Get()) << "untouched when absent";

    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    KRPropertyMap::SetObject(*map, StringToken("list"), list.Get());
    // The same getter also fills a pointer to the concrete vector class, here starting from null.
    KRIntrusivePointer<KRPropertyVector> listOut;
    EXPECT_TRUE(KRPropertyMap::GetObjectRef(*map, StringToken("list"), listOut));
    EXPECT_EQ(list.Get(), listOut.Get());
}
