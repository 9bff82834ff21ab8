/*
 * Checks the plain property map: what its operations leave behind, how entries are ordered, who
 * owns keys and values, and when typed reads report an error. Entries are sorted by the address of
 * the key's token entry, not by text. A miss gives the shared NullValue() holder from Get and
 * Find, but a null pointer from LookUp. Much depends on one difference: Set and Insert replace the
 * stored holder, while InsertOrAssign keeps it, writes into it and points the caller's variable at
 * it.
 */
#include "ContainerTestSupport.h"

#include "core/strings/GlobalTokens.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/enums/KRPropertyType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// The address is turned into an integer because comparing unrelated pointers with < has no
// specified result. It says nothing about the text, so tests must not expect alphabetical order.
uintptr_t Identity(const StringToken& key) {
    return reinterpret_cast<uintptr_t>(key.GetEntry());
}

void ExpectSortedByIdentity(const KRPropertyMap& map) {
    const KRPropertyMapEntry* entries = map.Entries();
    for (int32_t i = 1; i < map.Count(); ++i) {
        // The strict comparison also rules out duplicates, since two entries with the same key
        // would have equal addresses.
        EXPECT_LT(Identity(entries[i - 1].key), Identity(entries[i].key)) << "entry " << i;
    }
}

// The order matters: the random test casts a draw from 0 to 4 to this type, which covers Set to
// Erase and leaves out Clear. A new operation placed before Clear would change what is drawn.
enum class Op { Set, Insert, InsertOrAssign, Remove, Erase, Clear };

struct Step {
    Op op;
    const char* key;
    int32_t value;
};

// The steps run in order on a new map, and expected is its whole content afterwards, not just the
// keys that changed.
struct ContractCase {
    const char* name;
    std::vector<Step> steps;
    std::map<std::string, int32_t> expected;
};

// Runs one step on the map. Remove and Erase ignore the value, and Clear ignores the key as well,
// so the tables fill those places with dummies.
void Apply(KRPropertyMap& map, const Step& step) {
    const StringToken key(step.key);
    switch (step.op) {
    case Op::Set:
        map.Set(key, IntHolder(step.value));
        break;
    case Op::Insert:
        map.Insert(key, IntHolder(step.value));
        break;
    case Op::InsertOrAssign: {
        KRPropertyValueRef* holder = IntHolder(step.value);
        map.InsertOrAssign(key, holder);
        // InsertOrAssign takes the pointer by reference. For a present key it is switched to the
        // stored holder, so after the call holder names what the map contains in both cases.
        EXPECT_EQ(holder, map.LookUp(key));
        break;
    }
    case Op::Remove:
        map.Remove(key);
        break;
    case Op::Erase:
        map.Erase(key);
        break;
    case Op::Clear:
        map.Clear();
        break;
    }
}

} // namespace

