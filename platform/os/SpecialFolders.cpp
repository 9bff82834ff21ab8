#include "platform/os/SpecialFolders.h"

#include "platform/os/SystemInfo.h"

#include <cstdlib>
#include <optional>

namespace amv::os {

namespace {

std::optional<std::string> g_documentsOverride;
std::optional<std::string> g_dataOverride;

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

bool GetDataFolder(std::string& out) {
    if (g_dataOverride) {
        out = *g_dataOverride;
        return Finish(out);
    }
    // A relative value is to be ignored: it would name a folder below wherever the game runs.
    if (const char* xdg = NonEmptyEnv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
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
    out = home == "/" ? "/.local/share" : home + "/.local/share";
    return true;
}

void SetDataFolderOverride(const char* path) {
    if (path != nullptr) {
        g_dataOverride = path;
    } else {
        g_dataOverride.reset();
    }
}

} // namespace amv::os
