/*
 * Gathers a challenge's points and remaining seconds from messages and presents the final tally.
 * Starting a task stores its state id and resets both values, updates overwrite them, and the end
 * of the results transition triggers ShowTally. That submits the total to the medal record, fills
 * the movie, announces improved medals and plays a result sound. The pause menu is held back from
 * then until the tally closes, the setting is deactivated or a new task starts.
 */
#include "ui/screens/TallyScreen.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "ui/ChallengeMedalRecord.h"
#include "ui/GUILayout.h"
#include "ui/HeaderFeed.h"
#include "ui/IGuiManager.h"
#include "ui/screens/ChallengeScreens.h"
#include "ui/screens/ScreenMessages.h"

#include <cmath>
#include <limits>

namespace {

// Medals run from 1 to 3; 0, which ShowTally passes when there is no record, takes the default and
// plays the failure sound.
const char* ResultSound(int32_t medal) {
    switch (medal) {
    case 1:
        return "Play_UI_Challenge_Medal_Bronze";
    case 2:
        return "Play_UI_Challenge_Medal_Silver";
    case 3:
        return "Play_UI_Challenge_Medal_Gold";
    default:
        return "Play_UI_Challenge_Fail";
    }
}

KRUnicodeString Label(const char* textId) {
    KRUnicodeString label;
    FormatLocIdText(StringToken(textId), label);
    return label;
}

} // namespace

TallyScreen::TallyScreen(KRMessageManager* messages, const Services& services)
    : KRUListener(messages), m_messages(messages), m_services(services), m_guiName("TallyScreen"),
      m_movie(services.gui != nullptr ? services.gui->FindMovie(m_guiName) : nullptr),
      m_toolWell(services.gui != nullptr ? services.gui->FindMovie(StringToken("ToolWellPanel"))
                                         : nullptr) {
    m_statArgs.AddText().AddInt(0);
    m_medalArgs.AddInt(0);
    m_completeArgs.AddBool(false);
    if (messages != nullptr) {
        for (const int32_t type : {MsgType::StartChallengeTask, MsgType::UpdateChallengeScore,
                                   MsgType::UpdateChallengeTime, MsgType::ChallengeComplete,
                                   MsgType::ChallengeResultsTransitionFinished, MsgType::CloseGUI,
                                   MsgType::SettingDeactivated}) {
            messages->Subscribe(type, this);
        }
    }
}

TallyScreen::~TallyScreen() = default;

