/*
 * Feeds one animal's SymptomState from two sources: a random interval timer polled in Update, and
 * messages handled in HandleMessage. The controller keeps no symptom data itself, not even the
 * disabled flag, which it passes on to the state. Create reads the time range and builds the timer
 * before the constructor subscribes to the messages. Two of the requests are answered with an
 * EntityGivenSymptoms message that carries a count.
 */
#include "ai/health/SymptomManagerController.h"

#include "ai/health/SymptomState.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/controllers/EffectControllerServices.h"

#include <new>

namespace {

const StringToken kSymptomKeyMinimumTime("MinimumSymptomSpawnTime");
const StringToken kSymptomKeyMaximumTime("MaximumSymptomSpawnTime");

} // namespace

std::unique_ptr<SymptomManagerController>
SymptomManagerController::Create(KRMessageManager* messages, uint32_t owner,
                                 const EntityHandle& animal, SymptomState* state,
                                 IRandomIntervalTimerMaker& timers, const FrameClock* clock) {
    Entity* entity = animal.Get();
    if (entity == nullptr || state == nullptr) {
        return nullptr;
    }
    const float minimum =
        rule_description::ReadFloat(*entity, kSymptomKeyMinimumTime, kDefaultMinimumSeconds);
    float maximum =
        rule_description::ReadFloat(*entity, kSymptomKeyMaximumTime, kDefaultMaximumSeconds);
    // A range turned upside down is flattened, not swapped. If the animal sets only a minimum of
    // 400, the default maximum of 300 is raised to 400 and both ends handed to the timer are
    // equal.
    if (maximum < minimum) {
        ReportPropertyError("[%s] has a MaximumSymptomSpawnTime below its minimum; the minimum "
                            "is used",
                            entity->GetName().CStr());
        maximum = minimum;
    }
    std::unique_ptr<IRandomIntervalTimer> timer = timers.Make(clock, minimum, maximum, false);
    // The constructor is private, so std::make_unique cannot reach it. With std::nothrow a failed
    // allocation also ends in a null result, which callers already have to expect.
    return std::unique_ptr<SymptomManagerController>(new (std::nothrow) SymptomManagerController(
        messages, owner, animal, *state, std::move(timer)));
}

SymptomManagerController::SymptomManagerController(KRMessageManager* messages, uint32_t owner,
                                                   const EntityHandle& animal, SymptomState& state,
                                                   std::unique_ptr<IRandomIntervalTimer> timer)
    : KRController(messages, owner), m_state(&state), m_timer(std::move(timer)), m_animal(animal) {
    if (const Entity* entity = animal.Get()) {
        m_guid = static_cast<int32_t>(entity->GetGUID());
    }
    if (messages == nullptr) {
        return;
    }
    // One such message acts on every animal.
    for (const int32_t type :
         {MsgType::TestGiveSymptom, MsgType::GiveMaxMinorSymptoms, MsgType::ClearAllSymptoms,
          MsgType::GenerateMajorSymptomWhenFullyHealthy, MsgType::DisableSymptomManager,
          MsgType::EnableSymptomManager}) {
        messages->Subscribe(type, Listener());
    }
    // Unlike the broadcast types above, this one is subscribed by GUID, so curing a minor symptom
    // concerns this animal alone. The GUID must be set before this line; without an entity it
    // would be 0.
    messages->SubscribeTarget(m_guid, MsgType::CureAMinorSymptom, Listener());
}

SymptomManagerController::~SymptomManagerController() = default;

void SymptomManagerController::Update() {
    // The disabled flag is not looked at here. GiveSymptom is called at the end of each interval
    // either way, and no EntityGivenSymptoms message follows.
    if (m_timer != nullptr && m_timer->CheckElapsed()) {
        m_state->GiveSymptom();
    }
}

// Does nothing without a message manager, so the state still changes but nobody is told.
void SymptomManagerController::SendGiven(float count) {
    if (KRMessageManager* messages = Messages()) {
        FloatMessage given(MsgType::EntityGivenSymptoms, count);
        messages->Send(&given);
    }
}

void SymptomManagerController::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::TestGiveSymptom) {
        m_state->GiveSymptom();
    } else if (type == MsgType::GiveMaxMinorSymptoms) {
        // The state changes first and returns how many symptoms it gave, so a result of 3 is sent
        // as 3.0.
        SendGiven(static_cast<float>(m_state->GiveMaxMinorSymptoms()));
    } else if (type == MsgType::ClearAllSymptoms) {
        m_state->ClearAll();
    } else if (type == MsgType::GenerateMajorSymptomWhenFullyHealthy) {
        m_state->SetHealWhenSymptomFree();
        // The count is a fixed 1, sent at once; it is not a result from the state, whose call
        // above only sets a mode.
        SendGiven(1.0f);
    } else if (type == MsgType::DisableSymptomManager) {
        m_state->SetDisabled(true);
    } else if (type == MsgType::EnableSymptomManager) {
        m_state->SetDisabled(false);
    } else if (type == MsgType::CureAMinorSymptom) {
        m_state->CureMinorSymptom();
    }
}
