/*
 * Turns challenge messages into calls on GUI movies: a list and detail pages for picking a
 * challenge, a status overlay while it runs, and its title on the quit dialog. ShowChallengeDetail
 * gives the browser and the overlay the same id, which each keeps for itself. Starting sends that
 * id on as "StateID", from which the title source looks up and stores the title the dialog later
 * asks for. Values reach the movies through argument lists whose slots are laid out once in the
 * constructors and then overwritten by index, so the order of slots must match on both sides.
 */
#include "ui/screens/ChallengeScreens.h"

#include "app/flow/StoryDataReads.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "ui/AwardScreenServices.h"
#include "ui/ExhibitScreenServices.h"
#include "ui/GUILayout.h"
#include "ui/IGuiManager.h"
#include "ui/ToolWellServices.h"
#include "ui/UIItemInfoProvider.h"
#include "ui/screens/ScreenMessages.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace screen_messages;

namespace {

KRUnicodeString TextOf(const StringToken& id) {
    KRUnicodeString text;
    FormatLocIdText(id, text);
    return text;
}

// Yields an empty token both when the message has no payload and when the payload lacks the key,
// so callers pass the result straight to a lookup without a check of their own.
StringToken ReadToken(KRMessage* message, const char* key) {
    const KRPropertyMap* payload = PayloadOf(message);
    return payload != nullptr ? story_data::ReadToken(*payload, StringToken(key), StringToken())
                              : StringToken();
}

// The score comes from the challenge's scripts: a NaN shows 0 and a score past the int range
// shows its bound, where a plain conversion would be undefined.
int32_t TruncatedPoints(float points) {
    if (std::isnan(points)) {
        return 0;
    }
    // The bound is 2^31, which a float holds exactly; 2147483647 has no float of its own and would
    // round up to it. Hence >= here, but a plain < below, since -2^31 itself still fits an int.
    // Within the range the fraction is cut toward zero: 99.9 gives 99 and -3.7 gives -3.
    if (points >= 2147483648.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    if (points < -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(points);
}

} // namespace

ChallengeTitleSource::ChallengeTitleSource(KRMessageManager* messages,
                                           const IChallengeTaskRegistry* challenges)
    : KRUListener(messages), m_challenges(challenges) {
    // Creates slot 0, which OnMessage overwrites. The list lives as long as this object, so the
    // title outlasts the message that brought it.
    m_titleArgs.AddText();
    if (messages != nullptr) {
        messages->Subscribe(MsgType::StartChallengeTask, this);
    }
}

ChallengeTitleSource::~ChallengeTitleSource() = default;

void ChallengeTitleSource::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::StartChallengeTask) {
        return;
    }
    ChallengeView challenge;
    // An id the registry does not know leaves the earlier title in place instead of blanking it.
    if (m_challenges != nullptr &&
        m_challenges->FindChallenge(ReadToken(message, "StateID"), challenge)) {
        m_titleArgs.SetText(0, TextOf(challenge.titleId));
    }
}

void ChallengeTitleSource::SetTitleOn(GUILayout* movie) const {
    m_titleArgs.InvokeOn(movie, "setTitle");
}

// Tolerates null services: without messages nothing is subscribed, and each use of the gui, title
// or registry pointer checks it first.
ChallengeStatusOverlay::ChallengeStatusOverlay(KRMessageManager* messages, IGuiManager* gui,
                                               const ChallengeTitleSource* title,
                                               const IChallengeTaskRegistry* challenges)
    : KRUListener(messages), m_messages(messages), m_gui(gui), m_title(title),
      m_challenges(challenges), m_overlayName("ToolWellPanel"),
      m_dialogName("ChallengeQuitDialog") {
    // Slots of the update call: points, seconds, first-update flag, progress. Update writes them
    // by these indexes.
    m_updateArgs.AddInt(0).AddInt(0).AddBool(false).AddFloat(0.0f);
    // Slots of the load call: shown or hidden, then the gold, silver and bronze limits. The detail
    // page of the browser takes its limits in the opposite order, bronze first.
    m_loadArgs.AddBool(false).AddInt(0).AddInt(0).AddInt(0);
    if (messages != nullptr) {
        for (const int32_t type :
             {MsgType::ShowChallengeScoreOverlay, MsgType::ShowChallengeDetail,
              MsgType::UpdateChallengeTime, MsgType::UpdateChallengeScore,
              MsgType::SetChallengeProgress, MsgType::ChallengeComplete, MsgType::QuitChallengeTask,
              MsgType::ToggleQuitChallengeScreen}) {
            messages->Subscribe(type, this);
        }
    }
}

