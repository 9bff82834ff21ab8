/*
 * Checks small screen helpers against hand-written doubles: a volume slider, a hub feed, a marker
 * for new animals, a template copier and the editor's preview steps. Movie calls land as text
 * lines in a journal and preview steps in a list of their own, so comparing the whole list covers
 * content, order and the absence of extra calls. The slider tests share a fixture that drives the
 * slider by messages on a bus; while open, the slider changes the volume double at once.
 */
#include "../screens/ScreenTestSupport.h"
#include "SharedTestSupport.h"

#include "properties/KRPropertyVector.h"
#include "properties/TokenPropertyValues.h"
#include "ui/EditorHubOperations.h"
#include "ui/ScreenCompanions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using screen_test::Journal;
using screen_test::RecordingMovie;

class Volume final : public IMasterVolume {
public:
    float GetGlobalVolume() const override { return volume; }
    // As the sound system does: a value that is not a number changes nothing.
    void SetGlobalVolume(float value) override {
        // A NaN fails both comparisons below, so without this test it would be stored as it is.
        if (!std::isnan(value)) {
            volume = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
        }
    }
    float volume = 1.0f;
};

class Settings final : public IVolumeSettingTarget {
public:
    void SetVolume(float value) override { saved.push_back(value); }
    // Keeps each saved value in turn, so a test can tell one save from two.
    std::vector<float> saved;
};

// Members are built in declaration order: journal comes before movie and slider stands last,
// because the later ones take the addresses of the earlier.
class VolumeSliderTest : public ::testing::Test {
protected:
    VolumeSliderTest() : movie("Options", &journal), slider(&bus, &volume, &movie) {}
    void Move(const KRPropertyValueRef* position) {
        KRIntrusivePointer<KRPropertyMapMessage> message(
            new KRPropertyMapMessage(MsgType::GUISliderPositionUpdate));
        // A null position leaves the key out of the payload, which is a different case from a
        // position of 0.
        if (position != nullptr) {
            message->GetPayload()->Set(StringToken("SliderPosition"),
                                       KRPropertyValueRef::Clone(position));
        }
        bus.Send(message.Get());
    }
    void MoveTo(float position) {
        // The map serves only to make a property value of the float. Move clones it into the
        // payload, so the message does not depend on holder.
        KRIntrusivePointer<KRPropertyMap> holder(new KRPropertyMap());
        KRPropertyMap::SetFloat(*holder, StringToken("SliderPosition"), position);
        Move(holder->Get(StringToken("SliderPosition")));
    }
    KRMessageManager bus;
    Journal journal;
    RecordingMovie movie;
    Volume volume;
    Settings settings;
    VolumeSlider slider;
};

TEST_F(VolumeSliderTest, CancelRestoresAndConfirmSavesOnce) {
    volume.volume = 0.6f;
    slider.Open();
    // The move takes effect before any confirm; closing with true then cancels and brings back
    // 0.6, the level at Open.
    MoveTo(0.2f);
    EXPECT_FLOAT_EQ(volume.volume, 0.2f);
    EXPECT_FALSE(slider.Close(&settings, true));
    EXPECT_FLOAT_EQ(volume.volume, 0.6f);
    EXPECT_TRUE(settings.saved.empty());

    slider.Open();
    MoveTo(0.2f);
    EXPECT_TRUE(slider.Close(&settings, false));
    ASSERT_EQ(settings.saved.size(), 1u);
    EXPECT_FLOAT_EQ(settings.saved[0], 0.2f);
    slider.Open();
    // Opened at 0.2 and closed without a move, there is nothing to save: Close answers false and
    // the list stays at one entry.
    EXPECT_FALSE(slider.Close(&settings, false));
    EXPECT_EQ(settings.saved.size(), 1u);
    // Closed, the slider hears no moves.
    MoveTo(0.9f);
    EXPECT_FLOAT_EQ(volume.volume, 0.2f);
}

