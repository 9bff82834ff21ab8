#include "platform/os/Signals.h"

#include <gtest/gtest.h>

#include <csignal>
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
                      if (!amv::os::TakeQuitSignal() || amv::os::TakeQuitSignal() ||
                          amv::os::GetLastQuitSignal() != number) {
                          return 2;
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

TEST(Signals, ASecondSignalDuringShutdownEndsTheProcess) {
    EXPECT_EQ(InChild([] {
                  amv::os::InstallQuitSignalHandlers();
                  raise(SIGTERM);
                  raise(SIGTERM);
                  return 0;
              }),
              100 + SIGTERM);
}
