/*
 * Checks lists of interaction responses, each a type token paired with a property map that holds
 * operators under event keys. Looking up a type gives the first response of that type; executing
 * it with a key writes the player and interaction data into a target map and then applies the
 * operator found under the key. Small test operators mark the target or read it back, so the order
 * of writing and applying shows in the result. Lists are also built from a vector of maps and
 * taken through XML and back.
 */
#include "../xml/GameRegistrationWorld.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/InteractionResponseList.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(PropertyMapFactory().CreateWithPropertyMapName(0));
}

// A key counts as present only with a real value behind it: no entry, the shared null value and a
// holder without a value all answer false.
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
    // The members below are already initialised when this body runs, so the maps and the list can
    // be used here. Of the two "Pet" responses only the first has an operator.
    InteractionResponseTest() {
        KRPropertyMap::SetInt(*first, StringToken("Order"), 1);
        first->Set(StringToken("OnClick"), OperatorObjectValue::MakeHandle(marking.Get()));
        KRPropertyMap::SetInt(*second, StringToken("Order"), 2);
        list->Add(StringToken("Pet"), first.Get());
        list->Add(StringToken("Pet"), second.Get());
        // The smart pointer to this map is gone after the statement, so the list has to hold a
        // reference of its own.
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

// An interactable's list names each response's type in whichever text type the file wrote.
TEST(InteractionResponseList, TypesAreReadInEveryTextForm) {
    const struct {
        const char* type;
        KRPropertyValueRef* value;
    } forms[] = {
        {"Token", MakeTokenValue(StringToken("Token"))},
        {"Id", MakeStringTokenValue(StringToken("Id"))},
        {"Key", MakePropertyKeyValue(StringToken("Key"))},
        {"Text", NewStringPropertyValue(KRString("Text"))},
        {"Wide\xC3\xA9", NewUnicodeStringPropertyValue(KRUnicodeString(u"Wide\u00e9"))},
        {"WideToken", MakeHeldObjectValue(UnicodeStringToken(KRUnicodeString(u"WideToken")))},
    };
    KRPropertyVector vector;
    for (const auto& form : forms) {
        KRIntrusivePointer<KRPropertyMap> map = NewMap();
        map->Set(StringToken("interactionType"), form.value);
        // The local pointer ends with each pass; from then on the vector's value keeps the map.
        vector.AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(map.Get()));
    }
    KRIntrusivePointer<InteractionResponseList> list(
        InteractionResponseList::CreateFromVector(vector));
    ASSERT_NE(list, nullptr);
    for (const auto& form : forms) {
        // The lookup uses a token made from plain UTF-8 text, so this also shows that the wide
        // forms are converted: the character U+00E9 must match the bytes C3 A9.
        EXPECT_TRUE(list->Has(StringToken(form.type))) << form.type;
    }
}

TEST_F(InteractionResponseTest, ExecuteWritesTheParametersThenAppliesTheOperator) {
    const InteractionResponse& response = *list->Find(StringToken("Pet"));

    auto untouched = NewMap();
    // Without an operator under the key, Execute answers true and leaves the target empty: not
    // even the player is written.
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
    // Not everything in the data is copied: this key stays out of the target. In turn, a parameter
    // missing from the data, such as "SurfaceType", adds no entry.
    KRPropertyMap::SetInt(*data, StringToken("NotListed"), 1);
    auto target = NewMap();
    EXPECT_TRUE(response.Execute(*target, StringToken("OnClick"), 3, data.Get()));
    // This entry appears when interaction data is given and is missing with null data, as the
    // "bare" case shows.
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
    // One application for "bare" and one for "target"; the call with the missing key added none.
    EXPECT_EQ(2, marking->count);
}

namespace {

// Reads the copied parameters as the operator finds them in the target.
class CopiedParameterReader final : public IPropertyMapOperator {
public:
    bool Apply(IKRPropertyContainer& map) override {
        const auto* surface =
            Value<EnumPropertyValue<KRPropertyType::SurfaceTypeEnum>>(map, "SurfaceType");
        const auto* sound =
            Value<EnumPropertyValue<KRPropertyType::SoundSurfaceTypeEnum>>(map, "SoundSurfaceType");
        const auto* transform = Value<TransformPropertyValue>(map, "ClickTransform");
        const auto* direction = Value<Vector3PropertyValue>(map, "SwipeDirection");
        // The fields are filled only when all four values are found with the expected types, so a
        // test has to check this flag before it reads them.
        seen =
            surface != nullptr && sound != nullptr && transform != nullptr && direction != nullptr;
        if (seen) {
            surfaceType = surface->Payload();
            soundSurfaceType = sound->Payload();
            click = transform->Payload();
            swipe = direction->Payload();
        }
        return true;
    }
    // The cast checks the stored class, not just the key: a surface type stored as a sound surface
    // type would give null, since the two enum values are different classes.
    template <class V>
    static const V* Value(const IKRPropertyContainer& map, const char* key) {
        const KRPropertyValueRef* holder = map.Get(StringToken(key));
        return holder != nullptr && holder->HasValue() ? dynamic_cast<const V*>(holder->GetValue())
                                                       : nullptr;
    }
    bool seen = false;
    // Starts at a number that neither test value uses, so a field left unset fails the comparison.
    int32_t surfaceType = -1;
    int32_t soundSurfaceType = -1;
    Matrix44 click;
    Vector3 swipe;
};

} // namespace

