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

// The user's home folder with sub (a path below it) appended; false without a home.
bool BelowHome(const char* sub, std::string& out) {
    std::string home;
    // A relative $HOME names no folder of the user's (the key store refuses it too).
    if (const char* envHome = NonEmptyEnv("HOME"); envHome != nullptr && envHome[0] == '/') {
        home = envHome;
    } else if (!GetPasswdHome(home)) {
        out.clear();
        return false;
    }
    DropTrailingSeparators(home);
    out = home == "/" ? std::string(sub) : home + sub;
    return true;
}

void SetFolderOverride(std::optional<std::string>& slot, const char* path) {
    if (path != nullptr) {
        slot = path;
    } else {
        slot.reset();
    }
}

} // namespace

bool GetDocumentsFolder(std::string& out) {
    if (g_documentsOverride) {
        out = *g_documentsOverride;
        return Finish(out);
    }
    // A relative value is ignored, as for the data folder: the player's saves would go below
    // wherever the game was started.
    if (const char* xdg = NonEmptyEnv("XDG_DOCUMENTS_DIR"); xdg != nullptr && xdg[0] == '/') {
        out = xdg;
        return Finish(out);
    }
    return BelowHome("/Documents", out);
}

void SetDocumentsFolderOverride(const char* path) {
    SetFolderOverride(g_documentsOverride, path);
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
    return BelowHome("/.local/share", out);
}

void SetDataFolderOverride(const char* path) {
    SetFolderOverride(g_dataOverride, path);
}

} // namespace amv::os