// A cancel before any open must not silence the game with the unset volume.
TEST_F(VolumeSliderTest, CancelBeforeOpenLeavesTheVolume) {
    volume.volume = 0.7f;
    EXPECT_FALSE(slider.Close(&settings, true));
    EXPECT_FLOAT_EQ(volume.volume, 0.7f);
}

TEST_F(VolumeSliderTest, PositionReadsAndOddPositions) {
    volume.volume = 0.5f;
    slider.Open();
    KRIntrusivePointer<KRPropertyMapMessage> ask(
        new KRPropertyMapMessage(MsgType::GetSliderPosition));
    bus.Send(ask.Get());
    // This one line is the whole journal, so Open itself sends the movie nothing.
    EXPECT_EQ(journal.lines, std::vector<std::string>{"call setSliderPosition 0.5"});
    // Not a number: the sound system keeps its volume.
    MoveTo(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(volume.volume, 0.5f);
    // No position at all: silence, as asked.
    Move(nullptr);
    EXPECT_FLOAT_EQ(volume.volume, 0.0f);
    EXPECT_TRUE(slider.IsChanged());
}

TEST(ZooHubFeed, FillsTheHubsFourFunctions) {
    Journal journal;
    RecordingMovie movie("ZooHub", &journal);
    ZooHubFeed feed(&movie);
    feed.SetContext(2);
    // The movie gets these in another order: the flag and the cost of 50 come straight after the
    // name, then 4 and 5, then the icon.
    feed.AddFamilyItem(StringToken("Rabbit"), KRUnicodeString(u"Rabbits"), "rabbit.png", 4, 5, true,
                       ZooHubFeed::kDefaultTokenCost, KRUnicodeString(u"Burrow"),
                       KRUnicodeString(u"Carrot"));
    feed.SetRewardData(KRUnicodeString(u"Hat"));
    feed.SetZooData(KRUnicodeString(u"My Zoo"), 3);
    // A feed without a movie must accept calls and do nothing.
    ZooHubFeed silent(nullptr);
    silent.SetContext(1);
    const std::vector<std::string> expected{
        "call setContext 2",
        "call addFamilyItem Rabbit,Rabbits,true,50,4,5,rabbit.png,Burrow,Carrot",
        "call setRewardData Hat",
        "call setZooData My Zoo,3",
    };
    EXPECT_EQ(journal.lines, expected);
}

TEST(NewAnimalMarker, MarksEachAnimalOnce) {
    shared_test::Catalog catalog;
    NewAnimalMarker marker(&catalog);
    KRIntrusivePointer<KRPropertyMap> animal(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*animal, StringToken("AnimalFamily"), StringToken("Rabbit"));
    EXPECT_FALSE(NewAnimalMarker::IsNew(*animal));
    marker.MarkNew(*animal);
    // The double adds an entry at each AddNewChild, so the single Rabbit below shows that the
    // second mark did not reach the catalog. IsNew is given only the animal, so the mark is kept
    // in its map.
    marker.MarkNew(*animal);
    EXPECT_TRUE(NewAnimalMarker::IsNew(*animal));
    EXPECT_EQ(catalog.newChildren, std::vector<std::string>{"Rabbit"});
}

// The keys of the target's lists are copied from the template; the rest stays.
TEST(InstanceDataCopier, CopiesTheListedTemplateKeys) {
    KRIntrusivePointer<KRPropertyMap> templ(new KRPropertyMap());
    KRPropertyMap::SetInt(*templ, StringToken("Legs"), 4);
    KRPropertyMap::SetInt(*templ, StringToken("Tail"), 1);
    KRPropertyMap::SetInt(*templ, StringToken("Wings"), 2);
    KRIntrusivePointer<KRPropertyMap> target(new KRPropertyMap());
    KRPropertyMap::SetInt(*target, StringToken("Legs"), 3);
    KRIntrusivePointer<KRPropertyVector> keys(new KRPropertyVector());
    // Legs is in both maps and goes from 3 to 4, Tail is only in the template and is added as 1,
    // and Horns has no template value, so it stays absent.
    for (const char* key : {"Legs", "Tail", "Horns"}) {
        keys->AppendValue(KRPropertyType::PropertyKey,
                          KRPropertyValueRef::Make(new PropertyKeyPropertyValue(StringToken(key))));
    }
    KRPropertyMap::SetObject(*target, StringToken("CopyFromTemplateData"), keys.Get());
    InstanceDataCopier::CopyFromTemplateData(*templ, *target);
    const int32_t none = -1;
    EXPECT_EQ(*target->GetValueOrDefault<int32_t>(StringToken("Legs"), &none), 4);
    EXPECT_EQ(*target->GetValueOrDefault<int32_t>(StringToken("Tail"), &none), 1);
    EXPECT_EQ(*target->GetValueOrDefault<int32_t>(StringToken("Wings"), &none), -1);
    EXPECT_EQ(*target->GetValueOrDefault<int32_t>(StringToken("Horns"), &none), -1);
    // Without a list nothing is copied.
    KRIntrusivePointer<KRPropertyMap> bare(new KRPropertyMap());
    InstanceDataCopier::CopyFromTemplateData(*templ, *bare);
    EXPECT_EQ(bare->Count(), 0);
}

} // namespace

