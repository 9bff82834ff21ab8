#pragma once

#include "audio/SoundSystem.h"
#include "audio/wwise/SoundBankManager.h"
#include "platform/sound/SoundTypes.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class FrameClock;
class IKRPropertyContainer;
class KRMessageManager;
class SoundIOHook;
namespace amv::sound {
class Engine;
}

// The configuration of the kit as "Config/Sound/SoundManagerConfig.xml" gives it.
struct SoundManagerConfig {
    std::u16string aliasFile;
    std::u16string bankPrefix;
    bool useSoundFrame = false;
    bool logLoadTimes = false;
    std::vector<StringToken> crucialBanks;
    std::map<StringToken, std::u16string> globalEvents;
    // Whether "PlatformSoundInitData" was there (the window goes to the kit only then).
    bool hasPlatformData = false;
};

// The sound system over the game's sound kit.
class WwiseSoundSystem final : public SoundSystem {
public:
    // Renders only once this much frame time has gathered.
    static constexpr float kRenderInterval = 0.03333f;

    WwiseSoundSystem(ResourceDatabase* resources, KRMessageManager* messages, FrameClock* clock);
    ~WwiseSoundSystem() override;

    // Process-wide: later Inits open the kit's loopback output instead of a sound device
    // (tests and headless runs render it themselves).
    static void UseLoopbackOutput(bool loopback);

    void Update() override;
    bool Init(ResourceDatabase* resources, CompositeFileSystem* files, void* window) override;
    void Term() override;

    void PostGlobalEvent(const StringToken& name, bool renderNow) override;
    void PostGlobalEventNotify(const StringToken& name, KRMessage* message) override;
    void PostEventAtWithRTPC(const StringToken& name, const Vector3& position,
                             const Vector3& orientation, const StringToken& parameter,
                             float value) override;
    void PostEventAt(const StringToken& name, const Vector3& position,
                     const Vector3& orientation) override;
    void PostEventOnEntity(const StringToken& name, SoundEntityKey entity) override;
    void PostEventIdAtWithRTPC(uint32_t eventId, const Vector3& position,
                               const Vector3& orientation, const StringToken& parameter,
                               float value) override;
    void PostEventIdAt(uint32_t eventId, const Vector3& position,
                       const Vector3& orientation) override;
    void PostEventIdOnEntity(uint32_t eventId, SoundEntityKey entity) override;
    void PostEventAtNotify(const StringToken& name, const Vector3& position,
                           const Vector3& orientation, KRMessage* message) override;
    void PostEventIdAtNotify(uint32_t eventId, const Vector3& position, const Vector3& orientation,
                             KRMessage* message) override;
    bool SetEntityPosition(SoundEntityKey entity, const Vector3& position,
                           const Vector3& orientation) override;
    void PauseAll(bool pause) override;
    void StopAll() override;
    void FadeOffSoundsBeforeLoad() override;
    void MuteAll(bool mute) override;
    void MuteMusic(bool mute) override;
    void SetGlobalVolume(float volume) override;
    void PostGlobalSoundEvent(const StringToken& key) override;
    void SetListenerPosition(const Vector3& position) override;
    void SetListenerOrientation(const Vector3& front, const Vector3& top) override;
    void SetEntityObstructionOcclusion(SoundEntityKey entity, uint32_t listener, float occlusion,
                                       float obstruction) override;
    void SetEntityEnvironment(SoundEntityKey entity, const StringToken& environment,
                              float value) override;
    void ClearEntityEnvironments(SoundEntityKey entity) override;
    void SetSwitch(const StringToken& group, const StringToken& state,
                   SoundEntityKey entity) override;
    void SetRTPC(const StringToken& parameter, float value, SoundEntityKey entity) override;
    void SetState(const StringToken& group, const StringToken& state) override;
    void SetGlobalRTPC(const StringToken& parameter, float value) override;
    void PrecacheBanks(const std::vector<StringToken>& aliases) override;
    void UnloadBanks(const std::vector<StringToken>& aliases) override;
    bool IsPrecacheComplete() const override { return m_precacheQueue.empty(); }

    // Reads the configuration map (null: every default) into the kit settings and this
    // system's fields.
    void ReadConfig(const IKRPropertyContainer* config, void* window);
    // The alias list: "SoundBanks" pairs of alias and bank name. False when it is missing or
    // empty; the aliases held stay then.
    bool LoadBankAliases(const std::u16string& path);
    // At most one queued alias a frame; "SoundBanksPrecached" goes out with the last.
    void PrecacheStep();

    // The environment-name prefix of this platform.
    static const char16_t* GetPlatformPrefix() { return u"PC_"; }

    // Where this system writes its diagnostic lines (the debug log by default).
    void SetLog(std::function<void(const std::string&)> log);
    // The step Init stopped at, or null after a whole start.
    const char* FailedInitStep() const { return m_failedStep; }
    amv::sound::Engine* GetEngine() const { return m_engine.get(); }
    const amv::sound::Settings& GetKitSettings() const { return m_settings; }
    const amv::sound::PlatformSettings& GetKitPlatformSettings() const { return m_platform; }
    const SoundManagerConfig& GetConfig() const { return m_config; }
    SoundBankManager& GetBankManager() { return m_banks; }
    const amv::sound::ListenerPosition& GetKitListener() const { return m_kitListener; }
    size_t PrecacheQueueSize() const { return m_precacheQueue.size(); }
    bool IsListenerDirty() const { return m_listenerDirty; }
    float GetRenderAccumulator() const { return m_accumulator; }
    // The kit's description of its output ("loopback device", "default device", "silent", or
    // "silent: " and why when it was chosen rather than found).
    std::string DescribeOutput() const;

private:
    void PostGlobalSoundEventRender(const StringToken& key, bool render);
    void PostPositioned(uint32_t eventId, const Vector3& position, const Vector3& orientation,
                        const StringToken* parameter, float value, KRMessage* message);
    void DeliverNow(KRMessage* message);
    void Log(const std::string& line);
    bool StartStreaming(ResourceDatabase* resources, CompositeFileSystem* files);
    void RegisterPlugins();

    ResourceDatabase* m_resources;
    KRMessageManager* m_messages;
    FrameClock* m_clock;
    std::unique_ptr<SoundIOHook> m_ioHook;
    std::unique_ptr<amv::sound::Engine> m_engine;
    SoundBankManager m_banks;
    amv::sound::Settings m_settings;
    amv::sound::PlatformSettings m_platform;
    amv::sound::ListenerPosition m_kitListener;
    bool m_listenerDirty = true;
    float m_accumulator = 0.0f;
    std::map<StringToken, std::u16string> m_globalEvents;
    std::u16string m_prefix;
    std::vector<StringToken> m_precacheQueue;
    bool m_useSoundFrame = false;
    SoundManagerConfig m_config;
    const char* m_failedStep = nullptr;
    bool m_memoryStarted = false;
    std::function<void(const std::string&)> m_log;
};
