/*
 * Decides which perceived record an entity attends to and which one its head follows. Update
 * scores the records for a slice of the categories, commits each category's best to the slot
 * table, then keeps or replaces the record in the attention slot and hands a look target to the
 * headlook. Messages change the filters, the tracking limits and the preferred type that later
 * updates read. Bare record pointers stay in m_best and the slots between updates, so a record has
 * to go through ForgetRecord before it is destroyed.
 */
#include "ai/attention/AttentionController.h"

#include "ai/perception/PerceptionSlotTable.h"
#include "core/util/FrameClock.h"
#include "core/util/IRandomGenerator.h"
#include "messages/AnimalMessages.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "properties/xml/EnumPropertyXml.h"
#include "world/Entity.h"
#include "world/EntityWorldServices.h"
#include "world/HeadlookInfo.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace rule_description;

namespace {

AMV_RULE_KEY(FirstEntityKey, "FirstEntity")
AMV_RULE_KEY(SecondEntityKey, "SecondEntity")
AMV_RULE_KEY(InteractionTypeKey, "EntityInteractionType")
AMV_RULE_KEY(TypeListKey, "PerceptionInfoTypeList")
AMV_RULE_KEY(TypeKey, "PerceptionInfoType")
AMV_RULE_KEY(SourceSlotKey, "SourceSlotType")
AMV_RULE_KEY(DestinationSlotKey, "DestinationSlotType")
AMV_RULE_KEY(ExhibitScaleKey, "ExhibitDistanceScale")
AMV_RULE_KEY(ChangeDelayKey, "changeAttentionTargetMaxDelay")
AMV_RULE_KEY(MeanAttentionKey, "MeanAttentionTime")
AMV_RULE_KEY(AttentionDeltaKey, "AttentionTimeDelta")
AMV_RULE_KEY(TopNeedKey, "TopNeed")

// The scorer of each category; -1: none.
constexpr int32_t kCategoryScorer[AttentionController::kCategoryCount] = {
    7, 1, 2, 10, 16, 1, 2, 3, 4, 0, 5, 6, 0, 8, 11, 12, 13, -1, 15, 14, 0, 17, 18};

// Some of these are scored categories, some are slots looked up by number, and kAnimal is compared
// with record types.
constexpr int32_t kAmbient = 8;
constexpr int32_t kFleePoint = 11;
constexpr int32_t kNeedSatisfying = 21;
constexpr int32_t kPointOfInterest = 24;
constexpr int32_t kMoveTarget = 25;
constexpr int32_t kPlayer = 23;
constexpr int32_t kAnimal = 10;
constexpr float kMovingSpeed = 0.0055f;

// Subscribing and sending both narrow the id through this function, so a message sent to an entity
// matches that entity's own subscription.
int32_t TargetOf(const EntityHandle& entity) {
    return static_cast<int32_t>(entity.GetId());
}

// A perception type named in a list element: a map's "PerceptionInfoType" or a bare number.
bool ListedType(const KRPropertyValueRef* holder, int32_t& out) {
    // A result of false leaves out untouched and makes the caller skip the element.
    if (const IKRPropertyContainer* map = HeldMap(holder)) {
        if (!Has(*map, TypeKey())) {
            return false;
        }
        out = ReadInt(*map, TypeKey(), kPerceptionInfoNone);
        return true;
    }
    // An int, or a type written by its name (an "ePerceptionInfoType" value).
    const int32_t* number =
        PayloadAs<IntPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr);
    if (number == nullptr) {
        return false;
    }
    out = *number;
    return true;
}

std::string ShortTypeName(int32_t type) {
    const StringToken name = EnumNameByValue(type, GetPerceptionInfoTypeTable());
    // A type that the table does not name is shown as its number.
    std::string text = name.IsEmpty() ? std::to_string(type) : name.CStr();
    static const std::string prefix = "ePerceptionInfo_";
    // Searching backwards from position 0 can match only at the start, so "ePerceptionInfo_X"
    // becomes "X" and other names stay whole.
    if (text.rfind(prefix, 0) == 0) {
        text.erase(0, prefix.size());
    }
    return text;
}

} // namespace

