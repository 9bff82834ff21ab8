#pragma once

// Whether the engine should ask OpenAL for a sound device at all. Opening the default device
// on a machine without one makes OpenAL's backends probe the sound library, which prints its
// errors on the terminal; when nothing could answer, the engine goes silent without asking.

#include <string>

namespace amv::sound {

// Why the engine runs its silent output.
enum class SilentCause {
    // It does not (or OpenAL was asked and gave no device).
    None,
    // SDL's audio driver is the dummy one: the player asked for no sound.
    DummyDriver,
    // Neither a sound card's device nodes nor a sound server are there.
    NoDevice,
};

// What the machine shows of its sound.
struct SoundHost {
    // SDL_AUDIODRIVER, empty when unset.
    std::string sdlAudioDriver;
    // ALSOFT_DRIVERS is set: the player chose OpenAL's backends, and they are asked.
    bool backendsChosen = false;
    // A sound card's playback nodes (/dev/snd/pcmC*, /dev/dsp*).
    bool deviceNodes = false;
    // A sound server to connect to (PULSE_SERVER, or a PulseAudio or PipeWire socket in the
    // user's runtime folder).
    bool soundServer = false;
};

// Reads the environment and the device and runtime folders.
SoundHost ReadSoundHost();

// None when OpenAL should be asked for the default device.
SilentCause ChooseSilentCause(const SoundHost& host);

} // namespace amv::sound
