#include "StartupTestSupport.h"

#include "resources/files/PosixFileServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace startuptest {

namespace {

std::vector<ShownBox> g_boxes;

amv::os::MessageBoxResult Record(const amv::os::MessageBoxRequest& request) {
    g_boxes.push_back({request.caption, request.text, request.icon, request.buttons});
    return amv::os::MessageBoxResult::Ok;
}

} // namespace

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "amv-startup-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
    }
    EXPECT_FALSE(m_path.empty());
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void TempFolder::Write(const std::string& relative, const std::string& text) const {
    const std::filesystem::path path = std::filesystem::path(m_path) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    EXPECT_TRUE(file.good()) << path;
}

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

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : m_name(name) {
    if (const char* previous = std::getenv(name)) {
        m_previous = previous;
        m_hadValue = true;
    }
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (m_hadValue) {
        ::setenv(m_name.c_str(), m_previous.c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

} // namespace startuptest
