/*
 * Keeps an animal's hunger, play and rest needs, and turns eating, play, sleep and petting into
 * changes of needs, trust and energy and into heart feedback. Create checks the variable table
 * before anything is built; after that the table holds the values that the trackers, the message
 * handlers and the choice of top need share. Messages drive the handlers, while Update steps the
 * trackers and reports when the top need crosses the critical level. Some messages only cache
 * facts about the food or toy at hand for later messages, so their order decides which reaction or
 * event is sent.
 */
#include "ai/needs/AnimalNeeds.h"

#include "ai/needs/FavoritesList.h"
#include "core/math/Matrix44.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "messages/SoundMessages.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"

#include <algorithm>
#include <cmath>
#include <new>

using namespace rule_description;

namespace {

// The needs' own values.
const StringToken kNeedsKeyHunger("HungerNeed");
const StringToken kNeedsKeyPlay("PlayNeed");
const StringToken kNeedsKeyRest("RestNeed");
// Used in two places with different numbering: the table stores the need's own constant, the
// behaviour component gets that need's personality number.
const StringToken kNeedsKeyTopNeed("TopNeed");
const StringToken kNeedsKeyTrust("Trust");
const StringToken kNeedsKeyEnergy("Energy");
const StringToken kNeedsKeyGUID("GUID");
// CreateTrackers writes the range-checked personality need here and AdjustNeed reads it back, so
// both work from the same number even when the animal's data was out of range.
const StringToken kNeedsKeyPriorityNeed("PersonalityPriorityNeed");
const StringToken kNeedsKeyPositive("personalityNeedAdjustPositiveMultiplier");
const StringToken kNeedsKeyNegative("personalityNeedAdjustNegativeMultiplier");
// Not among the required values: when it is missing, petting starts from 1 heart.
const StringToken kNeedsKeyPettingHearts("baselinePettingHearts");
const StringToken kNeedsKeyMagicMoment("InMagicMoment");
const StringToken kNeedsKeyBehavior("BehaviorComponent");
const StringToken kNeedsKeyPerception("PerceptionInfoContainer");

// Tuning.
const StringToken kNeedsKeyPrimaryBaseline("primaryNeedBaselineValue");
const StringToken kNeedsKeyPrimaryStart("primaryNeedStartingValue");
const StringToken kNeedsKeyPrimaryDelta("primaryNeedDelta");
const StringToken kNeedsKeySecondaryBaseline("secondaryNeedBaselineValue");
const StringToken kNeedsKeySecondaryStart("secondaryNeedStartingValue");
const StringToken kNeedsKeySecondaryDelta("secondaryNeedDelta");
const StringToken kNeedsKeyEatTrustMin("minHungerEatTrustIncrease");
const StringToken kNeedsKeyEatTrustMax("maxHungerEatTrustIncrease");
const StringToken kNeedsKeySleepRestDelta("sleepCycleCompleteRestNeedDelta");
const StringToken kNeedsKeySleepTrustMin("sleepCycleCompleteTrustIncreaseMin");
const StringToken kNeedsKeySleepTrustMax("sleepCycleCompleteTrustIncreaseMax");
const StringToken kNeedsKeySleepHeartsMin("sleepCycleCompleteHeartsIncreaseMin");
const StringToken kNeedsKeySleepHeartsMax("sleepCycleCompleteHeartsIncreaseMax");
const StringToken kNeedsKeySleepMinRest("sleepCycleCompleteMinRestNeedForTrustIncrease");
const StringToken kNeedsKeyPlayTrustMin("minPlayTrustIncrease");
const StringToken kNeedsKeyPlayTrustMax("maxPlayTrustIncrease");
const StringToken kNeedsKeyFavouriteMultiplier("favoritesHeartMultiplier");

// Message payloads.
const StringToken kNeedsKeyNeedToAdjust("NeedToAdjust");
const StringToken kNeedsKeyAdjustAmount("NeedAdjustAmount");
const StringToken kNeedsKeySetAmount("NeedSetAmount");
// Holds an amount directly, whereas the two keys above hold the name of a table variable that
// contains the amount.
const StringToken kNeedsKeyValueFloat("VarValueFloat");
// Stands in for a missing amount name, and in an adjustment also marks that the amount is to be
// taken from the payload itself.
const StringToken kNeedsZero("zero");

// The activities' objects.
const StringToken kNeedsKeyPreEating("PreEatingReaction");
const StringToken kNeedsKeyPostEating("PostEatingReaction");
const StringToken kNeedsKeyEatHunger("EatHungerAdjustment");
const StringToken kNeedsKeyEatPlay("EatPlayAdjustment");
const StringToken kNeedsKeyEatRest("EatRestAdjustment");
const StringToken kNeedsKeyEatEnergy("EatEnergyAdjustment");
const StringToken kNeedsKeyEatHeartsMin("MinHungerEatHearts");
const StringToken kNeedsKeyEatHeartsMax("MaxHungerEatHearts");
const StringToken kNeedsKeyEatSound("EatSound");
const StringToken kNeedsKeyPickup("PickupDuringPlayValid");
const StringToken kNeedsKeyInvestigate("InvestigateToyPerformanceReaction");
const StringToken kNeedsKeyPlayHunger("PlayHungerAdjustment");
const StringToken kNeedsKeyPlayPlay("PlayPlayAdjustment");
const StringToken kNeedsKeyPlayRest("PlayRestAdjustment");
const StringToken kNeedsKeyPlayEnergy("PlayEnergyAdjustment");
const StringToken kNeedsKeyPlayHeartsMin("MinPlayHearts");
const StringToken kNeedsKeyPlayHeartsMax("MaxPlayHearts");
const StringToken kNeedsKeyQuality("Quality");
const StringToken kNeedsKeyEntityHandle("EntityHandle");
const StringToken kNeedsKeyIntValue("IntValue");

const StringToken kNeedsForceSolicit("ForceSolicit");
const StringToken kNeedsPounce("Pounce");
const StringToken kNeedsPickUpToy("PickUpToy");
const StringToken kNeedsPickUpForSolicit("PickUpForSolicit");
const StringToken kNeedsPickUpForPerform("PickUpForPerform");
const StringToken kNeedsFavouriteSound("Play_UI_Part_Animal_Favorite");

// The values without which the needs cannot run: a set without them has no needs.
const StringToken* const kNeedsRequired[] = {
    &kNeedsKeyHunger,
    &kNeedsKeyPlay,
    &kNeedsKeyRest,
    &kNeedsKeyTrust,
    &kNeedsKeyEnergy,
    &kNeedsKeyPositive,
    &kNeedsKeyNegative,
    &kNeedsKeyPrimaryBaseline,
    &kNeedsKeyPrimaryStart,
    &kNeedsKeyPrimaryDelta,
    &kNeedsKeySecondaryBaseline,
    &kNeedsKeySecondaryStart,
    &kNeedsKeySecondaryDelta,
    &kNeedsKeyEatTrustMin,
    &kNeedsKeyEatTrustMax,
    &kNeedsKeySleepRestDelta,
    &kNeedsKeySleepTrustMin,
    &kNeedsKeySleepTrustMax,
    &kNeedsKeySleepHeartsMin,
    &kNeedsKeySleepHeartsMax,
    &kNeedsKeySleepMinRest,
    &kNeedsKeyPlayTrustMin,
    &kNeedsKeyPlayTrustMax,
    &kNeedsKeyFavouriteMultiplier,
};

// Used for error reports. A handle that no longer resolves gives an empty string, so even a report
// about a vanished animal can be written.
const char* AnimalName(const EntityHandle& animal) {
    Entity* entity = animal.Get();
    return entity != nullptr ? entity->GetName().CStr() : "";
}

// Null means either another kind of message or a property map message without a payload. The type
// check must stay ahead of the static_cast, which verifies nothing itself.
const KRPropertyMap* PayloadOf(const KRMessage& message) {
    if (!message.IsPropertyMapMessage()) {
        return nullptr;
    }
    return static_cast<const KRPropertyMapMessage&>(message).GetPayload();
}

// A value between the two ends by how far along 0..1 the weight is.
float Between(float weight, float atZero, float atOne) {
    // A weight of 0.25 between 2 and 6 gives 0.25 * 6 + 0.75 * 2 = 3. The weight is not clamped,
    // so one outside 0..1 would give a result beyond the two ends.
    return weight * atOne + (1.0f - weight) * atZero;
}

const char16_t* HeartSystemFor(float quality) {
    // Both limits are exclusive: a quality of exactly 0.7 shows the medium system and exactly 0.3
    // the low one.
    if (quality > 0.7f) {
        return u"particles/HeartFeedback_High.psys";
    }
    if (quality > 0.3f) {
        return u"particles/HeartFeedback_Medium.psys";
    }
    return u"particles/HeartFeedback_Low.psys";
}

} // namespace