TEST(PropertyMapContract, OperationSequencesLeaveTheExpectedEntries) {
    const std::vector<ContractCase> cases = {
        {"empty", {}, {}},
        {"set two keys", {{Op::Set, "a", 1}, {Op::Set, "b", 2}}, {{"a", 1}, {"b", 2}}},
        {"set replaces", {{Op::Set, "a", 1}, {Op::Set, "a", 5}}, {{"a", 5}}},
        {"insert on a present key replaces",
         {{Op::Insert, "a", 1}, {Op::Insert, "a", 7}},
         {{"a", 7}}},
        {"remove", {{Op::Set, "a", 1}, {Op::Set, "b", 2}, {Op::Remove, "a", 0}}, {{"b", 2}}},
        {"remove an absent key", {{Op::Set, "a", 1}, {Op::Remove, "z", 0}}, {{"a", 1}}},
        {"erase then set again",
         {{Op::Set, "a", 1}, {Op::Erase, "a", 0}, {Op::Set, "a", 3}},
         {{"a", 3}}},
        {"insert-or-assign absent", {{Op::InsertOrAssign, "a", 3}}, {{"a", 3}}},
        {"insert-or-assign present", {{Op::Set, "a", 1}, {Op::InsertOrAssign, "a", 4}}, {{"a", 4}}},
        {"clear", {{Op::Set, "a", 1}, {Op::Set, "b", 2}, {Op::Clear, "", 0}}, {}},
        {"clear then reuse",
         {{Op::Set, "a", 1}, {Op::Clear, "", 0}, {Op::Insert, "c", 9}},
         {{"c", 9}}},
        {"empty-text key is a key", {{Op::Set, "", 8}, {Op::Set, "a", 1}}, {{"", 8}, {"a", 1}}},
    };
    // Holds each key text the cases use, so that keys a case removed or never set are checked for
    // absence too. After "remove", for example, "a" must be missing while "b" reads 2.
    const std::vector<const char*> universe = {"a", "b", "c", "z", ""};

    for (const ContractCase& c : cases) {
        SCOPED_TRACE(c.name);
        KRIntrusivePointer<KRPropertyMap> map = NewMap();
        for (const Step& step : c.steps) {
            Apply(*map, step);
        }
        EXPECT_EQ(static_cast<int32_t>(c.expected.size()), map->Count());
        EXPECT_EQ(c.expected.empty(), map->IsEmpty());
        ExpectSortedByIdentity(*map);
        for (const char* text : universe) {
            const StringToken key(text);
            const auto it = c.expected.find(text);
            if (it == c.expected.end()) {
                // The three lookups report a miss differently: LookUp gives a null pointer, while
                // Get and Find give a holder that can be dereferenced.
                EXPECT_EQ(nullptr, map->LookUp(key)) << text;
                EXPECT_EQ(KRPropertyMap::NullValue(), map->Get(key)) << text;
                EXPECT_EQ(KRPropertyMap::NullValue(), map->Find(key)) << text;
            } else {
                EXPECT_EQ(it->second, IntAt(*map, key)) << text;
                EXPECT_TRUE(HoldersDiffer(map->Get(key), KRPropertyMap::NullValue())) << text;
            }
        }
        // The empty token is never a key of these maps.
        EXPECT_EQ(KRPropertyMap::NullValue(), map->Get(StringToken()));
    }
}

TEST(PropertyMapContract, RandomOperationsAgreeWithAPlainModel) {
    // The fixed seed makes each run draw the same operations, so a failure can be repeated.
    std::mt19937 draw(20261213u);
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i) {
        texts.push_back("key" + std::to_string(i * 7919));
    }
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    std::map<std::string, int32_t> model;
    for (int round = 0; round < 3000; ++round) {
        const std::string& text = texts[draw() % texts.size()];
        const auto value = static_cast<int32_t>(draw() % 1000);
        const Op op = static_cast<Op>(draw() % 5);
        Apply(*map, Step{op, text.c_str(), value});
        if (op == Op::Remove || op == Op::Erase) {
            model.erase(text);
        } else {
            // Set, Insert and InsertOrAssign all end with the new value under the key, present or
            // not, so one assignment models the three of them.
            model[text] = value;
        }
    }
    ASSERT_EQ(static_cast<int32_t>(model.size()), map->Count());
    ExpectSortedByIdentity(*map);
    for (const auto& [text, value] : model) {
        EXPECT_EQ(value, IntAt(*map, StringToken(text.c_str()))) << text;
    }
}

TEST(PropertyMapOrder, FillOrderDoesNotChangeIterationOrder) {
    std::vector<std::string> texts;
    for (int i = 0; i < 60; ++i) {
        texts.push_back("order" + std::to_string(i));
    }
    std::vector<std::string> shuffled = texts;
    // The shuffled order may differ between standard libraries even with a fixed seed. The test
    // only needs a fill order unlike the first one.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7u));

    KRIntrusivePointer<KRPropertyMap> forward = NewMap();
    KRIntrusivePointer<KRPropertyMap> mixed = NewMap();
    for (const std::string& text : texts) {
        KRPropertyMap::SetInt(*forward, StringToken(text.c_str()), 1);
    }
    for (const std::string& text : shuffled) {
        KRPropertyMap::SetInt(*mixed, StringToken(text.c_str()), 2);
    }

    RecordingVisitor a;
    RecordingVisitor b;
    forward->VisitEntries(a);
    mixed->VisitEntries(b);
    ASSERT_EQ(texts.size(), a.visits.size());
    ASSERT_EQ(a.visits.size(), b.visits.size());
    for (size_t i = 0; i < a.visits.size(); ++i) {
        // The two maps hold different values, 1 and 2, so only the keys are compared. Equal
        // positions show that the order depends on the keys alone.
        EXPECT_EQ(a.visits[i].key, b.visits[i].key) << i;
        EXPECT_EQ(KRPropertyType::Unknown, a.visits[i].typeCode);
    }
    ExpectSortedByIdentity(*forward);
}

