/*
 * Plays banks of sounds through OpenAL: calls from the game are checked and queued, and
 * RenderAudio applies the queue, starts voices and sets their gain, pitch, filters and sends. A
 * streaming thread refills streamed voices and notices those that have ended; it parks their files
 * for the main thread to close. An event ends with its last voice, and its callback waits for
 * DispatchCallbacks. One mutex in State guards what both threads share. Init comes before banks,
 * objects and events, and Term stops the thread before it frees any OpenAL object.
 */
#define AL_ALEXT_PROTOTYPES
#include "platform/sound/Engine.h"

#include "platform/sound/BankReader.h"
#include "platform/sound/OutputChoice.h"
#include "platform/sound/SoundEffects.h"
#include "platform/sound/SoundIds.h"
#include "platform/sound/SoundMemory.h"
#include "platform/sound/StreamManager.h"
#include "platform/sound/VorbisDecode.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace amv::sound {

namespace bk = bank;

namespace {

// Sends asked of the device for each source. The device may grant fewer; State::sends holds the
// number in force.
constexpr uint32_t kMaxSends = 2;
// An object can hold four environments, but ApplyVoice mixes only as many as there are sends, so
// entries past the second are kept unheard.
constexpr uint32_t kMaxObjectEnvironments = 4;
constexpr uint32_t kMaxRefillBuffers = 16;
// At 48000 Hz one buffer lasts about 85 ms, so four queued buffers carry a stream for about 341 ms
// without a refill.
constexpr uint32_t kStreamBufferFrames = 4096;
// The loopback device mixes in blocks this long; the streaming thread services the voices
// between blocks.
constexpr uint32_t kRenderBlock = 2048;
// Room reserved for ended events, not a limit: a longer list simply grows.
constexpr uint32_t kEndedCapacity = 4096;
// Sums at or below this level are mixed as exact zero. As a gain it would be about 0.000016.
constexpr float kSilentDb = -96.0f;

// OpenAL's current context is process-wide: one engine runs at a time.
std::atomic<bool> g_engineRunning{false};

// The position and listener setters refuse vectors that fail this, so no NaN or infinity from them
// is queued, stored or handed to OpenAL.
bool Finite3(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Front and top span a plane: neither is zero and they are not along one line. Otherwise the
// mixer's listener frame collapses and every source sounds as if at the listener.
bool SpansOrientation(const Vector3& front, const Vector3& top) {
    // Doubles, because the test multiplies four components together: with components near 1e30 the
    // result is near 1e120, far beyond a float.
    const double fx = front.x, fy = front.y, fz = front.z;
    const double tx = top.x, ty = top.y, tz = top.z;
    const double cx = fy * tz - fz * ty;
    const double cy = fz * tx - fx * tz;
    const double cz = fx * ty - fy * tx;
    const double frontSq = fx * fx + fy * fy + fz * fz;
    const double topSq = tx * tx + ty * ty + tz * tz;
    // The squared cross product equals both squared lengths times the squared sine of the angle,
    // so the last test asks for a sine above 0.001, about 0.06 degrees, whatever the lengths are.
    return frontSq > 1e-12 && topSq > 1e-12 && cx * cx + cy * cy + cz * cz > 1e-6 * frontSq * topSq;
}

// NaN fails both comparisons and comes back unchanged, so callers that take numbers from the game
// test them with isfinite first.
float Clamp(float value, float low, float high) {
    return value < low ? low : (value > high ? high : value);
}

float EvaluateCurve(const bk::PointRecord* points, uint32_t count, float x) {
    if (x <= points[0].x) {
        return points[0].y;
    }
    for (uint32_t i = 1; i < count; ++i) {
        if (x <= points[i].x) {
            const float t = (x - points[i - 1].x) / (points[i].x - points[i - 1].x);
            return points[i - 1].y + (points[i].y - points[i - 1].y) * t;
        }
    }
    return points[count - 1].y;
}

// Each byte becomes one UTF-16 unit; null gives an empty string. Going through unsigned char keeps
// bytes above 0x7F from being sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
std::u16string Widen(const char* text) {
    std::u16string out;
    for (; text != nullptr && *text != 0; ++text) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    }
    return out;
}

} // namespace

// A streamed sound: its file, its decoder and the OpenAL buffers it cycles through.
struct StreamVoice {
    FileDescriptor file;
    // Non-null while the file is open. CloseStream goes by it to know whether there is a file to
    // close.
    LowLevelIO* io = nullptr;
    // Its data source is the address of the enclosing StreamVoice, so that struct must stay where
    // it is. Voices and the parked list pass it around by unique_ptr for this reason.
    OggVorbis_File vorbis;
    FileId fileId = 0;
    // The linked stream being decoded; a chained file may hold several.
    int link = 0;
    // Whether vorbis needs ov_clear. It is set even for a file whose format is then rejected, so
    // opened and failed can both be true.
    bool opened = false;
    bool failed = false;
    // No more data will be decoded; buffers already queued still play to their end.
    bool endOfFile = false;
    // Byte offset of the next read. ReadThroughHook moves it on, since the file interface takes a
    // position with each request.
    uint64_t position = 0;
    ALuint buffers[kMaxRefillBuffers] = {};
    uint32_t bufferCount = 0;
    // A stack of the buffers not queued on the source; freeCount is its height. bufferCount minus
    // freeCount is therefore the number still queued.
    ALuint freeBuffers[kMaxRefillBuffers] = {};
    uint32_t freeCount = 0;
    // Decoded samples are gathered here before OpenAL copies them. Its size is what the stream is
    // charged in streamMemory.
    SoundBuffer scratch;
    ALenum format = AL_FORMAT_MONO16;
    uint32_t rate = 0;
    uint32_t channels = 0;
};

namespace {

// Read callback for libvorbisfile with the contract of fread: it returns whole items, not bytes. A
// zero size is turned away before the division at the end. One request is capped at 0x7FFFFFFF
// bytes, and a failed read returns 0 without moving the position.
size_t ReadThroughHook(void* buffer, size_t size, size_t count, void* source) {
    auto* stream = static_cast<StreamVoice*>(source);
    const uint64_t wanted = uint64_t{size} * count;
    if (wanted == 0 || stream->io == nullptr) {
        return 0;
    }
    TransferInfo transfer;
    transfer.filePosition = stream->position;
    transfer.bufferSize = static_cast<uint32_t>(std::min<uint64_t>(wanted, 0x7FFFFFFF));
    transfer.requestedSize = transfer.bufferSize;
    if (stream->io->Read(stream->file, IoHeuristics{}, buffer, transfer) != Result::Success) {
        return 0;
    }
    // The count reported by the device is held to what was asked, so position cannot run past the
    // bytes that were requested.
    const uint32_t got = std::min(transfer.transferredSize, transfer.requestedSize);
    stream->position += got;
    return got / size;
}

} // namespace

// Everything the engine owns, with helpers that expect the lock to be held already. The mutex is
// not recursive, so a helper must not call a public Engine method that locks.
struct Engine::State {
    // Kept behind a unique_ptr, because voices and the event table hold raw pointers to it that
    // must survive changes to the bank list.
    struct LoadedBank {
        BankId id = 0;
        // Empty for banks loaded from memory. LoadBank refuses empty paths, so such a bank is
        // never mistaken for a file already loaded.
        std::u16string path;
        BankData data;
        std::vector<ALuint> buffers; // per node; 0 when nothing plays from memory
        // Per node, the child a random container picked last, or kNone. It belongs to the bank, so
        // all game objects share one history.
        std::vector<uint32_t> lastChoice;
        std::vector<ALuint> effects;
        std::vector<ALuint> slots; // per environment
        // Bytes charged to bankMemory: the bank's own size plus its decoded samples. UnloadBank
        // gives the same amount back.
        size_t memory = 0;
    };

    // Settings of one registered object. Parameters and switches missing here fall back to the
    // global tables.
    struct GameObject {
        ObjectPosition position;
        // False until a position has been applied. Until then even a positioned sound is heard at
        // the listener.
        bool hasPosition = false;
        std::unordered_map<ParameterId, float> parameters;
        std::unordered_map<SwitchGroupId, SwitchStateId> switches;
        float obstruction = 0.0f;
        float occlusion = 0.0f;
        EnvironmentValue environments[kMaxObjectEnvironments];
        uint32_t environmentCount = 0;
    };

    // One posted event. It lives until its actions have run and its voice count is back at zero,
    // whichever comes last; FinishEvent then removes it.
    struct PlayingEvent {
        EventId eventId = 0;
        GameObjectId object = 0;
        uint32_t flags = 0;
        EventCallback callback = nullptr;
        void* cookie = nullptr;
        uint32_t voices = 0;
        bool actionsDone = false;
    };

    // What a voice's OpenAL source is set to; RenderAudio sets only what changed, since every
    // change makes OpenAL work the source's mix out again.
    struct VoiceParams {
        float gain = -1.0f;
        float pitch = 1.0f;
        float dryGain = 1.0f;
        float dryHighs = 1.0f;
        ALuint slots[kMaxSends] = {};
        float sendGains[kMaxSends] = {};
        bool relative = true;
        Vector3 position;
        float reference = 1.0f;
        float maximum = 0.0f;
        float rolloff = 0.0f;
    };

    // One slot of the fixed pool. The source and its filters are made in Init and reused for many
    // sounds; the remaining fields describe the current one and mean something only while used is
    // true.
    struct Voice {
        ALuint source = 0;
        ALuint directFilter = 0;
        ALuint sendFilters[kMaxSends] = {};
        bool used = false;
        bool paused = false;
        PlayingId playing = 0;
        GameObjectId object = 0;
        // Not owned. StopBankVoices must clear it from every voice before the bank is destroyed.
        LoadedBank* bank = nullptr;
        // The node the play action named; leaf is the sound Resolve reached from it. Both
        // contribute volume and curves, and a stop action may name either.
        uint32_t top = 0;
        uint32_t leaf = 0;
        int32_t priority = 0;
        // Grows with each start, so the smaller of two values is the older voice. AcquireVoice
        // breaks ties with it.
        uint64_t order = 0;
        std::unique_ptr<StreamVoice> stream;
        VoiceParams applied;
        // False for a newly started voice, which makes ApplyVoice set every property, because the
        // source still carries those of the sound before it.
        bool appliedValid = false;
    };

    // A request from the game, checked when it was made and carried out later by ApplyCommand. The
    // kind decides which of the fields below are read.
    struct Command {
        enum Kind : uint32_t {
            Post,
            Position,
            Listener,
            Parameter,
            Switch,
            StateChange,
            Occlusion,
            EnvironmentVolume,
            ObjectEnvironments,
        } kind = Post;
        PlayingId playing = 0;
        GameObjectId object = 0;
        // The id a command is about: a parameter, switch group, state group or environment. For
        // switches and states, b holds the value chosen.
        uint32_t a = 0;
        uint32_t b = 0;
        // Nine floats fit the largest user, the listener: front, top and position. A position
        // command uses six of them.
        float values[9] = {};
        EnvironmentValue environments[kMaxObjectEnvironments];
        uint32_t count = 0;
    };

    // A copy of what the callback needs, since the event's entry in playing is already erased when
    // the callback runs.
    struct Ended {
        EventCallback callback;
        CallbackInfo info;
    };

    // Guards everything below; the streaming thread takes it for each pass.
    mutable std::mutex lock;
    // Wakes the streaming thread for a requested pass or to stop; passDone answers those waiting
    // for the pass.
    std::condition_variable wake;
    std::condition_variable passDone;
    std::thread thread;
    bool stopThread = false;
    // Requests are numbered. With 5 requested and 4 done the thread runs a pass and then sets done
    // to 5, which releases whoever waits for number 5.
    uint64_t passesRequested = 0;
    uint64_t passesDone = 0;

