#pragma once

// The game's sound engine: events with play, stop, pause, resume, switch, state and parameter
// actions over sounds and containers held in banks; game objects with positions, the listener,
// 3D attenuation, environments as reverb sends and occlusion as low-pass filters; streamed
// sounds read through the game's file hooks on the engine's streaming thread. Mixed by OpenAL.
//
// Every call is made on one thread (the main thread); the changes they make reach OpenAL when
// RenderAudio drains the command queue. The streaming thread only mixes, refills and watches
// the voices: the end-of-event callbacks of the events it sees end are made by
// DispatchCallbacks, on the main thread, so that what they touch (the game's messages and
// their counts) never meets another thread.

#include "platform/sound/OutputChoice.h"
#include "platform/sound/SoundTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace amv::sound {

class PcmStream;

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static void GetDefaultSettings(Settings& settings) { settings = Settings{}; }
    static void GetDefaultPlatformSettings(PlatformSettings& settings) {
        settings = PlatformSettings{};
    }

    // Opens the output: the loopback device when the platform settings ask for it, else the
    // default device, else the silent output (OutputKind::Silent). The default device is not
    // asked for when SDL's audio driver is the dummy one or the machine shows no sound device
    // (OutputChoice.h). Fails when already running or when OpenAL cannot make even a loopback
    // device.
    Result Init(const Settings& settings, const PlatformSettings& platform);
    // Stops the streaming thread, every voice and bank. The callbacks not yet made are dropped:
    // none comes after it returns.
    void Term();
    bool IsInitialized() const;
    OutputKind Output() const;
    // Why the output is the silent one; None for any other output.
    SilentCause GetSilentCause() const;
    uint32_t SampleRate() const;

    // Applies the queued commands to OpenAL.
    Result RenderAudio();
    // Loopback output only: mixes frames of interleaved stereo floats into out; the streaming
    // thread refills and watches the voices between blocks, so the result depends only on
    // the commands, the seed and the frame count. Answers the frames rendered (0 when the
    // output is not a loopback device). Makes no callback; it may be called from a thread of
    // the host's that stands for a sound device's.
    uint32_t RenderSamples(float* out, uint32_t frames);
    // Makes, on the calling thread, the end-of-event callbacks of the events that ended since
    // the last call, in the order they ended. The engine's lock is not held meanwhile: a
    // callback may call the engine; events that end meanwhile wait for the next call.
    void DispatchCallbacks();

    Result RegisterGameObject(GameObjectId id);
    Result UnregisterGameObject(GameObjectId id);
    Result UnregisterAllGameObjects();

    // 0 for an unknown event, an unregistered game object or an event whose bank is not
    // loaded; the callback never fires then. With kEndOfEventFlag the callback fires once,
    // from the first DispatchCallbacks after every voice of the event has stopped.
    PlayingId PostEvent(EventId event, GameObjectId object, uint32_t flags = 0,
                        EventCallback callback = nullptr, void* cookie = nullptr);
    PlayingId PostEvent(const char* name, GameObjectId object, uint32_t flags = 0,
                        EventCallback callback = nullptr, void* cookie = nullptr);
    PlayingId PostEvent(const char16_t* name, GameObjectId object, uint32_t flags = 0,
                        EventCallback callback = nullptr, void* cookie = nullptr);

    Result SetPosition(GameObjectId object, const ObjectPosition& position);
    Result SetListener(const ListenerPosition& listener, uint32_t listenerIndex = 0);
    // kAllGameObjects sets the global value, which objects without their own value use.
    Result SetParameter(ParameterId parameter, float value, GameObjectId object = kAllGameObjects);
    Result SetParameter(const char* name, float value, GameObjectId object = kAllGameObjects);
    Result SetSwitch(SwitchGroupId group, SwitchStateId state, GameObjectId object);
    Result SetSwitch(const char* group, const char* state, GameObjectId object);
    Result SetState(StateGroupId group, StateId state);
    Result SetState(const char* group, const char* state);
    // Levels from 0 (clear) to 1 (fully blocked).
    Result SetObstructionOcclusion(GameObjectId object, uint32_t listenerIndex, float obstruction,
                                   float occlusion);
    Result SetEnvironmentVolume(EnvironmentId environment, float volume);
    // Replaces the object's environment sends; count 0 clears them.
    Result SetGameObjectEnvironments(GameObjectId object, const EnvironmentValue* values,
                                     uint32_t count);

    // Reads the bank through the stream manager's resolver and device. A path already loaded
    // answers success with the same bank id. A refused bank keeps nothing; LastBankError says
    // why.
    Result LoadBank(const char16_t* path, int32_t pool, BankId& out);
    Result LoadBank(const char* path, int32_t pool, BankId& out);
    Result LoadBankMemory(const void* data, size_t size, BankId& out);
    // Stops the bank's voices first.
    Result UnloadBank(BankId bank);
    const std::string& LastBankError() const;
    // Lines for the game's log since the last call: sounds cut short by their data (a linked
    // stream of a chained file that changes its channels or rate ends the sound there).
    std::vector<std::string> TakeNotices();

    Result RegisterPlugin(PluginType type, uint32_t company, uint32_t id);
    Result RegisterCodec(uint32_t company, uint32_t codec);

    // Seeds the generator the random containers draw from.
    void SeedRandom(uint32_t seed);

    // For tests and tools.
    uint32_t VoicePoolSize() const;
    uint32_t ActiveVoiceCount() const;

    struct State;

private:
    friend class PcmStream;
    std::unique_ptr<State> m_state;
};

// Our engine has no separate music engine: Init and Term only mark it running.
class MusicEngine {
public:
    static Result Init(Engine& engine);
    static void Term();
    static bool IsRunning();
};

// A stream of PCM samples played on a bus of its own (the movie player's sound track).
class PcmStream {
public:
    PcmStream() = default;
    ~PcmStream();
    PcmStream(const PcmStream&) = delete;
    PcmStream& operator=(const PcmStream&) = delete;

    // Rate 8000 to 192000, one or two channels; bus 0 is the master bus.
    bool Open(Engine& engine, uint32_t rate, uint32_t channels, BusId bus = 0);
    // Queues interleaved samples; answers the frames taken (0 when every buffer is still
    // queued: try again later).
    uint32_t Queue(const int16_t* samples, uint32_t frames);
    // 0 to 1; values that are not finite are ignored.
    void SetGain(float gain);
    void Close();
    bool IsOpen() const { return m_engine != nullptr; }

    static constexpr uint32_t kBufferCount = 8;

private:
    friend class Engine;
    // With the engine's lock held: the stream's gain times its bus's.
    void ApplyGainLocked();

    Engine* m_engine = nullptr;
    uint32_t m_source = 0;
    uint32_t m_buffers[kBufferCount] = {};
    uint32_t m_free[kBufferCount] = {};
    uint32_t m_freeCount = 0;
    float m_gain = 1.0f;
    uint32_t m_rate = 0;
    uint32_t m_channels = 0;
    BusId m_bus = 0;
};

} // namespace amv::sound
