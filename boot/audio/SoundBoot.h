#pragma once

#include "app/IKRUpdatable.h"
#include "app/flow/SettingServices.h"
#include "audio/CollisionSoundManager.h"
#include "audio/EntitySoundController.h"
#include "audio/SoundPlayer.h"
#include "audio/SoundSystem.h"
#include "world/attach/AttachmentFactories.h"
#include "world/build/BuildFeedbackServices.h"

#include <memory>
#include <string>

class CompositeFileSystem;
class FrameClock;
class KRMessageManager;
class ResourceDatabase;

// Bootstrap step "SoundSystem": the game's sound system, made silent when the start-up
// configuration asks for no sound, started at once and updated in "updatesoundmgr".
class SoundSystemStep final : public IKRUpdatable {
public:
    SoundSystemStep(bool noSound, KRMessageManager* messages, FrameClock* clock,
                    ResourceDatabase* resources);
    ~SoundSystemStep() override { Terminate(); }
    SoundSystemStep(const SoundSystemStep&) = delete;
    SoundSystemStep& operator=(const SoundSystemStep&) = delete;
    // Starts the system; false leaves it silent. Status() then holds the line for the boot log.
    bool Start(ResourceDatabase* resources, CompositeFileSystem* files, void* window);
    void Update() override { m_system->Update(); }
    // The teardown's "TerminateSoundSystem".
    void Terminate();
    SoundSystem& System() { return *m_system; }
    const std::string& Status() const { return m_status; }

private:
    std::unique_ptr<SoundSystem> m_system;
    std::string m_status;
    bool m_noSound;
    bool m_terminated = false;
};

// The world's sound interface over the sound system, for the build feedback and every other
// holder of it.
class SoundSystemFeedback final : public ISoundSystem {
public:
    explicit SoundSystemFeedback(SoundSystem* system) : m_system(system) {}
    void SetGlobalGameParameter(const StringToken& name, float value) override {
        if (m_system != nullptr) {
            m_system->SetGlobalRTPC(name, value);
        }
    }
    void PostEvent(const StringToken& name, const Vector3& position,
                   const Vector3& orientation) override {
        if (m_system != nullptr) {
            m_system->PostEventAt(name, position, orientation);
        }
    }
    // Interface sounds (the GUI's responses, the tools' and toys' clicks) are heard the same
    // wherever the listener is, not from the world's origin; rendered at once, as a click is.
    void PostGlobalEvent(const StringToken& name) override {
        if (m_system != nullptr) {
            m_system->PostGlobalEvent(name, true);
        }
    }

private:
    SoundSystem* m_system;
};

// The setting manager waits while banks are still queued for precaching.
class SoundBankStatus final : public ISoundBankStatus {
public:
    explicit SoundBankStatus(SoundSystem* system) : m_system(system) {}
    bool IsBankLoadPending() override {
        return m_system != nullptr && !m_system->IsPrecacheComplete();
    }

private:
    SoundSystem* m_system;
};

class ActiveCameraHolder;
class CollisionSoundManager;
class IEntityResolver;
class IIdSource;
class SettingManager;
class SoundEmitterFactory;
class SoundEmitterManager;
class SoundPlayer;

// Bootstrap step "SoundEmitterManager": the world's emitters, updated in "soundemittermanager",
// and the entity sounds the world's attachments, controllers and mesh effects play through.
class SoundEmitterStep final : public IKRUpdatable, public ISoundAttachmentFactoryMaker {
public:
    SoundEmitterStep(SoundSystem* system, KRMessageManager* messages, IIdSource* ids,
                     SoundEmitterFactory* factory, const FrameClock* clock);
    ~SoundEmitterStep() override;
    SoundEmitterStep(const SoundEmitterStep&) = delete;
    SoundEmitterStep& operator=(const SoundEmitterStep&) = delete;

    void Update() override;
    IAttachmentFactory* CreateSoundFactory(AttachmentManager* manager) override;
    SoundEmitterManager& Manager() { return *m_manager; }
    EntitySoundRegistry& Registry() { return m_registry; }
    IEntitySoundPlayer& EffectSounds() { return m_effectSounds; }

private:
    std::unique_ptr<SoundEmitterManager> m_manager;
    EntitySoundServices m_services;
    EntitySoundRegistry m_registry;
    EntitySoundMessagePlayer m_effectSounds;
};

// Bootstrap step "CollisionSoundManager": bodies and hands sounding by their surfaces, updated
// directly each frame; impacts find their entity in the current setting.
class CollisionSoundStep final : public IKRUpdatable, public ISoundEntityLookup {
public:
    CollisionSoundStep(KRMessageManager* messages, SoundSystem* system,
                       SoundEmitterManager* emitters, IEntityResolver* entities,
                       const FrameClock* clock);
    ~CollisionSoundStep() override;
    void Update() override;
    EntityHandle FindEntity(uint32_t guid) override;
    CollisionSoundManager& Manager() { return *m_manager; }

private:
    IEntityResolver* m_entities;
    std::unique_ptr<CollisionSoundManager> m_manager;
};

// Bootstrap step "SoundPlayer": the game side of sound, updated in "soundplayer"; the listener
// is the active camera, the setting data the current setting's map.
class SoundPlayerStep final : public IKRUpdatable,
                              public ISoundCameraSource,
                              public ISoundSettingData {
public:
    SoundPlayerStep(const SoundPlayerServices& services, ActiveCameraHolder* cameras,
                    SettingManager* const* settings);
    ~SoundPlayerStep() override;
    void Update() override;
    // The teardown's "StopSoundPlayer".
    void Stop();
    bool GetListener(Vector3& eye, Vector3& front, Vector3& top) override;
    IKRPropertyContainer* GetCurrentSettingMap() override;
    SoundPlayer& Player() { return *m_player; }

private:
    ActiveCameraHolder* m_cameras;
    SettingManager* const* m_settings;
    std::unique_ptr<SoundPlayer> m_player;
};
