/*
 * Drives an AttentionController through messages and frame updates and checks which perception
 * record ends up in which slot. A test calls Build, adds records to a shared list and runs Frame,
 * which normally asks for a full rescore, updates the controller and then moves the clock on by
 * 0.1 s. Results are read from the slot table, where slot 26 holds the attention target, and from
 * the headlook info, the records and the captured log lines. The controller is handed raw pointers
 * to the fixture's members and records, so a record must be forgotten before it is destroyed.
 */
#include "ai/attention/AttentionController.h"
#include "messages/AnimalMessages.h"
#include "messages/EntityMessages.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/rules/EntityInteractionRegistry.h"
#include "tests/ai/perception/PerceptionDoubles.h"
#include "world/EntityWorldServices.h"
#include "world/HeadlookInfo.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class LogLines final : public IEntityLog {
public:
    // The text is copied into a string, so a line can still be checked after the caller's buffer
    // is gone.
    void Line(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Hears one type addressed to one target.
class Heard final : public KRUListener {
public:
    // Subscribes twice, for the type at this target and for the type in general, so a count of 0
    // means that the message came by neither route.
    Heard(KRMessageManager* messages, int32_t target, int32_t type) : KRUListener(messages) {
        messages->SubscribeTarget(target, type, this);
        messages->Subscribe(type, this);
    }
    void OnMessage(KRMessage*) override { ++count; }
    int32_t count = 0;
};

// Owns the controller's services and the records it is fed. Entities, records and the list grow
// together in Record, but a test that drops records has to clear the list as well, since the list
// holds bare pointers.
class AttentionControllerTest : public ::testing::Test {
protected:
    AttentionControllerTest()
        : table(new KRPropertyMap()), slots(new PerceptionSlotTable()),
          headlook(new HeadlookInfo()), owner(MakeEntity("Otter", 1)) {
        // With no delay a new target takes over in the frame that finds it, which the tests that
        // run one Frame and then read slot 26 count on. The delay test overwrites this value
        // before Build.
        KRPropertyMap::SetFloat(*table, StringToken("changeAttentionTargetMaxDelay"), 0.0f);
        clock.Set(100.0f, 0.1f);
    }
    // Kept apart from the constructor so that a test can change the table or the random source
    // before the controller exists.
    void Build() {
        AttentionController::Services s;
        s.messages = &messages;
        s.owner = EntityHandle(owner.Get(), nullptr);
        s.clock = &clock;
        s.slots = slots.Get();
        s.headlook = headlook.Get();
        s.aiTable = table.Get();
        s.interactions = &interactions;
        s.random = &random;
        s.log = &log;
        attention = std::make_unique<AttentionController>(s);
    }
    // Adds an entity and its record and puts the record in the list the next Frame passes on. The
    // returned pointer stays valid while the vector grows, because the records are held by
    // unique_ptr. Ids start at 100, clear of the owner's 1, and go on rising as long as the
    // entities are kept.
    PerceptionInfo* Record(const char* name, int32_t type, float x, float z) {
        entities.push_back(MakeEntity(name, 100 + static_cast<uint32_t>(entities.size()), x, 0, z));
        records.push_back(std::make_unique<PerceptionInfo>());
        PerceptionInfo* r = records.back().get();
        r->entity = EntityHandle(entities.back().Get(), nullptr);
        r->type = type;
        // Both distances are squares: a record at (0, 2) gets 4, not 2.
        r->projectedHeadDistance = x * x + z * z;
        r->distance = r->projectedHeadDistance;
        // The record counts as straight ahead wherever it is placed; a test about angles sets this
        // value itself.
        r->inFrontValue = 1.0f;
        // Old enough to be past a visibility delay such as the 2 s used in
        // RecordsBecomeVisibleAfterTheirDelay.
        r->Age = 10.0f;
        list.push_back(r);
        return r;
    }
    // An entity entering the world makes the next update score all categories at once. Without
    // this message a category waits for its turn in the pass, as the nineteen-frame test shows.
    void Rescore() {
        KRMessage added(MsgType::EntityAddedToWorld);
        messages.Send(&added);
    }
    void Frame(bool rescore = true) {
        if (rescore) {
            Rescore();
        }
        // The update runs before the clock moves, so a time taken from the clock between two
        // frames is the very time the next update sees.
        attention->Update(list, nullptr);
        clock.Advance(0.1f);
    }
    // Target 1 is the id the constructor gives the owner; the two numbers must stay equal.
    void SendOwner(KRMessage& message) { messages.SendToTarget(1, &message); }

    KRMessageManager messages;
    PerceptionTestClock clock;
    FixedRandom random;
    EntityInteractionRegistry interactions;
    LogLines log;
    KRIntrusivePointer<KRPropertyMap> table;
    KRIntrusivePointer<PerceptionSlotTable> slots;
    KRIntrusivePointer<HeadlookInfo> headlook;
    KRIntrusivePointer<Entity> owner;
    std::vector<KRIntrusivePointer<Entity>> entities;
    std::vector<std::unique_ptr<PerceptionInfo>> records;
    std::vector<PerceptionInfo*> list;
    // Declared last so that it is destroyed first, while the message manager, clock, table and
    // other services it points to still exist.
    std::unique_ptr<AttentionController> attention;
};

// A newcomer must be at least 1 % better than the slot's record.
TEST_F(AttentionControllerTest, ANewcomerNeedsAOnePercentMargin) {
    Build();
    PerceptionInfo* first = Record("First", 9, 0, 0);
    Frame();
    ASSERT_EQ(slots->Find(9), first);
    EXPECT_EQ(first->SlotTime, 0.0f);
    PerceptionInfo* second = Record("Second", 9, 0, 0);
    // 1.005 beats the holder's 1.0 but stays under the 1.01 it needs. The better score is still
    // reported as the category's best, so best score and slot can disagree.
    second->PreferenceWeight = 1.005f;
    Frame();
    EXPECT_EQ(slots->Find(9), first);
    EXPECT_FLOAT_EQ(attention->GetBestScore(9), 1.005f);
    second->PreferenceWeight = 1.02f;
    Frame();
    EXPECT_EQ(slots->Find(9), second);
    // Leaving a slot sets SlotTime to -1 and entering one sets it to 0, so a negative value marks
    // a record that holds no slot.
    EXPECT_EQ(first->SlotTime, -1.0f);
    EXPECT_EQ(second->SlotTime, 0.0f);
}

// One category a frame, the last frame takes the rest; the pass wraps after 19 frames.
TEST_F(AttentionControllerTest, APassSpreadsTheCategoriesOverNineteenFrames) {
    Build();
    PerceptionInfo* cursor = Record("Cursor", 9, 0, 0);
    PerceptionInfo* poop = Record("Poop", 20, 0, 0);
    // Frames 0 to 8 leave slot 9 empty and frame 9, the tenth, fills it. Slot 20 has no frame of
    // its own and is filled by frame 18, which takes what remains.
    for (int frame = 0; frame < 9; ++frame) {
        Frame(false);
    }
    EXPECT_EQ(slots->Find(9), nullptr);
    Frame(false);
    EXPECT_EQ(slots->Find(9), cursor);
    EXPECT_EQ(slots->Find(20), nullptr);
    for (int frame = 10; frame < 19; ++frame) {
        Frame(false);
    }
    EXPECT_EQ(slots->Find(20), poop);
    EXPECT_EQ(attention->GetPassFrame(), 0u);
}

TEST_F(AttentionControllerTest, TheAmbientBestBecomesTheTargetAndIsLogged) {
    Build();
    PerceptionInfo* ball = Record("Ball", 6, 0, 2);
    // Bit 8 makes the record a candidate for category 8, the ambient one, whatever its own type
    // is.
    ball->InterestBits = 1u << 8;
    random.unit = 0.5f;
    Frame();
    EXPECT_EQ(slots->Find(26), ball);
    EXPECT_TRUE(ball->IsAttentionTarget);
    // The span comes from the random draw, here 0.5, so it has to be set before the frame that
    // picks the target.
    EXPECT_FLOAT_EQ(ball->AttentionSpan, 5.0f);
    EXPECT_EQ(headlook->GetSecondTarget(), ball->entity.Get());
    EXPECT_FALSE(headlook->GetSecondFlag());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "attention Otter -> Ball (Toy)");
    Frame();
    // The time starts at 0 in the frame that picks the target and grows by the frame's 0.1 s from
    // the next one on.
    EXPECT_FLOAT_EQ(ball->AttentionTime, 0.1f);
}

