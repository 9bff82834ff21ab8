#pragma once

#include "platform/sound/DiskFileIO.h"
#include "platform/sound/Engine.h"
#include "platform/sound/SoundIds.h"
#include "platform/sound/StreamManager.h"
#include "tools/soundbank/SoundBankWriter.h"
#include "tools/soundsynth/SoundSynth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sound_test {

namespace snd = amv::sound;

constexpr uint32_t kRate = 48000;
constexpr snd::GameObjectId kObject = 100;
// OpenAL moves a changed gain over one mixing block (the engine mixes 2048 frames at a time):
// levels are measured after it.
constexpr size_t kSettle = 2048;

// The fixture sounds synthesised and the fixture bank built once per run, into a folder that
// goes with the program: the kit's own tools make them, as the build makes the game's.
class KitFiles {
public:
    static const KitFiles& Get() {
        static KitFiles files;
        return files;
    }
    const std::string& Folder() const { return m_folder; }
    const std::vector<uint8_t>& Bank() const { return m_bank; }
    const std::vector<uint8_t>& Music() const { return m_music; }

    ~KitFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

private:
    KitFiles() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "amv-sound-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no temporary folder";
            return;
        }
        m_folder = pattern;
        const std::string fixtures = AMV_TEST_FIXTURES;
        std::string error;
        for (const char* name : {"Tone440", "Tone880", "Noise", "Music"}) {
            std::vector<uint8_t> ogg;
            EXPECT_TRUE(amv::tools::soundsynth::SynthesizeFile(fixtures + "/" + name + ".synth",
                                                               ogg, error))
                << error;
            const std::string target =
                std::string(name) == "Music" ? "1234.ogg" : std::string(name) + ".ogg";
            EXPECT_TRUE(
                amv::tools::soundsynth::WriteFileAtomically(m_folder + "/" + target, ogg, error))
                << error;
            if (std::string(name) == "Music") {
                m_music = ogg;
            }
        }
        // Not Ogg at all: the sound decodes to nothing and plays as silence.
        std::ofstream(m_folder + "/Broken.ogg", std::ios::binary)
            << "OggS but not really a Vorbis stream";
        EXPECT_TRUE(
            amv::tools::soundbank::BuildBankFile(fixtures + "/Kit.xml", m_folder, m_bank, error))
            << error;
        std::ofstream out(m_folder + "/Kit.bnk", std::ios::binary);
        out.write(reinterpret_cast<const char*>(m_bank.data()),
                  static_cast<std::streamsize>(m_bank.size()));
    }

    std::string m_folder;
    std::vector<uint8_t> m_bank;
    std::vector<uint8_t> m_music;
};

// Records end-of-event callbacks: how often each cookie came, and on which thread.
class CallbackLog {
public:
    static void Callback(snd::CallbackType type, const snd::CallbackInfo& info) {
        auto* log = static_cast<CallbackLog*>(info.cookie);
        std::lock_guard<std::mutex> guard(log->m_lock);
        log->m_types.push_back(static_cast<uint32_t>(type));
        log->m_objects.push_back(info.gameObject);
        log->m_threads.push_back(std::this_thread::get_id());
    }
    size_t Count() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_types.size();
    }
    std::vector<std::thread::id> Threads() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_threads;
    }
    std::vector<snd::GameObjectId> Objects() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_objects;
    }

private:
    mutable std::mutex m_lock;
    std::vector<uint32_t> m_types;
    std::vector<snd::GameObjectId> m_objects;
    std::vector<std::thread::id> m_threads;
};

inline snd::Settings LoopbackSettings(uint32_t maxVoices = 0) {
    snd::Settings settings;
    settings.maxVoices = maxVoices;
    return settings;
}

inline snd::PlatformSettings LoopbackPlatform() {
    snd::PlatformSettings platform;
    platform.loopback = true;
    platform.audioQuality = 0;
    return platform;
}

// A running loopback engine with the kit loaded and one registered object.
class LoopbackEngine {
public:
    explicit LoopbackEngine(uint32_t maxVoices = 0, uint32_t seed = 1) {
        EXPECT_EQ(engine.Init(LoopbackSettings(maxVoices), LoopbackPlatform()),
                  snd::Result::Success);
        EXPECT_EQ(engine.Output(), snd::OutputKind::Loopback);
        EXPECT_EQ(engine.SampleRate(), kRate);
        engine.RegisterPlugin(snd::PluginType::Source, 0, 100);
        engine.RegisterCodec(0, snd::kVorbisCodec);
        engine.SeedRandom(seed);
        const auto& bank = KitFiles::Get().Bank();
        EXPECT_EQ(engine.LoadBankMemory(bank.data(), bank.size(), bankId), snd::Result::Success)
            << engine.LastBankError();
        EXPECT_EQ(engine.RegisterGameObject(kObject), snd::Result::Success);
    }
    ~LoopbackEngine() { engine.Term(); }

