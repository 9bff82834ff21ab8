/*
 * Makes the movie player and its controller, choosing the sound engine and the log the player
 * works with; both objects come from new and are handed to the caller.
 */
#include "boot/audio/MovieBoot.h"

#include "audio/movie/MovieController.h"
#include "audio/movie/MoviePlayer.h"
#include "audio/wwise/WwiseSoundSystem.h"
#include "core/memory/IMemoryReportSink.h"
#include "platform/sound/Engine.h"

#include <string>

MoviePlayer* CreateMoviePlayer(KRMessageManager* messages, IRALDevice* device, SoundSystem* sound,
                               IMemoryReportSink* log) {
    auto* kit = dynamic_cast<WwiseSoundSystem*>(sound);
    amv::sound::Engine* engine = kit != nullptr ? kit->GetEngine() : nullptr;
    // An engine that is not initialized counts as none, so the player gets null instead.
    if (engine != nullptr && !engine->IsInitialized()) {
        engine = nullptr;
    }
    auto* player = new MoviePlayer(messages, device, engine);
    if (log != nullptr) {
        // The lambda keeps the bare log pointer, so the log must outlive the player's use of it.
        player->SetLog([log](const std::string& line) {
            log->Write(line.c_str());
            log->EndLine();
        });
    }
    return player;
}

MovieController* CreateMovieController(KRMessageManager* messages, MoviePlayer* player,
                                       const StartupConfig* config) {
    return new MovieController(messages, player, config);
}