TEST_F(AttentionControllerTest, AnEngagedTargetStays) {
    Build();
    PerceptionInfo* held = Record("Held", 6, 0, 2);
    held->InterestBits = 1u << 8;
    Frame();
    ASSERT_EQ(slots->Find(26), held);
    // Engagement holds the target against a better rival. The rival still becomes the best record
    // of category 8, so only the last step, the change of slot 26, is held back.
    held->SetEngaged(true, clock.GetTime());
    PerceptionInfo* rival = Record("Rival", 6, 0, 1);
    rival->InterestBits = 1u << 8;
    rival->PreferenceWeight = 10.0f;
    Frame();
    EXPECT_EQ(attention->GetBestRecord(8), rival);
    EXPECT_EQ(slots->Find(26), held);
    held->SetEngaged(false, clock.GetTime());
    Frame();
    EXPECT_EQ(slots->Find(26), rival);
    EXPECT_FALSE(held->IsAttentionTarget);
    EXPECT_EQ(held->AttentionSpan, -1.0f);
    // Losing the target leaves a negative time, here 2 - 10 = -8. Novelty scores nothing for a
    // negative time, which keeps a record just dropped from looking new again.
    EXPECT_FLOAT_EQ(held->AttentionTime, 4.0f * 0.5f - 10.0f);
}

