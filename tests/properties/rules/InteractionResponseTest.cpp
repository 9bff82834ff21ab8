#include "../xml/GameRegistrationWorld.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/InteractionResponseList.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyMapFactory.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(PropertyMapFactory().CreateWithPropertyMapName(0));
}

bool Has(const IKRPropertyContainer& map, const char* key) {
    const KRPropertyValueRef* holder = map.Get(StringToken(key));
    return holder != nullptr && holder != KRPropertyMap::NullValue() && holder->HasValue();
}

// Counts its applications and marks the map.
class Marking final : public IPropertyMapOperator {
public:
    bool Apply(IKRPropertyContainer& map) override {
        ++count;
        KRPropertyMap::SetBool(map, StringToken("Marked"), true);
        return true;
    }
    int count = 0;
};

class InteractionResponseTest : public ::testing::Test {
protected:
    InteractionResponseTest() {
        KRPropertyMap::SetInt(*first, StringToken("Order"), 1);
        first->Set(StringToken("OnClick"), OperatorObjectValue::MakeHandle(marking.Get()));
        KRPropertyMap::SetInt(*second, StringToken("Order"), 2);
        list->Add(StringToken("Pet"), first.Get());
        list->Add(StringToken("Pet"), second.Get());
        list->Add(StringToken("Feed"), NewMap().Get());
    }

    KRIntrusivePointer<Marking> marking{new Marking()};
    KRIntrusivePointer<KRPropertyMap> first = NewMap();
    KRIntrusivePointer<KRPropertyMap> second = NewMap();
    KRIntrusivePointer<InteractionResponseList> list{new InteractionResponseList()};
};

} // namespace

TEST_F(InteractionResponseTest, TheFirstResponseOfATypeAnswersAndWithKeyNeedsAValue) {
    const InteractionResponse* found = list->Find(StringToken("Pet"));
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(first.Get(), found->description.Get());
    EXPECT_TRUE(list->Has(StringToken("Feed")));
    EXPECT_FALSE(list->Has(StringToken("Throw")));
    EXPECT_EQ(found, list->FindWithKey(StringToken("Pet"), StringToken("OnClick")));
    // The second "Pet" has no "OnSwipe" either: only the first is asked.
    EXPECT_EQ(nullptr, list->FindWithKey(StringToken("Pet"), StringToken("OnSwipe")));
}

TEST_F(InteractionResponseTest, ExecuteWritesTheParametersThenAppliesTheOperator) {
    const InteractionResponse& response = *list->Find(StringToken("Pet"));

    auto untouched = NewMap();
    EXPECT_TRUE(response.Execute(*untouched, StringToken("OnSwipe"), 3, nullptr));
    EXPECT_EQ(0, untouched->Count());

    auto bare = NewMap();
    EXPECT_TRUE(response.Execute(*bare, StringToken("OnClick"), 3, nullptr));
    int32_t player = 0;
    EXPECT_TRUE(KRPropertyMap::GetInt(*bare, StringToken("PlayerID"), player));
    EXPECT_EQ(3, player);
    EXPECT_EQ(2, bare->Count()); // "PlayerID" and what the operator wrote
    EXPECT_FALSE(Has(*bare, "InteractionAdditionalProperties"));

    auto data = NewMap();
    KRPropertyMap::SetFloat(*data, StringToken("SwipeMagnitude"), 0.5f);
    KRPropertyMap::SetUnsignedIntValue(*data, StringToken("EntityInHandGUID"), 44u);
    KRPropertyMap::SetBool(*data, StringToken("AnimalClick"), true);
    KRPropertyMap::SetInt(*data, StringToken("NotListed"), 1);
    auto target = NewMap();
    EXPECT_TRUE(response.Execute(*target, StringToken("OnClick"), 3, data.Get()));
    EXPECT_TRUE(Has(*target, "InteractionAdditionalProperties"));
    float magnitude = 0.0f;
    EXPECT_TRUE(KRPropertyMap::GetFloat(*target, StringToken("SwipeMagnitude"), magnitude));
    EXPECT_FLOAT_EQ(0.5f, magnitude);
    const uint32_t* inHand =
        KRPropertyMap::FindValue<uint32_t>(*target, StringToken("EntityInHandGUID"));
    ASSERT_NE(nullptr, inHand);
    EXPECT_EQ(44u, *inHand);
    EXPECT_TRUE(Has(*target, "AnimalClick"));
    EXPECT_FALSE(Has(*target, "NotListed"));
    EXPECT_FALSE(Has(*target, "SurfaceType"));
    EXPECT_EQ(2, marking->count);
}

// A saved list loads back with the same responses in the same order, each written as a
// "response" map.
TEST(InteractionResponseXml, ResponsesSaveAndLoadInTheirOrder) {
    GameXmlWorld world;
    world.schema.codes["Responses"] = KRPropertyType::Interactable;
    world.schema.codes["interactionType"] = KRPropertyType::StringToken;
    world.schema.codes["Order"] = KRPropertyType::Int;
    std::string text = "<Root><Property name=\"Responses\" type=\"Interactable\">";
    const char* types[] = {"Pet", "Feed", "Pet", "Wash"};
    for (int i = 0; i < 4; ++i) {
        text += std::string("<Property name=\"\" type=\"propertymap\">"
                            "<Property name=\"interactionType\" type=\"stringtoken\" val=\"") +
                types[i] + "\" /><Property name=\"Order\" type=\"int\" val=\"" +
                std::to_string(i + 1) + "\" /></Property>";
    }
    text += "</Property></Root>";

    auto orderOf = [&](const IKRPropertyContainer& map) {
        std::vector<std::string> seen;
        const auto* value = ValueAt<InteractablePropertyValue>(map, "Responses");
        if (value == nullptr || value->Get() == nullptr) {
            return seen;
        }
        for (const InteractionResponse& entry : value->Get()->GetEntries()) {
            int32_t order = 0;
            KRPropertyMap::GetInt(*entry.description, StringToken("Order"), order);
            seen.push_back(std::string(entry.interactionType.CStr()) + std::to_string(order));
        }
        return seen;
    };
    const std::vector<std::string> expected = {"Pet1", "Feed2", "Pet3", "Wash4"};

    KRIntrusivePointer<IKRPropertyContainer> map = world.Load(text);
    ASSERT_TRUE(map);
    EXPECT_EQ(expected, orderOf(*map));
    const std::string saved = world.Save(*map);
    size_t responses = 0;
    for (size_t at = saved.find("name=\"response\" type=\"propertymap\""); at != std::string::npos;
         at = saved.find("name=\"response\" type=\"propertymap\"", at + 1)) {
        ++responses;
    }
    EXPECT_EQ(4u, responses) << saved;
    KRIntrusivePointer<IKRPropertyContainer> again = world.Load(saved);
    ASSERT_TRUE(again);
    EXPECT_EQ(expected, orderOf(*again));
    EXPECT_EQ(saved, world.Save(*again));
}