std::unique_ptr<AnimalNeeds> AnimalNeeds::Create(const AnimalNeedsServices& services,
                                                 const EntityHandle& animal,
                                                 IKRPropertyContainer* table) {
    // The table is tested before the animal, but both failures end in the same report and a null
    // result.
    if (table == nullptr || animal.Get() == nullptr) {
        ReportPropertyError("An animal [%s] has no variable table; it has no needs",
                            AnimalName(animal));
        return nullptr;
    }
    // The handlers read these variables later without checking that they exist, so a single
    // missing one refuses the whole object. The value read is thrown away; only its presence
    // counts.
    for (const StringToken* key : kNeedsRequired) {
        float value = 0.0f;
        if (!HasVariableFloat(table, *key, value)) {
            ReportPropertyError("An animal [%s] is missing the variable \"%s\"; it has no needs",
                                AnimalName(animal), key->CStr());
            return nullptr;
        }
    }
    // The nothrow form makes a failed allocation of the object come back as null too, so a caller
    // has one result to test for every refusal.
    return std::unique_ptr<AnimalNeeds>(new (std::nothrow) AnimalNeeds(services, animal, *table));
}

AnimalNeeds::AnimalNeeds(const AnimalNeedsServices& services, const EntityHandle& animal,
                         IKRPropertyContainer& table)
    : KRUListener(services.messages), m_clock(services.clock), m_groups(services.groups),
      m_performance(services.performance), m_animal(animal), m_table(&table),
      m_postEatingReaction(kNeedsForceSolicit) {
    if (const Entity* entity = animal.Get()) {
        // The entity's own GUID is only the fallback for the property. This must be settled before
        // Subscribe, which registers for messages addressed to m_guid.
        m_guid = ReadInt(*entity, kNeedsKeyGUID, static_cast<int32_t>(entity->GetGUID()));
        m_perception =
            KRIntrusivePointer<IPerceptionInfoContainer>(FindPerceptionContainer(entity));
        m_behavior = KRIntrusivePointer<IBehaviorComponent>(FindBehaviorComponent(entity));
    }
    m_favourites = std::make_unique<FavoritesList>(animal, m_groups, services.messages);
    // The trackers must exist before UpdateTopNeed, which dereferences all three. Subscribing
    // comes last, so that no message can reach a handler while the trackers or the favourites are
    // still unset.
    CreateTrackers();
    UpdateTopNeed();
    Subscribe();
}

