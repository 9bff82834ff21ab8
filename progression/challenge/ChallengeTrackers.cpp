/*
 * Keeps a challenge's progress, score and countdown current from incoming messages and sends the
 * results back out through the same message manager. Each tracker subscribes itself in its
 * constructor and reads its numbers from the message's property map through the helpers at the
 * top. Progress and score change only in OnMessage, whereas messages merely set the timer's state
 * and Update moves it on with the frame clock. The timer needs its total before it is started,
 * because starting copies the total into the shown value.
 */
#include "progression/challenge/ChallengeTrackers.h"

#include "core/util/FrameClock.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

const StringToken kFloatValue("FloatValue");
const StringToken kChallengePoints("ChallengePoints");
const StringToken kChallengeSeconds("ChallengeSeconds");
const StringToken kTimerIncrement("TimerIncrement");

// The type check is what makes the static_cast valid; a message of another kind counts as one
// without values.
const KRPropertyMap* PayloadOf(const KRMessage& message) {
    return message.IsPropertyMapMessage()
               ? static_cast<const KRPropertyMapMessage&>(message).GetPayload()
               : nullptr;
}

// A finite float under key; false when absent, of another type, or not finite.
bool FiniteFloat(const KRMessage& message, const StringToken& key, float& out) {
    const KRPropertyMap* payload = PayloadOf(message);
    const float* value =
        payload != nullptr ? payload->GetValueOrDefault<float>(key, nullptr) : nullptr;
    if (value == nullptr || !std::isfinite(*value)) {
        return false;
    }
    out = *value;
    return true;
}

// Leaves out untouched when the key is missing, which ChallengeTimer uses by presetting -1.
bool IntegerOf(const KRMessage& message, const StringToken& key, int32_t& out) {
    const KRPropertyMap* payload = PayloadOf(message);
    const int32_t* value =
        payload != nullptr ? payload->GetValueOrDefault<int32_t>(key, nullptr) : nullptr;
    if (value == nullptr) {
        return false;
    }
    out = *value;
    return true;
}

void SendValue(KRMessageManager* messages, int32_t type, const StringToken& key, float value) {
    if (messages == nullptr) {
        return;
    }
    // The pointer keeps the map referenced until Send has returned; the message itself lives on
    // the stack and ends with this call.
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetFloat(*payload, key, value);
    KRPropertyMapMessage message(type, payload.Get());
    messages->Send(&message);
}

void SubscribeAll(KRMessageManager* messages, KRUListener* listener,
                  std::initializer_list<int32_t> types) {
    if (messages == nullptr) {
        return;
    }
    for (int32_t type : types) {
        messages->Subscribe(type, listener);
    }
}

} // namespace

ChallengeProgressTracker::ChallengeProgressTracker(KRMessageManager* messages)
    : KRUListener(messages) {
    SubscribeAll(messages, this,
                 {MsgType::AddToChallengeProgress, MsgType::StartChallengeTask,
                  MsgType::RestartChallengeTask});
}

void ChallengeProgressTracker::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::StartChallengeTask || type == MsgType::RestartChallengeTask) {
        // The reset is silent: SetChallengeProgress goes out again only with the next positive
        // amount.
        m_progress = 0.0f;
        return;
    }
    float amount = 0.0f;
    // Zero, negative and non-finite amounts are dropped, so the total never falls between two
    // resets.
    if (type == MsgType::AddToChallengeProgress && FiniteFloat(*message, kFloatValue, amount) &&
        amount > 0.0f) {
        m_progress += amount;
        SendValue(GetManager(), MsgType::SetChallengeProgress, kFloatValue, m_progress);
    }
}

ChallengeScoreTracker::ChallengeScoreTracker(KRMessageManager* messages) : KRUListener(messages) {
    SubscribeAll(messages, this,
                 {MsgType::SetChallengeScore, MsgType::AddToChallengeScore,
                  MsgType::MultiplyToChallengeScore, MsgType::SetChallengeMultiplier,
                  MsgType::AddToChallengeMultiplier, MsgType::MultiplyToChallengeMultiplier});
}

void ChallengeScoreTracker::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    const KRPropertyMap* payload = PayloadOf(*message);
    const float* raw =
        payload != nullptr ? payload->GetValueOrDefault<float>(kChallengePoints, nullptr) : nullptr;
    // A value that is not a number would poison the score for the rest of the challenge.
    if (raw != nullptr && !std::isfinite(*raw)) {
        return;
    }
    // A missing value has to stay distinct from 0: only for SetChallengeScore do both mean 0, the
    // other branches fall back to the multiplier or do nothing.
    const bool present = raw != nullptr;
    const float value = present ? *raw : 0.0f;
    if (type == MsgType::SetChallengeScore) {
        SetScore(value);
    } else if (type == MsgType::AddToChallengeScore) {
        // With multiplier 2 a value of 10 adds 20; without a value the multiplier stands in for
        // it, so 2 * 2 = 4 is added.
        SetScore(m_score + m_multiplier * (present ? value : m_multiplier));
    } else if (type == MsgType::MultiplyToChallengeScore) {
        // The multiplier counts only when the message brings no value: at multiplier 2 a score of
        // 50 becomes 100, but a value of 3 makes it 150.
        SetScore(m_score * (present ? value : m_multiplier));
    } else if (type == MsgType::SetChallengeMultiplier) {
        if (present) {
            m_multiplier = value;
        }
    } else if (type == MsgType::AddToChallengeMultiplier ||
               type == MsgType::MultiplyToChallengeMultiplier) {
        // Data relies on "multiply" adding, as it always has.
        m_multiplier += present ? value : m_multiplier;
    }
}

