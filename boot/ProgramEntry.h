#pragma once

#include <thread>

class CommandLine;
class KRString;
class StartupConfig;

// The game's title: it names the single-instance lock and captions the game window.
inline constexpr const char16_t* kGameTitle = u"Ambervale Demo";

// Exit codes of a start that never reached the game.
inline constexpr int kExitSecondInstance = -1;
inline constexpr int kExitNoStartupConfig = -1;
inline constexpr int kExitNoDataFolder = -1;

// What runs the game once the process is prepared; answers the exit code.
using GameRunFunction = int (*)(const CommandLine& commandLine, StartupConfig& config);

// Remembers the thread that made it. The first marker made while none is registered becomes
// the process-wide one, until it is destroyed.
class MainThreadMarker {
public:
    MainThreadMarker();
    ~MainThreadMarker();
    MainThreadMarker(const MainThreadMarker&) = delete;
    MainThreadMarker& operator=(const MainThreadMarker&) = delete;

    std::thread::id GetThreadId() const { return m_thread; }
    bool IsCurrentThread() const { return std::this_thread::get_id() == m_thread; }

    // Null while no marker is registered.
    static const MainThreadMarker* GetProcessMarker();

private:
    std::thread::id m_thread;
};

// The game's program entry: prepares the process (memory manager, platform object), makes
// sure only one copy runs (a second start says so on stderr and answers -1 at once), parses
// the command line, installs the loose-file services, reads StartPC.cfg (-1 after the
// "Aborting" box when it cannot) and hands both to run; then takes everything down in reverse
// order. A null run stops after the configuration and answers 0.
int RunProgramEntry(const KRString& commandLineText, GameRunFunction run);

// The arguments after the program name joined by single blanks: the one text the game's
// command line has always been split from.
KRString JoinArguments(int argc, const char* const* argv);