// The change waits for its random delay.
TEST_F(AttentionControllerTest, ATargetChangeWaitsForItsDelay) {
    KRPropertyMap::SetFloat(*table, StringToken("changeAttentionTargetMaxDelay"), 1.0f);
    // A draw of 0.25 from a maximum of 1 s gives a wait of 0.25 s. The rival is first seen at
    // 100.1, so the frames at 100.2 and 100.3 keep the old target and the one at 100.4 changes it.
    random.unit = 0.25f;
    Build();
    PerceptionInfo* first = Record("First", 6, 0, 2);
    first->InterestBits = 1u << 8;
    Frame();
    PerceptionInfo* second = Record("Second", 6, 0, 1);
    second->InterestBits = 1u << 8;
    second->PreferenceWeight = 10.0f;
    Frame();
    Frame();
    EXPECT_EQ(slots->Find(26), first);
    Frame();
    EXPECT_EQ(slots->Find(26), first);
    Frame();
    EXPECT_EQ(slots->Find(26), second);
}

TEST_F(AttentionControllerTest, ADisabledModelLeavesEverythingAsItIs) {
    Build();
    PerceptionInfo* ball = Record("Ball", 9, 0, 2);
    BoolMessage off(MsgType::EnableAttentionModel, false);
    messages.Send(&off);
    // The rescore request and the update both still happen here; the disabled model ignores them
    // and fills no slot.
    Frame();
    EXPECT_EQ(slots->Find(9), nullptr);
    EXPECT_EQ(headlook->GetSecondTarget(), nullptr);
    BoolMessage on(MsgType::EnableAttentionModel, true);
    messages.Send(&on);
    Frame();
    EXPECT_EQ(slots->Find(9), ball);
}

// The target at 90 degrees stays the target but is not looked at beyond 60 degrees.
TEST_F(AttentionControllerTest, TrackingStopsOutsideTheMaximumAngle) {
    Build();
    PerceptionInfo* player = Record("Player", 23, 3, 0);
    // inFrontValue is the cosine of the angle to the target: 0 is 90 degrees, and the limit of 60
    // degrees becomes 0.5. The later 0.6 lies inside that limit.
    player->inFrontValue = 0.0f;
    // The record is put into its slot by hand and has no interest bit, yet it becomes the target
    // in slot 26.
    slots->Set(23, player);
    IntMessage angle(MsgType::SetMaxAttentionTargetTrackingAngle, 60);
    SendOwner(angle);
    EXPECT_NEAR(attention->GetMaxTrackingCos(), 0.5f, 1e-5f);
    Frame();
    EXPECT_EQ(slots->Find(26), player);
    EXPECT_EQ(headlook->GetSecondTarget(), nullptr);
    player->inFrontValue = 0.6f;
    player->speed = 1.0f;
    Frame();
    EXPECT_EQ(headlook->GetSecondTarget(), player->entity.Get());
    EXPECT_TRUE(headlook->GetSecondFlag());
}