AttentionController::AttentionController(const Services& services)
    : KRUListener(services.messages), m_messages(services.messages),
      m_registry(services.interactions, services.clock, services.aiTable), m_owner(services.owner),
      m_clock(services.clock), m_table(services.aiTable), m_slots(services.slots),
      m_behavior(services.behavior), m_headlook(services.headlook),
      m_interaction(new KRPropertyMap()), m_random(services.random), m_log(services.log) {
    // This one map serves all interaction messages: the first entity stays the owner, while
    // SendInteractionMessage overwrites the second entity and the type.
    KRPropertyMap::SetEntityHandle(*m_interaction, FirstEntityKey(), m_owner);
    KRPropertyMap::SetEntityHandle(*m_interaction, SecondEntityKey(), EntityHandle());
    KRPropertyMap::SetInt(*m_interaction, InteractionTypeKey(), 6);

    m_preferredStack.reserve(10);
    // What is set here stays for the controller's life. ScoreCategory fills in the category, the
    // point of interest and the fields for each record.
    m_context.Owner = m_owner;
    m_context.BehaviourState = m_behavior.Get();
    m_context.Slots = m_slots.Get();
    m_context.PointTest = services.pointTest;
    m_context.Table = m_table.Get();
    m_context.Random = m_random;
    m_context.Clock = m_clock;
    // Passed as a pointer, so a scale that arrives later with SettingPlayModeChanged reaches the
    // scorers without building them again.
    m_context.ExhibitDistance = &m_exhibitDistance;

    // -1 means that the record holding the slot has not been scored, which CommitCategories tells
    // apart from a real score.
    m_current.assign(kCategoryCount, -1.0f);
    m_bestScore.assign(kCategoryCount, 0.0f);
    m_best.assign(kCategoryCount, nullptr);
    m_scorers.resize(kCategoryCount);
    for (int32_t i = 0; i < kCategoryCount; ++i) {
        // A category without a scorer keeps a null entry, and ScoreCategory then leaves it without
        // a best record.
        if (kCategoryScorer[i] >= 0) {
            m_scorers[Index(i)] = m_registry.Create(kCategoryScorer[i]);
        }
    }

    if (m_messages == nullptr) {
        return;
    }
    // The first group is subscribed under the owner's own id, the second without a target.
    const int32_t target = TargetOf(m_owner);
    for (int32_t type :
         {MsgType::EnableAttentionTargetTracking, MsgType::SetMaxAttentionTargetTrackingAngle,
          MsgType::StartLookingAtTarget, MsgType::LookAtPlayer, MsgType::ClearHeadlook,
          MsgType::AddRequiredAttentionTypes, MsgType::RemoveRequiredAttentionTypes,
          MsgType::ClearRequiredAttentionTypes, MsgType::AddExcludedAttentionTypes,
          MsgType::RemoveExcludedAttentionTypes, MsgType::ClearExcludedAttentionTypes,
          MsgType::SetPreferredHeadlookType, MsgType::PopPreferredHeadlookType,
          MsgType::ForcePerceptionSlotIntoPerceptionSlot, MsgType::TopNeedIsCritical}) {
        m_messages->SubscribeTarget(target, type, this);
    }
    for (int32_t type : {MsgType::PlayerIsInteractingWithEntity, MsgType::EnableAttentionModel,
                         MsgType::EntityAddedToWorld, MsgType::EntityRemovedFromWorld,
                         MsgType::SettingPlayModeChanged, MsgType::WorldWasTouched}) {
        m_messages->Subscribe(type, this);
    }
}

AttentionController::~AttentionController() = default;

float AttentionController::Now() const {
    return m_clock != nullptr ? m_clock->GetTime() : 0.0f;
}

float AttentionController::Delta() const {
    // Without a clock no time passes: attention time does not grow and the change timer does not
    // run down.
    return m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
}

float AttentionController::Unit() const {
    // Without a generator the middle value makes the outcome fixed; an attention span, for
    // example, is then exactly the mean.
    return m_random != nullptr ? m_random->RandomUnit() : 0.5f;
}

void AttentionController::Update(const std::vector<PerceptionInfo*>& records,
                                 const bool* updateTypes) {
    // With the model off, scores, slots and the headlook's second target are no longer refreshed
    // from here and keep their last state.
    if (!m_modelEnabled) {
        return;
    }
    UpdateCategories(records, updateTypes);
    UpdateAttentionTarget();
}

