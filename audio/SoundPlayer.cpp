/*
 * Turns game messages into calls on the sound system and ties a backdrop's sounds to its coming
 * and going. A loading backdrop files its bank packages and emitters under its name; becoming the
 * main one loads the packages, and "SoundBanksPrecached" then turns its emitter group on. A
 * backdrop that stops being main is at first just noted, and is unloaded by the next Update or the
 * arrival of another one, unless it becomes main again before that. Music packages follow the
 * setting and challenge messages.
 */
#include "audio/SoundPlayer.h"

#include "app/flow/BackdropLoadingMessage.h"
#include "audio/SoundBankPackageTable.h"
#include "audio/SoundDataAccess.h"
#include "audio/SoundEmitterManager.h"
#include "audio/SoundEmitterStateUpdater.h"
#include "audio/SoundSystem.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceHandle.h"

#include <algorithm>

namespace {

constexpr int32_t kPlayerConfigType = 21;

const IKRPropertyContainer* PayloadOf(KRMessage* message) {
    const auto* withMap = dynamic_cast<const KRPropertyMapMessage*>(message);
    return withMap != nullptr ? withMap->GetPayload() : nullptr;
}

} // namespace

void SoundListenerTracker::Update() {
    if (m_camera == nullptr || m_system == nullptr) {
        return;
    }
    Vector3 eye;
    Vector3 front;
    Vector3 top;
    // With no answer from the camera the system keeps its last listener, which the occlusion rays
    // also start from.
    if (!m_camera->GetListener(eye, front, top)) {
        return;
    }
    m_system->SetListenerPosition(eye);
    m_system->SetListenerOrientation(front, top);
}

SoundPlayer::SoundPlayer(const SoundPlayerServices& services)
    : KRUListener(services.messages), m_services(services),
      m_music(services.messages, services.resources, services.system) {
    if (m_services.resources != nullptr) {
        ResourceHandle config;
        m_services.resources->Lookup(config,
                                     UnicodeStringToken(u"Config/Sound/SoundPlayerConfig.xml"),
                                     true, kPlayerConfigType, nullptr);
        LoadConfig(config.AsPropertyContainer());
    }
    m_listener = std::make_unique<SoundListenerTracker>(m_services.camera, m_services.system);
    m_stateUpdater = std::make_unique<SoundEmitterStateUpdater>(
        m_services.messages, m_services.system, m_services.emitters);
    // Last, so that no message reaches a half-built player; OnBackdropLoading needs the silent
    // names that LoadConfig has read.
    Subscribe();
}

SoundPlayer::~SoundPlayer() {
    Shutdown();
}