    bool initialized = false;
    OutputKind output = OutputKind::None;
    SilentCause silentCause = SilentCause::None;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    // A request until Init replaces it with the rate the device reports.
    uint32_t rate = 48000;
    bool efx = false;
    uint32_t sends = 0;
    Settings settings;
    PlatformSettings platform;
    // The mix of a silent device is written here and ignored. It has room for one stereo block of
    // kRenderBlock frames.
    std::vector<float> discard;
    std::chrono::steady_clock::time_point lastSilentRender;

    std::vector<std::unique_ptr<LoadedBank>> banks;
    // Event id to its bank and its index in that bank's event table. LoadParsed refuses duplicate
    // ids, so each event has one owner.
    std::unordered_map<EventId, std::pair<LoadedBank*, uint32_t>> events;
    size_t bankMemory = 0;
    std::string bankError;
    static constexpr size_t kMaxNotices = 32;
    std::vector<std::string> notices;

    std::unordered_map<GameObjectId, GameObject> objects;
    std::unordered_map<ParameterId, float> globalParameters;
    std::unordered_map<SwitchGroupId, SwitchStateId> globalSwitches;
    std::unordered_map<StateGroupId, StateId> states;
    std::unordered_map<EnvironmentId, float> environmentVolumes;
    ListenerPosition listener;

    std::unordered_map<PlayingId, PlayingEvent> playing;
    PlayingId nextPlaying = 1;
    std::vector<Command> commands;
    // The number of commands reserved in Init, and the length at which Push applies the queue
    // early.
    size_t commandCapacity = 0;

    std::vector<Voice> voices;
    uint64_t voiceOrder = 0;
    // Upper bound on streamMemory, the scratch bytes of all open streams. OpenStream refuses a
    // stream that would pass it.
    size_t streamBudget = 0;
    size_t streamMemory = 0;
    // Streams the streaming thread has finished with, kept until RenderAudio or Term closes their
    // files.
    std::vector<std::unique_ptr<StreamVoice>> toClose;
    // Ended events whose callbacks wait for DispatchCallbacks; a spare list for it to swap in,
    // so that steady ending does not allocate.
    std::vector<Ended> ended;
    std::vector<Ended> spareEnded;

    // One flag for each of the source plug-in ids 100 to 102. A bank that needs an unregistered
    // one is refused.
    bool sourcePlugins[3] = {};
    bool vorbisCodec = false;
    uint32_t random = 1;

    std::vector<PcmStream*> pcmStreams;

    // --- helpers, called with the lock held ---

    uint32_t NextRandom() {
        // A xorshift step. Zero would map to zero for ever and any other value stays non-zero, so
        // random must not be set to 0.
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        return random;
    }

    // Commands keep the order of the calls, so a switch set before a post is in force when that
    // event chooses its sound.
    void Push(const Command& command) {
        // A full queue applies at once rather than drop a command; the streaming thread only
        // queues (files open on the main thread).
        if (commands.size() >= commandCapacity && std::this_thread::get_id() != thread.get_id()) {
            ApplyCommands();
        }
        commands.push_back(command);
    }

    // Reports are only queued here, because the lock is held and a callback may call back into the
    // engine. An id that is already gone is ignored. The entry is erased, so references to it end
    // with this call.
    void FinishEvent(PlayingId id) {
        const auto found = playing.find(id);
        if (found == playing.end()) {
            return;
        }
        const PlayingEvent& event = found->second;
        if ((event.flags & kEndOfEventFlag) != 0 && event.callback != nullptr) {
            Ended record{event.callback,
                         CallbackInfo{event.cookie, event.object, id, event.eventId}};
            ended.push_back(record);
        }
        playing.erase(found);
    }

    // Releases whatever the stream has, each part under its own test, so that a stream opened only
    // part-way can be closed too. The source must have let go of the buffers beforehand, since
    // OpenAL refuses to delete buffers still attached; EndVoice sees to that.
    void CloseStream(StreamVoice& stream) {
        if (stream.opened) {
            // The decoder goes before the file it reads from.
            ov_clear(&stream.vorbis);
            stream.opened = false;
        }
        if (stream.io != nullptr) {
            stream.io->Close(stream.file);
            stream.io = nullptr;
        }
        if (stream.bufferCount != 0) {
            alDeleteBuffers(static_cast<ALsizei>(stream.bufferCount), stream.buffers);
            stream.bufferCount = 0;
        }
        // The total is unsigned, and the test keeps the subtraction from wrapping round to a huge
        // value.
        if (streamMemory >= stream.scratch.Size()) {
            streamMemory -= stream.scratch.Size();
        }
        stream.scratch.Reset();
    }

    // Returns the budget and buffers of finished streams. It closes files, so it belongs to the
    // main thread.
    void CloseParkedStreams() {
        for (auto& stream : toClose) {
            CloseStream(*stream);
        }
        toClose.clear();
    }

    // Stops the voice and gives it back to the pool; its event ends with its last voice.
    // Files are closed only on the main thread: the streaming thread parks them.
    void EndVoice(Voice& voice, bool mainThread) {
        // Both calls are needed in this order: a buffer can be taken off only once the source is
        // stopped, and setting buffer 0 also drops the whole queue of a stream, so its buffers can
        // then be deleted.
        alSourceStop(voice.source);
        alSourcei(voice.source, AL_BUFFER, 0);
        if (voice.stream) {
            if (mainThread) {
                CloseStream(*voice.stream);
                voice.stream.reset();
            } else {
                toClose.push_back(std::move(voice.stream));
            }
        }
        voice.used = false;
        voice.paused = false;
        voice.bank = nullptr;
        const auto found = playing.find(voice.playing);
        if (found != playing.end() && found->second.voices > 0) {
            --found->second.voices;
            // While RunEvent is still working through the actions, actionsDone is false and the
            // entry stays, even if the count touches zero in between. The reference RunEvent holds
            // depends on this.
            if (found->second.voices == 0 && found->second.actionsDone) {
                FinishEvent(voice.playing);
            }
        }
    }

    // The object's own value wins over the global one, and a parameter nobody has set counts as 0.
    // Pass null for a voice without an object.
    float ParameterValue(const GameObject* object, ParameterId parameter) const {
        if (object != nullptr) {
            const auto own = object->parameters.find(parameter);
            if (own != object->parameters.end()) {
                return own->second;
            }
        }
        const auto global = globalParameters.find(parameter);
        return global != globalParameters.end() ? global->second : 0.0f;
    }

    // Adds up every record for the bus in all loaded banks, plus the offsets whose state is
    // current. A volume of -3 with an active offset of -6 gives -9. A group with no state set
    // contributes nothing, and a bus no bank mentions stays at 0 dB.
    float BusDb(BusId bus) const {
        float db = 0.0f;
        for (const auto& bank : banks) {
            for (const bk::BusRecord& record : bank->data.buses) {
                if (record.id == bus) {
                    db += record.volumeDb;
                }
            }
            for (const bk::StateOffsetRecord& offset : bank->data.stateOffsets) {
                if (offset.busId != bus) {
                    continue;
                }
                const auto current = states.find(offset.group);
                if (current != states.end() && current->second == offset.state) {
                    // A muting offset ends the sum at once, so no positive volume elsewhere can
                    // lift the bus above silence.
                    if (offset.volumeDb <= bk::kMuteDb) {
                        return kSilentDb;
                    }
                    db += offset.volumeDb;
                }
            }
        }
        return db;
    }

    // Adds to the three totals rather than setting them, so ApplyVoice can call it for the sound
    // and for the posted node in turn.
    void CurveSums(const LoadedBank& bank, const bk::NodeRecord& node, const GameObject* object,
                   float& volumeDb, float& cents, float& lowPass) const {
        for (uint32_t i = 0; i < node.curveCount; ++i) {
            const bk::CurveRecord& curve = bank.data.curves[node.firstCurve + i];
            const float y = EvaluateCurve(&bank.data.points[curve.firstPoint], curve.pointCount,
                                          ParameterValue(object, curve.parameterId));
            if (curve.target == bk::kCurveVolume) {
                volumeDb += y;
            } else if (curve.target == bk::kCurvePitch) {
                cents += y;
            } else {
                lowPass += y;
            }
        }
    }

    // The first bank in load order that knows the environment supplies the slot. The result is 0,
    // meaning no send, when none does or when EFX is absent and the slots were never made.
    ALuint EnvironmentSlot(EnvironmentId id) const {
        for (const auto& bank : banks) {
            for (size_t i = 0; i < bank->data.environments.size(); ++i) {
                if (bank->data.environments[i].id == id && i < bank->slots.size()) {
                    return bank->slots[i];
                }
            }
        }
        return 0;
    }

    // Exact comparison is enough: it only asks whether a value differs from the one last given to
    // OpenAL.
    static bool Same(const Vector3& a, const Vector3& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }

