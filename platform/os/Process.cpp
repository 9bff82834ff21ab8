/*
 * Starts child programs by exact path and finds the running program's folder through
 * /proc/self/exe. StartProcess does not reap the child, so a caller that must avoid a zombie takes
 * the pid and waits for it.
 */
#include "platform/os/Process.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace amv::os {

bool StartProcess(const ProcessStart& request, pid_t* child, std::string& error) {
    if (request.program.empty()) {
        error = "no program named";
        return false;
    }
    // The entries point into the request's own strings, which must stay unchanged until the spawn
    // returns; the closing null ends the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const std::string& argument : request.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The change happens in the child before the program is loaded, so a relative program path is
    // resolved from workingFolder.
    if (!request.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, request.workingFolder.c_str());
    }
    pid_t pid = 0;
    // posix_spawn (not spawnp): the path is used as given. glibc reports a failed exec here.
    const int result =
        posix_spawn(&pid, request.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself rather than setting errno.
    if (result != 0) {
        error = std::strerror(result);
        return false;
    }
    if (child != nullptr) {
        *child = pid;
    }
    return true;
}

std::string GetProgramFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    std::string folder(path, static_cast<size_t>(length));
    const size_t slash = folder.rfind('/');
    // "/opt/game/run" gives "/opt/game", while "/run" keeps its slash and gives "/".
    return slash == std::string::npos ? std::string{} : folder.substr(0, slash == 0 ? 1 : slash);
}

} // namespace amv::os
