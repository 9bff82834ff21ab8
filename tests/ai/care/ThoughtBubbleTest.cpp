/*
 * Checks what an animal's thought bubble offers the player and when it offers nothing. A test sets
 * the needs, requests a bubble through Show and reads the icon from the GUI message that comes
 * back. The answer depends on the top need, the dirt, the unlocked inventory, what the player
 * holds and where the head is on screen, all supplied by doubles or the animal's tables. One
 * update is one second here and a choice stands for ten, so tests let eleven frames pass to get a
 * new choice under the same top need.
 */
#include "ai/care/ThoughtBubbleController.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "tests/ai/care/CareDoubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Only ids in the set are unlocked, so a test locks an item by erasing its id.
class BubbleUnlocks final : public IUnlockQuery {
public:
    bool IsUnlocked(const StringToken& id) override { return ids.count(id.CStr()) != 0; }
    std::set<std::string> ids;
};

// After a reset of `map` this returns null, which is the case of a missing inventory.
class BubbleInventory final : public IInventorySource {
public:
    KRIntrusivePointer<IKRPropertyContainer> GetInventory() override { return map; }
    KRIntrusivePointer<IKRPropertyContainer> map;
};

// Ignores the position and returns the set values, so a point on screen can be combined with a
// head behind the camera.
class BubbleProjection final : public IScreenProjection {
public:
    void ProjectToScreenUV(const Vector3&, float (&out)[2]) override {
        out[0] = uv[0];
        out[1] = uv[1];
    }
    float uv[2] = {0.25f, 0.75f};
};

// A null text leaves its key out of the entry. `shown` is written only when false, so the other
// entries also show that a missing "ShownInInventory" means shown.
struct BubbleEntry {
    const char* icon;
    const char* item;
    const char* unlock;
    bool shown = true;
};

// A list of inventory entries; an item of a tools list is its tool id, else its template.
// Icons and templates are text, tool ids tokens, as the inventory files write them.
KRIntrusivePointer<KRPropertyVector> BubbleList(const std::vector<BubbleEntry>& entries,
                                                bool tools) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const BubbleEntry& e : entries) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        if (e.icon != nullptr) {
            KRPropertyMap::SetString(*map, StringToken("PlayerInventoryItemIcon"),
                                     KRString(e.icon));
        }
        if (e.item != nullptr && tools) {
            KRPropertyMap::SetStringToken(*map, StringToken("ToolID"), StringToken(e.item));
        } else if (e.item != nullptr) {
            KRPropertyMap::SetString(*map, StringToken("PlayerInventoryItemTemplate"),
                                     KRString(e.item));
        }
        if (e.unlock != nullptr) {
            KRPropertyMap::SetStringToken(*map, StringToken("UnlockableID"), StringToken(e.unlock));
        }
        if (!e.shown) {
            KRPropertyMap::SetBool(*map, StringToken("ShownInInventory"), false);
        }
        list->AppendValue(KRPropertyType::PropertyMap,
                          KRPropertyValueRef::Make(new MapPropertyValue(map.Get())));
    }
    return list;
}