    // Works out the full set of properties from the bank, the object and the buses, then passes on
    // the differences from voice.applied. It runs when a voice starts and for each used voice in
    // RenderAudio, so changes to parameters, states or positions are heard from the next
    // RenderAudio.
    void ApplyVoice(Voice& voice) {
        const LoadedBank& bank = *voice.bank;
        const bk::NodeRecord& top = bank.data.nodes[voice.top];
        const bk::NodeRecord& leaf = bank.data.nodes[voice.leaf];
        const auto found =
            voice.object == kAllGameObjects ? objects.end() : objects.find(voice.object);
        const GameObject* object = found == objects.end() ? nullptr : &found->second;

        VoiceParams next;
        float volumeDb = leaf.volumeDb;
        float cents = 0.0f;
        float lowPass = 0.0f;
        CurveSums(bank, leaf, object, volumeDb, cents, lowPass);
        // When the posted node is itself the sound, its volume and curves must not count twice.
        // Containers between the two add nothing.
        if (voice.top != voice.leaf) {
            volumeDb += top.volumeDb;
            CurveSums(bank, top, object, volumeDb, cents, lowPass);
        }
        // Bus 0 on the sound means it names none, and the posted node's bus is used instead.
        const BusId bus = leaf.busId != 0 ? leaf.busId : top.busId;
        const float busDb = BusDb(bus);
        float gain = 0.0f;
        if (busDb > kSilentDb) {
            volumeDb += busDb;
            // Decibels to a linear factor: -6 dB becomes about 0.5, and 0 dB becomes 1.
            gain = volumeDb <= kSilentDb ? 0.0f : std::pow(10.0f, volumeDb / 20.0f);
        }
        next.gain = Clamp(gain, 0.0f, 16.0f);
        // 1200 cents are one octave, so +1200 gives 2.0 and -1200 gives 0.5. The limits are two
        // octaves either way.
        next.pitch = Clamp(std::exp2(cents / 1200.0f), 0.25f, 4.0f);
        // The stronger of the two blocks the direct path, while occlusion alone weakens the sends.
        // With obstruction 0.4 and occlusion 0.8, blocked is 0.8: the direct gain falls to 0.6,
        // its highs to 0.24 of what the low-pass leaves, and the sends to 0.6.
        const float blocked =
            object != nullptr ? std::max(object->obstruction, object->occlusion) : 0.0f;
        const float occlusion = object != nullptr ? object->occlusion : 0.0f;
        next.dryGain = Clamp(1.0f - 0.5f * blocked, 0.0f, 1.0f);
        // lowPass runs from 0, open, to 100, no highs left. At 50 with nothing blocking, the highs
        // are halved.
        next.dryHighs = Clamp(
            (1.0f - Clamp(lowPass, 0.0f, 100.0f) / 100.0f) * (1.0f - 0.95f * blocked), 0.0f, 1.0f);
        // Send n carries the object's n-th environment, so the order the game listed them in
        // decides which are heard. An environment whose volume was never set counts as 1.
        for (uint32_t send = 0; send < sends; ++send) {
            if (object != nullptr && send < object->environmentCount) {
                const EnvironmentValue& value = object->environments[send];
                next.slots[send] = EnvironmentSlot(value.environment);
                const auto volume = environmentVolumes.find(value.environment);
                next.sendGains[send] = Clamp(
                    value.value * (volume != environmentVolumes.end() ? volume->second : 1.0f) *
                        (1.0f - 0.5f * occlusion),
                    0.0f, 1.0f);
            }
        }
        // Either node may ask for positioning, but it also takes a known object that has been
        // given a position. Otherwise the defaults of VoiceParams hold: relative to the listener,
        // at the origin, with no fall-off.
        const bool positioned = ((leaf.flags | top.flags) & bk::kPositioned) != 0 &&
                                object != nullptr && object->hasPosition;
        if (positioned) {
            // The sound's own attenuation is preferred over the posted node's; with neither, the
            // plain values below apply.
            const uint32_t attenuation =
                leaf.attenuation != bk::kNone ? leaf.attenuation : top.attenuation;
            next.relative = false;
            next.position = object->position.position;
            next.reference = 1.0f;
            next.maximum = 1.0e30f;
            next.rolloff = 1.0f;
            if (attenuation != bk::kNone) {
                const bk::AttenuationRecord& a = bank.data.attenuations[attenuation];
                next.reference = a.reference;
                next.maximum = a.maximum;
                next.rolloff = a.rolloff;
            }
        }

        // voice.applied mirrors what the source was last set to. Code that changes these
        // properties elsewhere leaves the mirror stale.
        const VoiceParams& last = voice.applied;
        const bool all = !voice.appliedValid;
        if (all || next.gain != last.gain) {
            alSourcef(voice.source, AL_GAIN, next.gain);
        }
        if (all || next.pitch != last.pitch) {
            alSourcef(voice.source, AL_PITCH, next.pitch);
        }
        if (efx && (all || next.dryGain != last.dryGain || next.dryHighs != last.dryHighs)) {
            // An open path needs no filter at all, so the null filter takes its place.
            if (next.dryGain >= 1.0f && next.dryHighs >= 1.0f) {
                alSourcei(voice.source, AL_DIRECT_FILTER, AL_FILTER_NULL);
            } else {
                alFilteri(voice.directFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
                alFilterf(voice.directFilter, AL_LOWPASS_GAIN, next.dryGain);
                alFilterf(voice.directFilter, AL_LOWPASS_GAINHF, next.dryHighs);
                // OpenAL copies a filter's settings when it is attached, so changing the filter
                // object alone would not be heard; it must be attached again.
                alSourcei(voice.source, AL_DIRECT_FILTER, static_cast<ALint>(voice.directFilter));
            }
        }
        for (uint32_t send = 0; efx && send < sends; ++send) {
            if (!all && next.slots[send] == last.slots[send] &&
                next.sendGains[send] == last.sendGains[send]) {
                continue;
            }
            // A send's level lives in its filter's gain, so the filter is set and attached again
            // when either the slot or the level changes.
            if (next.slots[send] != 0) {
                alFilteri(voice.sendFilters[send], AL_FILTER_TYPE, AL_FILTER_LOWPASS);
                alFilterf(voice.sendFilters[send], AL_LOWPASS_GAIN, next.sendGains[send]);
                alFilterf(voice.sendFilters[send], AL_LOWPASS_GAINHF, 1.0f);
                alSource3i(voice.source, AL_AUXILIARY_SEND_FILTER,
                           static_cast<ALint>(next.slots[send]), static_cast<ALint>(send),
                           static_cast<ALint>(voice.sendFilters[send]));
            } else {
                alSource3i(voice.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL,
                           static_cast<ALint>(send), AL_FILTER_NULL);
            }
        }
        if (all || next.relative != last.relative) {
            alSourcei(voice.source, AL_SOURCE_RELATIVE, next.relative ? AL_TRUE : AL_FALSE);
        }
        if (all || !Same(next.position, last.position)) {
            alSource3f(voice.source, AL_POSITION, next.position.x, next.position.y,
                       next.position.z);
        }
        if (all || next.reference != last.reference) {
            alSourcef(voice.source, AL_REFERENCE_DISTANCE, next.reference);
        }
        if (all || next.maximum != last.maximum) {
            alSourcef(voice.source, AL_MAX_DISTANCE, next.maximum);
        }
        if (all || next.rolloff != last.rolloff) {
            alSourcef(voice.source, AL_ROLLOFF_FACTOR, next.rolloff);
        }
        voice.applied = next;
        voice.appliedValid = true;
    }

    // The sound a node plays for the object: containers choose a child until a sound is found.
    uint32_t Resolve(LoadedBank& bank, uint32_t node, GameObjectId objectId) {
        // Each step goes down one level. The bound, one more than the number of nodes, ends the
        // walk whatever the links say.
        for (uint32_t depth = 0; depth <= bank.data.nodes.size(); ++depth) {
            const bk::NodeRecord& record = bank.data.nodes[node];
            if (record.kind == bk::kRandomContainer) {
                // With more than one child the previous pick is left out, so the same child is not
                // chosen twice in a row. A fresh bank holds kNone here, which matches no index and
                // leaves every child eligible.
                const uint32_t last = bank.lastChoice[node];
                float total = 0.0f;
                uint32_t eligible = 0;
                for (uint32_t i = 0; i < record.childCount; ++i) {
                    if (record.childCount > 1 && i == last) {
                        continue;
                    }
                    total += bank.data.children[record.firstChild + i].weight;
                    ++eligible;
                }
                // The top 24 bits divided by 2^24 fit a float exactly and give a value from 0 up
                // to, but not including, 1.
                const float draw = static_cast<float>(NextRandom() >> 8) / 16777216.0f;
                uint32_t chosen = bk::kNone;
                if (total > 0.0f) {
                    // Walks the weights until the draw falls inside one. With weights 1, 2, 1 and
                    // child 0 played last, the total is 3; a draw of 0.5 gives 1.5, which is below
                    // child 1's weight of 2, so child 1 is chosen.
                    float at = draw * total;
                    for (uint32_t i = 0; i < record.childCount; ++i) {
                        if (record.childCount > 1 && i == last) {
                            continue;
                        }
                        const float weight = bank.data.children[record.firstChild + i].weight;
                        // Set before the comparison, so that if rounding carries the draw past the
                        // final weight, the last eligible child is still chosen.
                        chosen = i;
                        if (at < weight) {
                            break;
                        }
                        at -= weight;
                    }
                } else {
                    // Weights that add up to nothing make all eligible children equally likely:
                    // with three of them, a draw of 0.5 gives pick 1, the second.
                    uint32_t pick = static_cast<uint32_t>(draw * static_cast<float>(eligible));
                    for (uint32_t i = 0; i < record.childCount; ++i) {
                        if (record.childCount > 1 && i == last) {
                            continue;
                        }
                        chosen = i;
                        if (pick-- == 0) {
                            break;
                        }
                    }
                }
                // A container without children leads nowhere, and the caller then starts no voice.
                if (chosen == bk::kNone) {
                    return bk::kNone;
                }
                bank.lastChoice[node] = chosen;
                node = bank.data.children[record.firstChild + chosen].node;
            } else if (record.kind == bk::kSwitchContainer) {
                // Three levels of choice: the object's own switch, then the global one, then the
                // container's default. kAllGameObjects is never registered, so events posted for
                // it use the last two.
                SwitchStateId value = record.defaultSwitch;
                const auto object = objects.find(objectId);
                bool set = false;
                if (object != objects.end()) {
                    const auto own = object->second.switches.find(record.switchGroup);
                    if (own != object->second.switches.end()) {
                        value = own->second;
                        set = true;
                    }
                }
                if (!set) {
                    const auto global = globalSwitches.find(record.switchGroup);
                    if (global != globalSwitches.end()) {
                        value = global->second;
                    }
                }
                uint32_t chosen = bk::kNone;
                // The first child listed for the value wins, and a value no child carries means
                // silence.
                for (uint32_t i = 0; i < record.childCount && chosen == bk::kNone; ++i) {
                    if (bank.data.children[record.firstChild + i].switchState == value) {
                        chosen = i;
                    }
                }
                if (chosen == bk::kNone) {
                    return bk::kNone;
                }
                node = bank.data.children[record.firstChild + chosen].node;
            } else {
                return node;
            }
        }
        return bk::kNone;
    }

    // Returns a slot that is free or has just been emptied; the caller marks it used. Null comes
    // back only when the pool has no voices at all.
    Voice* AcquireVoice() {
        for (Voice& voice : voices) {
            if (!voice.used) {
                return &voice;
            }
        }
        // Out of voices: the lowest priority, then the oldest, makes room.
        Voice* victim = nullptr;
        // The new sound's priority is not part of the comparison: with a full pool some voice
        // always gives way.
        for (Voice& voice : voices) {
            if (victim == nullptr || voice.priority < victim->priority ||
                (voice.priority == victim->priority && voice.order < victim->order)) {
                victim = &voice;
            }
        }
        if (victim != nullptr) {
            // The victim's event may end here. The event now being run is protected by its
            // actionsDone still being false.
            EndVoice(*victim, true);
        }
        return victim;
    }

    // Opens the file and makes the buffers, but decodes nothing: the first ServiceStream reads the
    // headers on the streaming thread. Null means the sound is not played, for want of a resolver,
    // budget, file or buffers.
    std::unique_ptr<StreamVoice> OpenStream(FileId file) {
        StreamManager* manager = StreamManager::Instance();
        FileLocationResolver* resolver =
            manager != nullptr ? manager->GetFileLocationResolver() : nullptr;
        // Sized for stereo, since the channel count is not known yet: 4096 frames of two 16-bit
        // samples are 16384 bytes. A budget of 65536 therefore allows four streams at once.
        const size_t scratchSize = size_t{kStreamBufferFrames} * 2 * sizeof(int16_t);
        if (resolver == nullptr || streamMemory + scratchSize > streamBudget) {
            return nullptr;
        }
        auto stream = std::make_unique<StreamVoice>();
        stream->fileId = file;
        FileSystemFlags flags;
        flags.codecId = kVorbisCodec;
        bool sync = true;
        if (resolver->OpenById(file, OpenMode::Read, &flags, sync, stream->file) !=
            Result::Success) {
            return nullptr;
        }
        stream->io = manager->Device(stream->file.deviceId);
        if (stream->io == nullptr) {
            return nullptr;
        }
        // The buffers the streaming thread fills are made here, at the voice's start.
        const uint32_t count = std::clamp<uint32_t>(platform.refillBuffers, 2, kMaxRefillBuffers);
        if (!stream->scratch.Allocate(scratchSize)) {
            stream->io->Close(stream->file);
            return nullptr;
        }
        streamMemory += scratchSize;
        // Clears an error left by an earlier call, which would otherwise be taken for a failure of
        // alGenBuffers.
        alGetError();
        alGenBuffers(static_cast<ALsizei>(count), stream->buffers);
        if (alGetError() != AL_NO_ERROR) {
            stream->io->Close(stream->file);
            streamMemory -= scratchSize;
            return nullptr;
        }
        stream->bufferCount = count;
        // All buffers start out free, so the first refill can fill every one of them.
        for (uint32_t i = 0; i < count; ++i) {
            stream->freeBuffers[i] = stream->buffers[i];
        }
        stream->freeCount = count;
        return stream;
    }

    // Turns one play action into a voice. Each early return leaves the event's voice count alone,
    // so an event that starts nothing ends as soon as its actions are through.
    void StartVoice(LoadedBank& bank, uint32_t top, PlayingId playingId, GameObjectId object,
                    PlayingEvent& event) {
        const uint32_t leaf = Resolve(bank, top, object);
        if (leaf == bk::kNone) {
            return;
        }
        const bk::NodeRecord& node = bank.data.nodes[leaf];
        std::unique_ptr<StreamVoice> stream;
        if (node.kind == bk::kStreamSound) {
            // Opened before a voice is acquired, so a file that cannot be opened does not cost
            // another sound its voice.
            stream = OpenStream(node.source);
            if (!stream) {
                return;
            }
        } else if (bank.buffers[leaf] == 0) {
            // Data that did not decode plays as silence: nothing to mix, and the event goes on.
            return;
        }
        Voice* voice = AcquireVoice();
        if (voice == nullptr) {
            if (stream) {
                CloseStream(*stream);
            }
            return;
        }
        voice->used = true;
        voice->paused = false;
        voice->playing = playingId;
        voice->object = object;
        voice->bank = &bank;
        voice->top = top;
        voice->leaf = leaf;
        voice->priority = node.priority;
        voice->order = ++voiceOrder;
        voice->stream = std::move(stream);
        // The slot may come from another sound, so none of its applied values can be relied on.
        voice->appliedValid = false;
        // Detaching and rewinding brings the source back to its initial state, ready for either a
        // single buffer or a queue.
        alSourcei(voice->source, AL_BUFFER, 0);
        alSourceRewind(voice->source);
        if (!voice->stream) {
            alSourcei(voice->source, AL_BUFFER, static_cast<ALint>(bank.buffers[leaf]));
            alSourcei(voice->source, AL_LOOPING,
                      (node.flags & bk::kLoop) != 0 ? AL_TRUE : AL_FALSE);
        } else {
            // A looping source never counts its queued buffers as processed, and a stream could
            // not get them back for refilling.
            alSourcei(voice->source, AL_LOOPING, AL_FALSE);
        }
        // Before the play call, so that the very first mixed block already has the right gain and
        // position.
        ApplyVoice(*voice);
        // A stream has nothing queued yet; ServiceStream starts its source after the first fill.
        if (!voice->stream) {
            alSourcePlay(voice->source);
        }
        // Paired with the decrement in EndVoice.
        ++event.voices;
    }

    // Target kNone matches every voice of the object, whichever bank it plays from. A node index
    // means something only within its own bank, hence the comparison of banks before top and leaf.
    // kAllGameObjects as object matches voices of any object.
    bool VoiceMatches(const Voice& voice, const LoadedBank& bank, uint32_t target,
                      GameObjectId object) const {
        if (!voice.used || (object != kAllGameObjects && voice.object != object)) {
            return false;
        }
        return target == bk::kNone ||
               (voice.bank == &bank && (voice.top == target || voice.leaf == target));
    }

    // Carries out a posted event's actions in the bank's order, then marks them done so the event
    // may end. It runs from the queue, some time after PostEvent.
    void RunEvent(PlayingId id) {
        auto found = playing.find(id);
        if (found == playing.end()) {
            return;
        }
        PlayingEvent& event = found->second;
        const auto located = events.find(event.eventId);
        const bool objectKnown =
            event.object == kAllGameObjects || objects.count(event.object) != 0;
        // The bank or the object may have gone since the post. The actions are then skipped, but
        // the event is still finished below, so a requested callback still comes.
        if (located != events.end() && objectKnown) {
            LoadedBank& bank = *located->second.first;
            const bk::EventRecord& record = bank.data.events[located->second.second];
            // Order matters: a switch or parameter set by one action is already in force for a
            // play action after it in the same event.
            for (uint32_t i = 0; i < record.actionCount; ++i) {
                const bk::ActionRecord& action = bank.data.actions[record.firstAction + i];
                switch (action.kind) {
                case bk::kPlay:
                    StartVoice(bank, action.target, id, event.object, event);
                    break;
                case bk::kStop:
                    for (Voice& voice : voices) {
                        if (VoiceMatches(voice, bank, action.target, event.object)) {
                            EndVoice(voice, true);
                        }
                    }
                    break;
                case bk::kPause:
                case bk::kResume:
                    for (Voice& voice : voices) {
                        if (VoiceMatches(voice, bank, action.target, event.object)) {
                            voice.paused = action.kind == bk::kPause;
                            if (voice.paused) {
                                alSourcePause(voice.source);
                            } else if (!voice.stream || voice.stream->opened) {
                                // A stream whose decoder has not been opened has nothing queued,
                                // so its source is left for ServiceStream to start.
                                alSourcePlay(voice.source);
                            }
                        }
                    }
                    break;
                case bk::kSetSwitch:
                    SetSwitchNow(action.group, action.value, event.object);
                    break;
                case bk::kSetState:
                    states[action.group] = action.value;
                    break;
                case bk::kSetParameter:
                    SetParameterNow(action.group, action.number, event.object);
                    break;
                default:
                    break;
                }
            }
        }
        // The stop actions above may have ended this very event's voices and erased nothing:
        // look it up again before finishing it.
        found = playing.find(id);
        if (found != playing.end()) {
            // From here on the last voice to end finishes the event. If none is playing, nobody
            // else would, so it is done right away.
            found->second.actionsDone = true;
            if (found->second.voices == 0) {
                FinishEvent(id);
            }
        }
    }

    // For kAllGameObjects the global value is set, which objects with a switch of their own do not
    // see. An object unregistered since the call is ignored.
    void SetSwitchNow(SwitchGroupId group, SwitchStateId state, GameObjectId object) {
        if (object == kAllGameObjects) {
            globalSwitches[group] = state;
            return;
        }
        const auto found = objects.find(object);
        if (found != objects.end()) {
            found->second.switches[group] = state;
        }
    }

    // Same rule as SetSwitchNow: a global value reaches only objects that have none of their own
    // for this parameter.
    void SetParameterNow(ParameterId parameter, float value, GameObjectId object) {
        if (object == kAllGameObjects) {
            globalParameters[parameter] = value;
            return;
        }
        const auto found = objects.find(object);
        if (found != objects.end()) {
            found->second.parameters[parameter] = value;
        }
    }

    // Objects are looked up again here although the setters checked them, because unregistering
    // takes effect at once while commands wait.
    void ApplyCommand(const Command& command) {
        switch (command.kind) {
        case Command::Post:
            RunEvent(command.playing);
            break;
        case Command::Position: {
            const auto found = objects.find(command.object);
            if (found != objects.end()) {
                found->second.position.position = {command.values[0], command.values[1],
                                                   command.values[2]};
                found->second.position.orientation = {command.values[3], command.values[4],
                                                      command.values[5]};
                found->second.hasPosition = true;
            }
            break;
        }
        case Command::Listener: {
            const Vector3 front{command.values[0], command.values[1], command.values[2]};
            // The order of the nine values must match the one SetListener packs: front, top,
            // position.
            const Vector3 top{command.values[3], command.values[4], command.values[5]};
            // Without a direction the listener keeps the last one it had.
            if (SpansOrientation(front, top)) {
                listener.front = front;
                listener.top = top;
            }
            listener.position = {command.values[6], command.values[7], command.values[8]};
            break;
        }
        case Command::Parameter:
            SetParameterNow(command.a, command.values[0], command.object);
            break;
        case Command::Switch:
            SetSwitchNow(command.a, command.b, command.object);
            break;
        case Command::StateChange:
            states[command.a] = command.b;
            break;
        case Command::Occlusion: {
            const auto found = objects.find(command.object);
            if (found != objects.end()) {
                found->second.obstruction = command.values[0];
                found->second.occlusion = command.values[1];
            }
            break;
        }
        case Command::EnvironmentVolume:
            environmentVolumes[command.a] = command.values[0];
            break;
        case Command::ObjectEnvironments: {
            const auto found = objects.find(command.object);
            if (found != objects.end()) {
                found->second.environmentCount = command.count;
                // The count is at most kMaxObjectEnvironments, which SetGameObjectEnvironments
                // enforces while filling the command, so the copy fits.
                std::copy(command.environments, command.environments + command.count,
                          found->second.environments);
            }
            break;
        }
        }
    }

    void ApplyCommands() {
        // Commands may queue nothing further, so the loop sees a stable vector.
        for (size_t i = 0; i < commands.size(); ++i) {
            ApplyCommand(commands[i]);
        }
        commands.clear();
    }

    // --- the streaming thread's work, with the lock held ---

    // Lines for the game's log, kept until it takes them; a few are enough to tell.
    void Notice(std::string line) {
        if (notices.size() < kMaxNotices) {
            notices.push_back(std::move(line));
        }
    }

    // A stream keeps the format it opened with; a link in another one ends it.
    bool NextLinkPlays(StreamVoice& stream, int section) {
        // Passing -1 asks for the link now being decoded, which is the one the last ov_read came
        // from.
        const vorbis_info* info = ov_info(&stream.vorbis, -1);
        std::string change;
        if (info == nullptr || !SameVorbisFormat(section, info->channels, info->rate,
                                                 stream.channels, stream.rate, change)) {
            Notice("sound: stream " + std::to_string(stream.fileId) + ": " + change);
            return false;
        }
        // Recorded only for an accepted link, so the comparison of formats runs once for each
        // change of link.
        stream.link = section;
        return true;
    }

    // Refills a stream voice; true once it has played everything it will.
    bool ServiceStream(Voice& voice) {
        // Four steps for each pass: open the decoder if that has not happened, take back played
        // buffers, fill the free ones, and start the source if it is not playing.
        StreamVoice& stream = *voice.stream;
        if (!stream.opened && !stream.failed) {
            // Without a seek callback libvorbisfile treats the source as a plain stream and reads
            // straight on. Without a close callback the file stays open until CloseStream closes
            // it.
            ov_callbacks callbacks{ReadThroughHook, nullptr, nullptr, nullptr};
            if (ov_open_callbacks(&stream, &stream.vorbis, nullptr, 0, callbacks) != 0) {
                stream.failed = true;
            } else {
                stream.opened = true;
                const vorbis_info* info = ov_info(&stream.vorbis, -1);
                if (info == nullptr || !IsPlayableVorbisFormat(info->channels, info->rate)) {
                    stream.failed = true;
                } else {
                    stream.channels = static_cast<uint32_t>(info->channels);
                    stream.rate = static_cast<uint32_t>(info->rate);
                    stream.format = stream.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
                }
            }
            // A stream that cannot be played counts as ended. Nothing gets queued, so this same
            // call reports it finished and the event can end.
            if (stream.failed) {
                stream.endOfFile = true;
            }
        }
        ALint processed = 0;
        alGetSourcei(voice.source, AL_BUFFERS_PROCESSED, &processed);
        // Played buffers return to the free stack. The second condition keeps the stack within the
        // number of buffers made.
        while (processed-- > 0 && stream.freeCount < stream.bufferCount) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(voice.source, 1, &buffer);
            stream.freeBuffers[stream.freeCount++] = buffer;
        }
        // Channels is at least 1 inside this loop, since a stream whose format was not accepted
        // has endOfFile set. The division into whole frames below relies on it.
        while (!stream.endOfFile && stream.freeCount > 0) {
            char* out = reinterpret_cast<char*>(stream.scratch.Data());
            const size_t capacity = size_t{kStreamBufferFrames} * stream.channels * sizeof(int16_t);
            size_t filled = 0;
            int holes = 0;
            // ov_read usually returns less than asked, so it is called until the buffer is full or
            // the data ends.
            while (filled < capacity) {
                int section = 0;
                // The last arguments ask for little-endian, two-byte, signed samples, matching the
                // 16-bit OpenAL formats. section receives the number of the link they came from.
                const long got = ov_read(&stream.vorbis, out + filled,
                                         static_cast<int>(capacity - filled), 0, 2, 1, &section);
                // A gap in the data is skipped, up to seven times for one buffer. The eighth falls
                // through to the next test, where its negative value ends the stream.
                if (got == OV_HOLE && ++holes < 8) {
                    continue;
                }
                if (got <= 0) {
                    // The end, or a file shorter than it announced: the voice ends early.
                    stream.endOfFile = true;
                    break;
                }
                if (section != stream.link && !NextLinkPlays(stream, section)) {
                    // The new link's samples are dropped with it: one read never spans two.
                    stream.endOfFile = true;
                    break;
                }
                filled += static_cast<size_t>(got);
            }
            // Only whole frames may go to OpenAL: in stereo a frame is 4 bytes, so 4098 bytes are
            // cut to 4096.
            filled -= filled % (stream.channels * sizeof(int16_t));
            // Nothing was decoded for this buffer, so it stays on the free stack instead of being
            // queued empty.
            if (filled == 0) {
                break;
            }
            const ALuint buffer = stream.freeBuffers[--stream.freeCount];
            // OpenAL copies the samples, so scratch can take the next buffer's data straight away.
            alBufferData(buffer, stream.format, out, static_cast<ALsizei>(filled),
                         static_cast<ALsizei>(stream.rate));
            alSourceQueueBuffers(voice.source, 1, &buffer);
        }
        const uint32_t queued = stream.bufferCount - stream.freeCount;
        // An empty queue after the end of the data means the last buffer has been heard. Until
        // then the voice is kept, although decoding is over.
        if (queued == 0) {
            return stream.endOfFile;
        }
        ALint state = AL_STOPPED;
        alGetSourcei(voice.source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING && !voice.paused) {
            // The first fill, or a refill after the source ran dry.
            alSourcePlay(voice.source);
        }
        return false;
    }