ChallengeStatusOverlay::~ChallengeStatusOverlay() = default;

// The time, score and progress messages each change one stored value and then resend all of them,
// so the movie gets a full set every time. A message without a payload or without its key repeats
// the last value.
void ChallengeStatusOverlay::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    const KRPropertyMap* payload = PayloadOf(message);
    if (type == MsgType::UpdateChallengeTime) {
        if (payload != nullptr) {
            m_seconds = story_data::ReadInt(*payload, StringToken("ChallengeSeconds"), m_seconds);
        }
        Update(false);
    } else if (type == MsgType::UpdateChallengeScore) {
        if (payload != nullptr) {
            // The field's own address serves as the default, so a missing key assigns the field to
            // itself and the score stays as it was.
            m_points =
                *payload->GetValueOrDefault<float>(StringToken("ChallengePoints"), &m_points);
        }
        Update(false);
    } else if (type == MsgType::SetChallengeProgress) {
        if (payload != nullptr) {
            m_progress = *payload->GetValueOrDefault<float>(StringToken("FloatValue"), &m_progress);
        }
        Update(false);
    } else if (type == MsgType::ShowChallengeScoreOverlay) {
        // Looked up anew for each show or hide message, and kept: the updates and the hiding at
        // the end of a challenge go to the movie found here.
        m_overlay = m_gui != nullptr ? m_gui->FindMovie(m_overlayName) : nullptr;
        const auto* show = dynamic_cast<const BoolMessage*>(message);
        // A message of this type that is not a BoolMessage counts as a request to hide.
        if (show != nullptr && show->GetValue()) {
            Show();
        } else {
            Hide();
        }
    } else if (type == MsgType::ShowChallengeDetail) {
        // Only remembers the id; Show reads it for the medal limits, so this message has to come
        // before the one that shows the overlay.
        m_current = ReadToken(message, "ExhibitHubButtonID");
    } else if (type == MsgType::ChallengeComplete) {
        Hide();
        // Posted: the task ends at the next message step, after the overlay has gone.
        if (m_messages != nullptr) {
            KRIntrusivePointer<KRMessage> end(new KRMessage(MsgType::EndChallengeTask));
            m_messages->Post(end.Get());
        }
    } else if (type == MsgType::ToggleQuitChallengeScreen) {
        ToggleQuitDialog();
    } else if (type == MsgType::QuitChallengeTask) {
        // Quitting only hides the overlay; unlike completion, it posts no EndChallengeTask.
        Hide();
    }
}

void ChallengeStatusOverlay::Show() {
    // A challenge the registry does not hold shows no medal limits.
    ChallengeView challenge;
    if (m_challenges != nullptr) {
        m_challenges->FindChallenge(m_current, challenge);
    }
    m_loadArgs.SetBool(0, true);
    m_loadArgs.SetInt(1, challenge.gold);
    m_loadArgs.SetInt(2, challenge.silver);
    m_loadArgs.SetInt(3, challenge.bronze);
    m_loadArgs.InvokeOn(m_overlay, "loadChallengeStatusOverlay");
    // Clears what the previous challenge left behind, so the first update sends 0 points, 0
    // seconds and no progress with the first-update flag set.
    m_progress = 0.0f;
    m_points = 0.0f;
    m_seconds = 0;
    Update(true);
}

// Changes only the flag in slot 0; the medal limits of the last Show are sent along again. Points,
// time and progress keep their values until the next Show.
void ChallengeStatusOverlay::Hide() {
    m_loadArgs.SetBool(0, false);
    m_loadArgs.InvokeOn(m_overlay, "loadChallengeStatusOverlay");
}

void ChallengeStatusOverlay::Update(bool first) {
    m_updateArgs.SetInt(0, TruncatedPoints(m_points));
    m_updateArgs.SetInt(1, m_seconds);
    m_updateArgs.SetBool(2, first);
    m_updateArgs.SetFloat(3, m_progress);
    m_updateArgs.InvokeOn(m_overlay, "updateChallengeStatusOverlay");
}

// Decides by the movie's own open state, not by a stored flag, so it stays right when the dialog
// is closed by other means. A dialog that cannot be found makes the toggle do nothing.
void ChallengeStatusOverlay::ToggleQuitDialog() {
    GUILayout* dialog = m_gui != nullptr ? m_gui->FindMovie(m_dialogName) : nullptr;
    if (dialog == nullptr) {
        return;
    }
    if (dialog->IsOpen()) {
        SendGui(m_messages, MsgType::CloseGUI, m_dialogName);
        return;
    }
    // Goes out ahead of OpenGUI so that the permission is already given if opening the dialog
    // pauses the game.
    SendPlain(m_messages, MsgType::AllowMusicOnNextPause);
    SendGui(m_messages, MsgType::OpenGUI, m_dialogName);
    if (m_title != nullptr) {
        m_title->SetTitleOn(dialog);
    }
}

