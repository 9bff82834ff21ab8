#pragma once

#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include "platform/os/MessageBox.h"
#include "resources/files/LooseFileDeviceTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace startuptest {

// Runs the test in another working folder and goes back afterwards.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& path);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::string m_previous;
};

// The loose-file services at every storage index, as program entry installs them.
class FileServices {
public:
    FileServices();
    ~FileServices();
    FileServices(const FileServices&) = delete;
    FileServices& operator=(const FileServices&) = delete;

private:
    LooseFileDeviceTable m_table;
};

// Every message box shown while it lives, answered with Ok.
struct ShownBox {
    std::string caption;
    std::string text;
    amv::os::MessageBoxIcon icon = amv::os::MessageBoxIcon::Error;
    amv::os::MessageBoxButtons buttons = amv::os::MessageBoxButtons::Ok;
};
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    const std::vector<ShownBox>& Boxes() const;
};

} // namespace startuptest
