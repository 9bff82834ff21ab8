#pragma once

#include <unistd.h>

#include <string>

// A path beside the running test program: where tests leave what a developer may want to
// look at afterwards (frames as PNG), inside the build folder.
inline std::string ProgramFolderPath(const char* name) {
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = length > 0 ? std::string(self, static_cast<size_t>(length)) : "./x";
    folder.erase(folder.rfind('/') + 1);
    return folder + name;
}