bool AttentionController::PassesTypeFilter(const PerceptionInfo& record) const {
    if (record.type == kPerceptionInfoNone) {
        return false;
    }
    // An empty required list lets each type through. Exclusion is the stronger of the two: with
    // type 10 both required and excluded, a record of type 10 fails.
    if (!m_required.empty() &&
        std::find(m_required.begin(), m_required.end(), record.type) == m_required.end()) {
        return false;
    }
    return std::find(m_excluded.begin(), m_excluded.end(), record.type) == m_excluded.end();
}

bool AttentionController::AcceptsRecord(int32_t category, const PerceptionInfo& record) const {
    // With a delay of 2, a record aged 1.5 is refused and one aged 2 goes on to the tests below.
    // The ambient category does not wait.
    if (category != kAmbient && record.VisibilityDelay > record.Age) {
        return false;
    }
    switch (category) {
    case 0:
        return record.type == 2 || record.type == 3 || record.type == 6;
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
        return record.HasInterest(category);
    case 4:
    case 22:
        return record.type == kPerceptionInfoPerformancePoint;
    case 7:
    case 8:
        // Only these two categories use the required and excluded lists. The best of category 8
        // becomes the attention candidate, which is how the lists steer attention.
        return record.HasInterest(category) && PassesTypeFilter(record);
    // The need is read from the table for each record, so a change takes effect at the next
    // scoring; without a table nothing is accepted.
    case 21:
        return record.type == kPerceptionInfoPerformancePoint && m_table &&
               record.NeedSatisfied == ReadInt(*m_table, TopNeedKey(), 0);
    default:
        // From 9 to 20 the category number is itself the record type: category 10 takes records of
        // type 10.
        return category >= 9 && category <= 20 && record.type == category;
    }
}

void AttentionController::ScoreCategory(int32_t category,
                                        const std::vector<PerceptionInfo*>& records) {
    const size_t i = Index(category);
    // Reset ahead of the return below, so a category with no scorer or no accepted record ends
    // with a null best and not a stale one.
    m_current[i] = -1.0f;
    m_bestScore[i] = 0.0f;
    m_best[i] = nullptr;
    m_context.Category = category;
    // Read at each pass: whatever fills the point of interest does so after we were built.
    m_context.PointOfInterest = m_slots ? m_slots->Find(kPointOfInterest) : nullptr;
    InterestScorer* scorer = m_scorers[i].get();
    if (scorer == nullptr) {
        return;
    }
    PerceptionInfo* slotCurrent = m_slots ? m_slots->Find(category) : nullptr;
    for (PerceptionInfo* record : records) {
        if (record == nullptr || record->entity.GetId() == m_owner.GetId() ||
            !AcceptsRecord(category, *record)) {
            continue;
        }
        m_context.Record = record;
        // The scorer sees the best record found so far, so this field depends on the order of the
        // records.
        m_context.CategoryBest = m_best[i];
        m_context.SlotCurrent = slotCurrent;
        const float score = scorer->WeightedScore(m_context);
        if (record == slotCurrent) {
            m_current[i] = score;
        }
        // The best starts at 0 and must be exceeded, so a score of 0 or less does not win, and in
        // a tie the earlier record stays.
        if (score > m_bestScore[i]) {
            m_bestScore[i] = score;
            m_best[i] = record;
        }
    }
    // The context outlives this call, so pointers to records that may soon be dropped are taken
    // out of it.
    m_context.Record = nullptr;
    m_context.CategoryBest = nullptr;
    m_context.SlotCurrent = nullptr;
}

void AttentionController::UpdateCategories(const std::vector<PerceptionInfo*>& records,
                                           const bool* updateTypes) {
    // The division rounds down and the last slice takes the rest. For example, 23 categories over
    // 4 frames would give a width of 5 and the slices 0-4, 5-9, 10-14 and 15-22.
    const uint32_t width = kCategoryCount / kFramesPerPass;
    const uint32_t begin = m_passFrame * width;
    const uint32_t end = m_passFrame == kFramesPerPass - 1
                             ? kCategoryCount
                             : std::min<uint32_t>(begin + width, kCategoryCount);
    for (int32_t i = 0; i < kCategoryCount; ++i) {
        const uint32_t u = static_cast<uint32_t>(i);
        // updateTypes can hold back only categories from 9 up, and a null pointer holds back none.
        const bool inSlice =
            u >= begin && u < end && (i < 9 || updateTypes == nullptr || updateTypes[i]);
        // The preferred category is scored on each update because the headlook follows its slot
        // directly. Like a full rescore, it passes over both the slice and updateTypes.
        if (inSlice || i == m_preferred || m_rescoreAll) {
            ScoreCategory(i, records);
        }
    }
    m_passFrame = m_passFrame + 1 >= kFramesPerPass ? 0 : m_passFrame + 1;
    m_rescoreAll = false;
}

