/*
 * Maps six subscribed message types to calls on one movie player. Starts and stops are bracketed
 * by "Pause" and "UnPause" messages, with the pauses counted so that a stop gives back as many as
 * were taken. The stop may come from the player itself, when a movie ends or is given up, so both
 * ways of ending share one path.
 */
#include "audio/movie/MovieController.h"

#include "app/StartupConfig.h"
#include "audio/movie/IMoviePlayer.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"

#include <utility>

namespace {

bool ReadFlag(const KRMessage& message) {
    // A message of another class reads as false, which for the home menu means fading in.
    const auto* flag = dynamic_cast<const BoolMessage*>(&message);
    return flag != nullptr && flag->GetValue();
}

} // namespace

MovieController::MovieController(KRMessageManager* messages, IMoviePlayer* player,
                                 const StartupConfig* config)
    : KRUListener(messages), m_messages(messages), m_player(player), m_config(config) {
    if (m_messages == nullptr) {
        return;
    }
    for (int32_t type :
         {MsgType::StartMovie, MsgType::StartIntroMovie, MsgType::StopMovie,
          MsgType::HomeButtonMenuActivation, MsgType::LostAppFocus, MsgType::GainedAppFocus}) {
        m_messages->Subscribe(type, this);
    }
}

MovieController::~MovieController() {
    if (m_playing && m_player != nullptr) {
        m_player->Close();
    }
}

void MovieController::SendNow(int32_t type) {
    if (m_messages != nullptr) {
        KRMessage message(type);
        m_messages->Send(&message);
    }
}

void MovieController::OnMessage(KRMessage* message) {
    if (message == nullptr || m_player == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::StartMovie || type == MsgType::StartIntroMovie) {
        // Sent and counted before the player is called, so the pause is held even when Open does
        // nothing because a movie is already open.
        SendNow(MsgType::Pause);
        ++m_pausesHeld;
        if (type == MsgType::StartMovie) {
            const auto* named = dynamic_cast<const StringTokenMessage*>(message);
            m_player->Open(named != nullptr ? named->GetValue() : StringToken());
        } else {
            const StringToken intro = m_config != nullptr
                                          ? m_config->GetIntroMovie()
                                          : StringToken(StartupConfig::kDefaultIntroMovie);
            m_player->Open(intro);
        }
        m_playing = true;
    } else if (type == MsgType::StopMovie) {
        // Closed before the messages below go out: one of their listeners may start the next
        // movie, and Open does nothing while one is open.
        m_player->Close();
        m_playing = false;
        // Taken first: a listener of "UnPause" may start another movie meanwhile.
        const int32_t held = std::exchange(m_pausesHeld, 0);
        // Two starts leave a count of 2 and so two "UnPause"; a stop without a start sends none,
        // but still "MovieNowOver".
        for (int32_t i = 0; i < held; ++i) {
            SendNow(MsgType::UnPause);
        }
        SendNow(MsgType::MovieNowOver);
    } else if (type == MsgType::HomeButtonMenuActivation) {
        if (ReadFlag(*message)) {
            m_player->FadeOut();
        } else {
            m_player->FadeIn();
        }
    } else if (type == MsgType::LostAppFocus) {
        m_player->FadeOut();
    } else if (type == MsgType::GainedAppFocus) {
        m_player->FadeIn();
    }
}
