/*
 * Turns cursor messages into calls on one GUI movie. The InitializeGUICursors message makes
 * OnMessage open the movie and keep its handle; bounce and opacity messages, and direct ShowCursor
 * and HideCursor calls, then go through Call to that handle. Calls that come before a handle is
 * found are dropped, not queued, so the initialising message has to come first.
 */
#include "input/pointer/PlayerCursorController.h"

#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"

PlayerCursorController::PlayerCursorController(KRMessageManager* messages, IGUIMovieAccess* movies,
                                               int32_t playerCount)
    : KRUListener(messages), m_movies(movies), m_playerCount(playerCount) {
    if (messages == nullptr) {
        return;
    }
    for (const int32_t type :
         {MsgType::InitializeGUICursors, MsgType::TriggerBouncyScaleCursorEffect,
          MsgType::SetCursorOpacity}) {
        // An id of 0 is skipped here and in OpenMovie: nothing is subscribed to or sent under it.
        if (type != 0) {
            messages->Subscribe(type, this);
        }
    }
}

PlayerCursorController::~PlayerCursorController() = default;

void PlayerCursorController::Call(const char* function, const int32_t* arguments, size_t count) {
    // Before "InitializeGUICursors", or without the movie, there is nothing to call.
    if (m_movie != nullptr) {
        m_movie->Invoke(function, arguments, count);
    }
}

void PlayerCursorController::OpenMovie() {
    if (GetManager() != nullptr && MsgType::OpenGUI != 0) {
        KRIntrusivePointer<KRMessage> open(
            new KRGUIMessage(MsgType::OpenGUI, StringToken(kMovieName)));
        GetManager()->Send(open.Get());
    }
    // The lookup comes straight after the send, so the movie is found only if it is open by the
    // time Send returns. A repeated call replaces the handle, even with null.
    m_movie = m_movies != nullptr ? m_movies->FindMovie(StringToken(kMovieName)) : nullptr;
    if (m_movie == nullptr) {
        return;
    }
    // The movie starts hidden, and so does each player's cursor inside it; ShowCursor later brings
    // up both. HideCursor leaves the movie itself visible.
    m_movie->SetVisible(false);
    for (int32_t player = 0; player < m_playerCount; ++player) {
        Call("hideCursor", &player, 1);
    }
}

void PlayerCursorController::ShowCursor(int32_t player) {
    if (m_movie == nullptr) {
        return;
    }
    if (!m_movie->IsVisible()) {
        m_movie->SetVisible(true);
    }
    Call("showCursor", &player, 1);
}

void PlayerCursorController::HideCursor(int32_t player) {
    Call("hideCursor", &player, 1);
}

void PlayerCursorController::OnMessage(KRMessage* message) {
    const int32_t type = message->GetTypeId();
    if (type == MsgType::InitializeGUICursors) {
        OpenMovie();
    } else if (type == MsgType::TriggerBouncyScaleCursorEffect) {
        // The message is declared with an integer, and the movie's calls take plain values:
        // the movie gets the integer (0 from any other form).
        const auto* value = dynamic_cast<const IntMessage*>(message);
        const int32_t argument = value != nullptr ? value->GetValue() : 0;
        Call("bounceCursor", &argument, 1);
    } else if (type == MsgType::SetCursorOpacity) {
        const auto* request = dynamic_cast<const KRPropertyMapMessage*>(message);
        const KRPropertyMap* payload = request != nullptr ? request->GetPayload() : nullptr;
        // The order is player, then opacity: PlayerID 1 with IntValue 40 calls setAlpha with 1 and
        // 40. Without a payload it is called with 0 and 0.
        int32_t arguments[2] = {0, 0};
        if (payload != nullptr) {
            KRPropertyMap::GetInt(*payload, StringToken("PlayerID"), arguments[0]);
            KRPropertyMap::GetInt(*payload, StringToken("IntValue"), arguments[1]);
        }
        Call("setAlpha", arguments, 2);
    }
}
