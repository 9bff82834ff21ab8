#include "StartupTestSupport.h"

#include "resources/files/PosixFileServices.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace startuptest {

namespace {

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
    std::error_code ignored;
    std::filesystem::current_path(m_previous, ignored);
}

FileServices::Table::Table() {
    for (uint32_t id = 0; id < 7; ++id) {
        MapId(id, 0);
    }
}

FileServices::FileServices() {
    EXPECT_TRUE(amv::os::InstallPosixFileServices(m_table));
}

FileServices::~FileServices() {
    amv::os::RemoveFileServices();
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
    return g_boxes;
}

} // namespace startuptest
