/*
 * Shows the promotion dialog for the task named in an activation message, provided message boxes
 * are allowed at that moment. Show opens the movie, then gathers the award, the newly unlocked
 * ids, the challenges and the animal slots from the services and pushes each to the movie.
 * SubscribeAll and UnsubscribeAll double as open and close, so the OK action is heard only while
 * the dialog is up. Each service may be null, and its part of the dialog is then left out or
 * empty.
 */
#include "ui/screens/KeeperPromotion.h"

#include "app/flow/StoryDataReads.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "ui/AwardScreenServices.h"
#include "ui/ExhibitScreenServices.h"
#include "ui/GUILayout.h"
#include "ui/HeaderFeed.h"
#include "ui/IGuiManager.h"
#include "ui/InventoryItemLister.h"
#include "ui/ScreenProgressServices.h"
#include "ui/ToolWellServices.h"
#include "ui/screens/ScreenMessages.h"

#include <algorithm>
#include <vector>

using namespace screen_messages;

namespace {

// Formats the localised text and passes it through CutText with the limit of 127, for the
// challenge's title and description.
KRUnicodeString CutTextOf(const StringToken& id) {
    KRUnicodeString text;
    FormatLocIdText(id, text);
    return CutText(text, KeeperPromotion::kTextLength);
}

bool Contains(const std::vector<StringToken>& ids, const StringToken& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

KeeperPromotion::KeeperPromotion(KRMessageManager* messages, const Services& services, bool allowed)
    : SwitchableListener(messages), m_messages(messages), m_services(services),
      m_guiName("KeeperPromotion"),
      m_movie(services.gui != nullptr ? services.gui->FindMovie(m_guiName) : nullptr),
      m_allowed(allowed) {
    m_rankArgs.AddText();
    // Slot order is index, title, description; Show fills the slots by these positions.
    m_challengeArgs.AddUnsigned(0).AddText().AddText();
    if (messages != nullptr) {
        messages->Subscribe(MsgType::ActivateKeeperPromotionDialog, this);
        messages->Subscribe(MsgType::AllowMessageBox, this);
    }
    AddMessage(MsgType::KeeperPromotionGUIAction);
}

KeeperPromotion::~KeeperPromotion() = default;

// The base subscribes the OK action first; the music message then goes out ahead of the one that
// opens the movie.
void KeeperPromotion::SubscribeAll() {
    SwitchableListener::SubscribeAll();
    SendPlain(m_messages, MsgType::AllowMusicOnNextPause);
    SendGui(m_messages, MsgType::OpenGUI, m_guiName);
}

void KeeperPromotion::UnsubscribeAll() {
    SendGui(m_messages, MsgType::CloseGUI, m_guiName);
    SwitchableListener::UnsubscribeAll();
}

void KeeperPromotion::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ActivateKeeperPromotionDialog) {
        // An activation that arrives while boxes are not allowed is dropped, not kept for later.
        if (m_allowed) {
            Show(message);
        }
    } else if (type == MsgType::AllowMessageBox) {
        // A message of this type that is not a BoolMessage counts as not allowed.
        const auto* allowed = dynamic_cast<const BoolMessage*>(message);
        m_allowed = allowed != nullptr && allowed->GetValue();
    } else if (type == MsgType::KeeperPromotionGUIAction) {
        const KRPropertyMap* payload = PayloadOf(message);
        // Only OKPressed closes the dialog. A missing UIAction reads as an empty token and matches
        // nothing.
        if (payload != nullptr &&
            story_data::ReadToken(*payload, StringToken("UIAction"), StringToken()) ==
                StringToken("OKPressed")) {
            UnsubscribeAll();
        }
    }
}

void KeeperPromotion::Show(KRMessage* message) {
    // A dialog already open keeps its content and ignores the new task. A null movie passes this
    // check, and the rest still runs.
    if (m_movie != nullptr && m_movie->IsOpen()) {
        return;
    }
    SubscribeAll();
    const KRPropertyMap* payload = PayloadOf(message);
    const StringToken taskId =
        payload != nullptr ? story_data::ReadToken(*payload, StringToken("TaskID"), StringToken())
                           : StringToken();
    HeaderFeed* header = m_services.header;
    if (header != nullptr) {
        // Empty values, so the header shows no animal in this dialog.
        header->SetAnimalLayoutData(StringToken(), "", KRUnicodeString(), m_movie);
        header->ShowUserRank(m_movie, 1);
    }
    // An unknown task still opens the dialog: no title and no tokens.
    AwardRecord award;
    if (const IAchievement* rank = m_services.achievements != nullptr
                                       ? m_services.achievements->FindAchievement(taskId)
                                       : nullptr) {
        rank->FillAward(award);
    }
    KRUnicodeString title;
    if (!award.titleId.IsEmpty()) {
        FormatLocIdText(award.titleId, title);
    }
    if (header != nullptr) {
        // Negative tokens become 0 before the cast; otherwise -1 would turn into 4294967295.
        header->ShowTokenCount(m_movie, static_cast<uint32_t>(std::max(award.tokens, 0)));
    }
    m_rankArgs.SetText(0, title);
    m_rankArgs.InvokeOn(m_movie, "setKeeperRank");

    std::vector<StringToken> unlocked;
    if (m_services.unlocks != nullptr) {
        m_services.unlocks->FindNew(taskId, unlocked);
    }
    // The exhibit's animal family narrows the challenge list. Without an exhibit the family token
    // is empty.
    const IKRPropertyContainer* exhibit =
        m_services.exhibit != nullptr ? m_services.exhibit->GetExhibitMap() : nullptr;
    std::vector<ChallengeView> challenges;
    if (m_services.challenges != nullptr) {
        m_services.challenges->ListChallenges(
            {StringToken("Challenge"),
             exhibit != nullptr
                 ? story_data::ReadToken(*exhibit, StringToken("AnimalFamily"), StringToken())
                 : StringToken()},
            challenges);
    }
    // Only the first challenge that this task unlocked is shown. The index sent is its place in
    // the whole list: if just the third of three is unlocked, the movie gets 2.
    for (size_t i = 0; i < challenges.size(); ++i) {
        if (Contains(unlocked, challenges[i].id)) {
            m_challengeArgs.SetUnsigned(0, static_cast<uint32_t>(i));
            m_challengeArgs.SetText(1, CutTextOf(challenges[i].titleId));
            m_challengeArgs.SetText(2, CutTextOf(challenges[i].descriptionId));
            m_challengeArgs.InvokeOn(m_movie, "addChallengeItem");
            break;
        }
    }
    std::vector<StringToken> slots;
    if (m_services.animalSlots != nullptr) {
        m_services.animalSlots->GetSlotUnlockIds(slots);
    }
    // One new slot is enough: the call is made once, however many slots were unlocked.
    for (const StringToken& slot : slots) {
        if (Contains(unlocked, slot)) {
            InvokeIfLoaded(m_movie, "addNewAnimal");
            break;
        }
    }
    // A locked count of 0 means that every part is available. Without the source nothing is
    // claimed.
    if (m_services.animalParts != nullptr && m_services.animalParts->GetLockedPartCount() == 0) {
        InvokeIfLoaded(m_movie, "animalPartsUnlocked");
    }
    // The lister gets the task id, not the list of unlocked ids gathered above.
    if (m_services.lister != nullptr) {
        m_services.lister->AddPromotionItems(m_movie, taskId);
    }
    InvokeIfLoaded(m_movie, "updateUI");
}
