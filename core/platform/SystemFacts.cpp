/*
 * Answers user, computer and system names as C strings held in static buffers, one for each fact.
 * A pointer stays valid for the program's life, but the next call of the same function rewrites
 * its text.
 */
#include "core/platform/SystemFacts.h"

#include "platform/os/SystemInfo.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

char g_userName[kSystemNameCapacity];
char g_computerName[kSystemNameCapacity];
char g_osVersionText[kOSVersionTextCapacity];

// Copies as much of text as fits, never splitting a UTF-8 sequence.
void CopyCut(const std::string& text, char* buffer, size_t capacity) {
    size_t count = text.size();
    if (count >= capacity) {
        count = capacity - 1;
        // Back off continuation bytes so the cut falls before a character, not inside one.
        while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0u) == 0x80u) {
            --count;
        }
    }
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
}

} // namespace

const char* GetUserName() {
    std::string name;
    amv::os::GetLoginName(name);
    CopyCut(name, g_userName, sizeof(g_userName));
    return g_userName;
}

const char* GetComputerName() {
    std::string name;
    amv::os::GetHostName(name);
    CopyCut(name, g_computerName, sizeof(g_computerName));
    return g_computerName;
}

const char* GetOSVersionText() {
    std::string release;
    unsigned long major = 0;
    unsigned long minor = 0;
    unsigned long patch = 0;
    // On failure the buffer keeps its earlier text, which is empty before the first success.
    // Release 6.8.0 reads "Win: 6.8 - 0".
    if (amv::os::GetKernelRelease(release) &&
        amv::os::ParseKernelRelease(release.c_str(), major, minor, patch)) {
        std::snprintf(g_osVersionText, sizeof(g_osVersionText), "Win: %lu.%lu - %lu", major, minor,
                      patch);
    }
    return g_osVersionText;
}