    // One round over the pool on the streaming thread. Paused voices are passed over: they neither
    // refill nor end. Voices that end here have their streams parked, since files must not be
    // closed on this thread.
    void Pass() {
        for (Voice& voice : voices) {
            if (!voice.used || voice.paused) {
                continue;
            }
            if (voice.stream) {
                if (ServiceStream(voice)) {
                    EndVoice(voice, false);
                }
                continue;
            }
            ALint state = AL_STOPPED;
            alGetSourcei(voice.source, AL_SOURCE_STATE, &state);
            // A looping source does not stop by itself, so such a voice lasts until an action, a
            // bank unload or another sound's need ends it.
            if (state == AL_STOPPED) {
                EndVoice(voice, false);
            }
        }
    }

    void RenderSilently() {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - lastSilentRender).count();
        // Whole frames that real time has moved on since the last call. The fraction is not lost,
        // because the clock below advances only by what was rendered.
        uint64_t frames = static_cast<uint64_t>(seconds * rate);
        if (frames == 0) {
            return;
        }
        // After a stall (a bank load, a slow frame) the mix does not race to catch up: sounds
        // take their real time.
        if (frames > rate / 50) {
            frames = rate / 50;
            lastSilentRender = now;
        } else {
            // At 48000 Hz, 480.7 elapsed frames render 480 and move the clock by exactly 10 ms, so
            // the remaining 0.7 counts towards the next call.
            lastSilentRender +=
                std::chrono::nanoseconds(static_cast<int64_t>(frames * 1000000000ull / rate));
        }
        // At most 2048 frames at a time, which is what discard holds.
        while (frames > 0) {
            const uint32_t block = static_cast<uint32_t>(std::min<uint64_t>(frames, kRenderBlock));
            alcRenderSamplesSOFT(device, discard.data(), static_cast<ALCsizei>(block));
            frames -= block;
        }
    }

    // Holds the lock through each pass and gives it up only while waiting, so other threads get
    // their turn between passes.
    void ThreadMain() {
        std::unique_lock<std::mutex> guard(lock);
        while (true) {
            if (output == OutputKind::Loopback) {
                // A loopback engine makes passes on request only, which ties them to the rendered
                // blocks and not to the clock.
                wake.wait(guard, [this] { return stopThread || passesRequested > passesDone; });
            } else {
                // With a device or a silent engine a pass runs about every 10 ms, or sooner when
                // one is requested.
                wake.wait_for(guard, std::chrono::milliseconds(10),
                              [this] { return stopThread || passesRequested > passesDone; });
            }
            if (stopThread) {
                break;
            }
            // Taken before the work, so that only requests made before this pass began count as
            // served.
            const uint64_t target = passesRequested;
            if (output == OutputKind::Silent) {
                RenderSilently();
            }
            Pass();
            passesDone = std::max(passesDone, target);
            passDone.notify_all();
        }
    }

    // The wait gives up the lock, which the streaming thread needs for its pass, and holds it
    // again on return. State may have changed in between. stopThread also ends the wait, so Term
    // leaves no caller waiting.
    void RequestPassAndWait(std::unique_lock<std::mutex>& guard) {
        const uint64_t target = ++passesRequested;
        wake.notify_all();
        passDone.wait(guard, [this, target] { return passesDone >= target || stopThread; });
    }

    // Also used on banks built only part-way, so zero buffers and empty lists are allowed. No
    // source may still use the buffers or slots: OpenAL refuses to delete them while attached, so
    // voices are stopped and sends detached first.
    void DestroyBankObjects(LoadedBank& bank) {
        for (ALuint& buffer : bank.buffers) {
            if (buffer != 0) {
                alDeleteBuffers(1, &buffer);
                buffer = 0;
            }
        }
        if (efx) {
            for (ALuint slot : bank.slots) {
                // A slot lets go of its effect before both are deleted.
                alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
            }
            if (!bank.slots.empty()) {
                alDeleteAuxiliaryEffectSlots(static_cast<ALsizei>(bank.slots.size()),
                                             bank.slots.data());
            }
            if (!bank.effects.empty()) {
                alDeleteEffects(static_cast<ALsizei>(bank.effects.size()), bank.effects.data());
            }
        }
        bank.slots.clear();
        bank.effects.clear();
    }

    // Voices hold a raw pointer to the bank and play from its buffers, so this must come before
    // either goes away.
    void StopBankVoices(const LoadedBank& bank) {
        for (Voice& voice : voices) {
            if (voice.used && voice.bank == &bank) {
                EndVoice(voice, true);
            }
        }
    }

    // Detaches sends that point at the slots of a bank about to go.
    void DetachSends() {
        if (!efx) {
            return;
        }
        // Free voices are included, because EndVoice leaves a source's sends as they were and even
        // an idle source can hold on to a slot.
        for (Voice& voice : voices) {
            for (uint32_t send = 0; send < sends; ++send) {
                alSource3i(voice.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL,
                           static_cast<ALint>(send), AL_FILTER_NULL);
            }
        }
    }

    // Keeps the reason for LastBankError and returns Fail, so a check can record and return in one
    // statement.
    Result Refuse(const std::string& reason) {
        bankError = reason;
        return Result::Fail;
    }

    // Checks everything that needs no OpenAL first, then builds the bank's buffers and reverbs,
    // and enters it into the engine's tables last. A refusal at any point leaves the loaded banks,
    // events and bankMemory as they were.
    Result LoadParsed(const uint8_t* bytes, size_t size, const std::u16string& path, BankId& out) {
        BankData data;
        std::string reason;
        if (!ReadBank(bytes, size, data, reason)) {
            return Refuse(reason);
        }
        for (const auto& bank : banks) {
            if (bank->id == data.bankId) {
                return Refuse("a bank with the same id is already loaded");
            }
        }
        // The event table holds one owner for each id, and unloading erases by id; two banks
        // sharing an event would undo each other.
        for (const bk::EventRecord& event : data.events) {
            if (events.count(event.id) != 0) {
                return Refuse("event " + std::to_string(event.id) +
                              " is already loaded by another bank");
            }
        }
        for (const bk::NodeRecord& node : data.nodes) {
            // The source id less 100 is the index of its flag, so it must lie between 100 and 102
            // here.
            if (node.kind == bk::kPluginSound && !sourcePlugins[node.source - 100]) {
                return Refuse("source plug-in " + std::to_string(node.source) +
                              " is not registered");
            }
            if (node.kind == bk::kStreamSound && !vorbisCodec) {
                return Refuse("the Vorbis codec is not registered");
            }
        }
        auto bank = std::make_unique<LoadedBank>();
        bank->id = data.bankId;
        bank->path = path;
        // The bank's bytes count against the pool too, not just the decoded samples.
        bank->memory = size;
        // Each sound is decoded into one reused buffer and handed to OpenAL, which keeps its own
        // copy; a refusal part-way deletes what was made.
        bank->buffers.assign(data.nodes.size(), 0);
        bank->lastChoice.assign(data.nodes.size(), bk::kNone);
        std::vector<int16_t> pcm;
        // Each media item is decoded once, however many sounds use it.
        struct Decoded {
            enum class State : uint8_t { Pending, Good, Failed } state = State::Pending;
            std::vector<int16_t> pcm;
            uint32_t rate = 0;
            uint32_t channels = 1;
        };
        // Indexed like data.media. Failure is remembered as well, so bad data is not decoded again
        // for each sound that uses it.
        std::vector<Decoded> decoded(data.media.size());
        alGetError();
        for (size_t i = 0; i < data.nodes.size(); ++i) {
            const bk::NodeRecord& node = data.nodes[i];
            uint32_t soundRate = rate;
            uint32_t channels = 1;
            pcm.clear();
            if (node.kind == bk::kMemorySound) {
                // The result is used as an index without a test, so the node must name a media
                // item of this bank.
                const auto index = static_cast<size_t>(data.FindMedia(node.source));
                const bk::MediaRecord& media = data.media[index];
                Decoded& item = decoded[index];
                if (item.state == Decoded::State::Pending) {
                    // Bytes left in the pool after the other banks and the part of this one
                    // already counted. Halved, that is the number of 16-bit samples that still
                    // fit: 1000 bytes leave room for 500.
                    const size_t used = bankMemory + bank->memory;
                    const size_t room =
                        used < settings.defaultPoolSize ? (settings.defaultPoolSize - used) / 2 : 0;
                    bool tooLarge = false;
                    std::string cut;
                    if (DecodeOggVorbis(data.data.data() + media.offset, media.size, room, item.pcm,
                                        item.rate, item.channels, tooLarge, cut)) {
                        item.state = Decoded::State::Good;
                        if (!cut.empty()) {
                            Notice("sound: media " + std::to_string(media.id) + " of bank " +
                                   std::to_string(data.bankId) + ": " + cut);
                        }
                    } else if (tooLarge) {
                        DestroyBankObjects(*bank);
                        return Refuse("the bank does not fit the sound memory pool");
                    } else {
                        item.state = Decoded::State::Failed;
                        item.pcm.clear();
                    }
                }
                if (item.state == Decoded::State::Good) {
                    // Copied, not moved, since another sound may use the same item. Each sound
                    // gets its own OpenAL buffer and is charged for it.
                    pcm = item.pcm;
                    soundRate = item.rate;
                    channels = item.channels;
                } else {
                    // Data that does not decode plays as silence, and holds its place in the
                    // pool as the media's own size.
                    bank->memory += media.size;
                }
            } else if (node.kind == bk::kPluginSound) {
                // Generated sounds are made in advance as mono samples at the engine's rate, 60
                // seconds at most. At 48000 Hz that is 2880000 frames, or 5760000 bytes.
                const double seconds = std::min<double>(node.duration, 60.0);
                const size_t frames = static_cast<size_t>(seconds * rate);
                // Tested before the samples are allocated, so an oversized sound is refused
                // without first taking the memory.
                if (bank->memory + frames * 2 + bankMemory > settings.defaultPoolSize) {
                    DestroyBankObjects(*bank);
                    return Refuse("the bank does not fit the sound memory pool");
                }
                pcm.assign(frames, 0);
                // Source 101 skips the loop and keeps the zeros it was filled with.
                for (size_t f = 0; f < frames && node.source != 101; ++f) {
                    // Position within the current cycle, from 0 to 1. At 12000 Hz and a rate of
                    // 48000, frame 1 is at 0.25.
                    const double phase = std::fmod(
                        static_cast<double>(node.frequency) * static_cast<double>(f) / rate, 1.0);
                    // Source 100 is a sine at half scale, the other a square wave at a quarter. A
                    // sine at phase 0.25 gives 0.5, stored as 16383; the square's first half is
                    // stored as 8191.
                    double value = node.source == 100
                                       ? std::sin(2.0 * 3.14159265358979323846 * phase) * 0.5
                                       : (phase < 0.5 ? 0.25 : -0.25);
                    pcm[f] = static_cast<int16_t>(value * 32767.0);
                }
            }
            bank->memory += pcm.size() * sizeof(int16_t);
            if (bankMemory + bank->memory > settings.defaultPoolSize) {
                DestroyBankObjects(*bank);
                return Refuse("the bank does not fit the sound memory pool");
            }
            // Nothing to play: the node's buffer stays 0, and StartVoice then starts no voice for
            // it.
            if (pcm.empty()) {
                continue;
            }
            // The name goes straight into the bank's list, so DestroyBankObjects finds it if the
            // next call fails.
            alGenBuffers(1, &bank->buffers[i]);
            alBufferData(bank->buffers[i], channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16,
                         pcm.data(), static_cast<ALsizei>(pcm.size() * sizeof(int16_t)),
                         static_cast<ALsizei>(soundRate));
            if (alGetError() != AL_NO_ERROR) {
                DestroyBankObjects(*bank);
                return Refuse("OpenAL refused a sound of the bank");
            }
        }
        // Without EFX the slots stay empty and EnvironmentSlot finds none, so the bank loads and
        // plays without reverb.
        if (efx) {
            for (const bk::EnvironmentRecord& environment : data.environments) {
                ALuint effect = 0;
                ALuint slot = 0;
                alGenEffects(1, &effect);
                alGenAuxiliaryEffectSlots(1, &slot);
                if (alGetError() != AL_NO_ERROR || !ApplyReverbPreset(effect, environment.preset)) {
                    // This pair is not in the bank's lists yet, so DestroyBankObjects would miss
                    // it and it has to be deleted by hand.
                    if (effect != 0) {
                        alDeleteEffects(1, &effect);
                    }
                    if (slot != 0) {
                        alDeleteAuxiliaryEffectSlots(1, &slot);
                    }
                    DestroyBankObjects(*bank);
                    return Refuse("OpenAL refused a reverb of the bank");
                }
                alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
                // Both lists are filled in the order of the environment table, because
                // EnvironmentSlot uses a record's index to find its slot.
                bank->effects.push_back(effect);
                bank->slots.push_back(slot);
            }
        }
        // Nothing can be refused from here on. The local data is empty after the move, so the
        // lines below go through bank->data.
        bank->data = std::move(data);
        for (uint32_t i = 0; i < bank->data.events.size(); ++i) {
            // The pointer stays good when the unique_ptr moves into banks, since the bank itself
            // does not move.
            events[bank->data.events[i].id] = {bank.get(), i};
        }
        bankMemory += bank->memory;
        out = bank->id;
        bankError.clear();
        banks.push_back(std::move(bank));
        return Result::Success;
    }
};

