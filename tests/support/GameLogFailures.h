#pragma once

#include <string>
#include <vector>

// The lines of a game's debug log that tell of a failure: something the game could not find,
// load, show or do. The start-up packages the sample data does not ship are left out: their
// absence is the sample's, reported as such at every start.
namespace game_log {

inline bool IsMissingSamplePackage(const std::string& line) {
    static const char* const kPackages[] = {"Loading2.pkg",          "Loading3.pkg",
                                            "Loading3Transient.pkg", "Loading4.pkg",
                                            "PropertyKeys.pkg",      "LanguageStartup.pkg"};
    for (const char* package : kPackages) {
        if (line.rfind(std::string("Resource bundle not found: ") + package + " (", 0) == 0) {
            return true;
        }
    }
    return false;
}

inline std::vector<std::string> Failures(const std::vector<std::string>& lines, size_t from = 0) {
    static const char* const kMarks[] = {
        "no image", "not found", "could not", "cannot",  "no such",    "failed",     "Failed",
        "error",    "missing",   "unknown",   "Unknown", ": script: ", "not loaded", "skipped"};
    std::vector<std::string> found;
    for (size_t i = from; i < lines.size(); ++i) {
        if (IsMissingSamplePackage(lines[i])) {
            continue;
        }
        for (const char* mark : kMarks) {
            if (lines[i].find(mark) != std::string::npos) {
                found.push_back(lines[i]);
                break;
            }
        }
    }
    return found;
}

} // namespace game_log