class ThoughtBubbleTest : public ::testing::Test {
protected:
    ThoughtBubbleTest() : animal(77) {
        // The brush is the animal's only cleaning tool. The hose is unlocked and comes first in
        // the inventory, but is not in this list.
        KRIntrusivePointer<KRPropertyVector> cleaning(new KRPropertyVector());
        cleaning->AppendValue(KRPropertyType::StringToken,
                              StringTokenValue::Create(StringToken("Brush")));
        KRPropertyMap::SetObject(*animal.properties, StringToken("PotentialToolsForCleaning"),
                                 cleaning.Get());
        // Puts the head at z = 5, between the two eye positions, 0 and 6, that the camera test
        // uses.
        animal.behavior->head.At(3, 2) = 5.0f;
        clock.Step(1.0f);
        services.messages = &messages;
        services.clock = &clock;
        services.unlocks = &unlocks;
        services.projection = &projection;
        services.camera = &camera;
        services.inventory = &inventory;
        services.random = &random;
        services.log = &log;
        // The cake's id is left out, so apple and carrot are the only candidates among the foods.
        unlocks.ids = {"FoodA", "FoodB", "BrushU", "HoseU"};
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetObject(*map, StringToken("PlayerInventoryFood"),
                                 BubbleList({{"icon_apple.gfx", "Apple", "FoodA"},
                                             {"icon_carrot.gfx", "Carrot", "FoodB"},
                                             {"icon_cake.gfx", "Cake", "Locked"}},
                                            false)
                                     .Get());
        KRPropertyMap::SetObject(
            *map, StringToken("PlayerInventoryTools"),
            BubbleList({{"icon_hose.gfx", "Hose", "HoseU"}, {"icon_brush.gfx", "Brush", "BrushU"}},
                       true)
                .Get());
        inventory.map = KRIntrusivePointer<IKRPropertyContainer>(map.Get());
        // The top need begins at 0, so the first request under need 1 or 3 counts as a changed
        // need.
        SetNeeds(0.0f, 0.0f, 0.0f, 0);
    }
    // May be called again within a test; the new controller then starts without a remembered
    // choice. The activation message makes the controller read the inventory, so the lists must be
    // in place before it.
    void Build() {
        bubble = std::make_unique<ThoughtBubbleController>(services, animal.Handle(),
                                                           animal.table.Get());
        recorder = std::make_unique<CareRecorder>(
            &messages, std::vector<int32_t>{MsgType::ForceGUIAction}, animal.Guid());
        KRPropertyMapMessage activate(MsgType::ActivateToolWellScreen, nullptr);
        messages.Send(&activate);
    }
    // `top` decides what is offered: 1 leads to food and 3 to sleep. It is not worked out from the
    // three amounts here, so a test can set it apart from them.
    void SetNeeds(float hunger, float play, float dirt, int32_t top) {
        KRPropertyMap::SetFloat(*animal.own, StringToken("HungerNeed"), hunger);
        KRPropertyMap::SetFloat(*animal.own, StringToken("PlayNeed"), play);
        // The dirt is the animal's own, as the cleaning tools write it.
        KRPropertyMap::SetFloat(*animal.properties, StringToken("PctDirty"), dirt);
        KRPropertyMap::SetInt(*animal.own, StringToken("TopNeed"), top);
    }
    // The icon of the bubble shown, "" when none was sent.
    std::string Show() {
        // Clearing first means that an empty recorder afterwards is the result of this request
        // alone.
        recorder->seen.clear();
        KRMessage show(MsgType::ShowThoughtBubble);
        messages.SendToTarget(animal.Guid(), &show);
        if (recorder->seen.empty()) {
            return "";
        }
        const CareSeen& seen = recorder->seen.back();
        EXPECT_EQ(seen.action, "showThoughtBubble");
        EXPECT_NE(seen.parameters, nullptr);
        // Parameter 1 is the icon. "?" marks a missing list or a value of another kind and matches
        // no expected icon.
        return seen.parameters != nullptr ? Token(*seen.parameters, 1) : "?";
    }
    static std::string Token(const KRPropertyVector& list, int32_t index) {
        const KRPropertyValue* value = list.HolderAt(index)->GetValue();
        if (const auto* token = dynamic_cast<const StringTokenValue*>(value)) {
            return token->Payload().CStr();
        }
        // The prefix tells an identifier from a token with the same text, so "id:sleep" checks the
        // kind of the value as well.
        if (const auto* id = dynamic_cast<const IdentifierPropertyValue*>(value)) {
            return std::string("id:") + id->Payload().CStr();
        }
        return "?";
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            bubble->Update();
        }
    }

    KRMessageManager messages;
    NeedsTestClock clock;
    TestAnimal animal;
    BubbleUnlocks unlocks;
    BubbleInventory inventory;
    BubbleProjection projection;
    CareCamera camera;
    CareRandom random;
    CareLog log;
    ThoughtBubbleServices services;
    std::unique_ptr<ThoughtBubbleController> bubble;
    std::unique_ptr<CareRecorder> recorder;
};

// Sleep shows the sleep icon with the seven parameters in order.
TEST_F(ThoughtBubbleTest, RestShowsTheSleepIconWithItsParameters) {
    Build();
    SetNeeds(0.0f, 0.0f, 0.0f, 3);
    EXPECT_EQ(Show(), "icon_sleep.gfx");
    const KRPropertyVector& p = *recorder->seen.back().parameters;
    // Fatal on failure, because indexes up to 6 are read below.
    ASSERT_EQ(p.Count(), 7);
    EXPECT_EQ(dynamic_cast<const IntPropertyValue*>(p.HolderAt(0)->GetValue())->Payload(), 77);
    EXPECT_EQ(Token(p, 2), "");
    // The screen position comes through unchanged from the projection, the horizontal value before
    // the vertical one.
    EXPECT_EQ(dynamic_cast<const FloatPropertyValue*>(p.HolderAt(3)->GetValue())->Payload(), 0.25f);
    EXPECT_EQ(dynamic_cast<const FloatPropertyValue*>(p.HolderAt(4)->GetValue())->Payload(), 0.75f);
    EXPECT_EQ(dynamic_cast<const FloatPropertyValue*>(p.HolderAt(5)->GetValue())->Payload(), 3.0f);
    EXPECT_EQ(Token(p, 6), "id:sleep");
    EXPECT_EQ(log.lines.back(), "thought bubble Otter: icon_sleep.gfx");

    recorder->seen.clear();
    KRMessage hide(MsgType::HideThoughtBubble);
    messages.SendToTarget(animal.Guid(), &hide);
    ASSERT_EQ(recorder->seen.size(), 1u);
    EXPECT_EQ(recorder->seen[0].action, "hideThoughtBubble");
    EXPECT_EQ(recorder->seen[0].parameters->Count(), 1);
}