// The surface types, the click's transform and the swipe's direction reach the operator with
// their own types, and as copies: the interaction data changed later leaves the target alone.
TEST(InteractionResponseCopies, TheSurfacesTransformAndDirectionArriveTypedAndCopied) {
    KRIntrusivePointer<CopiedParameterReader> reading(new CopiedParameterReader());
    auto description = NewMap();
    description->Set(StringToken("OnSwipe"), OperatorObjectValue::MakeHandle(reading.Get()));
    KRIntrusivePointer<InteractionResponseList> list(new InteractionResponseList());
    list->Add(StringToken("Brush"), description.Get());

    Matrix44 click;
    click.RotationYawPitchRoll(0.7f, 0.0f, 0.0f);
    for (int i = 0; i < 3; ++i) {
        // Indices 0, 5 and 10 are the diagonal of the 4 by 4 matrix. With the rotation and the
        // three elements set below, the matrix is not symmetric, so a transposed or partly copied
        // one differs.
        click.m[i * 5] *= 2.5f; // scaled on the diagonal
    }
    click.m[12] = -4.0f;
    click.m[13] = 1.5f;
    click.m[14] = 9.0f;
    auto data = NewMap();
    KRPropertyMap::SetSurfaceType(*data, StringToken("SurfaceType"), 7);
    KRPropertyMap::SetSoundSurfaceType(*data, StringToken("SoundSurfaceType"), 3);
    KRPropertyMap::SetTransform(*data, StringToken("ClickTransform"), click);
    KRPropertyMap::SetVector3(*data, StringToken("SwipeDirection"), Vector3(0.6f, 0.0f, -0.8f));

    auto target = NewMap();
    list->Find(StringToken("Brush"))->Execute(*target, StringToken("OnSwipe"), 1, data.Get());
    ASSERT_TRUE(reading->seen);
    EXPECT_EQ(7, reading->surfaceType);
    EXPECT_EQ(3, reading->soundSurfaceType);
    for (int i = 0; i < 16; ++i) {
        // Exact comparison fits these floats: the elements are copied, not computed again.
        EXPECT_EQ(click.m[i], reading->click.m[i]) << i;
    }
    EXPECT_EQ(0.6f, reading->swipe.x);
    EXPECT_EQ(-0.8f, reading->swipe.z);

    KRPropertyMap::SetSurfaceType(*data, StringToken("SurfaceType"), 2);
    KRPropertyMap::SetTransform(*data, StringToken("ClickTransform"), Matrix44());
    KRPropertyMap::SetVector3(*data, StringToken("SwipeDirection"), Vector3(1.0f, 0.0f, 0.0f));
    // Applied directly, not through Execute, which would copy the changed data into the target
    // first. The old values 7 and 0.6 must still be there, not 2 and 1.0.
    reading->Apply(*target);
    EXPECT_EQ(7, reading->surfaceType);
    EXPECT_EQ(-4.0f, reading->click.m[12]);
    EXPECT_EQ(0.6f, reading->swipe.x);
}

// A saved list loads back with the same responses in the same order, each written as a
// "response" map.
TEST(InteractionResponseXml, ResponsesSaveAndLoadInTheirOrder) {
    GameXmlWorld world;
    world.schema.codes["Responses"] = KRPropertyType::Interactable;
    world.schema.codes["interactionType"] = KRPropertyType::StringToken;
    world.schema.codes["Order"] = KRPropertyType::Int;
    std::string text = "<Root><Property name=\"Responses\" type=\"Interactable\">";
    // "Pet" appears twice, so a list that merged equal types or sorted them would not give the
    // expected order.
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
        // A list that failed to load gives an empty vector, so the comparison fails instead of
        // reading through null.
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
    // Searching on from one past the last hit counts each occurrence once. The input maps had
    // empty names, so the name "response" comes from the saver.
    for (size_t at = saved.find("name=\"response\" type=\"propertymap\""); at != std::string::npos;
         at = saved.find("name=\"response\" type=\"propertymap\"", at + 1)) {
        ++responses;
    }
    EXPECT_EQ(4u, responses) << saved;
    KRIntrusivePointer<IKRPropertyContainer> again = world.Load(saved);
    ASSERT_TRUE(again);
    EXPECT_EQ(expected, orderOf(*again));
    // Saving the reloaded map must give the same text again; the first input cannot serve here, as
    // its names differ.
    EXPECT_EQ(saved, world.Save(*again));
}
