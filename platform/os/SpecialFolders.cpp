#include "platform/os/SpecialFolders.h"

#include "platform/os/SystemInfo.h"

#include <cstdlib>
#include <optional>

namespace amv::os {

namespace {

std::optional<std::string> g_documentsOverride;

const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// Callers append their own "/..." parts; a root path keeps its one separator.
void DropTrailingSeparators(std::string& path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
}

bool Finish(std::string& out) {
    DropTrailingSeparators(out);
    return !out.empty();
}

} // namespace

bool GetDocumentsFolder(std::string& out) {
    if (g_documentsOverride) {
        out = *g_documentsOverride;
        return Finish(out);
    }
    if (const char* xdg = NonEmptyEnv("XDG_DOCUMENTS_DIR")) {
        out = xdg;
        return Finish(out);
    }
    std::string home;
    if (const char* envHome = NonEmptyEnv("HOME")) {
        home = envHome;
    } else if (!GetPasswdHome(home)) {
        out.clear();
        return false;
    }
    DropTrailingSeparators(home);
    out = home == "/" ? "/Documents" : home + "/Documents";
    return true;
}

void SetDocumentsFolderOverride(const char* path) {
    if (path != nullptr) {
        g_documentsOverride = path;
    } else {
        g_documentsOverride.reset();
    }
}

} // namespace amv::os