TEST(PropertyMapOwnership, SetAndInsertDeleteTheHolderTheyReplace) {
    // The child map's count shows whether the value that held it is gone.
    KRIntrusivePointer<KRPropertyMap> child = NewMap();
    const StringToken key("child");
    for (const bool viaInsert : {false, true}) {
        SCOPED_TRACE(viaInsert ? "Insert" : "Set");
        KRIntrusivePointer<KRPropertyMap> map = NewMap();
        map->Set(key, KRPropertyValueRef::Make(new MapPropertyValue(child.Get())));
        // One reference is the test's and one belongs to the value in the map. If the replaced
        // holder were leaked, the count would still be 2 after the int is stored.
        EXPECT_EQ(2, child->GetRefCount());
        if (viaInsert) {
            map->Insert(key, IntHolder(4));
        } else {
            map->Set(key, IntHolder(4));
        }
        EXPECT_EQ(1, child->GetRefCount());
        EXPECT_EQ(1, map->Count());
        EXPECT_EQ(4, IntAt(*map, key));
    }
}

TEST(PropertyMapOwnership, SettingTheStoredHolderAgainKeepsIt) {
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    const StringToken key("same");
    map->Set(key, IntHolder(6));
    KRPropertyValueRef* stored = map->Get(key);
    // The map has to notice that the incoming holder is the one it already stores. Deleting the
    // old holder first would leave the entry pointing at freed memory.
    map->Set(key, stored);
    map->Insert(key, stored);
    // A separate variable is passed because InsertOrAssign may change it, and stored is still
    // needed for the comparison.
    KRPropertyValueRef* again = stored;
    map->InsertOrAssign(key, again);
    EXPECT_EQ(stored, again);
    EXPECT_EQ(6, IntAt(*map, key));
}

TEST(PropertyMapOwnership, DestroyingTheMapReleasesValuesAndKeys) {
    KRIntrusivePointer<KRPropertyMap> child = NewMap();
    const StringToken key("released");
    // Taken as a baseline, so the test does not depend on how many references the token has to
    // begin with.
    const int32_t keyRefs = key.GetRefCount();
    {
        KRIntrusivePointer<KRPropertyMap> map = NewMap();
        map->Set(key, KRPropertyValueRef::Make(new MapPropertyValue(child.Get())));
        // The entry holds its own reference to the key. The inner block ends the map's life, which
        // must give back this one and the value's reference to child.
        EXPECT_EQ(keyRefs + 1, key.GetRefCount());
    }
    EXPECT_EQ(keyRefs, key.GetRefCount());
    EXPECT_EQ(1, child->GetRefCount());
}

TEST(PropertyMapInsertOrAssign, PresentKeyKeepsTheStoredValueObject) {
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    const StringToken key("speed");
    KRPropertyMap::SetFloat(*map, key, 1.5f);
    KRPropertyValueRef* storedHolder = map->Get(key);
    KRPropertyValue* storedValue = storedHolder->GetValue();
    // Stands for a payload pointer that a caller keeps. It stays usable only if InsertOrAssign
    // writes 4.0 into the existing value object and does not swap the object.
    const float* cached = map->GetValueOrDefault<float>(key, nullptr);

    KRPropertyValueRef* incoming = KRPropertyValueRef::Make(new FloatPropertyValue(4.0f));
    map->InsertOrAssign(key, incoming);

    // The variable no longer names the holder made above but the one stored since SetFloat, so
    // callers must go on with the pointer they get back.
    EXPECT_EQ(storedHolder, incoming);
    EXPECT_EQ(storedValue, map->Get(key)->GetValue());
    ASSERT_EQ(cached, map->GetValueOrDefault<float>(key, nullptr));
    EXPECT_EQ(4.0f, *cached);
    EXPECT_EQ(1, map->Count());
}

TEST(PropertyMapInsertOrAssign, ValueOfAnotherClassReplacesTheStoredOneWithAReport) {
    ErrorCapture errors;
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    const StringToken key("mixed");
    KRPropertyMap::SetFloat(*map, key, 1.5f);
    KRPropertyValueRef* storedHolder = map->Get(key);

    KRPropertyValueRef* incoming = IntHolder(12);
    // A float value cannot take an int, so the value inside the stored holder is exchanged and one
    // error naming the key is reported. The holder itself stays, but a pointer to the old float
    // payload would no longer reach the value.
    map->InsertOrAssign(key, incoming);

    EXPECT_EQ(storedHolder, incoming);
    EXPECT_EQ(12, IntAt(*map, key));
    ASSERT_EQ(1u, errors.texts.size());
    EXPECT_NE(std::string::npos, errors.texts[0].find("mixed"));
}

