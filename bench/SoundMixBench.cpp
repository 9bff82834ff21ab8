// The sound engine's mix and bank load against their floors: N voices, each an event with a
// parameter curve at a 3D position, mixed for one second of loopback output, against OpenAL
// playing the same PCM on plain sources; and a 5 MB bank loaded (its Ogg data decoded at load)
// against decoding the same Ogg data with vorbisfile alone.
#define AL_ALEXT_PROTOTYPES
#include "platform/sound/BankReader.h"
#include "platform/sound/Engine.h"
#include "platform/sound/SoundIds.h"
#include "tools/soundbank/SoundBankWriter.h"
#include "tools/soundsynth/SoundSynth.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <vorbis/vorbisfile.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace snd = amv::sound;

// One second of output is 48,000 frames of two floats. The OpenAL context, the sine data and the
// Ogg encoding use this rate too.
constexpr uint32_t kRate = 48000;

// The sound loops so that its voices last for the whole measurement, however many iterations run.
// EngineMix sets Level between 0.0 and 0.9, inside the curve's range of 0 to 1.
const char* const kMixBank = R"(<Bank name="Mix">
  <Attenuation name="Near" reference="1" maximum="100"/>
  <Sound name="Hum" plugin="sine" frequency="330" duration="1.0" loop="true" positioned="true" attenuation="Near">
    <Curve parameter="Level" target="volume"><Point x="0" y="-12"/><Point x="1" y="0"/></Curve>
  </Sound>
  <Event name="Play_Hum"><Play target="Hum"/></Event>
</Bank>)";

// With loopback output the caller pulls the samples itself, so rendering runs as fast as it can
// instead of at the pace of a sound device.
snd::PlatformSettings Loopback() {
    snd::PlatformSettings platform;
    platform.loopback = true;
    platform.audioQuality = 0;
    return platform;
}