TEST_F(AttentionControllerTest, ThePreferredHeadlookStackPopsToNone) {
    Build();
    // Popping an empty stack must do no harm: the type stays 31, which stands for none. The extra
    // pop at the end checks the same after real use.
    KRMessage pop(MsgType::PopPreferredHeadlookType);
    SendOwner(pop);
    EXPECT_EQ(attention->GetPreferredHeadlookType(), 31);
    InterestTypeMessage push(MsgType::SetPreferredHeadlookType, 10);
    SendOwner(push);
    InterestTypeMessage push2(MsgType::SetPreferredHeadlookType, 9);
    SendOwner(push2);
    EXPECT_EQ(attention->GetPreferredHeadlookType(), 9);
    SendOwner(pop);
    EXPECT_EQ(attention->GetPreferredHeadlookType(), 10);
    SendOwner(pop);
    SendOwner(pop);
    EXPECT_EQ(attention->GetPreferredHeadlookType(), 31);
}

TEST_F(AttentionControllerTest, ForcingASlotInterruptsTheDestinationsRecord) {
    Build();
    PerceptionInfo* point = Record("Point", 18, 1, 0);
    point->partOfMyInteraction = true;
    slots->Set(3, point);
    slots->Set(5, point);
    Heard interrupts(&messages, 1, MsgType::InterruptEntityInteraction);
    auto force = [&](int32_t source, int32_t destination) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetInt(*payload, StringToken("SourceSlotType"), source);
        KRPropertyMap::SetInt(*payload, StringToken("DestinationSlotType"), destination);
        KRPropertyMapMessage message(MsgType::ForcePerceptionSlotIntoPerceptionSlot, payload.Get());
        SendOwner(message);
    };
    // Both slots hold the same record, so there is nothing to move and the running interaction
    // must not be interrupted.
    force(3, 5);
    EXPECT_EQ(slots->Find(5), point);
    EXPECT_EQ(interrupts.count, 0);
    PerceptionReports reports;
    // 40 is no slot. The request is reported and dropped before the destination is touched.
    force(40, 5);
    EXPECT_EQ(slots->Find(5), point);
    EXPECT_EQ(reports.lines.size(), 1u);
    // Slot 4 is empty, and forcing it empties the destination too. The record there was part of
    // the owner's interaction, so that is interrupted once and the flag is cleared.
    force(4, 5);
    EXPECT_EQ(slots->Find(5), nullptr);
    EXPECT_EQ(interrupts.count, 1);
    EXPECT_FALSE(point->partOfMyInteraction);
}

TEST_F(AttentionControllerTest, RecordsBecomeVisibleAfterTheirDelay) {
    Build();
    PerceptionInfo* late = Record("Late", 9, 0, 0);
    late->InterestBits = 1u << 8;
    late->VisibilityDelay = 2.0f;
    late->Age = 1.0f;
    EXPECT_FALSE(attention->AcceptsRecord(9, *late));
    // The delay holds back the record's own category 9, but not the ambient category 8, which it
    // enters by its interest bit.
    EXPECT_TRUE(attention->AcceptsRecord(8, *late));
    // An age equal to the delay is enough.
    late->Age = 2.0f;
    EXPECT_TRUE(attention->AcceptsRecord(9, *late));
    // A record of type 31, none, is refused even with its interest bit set.
    late->type = 31;
    EXPECT_FALSE(attention->AcceptsRecord(8, *late));
}

TEST_F(AttentionControllerTest, TypeListsFilterSocialAndAmbient) {
    Build();
    PerceptionInfo* animal = Record("Elder", 10, 0, 2);
    animal->InterestBits = 1u << 8;
    KRIntrusivePointer<KRPropertyMap> entry(new KRPropertyMap());
    KRPropertyMap::SetInt(*entry, StringToken("PerceptionInfoType"), 10);
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetObject(*payload, StringToken("PerceptionInfoTypeList"),
                             MapList({entry}).Get());
    KRPropertyMapMessage exclude(MsgType::AddExcludedAttentionTypes, payload.Get());
    SendOwner(exclude);
    EXPECT_FALSE(attention->AcceptsRecord(8, *animal));
    KRMessage clear(MsgType::ClearExcludedAttentionTypes);
    SendOwner(clear);
    EXPECT_TRUE(attention->AcceptsRecord(8, *animal));
    // The player's interaction leaves type 10 as the one required type. Required types work as a
    // list of what is let in, so the same record is refused once its type becomes 6.
    EntityHandleMessage playing(MsgType::PlayerIsInteractingWithEntity, animal->entity);
    messages.Send(&playing);
    EXPECT_EQ(attention->GetRequiredTypes(), std::vector<int32_t>{10});
    animal->type = 6;
    EXPECT_FALSE(attention->AcceptsRecord(8, *animal));
}