void ChallengeScoreTracker::SetScore(float score) {
    // Finite factors can still overflow to infinity; such a result is dropped and the former score
    // stays.
    if (!std::isfinite(score)) {
        return;
    }
    if (score < 0.0f) {
        score = 0.0f;
    }
    if (score == m_score) {
        return;
    }
    // Stored before sending, so a listener that calls GetScore during Send reads the announced
    // value.
    m_score = score;
    SendValue(GetManager(), MsgType::UpdateChallengeScore, kChallengePoints, m_score);
}

ChallengeTimer::ChallengeTimer(KRMessageManager* messages, const FrameClock* clock)
    : KRUListener(messages), m_clock(clock) {
    SubscribeAll(messages, this,
                 {MsgType::SetChallengeTimer, MsgType::StartChallengeTimer,
                  MsgType::RestartChallengeTask, MsgType::AddToChallengeTimer,
                  MsgType::QuitChallengeTask, MsgType::ChallengeComplete});
}

void ChallengeTimer::Announce(int32_t seconds) {
    KRMessageManager* messages = GetManager();
    if (messages == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetInt(*payload, kChallengeSeconds, seconds);
    KRPropertyMapMessage message(MsgType::UpdateChallengeTime, payload.Get());
    messages->Send(&message);
}

void ChallengeTimer::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::SetChallengeTimer) {
        // A missing value keeps the -1 and fails the same test as a negative one, so total and
        // elapsed time stay as they were.
        int32_t seconds = -1;
        IntegerOf(*message, kChallengeSeconds, seconds);
        if (seconds >= 0) {
            m_elapsed = 0.0f;
            m_total = seconds;
            Announce(seconds);
        }
    } else if (type == MsgType::StartChallengeTimer) {
        // Takes the total as already shown, since SetChallengeTimer announced it, so the first
        // Update does not repeat it. A total of -1 leaves the timer stopped.
        m_shown = m_total;
    } else if (type == MsgType::RestartChallengeTask) {
        // Stops the countdown but keeps the total and the elapsed time; SetChallengeTimer is what
        // zeroes the latter.
        m_shown = -1;
    } else if (type == MsgType::AddToChallengeTimer) {
        int32_t increment = 0;
        if (IntegerOf(*message, kTimerIncrement, increment)) {
            // Summed in 64 bits because signed 32-bit overflow is undefined, then clamped back
            // into range. Nothing is announced here: with total 30 and 10.5 seconds elapsed,
            // adding 5 makes the next Update of a running timer find 25 instead of 20.
            const int64_t sum = static_cast<int64_t>(m_total) + increment;
            m_total = static_cast<int32_t>(std::clamp<int64_t>(
                sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        }
    } else if (type == MsgType::QuitChallengeTask || type == MsgType::ChallengeComplete) {
        m_shown = -1;
        m_elapsed = 0.0f;
        m_total = -1;
    }
}

void ChallengeTimer::Update() {
    if (m_shown < 0) {
        return;
    }
    if (m_clock != nullptr) {
        m_elapsed += m_clock->GetDeltaTime();
    }
    // Truncation keeps a second on show until it has fully passed: with total 3, remaining is 3 at
    // 0.9 elapsed, 2 at 1.0, 0 at 3.0 and -1 at 4.0, which is the time-out.
    const int64_t remaining =
        static_cast<int64_t>(m_total) - static_cast<int64_t>(std::trunc(m_elapsed));
    if (remaining < 0) {
        // Cleared before the message goes out, so a timer that a listener sets and starts again
        // during Send is not wiped afterwards.
        m_elapsed = 0.0f;
        m_shown = -1;
        m_total = -1;
        if (KRMessageManager* messages = GetManager()) {
            KRMessage timeOut(MsgType::ChallengeTimeOut);
            messages->Send(&timeOut);
        }
        return;
    }
    // Announces changes only. A frame long enough to skip seconds announces just the one it lands
    // on, so listeners can't count messages to tell the time.
    if (remaining != m_shown) {
        m_shown = static_cast<int32_t>(remaining);
        Announce(m_shown);
    }
}

// Every call makes a new timer that subscribes on its own, so two made for one manager would both
// count and announce.
std::unique_ptr<IKRUpdatable> ChallengeObjectMaker::MakeChallengeTimer(KRMessageManager* messages) {
    return std::make_unique<ChallengeTimer>(messages, m_clock);
}

std::unique_ptr<IKRUpdatable> ChallengeObjectMaker::MakeChallengeScore(KRMessageManager* messages) {
    return std::make_unique<ChallengeScoreTracker>(messages);
}

std::unique_ptr<IKRUpdatable>
ChallengeObjectMaker::MakeChallengeProgress(KRMessageManager* messages) {
    return std::make_unique<ChallengeProgressTracker>(messages);
}
