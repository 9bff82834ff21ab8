/*
 * Finds out whether this machine is likely to have a sound output, without opening one.
 * ReadSoundHost collects hints from environment variables and from names in the device and runtime
 * folders, and ChooseSilentCause turns them into a decision without touching the system again.
 */
#include "platform/sound/OutputChoice.h"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace amv::sound {

namespace {

// An unset variable and one set to nothing both come back empty, so callers treat them alike.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// Whether the folder holds an entry whose name starts with one of the prefixes.
bool HoldsEntry(const std::filesystem::path& folder,
                std::initializer_list<std::string_view> prefixes) {
    // The error-code forms keep a missing or unreadable folder from throwing; it simply counts as
    // holding no match.
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        for (const std::string_view prefix : prefixes) {
            if (name.compare(0, prefix.size(), prefix) == 0) {
                return true;
            }
        }
    }
    return false;
}

bool Exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

SoundHost ReadSoundHost() {
    SoundHost host;
    host.sdlAudioDriver = Environment("SDL_AUDIODRIVER");
    host.backendsChosen = !Environment("ALSOFT_DRIVERS").empty();
    // Only names starting with pcmC count in /dev/snd, so a folder with just control or timer
    // nodes is no playback device.
    host.deviceNodes = HoldsEntry("/dev/snd", {"pcmC"}) || HoldsEntry("/dev", {"dsp"});
    std::string runtime = Environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) {
        runtime = "/run/user/" + std::to_string(getuid());
    }
    const std::filesystem::path folder(runtime);
    host.soundServer = !Environment("PULSE_SERVER").empty() ||
                       Exists(folder / "pulse" / "native") || HoldsEntry(folder, {"pipewire-"});
    return host;
}

SilentCause ChooseSilentCause(const SoundHost& host) {
    if (host.sdlAudioDriver == "dummy") {
        return SilentCause::DummyDriver;
    }
    // One hint is enough to let OpenAL try. The dummy driver is tested before this, so it wins
    // even when a card is present.
    if (host.backendsChosen || host.deviceNodes || host.soundServer) {
        return SilentCause::None;
    }
    return SilentCause::NoDevice;
}

} // namespace amv::sound