// Types listed by themselves count in either form data writes them in: an int, or the
// perception type by its name.
TEST_F(AttentionControllerTest, TypeListsTakeTypesAsIntsOrByName) {
    Build();
    // This list is message payload and hides the fixture's record list of the same name.
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    list->AppendValue(KRPropertyType::Int, KRPropertyValueRef::Make(new IntPropertyValue(6)));
    list->AppendValue(
        KRPropertyType::ePerceptionInfoType,
        KRPropertyValueRef::Make(new EnumPropertyValue<KRPropertyType::ePerceptionInfoType>(10)));
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetObject(*payload, StringToken("PerceptionInfoTypeList"), list.Get());
    KRPropertyMapMessage require(MsgType::AddRequiredAttentionTypes, payload.Get());
    SendOwner(require);
    EXPECT_EQ(attention->GetRequiredTypes(), (std::vector<int32_t>{6, 10}));
    // The payload that added the types also removes them, so both forms must be read alike in both
    // directions.
    KRPropertyMapMessage release(MsgType::RemoveRequiredAttentionTypes, payload.Get());
    SendOwner(release);
    EXPECT_TRUE(attention->GetRequiredTypes().empty());
}

// The point of interest is whatever slot 24 holds when the category is scored.
TEST_F(AttentionControllerTest, FleePointsSeeALaterPointOfInterest) {
    Build();
    PerceptionInfo* near = Record("Near", 11, 2, 0);
    PerceptionInfo* far = Record("Far", 11, -16, 0);
    near->reachable = far->reachable = true;
    Frame();
    EXPECT_EQ(slots->Find(11), far);
    PerceptionInfo* threat = Record("Threat", 24, -5, 0);
    // Setting the slot by hand puts the threat in place before the frame scores category 11. Far
    // then lies on the threat's side and loses to Near, although it won the frame before.
    slots->Set(24, threat);
    Frame();
    EXPECT_EQ(slots->Find(11), near);
}

// An animal no longer attended hears so; the perception list forgets a record before it goes.
// Interrupting the destination's interaction may take entities out of the world at once, and
// their records with them: neither the interrupted record nor a dropped source is used again.
TEST_F(AttentionControllerTest, ForcingASlotSurvivesTheInterruptionDroppingRecords) {
    class DropOnInterrupt final : public KRUListener {
    public:
        DropOnInterrupt(KRMessageManager* messages, AttentionController& attention,
                        PerceptionSlotTable& slots,
                        std::vector<std::unique_ptr<PerceptionInfo>>& records, size_t index)
            : KRUListener(messages), m_attention(attention), m_slots(slots), m_records(records),
              m_index(index) {
            messages->Subscribe(MsgType::InterruptEntityInteraction, this);
        }
        // Mimics an entity leaving the world in the middle of the force request. Controller and
        // slot table must let go of the record before reset destroys it. The vector keeps its
        // length, so the other record's index does not shift.
        void OnMessage(KRMessage*) override {
            PerceptionInfo* record = m_records[m_index].get();
            m_attention.ForgetRecord(record);
            m_slots.Forget(record);
            m_records[m_index].reset();
        }

    private:
        AttentionController& m_attention;
        PerceptionSlotTable& m_slots;
        std::vector<std::unique_ptr<PerceptionInfo>>& m_records;
        size_t m_index;
    };
    Build();
    // Index 0 destroys the interrupted Point: Toy still moves into slot 5 and stays in slot 3.
    // Index 1 destroys Toy, the source, and both slots end up empty.
    for (const size_t dropped : {0u, 1u}) {
        records.clear();
        list.clear();
        PerceptionInfo* point = Record("Point", 18, 1, 0);
        PerceptionInfo* toy = Record("Toy", 6, 2, 0);
        point->partOfMyInteraction = true;
        slots->Set(3, toy);
        slots->Set(5, point);
        DropOnInterrupt drop(&messages, *attention, *slots, records, dropped);
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetInt(*payload, StringToken("SourceSlotType"), 3);
        KRPropertyMap::SetInt(*payload, StringToken("DestinationSlotType"), 5);
        KRPropertyMapMessage message(MsgType::ForcePerceptionSlotIntoPerceptionSlot, payload.Get());
        SendOwner(message);
        EXPECT_EQ(slots->Find(5), dropped == 0 ? toy : nullptr) << dropped;
        EXPECT_EQ(slots->Find(3), dropped == 0 ? toy : nullptr) << dropped;
    }
}

