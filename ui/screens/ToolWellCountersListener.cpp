/*
 * Gathers bursts of heart and token earnings into one refresh of the counters. RequestUpdate posts
 * a message that this same listener receives later, and its arrival makes Update write the rank
 * and the token count through the header feed. m_pending ties the two halves together: it is
 * raised when the message is posted and lowered when it comes back.
 */
#include "ui/screens/ToolWellCountersListener.h"

#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "ui/GUILayout.h"
#include "ui/GuiArgumentList.h"
#include "ui/HeaderFeed.h"
#include "ui/IGuiManager.h"

namespace {

// The header's feed that shows the rank's total.
constexpr int32_t kRankTotalFeed = 1;

} // namespace

ToolWellCountersListener::ToolWellCountersListener(KRMessageManager* messages, IGuiManager* gui,
                                                   HeaderFeed* header)
    : KRUListener(messages), m_messages(messages), m_header(header) {
    if (messages != nullptr) {
        for (const int32_t type :
             {MsgType::EarnedHearts, MsgType::EarnedTokens, MsgType::ActivateKeeperPromotionDialog,
              MsgType::UpdateExhibitRankUI, MsgType::ActivateToolWellScreen}) {
            messages->Subscribe(type, this);
        }
    }
    m_movie = gui != nullptr ? gui->FindMovie(StringToken("ToolWellPanel")) : nullptr;
}

ToolWellCountersListener::~ToolWellCountersListener() = default;

bool ToolWellCountersListener::IsMovieOpen() const {
    return m_movie != nullptr && m_movie->IsOpen();
}

void ToolWellCountersListener::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ActivateToolWellScreen) {
        // Asked for without checking that the movie is open; that check is made when the posted
        // message arrives.
        RequestUpdate();
    } else if (type == MsgType::EarnedHearts || type == MsgType::EarnedTokens) {
        // Earnings under a closed movie need no request, since the next activation asks for a
        // refresh itself.
        if (IsMovieOpen()) {
            RequestUpdate();
        }
    } else if (type == MsgType::UpdateExhibitRankUI) {
        // A refresh that finds the movie closed still ends the wait, or no later request would
        // ever be posted.
        m_pending = false;
        if (IsMovieOpen()) {
            Update();
        }
    } else if (type == MsgType::ActivateKeeperPromotionDialog) {
        if (IsMovieOpen()) {
            InvokeIfLoaded(m_movie, "setSkipAnimationFlag");
        }
    }
}

void ToolWellCountersListener::RequestUpdate() {
    // Of three earnings in one step, the first posts and the other two end here, so Update runs
    // once.
    if (m_pending || m_messages == nullptr) {
        return;
    }
    // Raised before the post, so that the arriving message is what lowers it.
    m_pending = true;
    KRIntrusivePointer<KRMessage> update(new KRMessage(MsgType::UpdateExhibitRankUI));
    m_messages->Post(update.Get());
}

void ToolWellCountersListener::Update() {
    m_pending = false;
    if (m_header != nullptr) {
        m_header->ShowUserRank(m_movie, kRankTotalFeed);
        m_header->ShowTokenCount(m_movie);
    }
}
