#pragma once

#include <map>
#include <string>

// Splits the sections that start with a line "//file:<name>" off the end of a fuzz input into
// a table of files by name, so that one input can hold several files that refer to each other.
// What stands before the first such line stays in text.
inline void TakeFuzzFiles(std::string& text, std::map<std::string, std::string>& files) {
    files.clear();
    const std::string marker = "\n//file:";
    size_t at = text.find(marker);
    const size_t mainEnd = at;
    while (at != std::string::npos) {
        const size_t nameStart = at + marker.size();
        const size_t nameEnd = text.find('\n', nameStart);
        if (nameEnd == std::string::npos) {
            break;
        }
        const size_t next = text.find(marker, nameEnd);
        files[text.substr(nameStart, nameEnd - nameStart)] = text.substr(
            nameEnd + 1, next == std::string::npos ? std::string::npos : next - nameEnd - 1);
        at = next;
    }
    if (mainEnd != std::string::npos) {
        text.resize(mainEnd + 1);
    }
}