// Replaces the earlier list: a missing config or list leaves it empty, and then no backdrop counts
// as silent. Entries that hold no token are skipped.
void SoundPlayer::LoadConfig(const IKRPropertyContainer* config) {
    m_silentSettings.clear();
    if (config == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> list = sound_data::List(*config, "SoundSilentSettingList");
    for (int32_t i = 0; list && i < list->Count(); ++i) {
        if (const StringToken* name = sound_data::TokenIn(list->HolderAt(i))) {
            m_silentSettings.push_back(*name);
        }
    }
}

// Each type is noted as it is subscribed, so Shutdown takes back exactly these. A new type needs
// an entry here and a branch in OnMessage.
void SoundPlayer::Subscribe() {
    if (m_services.messages == nullptr) {
        return;
    }
    const int32_t types[] = {
        MsgType::PlayUISound,
        MsgType::Pause,
        MsgType::UnPause,
        MsgType::LostAppFocus,
        MsgType::GainedAppFocus,
        MsgType::AllowMusicOnNextPause,
        MsgType::InventoryScreenActivated,
        MsgType::ToggleMuteMusic,
        MsgType::TriggerGlobalSoundEvent,
        MsgType::SetGlobalSoundProperty,
        MsgType::FadeOffSoundBeforeLoad,
        MsgType::PhotoTaken,
        MsgType::StartChallengeTask,
        MsgType::ChallengeCountdownComplete,
        MsgType::RestartChallengeTask,
        MsgType::ChallengeTimeOut,
        MsgType::QuitChallengeTask,
        MsgType::ChallengeComplete,
        MsgType::LoadingNewBackdropThroughPropertyMap,
        MsgType::MainBackdropChange,
        MsgType::SoundBanksPrecached,
        MsgType::SettingActivated,
        MsgType::SettingDeactivated,
    };
    for (const int32_t type : types) {
        m_services.messages->Subscribe(type, this);
        m_subscribed.push_back(type);
    }
}

// Can run more than once, as the destructor calls it again: the pointers are then null and the
// list is empty. Update skips the listener and the emitter state afterwards. The message manager
// has to be alive here.
void SoundPlayer::Shutdown() {
    m_stateUpdater.reset();
    m_listener.reset();
    if (m_services.messages != nullptr) {
        for (const int32_t type : m_subscribed) {
            m_services.messages->Unsubscribe(type, this);
        }
    }
    m_subscribed.clear();
}

bool SoundPlayer::AppFocusDisabled() const {
    return m_services.appFocusDisabled && m_services.appFocusDisabled();
}

void SoundPlayer::Update() {
    // The unload comes before Tick, which would otherwise visit emitters about to be deleted, and
    // the listener moves before Tick so that the occlusion rays start from this frame's position.
    if (!m_pendingBackdrop.IsEmpty()) {
        UnloadBackdropSounds(m_pendingBackdrop);
        m_pendingBackdrop = StringToken();
    }
    if (m_listener != nullptr) {
        m_listener->Update();
    }
    const float dt = m_services.clock != nullptr ? m_services.clock->GetDeltaTime() : 0.0f;
    if (m_stateUpdater != nullptr) {
        m_stateUpdater->Tick(dt);
    }
    m_music.Tick(dt);
}

void SoundPlayer::OnMessage(KRMessage* message) {
    SoundSystem* system = m_services.system;
    // The handlers called from here use the system without a test of their own, so this check has
    // to stay ahead of them.
    if (message == nullptr || system == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::PlayUISound) {
        if (const auto* named = dynamic_cast<const StringTokenMessage*>(message)) {
            system->PostGlobalEvent(named->GetValue(), false);
        }
    } else if (type == MsgType::Pause) {
        // Returning here leaves m_musicOnPause as it was, so an ignored pause does not use up the
        // permission for music.
        if (AppFocusDisabled()) {
            return;
        }
        if (!m_musicOnPause) {
            system->PauseAll(true);
        } else {
            system->PostGlobalSoundEvent(StringToken("PauseAllSoundsExceptUIAndMusic"));
        }
        // The permission holds for one pause: after "AllowMusicOnNextPause" the first pause posts
        // the event, the second calls PauseAll.
        m_musicOnPause = false;
    } else if (type == MsgType::UnPause) {
        if (!AppFocusDisabled()) {
            system->PauseAll(false);
        }
    } else if (type == MsgType::LostAppFocus) {
        if (!AppFocusDisabled()) {
            system->MuteAll(true);
        }
    } else if (type == MsgType::GainedAppFocus) {
        if (!AppFocusDisabled()) {
            system->MuteAll(false);
        }
    } else if (type == MsgType::AllowMusicOnNextPause ||
               type == MsgType::InventoryScreenActivated) {
        m_musicOnPause = true;
    } else if (type == MsgType::ToggleMuteMusic) {
        system->MuteMusic(!system->IsMusicMuted());
    } else if (type == MsgType::TriggerGlobalSoundEvent) {
        if (const IKRPropertyContainer* payload = PayloadOf(message)) {
            const StringToken name = sound_data::Token(*payload, "SoundGlobalEventName");
            const StringToken value = sound_data::Token(*payload, "SoundGlobalEventValue");
            if (!name.IsEmpty() && !value.IsEmpty()) {
                system->SetState(name, value);
            }
        }
    } else if (type == MsgType::SetGlobalSoundProperty) {
        if (const IKRPropertyContainer* payload = PayloadOf(message)) {
            const StringToken name = sound_data::Token(*payload, "SoundGlobalEventName");
            const float* value = sound_data::Float(*payload, "SoundGlobalPropertyValue");
            if (!name.IsEmpty()) {
                // Unlike the state above, which needs both name and value, a property without a
                // value is set to 0.
                system->SetGlobalRTPC(name, value != nullptr ? *value : 0.0f);
            }
        }
    } else if (type == MsgType::FadeOffSoundBeforeLoad) {
        system->FadeOffSoundsBeforeLoad();
        system->PostGlobalEvent(StringToken("Play_Music_LoadScreen"), false);
    } else if (type == MsgType::PhotoTaken) {
        system->PostGlobalEvent(StringToken("Play_Tool_Camera_TakePhoto"), false);
    } else if (type == MsgType::StartChallengeTask) {
        system->PostGlobalSoundEvent(StringToken("MuteSoundRockMusic"));
    } else if (type == MsgType::ChallengeCountdownComplete) {
        system->PostGlobalSoundEvent(StringToken("UnmuteSoundRockMusic"));
        m_music.ActivatePackage(m_challengeMusic);
    } else if (type == MsgType::RestartChallengeTask || type == MsgType::ChallengeTimeOut ||
               type == MsgType::QuitChallengeTask || type == MsgType::ChallengeComplete) {
        m_music.DeactivatePackage(m_challengeMusic);
    } else if (type == MsgType::LoadingNewBackdropThroughPropertyMap) {
        if (const auto* loading = dynamic_cast<const BackdropLoadingMessage*>(message)) {
            OnBackdropLoading(loading->GetName(), loading->GetPayload());
        }
    } else if (type == MsgType::MainBackdropChange) {
        if (const auto* change = dynamic_cast<const NameFlagMessage*>(message)) {
            OnMainBackdropChange(change->GetName(), change->GetFlag());
        }
    } else if (type == MsgType::SoundBanksPrecached) {
        // The banks are in, so the main backdrop's emitters can be turned on. Clearing the name
        // makes this happen once per change: a later precache finds it empty and does nothing.
        if (!m_mainBackdrop.IsEmpty() && m_services.emitters != nullptr) {
            m_services.emitters->SetGroupActive(m_mainBackdrop, true);
            m_mainBackdrop = StringToken();
        }
    } else if (type == MsgType::SettingActivated) {
        OnSettingActivated();
    } else if (type == MsgType::SettingDeactivated) {
        m_music.Reset();
        m_settingMusic = KRIntrusivePointer<KRPropertyVector>();
    }
}

void SoundPlayer::OnBackdropLoading(const StringToken& name, const IKRPropertyContainer* backdrop) {
    if (std::find(m_silentSettings.begin(), m_silentSettings.end(), name) !=
        m_silentSettings.end()) {
        // Just noted here; the silence itself begins in OnSettingActivated. Returning now means no
        // packages or emitters are filed for this backdrop.
        m_settingSilent = true;
        return;
    }
    SoundSystem* system = m_services.system;
    system->SetSilent(false);
    m_settingSilent = false;
    if (backdrop == nullptr) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> sound = sound_data::Map(*backdrop, "Sound");
    if (!sound) {
        return;
    }
    // Blocked music counts as waiting in OnMainBackdropChange, so a backdrop with "Sound" but no
    // emitters can still get its "SoundBanksPrecached" from there.
    m_music.Block();
    if (SoundBankPackageTable* packages = system->GetBankPackageTable()) {
        KRIntrusivePointer<KRPropertyVector> sets = sound_data::List(*sound, "SoundSets");
        for (int32_t i = 0; sets && i < sets->Count(); ++i) {
            if (const StringToken* alias = sound_data::TokenIn(sets->HolderAt(i))) {
                packages->Add(name, *alias);
            }
        }
    }
    KRIntrusivePointer<KRPropertyVector> emitters = sound_data::List(*sound, "Emitters");
    for (int32_t i = 0; emitters && m_services.factory != nullptr && i < emitters->Count(); ++i) {
        const IKRPropertyContainer* description = sound_data::MapIn(emitters->HolderAt(i));
        SoundEmitter* emitter =
            m_services.factory->Create(description, system, m_services.emitters, m_services.ids);
        if (emitter == nullptr) {
            continue;
        }
        // AddEmitter takes ownership and files the emitter under the backdrop's name, which lets
        // UnloadBackdropSounds drop the whole group at once. Without a manager nobody would own
        // it, so it is deleted.
        if (m_services.emitters != nullptr) {
            m_services.emitters->AddEmitter(emitter, name);
        } else {
            delete emitter;
        }
    }
}

// A leaving backdrop is marked pending, an arriving one settles it. "A" leaving and "B" arriving
// before the next Update unloads "A" at once and loads "B". "A" leaving and "A" arriving again
// matches the pending name, so nothing is unloaded or loaded and its sounds stay.
void SoundPlayer::OnMainBackdropChange(const StringToken& name, bool isMain) {
    if (!isMain) {
        if (name != m_pendingBackdrop) {
            m_pendingBackdrop = name;
        }
        return;
    }
    if (name != m_pendingBackdrop) {
        if (!m_pendingBackdrop.IsEmpty()) {
            UnloadBackdropSounds(m_pendingBackdrop);
        }
        SoundBankPackageTable* packages = m_services.system->GetBankPackageTable();
        if (packages != nullptr) {
            packages->Load(name);
        }
        // Set before the message below goes out, since our own handler reads it to pick the group.
        m_mainBackdrop = name;
        // With no sound set of its own and no precache under way, no "SoundBanksPrecached"
        // would ever come for emitters or music that wait for it: its banks are in already.
        const std::vector<StringToken>* sets = packages != nullptr ? packages->Find(name) : nullptr;
        const auto* group =
            m_services.emitters != nullptr ? m_services.emitters->GetGroup(name) : nullptr;
        const bool waiting = m_music.IsBlocked() || (group != nullptr && !group->empty());
        // Two emitters and no sound sets, with no precache running, send the message at once. With
        // a set on file, or a precache under way, the message is left to come from there.
        if (waiting && (sets == nullptr || sets->empty()) &&
            m_services.system->IsPrecacheComplete() && m_services.messages != nullptr) {
            KRMessage precached(MsgType::SoundBanksPrecached);
            m_services.messages->Send(&precached);
        }
    }
    m_pendingBackdrop = StringToken();
}

// Emitters are turned off first, while their packages are still filed, and deleted last. A name
// without a group passes through both group calls without effect.
void SoundPlayer::UnloadBackdropSounds(const StringToken& backdrop) {
    if (m_services.emitters != nullptr) {
        m_services.emitters->SetGroupActive(backdrop, false);
    }
    if (SoundBankPackageTable* packages = m_services.system->GetBankPackageTable()) {
        packages->Remove(backdrop);
    }
    if (m_services.emitters != nullptr) {
        m_services.emitters->DeleteGroup(backdrop);
    }
}

void SoundPlayer::OnSettingActivated() {
    SoundSystem* system = m_services.system;
    system->PostGlobalEvent(StringToken("Stop_Music_LoadScreen"), false);
    IKRPropertyContainer* setting =
        m_services.setting != nullptr ? m_services.setting->GetCurrentSettingMap() : nullptr;
    if (setting != nullptr) {
        m_settingMusic = sound_data::List(*setting, "MusicPackageNameList");
        for (int32_t i = 0; m_settingMusic && i < m_settingMusic->Count(); ++i) {
            if (const StringToken* package = sound_data::TokenIn(m_settingMusic->HolderAt(i))) {
                m_music.ActivatePackage(*package);
            }
        }
    }
    // Last, after the load screen music has been told to stop. The flag stays set, so a further
    // activation silences again until a backdrop that is not on the silent list loads.
    if (m_settingSilent) {
        system->SetSilent(true);
    }
}
