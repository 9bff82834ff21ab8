#pragma once

#include <cstddef>
#include <cstdint>

namespace amv::sound {

using EventId = uint32_t;
using BankId = uint32_t;
using PlayingId = uint32_t;
using GameObjectId = uint32_t;
using ParameterId = uint32_t;
using SwitchGroupId = uint32_t;
using SwitchStateId = uint32_t;
using StateGroupId = uint32_t;
using StateId = uint32_t;
using EnvironmentId = uint32_t;
using BusId = uint32_t;
using FileId = uint32_t;
using DeviceId = uint32_t;

// Game object -1: every game object (global parameters, global events).
constexpr GameObjectId kAllGameObjects = 0xFFFFFFFFu;
constexpr DeviceId kInvalidDevice = 0xFFFFFFFFu;

enum class Result : int32_t {
    Success = 1,
    Fail = 2,
};

// PostEvent flags.
constexpr uint32_t kEndOfEventFlag = 1;

enum class CallbackType : uint32_t {
    EndOfEvent = 1,
};

struct CallbackInfo {
    void* cookie = nullptr;
    GameObjectId gameObject = 0;
    PlayingId playingId = 0;
    EventId eventId = 0;
};

// Called on the streaming thread.
using EventCallback = void (*)(CallbackType type, const CallbackInfo& info);

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Already in the engine's coordinates: the caller has converted (x, y, z) to (x, y, -z).
struct ObjectPosition {
    Vector3 position;
    Vector3 orientation{0.0f, 0.0f, 1.0f};
};

struct ListenerPosition {
    Vector3 front{0.0f, 0.0f, -1.0f};
    Vector3 top{0.0f, 1.0f, 0.0f};
    Vector3 position;
};

struct EnvironmentValue {
    EnvironmentId environment = 0;
    float value = 0.0f;
};

enum class PluginType : uint32_t {
    Codec = 1,
    Source = 2,
    Effect = 3,
    MotionSource = 5,
};

constexpr uint32_t kVorbisCodec = 4;

// Where the engine's mix goes.
enum class OutputKind : uint32_t {
    None,
    // A sound device opened through OpenAL.
    Device,
    // A loopback device the host renders itself (tests, tools).
    Loopback,
    // No device could be opened: a loopback device rendered and discarded at the real-time
    // rate, so that events still end.
    Silent,
};

struct MemoryHooks;

struct Settings {
    // Caps the bank memory (bank bytes and decoded sounds).
    uint32_t defaultPoolSize = 32u * 1024u * 1024u;
    // Capacity of the command queue RenderAudio drains.
    uint32_t commandQueueSize = 256u * 1024u;
    // Kept for the game's configuration; the engine has no positioning paths or transitions.
    uint32_t maxPositioningPaths = 255;
    uint32_t maxTransitions = 64;
    // 0: as many voices as the device has sources.
    uint32_t maxVoices = 0;
};

struct PlatformSettings {
    // Caps the stream buffers.
    uint32_t lowerEnginePoolSize = 4u * 1024u * 1024u;
    // 0: 48 kHz output, 1: 24 kHz.
    uint32_t audioQuality = 1;
    // Kept and unused: the engine sees no window.
    bool globalFocus = true;
    uint16_t refillBuffers = 4;
    void* window = nullptr;
    // True: open a loopback device the host renders with Engine::RenderSamples.
    bool loopback = false;
};

} // namespace amv::sound
