#include "platform/os/OpenAddress.h"

#include "platform/os/MessageBox.h"

#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace amv::os {
namespace {

AddressOpener g_opener = nullptr;

} // namespace

void SetAddressOpener(AddressOpener opener) {
    g_opener = opener;
}

bool OpenAddress(const char* address) {
    // An address starting with '-' would read as an option of the handler.
    if (address == nullptr || address[0] == 0 || address[0] == '-') {
        return false;
    }
    if (g_opener != nullptr) {
        return g_opener(address);
    }
    if (!IsMessageBoxDisplayAvailable()) {
        std::fprintf(stderr, "open (headless): %s\n", address);
        return false;
    }
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(address), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "open: xdg-open could not start for %s\n", address);
        return false;
    }
    // xdg-open hands the address over and ends at once; reap it so no zombie stays.
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace amv::os