// The movie is looked up by m_guiName while the members are being initialised. Members are
// initialised in the order the class declares them, so m_guiName must stay declared before
// m_movie.
ChallengeBrowser::ChallengeBrowser(KRMessageManager* messages, const Services& services)
    : KRUListener(messages), m_messages(messages), m_services(services),
      m_guiName("ChallengeBrowser"),
      m_movie(services.gui != nullptr ? services.gui->FindMovie(m_guiName) : nullptr),
      m_toolPress(new KRPropertyMap()) {
    m_detailArgs.AddText().AddText().AddText().AddText();
    // With the four texts before them these are slots 4 to 14: current medal, five high scores,
    // three medal limits, page and last score.
    for (int32_t i = 0; i < 11; ++i) {
        m_detailArgs.AddInt(0);
    }
    m_itemArgs.AddText()
        .AddString()
        .AddBool(false)
        .AddInt(0)
        .AddInt(0)
        .AddText()
        .AddString()
        .AddBool(false);
    // Built once here and sent again each time the gallery closes, which puts the "Hand" tool
    // back.
    KRPropertyMap::SetStringToken(*m_toolPress, StringToken("ToolID"), StringToken("Hand"));
    // Every player's hand: a movie with one player ignores the others.
    KRIntrusivePointer<KRPropertyVector> players(new KRPropertyVector());
    for (int32_t player = 0; player < 4; ++player) {
        players->AppendValue(KRPropertyType::Int,
                             KRPropertyValueRef::Make(new IntPropertyValue(player)));
    }
    m_toolPress->Set(StringToken("PlayerIDList"),
                     KRPropertyValueRef::Make(new VectorPropertyValue(players.Get())));
    if (messages != nullptr) {
        for (const int32_t type :
             {MsgType::GUIContinueButtonPressed, MsgType::ShowChallengeResults,
              MsgType::ShowChallengeRules, MsgType::ShowChallengeDetail,
              MsgType::ShowChallengeGallery, MsgType::QuitChallengeTask,
              MsgType::ExhibitHubStartChallengeRequest, MsgType::ChallengeGalleryClosed,
              MsgType::ResetExhibitPlayAfterChallenge, MsgType::SettingDeactivated,
              MsgType::SettingActivated}) {
            messages->Subscribe(type, this);
        }
    }
}

ChallengeBrowser::~ChallengeBrowser() = default;

void ChallengeBrowser::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    // The page number tells the movie which view to open: 0 for the detail, 1 for the rules, 2 for
    // the results. Rules and results carry no id of their own and use the one from the last
    // ShowChallengeDetail.
    if (type == MsgType::GUIContinueButtonPressed || type == MsgType::ShowChallengeResults) {
        ShowDetail(2);
    } else if (type == MsgType::ShowChallengeRules) {
        ShowDetail(1);
    } else if (type == MsgType::ShowChallengeDetail) {
        m_current = ReadToken(message, "ExhibitHubButtonID");
        ShowDetail(0);
    } else if (type == MsgType::SettingDeactivated || type == MsgType::SettingActivated) {
        // Holds which of the two messages came last: true after a deactivation, false again once a
        // setting is activated.
        m_settingGone = type == MsgType::SettingDeactivated;
    } else if (type == MsgType::ShowChallengeGallery) {
        RefreshGallery();
    } else if (type == MsgType::QuitChallengeTask) {
        // A challenge ended by its park's going leads to the next setting, not to the list.
        if (!m_settingGone) {
            RefreshGallery();
        }
    } else if (type == MsgType::ExhibitHubStartChallengeRequest) {
        if (m_services.magicMoments != nullptr) {
            m_services.magicMoments->CancelMagicMoments();
        }
        StartChallenge();
    } else if (type == MsgType::ChallengeGalleryClosed) {
        SendMap(m_messages, MsgType::ToolWellForceItemPress, m_toolPress.Get());
        // A reset asked for during a challenge waits until the gallery closes. The flag is cleared
        // before sending, so several requests give one reset, even if the message leads back here.
        if (m_resetPending) {
            m_resetPending = false;
            SendBool(m_messages, MsgType::ExhibitPlayReset, false);
        }
    } else if (type == MsgType::ResetExhibitPlayAfterChallenge) {
        m_resetPending = true;
    }
}

