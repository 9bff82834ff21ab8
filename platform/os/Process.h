#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace amv::os {

// Starts a program as a child process: the path is the program itself (never looked up on
// PATH, never handed to a shell), argv[0] is the path, the arguments follow; the child gets
// this process's environment and, unless workingFolder is set, its working folder. False with
// error naming the reason when the program could not be started (missing, not executable);
// the child is not waited for.
struct ProcessStart {
    std::string program;
    std::vector<std::string> arguments;
    std::string workingFolder; // empty: this process's own
};
bool StartProcess(const ProcessStart& request, pid_t* child, std::string& error);

// The folder of the running program, without a trailing separator; empty when it cannot be
// told.
std::string GetProgramFolder();

} // namespace amv::os