AnimalNeeds::~AnimalNeeds() = default;

void AnimalNeeds::Subscribe() {
    KRMessageManager* messages = GetManager();
    // Without a manager the animal hears no messages, but Update can still step its needs.
    if (messages == nullptr) {
        return;
    }
    // These are heard only when addressed to this animal's GUID.
    for (const int32_t type :
         {MsgType::ReevaluateNeeds, MsgType::AdjustNeed, MsgType::SetNeed, MsgType::CacheFoodInfo,
          MsgType::TriggerPreEatingPerformance, MsgType::TriggerInvestigateToyPerformance,
          MsgType::FoodBeingEaten, MsgType::FoodEaten, MsgType::SleepCycleComplete,
          MsgType::PettingCycleComplete, MsgType::PlayComplete, MsgType::CacheToyInfoForPlay,
          MsgType::AnimalReadyForPlay, MsgType::AnimalReadyForSolicit,
          MsgType::AnimalReadyForPerform, MsgType::EnablePettingHearts}) {
        messages->SubscribeTarget(m_guid, type, this);
    }
    // These are heard without a target, so one message can reach the needs of many animals at
    // once.
    for (const int32_t type :
         {MsgType::AdjustNeedNoTarget, MsgType::ScannerActivated, MsgType::ScannerDeactivated}) {
        messages->Subscribe(type, this);
    }
}

