/*
 * Feeds hand-built condition lists to a walker and checks which builder calls come out, in what
 * order and with what arguments. A recording builder turns each call into a line of text, so a
 * test compares one vector of strings with the expected sequence. The lists have two levels: the
 * outer vector holds groups, and each group holds the terms. The walker's return value is what the
 * builder's finishing call returns, here 42, or 0 when there is no list.
 */
#include "properties/rules/ConditionListWalker.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes down each call, with what it was given.
class Calls final : public IConditionBuilder {
public:
    void AddComparison(void* a, KRIntrusivePointer<IKRPropertyContainer> description,
                       void* b) override {
        Note("comparison", a, b, description.Get());
    }
    void AddDescription(void* a, KRIntrusivePointer<IKRPropertyContainer> description,
                        void* b) override {
        Note("description", a, b, description.Get());
    }
    // The count is the number of groups in the outer list, not the number of terms in this group:
    // a list of two groups logs "group 2" twice, though the second holds one term.
    void BeginGroup(int32_t count) override { log.push_back("group " + std::to_string(count)); }
    void AddNamedCondition(const StringToken& name) override {
        log.push_back(std::string("name ") + name.CStr());
    }
    intptr_t Finish() override {
        log.emplace_back("finish");
        // A value other than 0, so that a walk that finished can be told from one that had no
        // list.
        return 42;
    }

    // The flag is sticky: one call with a wrong context leaves it false for the rest of the walk.
    // The contexts are compared by address, so a test that passes null contexts must not check the
    // flag.
    void Note(const char* what, void* a, void* b, IKRPropertyContainer* map) {
        log.emplace_back(what);
        contextsPassed = contextsPassed && a == &contextA && b == &contextB;
        // The builder holds a reference of its own besides the list's.
        heldReferences.push_back(map != nullptr ? map->GetRefCount() : 0);
    }

    std::vector<std::string> log;
    std::vector<int32_t> heldReferences;
    bool contextsPassed = true;
    int contextA = 0;
    int contextB = 0;
};

KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(PropertyMapFactory().CreateWithPropertyMapName(0));
}

// The list's entry keeps the new group alive, so the returned plain pointer is for filling it
// while the list exists.
KRPropertyVector* Group(KRPropertyVector* list) {
    auto* group = new KRPropertyVector();
    list->AppendValue(KRPropertyType::PropertyVector, MakeRefCountedValue(group));
    return group;
}

} // namespace

TEST(ConditionListWalker, ReportsEachTermInOrderAndSkipsOtherTypes) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    KRPropertyVector* first = Group(list.Get());
    auto comparison = NewMap();
    // This key is what separates the two kinds of map: with it the map is reported as a
    // comparison, without it, like the empty map below, as a description.
    KRPropertyMap::SetStringToken(*comparison, StringToken("ComparisonType"),
                                  StringToken("BoolTest"));
    first->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(comparison.Get()));
    first->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(NewMap().Get()));
    first->AppendValue(KRPropertyType::StringToken, MakeTokenValue(StringToken("IsHungry")));
    // A vector inside a group is no term and leaves no trace in the log.
    first->AppendValue(KRPropertyType::PropertyVector, MakeRefCountedValue(new KRPropertyVector()));
    KRPropertyVector* second = Group(list.Get());
    second->AppendValue(KRPropertyType::StringToken, MakeTokenValue(StringToken("IsTired")));

    Calls calls;
    ConditionListWalker walker;
    EXPECT_EQ(42, walker.Walk(calls, &calls.contextA, list, &calls.contextB));
    EXPECT_EQ((std::vector<std::string>{"group 2", "comparison", "description", "name IsHungry",
                                        "group 2", "name IsTired", "finish"}),
              calls.log);
    EXPECT_TRUE(calls.contextsPassed);
    EXPECT_GE(calls.heldReferences.at(0), 3); // the test's, the list's and the builder's
}

TEST(ConditionListWalker, EmptyListOnlyFinishesAndNoListCallsNothing) {
    Calls calls;
    ConditionListWalker walker;
    EXPECT_EQ(42,
              walker.Walk(calls, nullptr,
                          KRIntrusivePointer<KRPropertyVector>(new KRPropertyVector()), nullptr));
    EXPECT_EQ((std::vector<std::string>{"finish"}), calls.log);
    calls.log.clear();
    // A null pointer differs from an empty list: the finishing call is skipped too, and the answer
    // is 0.
    EXPECT_EQ(0, walker.Walk(calls, nullptr, KRIntrusivePointer<KRPropertyVector>(), nullptr));
    EXPECT_TRUE(calls.log.empty());
}

TEST(ConditionListWalker, TermsFromReferencedFilesAreTermsToo) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    KRPropertyVector* group = Group(list.Get());
    auto comparison = NewMap();
    // The key marks a comparison when it holds an integer as well as when it holds a token.
    KRPropertyMap::SetInt(*comparison, StringToken("ComparisonType"), 6);
    group->Append(0, KRPropertyType::XMLRef, MakeRefObjectValue(comparison.Get()),
                  KRUnicodeString(u"rules/AlwaysTrue.xml"));
    // Without the key a referenced map is a description, just as an inline one is.
    group->Append(0, KRPropertyType::XMLRef, MakeRefObjectValue(NewMap().Get()),
                  KRUnicodeString(u"rules/Setting.xml"));

    Calls calls;
    ConditionListWalker().Walk(calls, &calls.contextA, list, &calls.contextB);
    EXPECT_EQ((std::vector<std::string>{"group 1", "comparison", "description", "finish"}),
              calls.log);
}

// A named condition is a name whichever text type the file wrote it in.
TEST(ConditionListWalker, NamedConditionsAreReadInEveryTextForm) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    KRPropertyVector* group = Group(list.Get());
    group->AppendValue(KRPropertyType::Identifier, MakeStringTokenValue(StringToken("IsA")));
    group->AppendValue(KRPropertyType::PropertyKey, MakePropertyKeyValue(StringToken("IsB")));
    group->AppendValue(KRPropertyType::String, NewStringPropertyValue(KRString("IsC")));
    // The name reaches the builder as UTF-8: the single character U+00E9 becomes the two bytes C3
    // A9.
    group->AppendValue(KRPropertyType::UnicodeString,
                       NewUnicodeStringPropertyValue(KRUnicodeString(u"Is\u00e9")));
    group->AppendValue(KRPropertyType::UnicodeStringToken,
                       MakeHeldObjectValue(UnicodeStringToken(KRUnicodeString(u"IsE"))));

    Calls calls;
    ConditionListWalker().Walk(calls, nullptr, list, nullptr);
    EXPECT_EQ((std::vector<std::string>{"group 1", "name IsA", "name IsB", "name IsC",
                                        "name Is\xC3\xA9", "name IsE", "finish"}),
              calls.log);
}