TEST(PropertyMapInsertOrAssign, ValueOfAnotherClassOfTheSameFamilyIsWrittenInPlace) {
    ErrorCapture errors;
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    const StringToken key("count");
    KRPropertyMap::SetInt(*map, key, 1);
    KRPropertyValue* storedValue = map->Get(key)->GetValue();
    const int32_t* cached = map->GetValueOrDefault<int32_t>(key, nullptr);

    KRPropertyValueRef* incoming = KRPropertyValueRef::Make(new UnsignedIntPropertyValue(7u));
    // Int and unsigned int are close enough for the 7 to be written into the existing int value.
    // Nothing is reported, and cached pointers keep working.
    map->InsertOrAssign(key, incoming);

    EXPECT_EQ(storedValue, map->Get(key)->GetValue());
    EXPECT_NE(nullptr, dynamic_cast<IntPropertyValue*>(storedValue)) << "the class stays";
    ASSERT_EQ(cached, map->GetValueOrDefault<int32_t>(key, nullptr));
    EXPECT_EQ(7, *cached);
    EXPECT_TRUE(errors.texts.empty());
}

TEST(PropertyMapInsertOrAssign, EmptyStoredHolderTakesTheNewValue) {
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    const StringToken key("empty");
    map->Set(key, KRPropertyValueRef::Make(nullptr));
    // The stored holder is a different object from NullValue(), yet HoldersDiffer answers false
    // because neither has a value.
    EXPECT_FALSE(HoldersDiffer(map->Get(key), KRPropertyMap::NullValue()))
        << "a holder without value reads as absent";
    KRPropertyValueRef* incoming = IntHolder(3);
    // There is no value object to write into here, so the empty holder has to take over the
    // incoming value.
    map->InsertOrAssign(key, incoming);
    EXPECT_EQ(3, IntAt(*map, key));
}

TEST(PropertyMapInsertOrAssign, SettableSideMergesThroughInsertOrAssign) {
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    const StringToken key("copied");
    KRPropertyMap::SetInt(*map, key, 1);
    const int32_t* cached = map->GetValueOrDefault<int32_t>(key, nullptr);
    KRPropertyValueRef* incoming = IntHolder(2);
    IKRPropertySettable& settable = *map;
    // The three-argument Set merges like InsertOrAssign, unlike the two-argument Set, which
    // replaces the holder. That is why cached still points at the live payload and reads 2.
    settable.Set(key, 0, incoming);
    EXPECT_EQ(map->Get(key), incoming);
    EXPECT_EQ(cached, map->GetValueOrDefault<int32_t>(key, nullptr));
    EXPECT_EQ(2, *cached);
}

TEST(PropertyMapNullValue, IsOneSharedHolderWithoutValue) {
    KRPropertyValueRef* nullValue = KRPropertyMap::NullValue();
    EXPECT_EQ(nullValue, KRPropertyMap::NullValue());
    EXPECT_FALSE(nullValue->HasValue());
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    EXPECT_FALSE(HoldersDiffer(map->Get(StringToken("nothing")), nullValue));
    // A stored zero is still a value, so the key must not be taken for absent.
    KRPropertyMap::SetInt(*map, StringToken("something"), 0);
    EXPECT_TRUE(HoldersDiffer(map->Get(StringToken("something")), nullValue));
}

TEST(PropertyMapVisit, NullHoldersAreCountedButNotVisited) {
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    // A null holder makes an entry that Count includes and VisitEntries skips. Get answers
    // NullValue() for it, so callers never receive the null pointer.
    map->Set(StringToken("failed"), nullptr);
    KRPropertyMap::SetInt(*map, StringToken("fine"), 1);
    EXPECT_EQ(2, map->Count());
    EXPECT_EQ(KRPropertyMap::NullValue(), map->Get(StringToken("failed")));
    RecordingVisitor visitor;
    map->VisitEntries(visitor);
    ASSERT_EQ(1u, visitor.visits.size());
    EXPECT_EQ(StringToken("fine"), visitor.visits[0].key);
    // This is an int entry like those in the order test, where the same code is compared as
    // KRPropertyType::Unknown.
    EXPECT_EQ(55004, visitor.visits[0].typeCode);
    EXPECT_EQ(map->Get(StringToken("fine")), visitor.visits[0].holder);
}