void AnimalNeeds::CreateTrackers() {
    // This is the personality number of the animal's primary need, not one of the need constants;
    // the two numberings meet only through PersonalityNumberOfNeed.
    int32_t primary = ReadPersonalityNeeds(m_animal);
    if (primary < 0 || primary > 2) {
        ReportPropertyError("An animal [%s] has \"PersonalityNeeds\" %d, not 0 to 2; read as 1",
                            AnimalName(m_animal), primary);
        primary = 1;
    }
    KRPropertyMap::SetInt(*m_table, kNeedsKeyPriorityNeed, primary);
    // In these three arrays index 0 holds the primary need's tuning and index 1 the tuning shared
    // by the other needs.
    const float baselines[2] = {Variable(kNeedsKeyPrimaryBaseline),
                                Variable(kNeedsKeySecondaryBaseline)};
    const float starts[2] = {Variable(kNeedsKeyPrimaryStart), Variable(kNeedsKeySecondaryStart)};
    const float rates[2] = {Variable(kNeedsKeyPrimaryDelta), Variable(kNeedsKeySecondaryDelta)};
    const auto make = [&](int32_t need, const StringToken& key) {
        // With primary 2, the need whose personality number is 2 takes index 0 and the needs with
        // numbers 0 and 1 take index 1.
        const int32_t i = PersonalityNumberOfNeed(need) == primary ? 0 : 1;
        // The tracker takes baseline, rate, then start, which is not the order of the arrays
        // above. All three are floats, so the compiler would not notice a swap.
        return std::make_unique<NeedTracker>(*m_table, key, m_clock, baselines[i], rates[i],
                                             starts[i]);
    };
    m_hunger = make(kNeedHunger, kNeedsKeyHunger);
    m_play = make(kNeedPlay, kNeedsKeyPlay);
    m_rest = make(kNeedRest, kNeedsKeyRest);
}

float AnimalNeeds::Variable(const StringToken& key, float fallback) const {
    return VariableFloat(m_table.Get(), key, fallback);
}

void AnimalNeeds::AddClamped(const StringToken& key, float amount) {
    // Keeps trust and energy within 0..1: 0.95 plus 0.1 is stored as 1, and the surplus is lost
    // rather than carried over.
    KRPropertyMap::SetFloat(*m_table, key, std::clamp(Variable(key) + amount, 0.0f, 1.0f));
}

NeedTracker* AnimalNeeds::GetTracker(int32_t need) const {
    switch (need) {
    case kNeedHunger:
        return m_hunger.get();
    case kNeedPlay:
        return m_play.get();
    case kNeedRest:
        return m_rest.get();
    default:
        // Callers rely on null for a need without a tracker: ValueOf reads it as 0, and AdjustNeed
        // and SetNeed ignore the request.
        return nullptr;
    }
}

int32_t AnimalNeeds::TopNeed() const {
    // Before the first choice the table may have no entry; the need then reads as kNeedNone.
    return ReadInt(*m_table, kNeedsKeyTopNeed, kNeedNone);
}

float AnimalNeeds::ValueOf(int32_t need) const {
    const NeedTracker* tracker = GetTracker(need);
    return tracker != nullptr ? tracker->GetValue() : 0.0f;
}

void AnimalNeeds::SendToAnimal(KRMessage& message) {
    if (GetManager() != nullptr) {
        GetManager()->SendToTarget(m_guid, &message);
    }
}

void AnimalNeeds::SendReaction(const StringToken& reaction) {
    StringTokenMessage message(MsgType::TriggerReaction, reaction);
    SendToAnimal(message);
}

void AnimalNeeds::Update() {
    // The trackers step first so that the critical test below sees this update's values. The top
    // need itself is not chosen again here; that waits for UpdateTopNeed.
    m_hunger->Step();
    m_play->Step();
    m_rest->Step();
    const float value = ValueOf(TopNeed());
    const bool critical = value >= kCriticalNeed;
    // Only a crossing sends a notice, in either direction, so listeners are not told the same
    // state on every update. A change of top need can cause a crossing too, since the values of
    // two different needs are then compared.
    if (critical != (m_lastCritical >= kCriticalNeed)) {
        BoolMessage notice(MsgType::TopNeedIsCritical, critical);
        SendToAnimal(notice);
    }
    m_lastCritical = value;
}