TEST_F(AttentionControllerTest, ADroppedAnimalHearsItAndGoneRecordsAreForgotten) {
    Build();
    PerceptionInfo* elder = Record("Elder", 10, 0, 2);
    elder->InterestBits = 1u << 8;
    Frame();
    ASSERT_EQ(slots->Find(26), elder);
    Heard notLooking(&messages, static_cast<int32_t>(elder->entity.GetId()),
                     MsgType::EntityNotLookingAtMe);
    // Forgetting comes before the record is destroyed two lines on. The elder was the target, but
    // a forgotten record is not told that it lost the attention, hence the count of 0.
    attention->ForgetRecord(elder);
    list.clear();
    records.clear();
    PerceptionInfo* toy = Record("Toy", 6, 0, 3);
    toy->InterestBits = 1u << 8;
    Frame();
    EXPECT_EQ(slots->Find(26), toy);
    EXPECT_EQ(notLooking.count, 0);
    PerceptionInfo* other = Record("Other", 10, 0, 1);
    other->InterestBits = 1u << 8;
    other->PreferenceWeight = 10.0f;
    Frame();
    ASSERT_EQ(slots->Find(26), other);
    Heard told(&messages, static_cast<int32_t>(other->entity.GetId()),
               MsgType::EntityNotLookingAtMe);
    // Without its bit Other is no candidate any more, and being an animal it is told so. Toy still
    // has its bit but is not taken back: it was dropped one frame earlier, which leaves a negative
    // AttentionTime.
    other->InterestBits = 0;
    Frame();
    EXPECT_EQ(slots->Find(26), nullptr);
    EXPECT_EQ(told.count, 1);
    EXPECT_EQ(log.lines.back(), "attention Otter -> none");
}

} // namespace

namespace {

// A play mode's scale sets the exhibit distance; one that is no distance is refused.
TEST_F(AttentionControllerTest, OnlyAPositiveExhibitScaleIsTaken) {
    Build();
    PerceptionReports reports;
    // The valid scale comes first because the refused ones must leave its 12 in place. Each of the
    // other four adds one report.
    const std::pair<float, float> cases[] = {
        {12.0f, 12.0f}, {0.0f, 12.0f}, {-3.0f, 12.0f}, {NAN, 12.0f}, {INFINITY, 12.0f}};
    for (const auto& [scale, want] : cases) {
        KRIntrusivePointer<Entity> setting = MakeEntity("Setting", 900);
        KRPropertyMap::SetFloat(*setting, StringToken("ExhibitDistanceScale"), scale);
        EntityHandleMessage changed(MsgType::SettingPlayModeChanged,
                                    EntityHandle(setting.Get(), nullptr));
        messages.Send(&changed);
        EXPECT_EQ(attention->GetExhibitDistance(), want) << scale;
    }
    EXPECT_EQ(reports.lines.size(), 4u);

    // The setting's play modes announce the mode with the mode's own map.
    KRIntrusivePointer<KRPropertyMap> mode(new KRPropertyMap());
    KRPropertyMap::SetFloat(*mode, StringToken("ExhibitDistanceScale"), 7.5f);
    // The same message type arrives here with a property map instead of an entity handle, so a
    // receiver has to tell the two payloads apart.
    KRPropertyMapMessage announced(MsgType::SettingPlayModeChanged, mode.Get());
    messages.Send(&announced);
    EXPECT_EQ(attention->GetExhibitDistance(), 7.5f);
}

} // namespace