TEST(PropertyMapVisit, CollectIfPresentTakesOnlyKeysWithValues) {
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    KRPropertyMap::SetInt(*map, StringToken("here"), 1);
    map->Set(StringToken("hollow"), KRPropertyValueRef::Make(nullptr));
    std::vector<KRPropertyValueRef*> holders;
    // Three calls append to one vector. Only "here" adds a holder, since "hollow" has a holder
    // without a value and "absent" has no entry.
    map->CollectIfPresent(StringToken("here"), holders);
    map->CollectIfPresent(StringToken("hollow"), holders);
    map->CollectIfPresent(StringToken("absent"), holders);
    ASSERT_EQ(1u, holders.size());
    EXPECT_EQ(map->Get(StringToken("here")), holders[0]);
}

TEST(PropertyMapIdentity, NameTypeCountAndReserve) {
    PropertyMapFactory factory;
    KRPropertyMap* named = factory.Create(UnicodeStringToken(u"Animals/lion.pmp"), 7);
    ASSERT_NE(nullptr, named);
    // The factory hands out a map that nobody references yet, so the caller has to take the first
    // reference. NewMap does so through its pointer, hence the count of 1 for plain below.
    EXPECT_EQ(0, named->GetRefCount());
    EXPECT_EQ(UnicodeStringToken(u"Animals/lion.pmp"), named->GetName());
    EXPECT_EQ(21, named->GetResourceType());
    EXPECT_EQ(0u, named->GetSize());
    named->Reserve(64);
    EXPECT_TRUE(named->IsEmpty());
    named->AddRef();
    // The count goes from 1 to 0, which ends the map's life, so named must not be used after this.
    EXPECT_EQ(0, named->Release());

    KRIntrusivePointer<KRPropertyMap> plain = NewMap();
    EXPECT_EQ(kTokenPropertyMapW, plain->GetName());
    EXPECT_EQ(1, plain->GetRefCount());
}

TEST(PropertyMapTypedPairs, GetValueOrDefaultAndGetValueRef) {
    ErrorCapture errors;
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    const StringToken key("health");
    const int32_t fallback = 77;

    EXPECT_EQ(nullptr, map->GetValueOrDefault<int32_t>(key, nullptr));
    // The result is the address of fallback itself and not a copy, so a fallback must live as long
    // as the result is used.
    EXPECT_EQ(&fallback, map->GetValueOrDefault(key, &fallback));
    EXPECT_TRUE(errors.texts.empty()) << "an absent key is no fault for the Or form";

    EXPECT_EQ(nullptr, map->GetValueRef<int32_t>(key));
    ASSERT_EQ(1u, errors.texts.size()) << "a required key that is missing is reported";
    EXPECT_NE(std::string::npos, errors.texts[0].find("health"));

    KRPropertyMap::SetInt(*map, key, 30);
    // The pointer leads to the payload inside the map. Writing 31 through it changes what later
    // reads of the key see.
    int32_t* ref = map->GetValueRef<int32_t>(key);
    ASSERT_NE(nullptr, ref);
    *ref = 31;
    EXPECT_EQ(31, *map->GetValueOrDefault(key, &fallback));

    // Another type: the Or form answers its fallback, the required form null, both reported.
    errors.texts.clear();
    // The key holds an int, so both reads fail on the type. A wrong type is reported even by the
    // Or form, which stays silent for an absent key.
    EXPECT_EQ(nullptr, map->GetValueOrDefault<float>(key, nullptr));
    EXPECT_EQ(nullptr, map->GetValueRef<Vector3>(key));
    EXPECT_EQ(2u, errors.texts.size());

    // The unit vector and property-key pairs read their own classes.
    const Vector3 up{0.0f, 1.0f, 0.0f};
    KRPropertyMap::SetVector3(*map, StringToken("up"), up);
    // The entry was stored by the ordinary SetVector3, and the unit vector pair must still be able
    // to read it.
    const Vector3* unit =
        map->GetValueOrDefault<Vector3, kUnitVector3PayloadPair>(StringToken("up"), nullptr);
    ASSERT_NE(nullptr, unit);
    EXPECT_EQ(1.0f, unit->y);
    // A unit vector is a class of its own that the 3-vector pair still reads and writes.
    KRPropertyValueRef* unitHolder = KRPropertyValueRef::Make(new UnitVector3Value(up));
    map->Set(StringToken("north"), unitHolder);
    const Vector3* north = map->GetValueRef<Vector3>(StringToken("north"));
    ASSERT_NE(nullptr, north);
    // Writes into the existing unit vector value instead of replacing it, so the class is kept and
    // the north pointer obtained earlier sees z change to 1.
    KRPropertyMap::SetVector3(*map, StringToken("north"), Vector3{0.0f, 0.0f, 1.0f});
    EXPECT_NE(nullptr, dynamic_cast<UnitVector3Value*>(map->Get(StringToken("north"))->GetValue()));
    EXPECT_EQ(1.0f, north->z);
    // The components are equal, but values of different classes count as not equal.
    EXPECT_TRUE(Vector3PropertyValue(up).NotEqual(UnitVector3Value(up)));
    KRPropertyMap::SetStringTokenValue(*map, StringToken("target"), StringToken("health"));
    const StringToken* named =
        map->GetValueRef<StringToken, kPropertyKeyPayloadPair>(StringToken("target"));
    ASSERT_NE(nullptr, named);
    EXPECT_EQ(key, *named);
}