    // Posts on the test object and applies it.
    snd::PlayingId Post(const char* event, CallbackLog* log = nullptr) {
        const snd::PlayingId id =
            engine.PostEvent(event, kObject, log != nullptr ? snd::kEndOfEventFlag : 0,
                             log != nullptr ? &CallbackLog::Callback : nullptr, log);
        engine.RenderAudio();
        return id;
    }

    // Interleaved stereo; the callbacks of the events that ended are made before returning.
    std::vector<float> Render(uint32_t frames) {
        std::vector<float> out(size_t{frames} * 2, 0.0f);
        EXPECT_EQ(engine.RenderSamples(out.data(), frames), frames);
        engine.DispatchCallbacks();
        return out;
    }

    snd::Engine engine;
    snd::BankId bankId = 0;
};

// Root mean square of one channel (0 left, 1 right; 2 both).
inline double Level(const std::vector<float>& samples, int channel = 2, size_t skipFrames = 0) {
    double sum = 0.0;
    size_t count = 0;
    for (size_t frame = skipFrames; frame * 2 + 1 < samples.size(); ++frame) {
        for (int c = 0; c < 2; ++c) {
            if (channel == 2 || channel == c) {
                const double v = samples[frame * 2 + static_cast<size_t>(c)];
                sum += v * v;
                ++count;
            }
        }
    }
    return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

// Power of one frequency in the left channel (Goertzel).
inline double PowerAt(const std::vector<float>& samples, double frequency) {
    const double coefficient = 2.0 * std::cos(2.0 * 3.14159265358979323846 * frequency / kRate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (size_t frame = 0; frame * 2 < samples.size(); ++frame) {
        const double s0 = samples[frame * 2] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// Which of the candidates the rendering holds most of.
inline double Dominant(const std::vector<float>& samples,
                       std::initializer_list<double> candidates) {
    double best = 0.0;
    double bestPower = -1.0;
    for (double frequency : candidates) {
        const double power = PowerAt(samples, frequency);
        if (power > bestPower) {
            best = frequency;
            bestPower = power;
        }
    }
    return best;
}

// The share of a channel's energy above a few kilohertz: the energy of the sample-to-sample
// difference against the energy of the signal.
inline double HighShare(const std::vector<float>& samples) {
    double diff = 0.0;
    double total = 0.0;
    for (size_t frame = 1; frame * 2 < samples.size(); ++frame) {
        const double d = samples[frame * 2] - samples[(frame - 1) * 2];
        diff += d * d;
        total += samples[frame * 2] * samples[frame * 2];
    }
    return total == 0.0 ? 0.0 : diff / total;
}

// Two linked Ogg Vorbis streams one after the other, as a chained file holds them: a quarter
// second of 440 Hz in the first link's format, then a quarter second of 880 Hz in the
// second's.
struct LinkFormat {
    uint32_t channels;
    uint32_t rate;
};

inline std::vector<uint8_t> ChainedOgg(LinkFormat first, LinkFormat second) {
    std::vector<uint8_t> file;
    uint32_t serial = 1;
    for (const auto& [format, frequency] : {std::pair{first, 440.0}, std::pair{second, 880.0}}) {
        const uint32_t frames = format.rate / 4;
        std::vector<float> samples(size_t{frames} * format.channels);
        for (size_t i = 0; i < samples.size(); ++i) {
            const double t = static_cast<double>(i / format.channels) / format.rate;
            samples[i] =
                static_cast<float>(0.4 * std::sin(2.0 * 3.14159265358979323846 * frequency * t));
        }
        std::vector<uint8_t> link;
        std::string error;
        EXPECT_TRUE(amv::tools::soundsynth::EncodeOggVorbis(samples.data(), frames, format.channels,
                                                            format.rate, link, error, serial++))
            << error;
        file.insert(file.end(), link.begin(), link.end());
    }
    return file;
}

} // namespace sound_test