// Goes over all categories, including those not scored this time, whose earlier results are still
// in m_best. Returns the candidate for attention, which may be null.
PerceptionInfo* AttentionController::CommitCategories() {
    if (!m_slots) {
        return nullptr;
    }
    for (int32_t i = 0; i < kCategoryCount; ++i) {
        const size_t n = Index(i);
        PerceptionInfo* best = m_best[n];
        PerceptionInfo* held = m_slots->Find(i);
        // Keeps the holder unless the rival is at least 1 percent better, so near-equal records do
        // not swap back and forth. Against a holder at 1.0, a best of 1.005 changes nothing and
        // one of 1.02 takes the slot. A holder that was not scored stands at -1 and is replaced at
        // once.
        if (best != nullptr && held != nullptr && held != best && m_current[n] >= 0.0f &&
            (m_bestScore[n] - m_current[n]) / m_current[n] < 0.01f) {
            continue;
        }
        // The flee point keeps its holder when no record scores; the other categories have their
        // slot emptied in that case.
        if (i == kFleePoint && best == nullptr) {
            continue;
        }
        if (held != best) {
            if (held != nullptr) {
                // -1 marks a record that has lost its slot, and 0 is set on the one that has just
                // entered.
                held->SlotTime = -1.0f;
            }
            m_slots->Set(i, best);
            if (best != nullptr) {
                best->SlotTime = 0.0f;
            }
        }
    }
    // The ambient winner is preferred, and whatever the player slot holds stands in when there is
    // none.
    PerceptionInfo* ambient = m_best[Index(kAmbient)];
    return ambient != nullptr ? ambient : m_slots->Find(kPlayer);
}

void AttentionController::UpdateAttentionTarget() {
    if (!m_slots) {
        return;
    }
    PerceptionInfo* target = m_slots->Find(kAttentionSlot);
    PerceptionInfo* candidate = CommitCategories();
    // A target that is engaged or part of the owner's interaction is not given up. Naming it the
    // candidate makes the tests below see no change.
    if (target != nullptr && (target->partOfMyInteraction || target->engaged)) {
        candidate = target;
    }
    const float dt = Delta();
    // A change of target waits for a random delay. With a maximum of 1.0 and a draw of 0.5 the
    // timer starts at 0.5, and at 0.25 seconds per update the second update after that reaches 0
    // and switches. The timer keeps running if the candidate goes back to the present target
    // meanwhile, so a later change may wait only for the remainder.
    if (m_changeTimer >= 0.0f) {
        m_changeTimer -= dt;
    } else if (target != nullptr && target != candidate) {
        const float delay = m_table ? ReadFloat(*m_table, ChangeDelayKey(), 1.0f) : 1.0f;
        m_changeTimer = delay * Unit();
    }
    // With no target there is nothing to hold on to, so the candidate is taken without a delay,
    // even if it is null.
    if (target == nullptr || (target != candidate && m_changeTimer <= 0.0f)) {
        SetAttentionTarget(candidate);
    } else {
        target->AttentionTime += dt;
    }
    // The slot is read again because the target fetched at the top may have been replaced by now.
    UpdateHeadlook(m_slots->Find(kAttentionSlot));
}