Engine::Engine() : m_state(std::make_unique<State>()) {}

// Ends a running engine; one that was never started, or is already ended, is left alone by Term.
Engine::~Engine() {
    Term();
}

// Picks an output, makes the context and the voice pool, and starts the streaming thread last. It
// fails when this or another engine is already running, or when not even a loopback device opens.
Result Engine::Init(const Settings& settings, const PlatformSettings& platform) {
    State& s = *m_state;
    bool expected = false;
    // Claims the process-wide flag in one step, so two engines starting together cannot both
    // succeed. Failures further down must give the flag back.
    if (s.initialized || !g_engineRunning.compare_exchange_strong(expected, true)) {
        return Result::Fail;
    }
    s.settings = settings;
    s.platform = platform;
    // Quality 0 asks for 48000 Hz, any other value for half of that.
    s.rate = platform.audioQuality == 0 ? 48000 : 24000;
    // Stereo floats, which is the layout RenderSamples writes into and discard is sized for.
    const ALCint loopbackAttributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                         ALC_STEREO_SOFT,
                                         ALC_FORMAT_TYPE_SOFT,
                                         ALC_FLOAT_SOFT,
                                         ALC_FREQUENCY,
                                         static_cast<ALCint>(s.rate),
                                         ALC_HRTF_SOFT,
                                         ALC_FALSE,
                                         ALC_MAX_AUXILIARY_SENDS,
                                         static_cast<ALCint>(kMaxSends),
                                         0};
    const ALCint deviceAttributes[] = {ALC_FREQUENCY, static_cast<ALCint>(s.rate),
                                       ALC_MAX_AUXILIARY_SENDS, static_cast<ALCint>(kMaxSends), 0};
    s.silentCause = platform.loopback ? SilentCause::None : ChooseSilentCause(ReadSoundHost());
    // A real device is tried unless loopback was asked for or a reason for silence is known. When
    // it fails to open or gives no context, device is null again and the loopback path below takes
    // over.
    if (!platform.loopback && s.silentCause == SilentCause::None) {
        s.device = alcOpenDevice(nullptr);
        if (s.device != nullptr) {
            s.context = alcCreateContext(s.device, deviceAttributes);
            if (s.context == nullptr) {
                alcCloseDevice(s.device);
                s.device = nullptr;
            } else {
                s.output = OutputKind::Device;
            }
        }
    }
    if (s.device == nullptr) {
        s.device = alcLoopbackOpenDeviceSOFT(nullptr);
        if (s.device == nullptr) {
            g_engineRunning = false;
            return Result::Fail;
        }
        s.context = alcCreateContext(s.device, loopbackAttributes);
        if (s.context == nullptr) {
            alcCloseDevice(s.device);
            s.device = nullptr;
            g_engineRunning = false;
            return Result::Fail;
        }
        // Both kinds use a loopback device and differ in who renders it: RenderSamples for
        // Loopback, the streaming thread for Silent.
        s.output = platform.loopback ? OutputKind::Loopback : OutputKind::Silent;
        if (s.output == OutputKind::Silent && s.silentCause == SilentCause::None) {
            s.silentCause = SilentCause::NoDevice;
        }
    }
    alcMakeContextCurrent(s.context);
    ALCint frequency = 0;
    alcGetIntegerv(s.device, ALC_FREQUENCY, 1, &frequency);
    // The device may run at another rate than requested. The real one sets the pace of silent
    // rendering and the length and pitch of generated sounds.
    if (frequency > 0) {
        s.rate = static_cast<uint32_t>(frequency);
    }
    s.efx = alcIsExtensionPresent(s.device, "ALC_EXT_EFX") == ALC_TRUE;
    ALCint sends = 0;
    if (s.efx) {
        alcGetIntegerv(s.device, ALC_MAX_AUXILIARY_SENDS, 1, &sends);
    }
    // Between 0 and kMaxSends, which is the size of the send arrays in Voice and VoiceParams.
    s.sends = std::min<uint32_t>(static_cast<uint32_t>(std::max(sends, 0)), kMaxSends);
    ALCint mono = 0;
    ALCint stereo = 0;
    alcGetIntegerv(s.device, ALC_MONO_SOURCES, 1, &mono);
    alcGetIntegerv(s.device, ALC_STEREO_SOURCES, 1, &stereo);
    // A few sources stay outside the pool for the PCM streams.
    uint32_t pool = static_cast<uint32_t>(std::max(mono + stereo - 4, 1));
    if (settings.maxVoices != 0) {
        pool = std::min(pool, settings.maxVoices);
    }
    s.voices.resize(pool);
    // Cleared so that the test after the loop sees errors from the loop alone.
    alGetError();
    for (State::Voice& voice : s.voices) {
        alGenSources(1, &voice.source);
        if (s.efx) {
            alGenFilters(1, &voice.directFilter);
            if (s.sends > 0) {
                alGenFilters(static_cast<ALsizei>(s.sends), voice.sendFilters);
            }
        }
    }
    if (alGetError() != AL_NO_ERROR) {
        // Fewer sources than announced: keep those made.
        while (!s.voices.empty() &&
               (s.voices.back().source == 0 || alIsSource(s.voices.back().source) != AL_TRUE)) {
            s.voices.pop_back();
        }
    }
    // Gain is reference / (reference + rolloff * (distance - reference)), with the distance held
    // between reference and maximum. With reference 2 and rolloff 1, a source 6 away plays at a
    // third.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    s.listener = ListenerPosition{};
    const ALfloat orientation[] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    alListenerfv(AL_ORIENTATION, orientation);
    // The size setting is in bytes and becomes a number of commands, 16 at the least.
    s.commandCapacity = std::max<size_t>(16, settings.commandQueueSize / sizeof(State::Command));
    s.commands.reserve(s.commandCapacity);
    s.streamBudget = platform.lowerEnginePoolSize;
    s.ended.reserve(kEndedCapacity);
    s.spareEnded.reserve(kEndedCapacity);
    // Reserved so that parking a stream on the streaming thread normally needs no allocation.
    s.toClose.reserve(s.voices.size());
    s.discard.assign(size_t{kRenderBlock} * 2, 0.0f);
    s.lastSilentRender = std::chrono::steady_clock::now();
    s.stopThread = false;
    s.passesRequested = 0;
    s.passesDone = 0;
    s.initialized = true;
    // Started last, since the thread reads the fields set above as soon as it runs. It keeps a
    // reference to the state, so Term must join it before the state goes.
    s.thread = std::thread([&s] { s.ThreadMain(); });
    return Result::Success;
}