void AnimalNeeds::UpdateTopNeed() {
    const float current = ValueOf(TopNeed());
    // Hunger is the starting candidate and the others must be strictly greater, so ties are
    // settled in the order hunger, rest, play.
    int32_t best = kNeedHunger;
    float bestValue = m_hunger->GetValue();
    if (const float rest = m_rest->GetValue(); rest > bestValue) {
        best = kNeedRest;
        bestValue = rest;
    }
    if (const float play = m_play->GetValue(); play > bestValue) {
        best = kNeedPlay;
        bestValue = play;
    }
    // Compared as a sum: a lead of exactly 0.05 in the data's decimals (0.55 over 0.5) is no
    // lead, which a float difference would round into one.
    if (!(bestValue > current + kTopNeedHysteresis)) {
        return;
    }
    KRPropertyMap::SetInt(*m_table, kNeedsKeyTopNeed, best);
    if (m_behavior != nullptr) {
        m_behavior->SetInt(kNeedsKeyTopNeed, PersonalityNumberOfNeed(best));
    }
}

void AnimalNeeds::AdjustNeed(int32_t need, float amount) {
    NeedTracker* tracker = GetTracker(need);
    if (tracker == nullptr) {
        return;
    }
    // Both sides are personality numbers; comparing the need constant itself with the stored value
    // would mix the two numberings.
    const bool priority =
        PersonalityNumberOfNeed(need) == ReadInt(*m_table, kNeedsKeyPriorityNeed, 1);
    // The personality's own need grows by the positive multiplier and shrinks by the negative
    // one; every other need the other way round.
    const bool positive = priority == (amount > 0.0f);
    // For a need that is not the priority, an amount of -0.2 uses the positive multiplier: at 1.5
    // the need drops by 0.3. The same -0.2 on the priority need uses the negative multiplier.
    tracker->AdjustBy(amount * Variable(positive ? kNeedsKeyPositive : kNeedsKeyNegative));
}

void AnimalNeeds::SetNeed(int32_t need, float value) {
    if (NeedTracker* tracker = GetTracker(need)) {
        tracker->Set(value);
    }
}

bool AnimalNeeds::ReadAmount(const KRPropertyMap& payload, const StringToken& amountKey,
                             float& out) {
    // The payload names a variable rather than giving a number, so the amount is looked up in this
    // animal's own table and can differ between animals.
    const StringToken key = ReadToken(payload, amountKey, kNeedsZero);
    // The shortcut is for adjustments only. A set request without an amount name goes on to look
    // for a table variable called "zero".
    if (amountKey == kNeedsKeyAdjustAmount && key == kNeedsZero) {
        out = ReadFloat(payload, kNeedsKeyValueFloat, 0.0f);
        return true;
    }
    if (HasVariableFloat(m_table.Get(), key, out)) {
        return true;
    }
    // insert reports true only the first time a key is added, so a message repeated with the same
    // bad name is reported once for this animal.
    if (m_reportedKeys.insert(key).second) {
        ReportPropertyError("\"%s\" names the variable \"%s\", which the animal [%s] lacks; its "
                            "needs stay as they are",
                            amountKey.CStr(), key.CStr(), AnimalName(m_animal));
    }
    return false;
}

void AnimalNeeds::OnAdjustNeed(KRMessage& message, bool reevaluate) {
    const KRPropertyMap* payload = PayloadOf(message);
    if (payload == nullptr) {
        return;
    }
    float amount = 0.0f;
    // An unreadable amount skips the adjustment but not the re-evaluation below; only a missing
    // payload ends the handler early.
    if (ReadAmount(*payload, kNeedsKeyAdjustAmount, amount)) {
        AdjustNeed(ReadInt(*payload, kNeedsKeyNeedToAdjust, kNeedNone), amount);
    }
    if (reevaluate) {
        UpdateTopNeed();
    }
}

void AnimalNeeds::OnSetNeed(KRMessage& message) {
    const KRPropertyMap* payload = PayloadOf(message);
    float value = 0.0f;
    if (payload != nullptr && ReadAmount(*payload, kNeedsKeySetAmount, value)) {
        // The top need is left as it was; the new value counts for it at the next UpdateTopNeed.
        SetNeed(ReadInt(*payload, kNeedsKeyNeedToAdjust, kNeedNone), value);
    }
}