// Sends nothing if the movie is already open. With no movie pointer the state is unknown, so the
// open message is sent anyway.
void ChallengeBrowser::Open() {
    if (m_movie == nullptr || !m_movie->IsOpen()) {
        SendGui(m_messages, MsgType::OpenGUI, m_guiName);
    }
}

void ChallengeBrowser::RefreshGallery() {
    Open();
    const IKRPropertyContainer* exhibit =
        m_services.exhibit != nullptr ? m_services.exhibit->GetExhibitMap() : nullptr;
    // Asks for challenges by two tags, "Challenge" and the exhibit's animal family; without an
    // exhibit the second is an empty token.
    const std::vector<StringToken> tags{
        StringToken("Challenge"),
        exhibit != nullptr
            ? story_data::ReadToken(*exhibit, StringToken("AnimalFamily"), StringToken())
            : StringToken()};
    std::vector<ChallengeView> challenges;
    if (m_services.challenges != nullptr) {
        m_services.challenges->ListChallenges(tags, challenges);
    }
    for (const ChallengeView& challenge : challenges) {
        // Declared inside the loop because the result of GetItemInfo is ignored: a failed lookup
        // then leaves defaults, not the lock state or text of the entry before.
        UIItemInfo info;
        if (m_services.itemInfo != nullptr) {
            m_services.itemInfo->GetItemInfo(challenge.id, info);
        }
        const ChallengeRecordView record = m_services.records != nullptr
                                               ? m_services.records->GetRecord(challenge.id)
                                               : ChallengeRecordView();
        m_itemArgs.SetText(0, TextOf(challenge.titleId));
        m_itemArgs.SetString(1, KRString(""));
        m_itemArgs.SetBool(2, info.locked);
        m_itemArgs.SetInt(3, record.currentMedal);
        // The list gets only the first high score; the detail page gets five.
        m_itemArgs.SetInt(4, record.highScores[0]);
        m_itemArgs.SetText(5, info.text);
        m_itemArgs.SetString(6, KRString(challenge.id.CStr()));
        m_itemArgs.SetBool(7, info.isNew);
        m_itemArgs.InvokeOn(m_movie, "addChallengeItem");
    }
    InvokeIfLoaded(m_movie, "updateUI");
}

void ChallengeBrowser::ShowDetail(int32_t page) {
    // Opened for a detail (the tally's results): the list beside it is filled as well.
    if (m_movie != nullptr && !m_movie->IsOpen()) {
        RefreshGallery();
    }
    // Covers the missing movie pointer, which the check above passes over; for a movie already
    // open it does nothing.
    Open();
    // A challenge the registry does not hold still opens, with empty texts and no limits.
    ChallengeView challenge;
    KRUnicodeString title;
    KRUnicodeString description;
    if (m_services.challenges != nullptr &&
        m_services.challenges->FindChallenge(m_current, challenge)) {
        title = TextOf(challenge.titleId);
        description = TextOf(challenge.descriptionId);
    }
    const ChallengeRecordView record = m_services.records != nullptr
                                           ? m_services.records->GetRecord(m_current)
                                           : ChallengeRecordView();
    m_detailArgs.SetText(0, KRUnicodeString());
    m_detailArgs.SetText(1, title);
    m_detailArgs.SetText(2, description);
    m_detailArgs.SetText(3, KRUnicodeString());
    m_detailArgs.SetInt(4, record.currentMedal);
    for (int32_t i = 0; i < 5; ++i) {
        // The scores fill slots 5 to 9: i = 0 goes to slot 5 and i = 4 to slot 9, just before the
        // bronze limit in slot 10. The record must hold at least five.
        m_detailArgs.SetInt(5 + i, record.highScores[static_cast<size_t>(i)]);
    }
    m_detailArgs.SetInt(10, challenge.bronze);
    m_detailArgs.SetInt(11, challenge.silver);
    m_detailArgs.SetInt(12, challenge.gold);
    m_detailArgs.SetInt(13, page);
    m_detailArgs.SetInt(14, record.lastScore);
    m_detailArgs.InvokeOn(m_movie, "loadChallengeGalleryDetail");
    InvokeIfLoaded(m_movie, "updateUI");
}

// The overlay is shown before the task starts, so its values are reset before the new challenge
// can report any. Were the order turned round, Show could wipe out the first updates.
void ChallengeBrowser::StartChallenge() {
    SendBool(m_messages, MsgType::ShowChallengeScoreOverlay, true);
    KRIntrusivePointer<KRPropertyMap> start(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*start, StringToken("StateID"), m_current);
    SendMap(m_messages, MsgType::StartChallengeTask, start.Get());
}