// Takes everything down in the reverse order of use and may be called again without effect. Events
// still playing end without a callback, as do those waiting in ended. Plug-in and codec
// registrations are kept for a later Init.
void Engine::Term() {
    State& s = *m_state;
    if (!s.initialized) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.stopThread = true;
    }
    // Wakes both the thread and anyone waiting in RequestPassAndWait; each then sees stopThread.
    s.wake.notify_all();
    s.passDone.notify_all();
    if (s.thread.joinable()) {
        // Joined without holding the lock, which the thread must take again to leave its wait.
        s.thread.join();
    }
    std::lock_guard<std::mutex> guard(s.lock);
    // The streams belong to the game and outlive the engine. Clearing m_engine turns their later
    // Close, Queue and SetGain into calls that do nothing.
    for (PcmStream* stream : s.pcmStreams) {
        alSourceStop(stream->m_source);
        alSourcei(stream->m_source, AL_BUFFER, 0);
        alDeleteSources(1, &stream->m_source);
        alDeleteBuffers(PcmStream::kBufferCount, stream->m_buffers);
        stream->m_engine = nullptr;
    }
    s.pcmStreams.clear();
    for (State::Voice& voice : s.voices) {
        if (voice.used) {
            s.EndVoice(voice, true);
        }
    }
    // Closes files parked by the streaming thread, which no RenderAudio will come for any more.
    s.CloseParkedStreams();
    // Sends and buffers come off the sources before the banks' slots and buffers are deleted.
    s.DetachSends();
    for (auto& bank : s.banks) {
        s.DestroyBankObjects(*bank);
    }
    for (State::Voice& voice : s.voices) {
        alDeleteSources(1, &voice.source);
        if (s.efx) {
            alDeleteFilters(1, &voice.directFilter);
            if (s.sends > 0) {
                alDeleteFilters(static_cast<ALsizei>(s.sends), voice.sendFilters);
            }
        }
    }
    // A context must not be current when it is destroyed, and the device can close only after its
    // context.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(s.context);
    alcCloseDevice(s.device);
    s.context = nullptr;
    s.device = nullptr;
    s.banks.clear();
    s.events.clear();
    s.bankMemory = 0;
    s.objects.clear();
    s.globalParameters.clear();
    s.globalSwitches.clear();
    s.states.clear();
    s.environmentVolumes.clear();
    s.playing.clear();
    s.commands.clear();
    s.voices.clear();
    s.ended.clear();
    s.streamMemory = 0;
    s.output = OutputKind::None;
    s.initialized = false;
    g_engineRunning = false;
}

