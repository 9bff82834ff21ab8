#pragma once

// Sample sounds made from short text descriptions, encoded as Ogg Vorbis. One statement a line,
// '#' starts a comment:
//   rate 48000            sample rate (8000 to 96000; 48000 when absent)
//   channels 1            1 or 2 (1 when absent)
//   duration 1.5          seconds (required, at most 600)
//   sine 440 0.5          frequency in Hz and amplitude
//   square 220 0.25
//   sweep 200 800 0.3     sine from one frequency to another over the duration
//   noise 0.1 7           white noise of that amplitude from that seed
//   fade 0.01 0.05        attack and release in seconds
//   pan -1                stereo only: -1 left to 1 right

#include <cstdint>
#include <string>
#include <vector>

namespace amv::tools::soundsynth {

struct SynthLayer {
    enum Kind { Sine, Square, Sweep, Noise } kind = Sine;
    float frequency = 0.0f;
    float endFrequency = 0.0f;
    float amplitude = 0.0f;
    uint32_t seed = 1;
};

struct SynthDescription {
    uint32_t rate = 48000;
    uint32_t channels = 1;
    float duration = 0.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float pan = 0.0f;
    std::vector<SynthLayer> layers;
};

// False with "file:line: reason" in error.
bool ParseSynthDescription(const std::string& text, const std::string& fileName,
                           SynthDescription& out, std::string& error);

// Interleaved samples in [-1, 1].
void RenderSynth(const SynthDescription& description, std::vector<float>& samples);

// Encodes interleaved samples as Ogg Vorbis (the same input gives the same bytes). Files
// meant to be chained one after another need serial numbers of their own.
bool EncodeOggVorbis(const float* samples, uint32_t frames, uint32_t channels, uint32_t rate,
                     std::vector<uint8_t>& out, std::string& error, uint32_t serial = 0x414D56);

// Reads the description file, renders and encodes it; error as above.
bool SynthesizeFile(const std::string& path, std::vector<uint8_t>& ogg, std::string& error);

// Writes the bytes to a temporary file beside path and renames it over path.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& error);

} // namespace amv::tools::soundsynth