// Uses m_slots without a check, so the caller has to make sure it is set, as UpdateAttentionTarget
// does.
void AttentionController::SetAttentionTarget(PerceptionInfo* record) {
    PerceptionInfo* old = m_slots->Find(kAttentionSlot);
    // The slot changes first, so a handler of the notice below already finds the new target in it.
    m_slots->Set(kAttentionSlot, record);
    if (old != nullptr && old != record) {
        old->IsAttentionTarget = false;
        // Draws from 0 to 1 give a time from -10 to -6, 0.5 giving -8. That puts the old target
        // below the 0 at which a new one starts.
        old->AttentionTime = 4.0f * Unit() - 10.0f;
        old->AttentionSpan = -1.0f;
        if (old->type == kAnimal && m_messages != nullptr && old->entity.GetId() != 0) {
            EntityHandleMessage notice(MsgType::EntityNotLookingAtMe, m_owner);
            m_messages->SendToTarget(TargetOf(old->entity), &notice);
        }
    }
    if (record != nullptr) {
        const float mean = m_table ? ReadFloat(*m_table, MeanAttentionKey(), 5.0f) : 5.0f;
        const float delta = m_table ? ReadFloat(*m_table, AttentionDeltaKey(), 2.0f) : 2.0f;
        record->AttentionTime = 0.0f;
        record->IsAttentionTarget = true;
        // With the defaults 5 and 2 the span lies between 3 and 7: a draw of 0 gives 7, one of 0.5
        // gives 5 and one of 1 gives 3.
        record->AttentionSpan = mean + delta * (1.0f - 2.0f * Unit());
    }
    // Setting the same record again restarts its time and span but writes no line.
    if (old != record) {
        LogTarget(record);
    }
}

void AttentionController::LogTarget(const PerceptionInfo* record) {
    Entity* self = m_owner.Get();
    if (m_log == nullptr || self == nullptr) {
        return;
    }
    std::string line = std::string("attention ") + self->GetName().CStr() + " -> ";
    Entity* entity = record != nullptr ? record->entity.Get() : nullptr;
    // A record whose entity no longer resolves is logged as "none", just like no record at all.
    if (entity == nullptr) {
        line += "none";
    } else {
        line += std::string(entity->GetName().CStr()) + " (" + ShortTypeName(record->type) + ")";
    }
    m_log->Line(line.c_str());
}

void AttentionController::UpdateHeadlook(PerceptionInfo* target) {
    if (!m_headlook) {
        return;
    }
    PerceptionInfo* look = nullptr;
    // A record in the preferred slot takes precedence, even when it lies outside the tracking
    // angle: the attention target is then not tried in its place. The attention target is used
    // only while tracking is on and the preferred slot is empty.
    PerceptionInfo* preferred = m_preferred != kNoType ? m_slots->Find(m_preferred) : nullptr;
    if (preferred != nullptr) {
        // The limit is stored as a cosine, so a larger value means closer to the front: for 60
        // degrees the record needs at least about 0.5.
        look = preferred->inFrontValue >= m_maxTrackingCos ? preferred : nullptr;
    } else if (m_tracking) {
        look = target != nullptr && target->inFrontValue >= m_maxTrackingCos ? target : nullptr;
    }
    // With tracking off, the move target fills the gap, and no angle is tested for it.
    if (!m_tracking && look == nullptr) {
        look = m_slots->Find(kMoveTarget);
    }
    if (look == nullptr) {
        m_headlook->SetSecondTarget(nullptr);
        m_headlook->SetSecondFlag(false);
    } else {
        m_headlook->SetSecondTarget(look->entity.Get());
        m_headlook->SetSecondFlag(look->speed > kMovingSpeed);
    }
}

// CommitCategories writes through the pointers in m_best and the slots, including those of
// categories not scored again yet, so a record left in either place would be used after its end.
void AttentionController::ForgetRecord(const PerceptionInfo* record) {
    if (record == nullptr) {
        return;
    }
    for (PerceptionInfo*& best : m_best) {
        if (best == record) {
            best = nullptr;
        }
    }
    if (m_slots) {
        m_slots->Forget(record);
    }
}

// Engagement ends in either case, but the interruption is announced only for a record that was
// part of the owner's interaction. After the call the caller has to reckon with the record being
// gone, as ForceSlot does.
void AttentionController::InterruptInteraction(PerceptionInfo& record) {
    record.SetEngaged(false, Now());
    if (record.partOfMyInteraction) {
        // Cleared first: the interruption's handlers may drop the record.
        record.partOfMyInteraction = false;
        SendInteractionMessage(MsgType::InterruptEntityInteraction, record, 6);
    }
}