// Dirt above one half chooses the first unlocked cleaning tool only while hunger and play are
// both below one half.
TEST_F(ThoughtBubbleTest, DirtChoosesACleaningToolUnlessHungryOrPlayful) {
    Build();
    // Hunger at 0.6 is not below one half, so the dirt of 0.8 is passed over and the top need
    // gives food.
    SetNeeds(0.6f, 0.0f, 0.8f, 1);
    EXPECT_EQ(Show(), "icon_apple.gfx");
    // The top need stays 1, so without these frames the apple would be repeated.
    Frames(11);
    SetNeeds(0.2f, 0.3f, 0.8f, 1);
    EXPECT_EQ(Show(), "icon_brush.gfx") << "the hose cleans nothing here";
    EXPECT_EQ(Token(*recorder->seen.back().parameters, 6), "id:Brush");
    Frames(11);
    // With the brush locked the bubble stays away altogether: it falls back neither on the hose
    // nor on food for the top need.
    unlocks.ids.erase("BrushU");
    EXPECT_EQ(Show(), "") << "no unlocked cleaning tool";
}

// The animal's cleaning tools are names that data may write in any text type.
TEST_F(ThoughtBubbleTest, CleaningToolsAreNamedInEveryTextForm) {
    // The fixture's own list covers the plain token; these are the same name in other kinds of
    // value.
    const struct {
        const char* form;
        KRPropertyValueRef* value;
    } forms[] = {
        {"property key", MakePropertyKeyValue(StringToken("Brush"))},
        {"text", NewStringPropertyValue(KRString("Brush"))},
        {"unicode text", NewUnicodeStringPropertyValue(KRUnicodeString(u"Brush"))},
        {"unicode token", MakeHeldObjectValue(UnicodeStringToken(KRUnicodeString(u"Brush")))},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.form);
        KRIntrusivePointer<KRPropertyVector> cleaning(new KRPropertyVector());
        // The entry is declared as a string token whatever the form, so the name has to be found
        // from the value that is held.
        cleaning->AppendValue(KRPropertyType::StringToken, form.value);
        KRPropertyMap::SetObject(*animal.properties, StringToken("PotentialToolsForCleaning"),
                                 cleaning.Get());
        // A new controller for each form, so the brush cannot be a repeat of the choice made for
        // the form before.
        Build();
        SetNeeds(0.2f, 0.3f, 0.8f, 1);
        EXPECT_EQ(Show(), "icon_brush.gfx");
    }
}

// The dirt counts only on the animal: a "PctDirty" in the variable table is no dirt, and a
// dirty animal whose inventory has no tools shows nothing rather than its top need.
TEST_F(ThoughtBubbleTest, DirtIsReadFromTheAnimalNotTheTable) {
    Build();
    SetNeeds(0.2f, 0.3f, 0.0f, 1);
    // The table says 0.9 while the animal itself has 0, so food is still offered.
    KRPropertyMap::SetFloat(*animal.own, StringToken("PctDirty"), 0.9f);
    EXPECT_EQ(Show(), "icon_apple.gfx");

    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetObject(*map, StringToken("PlayerInventoryFood"),
                             BubbleList({{"icon_apple.gfx", "Apple", "FoodA"}}, false).Get());
    inventory.map = KRIntrusivePointer<IKRPropertyContainer>(map.Get());
    // Makes the controller read the new inventory. It has no tools list, and that empties the
    // tools read earlier; only a missing inventory keeps the old lists.
    KRPropertyMapMessage activate(MsgType::ActivateToolWellScreen, nullptr);
    messages.Send(&activate);
    Frames(11);
    SetNeeds(0.2f, 0.3f, 0.9f, 1);
    EXPECT_EQ(Show(), "") << "dirty, and no tool to offer";
}

// The choice stands for 10 seconds while the top need stays; a changed need chooses again.
TEST_F(ThoughtBubbleTest, RepeatsTheLastItemForTenSeconds) {
    Build();
    SetNeeds(0.7f, 0.0f, 0.0f, 1);
    // Index 1 among the unlocked foods, apple and carrot, is the carrot.
    random.index = 1;
    EXPECT_EQ(Show(), "icon_carrot.gfx") << "the locked cake is no candidate";
    // A fresh choice would now give the apple, which tells a new choice from a repeat.
    random.index = 0;
    Frames(3);
    EXPECT_EQ(Show(), "icon_carrot.gfx");
    // 3 + 8 = 11 s since the carrot was chosen. The request after 3 s repeated it without
    // restarting the ten seconds; otherwise the carrot would still stand after these 8.
    Frames(8);
    EXPECT_EQ(Show(), "icon_apple.gfx");
    // No frame passes before the next request, so the sleep icon is due to the changed top need
    // and not to time.
    SetNeeds(0.7f, 0.0f, 0.0f, 3);
    EXPECT_EQ(Show(), "icon_sleep.gfx") << "a new need at once";
}