int32_t TallyScreen::WholePoints(float points) {
    // NaN would pass both range checks, as its comparisons are false, and converting it to an
    // integer is undefined.
    if (std::isnan(points)) {
        return 0;
    }
    // Double holds both int32_t limits exactly, which float does not. Fractions are dropped toward
    // zero, so 12.9 gives 12 and -3.7 gives -3, while 3e9 and infinity are clamped to 2147483647.
    const double whole = std::trunc(static_cast<double>(points));
    if (whole >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (whole <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(whole);
}

int32_t TallyScreen::SaturatingAdd(int32_t a, int32_t b) {
    // Adding in 64 bits cannot overflow, so the limits can be tested afterwards: 2147483600 + 100
    // gives 2147483700, which is returned as 2147483647.
    const int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (sum < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(sum);
}

void TallyScreen::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    const KRPropertyMap* payload = screen_messages::PayloadOf(message);
    if (type == MsgType::StartChallengeTask) {
        static const StringToken stateKey("StateID");
        const StringToken none;
        m_stateId = payload != nullptr ? *payload->GetValueOrDefault<StringToken>(stateKey, &none)
                                       : StringToken();
        // Nothing may carry over from the previous challenge: if no score or time update follows,
        // the tally counts zero for it.
        m_points = 0.0f;
        m_seconds = 0;
        HoldPauseMenu(false);
    } else if (type == MsgType::UpdateChallengeScore) {
        static const StringToken pointsKey("ChallengePoints");
        const float zero = 0.0f;
        m_points = payload != nullptr ? *payload->GetValueOrDefault<float>(pointsKey, &zero) : 0.0f;
    } else if (type == MsgType::UpdateChallengeTime) {
        static const StringToken secondsKey("ChallengeSeconds");
        const int32_t zero = 0;
        m_seconds =
            payload != nullptr ? *payload->GetValueOrDefault<int32_t>(secondsKey, &zero) : 0;
    } else if (type == MsgType::ChallengeComplete) {
        // The flag says whether any seconds are left, so the time update has to arrive before this
        // message.
        m_completeArgs.SetBool(0, m_seconds != 0);
        m_completeArgs.InvokeOn(m_toolWell, "showChallengeComplete");
    } else if (type == MsgType::ChallengeResultsTransitionFinished) {
        ShowTally();
    } else if (type == MsgType::SettingDeactivated) {
        HoldPauseMenu(false);
    } else if (type == MsgType::CloseGUI) {
        // CloseGUI is received for other screens too, so the name is compared before the pause
        // menu is released.
        const auto* gui = dynamic_cast<const KRGUIMessage*>(message);
        if (gui != nullptr && gui->GetGUIName() == m_guiName) {
            HoldPauseMenu(false);
        }
    }
}

void TallyScreen::HoldPauseMenu(bool hold) {
    // Sends on a change only, so the several paths that release the pause menu can each call this
    // without repeating the message.
    if (hold != m_pauseHeld) {
        m_pauseHeld = hold;
        screen_messages::SendBool(m_messages, MsgType::ProhibitPauseMenu, hold);
    }
}

void TallyScreen::ShowTally() {
    ChallengeMedalRecord* record =
        m_services.records != nullptr ? &m_services.records->FindRecord(m_stateId) : nullptr;
    // Points are cut to whole numbers before the sum, so the displayed rows add up: 1250.7 points
    // and 30 seconds show as 1250, 30 and 1280. Each second is worth one point.
    const int32_t points = WholePoints(m_points);
    const int32_t total = SaturatingAdd(points, m_seconds);
    // The score goes in first, because the questions about new best, medal and last score further
    // down concern this submission.
    if (record != nullptr) {
        record->SubmitScore(total);
    }
    if (m_movie == nullptr || (!m_movie->IsActive() && !m_movie->IsVisible())) {
        screen_messages::SendGui(m_messages, MsgType::OpenGUI, m_guiName);
    }
    // The tally leaves at Escape as at Continue: the same key must not open the pause menu
    // under it.
    HoldPauseMenu(true);
    const struct {
        const char* label;
        int32_t value;
    } stats[] = {{"CH_POINTS", points}, {"CH_TIME_BONUS", m_seconds}, {"CH_TOTAL_POINTS", total}};
    for (const auto& stat : stats) {
        m_statArgs.SetText(0, Label(stat.label));
        m_statArgs.SetInt(1, stat.value);
        m_statArgs.InvokeOn(m_movie, "addStat");
    }
    if (m_services.header != nullptr) {
        m_services.header->ShowCurrentFamilyLayout(m_movie, KRUnicodeString());
    }
    if (m_services.animals != nullptr) {
        m_services.animals->ShowIn(m_movie);
    }
    if (m_services.title != nullptr) {
        m_services.title->SetTitleOn(m_movie);
    }
    if (record != nullptr && record->IsNewBest()) {
        // Stays 0 for a new best that brings no better medal. Without a new best, setMedalEarned
        // is not invoked at all.
        int32_t medal = 0;
        if (record->IsMedalImproved()) {
            medal = record->GetCurrentMedal();
            SendMedalMessages(medal, record->GetMedalsGained());
        }
        m_medalArgs.SetInt(0, medal);
        m_medalArgs.InvokeOn(m_movie, "setMedalEarned");
    }
    // The sound follows the medal this score merits, not an improvement, so reaching gold a second
    // time still plays the gold sound.
    const int32_t soundMedal =
        record != nullptr ? record->GetMedalForScore(record->GetLastScore()) : 0;
    if (m_messages != nullptr) {
        KRIntrusivePointer<StringTokenMessage> sound(
            new StringTokenMessage(MsgType::PlayUISound, StringToken(ResultSound(soundMedal))));
        m_messages->Send(sound.Get());
    }
    m_statArgs.InvokeOn(m_movie, "updateUI");
}

// ShowTally calls this for an improved medal only. The gold message carries the challenge's state
// id and does not depend on how many medals were gained.
void TallyScreen::SendMedalMessages(int32_t medal, int32_t gained) {
    if (medal == ChallengeMedalRecord::kMaxMedal) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*payload, StringToken("StateID"), m_stateId);
        screen_messages::SendMap(m_messages, MsgType::EarnedGoldMedal, payload.Get());
    }
    if (gained >= 1) {
        screen_messages::SendInt(m_messages, MsgType::TotalMedalsEarned, gained);
        // Announces each newly gained medal from lowest to highest. With medal 3 and 2 gained, i
        // starts at 3 + 1 - 2 = 2, so medals 2 and 3 are sent after the total of 2.
        for (int32_t i = medal + 1 - gained; i <= medal; ++i) {
            screen_messages::SendInt(m_messages, MsgType::CurrentMedalEarned, i);
        }
    }
}
