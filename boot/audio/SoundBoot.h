#pragma once

#include "app/IKRUpdatable.h"
#include "app/flow/SettingServices.h"
#include "audio/SoundSystem.h"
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