void AnimalNeeds::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ReevaluateNeeds) {
        UpdateTopNeed();
    } else if (type == MsgType::AdjustNeed) {
        // An addressed adjustment leaves the top need alone until ReevaluateNeeds arrives, so
        // several can be sent before one choice is made. The untargeted form below re-evaluates at
        // once.
        OnAdjustNeed(*message, false);
    } else if (type == MsgType::AdjustNeedNoTarget) {
        OnAdjustNeed(*message, true);
    } else if (type == MsgType::SetNeed) {
        OnSetNeed(*message);
    } else if (type == MsgType::CacheFoodInfo) {
        CacheFoodInfo();
    } else if (type == MsgType::TriggerPreEatingPerformance) {
        // Empty until CacheFoodInfo has found a food that names a reaction; there is nothing to
        // send before that.
        if (!m_preEatingReaction.IsEmpty()) {
            SendReaction(m_preEatingReaction);
        }
    } else if (type == MsgType::FoodBeingEaten) {
        OnFoodBeingEaten();
    } else if (type == MsgType::FoodEaten) {
        OnFoodEaten();
    } else if (type == MsgType::CacheToyInfoForPlay) {
        CacheToyInfo();
    } else if (type == MsgType::TriggerInvestigateToyPerformance) {
        OnInvestigateToy();
    } else if (type == MsgType::PlayComplete) {
        OnPlayComplete();
    } else if (type == MsgType::AnimalReadyForPlay) {
        OnReadyFor(kNeedsPickUpToy);
    } else if (type == MsgType::AnimalReadyForSolicit) {
        OnReadyFor(kNeedsPickUpForSolicit);
    } else if (type == MsgType::AnimalReadyForPerform) {
        OnReadyFor(kNeedsPickUpForPerform);
    } else if (type == MsgType::SleepCycleComplete) {
        OnSleepCycleComplete();
    } else if (type == MsgType::PettingCycleComplete) {
        OnPettingCycleComplete();
    } else if (type == MsgType::EnablePettingHearts) {
        // The cast is checked, so a message of this type that is not a BoolMessage leaves the flag
        // unchanged.
        if (const auto* enable = dynamic_cast<const BoolMessage*>(message)) {
            m_pettingHearts = enable->GetValue();
        }
    } else if (type == MsgType::ScannerActivated) {
        // The scanner messages write the same flag as EnablePettingHearts, so whichever message
        // came last decides whether petting gives hearts.
        m_pettingHearts = false;
    } else if (type == MsgType::ScannerDeactivated) {
        m_pettingHearts = true;
    }
}

PerceptionInfo* AnimalNeeds::CurrentRecord(int32_t type) const {
    if (m_perception == nullptr) {
        return nullptr;
    }
    PerceptionInfo* record = m_perception->Find(type);
    // A record can outlive the entity it describes. Returning it only while the entity resolves is
    // what lets the callers dereference entity.Get() without a test of their own.
    return record != nullptr && record->entity.Get() != nullptr ? record : nullptr;
}

int32_t AnimalNeeds::FavouriteHearts(int32_t hearts) const {
    return WholeHearts(static_cast<float>(hearts) * Variable(kNeedsKeyFavouriteMultiplier));
}

void AnimalNeeds::CacheFoodInfo() {
    if (const PerceptionInfo* food = CurrentRecord(kPerceptionFood)) {
        // Read now because the performance is triggered by a later message. A food without a
        // reaction clears the one cached before; no food in view leaves it in place.
        m_preEatingReaction = ReadToken(*food->entity.Get(), kNeedsKeyPreEating, StringToken());
    }
}

void AnimalNeeds::OnFoodBeingEaten() {
    const PerceptionInfo* record = CurrentRecord(kPerceptionFood);
    if (record == nullptr) {
        return;
    }
    const Entity& food = *record->entity.Get();
    // Taken before the adjustments below, so trust and hearts reward how hungry the animal was
    // when it ate, not how hungry the meal left it.
    const float hunger = m_hunger->GetValue();
    AddClamped(kNeedsKeyTrust,
               Between(hunger, Variable(kNeedsKeyEatTrustMin), Variable(kNeedsKeyEatTrustMax)));
    const bool favourite = m_favourites->IsFavorite(food.GetDescriptionName());
    // These go through AdjustNeed and so through the personality multipliers, while energy is
    // added exactly as the food states it.
    AdjustNeed(kNeedHunger, ReadFloat(food, kNeedsKeyEatHunger, 0.0f));
    AdjustNeed(kNeedPlay, ReadFloat(food, kNeedsKeyEatPlay, 0.0f));
    AdjustNeed(kNeedRest, ReadFloat(food, kNeedsKeyEatRest, 0.0f));
    AddClamped(kNeedsKeyEnergy, ReadFloat(food, kNeedsKeyEatEnergy, 0.0f));
    const StringToken sound = ReadToken(food, kNeedsKeyEatSound, StringToken());
    if (!sound.IsEmpty() && GetManager() != nullptr) {
        PlaySoundFromEntityMessage eat(sound, m_guid);
        eat.SendTo(*GetManager());
    }
    // With the fallback ends 0 and 5, a hunger of 0.5 gives 2.5, which is floored to 2 hearts. The
    // favourite multiplier is applied to this floored count, not to 2.5.
    int32_t hearts =
        WholeHearts(std::floor(Between(hunger, ReadFloat(food, kNeedsKeyEatHeartsMin, 0.0f),
                                       ReadFloat(food, kNeedsKeyEatHeartsMax, 5.0f))));
    if (favourite) {
        hearts = FavouriteHearts(hearts);
        m_favourites->MarkDiscovered(food.GetDescriptionName());
    }
    ShowHeartsFeedback(hunger, hearts, favourite);
    // Kept for OnFoodEaten, which does not look the food up again and so still has a reaction if
    // the food is gone by then.
    m_postEatingReaction = ReadToken(food, kNeedsKeyPostEating, kNeedsForceSolicit);
}

