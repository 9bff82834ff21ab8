#include "platform/os/Signals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the check in a child, so that the test program's own handlers are never touched;
// the child's exit status is the number of the first failed step, 0 when all held.
int InChild(int (*check)()) {
    const pid_t child = fork();
    if (child == 0) {
        _exit(check());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

sighandler_t Current(int signalNumber) {
    struct sigaction action {};
    sigaction(signalNumber, nullptr, &action);
    return action.sa_handler;
}

} // namespace

TEST(Signals, EachQuitSignalIsNotedOnceAndTheOldHandlersComeBack) {
    EXPECT_EQ(InChild([] {
                  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
                      if (!amv::os::InstallQuitSignalHandlers()) {
                          return 1;
                      }
                      raise(number);
                      // Long work inside a frame sees the note without taking it.
                      if (!amv::os::IsQuitSignalPending() || !amv::os::IsQuitSignalPending()) {
                          return 4;
                      }
                      if (!amv::os::TakeQuitSignal() || amv::os::TakeQuitSignal() ||
                          amv::os::GetLastQuitSignal() != number) {
                          return 2;
                      }
                      if (amv::os::IsQuitSignalPending()) {
                          return 5;
                      }
                      amv::os::RestoreQuitSignalHandlers();
                      if (Current(number) != SIG_DFL) {
                          return 3;
                      }
                  }
                  return 0;
              }),
              0);
}

// A game started in the background (or under nohup) must not be ended by the terminal.
TEST(Signals, InterruptAndHangUpFoundIgnoredStayIgnored) {
    EXPECT_EQ(InChild([] {
                  signal(SIGINT, SIG_IGN);
                  signal(SIGHUP, SIG_IGN);
                  if (!amv::os::InstallQuitSignalHandlers() || Current(SIGINT) != SIG_IGN ||
                      Current(SIGHUP) != SIG_IGN || Current(SIGTERM) == SIG_DFL) {
                      return 1;
                  }
                  raise(SIGINT);
                  raise(SIGHUP);
                  if (amv::os::TakeQuitSignal()) {
                      return 2;
                  }
                  raise(SIGTERM);
                  if (!amv::os::TakeQuitSignal()) {
                      return 3;
                  }
                  amv::os::RestoreQuitSignalHandlers();
                  return Current(SIGINT) == SIG_IGN && Current(SIGTERM) == SIG_DFL ? 0 : 4;
              }),
              0);
}

// timeout(1) signals the game and then its process group: the two signals that come together
// are one request, and only one that comes a clear while later ends a shutdown that hangs.
TEST(Signals, SignalsThatComeTogetherAreOneRequestALaterOneEndsTheProcess) {
    EXPECT_EQ(InChild([] {
                  amv::os::InstallQuitSignalHandlers();
                  raise(SIGTERM);
                  raise(SIGTERM);
                  raise(SIGINT);
                  if (!amv::os::TakeQuitSignal() || amv::os::GetLastQuitSignal() != SIGTERM) {
                      return 1;
                  }
                  // Taken at once, the echo still belongs to the request being handled.
                  raise(SIGTERM);
                  if (amv::os::IsQuitSignalPending()) {
                      return 2;
                  }
                  usleep(static_cast<useconds_t>(amv::os::kQuitSignalRepeatWindowMs) * 1000 +
                         50000);
                  raise(SIGTERM);
                  return 3;
              }),
              100 + SIGTERM);
}

// Pauses of the start-up end early once a quit is asked for.
TEST(Signals, APauseEndsWhenAQuitSignalComes) {
    EXPECT_EQ(InChild([] {
                  amv::os::InstallQuitSignalHandlers();
                  if (!amv::os::SleepUnlessQuitSignal(30)) {
                      return 1;
                  }
                  std::thread signaller([] {
                      usleep(50000);
                      raise(SIGTERM);
                  });
                  const auto start = std::chrono::steady_clock::now();
                  const bool slept = amv::os::SleepUnlessQuitSignal(5000);
                  const auto waited = std::chrono::steady_clock::now() - start;
                  signaller.join();
                  if (slept || waited > std::chrono::milliseconds(1000)) {
                      return 2;
                  }
                  // A request already noted ends the next pause at once.
                  return amv::os::SleepUnlessQuitSignal(5000) ? 3 : 0;
              }),
              0);
}

// A modal box holds the main loop, which would never take the note: the signal ends the
// process instead. Once the box is gone, a signal is only noted again.
namespace {
int g_signalToRaise = 0;
} // namespace

TEST(Signals, AQuitSignalWhileABoxWaitsEndsTheProcess) {
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        g_signalToRaise = number;
        const int status = InChild([] {
            if (!amv::os::InstallQuitSignalHandlers()) {
                return 1;
            }
            {
                const amv::os::QuitSignalsEndProcessScope outer;
                const amv::os::QuitSignalsEndProcessScope inner;
            }
            raise(SIGHUP);
            if (!amv::os::TakeQuitSignal()) {
                return 2; // nested scopes left the handler as it was
            }
            amv::os::RestoreQuitSignalHandlers();
            amv::os::InstallQuitSignalHandlers();
            const amv::os::QuitSignalsEndProcessScope box;
            raise(g_signalToRaise);
            return 3; // the box outlived the signal
        });
        EXPECT_EQ(status, 100 + number);
    }
}

// SDL shows a box on X11 from a process it forks and waits for: when the game ends, the box
// must not stay on the screen without it.
TEST(Signals, AProcessForkedForABoxEndsWithTheGame) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t game = fork();
    if (game == 0) {
        close(fds[0]);
        amv::os::InstallQuitSignalHandlers();
        const amv::os::QuitSignalsEndProcessScope box;
        const pid_t shown = fork();
        if (shown == 0) {
            for (;;) {
                pause(); // the box, waiting for a person
            }
        }
        [[maybe_unused]] const ssize_t written = write(fds[1], &shown, sizeof(shown));
        raise(SIGTERM);
        _exit(3);
    }
    close(fds[1]);
    pid_t shown = 0;
    ASSERT_EQ(read(fds[0], &shown, sizeof(shown)), static_cast<ssize_t>(sizeof(shown)));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(game, &status, 0), game);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        // Gone once whoever adopted it has collected it; a zombie has ended too.
        char state = 0;
        if (FILE* stat = std::fopen(("/proc/" + std::to_string(shown) + "/stat").c_str(), "r")) {
            ended = std::fscanf(stat, "%*d (%*[^)]) %c", &state) == 1 && state == 'Z';
            std::fclose(stat);
        } else {
            ended = true;
        }
        if (!ended) {
            usleep(10000);
        }
    }
    EXPECT_TRUE(ended);
    if (!ended) {
        kill(shown, SIGKILL);
    }
}