bool Engine::IsInitialized() const {
    return m_state->initialized;
}

OutputKind Engine::Output() const {
    return m_state->output;
}

SilentCause Engine::GetSilentCause() const {
    // The cause is reported only while the engine really is silent.
    return m_state->output == OutputKind::Silent ? m_state->silentCause : SilentCause::None;
}

uint32_t Engine::SampleRate() const {
    return m_state->rate;
}

// The regular update: it carries out the queued commands and brings the listener, voices and PCM
// streams up to date. On a device output the sound itself is mixed by OpenAL and not here.
Result Engine::RenderAudio() {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initialized) {
        return Result::Fail;
    }
    // Before the commands, so the budget of finished streams is free again for streams the queued
    // events open.
    s.CloseParkedStreams();
    s.ApplyCommands();
    const ALfloat orientation[] = {s.listener.front.x, s.listener.front.y, s.listener.front.z,
                                   s.listener.top.x,   s.listener.top.y,   s.listener.top.z};
    alListener3f(AL_POSITION, s.listener.position.x, s.listener.position.y, s.listener.position.z);
    alListenerfv(AL_ORIENTATION, orientation);
    for (State::Voice& voice : s.voices) {
        if (voice.used) {
            s.ApplyVoice(voice);
        }
    }
    for (PcmStream* stream : s.pcmStreams) {
        // Bus levels may have changed through a state or a bank, and PCM streams follow them as
        // voices do.
        stream->ApplyGainLocked();
    }
    return Result::Success;
}

// Renders interleaved stereo floats for a loopback engine, so out must hold two floats for each
// frame. Asking for 5000 frames gives blocks of 2048, 2048 and 904 with a pass before each and one
// after the last. Queued commands are not applied here; that takes RenderAudio.
uint32_t Engine::RenderSamples(float* out, uint32_t frames) {
    State& s = *m_state;
    std::unique_lock<std::mutex> guard(s.lock);
    if (!s.initialized || s.output != OutputKind::Loopback || out == nullptr) {
        return 0;
    }
    uint32_t done = 0;
    while (done < frames) {
        // The pass comes first so that streams have data queued for the block about to be mixed.
        s.RequestPassAndWait(guard);
        const uint32_t block = std::min(frames - done, kRenderBlock);
        alcRenderSamplesSOFT(s.device, out + size_t{done} * 2, static_cast<ALCsizei>(block));
        done += block;
    }
    // Voices that ended in the last block are seen before returning; their callbacks wait for
    // DispatchCallbacks.
    s.RequestPassAndWait(guard);
    return done;
}

void Engine::DispatchCallbacks() {
    State& s = *m_state;
    std::vector<State::Ended> calls;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.ended.empty()) {
            return;
        }
        // The full list moves out and the spare one, empty but with its room reserved, takes its
        // place for events that end during the callbacks.
        calls.swap(s.ended);
        s.ended.swap(s.spareEnded);
    }
    // Unlocked: a callback may call the engine (give its game object back, post again), and
    // what ends meanwhile waits for the next call.
    for (const State::Ended& record : calls) {
        record.callback(CallbackType::EndOfEvent, record.info);
    }
    // Clearing keeps the allocated room, which then becomes the spare list again.
    calls.clear();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.spareEnded.capacity() < calls.capacity()) {
        s.spareEnded.swap(calls);
    }
}

Result Engine::RegisterGameObject(GameObjectId id) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initialized || id == kAllGameObjects) {
        return Result::Fail;
    }
    // Registering a known id again changes nothing: its position, parameters and switches stay.
    // kAllGameObjects is refused because it stands for the global level.
    s.objects.try_emplace(id);
    return Result::Success;
}

// Takes effect at once, unlike the queued setters. An event still queued for the object plays
// nothing but does end, so its callback comes if one was asked for.
Result Engine::UnregisterGameObject(GameObjectId id) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initialized || s.objects.erase(id) == 0) {
        return Result::Fail;
    }
    for (State::Voice& voice : s.voices) {
        if (voice.used && voice.object == id) {
            // Files close on the main thread only; elsewhere they are parked.
            s.EndVoice(voice, std::this_thread::get_id() != s.thread.get_id());
        }
    }
    return Result::Success;
}

Result Engine::UnregisterAllGameObjects() {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initialized) {
        return Result::Fail;
    }
    for (State::Voice& voice : s.voices) {
        // Voices posted for kAllGameObjects belong to no registered object and play on.
        if (voice.used && voice.object != kAllGameObjects) {
            s.EndVoice(voice, std::this_thread::get_id() != s.thread.get_id());
        }
    }
    s.objects.clear();
    return Result::Success;
}

// Returns an id for the post, or 0 when the event or object is unknown. The sound starts when the
// command is applied, normally in the next RenderAudio.
PlayingId Engine::PostEvent(EventId event, GameObjectId object, uint32_t flags,
                            EventCallback callback, void* cookie) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initialized || s.events.count(event) == 0 ||
        (object != kAllGameObjects && s.objects.count(object) == 0)) {
        return 0;
    }
    PlayingId id = s.nextPlaying++;
    // 0 means failure to callers, so it is skipped when the counter wraps round.
    if (id == 0) {
        id = s.nextPlaying++;
    }
    State::PlayingEvent record;
    record.eventId = event;
    record.object = object;
    record.flags = flags;
    record.callback = callback;
    record.cookie = cookie;
    // Stored before the command is queued: RunEvent gives up on an id it cannot find in playing.
    s.playing[id] = record;
    State::Command command;
    command.kind = State::Command::Post;
    command.playing = id;
    s.Push(command);
    return id;
}

PlayingId Engine::PostEvent(const char* name, GameObjectId object, uint32_t flags,
                            EventCallback callback, void* cookie) {
    // Names are hashed to ids, so an unknown name fails just as an unknown id does.
    return PostEvent(IdFromString(name), object, flags, callback, cookie);
}

PlayingId Engine::PostEvent(const char16_t* name, GameObjectId object, uint32_t flags,
                            EventCallback callback, void* cookie) {
    return PostEvent(IdFromString(name), object, flags, callback, cookie);
}

Result Engine::SetPosition(GameObjectId object, const ObjectPosition& position) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    // Checked now, so the caller learns of a bad value at once; a queued command has no way to
    // report one.
    if (!s.initialized || s.objects.count(object) == 0 || !Finite3(position.position) ||
        !Finite3(position.orientation)) {
        return Result::Fail;
    }
    State::Command command;
    command.kind = State::Command::Position;
    command.object = object;
    const float values[] = {position.position.x,    position.position.y,    position.position.z,
                            position.orientation.x, position.orientation.y, position.orientation.z};
    std::copy(values, values + 6, command.values);
    s.Push(command);
    return Result::Success;
}

Result Engine::SetListener(const ListenerPosition& listener, uint32_t listenerIndex) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initialized || !Finite3(listener.front) || !Finite3(listener.top) ||
        !Finite3(listener.position)) {
        return Result::Fail;
    }
    // Tested after the vectors, so bad numbers are refused for any listener index.
    if (listenerIndex != 0) {
        // One listener is mixed; others are accepted and unheard.
        return Result::Success;
    }
    State::Command command;
    command.kind = State::Command::Listener;
    const float values[] = {listener.front.x,    listener.front.y,    listener.front.z,
                            listener.top.x,      listener.top.y,      listener.top.z,
                            listener.position.x, listener.position.y, listener.position.z};
    std::copy(values, values + 9, command.values);
    s.Push(command);
    return Result::Success;
}

Result Engine::SetParameter(ParameterId parameter, float value, GameObjectId object) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    // A NaN would spread through curves into gain and pitch, and Clamp would not stop it.
    if (!s.initialized || !std::isfinite(value) ||
        (object != kAllGameObjects && s.objects.count(object) == 0)) {
        return Result::Fail;
    }
    State::Command command;
    command.kind = State::Command::Parameter;
    command.object = object;
    command.a = parameter;
    command.values[0] = value;
    s.Push(command);
    return Result::Success;
}

Result Engine::SetParameter(const char* name, float value, GameObjectId object) {
    return SetParameter(IdFromString(name), value, object);
}

// Queued, so it affects sounds chosen after it is applied. A voice already playing keeps the child
// that Resolve gave it.
Result Engine::SetSwitch(SwitchGroupId group, SwitchStateId state, GameObjectId object) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initialized || (object != kAllGameObjects && s.objects.count(object) == 0)) {
        return Result::Fail;
    }
    State::Command command;
    command.kind = State::Command::Switch;
    command.object = object;
    command.a = group;
    command.b = state;
    s.Push(command);
    return Result::Success;
}

Result Engine::SetSwitch(const char* group, const char* state, GameObjectId object) {
    return SetSwitch(IdFromString(group), IdFromString(state), object);
}

// States are global. Through the banks' state offsets they change bus levels, and so also voices
// that are already playing.
Result Engine::SetState(StateGroupId group, StateId state) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initialized) {
        return Result::Fail;
    }
    State::Command command;
    command.kind = State::Command::StateChange;
    command.a = group;
    command.b = state;
    s.Push(command);
    return Result::Success;
}

Result Engine::SetState(const char* group, const char* state) {
    return SetState(IdFromString(group), IdFromString(state));
}

Result Engine::SetObstructionOcclusion(GameObjectId object, uint32_t, float obstruction,
                                       float occlusion) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initialized || s.objects.count(object) == 0 || !std::isfinite(obstruction) ||
        !std::isfinite(occlusion)) {
        return Result::Fail;
    }
    State::Command command;
    command.kind = State::Command::Occlusion;
    command.object = object;
    // Both are held to 0 to 1, the range the blocking formulas in ApplyVoice expect.
    command.values[0] = Clamp(obstruction, 0.0f, 1.0f);
    command.values[1] = Clamp(occlusion, 0.0f, 1.0f);
    s.Push(command);
    return Result::Success;
}

// Scales every send into this environment, from all objects. Until it is called the volume counts
// as 1.
Result Engine::SetEnvironmentVolume(EnvironmentId environment, float volume) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initialized || !std::isfinite(volume)) {
        return Result::Fail;
    }
    State::Command command;
    command.kind = State::Command::EnvironmentVolume;
    command.a = environment;
    command.values[0] = Clamp(volume, 0.0f, 1.0f);
    s.Push(command);
    return Result::Success;
}

// Replaces the object's whole list; a count of 0 clears it, and values may then be null.
Result Engine::SetGameObjectEnvironments(GameObjectId object, const EnvironmentValue* values,
                                         uint32_t count) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initialized || s.objects.count(object) == 0 || (count > 0 && values == nullptr)) {
        return Result::Fail;
    }
    State::Command command;
    command.kind = State::Command::ObjectEnvironments;
    command.object = object;
    // Entries that are not finite are skipped and take no place, and the list stops at four. Of
    // five entries with a NaN in the second, the first, third, fourth and fifth are kept, in that
    // order.
    for (uint32_t i = 0; i < count && command.count < kMaxObjectEnvironments; ++i) {
        if (std::isfinite(values[i].value)) {
            command.environments[command.count] = values[i];
            command.environments[command.count].value = Clamp(values[i].value, 0.0f, 1.0f);
            ++command.count;
        }
    }
    s.Push(command);
    return Result::Success;
}