void AnimalNeeds::OnFoodEaten() {
    if (GetManager() != nullptr) {
        IntMessage cleanup(MsgType::AttachmentCleanup, m_guid);
        GetManager()->Send(&cleanup);
    }
    // Sent after the cleanup notice. The reaction is not reset, so a later meal with no food on
    // record repeats it; before any meal it is ForceSolicit.
    SendReaction(m_postEatingReaction);
}

void AnimalNeeds::CacheToyInfo() {
    if (const PerceptionInfo* toy = CurrentRecord(kPerceptionToy)) {
        // OnReadyFor reads this flag later. It keeps its last value when no toy is in view.
        m_pickupDuringPlay = ReadBool(*toy->entity.Get(), kNeedsKeyPickup, false);
    }
}

void AnimalNeeds::OnInvestigateToy() {
    if (const PerceptionInfo* toy = CurrentRecord(kPerceptionToy)) {
        const StringToken reaction =
            ReadToken(*toy->entity.Get(), kNeedsKeyInvestigate, StringToken());
        if (!reaction.IsEmpty()) {
            SendReaction(reaction);
        }
    }
}

void AnimalNeeds::OnPlayComplete() {
    // Read before the toy's adjustments change it: trust and hearts both depend on the need for
    // play the animal had during this play.
    const float play = m_play->GetValue();
    // Play earns trust whether or not the toy is still in view.
    AddClamped(kNeedsKeyTrust,
               Between(play, Variable(kNeedsKeyPlayTrustMin), Variable(kNeedsKeyPlayTrustMax)));
    // Without a toy the handler stops here: needs and energy stay as they are and no hearts are
    // shown, though the trust above is kept.
    const PerceptionInfo* record = CurrentRecord(kPerceptionToy);
    if (record == nullptr) {
        return;
    }
    const Entity& toy = *record->entity.Get();
    const bool favourite = m_favourites->IsFavorite(toy.GetDescriptionName());
    if (favourite) {
        m_favourites->MarkDiscovered(toy.GetDescriptionName());
    }
    AdjustNeed(kNeedHunger, ReadFloat(toy, kNeedsKeyPlayHunger, 0.0f));
    AdjustNeed(kNeedPlay, ReadFloat(toy, kNeedsKeyPlayPlay, 0.0f));
    AdjustNeed(kNeedRest, ReadFloat(toy, kNeedsKeyPlayRest, 0.0f));
    AddClamped(kNeedsKeyEnergy, ReadFloat(toy, kNeedsKeyPlayEnergy, 0.0f));
    // With the fallback ends 0 and 2, a play need of 0.75 gives 1.5, which is floored to 1 heart
    // before any favourite multiplier.
    int32_t hearts =
        WholeHearts(std::floor(Between(play, ReadFloat(toy, kNeedsKeyPlayHeartsMin, 0.0f),
                                       ReadFloat(toy, kNeedsKeyPlayHeartsMax, 2.0f))));
    if (favourite) {
        hearts = FavouriteHearts(hearts);
    }
    ShowHeartsFeedback(play, hearts, favourite);
}

