#pragma once

#include "audio/MusicManager.h"
#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <functional>
#include <memory>
#include <vector>

class FrameClock;
class IIdSource;
class IKRPropertyContainer;
class KRPropertyVector;
class ResourceDatabase;
class SoundEmitterFactory;
class SoundEmitterManager;
class SoundEmitterStateUpdater;
class SoundSystem;

// Where the listener is: the current camera's eye, look direction and up vector.
class ISoundCameraSource {
public:
    virtual ~ISoundCameraSource() = default;
    // False when there is no current camera.
    virtual bool GetListener(Vector3& eye, Vector3& front, Vector3& top) = 0;
};

// The property map of the setting being played, or null.
class ISoundSettingData {
public:
    virtual ~ISoundSettingData() = default;
    virtual IKRPropertyContainer* GetCurrentSettingMap() = 0;
};

// Puts the listener where the camera is, every frame.
class SoundListenerTracker {
public:
    SoundListenerTracker(ISoundCameraSource* camera, SoundSystem* system)
        : m_camera(camera), m_system(system) {}
    void Update();

private:
    ISoundCameraSource* m_camera;
    SoundSystem* m_system;
};

// Everything the sound player works with; none of it owned.
struct SoundPlayerServices {
    KRMessageManager* messages = nullptr;
    ResourceDatabase* resources = nullptr;
    SoundSystem* system = nullptr;
    SoundEmitterManager* emitters = nullptr;
    SoundEmitterFactory* factory = nullptr;
    IIdSource* ids = nullptr;
    const FrameClock* clock = nullptr;
    ISoundCameraSource* camera = nullptr;
    ISoundSettingData* setting = nullptr;
    // Whether the start-up configuration turned the handling of the window's focus off.
    std::function<bool()> appFocusDisabled;
};

// The game side of sound: interface sounds, pausing and focus, the loading and challenge
// music, global sound events, each backdrop's sound sets and emitters, silent settings, and
// per frame the listener, the emitters' environment and occlusion, and the music.
class SoundPlayer final : public KRUListener {
public:
    explicit SoundPlayer(const SoundPlayerServices& services);
    ~SoundPlayer() override;

    // The teardown's stop: the helpers go and every subscription ends.
    void Shutdown();
    void Update();
    void OnMessage(KRMessage* message) override;

    // Replaces the silent backdrops by those of the map (null: none).
    void LoadConfig(const IKRPropertyContainer* config);
    MusicManager& Music() { return m_music; }
    SoundEmitterStateUpdater* StateUpdater() { return m_stateUpdater.get(); }
    const StringToken& GetPendingBackdrop() const { return m_pendingBackdrop; }
    const StringToken& GetMainBackdrop() const { return m_mainBackdrop; }
    bool IsSettingSilent() const { return m_settingSilent; }
    bool IsMusicOnPauseAllowed() const { return m_musicOnPause; }

private:
    void Subscribe();
    void OnBackdropLoading(const StringToken& name, const IKRPropertyContainer* backdrop);
    void OnMainBackdropChange(const StringToken& name, bool isMain);
    void UnloadBackdropSounds(const StringToken& backdrop);
    void OnSettingActivated();
    bool AppFocusDisabled() const;

    SoundPlayerServices m_services;
    MusicManager m_music;
    std::unique_ptr<SoundListenerTracker> m_listener;
    std::unique_ptr<SoundEmitterStateUpdater> m_stateUpdater;
    StringToken m_pendingBackdrop;
    StringToken m_mainBackdrop;
    StringToken m_challengeMusic{"ExhibitChallengeMusic"};
    KRIntrusivePointer<KRPropertyVector> m_settingMusic;
    std::vector<StringToken> m_silentSettings;
    std::vector<int32_t> m_subscribed;
    bool m_settingSilent = false;
    bool m_musicOnPause = false;
};
