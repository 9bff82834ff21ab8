#pragma once

#include "core/math/Vector3.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <memory>
#include <vector>

class CompositeFileSystem;
class KRMessage;
class ResourceDatabase;
class SoundBankPackageTable;

// An entity as sound knows it: the 32-bit key of an entity handle or of a sound emitter. Two
// callers giving the same key name the same game object.
using SoundEntityKey = uint32_t;

// The game's one interface to sound. Created once at start-up, initialised once, updated every
// frame and shut down in order; every call is made on the main thread. Positions are game
// coordinates. A completion message handed to a Notify operation is taken over with the
// caller's reference: it is posted when the event ends, or at once when it cannot play.
class SoundSystem {
public:
    SoundSystem();
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;
    virtual ~SoundSystem();

    virtual void Update() = 0;
    // window: the game window's native handle, or null.
    virtual bool Init(ResourceDatabase* resources, CompositeFileSystem* files, void* window) = 0;
    virtual void Term() = 0;
    SoundBankPackageTable* GetBankPackageTable() { return m_packages.get(); }

    virtual void PostGlobalEvent(const StringToken& name, bool renderNow) = 0;
    virtual void PostGlobalEventNotify(const StringToken& name, KRMessage* message) = 0;
    virtual void PostEventAtWithRTPC(const StringToken& name, const Vector3& position,
                                     const Vector3& orientation, const StringToken& parameter,
                                     float value) = 0;
    virtual void PostEventAt(const StringToken& name, const Vector3& position,
                             const Vector3& orientation) = 0;
    virtual void PostEventOnEntity(const StringToken& name, SoundEntityKey entity) = 0;
    virtual void PostEventIdAtWithRTPC(uint32_t eventId, const Vector3& position,
                                       const Vector3& orientation, const StringToken& parameter,
                                       float value) = 0;
    virtual void PostEventIdAt(uint32_t eventId, const Vector3& position,
                               const Vector3& orientation) = 0;
    virtual void PostEventIdOnEntity(uint32_t eventId, SoundEntityKey entity) = 0;
    virtual void PostEventAtNotify(const StringToken& name, const Vector3& position,
                                   const Vector3& orientation, KRMessage* message) = 0;
    virtual void PostEventIdAtNotify(uint32_t eventId, const Vector3& position,
                                     const Vector3& orientation, KRMessage* message) = 0;
    virtual bool SetEntityPosition(SoundEntityKey entity, const Vector3& position,
                                   const Vector3& orientation) = 0;
    virtual void PauseAll(bool pause) = 0;
    virtual void StopAll() = 0;
    virtual void FadeOffSoundsBeforeLoad() = 0;
    virtual void MuteAll(bool mute) = 0;
    virtual void MuteMusic(bool mute) = 0;
    virtual bool IsMusicMuted() const { return m_musicMuted; }
    void SetSilent(bool silent) { m_silent = silent; }
    bool IsSilent() const { return m_silent; }
    // Clamped to [0, 1]; a value that is not a number is ignored.
    virtual void SetGlobalVolume(float volume);
    float GetGlobalVolume() const { return m_globalVolume; }
    virtual void PostGlobalSoundEvent(const StringToken& key) = 0;
    const Vector3& GetListenerPosition() const { return m_listenerPosition; }
    virtual void SetListenerPosition(const Vector3& position) = 0;
    virtual void SetListenerOrientation(const Vector3& front, const Vector3& top) = 0;
    virtual void SetEntityObstructionOcclusion(SoundEntityKey entity, uint32_t listener,
                                               float occlusion, float obstruction) = 0;
    virtual void SetEntityEnvironment(SoundEntityKey entity, const StringToken& environment,
                                      float value) = 0;
    virtual void ClearEntityEnvironments(SoundEntityKey entity) = 0;
    // Entity key 0: the global game object.
    virtual void SetSwitch(const StringToken& group, const StringToken& state,
                           SoundEntityKey entity) = 0;
    // Entity key 0: every game object.
    virtual void SetRTPC(const StringToken& parameter, float value, SoundEntityKey entity) = 0;
    virtual void SetState(const StringToken& group, const StringToken& state) = 0;
    virtual void SetGlobalRTPC(const StringToken& parameter, float value) = 0;
    virtual void PrecacheBanks(const std::vector<StringToken>& aliases) = 0;
    virtual void UnloadBanks(const std::vector<StringToken>& aliases) = 0;
    virtual bool IsPrecacheComplete() const = 0;
    // How many times StopAll has cut every sound short. The park's lasting sounds (its music and
    // the emitters that are on) start again when they see it change.
    uint32_t GetStopAllCount() const { return m_stopAllCount; }

protected:
    void ResetPackageTable();
    void StoreListenerPosition(const Vector3& position) { m_listenerPosition = position; }
    void StoreMusicMuted(bool muted) { m_musicMuted = muted; }
    // Clamps and stores; false when the value was not a number.
    bool StoreGlobalVolume(float volume);
    // For StopAll, when it did stop what plays.
    void CountStopAll() { ++m_stopAllCount; }

private:
    std::unique_ptr<SoundBankPackageTable> m_packages;
    Vector3 m_listenerPosition;
    float m_globalVolume = 1.0f;
    bool m_musicMuted = false;
    bool m_silent = false;
    uint32_t m_stopAllCount = 0;
};

// Chooses the implementation once at start-up; the caller makes one system and drops the
// factory.
class SoundSystemFactory {
public:
    virtual ~SoundSystemFactory() = default;
    // A new system owned by the caller.
    virtual std::unique_ptr<SoundSystem> Create(ResourceDatabase* resources) = 0;
};

class FrameClock;
class KRMessageManager;

// noSound: the start-up configuration's "loadWithNoSound"; the silent system is made then.
std::unique_ptr<SoundSystemFactory>
CreateSoundSystemFactory(bool noSound, KRMessageManager* messages, FrameClock* clock);
