#pragma once

class CommandLine;
class StartupConfig;

// The game's run after program entry has taken the single-instance lock, parsed the command
// line and loaded the start-up configuration: builds the objects around the main loop over
// the published platform (GetPlatform must answer non-null), opens the game window (the
// autoplay limit counts from its creation), maps SIGINT and SIGTERM to the quit message, runs
// the main loop until the game quits and tears everything down in reverse order. Frames are
// cleared and presented through the render system. Answers the process exit code: 0 after a
// normal run, -1 when the game window or the render device cannot be made (after the
// localized fatal box). Built in the composition root (app/boot), linked via app_boot.
int RunGame(const CommandLine& commandLine, const StartupConfig& config);
