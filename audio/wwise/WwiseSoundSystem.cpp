/*
 * Runs the game's sound on the kit. Init reads the configuration, then brings up memory, streaming
 * and the engine, and Term takes them down in roughly the reverse order. A post picks a game
 * object (global, temporary or the entity's) and hands the event to the engine. Update loads one
 * queued bank alias, renders when enough time has gathered and dispatches the kit's callbacks,
 * which post completion messages and return temporary objects. Messages waiting for a sound to end
 * sit in one mutex-guarded list, and Term hands over what is left there.
 */
#include "audio/wwise/WwiseSoundSystem.h"

#include "audio/wwise/SoundGameObjectRegistry.h"
#include "audio/wwise/SoundIOHook.h"
#include "audio/wwise/SoundText.h"
#include "core/platform/TextConversion.h"
#include "core/util/FrameClock.h"
#include "core/util/RandomGenerator.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "platform/sound/Engine.h"
#include "platform/sound/SoundIds.h"
#include "platform/sound/SoundMemory.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyPayloadAccess.h"
#include "resources/database/ResourceDatabase.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

using amv::sound::GameObjectId;
using amv::sound::Result;

namespace {

constexpr int32_t kPropertyMapType = 21;
constexpr uint32_t kMaxMemoryPools = 50;
constexpr uint32_t kCompanyId = 0;
// What PostEvent returns when nothing started. No end callback will follow then, so the posting
// code has to do the callback's work itself.
constexpr uint32_t kNoPlayingId = 0;

// Read once in Init, so a change made while the engine runs takes effect at the next Init.
std::atomic<bool> g_useLoopback{false};

struct PluginEntry {
    const char* name;
    amv::sound::PluginType type;
    uint32_t id;
};

// The motion source is refused by our kit; it stays in the list all the same.
constexpr PluginEntry kPlugins[] = {
    {"SRC SILENCE", amv::sound::PluginType::Source, 101},
    {"REVERB", amv::sound::PluginType::Effect, 103},
    {"REVERB LITE", amv::sound::PluginType::Effect, 104},
    {"MATRIX REVERB", amv::sound::PluginType::Effect, 115},
    {"COMPRESSOR", amv::sound::PluginType::Effect, 108},
    {"DELAY", amv::sound::PluginType::Effect, 106},
    {"EXPANDER", amv::sound::PluginType::Effect, 109},
    {"SRC SINE", amv::sound::PluginType::Source, 100},
    {"SRC TONE GEN", amv::sound::PluginType::Source, 102},
    {"PARAMETRIC EQ", amv::sound::PluginType::Effect, 105},
    {"PEAK LIMITER", amv::sound::PluginType::Effect, 110},
    {"WII MOTION", amv::sound::PluginType::MotionSource, 405},
};

// The kit's memory comes from the global allocator and whole pages from mmap.
void* HookAllocate(size_t size) {
    // The nothrow form reports exhausted memory to the kit as null; an exception would have to
    // pass through the kit's own code.
    return ::operator new[](size, std::nothrow);
}
void HookFree(void* block) {
    ::operator delete[](block);
}
void* HookAllocatePages(void* address, size_t size, uint32_t /*type*/, uint32_t /*protection*/) {
    // Without MAP_FIXED the address is a hint, and the block may lie elsewhere. MAP_FAILED is not
    // null, so it is turned into the null that marks failure.
    void* block = mmap(address, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}
bool HookFreePages(void* address, size_t size, uint32_t /*type*/) {
    return munmap(address, size) == 0;
}

// The kit's z axis points the other way: (1, 2, 3) becomes (1, 2, -3). Positions and direction
// vectors both have to pass through here, or an object would face the wrong way for its place.
amv::sound::Vector3 ToKit(const Vector3& v) {
    return {v.x, v.y, -v.z};
}

// A size from the configuration: below 0 or not finite keeps the kit's value; larger than the
// kit can hold is clamped.
void ApplySize(uint32_t& target, float value, double scale) {
    // NaN would get past the comparison with 0, hence the separate test for finite values. With a
    // scale of 1048576, 1.5 gives 1572864 and 4096 is clamped to 2147483647. The comparison is
    // made in double because converting an out-of-range value to an integer is undefined. A value
    // of 0 is accepted and sets the target to 0.
    if (!std::isfinite(value) || value < 0.0f) {
        return;
    }
    const double bytes = std::trunc(static_cast<double>(value) * scale);
    target = bytes >= static_cast<double>(INT32_MAX) ? static_cast<uint32_t>(INT32_MAX)
                                                     : static_cast<uint32_t>(bytes);
}

const StringToken& KeyManagerData() {
    static const StringToken key("WWiseSoundManagerData");
    return key;
}

// Null stands for a missing key, which lets a caller tell "not given" from a given false or 0 and
// keep the value it already has.
template <class T>
const T* Read(const IKRPropertyContainer& map, const char* key) {
    return map.GetValueOrDefault<T>(StringToken(key), nullptr);
}

// Gives an empty string for a missing key. Longer text is cut to 255 characters, the most that
// WideName would carry to the kit.
std::u16string ReadWide(const IKRPropertyContainer& map, const char* key) {
    if (const KRUnicodeString* text = Read<KRUnicodeString>(map, key)) {
        std::u16string out = text->CStr();
        if (out.size() > sound_text::kMaxNameLength) {
            out.resize(sound_text::kMaxNameLength);
        }
        return out;
    }
    return {};
}

// A string setting is text, though data may give a token or wide text: each is taken as it
// comes, with no report for the types tried before it.
bool ReadNarrow(const IKRPropertyContainer& map, const char* key, std::string& out) {
    // Fetched untyped first, so that trying one type after another reports nothing. When the key
    // has no value, out is left as the caller set it.
    const KRPropertyValueRef* holder = map.Get(StringToken(key));
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (value == nullptr) {
        return false;
    }
    if (const KRString* text = PayloadAs<StringPropertyValue>(value)) {
        out = text->CStr();
        return true;
    }
    if (const StringToken* token = PayloadAs<StringTokenValue>(value)) {
        out = token->CStr();
        return true;
    }
    if (const KRUnicodeString* wide = PayloadAs<UnicodeStringValue>(value)) {
        out.clear();
        for (const char16_t* c = wide->CStr(); *c != 0; ++c) {
            out.push_back(static_cast<char>(*c));
        }
        return true;
    }
    // Anything else is a fault of the data, reported as every typed read reports it.
    return Read<KRString>(map, key) != nullptr;
}

// Folds three cases into one null: no holder, a holder without a value, and a value of another
// type. Callers reading lists can therefore skip a bad element with a single test. WideOf and
// PairOf keep the same rule.
const StringToken* TokenOf(const KRPropertyValueRef* holder) {
    if (holder == nullptr || !holder->HasValue()) {
        return nullptr;
    }
    return PayloadAs<StringTokenValue>(holder->GetValue());
}

const KRUnicodeString* WideOf(const KRPropertyValueRef* holder) {
    if (holder == nullptr || !holder->HasValue()) {
        return nullptr;
    }
    return PayloadAs<UnicodeStringValue>(holder->GetValue());
}

const PropertyPairValue* PairOf(const KRPropertyValueRef* holder) {
    if (holder == nullptr || !holder->HasValue()) {
        return nullptr;
    }
    const auto* pair = PayloadAs<PairPropertyValue>(holder->GetValue());
    return pair != nullptr ? pair->Get() : nullptr;
}

// Other callback types are passed over: giving the object back before the end would unregister it,
// and offer it to another event, while its sound still plays.
void OnTemporaryEventEnd(amv::sound::CallbackType type, const amv::sound::CallbackInfo& info) {
    if (type != amv::sound::CallbackType::EndOfEvent) {
        return;
    }
    if (SoundGameObjectRegistry* registry = SoundGameObjectRegistry::Existing()) {
        registry->ReleaseTemporary(info.gameObject);
    }
}

// The completion messages of sounds still playing. The kit's callbacks come from Update's
// dispatch on the main thread, where the messages' counts and the bus live, and no more once it
// has shut down, so what is left here then is handed over by Term.
std::mutex g_pendingGuard;
// The list takes no reference of its own. An entry carries the reference that came with the
// message, and PostAndRelease gives it up.
std::vector<KRMessage*> g_pendingMessages;

void HoldPending(KRMessage* message) {
    std::lock_guard<std::mutex> lock(g_pendingGuard);
    g_pendingMessages.push_back(message);
}

// The reference is dropped even when there is no manager to post to, so a message without a
// receiver does not leak.
void PostAndRelease(KRMessage* message) {
    if (KRMessageManager* manager = KRMessageManager::GetInstance()) {
        manager->Post(message);
    }
    message->Release();
}

// The cookie is looked up by address before anything touches the message. Finding and erasing it
// under one lock makes sure that a held message is posted once, whether the end callback, a failed
// post or HandOverPending gets to it first. A cookie no longer in the list is ignored.
void PostToManager(void* cookie) {
    auto* message = static_cast<KRMessage*>(cookie);
    if (message == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_pendingGuard);
        auto found = std::find(g_pendingMessages.begin(), g_pendingMessages.end(), message);
        if (found == g_pendingMessages.end()) {
            return;
        }
        g_pendingMessages.erase(found);
    }
    // Posted after the guard is let go: the mutex is not recursive, so code set off by the post
    // that held another message would otherwise lock up.
    PostAndRelease(message);
}

// The messages of the sounds the kit's shut-down cut short: they end now.
void HandOverPending() {
    // Swapped out whole, so the list is already empty when the first message is posted and a late
    // PostToManager finds nothing to post again.
    std::vector<KRMessage*> left;
    {
        std::lock_guard<std::mutex> lock(g_pendingGuard);
        left.swap(g_pendingMessages);
    }
    for (KRMessage* message : left) {
        PostAndRelease(message);
    }
}

void OnNotifyEventEnd(amv::sound::CallbackType type, const amv::sound::CallbackInfo& info) {
    if (type != amv::sound::CallbackType::EndOfEvent) {
        return;
    }
    PostToManager(info.cookie);
    if (SoundGameObjectRegistry* registry = SoundGameObjectRegistry::Existing()) {
        registry->ReleaseTemporary(info.gameObject);
    }
}

// Unlike OnNotifyEventEnd, this releases no object: the global object is not part of the temporary
// pool and has to stay registered.
void OnGlobalEventEnd(amv::sound::CallbackType type, const amv::sound::CallbackInfo& info) {
    if (type != amv::sound::CallbackType::EndOfEvent) {
        return;
    }
    PostToManager(info.cookie);
}

// Goes through the same widening and the same cut at 255 characters as names posted as text, so
// both ways lead the kit to the same name.
uint32_t IdOf(const StringToken& name) {
    const sound_text::WideName wide(name.CStr());
    return amv::sound::IdFromString(wide.Text());
}

} // namespace

