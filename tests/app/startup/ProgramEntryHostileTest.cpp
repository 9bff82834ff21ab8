/*
 * Runs program entry under hostile conditions: a lock folder owned by somebody else, and quit
 * signals that must be caught during the run. The fixture unsets XDG_RUNTIME_DIR and points TMPDIR
 * at a folder of its own, so the lock folder is the one a test prepares there. RecordSignals takes
 * the game's place and leaves its finding in a global that is read after RunProgramEntry returns.
 */
#include "StartupTestSupport.h"

#include "app/StartupConfig.h"
#include "boot/ProgramEntry.h"
#include "core/strings/KRString.h"
#include "platform/os/SpecialFolders.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using startuptest::MessageBoxRecorder;
using startuptest::WorkingFolder;

namespace {

bool g_quitSignalsHandled = false;

// A null new action makes sigaction a pure query. A failed query counts as not handled.
bool IsHandled(int signalNumber) {
    struct sigaction current {};
    return sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler != SIG_DFL &&
           current.sa_handler != SIG_IGN;
}

int RecordSignals(const CommandLine&, StartupConfig&) {
    g_quitSignalsHandled = IsHandled(SIGINT) && IsHandled(SIGTERM) && IsHandled(SIGHUP);
    return 0;
}

class ProgramEntryHostileTest : public ::testing::Test {
protected:
    void SetUp() override { amv::os::SetDocumentsFolderOverride(m_documents.Path().c_str()); }
    void TearDown() override { amv::os::SetDocumentsFolderOverride(nullptr); }

    // Members are built in this order: the folders come before the members below that take their
    // paths.
    TempFolder m_tmp;
    TempFolder m_documents;
    TempFolder m_work;
    ScopedEnvironment m_runtimeDir{"XDG_RUNTIME_DIR", nullptr};
    ScopedEnvironment m_tmpDir{"TMPDIR", m_tmp.Path().c_str()};
    WorkingFolder m_cwd{m_work.Path()};
    MessageBoxRecorder m_boxes;
};

} // namespace

// Another user who made our lock folder first must not keep the game from starting in
// silence: the player is told which folder is wrong.
TEST_F(ProgramEntryHostileTest, ALockFolderOfAnotherUserIsRefusedWithAMessage) {
    m_work.Write("StartPC.cfg", "<Config/>");
    // For user id 1000 this is "ambervale-1000" inside TMPDIR.
    const std::string folder =
        m_tmp / ("ambervale-" + std::to_string(static_cast<unsigned long>(geteuid())));
    if (mkdir(folder.c_str(), 0777) != 0 || chown(folder.c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "cannot give a folder to another user here (needs root)";
    }
    EXPECT_EQ(RunProgramEntry(KRString(""), &RecordSignals), -1);
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_NE(m_boxes.Boxes()[0].text.find("belongs to another user"), std::string::npos)
        << m_boxes.Boxes()[0].text;
}

// The quit signals are handled for the whole run and given back after it.
TEST_F(ProgramEntryHostileTest, QuitSignalsAreHandledWhileTheGameRuns) {
    m_work.Write("StartPC.cfg", "<Config/>");
    // Cleared first, so that a true afterwards can only come from this run.
    g_quitSignalsHandled = false;
    EXPECT_EQ(RunProgramEntry(KRString(""), &RecordSignals), 0);
    EXPECT_TRUE(g_quitSignalsHandled);
    EXPECT_FALSE(IsHandled(SIGTERM));
}