void AnimalNeeds::OnReadyFor(const StringToken& pickUpEvent) {
    if (m_behavior != nullptr) {
        // The three ready messages differ only in their pick-up event; a toy that may not be
        // picked up during play leads to Pounce for all of them.
        m_behavior->SendEvent(m_pickupDuringPlay ? pickUpEvent : kNeedsPounce);
    }
}

void AnimalNeeds::OnSleepCycleComplete() {
    // Goes straight to the tracker, so the personality multipliers do not apply to sleep.
    m_rest->AdjustBy(Variable(kNeedsKeySleepRestDelta));
    // Tests the value left after the adjustment above: a rest need of 0.5 with a delta of -0.2 is
    // 0.3, which earns nothing when the minimum is 0.35. The rest adjustment stands either way.
    if (m_rest->GetValue() < Variable(kNeedsKeySleepMinRest)) {
        return;
    }
    PerceptionInfo* record = CurrentRecord(kPerceptionSleepPoint);
    // Trust, hearts and the performance notice all depend on the sleep point's parameters; without
    // them the cycle changes only the rest need.
    if (record == nullptr || record->objectParameters == nullptr) {
        return;
    }
    // The notice's listeners may drop the record: its quality is read first.
    const float quality = ReadFloat(*record->objectParameters, kNeedsKeyQuality, 0.0f);
    if (m_performance != nullptr) {
        m_performance->NotifyPerformance(true, *record);
    }
    AddClamped(kNeedsKeyTrust, Between(quality, Variable(kNeedsKeySleepTrustMin),
                                       Variable(kNeedsKeySleepTrustMax)));
    const int32_t hearts = WholeHearts(std::floor(
        Between(quality, Variable(kNeedsKeySleepHeartsMin), Variable(kNeedsKeySleepHeartsMax))));
    ShowHeartsFeedback(quality, hearts, false);
}

void AnimalNeeds::OnPettingCycleComplete() {
    // Trust must be strictly above the limit. When petting does not count, the rest need is left
    // untouched as well.
    if (!(Variable(kNeedsKeyTrust) > kPettingTrust) || !m_pettingHearts) {
        return;
    }
    // A tired animal gives fewer hearts: a rest need of 0.25 leaves a scale of 0.75. A magic
    // moment ignores tiredness.
    float scale = 1.0f - m_rest->GetValue();
    if (ReadBool(*m_table, kNeedsKeyMagicMoment, false)) {
        scale = 1.0f;
    }
    // Comes after the scale is computed, so this cycle's own effect on rest counts only from the
    // next one.
    m_rest->AdjustBy(kPettingRest);
    const int32_t hearts =
        RoundHalfUp(static_cast<float>(ReadInt(*m_table, kNeedsKeyPettingHearts, 1)) * scale);
    ShowHeartsFeedback(scale, hearts, false);
}

void AnimalNeeds::ShowHeartsFeedback(float quality, int32_t hearts, bool favourite) {
    KRMessageManager* messages = GetManager();
    // No hearts means no feedback of any kind: no particles, no earned message and no favourite
    // sound.
    if (hearts <= 0 || messages == nullptr) {
        return;
    }
    Matrix44 transform;
    if (m_behavior != nullptr) {
        m_behavior->GetReferenceTransform(transform);
    }
    // The quality only picks the particle system; the number of hearts travels separately in the
    // EarnedHearts message.
    ParticleTriggerAtTransformEventMessage particles(UnicodeStringToken(HeartSystemFor(quality)),
                                                     transform, false);
    messages->Send(&particles);

    KRIntrusivePointer<KRPropertyMap> earned(new KRPropertyMap());
    if (earned != nullptr) {
        // The message is sent without a target, so the payload has to say which animal earned the
        // hearts.
        KRPropertyMap::SetEntityHandle(*earned, kNeedsKeyEntityHandle, m_animal);
        KRPropertyMap::SetInt(*earned, kNeedsKeyIntValue, hearts);
        KRPropertyMapMessage message(MsgType::EarnedHearts, earned.Get());
        messages->Send(&message);
    }

    if (favourite) {
        // Above the hearts.
        transform.At(3, 1) += 1.0f;
        ParticleTriggerAtTransformEventMessage sparkle(
            UnicodeStringToken(u"particles/Particle_animal_Favorite.psys"), transform, false);
        messages->Send(&sparkle);
        PlaySoundFromEntityMessage sound(kNeedsFavouriteSound, m_guid);
        sound.SendTo(*messages);
    }
}
