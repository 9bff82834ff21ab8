/*
 * Scoped helpers for startup tests: each constructor changes process-wide state, and the
 * destructor restores or clears it.
 */
#include "StartupTestSupport.h"

#include "core/platform/FileServiceInstaller.h"
#include "resources/files/PosixFileServices.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace startuptest {

namespace {

// Kept outside the recorder because Record is a free function; a second recorder would empty the
// first one's list.
std::vector<ShownBox> g_boxes;

amv::os::MessageBoxResult Record(const amv::os::MessageBoxRequest& request) {
    g_boxes.push_back({request.caption, request.text, request.icon, request.buttons});
    return amv::os::MessageBoxResult::Ok;
}

} // namespace

WorkingFolder::WorkingFolder(const std::string& path)
    : m_previous(std::filesystem::current_path().string()) {
    std::filesystem::current_path(path);
}

WorkingFolder::~WorkingFolder() {
    // With an error code a failed return does not throw, which in a destructor would end the test
    // program.
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
}

FileServices::FileServices() {
    EXPECT_TRUE(amv::os::InstallPosixFileServices(m_table));
}

FileServices::~FileServices() {
    UninstallFileServices();
}

MessageBoxRecorder::MessageBoxRecorder() {
    g_boxes.clear();
    amv::os::SetMessageBoxPresenter(&Record);
}

MessageBoxRecorder::~MessageBoxRecorder() {
    amv::os::SetMessageBoxPresenter(nullptr);
    g_boxes.clear();
}

const std::vector<ShownBox>& MessageBoxRecorder::Boxes() const {
    // Refers to the shared list, so it is emptied when the recorder goes.
    return g_boxes;
}

} // namespace startuptest
