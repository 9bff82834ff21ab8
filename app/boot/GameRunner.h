#pragma once

class CommandLine;
class StartupConfig;

// The game's run after program entry has taken the single-instance lock, parsed the command
// line and loaded the start-up configuration: the bootstrap builds every subsystem over the
// published platform (GetPlatform must answer non-null), runs the main loop until the game
// quits (SIGINT and SIGTERM become the quit message) and tears everything down in its order.
// Answers the process exit code: 0 after a normal run, -1 when the game window cannot be made
// (the window has reported why), 1 when the render device failed (the localized box has been
// shown). Built in the composition root (app/boot), linked via app_boot.
int RunGame(const CommandLine& commandLine, const StartupConfig& config);