TEST(PropertyMapCountedGetters, OrFormsPlainFormsAndReferences) {
    ErrorCapture errors;
    KRIntrusivePointer<KRPropertyMap> map = NewMap();
    KRIntrusivePointer<KRPropertyMap> child = NewMap();
    KRIntrusivePointer<KRPropertyMap> spare = NewMap();
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    KRPropertyMap::SetMapValue(*map, StringToken("child"), child.Get());
    KRPropertyMap::SetObject(*map, StringToken("list"), list.Get());
    KRPropertyMap::SetInt(*map, StringToken("number"), 1);
    // One reference is the test's and one belongs to the value stored under "child". The counts in
    // the loop build on this 2.
    EXPECT_EQ(2, child->GetRefCount());

    using MapOr = bool (IKRPropertyContainer::*)(KRIntrusivePointer<IKRPropertyContainer>&,
                                                 const StringToken&,
                                                 KRIntrusivePointer<IKRPropertyContainer>) const;
    // The three getters share one signature, so a table of member pointers puts them through the
    // same checks.
    for (MapOr getter : {&IKRPropertyContainer::GetMapOr, &IKRPropertyContainer::FindMapOr,
                         &IKRPropertyContainer::GetContainerOr}) {
        KRIntrusivePointer<IKRPropertyContainer> out;
        const KRIntrusivePointer<IKRPropertyContainer> fallback(spare.Get());
        EXPECT_TRUE((map.Get()->*getter)(out, StringToken("child"), fallback));
        EXPECT_EQ(child.Get(), out.Get());
        // The third reference is held by out. The next call overwrites out with the fallback,
        // which brings child back to 2.
        EXPECT_EQ(3, child->GetRefCount());
        EXPECT_FALSE((map.Get()->*getter)(out, StringToken("missing"), fallback));
        EXPECT_EQ(spare.Get(), out.Get());
        EXPECT_EQ(2, child->GetRefCount());
        EXPECT_EQ(3, spare->GetRefCount()) << "ours, the fallback's and out's";
    }
    EXPECT_EQ(1, spare->GetRefCount()) << "the fallback passed by value was released";
    EXPECT_TRUE(errors.texts.empty());

    KRIntrusivePointer<IKRPropertyContainer> out;
    map->GetMap(out, StringToken("child"));
    EXPECT_EQ(child.Get(), out.Get());
    // Out still holds child from the call before. A failed getter must clear it, or the caller
    // would go on with the previous map.
    map->GetContainer(out, StringToken("number"));
    EXPECT_EQ(nullptr, out.Get()) << "an int is not a map";
    map->FindMap(out, StringToken("missing"));
    EXPECT_EQ(nullptr, out.Get());
    // The wrong type and the missing key give one report each, while the successful GetMap gives
    // none.
    EXPECT_EQ(2u, errors.texts.size());

    KRIntrusivePointer<KRPropertyVector> vectorOut;
    EXPECT_TRUE(map->GetVectorOr(vectorOut, StringToken("list"), nullptr));
    EXPECT_EQ(list.Get(), vectorOut.Get());
    EXPECT_EQ(3, list->GetRefCount());
    // The entry is a map and not a vector, so vectorOut is cleared. Its reference to list goes
    // with it, which takes the count from 3 to 2.
    map->GetVector(vectorOut, StringToken("child"));
    EXPECT_EQ(nullptr, vectorOut.Get());
    EXPECT_EQ(2, list->GetRefCount());
}
