/*
 * Builds the game's sound layers at start-up and connects them to the current camera, setting and
 * entities. SoundSystemStep creates the sound system in its constructor, but the system is
 * initialised only when Start runs. The emitter, collision and player steps each own one manager
 * or player, built in the constructor and driven by Update. The collision and player steps pass
 * themselves to what they own, so entity, listener and setting lookups come back through them.
 */
#include "boot/audio/SoundBoot.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "audio/SoundEmitterManager.h"
#include "audio/wwise/WwiseSoundSystem.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/RenderCamera.h"

SoundSystemStep::SoundSystemStep(bool noSound, KRMessageManager* messages, FrameClock* clock,
                                 ResourceDatabase* resources)
    : m_noSound(noSound) {
    m_system = CreateSoundSystemFactory(noSound, messages, clock)->Create(resources);
}

bool SoundSystemStep::Start(ResourceDatabase* resources, CompositeFileSystem* files, void* window) {
    if (m_noSound) {
        // Init's result is not consulted here: no sound was asked for, so the step counts as
        // started either way.
        m_system->Init(resources, files, window);
        m_status = "sound: off (loadWithNoSound)";
        return true;
    }
    // Null when the factory made another kind of system; the texts below then fall back to
    // "unknown step" and "none".
    auto* kit = dynamic_cast<WwiseSoundSystem*>(m_system.get());
    const bool started = m_system->Init(resources, files, window);
    if (!started) {
        // Sound stays off; the game runs on.
        m_system->SetSilent(true);
        m_status = std::string("sound: could not start (") +
                   (kit != nullptr && kit->FailedInitStep() != nullptr ? kit->FailedInitStep()
                                                                       : "unknown step") +
                   "), running silent";
        return false;
    }
    const std::string output = kit != nullptr ? kit->DescribeOutput() : "none";
    const std::string silentBecause = "silent: ";
    if (output == "silent" || output == "none") {
        m_status = "sound: no audio device, running silent";
    } else if (output.compare(0, silentBecause.size(), silentBecause) == 0) {
        // Cuts the 8 characters of "silent: ", so an output of "silent: X" becomes "sound: X,
        // running silent".
        m_status = "sound: " + output.substr(silentBecause.size()) + ", running silent";
    } else {
        m_status = "sound: " + output;
    }
    return true;
}

void SoundSystemStep::Terminate() {
    // The destructor calls this as well as the teardown; the flag keeps Term from running twice.
    if (!m_terminated) {
        m_terminated = true;
        m_system->Term();
    }
}

SoundEmitterStep::SoundEmitterStep(SoundSystem* system, KRMessageManager* messages, IIdSource* ids,
                                   SoundEmitterFactory* factory, const FrameClock* clock)
    : m_manager(std::make_unique<SoundEmitterManager>(system, messages, ids, factory, clock)),
      m_effectSounds(messages) {
    m_services.messages = messages;
    m_services.factory = factory;
    m_services.system = system;
    m_services.emitters = m_manager.get();
    m_services.ids = ids;
}

SoundEmitterStep::~SoundEmitterStep() = default;

void SoundEmitterStep::Update() {
    m_manager->Update();
}

IAttachmentFactory* SoundEmitterStep::CreateSoundFactory(AttachmentManager* manager) {
    // The caller gets a bare pointer that this step does not track. The factory is given the
    // address of m_registry, so this step has to outlive it.
    return new SoundAttachmentFactory(m_services, manager, &m_registry);
}

// m_entities is declared before m_manager, so it is already set when this object goes to the
// manager as its entity lookup.
CollisionSoundStep::CollisionSoundStep(KRMessageManager* messages, SoundSystem* system,
                                       SoundEmitterManager* emitters, IEntityResolver* entities,
                                       const FrameClock* clock)
    : m_entities(entities),
      m_manager(std::make_unique<CollisionSoundManager>(messages, system, emitters, this, clock)) {}

CollisionSoundStep::~CollisionSoundStep() = default;

void CollisionSoundStep::Update() {
    m_manager->Update();
}

EntityHandle CollisionSoundStep::FindEntity(uint32_t guid) {
    EntityHandle handle;
    if (m_entities == nullptr || guid == 0) {
        return handle;
    }
    handle.Assign(guid, m_entities);
    // A guid that resolves to nothing yields an empty handle, not one still carrying the guid.
    return handle.Get() != nullptr ? handle : EntityHandle();
}

SoundPlayerStep::SoundPlayerStep(const SoundPlayerServices& services, ActiveCameraHolder* cameras,
                                 SettingManager* const* settings)
    : m_cameras(cameras), m_settings(settings) {
    // Works on a copy, so the caller's services stay as they were while camera and setting are
    // pointed at this step.
    SoundPlayerServices own = services;
    own.camera = this;
    own.setting = this;
    m_player = std::make_unique<SoundPlayer>(own);
}

SoundPlayerStep::~SoundPlayerStep() = default;

void SoundPlayerStep::Update() {
    m_player->Update();
}

void SoundPlayerStep::Stop() {
    m_player->Shutdown();
}

bool SoundPlayerStep::GetListener(Vector3& eye, Vector3& front, Vector3& top) {
    RenderCamera* camera = m_cameras != nullptr ? m_cameras->GetCurrentCamera() : nullptr;
    if (camera == nullptr) {
        // The three outputs are left untouched when there is no camera, so they may be read only
        // after true.
        return false;
    }
    eye = camera->GetEye();
    front = camera->GetDirection();
    top = camera->GetUp();
    return true;
}

IKRPropertyContainer* SoundPlayerStep::GetCurrentSettingMap() {
    // The manager is reached through a pointer to a pointer, read anew on each call, so one
    // created or replaced later is picked up.
    SettingManager* settings = m_settings != nullptr ? *m_settings : nullptr;
    SettingContent* content = settings != nullptr ? settings->GetSettingContent() : nullptr;
    return content != nullptr ? content->GetSettingMap() : nullptr;
}