void EngineMix(benchmark::State& state) {
    const uint32_t voices = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> bank;
    std::string error;
    // The bank is built before the engine starts, so this early return has nothing to shut down.
    if (!amv::tools::soundbank::BuildBank(kMixBank, "Mix.xml", ".", bank, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    snd::Engine engine;
    engine.Init(snd::Settings{}, Loopback());
    engine.RegisterPlugin(snd::PluginType::Source, 0, 100);
    snd::BankId id = 0;
    engine.LoadBankMemory(bank.data(), bank.size(), id);
    // Ids are i + 1, so 0 is not used. Each object gets its position and Level before its event is
    // posted, so the voice starts with both in place.
    for (uint32_t i = 0; i < voices; ++i) {
        engine.RegisterGameObject(i + 1);
        snd::ObjectPosition position;
        // The angle is i radians on a circle of radius 5, so every voice is 5 units from the
        // origin and only the direction varies; voice 0 is at (5, 0, 0). OpenALFloor uses the same
        // formula.
        position.position = {std::cos(static_cast<float>(i)) * 5.0f, 0.0f,
                             std::sin(static_cast<float>(i)) * 5.0f};
        engine.SetPosition(i + 1, position);
        engine.SetParameter("Level", static_cast<float>(i % 10) / 10.0f, i + 1);
        engine.PostEvent("Play_Hum", i + 1);
    }
    // Hands over the setup commands before timing starts, so the first iteration does not pay for
    // registering and starting the voices.
    engine.RenderAudio();
    std::vector<float> out(size_t{kRate} * 2);
    for (auto _ : state) {
        // One second of frames at the game's update rate: commands each 1/30 s.
        for (uint32_t done = 0; done < kRate; done += kRate / 30) {
            engine.RenderAudio();
            engine.RenderSamples(out.data() + size_t{done} * 2, kRate / 30);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // The times mean something only if all voices played throughout, so a run with any other count
    // is reported as an error. This also catches voices that never started.
    if (engine.ActiveVoiceCount() != voices) {
        state.SkipWithError("voices ended early");
    }
    engine.Term();
}

void OpenALFloor(benchmark::State& state) {
    const uint32_t voices = static_cast<uint32_t>(state.range(0));
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    // Pairs of name and value, ended by 0. Stereo floats must match the layout of out, because
    // alcRenderSamplesSOFT writes in this format. HRTF is off, so the floor is a plain stereo mix.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,
                                 static_cast<ALCint>(kRate),
                                 ALC_HRTF_SOFT,
                                 ALC_FALSE,
                                 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    // With OpenAL's default reference distance and rolloff of 1, a source at distance 5 is scaled
    // by 1 / (1 + (5 - 1)) = 0.2; with the gain of 0.5 set below, that makes 0.1.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // One second of 330 Hz holds 330 whole cycles, so the looped buffer joins its own start
    // without a jump. The amplitude of 16383 is half the 16-bit range.
    std::vector<int16_t> pcm(kRate);
    for (uint32_t i = 0; i < kRate; ++i) {
        pcm[i] =
            static_cast<int16_t>(16383.0 * std::sin(2.0 * 3.14159265358979 * 330.0 * i / kRate));
    }
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // The size is in bytes, hence two per sample: 96,000 for the second. All sources share this
    // one buffer.
    alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), static_cast<ALsizei>(pcm.size() * 2), kRate);
    std::vector<ALuint> sources(voices);
    alGenSources(static_cast<ALsizei>(voices), sources.data());
    for (uint32_t i = 0; i < voices; ++i) {
        alSourcei(sources[i], AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(sources[i], AL_LOOPING, AL_TRUE);
        alSource3f(sources[i], AL_POSITION, std::cos(static_cast<float>(i)) * 5.0f, 0.0f,
                   std::sin(static_cast<float>(i)) * 5.0f);
        alSourcef(sources[i], AL_GAIN, 0.5f);
        alSourcePlay(sources[i]);
    }
    std::vector<float> out(size_t{kRate} * 2);
    for (auto _ : state) {
        for (uint32_t done = 0; done < kRate; done += kRate / 30) {
            alcRenderSamplesSOFT(device, out.data() + size_t{done} * 2, kRate / 30);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Order matters: OpenAL refuses to delete a buffer that a source still uses, and a context
    // must stop being current before it is destroyed, which in turn comes before closing its
    // device.
    alDeleteSources(static_cast<ALsizei>(voices), sources.data());
    alDeleteBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}

// About 5 MB of Ogg Vorbis: one synthesised noise file, repeated as distinct media.
struct BigBank {
    std::vector<uint8_t> ogg;
    std::vector<uint8_t> bank;
    // How many times ogg occurs in bank. VorbisFloor decodes it that many times, to match the data
    // in one bank load.
    uint32_t copies = 0;
};

// Synthesis and encoding happen once, on the first call, before either caller's timed loop. Both
// benchmarks then read the same bytes.
const BigBank& MakeBigBank() {
    static BigBank big = [] {
        BigBank made;
        amv::tools::soundsynth::SynthDescription description;
        std::string error;
        amv::tools::soundsynth::ParseSynthDescription("duration 30\nnoise 0.4 3\nsine 440 0.2\n",
                                                      "Big.synth", description, error);
        std::vector<float> samples;
        amv::tools::soundsynth::RenderSynth(description, samples);
        amv::tools::soundsynth::EncodeOggVorbis(
            samples.data(), static_cast<uint32_t>(samples.size()), 1, kRate, made.ogg, error);
        snd::BankData data;
        data.bankId = snd::IdFromString("Big");
        // The division rounds down and the 1 takes the total past 5 MiB. An encoding of 400,000
        // bytes would give 13 + 1 = 14 copies, or 5,600,000 bytes. The encoding must not be empty,
        // as its size is the divisor.
        made.copies = static_cast<uint32_t>((5u << 20) / made.ogg.size() + 1);
        for (uint32_t i = 0; i < made.copies; ++i) {
            // The offset is the length of the data before this copy is appended, so this must come
            // before the insert. With 400,000 bytes each, the third copy starts at 800,000.
            data.media.push_back({i + 1, static_cast<uint32_t>(data.data.size()),
                                  static_cast<uint32_t>(made.ogg.size())});
            data.data.insert(data.data.end(), made.ogg.begin(), made.ogg.end());
            amv::sound::bank::NodeRecord node{};
            node.id = 1000 + i;
            node.kind = amv::sound::bank::kMemorySound;
            // Refers to the media entry pushed above, whose id is also i + 1. Node ids start at
            // 1000 and are numbered separately.
            node.source = i + 1;
            node.attenuation = amv::sound::bank::kNone;
            data.nodes.push_back(node);
        }
        made.bank = amv::tools::soundbank::WriteBank(data);
        return made;
    }();
    return big;
}

void LoadBank5MB(benchmark::State& state) {
    const BigBank& big = MakeBigBank();
    snd::Engine engine;
    snd::Settings settings;
    // Vorbis data grows many times over when decoded, so the pool is set to 1 GiB, far above the
    // bank's own size.
    settings.defaultPoolSize = 1u << 30;
    engine.Init(settings, Loopback());
    for (auto _ : state) {
        snd::BankId id = 0;
        if (engine.LoadBankMemory(big.bank.data(), big.bank.size(), id) != snd::Result::Success) {
            state.SkipWithError(engine.LastBankError().c_str());
            // Leaves the loop but not the function, so the engine is still terminated below.
            break;
        }
        // Unloading is inside the timed loop, so the result covers a load and an unload. It also
        // lets the next iteration load the same bank from the start.
        engine.UnloadBank(id);
    }
    state.counters["MB"] = static_cast<double>(big.bank.size()) / (1 << 20);
    engine.Term();
}

// A read position over bytes it does not own; at runs from 0 to size.
struct Span {
    const uint8_t* data;
    size_t size;
    size_t at;
};

// Follows the contract of fread, which vorbisfile expects: it copies what is left, up to the
// request, and returns the number of items. With 5,000 bytes left, a request for 8,192 items of
// size 1 returns 5,000 and the next returns 0, the end of the data. at never passes size, so the
// subtraction cannot wrap.
size_t SpanRead(void* out, size_t size, size_t count, void* source) {
    auto* span = static_cast<Span*>(source);
    const size_t n = std::min(size * count, span->size - span->at);
    std::memcpy(out, span->data + span->at, n);
    span->at += n;
    return n / size;
}

void VorbisFloor(benchmark::State& state) {
    const BigBank& big = MakeBigBank();
    std::vector<int16_t> pcm;
    for (auto _ : state) {
        for (uint32_t i = 0; i < big.copies; ++i) {
            // A new span for each copy starts reading at 0 again. The decoder keeps its address,
            // so it must live until ov_clear.
            Span span{big.ogg.data(), big.ogg.size(), 0};
            OggVorbis_File file;
            // Without a seek callback vorbisfile treats the data as a stream and reads it once,
            // front to back. The close callback is null because there is nothing to close.
            ov_callbacks callbacks{SpanRead, nullptr, nullptr, nullptr};
            if (ov_open_callbacks(&span, &file, nullptr, 0, callbacks) != 0) {
                state.SkipWithError("not Vorbis");
                return;
            }
            pcm.clear();
            char chunk[8192];
            int section = 0;
            long got = 0;
            // The arguments ask for little-endian, 2-byte, signed samples, which matches int16_t
            // on a little-endian machine. got counts bytes, so 4,096 of them add 2,048 samples.
            // The loop ends at 0, the end of the stream, and also at a negative error code.
            while ((got = ov_read(&file, chunk, sizeof(chunk), 0, 2, 1, &section)) > 0) {
                const size_t at = pcm.size();
                pcm.resize(at + static_cast<size_t>(got) / 2);
                std::memcpy(pcm.data() + at, chunk, static_cast<size_t>(got));
            }
            // Frees the decoder's state for this copy; without it each pass would leak one decoder
            // per copy.
            ov_clear(&file);
            benchmark::DoNotOptimize(pcm.data());
        }
    }
}

} // namespace

BENCHMARK(EngineMix)
    ->Arg(16)
    ->Arg(64)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false);
// The voice counts are those of EngineMix, so each engine row has a floor row to set beside it.
BENCHMARK(OpenALFloor)->Arg(16)->Arg(64)->Arg(200)->Unit(benchmark::kMillisecond)->Repetitions(5);
// Each iteration decodes the whole bank, so the count is fixed at 2 rather than left to the
// library, and the floor below uses the same numbers.
BENCHMARK(LoadBank5MB)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);
BENCHMARK(VorbisFloor)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);
BENCHMARK_MAIN();
