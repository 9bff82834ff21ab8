#pragma once

class IMemoryReportSink;
class IRALDevice;
class KRMessageManager;
class MovieController;
class MoviePlayer;
class SoundSystem;
class StartupConfig;

// The movie player over the render system's device, its sound on the running sound system's
// engine (none when the game runs silent), its lines in the debug log.
MoviePlayer* CreateMoviePlayer(KRMessageManager* messages, IRALDevice* device, SoundSystem* sound,
                               IMemoryReportSink* log);
MovieController* CreateMovieController(KRMessageManager* messages, MoviePlayer* player,
                                       const StartupConfig* config);