namespace {

// Writes every step into one list, so the order shows.
class Steps final : public IAnimalPreviewControl,
                    public IAnimalColorOperations,
                    public IExhibitSlotChooser,
                    public IAnimalSlotItem {
public:
    void Refresh() override { done.push_back("refresh"); }
    void Update() override { done.push_back("update"); }
    void CopyTextureColors(const IKRPropertyContainer&, IKRPropertyContainer&) override {
        done.push_back("copy colours");
    }
    void ApplyColorsToOps(IKRPropertyContainer&) override { done.push_back("apply colours"); }
    int32_t GetCurrentSlotIndex() const override { return current; }
    // One object is both chooser and slot, so clearing a slot lands in the same list as the other
    // steps. Any index but 2 has no item.
    IAnimalSlotItem* GetAt(int32_t index) override {
        return index == 2 ? static_cast<IAnimalSlotItem*>(this) : nullptr;
    }
    void SetCandidateIndex(int32_t index) override {
        done.push_back("candidate " + std::to_string(index));
    }
    void Clear() override { done.push_back("clear"); }
    std::vector<std::string> done;
    int32_t current = 2;
};

TEST(EditorHubOperations, StepsInTheirOrder) {
    Steps steps;
    KRIntrusivePointer<KRPropertyMap> source(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMap> edited(new KRPropertyMap());
    EditorHubOperations::RefreshPreview(steps);
    EditorHubOperations::ApplyColors(steps, steps, *source, *edited);
    EditorHubOperations::ClearCurrentSlot(steps);
    // Slot 5 has no item, so the second ClearCurrentSlot records no clear but still sets the
    // candidate to 0; hence the two candidate entries at the end.
    steps.current = 5;
    EXPECT_EQ(EditorHubOperations::CurrentExhibitSlot(steps), nullptr);
    EditorHubOperations::ClearCurrentSlot(steps);
    const std::vector<std::string> expected{"refresh", "update", "copy colours", "apply colours",
                                            "update",  "clear",  "candidate 0",  "candidate 0"};
    EXPECT_EQ(steps.done, expected);
    // Without the key the scale is 1, not 0.
    EXPECT_FLOAT_EQ(EditorHubOperations::EntityScale(*edited), 1.0f);
    KRPropertyMap::SetFloat(*edited, StringToken("EntityScale"), 0.5f);
    EXPECT_FLOAT_EQ(EditorHubOperations::EntityScale(*edited), 0.5f);
}

} // namespace