// What the player holds is offered right after the need changed, and not again later.
TEST_F(ThoughtBubbleTest, HeldItemIsOfferedOnlyWhenTheNeedChanged) {
    Build();
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), 640);
    // The path matches the inventory's template "Carrot" by its file name, without the folders and
    // the ending.
    KRPropertyMap::SetUnicodeString(*map, StringToken("DescriptionName"),
                                    KRUnicodeString(u"Objects/Sample/Data/Carrot.dsc"));
    KRIntrusivePointer<Entity> carrot(new Entity(map.Get()));
    EntityHandleMessage picked(MsgType::ObjectPickedUp, EntityHandle(carrot.Get(), nullptr));
    messages.Send(&picked);
    // The same object picked up twice is held once, so a single put-down clears it.
    messages.Send(&picked);
    EXPECT_EQ(bubble->GetHeldCount(), 1u);
    SetNeeds(0.7f, 0.0f, 0.0f, 1);
    // The held carrot wins over the random choice, which would be the apple, as the last check
    // shows.
    EXPECT_EQ(Show(), "icon_carrot.gfx");
    // The ten seconds are over and the top need is still 1, so the held carrot is not offered
    // again, and no other food takes its place.
    Frames(11);
    EXPECT_EQ(Show(), "") << "the player already holds it";
    EntityHandleMessage put(MsgType::ObjectPutDown, EntityHandle(carrot.Get(), nullptr));
    messages.Send(&put);
    EXPECT_EQ(bubble->GetHeldCount(), 0u);
    // No frame has passed since the empty answer, so an empty answer is not kept for ten seconds
    // as a choice is.
    EXPECT_EQ(Show(), "icon_apple.gfx");
}

// Off screen, or behind the camera's eye whatever the projection says, nothing is shown.
TEST_F(ThoughtBubbleTest, NothingShowsOffScreenOrBehindTheEye) {
    Build();
    SetNeeds(0.0f, 0.0f, 0.0f, 3);
    // One position is past 1 horizontally, the other below 0 vertically; a single value outside 0
    // to 1 is enough to refuse.
    const float outside[][2] = {{1.2f, 0.5f}, {0.5f, -0.1f}};
    for (const auto& uv : outside) {
        projection.uv[0] = uv[0];
        projection.uv[1] = uv[1];
        EXPECT_EQ(Show(), "") << uv[0] << ", " << uv[1];
    }
    projection.uv[0] = 0.5f;
    projection.uv[1] = 0.5f;
    // The eye at z = 6 has passed the head at z = 5 while the projection still reports the middle
    // of the screen, so the refusal comes from the camera's position alone.
    camera.eye = Vector3(0.0f, 1.0f, 6.0f);
    EXPECT_EQ(Show(), "") << "the head lies behind the eye";
    camera.eye = Vector3(0.0f, 1.0f, 0.0f);
    EXPECT_EQ(Show(), "icon_sleep.gfx");
}

// Entries without their keys give empty items, hidden ones are skipped, and a missing
// inventory keeps the lists read before.
TEST_F(ThoughtBubbleTest, InventoryReadsTheListsAndKeepsThemWithoutOne) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetObject(
        *map, StringToken("PlayerInventoryToys"),
        BubbleList({{nullptr, nullptr, nullptr}, {"icon_ball.gfx", "Ball", "X", false}}, false)
            .Get());
    inventory.map = KRIntrusivePointer<IKRPropertyContainer>(map.Get());
    // Made before Build, so that reports from reading the inventory are caught too.
    NeedsReports reports;
    Build();
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(reports.lines.empty()) << reports.lines.front();
    // Of the two entries the hidden ball is skipped, while the one without keys still makes an
    // item with empty texts.
    ASSERT_EQ(bubble->GetToys().size(), 1u);
    EXPECT_TRUE(bubble->GetToys()[0].Icon.IsEmpty());
    EXPECT_TRUE(bubble->GetToys()[0].Template.IsEmpty());
    EXPECT_TRUE(bubble->GetFood().empty());
    inventory.map.Reset();
    // The source now returns null, and the one toy read before must survive this read.
    bubble->ReadInventory();
    EXPECT_EQ(bubble->GetToys().size(), 1u);
}

} // namespace