WwiseSoundSystem::WwiseSoundSystem(ResourceDatabase* resources, KRMessageManager* messages,
                                   FrameClock* clock)
    : m_resources(resources), m_messages(messages), m_clock(clock), m_banks(resources) {
    amv::sound::Engine::GetDefaultSettings(m_settings);
    amv::sound::Engine::GetDefaultPlatformSettings(m_platform);
    if (m_resources != nullptr) {
        RegisterSoundBankLoader(*m_resources, m_banks);
    }
}

// Drops the queue and the banks only; the engine, streaming and memory are taken down by Term.
WwiseSoundSystem::~WwiseSoundSystem() {
    m_precacheQueue.clear();
    m_banks.UnloadAll();
    m_banks.SetEngine(nullptr);
}

void WwiseSoundSystem::UseLoopbackOutput(bool loopback) {
    g_useLoopback.store(loopback);
}

void WwiseSoundSystem::SetLog(std::function<void(const std::string&)> log) {
    // Copied here first and moved second; the other way round this object would keep an emptied
    // function.
    m_log = log;
    m_banks.SetLog(std::move(log));
}

void WwiseSoundSystem::Log(const std::string& line) {
    if (m_log) {
        m_log(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

std::string WwiseSoundSystem::DescribeOutput() const {
    if (m_engine == nullptr || !m_engine->IsInitialized()) {
        return "none";
    }
    switch (m_engine->Output()) {
    case amv::sound::OutputKind::Device:
        return "default device";
    case amv::sound::OutputKind::Loopback:
        return "loopback device";
    case amv::sound::OutputKind::Silent:
        return m_engine->GetSilentCause() == amv::sound::SilentCause::DummyDriver
                   ? "silent: dummy audio driver"
                   : "silent";
    default:
        return "none";
    }
}

// Starts from an empty m_config, so nothing survives from an earlier read. Engine and platform
// settings are changed only for keys that are present; Init has just filled them with the kit's
// defaults, which remain for the rest. A null configuration leaves all of it at defaults.
void WwiseSoundSystem::ReadConfig(const IKRPropertyContainer* config, void* window) {
    m_config = SoundManagerConfig{};
    if (config == nullptr) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> data;
    if (config->FindMapOr(data, KeyManagerData(), nullptr) && data) {
        m_config.aliasFile = ReadWide(*data, "SoundBanksFileName");
        m_config.bankPrefix = ReadWide(*data, "SoundBankFilePrefix");
        if (const bool* value = Read<bool>(*data, "UseSoundFrame")) {
            m_config.useSoundFrame = *value;
        }
        if (const bool* value = Read<bool>(*data, "LogSoundLoadTimes")) {
            m_config.logLoadTimes = *value;
        }
        if (const float* value = Read<float>(*data, "DefaultSoundPoolSizeInMB")) {
            ApplySize(m_settings.defaultPoolSize, *value, 1024.0 * 1024.0);
        }
        if (const float* value = Read<float>(*data, "CommandQueueSizeInKB")) {
            ApplySize(m_settings.commandQueueSize, *value, 1024.0);
        }
        if (const int32_t* value = Read<int32_t>(*data, "MaxPositioningPaths")) {
            m_settings.maxPositioningPaths = static_cast<uint32_t>(*value);
        }
        if (const int32_t* value = Read<int32_t>(*data, "MaxNumOfTransitions")) {
            m_settings.maxTransitions = static_cast<uint32_t>(*value);
        }
    }
    KRIntrusivePointer<IKRPropertyContainer> platform;
    if (config->FindMapOr(platform, StringToken("PlatformSoundInitData"), nullptr) && platform) {
        m_config.hasPlatformData = true;
        if (const float* value = Read<float>(*platform, "LowerEngineDefaultSoundPoolSizeInMB")) {
            ApplySize(m_platform.lowerEnginePoolSize, *value, 1024.0 * 1024.0);
        }
        std::string quality;
        // The quality is 0 only when the setting can be read and is not exactly "low": "high"
        // gives 0, while "low" or a missing key gives 1.
        m_platform.audioQuality =
            ReadNarrow(*platform, "SoundQuality", quality) && quality != "low" ? 0 : 1;
        if (const bool* value = Read<bool>(*platform, "MuteOnLossOfWindowFocus")) {
            // The sense is reversed: muting on loss of focus means that the kit does not get
            // global focus.
            m_platform.globalFocus = !*value;
        }
        if (const int32_t* value = Read<int32_t>(*platform, "NumOfVoiceRefillBuffers")) {
            m_platform.refillBuffers = static_cast<uint16_t>(*value);
        }
        // Taken only when the platform section exists. A null window keeps the kit's default.
        if (window != nullptr) {
            m_platform.window = window;
        }
    }
    KRIntrusivePointer<KRPropertyVector> crucial;
    if (config->GetVectorOr(crucial, StringToken("CrucialSoundBanks"), nullptr) && crucial) {
        // An element that is not a token is skipped and the rest still count. Order and duplicates
        // are kept as the data gives them.
        for (int32_t i = 0; i < crucial->Count(); ++i) {
            if (const StringToken* name = TokenOf(crucial->ElementAt(i)->holder)) {
                m_config.crucialBanks.push_back(*name);
            }
        }
    }
    KRIntrusivePointer<KRPropertyVector> events;
    if (config->GetVectorOr(events, StringToken("GlobalSoundEvents"), nullptr) && events) {
        for (int32_t i = 0; i < events->Count(); ++i) {
            const PropertyPairValue* pair = PairOf(events->ElementAt(i)->holder);
            if (pair == nullptr) {
                continue;
            }
            const StringToken* key = TokenOf(pair->First());
            const KRUnicodeString* value = WideOf(pair->Second());
            // Both halves are needed: the key is what game code asks for, the value is the event
            // name posted for it. A pair lacking either is dropped without ending the loop.
            if (key == nullptr || key->IsEmpty() || value == nullptr || value->IsEmpty()) {
                continue;
            }
            std::u16string name = value->CStr();
            if (name.size() > sound_text::kMaxNameLength) {
                name.resize(sound_text::kMaxNameLength);
            }
            // When a key occurs twice, the later pair wins.
            m_config.globalEvents[*key] = std::move(name);
        }
    }
}

bool WwiseSoundSystem::StartStreaming(ResourceDatabase* resources, CompositeFileSystem* files) {
    // The hook keeps the address of m_prefix and reads it at each open by id, so the member has to
    // outlive the hook and a later change of prefix reaches it.
    m_ioHook = std::make_unique<SoundIOHook>(resources, files, &m_prefix);
    amv::sound::StreamSettings streamSettings;
    amv::sound::StreamManager::GetDefaultSettings(streamSettings);
    amv::sound::StreamManager* manager = amv::sound::StreamManager::Create(streamSettings);
    if (manager == nullptr) {
        return false;
    }
    amv::sound::DeviceSettings deviceSettings;
    amv::sound::StreamManager::GetDefaultDeviceSettings(deviceSettings);
    // The hook is resolver and device at once: the kit asks it to open files here, and reads them
    // through the device made next. If a step fails the hook stays in m_ioHook, and Term takes it
    // down.
    manager->SetFileLocationResolver(m_ioHook.get());
    return m_ioHook->CreateDevice(deviceSettings) == Result::Success;
}

void WwiseSoundSystem::RegisterPlugins() {
    for (const PluginEntry& plugin : kPlugins) {
        // The result is not looked at, so a plug-in that the kit refuses does not stop Init.
        m_engine->RegisterPlugin(plugin.type, kCompanyId, plugin.id);
    }
}

// Each fatal step puts its name in m_failedStep and returns at once, leaving what had already
// started for Term to take down. A null m_failedStep after the call means that no step failed.
bool WwiseSoundSystem::Init(ResourceDatabase* resources, CompositeFileSystem* files, void* window) {
    m_failedStep = nullptr;
    // Fetched again although the constructor did so: a second Init must not build on sizes that an
    // earlier configuration set.
    amv::sound::Engine::GetDefaultSettings(m_settings);
    amv::sound::Engine::GetDefaultPlatformSettings(m_platform);

    ResourceHandle configHandle;
    if (resources != nullptr) {
        resources->Lookup(configHandle, UnicodeStringToken(u"Config/Sound/SoundManagerConfig.xml"),
                          true, kPropertyMapType, nullptr);
    }
    ReadConfig(configHandle.AsPropertyContainer(), window);
    // The values wanted were copied into m_config and the settings, so the resource need not be
    // held while the engine runs.
    configHandle.Reset();
    m_prefix = m_config.bankPrefix;
    m_useSoundFrame = m_config.useSoundFrame;
    m_globalEvents = m_config.globalEvents;
    m_banks.SetPrefix(m_prefix);
    m_banks.SetLogLoadTimes(m_config.logLoadTimes);
    m_banks.SetCrucialBanks(m_config.crucialBanks);
    m_platform.loopback = g_useLoopback.load();

    amv::sound::MemorySettings memory;
    memory.maxPools = kMaxMemoryPools;
    memory.hooks.allocate = HookAllocate;
    memory.hooks.free = HookFree;
    memory.hooks.allocatePages = HookAllocatePages;
    memory.hooks.freePages = HookFreePages;
    // Memory comes first because the stream manager and the engine allocate through it. The flag
    // is set only after success, so Term does not end a manager that never started.
    if (amv::sound::MemoryManager::Init(memory) != Result::Success) {
        m_failedStep = "memory manager";
        return false;
    }
    m_memoryStarted = true;
    if (!StartStreaming(resources, files)) {
        m_failedStep = "stream manager";
        return false;
    }
    m_engine = std::make_unique<amv::sound::Engine>();
    if (m_engine->Init(m_settings, m_platform) != Result::Success) {
        m_failedStep = "sound engine";
        return false;
    }
    m_engine->SeedRandom(static_cast<uint32_t>(RandomGenerator().Rand()));
    // The banks need the engine before the crucial ones are loaded below.
    m_banks.SetEngine(m_engine.get());
    RegisterPlugins();
    m_engine->RegisterCodec(kCompanyId, amv::sound::kVorbisCodec);
    amv::sound::MusicEngine::Init(*m_engine);
    // A missing or empty alias list is not fatal, as the result is ignored. The crucial banks
    // after it are: if they fail, Init fails.
    if (!m_config.aliasFile.empty()) {
        LoadBankAliases(m_config.aliasFile);
    }
    if (!m_banks.LoadCrucialBanks()) {
        m_failedStep = "crucial banks";
        return false;
    }
    if (m_engine->RegisterGameObject(SoundGameObjectRegistry::kGlobalObject) != Result::Success) {
        m_failedStep = "global game object";
        return false;
    }
    SoundGameObjectRegistry::Instance().Attach(m_engine.get());
    m_kitListener.front = {};
    m_kitListener.top = {};
    m_kitListener.position = {};
    ResetPackageTable();
    // Runs the stored volume through the setter, which passes it to the new engine when
    // StoreGlobalVolume accepts it.
    SetGlobalVolume(GetGlobalVolume());
    return true;
}

bool WwiseSoundSystem::LoadBankAliases(const std::u16string& path) {
    if (m_resources == nullptr || path.empty()) {
        return false;
    }
    ResourceHandle handle;
    m_resources->Lookup(handle, UnicodeStringToken(path.c_str()), true, kPropertyMapType, nullptr);
    const IKRPropertyContainer* list = handle.AsPropertyContainer();
    if (list == nullptr) {
        Log("sound: no bank alias list");
        return false;
    }
    // Collected in a local map and handed over only when it holds something, so an empty or
    // unusable list leaves the aliases already set as they are. For an alias listed twice the
    // later bank wins.
    std::map<StringToken, StringToken> aliases;
    KRIntrusivePointer<KRPropertyVector> pairs;
    if (list->GetVectorOr(pairs, StringToken("SoundBanks"), nullptr) && pairs) {
        for (int32_t i = 0; i < pairs->Count(); ++i) {
            const PropertyPairValue* pair = PairOf(pairs->ElementAt(i)->holder);
            if (pair == nullptr) {
                continue;
            }
            const StringToken* alias = TokenOf(pair->First());
            const StringToken* bank = TokenOf(pair->Second());
            if (alias != nullptr && bank != nullptr && !alias->IsEmpty() && !bank->IsEmpty()) {
                aliases[*alias] = *bank;
            }
        }
    }
    if (aliases.empty()) {
        return false;
    }
    m_banks.SetAliases(std::move(aliases));
    return true;
}

void WwiseSoundSystem::Update() {
    const float dt = m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    // Comes before the engine test, so the queue drains and its completion message goes out even
    // when no engine is running.
    PrecacheStep();
    if (m_engine == nullptr || !m_engine->IsInitialized()) {
        return;
    }
    m_accumulator += dt;
    // The gathered time is set to 0 and the excess dropped, so a long frame causes one render and
    // no catching up. Were the interval 0.03 s, frames of 0.02 s would render on every second one.
    // Without a clock dt is 0 and nothing gathers, yet callbacks are still dispatched below.
    if (m_accumulator > kRenderInterval) {
        // Sent only ahead of a render, so several listener changes between two renders reach the
        // kit as one call with the latest values.
        if (m_listenerDirty) {
            m_engine->SetListener(m_kitListener, 0);
            m_listenerDirty = false;
        }
        m_engine->RenderAudio();
        m_accumulator = 0.0f;
    }
    // Every frame, whether it rendered or not: the sounds that ended reach their callbacks here,
    // on the main thread, never on the kit's own.
    m_engine->DispatchCallbacks();
    for (const std::string& line : m_engine->TakeNotices()) {
        Log(line);
    }
}

// Loads one alias per call to spread the cost over frames. An empty token, the place of an alias
// unloaded while waiting, uses up its frame without loading. With A and an emptied place queued,
// the first call loads A and the second loads nothing but sends SoundBanksPrecached.
void WwiseSoundSystem::PrecacheStep() {
    if (m_precacheQueue.empty()) {
        return;
    }
    // Taken before the erase: a size of 1 means that this call empties the queue.
    const bool last = m_precacheQueue.size() == 1;
    // A copy, since the erase below destroys the element.
    const StringToken alias = m_precacheQueue.front();
    m_precacheQueue.erase(m_precacheQueue.begin());
    if (!alias.IsEmpty()) {
        m_banks.LoadAliasedBanks({alias});
    }
    if (last && m_messages != nullptr) {
        auto* message = new KRMessage(MsgType::SoundBanksPrecached);
        // Holds a reference across Send, so the message cannot be deleted before the call returns.
        message->AddRef();
        m_messages->Send(message);
        message->Release();
    }
}

void WwiseSoundSystem::Term() {
    // Goes first, while the engine is still up, because the registry unregisters its entity
    // objects with the kit. The banks are unloaded before the engine ends for the same reason.
    SoundGameObjectRegistry::Shutdown();
    if (m_engine != nullptr && m_engine->IsInitialized()) {
        m_engine->UnregisterAllGameObjects();
    }
    m_banks.UnloadAll();
    amv::sound::MusicEngine::Term();
    if (m_engine != nullptr) {
        m_engine->Term();
    }
    // Only after the engine has ended: from here no callback can arrive, so whatever is still
    // listed would otherwise never be posted.
    HandOverPending();
    m_banks.SetEngine(nullptr);
    if (m_ioHook != nullptr) {
        // Before the stream manager is destroyed, as the hook needs the manager to give up its
        // place as resolver and to destroy its device.
        m_ioHook->Term();
        m_ioHook.reset();
    }
    if (amv::sound::StreamManager::Instance() != nullptr) {
        amv::sound::StreamManager::Destroy();
    }
    // Memory goes last, since the parts taken down above had allocated from it. Clearing the flag
    // keeps a second Term from ending it twice.
    if (m_memoryStarted) {
        amv::sound::MemoryManager::Term();
        m_memoryStarted = false;
    }
}

// For sounds that will not play: the message is posted at once, as if the sound had already ended,
// so game code waiting for it does not wait forever.
void WwiseSoundSystem::DeliverNow(KRMessage* message) {
    if (message != nullptr) {
        PostAndRelease(message);
    }
}

void WwiseSoundSystem::PostGlobalEvent(const StringToken& name, bool renderNow) {
    if (IsSilent() || m_engine == nullptr) {
        return;
    }
    const sound_text::WideName wide(name.CStr());
    m_engine->PostEvent(wide.Text(), SoundGameObjectRegistry::kGlobalObject);
    // Renders now instead of leaving the event to Update's interval. The gathered time is not
    // reset, so Update's own render comes when it would have.
    if (renderNow) {
        m_engine->RenderAudio();
    }
}

// Takes over the caller's reference to the message. Without a message nothing is posted, not even
// the event.
void WwiseSoundSystem::PostGlobalEventNotify(const StringToken& name, KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (IsSilent() || m_engine == nullptr) {
        DeliverNow(message);
        return;
    }
    const sound_text::WideName wide(name.CStr());
    // Held before posting, because PostToManager passes on only what it finds in the list. Both
    // the end callback and the failure branch below rely on the entry being there.
    HoldPending(message);
    if (m_engine->PostEvent(wide.Text(), SoundGameObjectRegistry::kGlobalObject,
                            amv::sound::kEndOfEventFlag, OnGlobalEventEnd,
                            message) == kNoPlayingId) {
        PostToManager(message);
    }
}

// The common path of the positioned posts. It borrows an object from the pool, sets it up, posts
// the event and leaves the return of the object to the end callback. Whichever way it ends, a
// given message is posted once: now if nothing plays, otherwise when the sound ends or at Term.
void WwiseSoundSystem::PostPositioned(uint32_t eventId, const Vector3& position,
                                      const Vector3& orientation, const StringToken* parameter,
                                      float value, KRMessage* message) {
    if (IsSilent() || m_engine == nullptr) {
        DeliverNow(message);
        return;
    }
    SoundGameObjectRegistry& registry = SoundGameObjectRegistry::Instance();
    const GameObjectId id = registry.AcquireTemporary();
    // The pool has 50 ids, 3 to 52. While 50 positioned sounds are playing, the next event is
    // dropped and its message, if there is one, is delivered at once.
    if (id == SoundGameObjectRegistry::kNoObject) {
        DeliverNow(message);
        return;
    }
    // Parameter and position are set before the event is posted, so the sound starts with them and
    // not with the object's defaults.
    if (parameter != nullptr) {
        m_engine->SetParameter(IdOf(*parameter), value, id);
    }
    amv::sound::ObjectPosition place;
    place.position = ToKit(position);
    place.orientation = ToKit(orientation);
    m_engine->SetPosition(id, place);
    // An end callback is needed even without a message, since it is what gives the object back to
    // the pool.
    const amv::sound::EventCallback callback =
        message != nullptr ? OnNotifyEventEnd : OnTemporaryEventEnd;
    if (message != nullptr) {
        HoldPending(message);
    }
    if (m_engine->PostEvent(eventId, id, amv::sound::kEndOfEventFlag, callback, message) ==
        kNoPlayingId) {
        // No callback will come for an event that did not start, so message and object are dealt
        // with here. A null message is ignored by PostToManager.
        PostToManager(message);
        registry.ReleaseTemporary(id);
    }
}

void WwiseSoundSystem::PostEventAtWithRTPC(const StringToken& name, const Vector3& position,
                                           const Vector3& orientation, const StringToken& parameter,
                                           float value) {
    PostPositioned(IdOf(name), position, orientation, &parameter, value, nullptr);
}

// The null parameter tells PostPositioned to set none; the 0.0f beside it is then not read.
void WwiseSoundSystem::PostEventAt(const StringToken& name, const Vector3& position,
                                   const Vector3& orientation) {
    PostPositioned(IdOf(name), position, orientation, nullptr, 0.0f, nullptr);
}

void WwiseSoundSystem::PostEventIdAtWithRTPC(uint32_t eventId, const Vector3& position,
                                             const Vector3& orientation,
                                             const StringToken& parameter, float value) {
    PostPositioned(eventId, position, orientation, &parameter, value, nullptr);
}

void WwiseSoundSystem::PostEventIdAt(uint32_t eventId, const Vector3& position,
                                     const Vector3& orientation) {
    PostPositioned(eventId, position, orientation, nullptr, 0.0f, nullptr);
}

void WwiseSoundSystem::PostEventAtNotify(const StringToken& name, const Vector3& position,
                                         const Vector3& orientation, KRMessage* message) {
    PostPositioned(IdOf(name), position, orientation, nullptr, 0.0f, message);
}

void WwiseSoundSystem::PostEventIdAtNotify(uint32_t eventId, const Vector3& position,
                                           const Vector3& orientation, KRMessage* message) {
    PostPositioned(eventId, position, orientation, nullptr, 0.0f, message);
}

void WwiseSoundSystem::PostEventOnEntity(const StringToken& name, SoundEntityKey entity) {
    PostEventIdOnEntity(IdOf(name), entity);
}

void WwiseSoundSystem::PostEventIdOnEntity(uint32_t eventId, SoundEntityKey entity) {
    if (IsSilent() || m_engine == nullptr) {
        return;
    }
    // The entity's object stays registered after the event, so no end callback is asked for,
    // unlike with the temporary objects.
    const GameObjectId id = SoundGameObjectRegistry::Instance().GetEntityObject(entity);
    if (id != SoundGameObjectRegistry::kNoObject) {
        m_engine->PostEvent(eventId, id);
    }
}

// Works while the system is silent too, so that an entity's object is in the right place when
// sounds are posted again. The first call for an entity registers its object.
bool WwiseSoundSystem::SetEntityPosition(SoundEntityKey entity, const Vector3& position,
                                         const Vector3& orientation) {
    if (m_engine == nullptr) {
        return false;
    }
    const GameObjectId id = SoundGameObjectRegistry::Instance().GetEntityObject(entity);
    if (id == SoundGameObjectRegistry::kNoObject) {
        return false;
    }
    amv::sound::ObjectPosition place;
    place.position = ToKit(position);
    place.orientation = ToKit(orientation);
    return m_engine->SetPosition(id, place) == Result::Success;
}

// The key is looked up among the configured global events, and the event posted is the name stored
// there. An unknown key posts nothing, yet the render still takes place when asked for.
void WwiseSoundSystem::PostGlobalSoundEventRender(const StringToken& key, bool render) {
    if (m_engine == nullptr) {
        return;
    }
    auto found = m_globalEvents.find(key);
    if (found != m_globalEvents.end()) {
        // The name is read as UTF-16; banks hash event names from their UTF-8 bytes, as the
        // 8-bit names of game code reach the kit.
        char name[sound_text::kMaxNameLength * 3 + 1];
        // A UTF-16 unit takes at most 3 bytes in UTF-8 (a surrogate pair takes 4 for two units),
        // so 255 units need at most 765 bytes and the final zero. ReadConfig's cut at 255 keeps
        // names within that. A result of 0 posts nothing.
        if (Utf16ToUtf8(found->second.c_str(), sizeof(name), name) != 0) {
            m_engine->PostEvent(name, amv::sound::kAllGameObjects);
        }
    }
    if (render) {
        m_engine->RenderAudio();
    }
}

void WwiseSoundSystem::PauseAll(bool pause) {
    // Pausing renders at once; unpausing passes false and takes effect with Update's next render.
    PostGlobalSoundEventRender(
        pause ? StringToken("PauseAllSounds") : StringToken("UnpauseAllSounds"), pause);
}

void WwiseSoundSystem::StopAll() {
    const StringToken key("StopAllSounds");
    // Counted only when the post below can find an event, that is with an engine and a configured
    // key.
    if (m_engine != nullptr && m_globalEvents.count(key) != 0) {
        CountStopAll();
    }
    PostGlobalSoundEventRender(key, true);
}

void WwiseSoundSystem::FadeOffSoundsBeforeLoad() {
    PostGlobalSoundEventRender(StringToken("FadeOffSoundsBeforeLoad"), true);
}

void WwiseSoundSystem::MuteAll(bool mute) {
    PostGlobalSoundEventRender(mute ? StringToken("MuteAllSounds") : StringToken("UnmuteAllSounds"),
                               true);
}

void WwiseSoundSystem::MuteMusic(bool mute) {
    // Stored before posting and whatever comes of it, so the wish is kept even without an engine
    // or a configured event.
    StoreMusicMuted(mute);
    PostGlobalSoundEventRender(mute ? StringToken("MuteMusic") : StringToken("UnmuteMusic"), true);
}

void WwiseSoundSystem::PostGlobalSoundEvent(const StringToken& key) {
    PostGlobalSoundEventRender(key, false);
}

void WwiseSoundSystem::SetGlobalVolume(float volume) {
    if (!StoreGlobalVolume(volume)) {
        return;
    }
    // Sends the stored volume and not the argument, as percent: 0.5 goes out as 50. While the
    // system is silent, SetGlobalRTPC sends nothing.
    SetGlobalRTPC(StringToken("Global_VolumeLevel"), GetGlobalVolume() * 100.0f);
}

// The stored position keeps the game's axes and the kit's copy has z reversed. Nothing is sent
// here; the dirty flag makes Update pass the listener on before its next render.
void WwiseSoundSystem::SetListenerPosition(const Vector3& position) {
    StoreListenerPosition(position);
    m_kitListener.position = ToKit(position);
    m_listenerDirty = true;
}

void WwiseSoundSystem::SetListenerOrientation(const Vector3& front, const Vector3& top) {
    m_kitListener.front = ToKit(front);
    m_kitListener.top = ToKit(top);
    m_listenerDirty = true;
}

void WwiseSoundSystem::SetEntityObstructionOcclusion(SoundEntityKey entity, uint32_t listener,
                                                     float occlusion, float obstruction) {
    if (m_engine == nullptr) {
        return;
    }
    const GameObjectId id = SoundGameObjectRegistry::Instance().GetEntityObject(entity);
    if (id != SoundGameObjectRegistry::kNoObject) {
        // The kit's call takes obstruction first, the reverse of this method's own order. Both are
        // floats, so the compiler would not notice a swap.
        m_engine->SetObstructionOcclusion(id, listener, obstruction, occlusion);
    }
}

void WwiseSoundSystem::SetEntityEnvironment(SoundEntityKey entity, const StringToken& environment,
                                            float value) {
    if (IsSilent() || m_engine == nullptr) {
        return;
    }
    const GameObjectId id = SoundGameObjectRegistry::Instance().GetEntityObject(entity);
    if (id == SoundGameObjectRegistry::kNoObject || environment.IsEmpty()) {
        return;
    }
    char16_t full[sound_text::kMaxNameLength + 1];
    uint32_t n = 0;
    // The id is hashed from the platform prefix and the environment name joined together, so the
    // same environment has a different id under another prefix. The name is cut where the two
    // reach 255 characters, which leaves room for the final zero.
    for (const char16_t* c = GetPlatformPrefix(); *c != 0; ++c) {
        full[n++] = *c;
    }
    for (const char* c = environment.CStr(); *c != 0 && n < sound_text::kMaxNameLength; ++c) {
        full[n++] = static_cast<char16_t>(static_cast<unsigned char>(*c));
    }
    full[n] = 0;
    const amv::sound::EnvironmentId env = amv::sound::IdFromString(full);
    // The environment itself is set to full volume; how much of it this entity gets is carried by
    // the entry's value.
    m_engine->SetEnvironmentVolume(env, 1.0f);
    const amv::sound::EnvironmentValue entry{env, value};
    m_engine->SetGameObjectEnvironments(id, &entry, 1);
}

void WwiseSoundSystem::ClearEntityEnvironments(SoundEntityKey entity) {
    if (IsSilent() || m_engine == nullptr) {
        return;
    }
    const GameObjectId id = SoundGameObjectRegistry::Instance().GetEntityObject(entity);
    if (id != SoundGameObjectRegistry::kNoObject) {
        // A count of 0 hands the kit an empty list, which takes the entity out of its
        // environments.
        m_engine->SetGameObjectEnvironments(id, nullptr, 0);
    }
}

void WwiseSoundSystem::SetSwitch(const StringToken& group, const StringToken& state,
                                 SoundEntityKey entity) {
    if (IsSilent() || m_engine == nullptr) {
        return;
    }
    // Entity 0 means the global object here, whereas in SetRTPC it means all game objects.
    const GameObjectId id = entity == 0
                                ? SoundGameObjectRegistry::kGlobalObject
                                : SoundGameObjectRegistry::Instance().GetEntityObject(entity);
    if (id != SoundGameObjectRegistry::kNoObject) {
        m_engine->SetSwitch(IdOf(group), IdOf(state), id);
    }
}

void WwiseSoundSystem::SetRTPC(const StringToken& parameter, float value, SoundEntityKey entity) {
    if (IsSilent() || m_engine == nullptr) {
        return;
    }
    GameObjectId id = amv::sound::kAllGameObjects;
    // With an entity the parameter is set on its object alone. When the kit refuses the object the
    // call is dropped, as going on with the initial id would change the parameter for all objects.
    if (entity != 0) {
        id = SoundGameObjectRegistry::Instance().GetEntityObject(entity);
        if (id == SoundGameObjectRegistry::kNoObject) {
            return;
        }
    }
    m_engine->SetParameter(IdOf(parameter), value, id);
}

// A state belongs to no game object, so no entity is needed. It is passed on while the system is
// silent too, unlike switches and parameters.
void WwiseSoundSystem::SetState(const StringToken& group, const StringToken& state) {
    if (m_engine != nullptr) {
        m_engine->SetState(IdOf(group), IdOf(state));
    }
}

void WwiseSoundSystem::SetGlobalRTPC(const StringToken& parameter, float value) {
    if (IsSilent() || m_engine == nullptr) {
        return;
    }
    m_engine->SetParameter(IdOf(parameter), value, amv::sound::kAllGameObjects);
}

// Only queues: PrecacheStep loads one alias per Update. New aliases join those still waiting, and
// the completion message comes once the whole queue has drained. An empty list added to an empty
// queue brings no message.
void WwiseSoundSystem::PrecacheBanks(const std::vector<StringToken>& aliases) {
    m_precacheQueue.insert(m_precacheQueue.end(), aliases.begin(), aliases.end());
}

// With A, B and C queued, unloading B leaves A, an empty place and C: the drain still takes three
// updates, and B is not loaded in the second.
void WwiseSoundSystem::UnloadBanks(const std::vector<StringToken>& aliases) {
    // An alias still waiting in the precache queue would load after its banks went, and stay
    // loaded with nothing left to unload it. Its place is kept, empty, so that the drain is
    // announced in the frame it would have been.
    for (const StringToken& alias : aliases) {
        auto queued = std::find(m_precacheQueue.begin(), m_precacheQueue.end(), alias);
        // An empty alias would match a place that was already emptied, so there is nothing to do
        // for it.
        if (queued != m_precacheQueue.end() && !alias.IsEmpty()) {
            *queued = StringToken();
        }
    }
    m_banks.UnloadAliasedBanks(aliases);
}