void AttentionController::SendInteractionMessage(int32_t typeId, PerceptionInfo& record,
                                                 int32_t kind) {
    if (m_messages == nullptr || m_owner.Get() == nullptr) {
        return;
    }
    // Each send overwrites the same map, so its contents describe this message only until the next
    // one.
    KRPropertyMap::SetEntityHandle(*m_interaction, SecondEntityKey(), record.entity);
    KRPropertyMap::SetInt(*m_interaction, InteractionTypeKey(), kind);
    KRPropertyMapMessage message(typeId, m_interaction.Get());
    m_messages->Send(&message);
}

void AttentionController::ChangeTypes(std::vector<int32_t>& types, KRMessage& message, bool add) {
    if (!message.IsPropertyMapMessage()) {
        return;
    }
    KRPropertyMap* payload = static_cast<KRPropertyMapMessage&>(message).GetPayload();
    KRIntrusivePointer<KRPropertyVector> list =
        payload != nullptr ? ReadVector(*payload, TypeListKey()) : nullptr;
    if (!list) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        int32_t type = 0;
        if (!ListedType(list->HolderAt(i), type)) {
            continue;
        }
        // A type is listed at most once, so a single removal takes it out however often it was
        // added.
        const auto it = std::find(types.begin(), types.end(), type);
        if (add && it == types.end()) {
            types.push_back(type);
        } else if (!add && it != types.end()) {
            types.erase(it);
        }
    }
}

void AttentionController::ForceSlot(KRMessage& message) {
    if (!m_slots || !message.IsPropertyMapMessage()) {
        return;
    }
    KRPropertyMap* payload = static_cast<KRPropertyMapMessage&>(message).GetPayload();
    const int32_t source =
        payload != nullptr ? ReadInt(*payload, SourceSlotKey(), kNoType) : kNoType;
    const int32_t destination =
        payload != nullptr ? ReadInt(*payload, DestinationSlotKey(), kNoType) : kNoType;
    if (!PerceptionSlotTable::InRange(source) || !PerceptionSlotTable::InRange(destination)) {
        ReportPropertyError("ForcePerceptionSlotIntoPerceptionSlot: slot %d or %d is out of "
                            "range 0 to 31; ignored",
                            source, destination);
        return;
    }
    PerceptionInfo* from = m_slots->Find(source);
    PerceptionInfo* to = m_slots->Find(destination);
    // The same record in both slots, or two empty slots, leaves nothing to move and nobody to
    // interrupt.
    if (from == to) {
        return;
    }
    if (to != nullptr) {
        InterruptInteraction(*to);
        // The interruption's handlers may have dropped records and emptied their slots.
        from = m_slots->Find(source);
    }
    // The source slot is not cleared here, and an empty source empties the destination.
    m_slots->Set(destination, from);
}