// Reads the whole file into memory and hands it to LoadParsed. The lock is held throughout, so the
// streaming thread makes no pass until the load returns.
Result Engine::LoadBank(const char16_t* path, int32_t, BankId& out) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initialized || path == nullptr || *path == 0) {
        return s.Refuse("the engine is not running or the path is empty");
    }
    const std::u16string key(path);
    for (const auto& bank : s.banks) {
        // A path already loaded succeeds with the same id and without reading. There is no count
        // of loads, so one UnloadBank removes it.
        if (bank->path == key) {
            out = bank->id;
            return Result::Success;
        }
    }
    StreamManager* manager = StreamManager::Instance();
    FileLocationResolver* resolver =
        manager != nullptr ? manager->GetFileLocationResolver() : nullptr;
    if (resolver == nullptr) {
        return s.Refuse("no file location resolver");
    }
    FileDescriptor file;
    bool sync = true;
    if (resolver->OpenByName(path, OpenMode::Read, nullptr, sync, file) != Result::Success) {
        return s.Refuse("the bank file cannot be opened");
    }
    LowLevelIO* io = manager->Device(file.deviceId);
    if (io == nullptr) {
        return s.Refuse("the bank file's device is unknown");
    }
    Result result = Result::Fail;
    SoundBuffer bytes;
    // The size is checked against the pool before anything is allocated for it.
    if (file.fileSize <= 0 || static_cast<uint64_t>(file.fileSize) > s.settings.defaultPoolSize) {
        s.Refuse(file.fileSize <= 0 ? "the bank file is empty"
                                    : "the bank does not fit the sound memory pool");
    } else if (!bytes.Allocate(static_cast<size_t>(file.fileSize))) {
        s.Refuse("no memory for the bank file");
    } else {
        size_t done = 0;
        while (done < bytes.Size()) {
            TransferInfo transfer;
            transfer.filePosition = done;
            // At most 1 MiB for each read: a bank of 2.5 MiB takes three when each read returns
            // all it was asked for.
            transfer.bufferSize =
                static_cast<uint32_t>(std::min<size_t>(bytes.Size() - done, 1u << 20));
            transfer.requestedSize = transfer.bufferSize;
            if (io->Read(file, IoHeuristics{}, bytes.Data() + done, transfer) != Result::Success ||
                transfer.transferredSize == 0) {
                // A failed read, or one that returns nothing, leaves done short of the size, and
                // that is reported below. It also keeps a file that ends early from looping for
                // ever.
                break;
            }
            done += std::min(transfer.transferredSize, transfer.requestedSize);
        }
        if (done < bytes.Size()) {
            s.Refuse("the bank file is shorter than announced");
        } else {
            result = s.LoadParsed(bytes.Data(), bytes.Size(), key, out);
        }
    }
    // Each outcome above falls through to here, so the file is closed after refusals as well.
    io->Close(file);
    return result;
}

Result Engine::LoadBank(const char* path, int32_t pool, BankId& out) {
    const std::u16string wide = Widen(path);
    return LoadBank(wide.c_str(), pool, out);
}

Result Engine::LoadBankMemory(const void* data, size_t size, BankId& out) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initialized) {
        return s.Refuse("the engine is not running");
    }
    if (size > s.settings.defaultPoolSize) {
        return s.Refuse("the bank does not fit the sound memory pool");
    }
    // The empty path keeps this bank out of LoadBank's search by path. Loading it twice is refused
    // by the check on bank ids in LoadParsed.
    return s.LoadParsed(static_cast<const uint8_t*>(data), size, std::u16string(), out);
}

// The order matters: voices let go of the buffers, the events leave the table, the sends let go of
// the slots, and only then are the OpenAL objects and the record deleted.
Result Engine::UnloadBank(BankId id) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initialized) {
        return Result::Fail;
    }
    for (auto it = s.banks.begin(); it != s.banks.end(); ++it) {
        State::LoadedBank& bank = **it;
        if (bank.id != id) {
            continue;
        }
        s.StopBankVoices(bank);
        for (const bk::EventRecord& event : bank.data.events) {
            // Posts of these events still in the queue find nothing to run and simply end.
            s.events.erase(event.id);
        }
        s.DetachSends();
        s.DestroyBankObjects(bank);
        s.bankMemory -= std::min(s.bankMemory, bank.memory);
        s.banks.erase(it);
        // Voices on other banks get their sends back at the next RenderAudio.
        return Result::Success;
    }
    return Result::Fail;
}

// Hands the lines over and leaves the list empty, which makes room for new ones after kMaxNotices
// was reached.
std::vector<std::string> Engine::TakeNotices() {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    std::vector<std::string> lines;
    lines.swap(s.notices);
    return lines;
}

// Refers to the engine's own string, which the next load overwrites or clears. Copy it to keep it.
const std::string& Engine::LastBankError() const {
    return m_state->bankError;
}

// Works before Init as well. Source plug-ins must be registered before a bank using them is
// loaded, since LoadParsed tests the flags at that time.
Result Engine::RegisterPlugin(PluginType type, uint32_t company, uint32_t id) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (company != 0) {
        return Result::Fail;
    }
    if (type == PluginType::Source && id >= 100 && id <= 102) {
        s.sourcePlugins[id - 100] = true;
        return Result::Success;
    }
    if (type == PluginType::Effect && (id == 103 || id == 104 || id == 115 || id == 105 ||
                                       id == 106 || id == 108 || id == 109 || id == 110)) {
        // Reverbs are EFX reverb; the other effects are accepted and no bank of ours uses them.
        return Result::Success;
    }
    return Result::Fail;
}

// Needed before a bank with streamed sounds is loaded; sounds held in memory are decoded without
// it.
Result Engine::RegisterCodec(uint32_t company, uint32_t codec) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (company != 0 || codec != kVorbisCodec) {
        return Result::Fail;
    }
    s.vorbisCodec = true;
    return Result::Success;
}

void Engine::SeedRandom(uint32_t seed) {
    State& s = *m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    // Zero would leave the generator stuck at zero, so it is replaced. The same seed followed by
    // the same events repeats the same random choices.
    s.random = seed == 0 ? 0x9E3779B9u : seed;
}

uint32_t Engine::VoicePoolSize() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return static_cast<uint32_t>(m_state->voices.size());
}

// Counts paused voices too, and those that have run out but have not yet been seen by a pass.
uint32_t Engine::ActiveVoiceCount() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    uint32_t count = 0;
    for (const State::Voice& voice : m_state->voices) {
        count += voice.used ? 1 : 0;
    }
    return count;
}

namespace {

// Shared by all MusicEngine objects, which is why IsRunning needs no instance.
std::atomic<bool> g_musicRunning{false};

} // namespace

// Needs an initialised engine but keeps no hold on it: ending the engine does not change this
// flag.
Result MusicEngine::Init(Engine& engine) {
    if (!engine.IsInitialized()) {
        return Result::Fail;
    }
    g_musicRunning = true;
    return Result::Success;
}

void MusicEngine::Term() {
    g_musicRunning = false;
}

bool MusicEngine::IsRunning() {
    return g_musicRunning;
}

PcmStream::~PcmStream() {
    Close();
}

// Makes a source of its own outside the voice pool, so voice stealing cannot take it. The source
// sits at the listener without fall-off. Opening again first closes the earlier stream, and a
// failure leaves the stream closed.
bool PcmStream::Open(Engine& engine, uint32_t rate, uint32_t channels, BusId bus) {
    // Must come before the lock is taken, since Close locks the same kind of non-recursive mutex
    // itself.
    Close();
    Engine::State& s = *engine.m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initialized || rate < 8000 || rate > 192000 || (channels != 1 && channels != 2)) {
        return false;
    }
    alGetError();
    alGenSources(1, &m_source);
    if (alGetError() != AL_NO_ERROR) {
        m_source = 0;
        return false;
    }
    alGenBuffers(kBufferCount, m_buffers);
    if (alGetError() != AL_NO_ERROR) {
        // The source already exists when the buffers fail, so it has to be given back here.
        alDeleteSources(1, &m_source);
        m_source = 0;
        return false;
    }
    alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
    std::copy(m_buffers, m_buffers + kBufferCount, m_free);
    m_freeCount = kBufferCount;
    m_gain = 1.0f;
    m_rate = rate;
    m_channels = channels;
    m_bus = bus;
    // Set before ApplyGainLocked, which reaches the bus levels through it, and only after every
    // OpenAL object exists, since Close takes it as the sign that there are some to delete.
    m_engine = &engine;
    s.pcmStreams.push_back(this);
    ApplyGainLocked();
    return true;
}

// Takes all the frames or none: 0 means every buffer is still waiting to play and the same samples
// should be offered again later. OpenAL copies them, so the caller may reuse its memory at once.
uint32_t PcmStream::Queue(const int16_t* samples, uint32_t frames) {
    if (m_engine == nullptr || samples == nullptr || frames == 0) {
        return 0;
    }
    Engine::State& s = *m_engine->m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    // Limited to the space left in m_free, so the names written below cannot run past its end.
    const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(std::max(processed, 0)),
                                              kBufferCount - m_freeCount);
    if (count > 0) {
        // The names of the played buffers are written straight onto the top of the free stack.
        alSourceUnqueueBuffers(m_source, static_cast<ALsizei>(count), m_free + m_freeCount);
        m_freeCount += count;
    }
    if (m_freeCount == 0) {
        return 0;
    }
    const ALuint buffer = m_free[--m_freeCount];
    alBufferData(buffer, m_channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, samples,
                 static_cast<ALsizei>(size_t{frames} * m_channels * sizeof(int16_t)),
                 static_cast<ALsizei>(m_rate));
    alSourceQueueBuffers(m_source, 1, &buffer);
    ALint state = AL_STOPPED;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // True for the first buffer, and again whenever the source ran dry before the caller came
    // back.
    if (state != AL_PLAYING) {
        alSourcePlay(m_source);
    }
    return frames;
}

void PcmStream::SetGain(float gain) {
    if (m_engine == nullptr || !std::isfinite(gain)) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_engine->m_state->lock);
    // Kept apart from the bus level, so ApplyGainLocked can combine the two again when the bus
    // changes.
    m_gain = Clamp(gain, 0.0f, 1.0f);
    ApplyGainLocked();
}

// Needs the engine's lock and an open stream. A gain of 0.5 on a bus at -6 dB plays at about 0.25;
// a bus at or below kSilentDb plays at exactly 0.
void PcmStream::ApplyGainLocked() {
    const float busDb = m_engine->m_state->BusDb(m_bus);
    alSourcef(m_source, AL_GAIN,
              busDb <= kSilentDb ? 0.0f : m_gain * std::pow(10.0f, busDb / 20.0f));
}

// Does nothing on a stream that is not open or whose engine has ended.
void PcmStream::Close() {
    if (m_engine == nullptr) {
        return;
    }
    Engine::State& s = *m_engine->m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    alSourceStop(m_source);
    // Detaching releases the queue, so the buffers can be deleted.
    alSourcei(m_source, AL_BUFFER, 0);
    alDeleteSources(1, &m_source);
    alDeleteBuffers(kBufferCount, m_buffers);
    // Taken off the list under the lock, so RenderAudio and Term do not meet a pointer to a stream
    // that is gone.
    s.pcmStreams.erase(std::remove(s.pcmStreams.begin(), s.pcmStreams.end(), this),
                       s.pcmStreams.end());
    m_engine = nullptr;
    m_source = 0;
    m_freeCount = 0;
}

} // namespace amv::sound