void AttentionController::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::EnableAttentionTargetTracking) {
        // A message of another class makes the cast null and leaves the present setting as it is.
        if (auto* flag = dynamic_cast<BoolMessage*>(message)) {
            m_tracking = flag->GetValue();
        }
    } else if (type == MsgType::SetMaxAttentionTargetTrackingAngle) {
        if (auto* degrees = dynamic_cast<IntMessage*>(message)) {
            // Converts degrees to radians and keeps the cosine: 60 gives about 0.5, 90 about 0 and
            // 180 about -1, which lets through targets behind as well.
            m_maxTrackingCos = std::cos(static_cast<float>(degrees->GetValue()) * 0.0174533f);
        }
    } else if (type == MsgType::PlayerIsInteractingWithEntity) {
        // While the player deals with an entity that resolves, the animal type is required. A null
        // or unresolved entity takes the requirement away again.
        auto* entity = dynamic_cast<EntityHandleMessage*>(message);
        const auto it = std::find(m_required.begin(), m_required.end(), kAnimal);
        if (entity != nullptr && entity->GetEntityHandle().Get() != nullptr) {
            if (it == m_required.end()) {
                m_required.push_back(kAnimal);
            }
        } else if (it != m_required.end()) {
            m_required.erase(it);
        }
    } else if (type == MsgType::EnableAttentionModel) {
        if (auto* flag = dynamic_cast<BoolMessage*>(message)) {
            m_modelEnabled = flag->GetValue();
        }
    } else if (type == MsgType::StartLookingAtTarget) {
        PerceptionInfo* target = m_slots ? m_slots->Find(kAttentionSlot) : nullptr;
        // Goes to a target of any type, whereas the opposite notice in SetAttentionTarget is sent
        // only to animals.
        if (target != nullptr && m_messages != nullptr && target->entity.GetId() != 0) {
            EntityHandleMessage notice(MsgType::EntityLookingAtMe, m_owner);
            m_messages->SendToTarget(TargetOf(target->entity), &notice);
        }
    } else if (type == MsgType::LookAtPlayer) {
        PerceptionInfo* camera = m_slots ? m_slots->Find(kPerceptionInfoCamera) : nullptr;
        if (camera != nullptr && m_headlook) {
            // This message and ClearHeadlook work through SetTarget, while UpdateHeadlook sets
            // only the second target.
            m_headlook->SetTarget(camera->entity);
        }
    } else if (type == MsgType::ClearHeadlook) {
        if (m_headlook) {
            m_headlook->SetTarget(EntityHandle());
        }
    } else if (type == MsgType::AddRequiredAttentionTypes) {
        ChangeTypes(m_required, *message, true);
    } else if (type == MsgType::RemoveRequiredAttentionTypes) {
        ChangeTypes(m_required, *message, false);
    } else if (type == MsgType::ClearRequiredAttentionTypes) {
        m_required.clear();
    } else if (type == MsgType::AddExcludedAttentionTypes) {
        ChangeTypes(m_excluded, *message, true);
    } else if (type == MsgType::RemoveExcludedAttentionTypes) {
        ChangeTypes(m_excluded, *message, false);
    } else if (type == MsgType::ClearExcludedAttentionTypes) {
        m_excluded.clear();
    } else if (type == MsgType::SetPreferredHeadlookType) {
        if (auto* interest = dynamic_cast<InterestTypeMessage*>(message)) {
            // Preferences nest: after 10 and then 12, one pop brings back 10 and the next gives
            // kNoType. Further pops leave it at that.
            m_preferredStack.push_back(interest->GetInterestType());
            m_preferred = m_preferredStack.back();
        }
    } else if (type == MsgType::PopPreferredHeadlookType) {
        if (!m_preferredStack.empty()) {
            m_preferredStack.pop_back();
        }
        m_preferred = m_preferredStack.empty() ? kNoType : m_preferredStack.back();
    } else if (type == MsgType::EntityAddedToWorld || type == MsgType::EntityRemovedFromWorld ||
               type == MsgType::WorldWasTouched) {
        // Only sets a mark, so several of these messages between two updates cost a single full
        // scoring.
        m_rescoreAll = true;
    } else if (type == MsgType::SettingPlayModeChanged) {
        // The setting's play modes send the mode's own map; an entity may carry the scale too.
        const IKRPropertyContainer* setting = nullptr;
        if (auto* entity = dynamic_cast<EntityHandleMessage*>(message)) {
            setting = entity->GetEntityHandle().Get();
        } else if (auto* mode = dynamic_cast<KRPropertyMapMessage*>(message)) {
            setting = mode->GetPayload();
        }
        float scale = 0.0f;
        if (setting != nullptr && HasVariableFloat(setting, ExhibitScaleKey(), scale)) {
            // Zero, negative, infinite and NaN scales are reported and the earlier distance stays
            // in use.
            if (std::isfinite(scale) && scale > 0.0f) {
                m_exhibitDistance = scale;
            } else {
                ReportPropertyError("ExhibitDistanceScale %g is not a positive distance; "
                                    "%g kept",
                                    static_cast<double>(scale),
                                    static_cast<double>(m_exhibitDistance));
            }
        }
    } else if (type == MsgType::ForcePerceptionSlotIntoPerceptionSlot) {
        ForceSlot(*message);
    } else if (type == MsgType::TopNeedIsCritical) {
        auto* flag = dynamic_cast<BoolMessage*>(message);
        PerceptionInfo* best = m_best[Index(kNeedSatisfying)];
        // Once the need is no longer critical, its record is dropped right away and not at the
        // category's next scoring. m_best has to be cleared along with the slot, or
        // CommitCategories would put the record back.
        if (flag != nullptr && !flag->GetValue() && best != nullptr) {
            best->SlotTime = -1.0f;
            m_best[Index(kNeedSatisfying)] = nullptr;
            // The slot may hold a different record, for instance one forced into it, and that one
            // is left alone.
            if (m_slots && m_slots->Find(kNeedSatisfying) == best) {
                m_slots->Set(kNeedSatisfying, nullptr);
            }
        }
    }
}
