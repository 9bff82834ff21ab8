#include "boot/progression/UserFilesStep.h"

#include "app/flow/SettingManager.h"
#include "audio/SoundSystem.h"
#include "boot/PlatformServiceFactory.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "progression/tasks/GameTaskManager.h"
#include "progression/userfiles/UserFileFormat.h"
#include "progression/userfiles/UserSettingsFile.h"
#include "world/setting/InstanceDataStore.h"

void ReadSavedUserSettings(PlatformServiceFactory& platform, StartupConfig& config) {
    // No messages: the file-error dialog does not exist yet.
    const std::unique_ptr<IUserStorage> storage(platform.CreateSaveStorage(nullptr));
    if (storage == nullptr || !storage->HasFile(UserSettingsFile::kFileName)) {
        return;
    }
    UserFileService files(storage.get());
    UserSettingsFile settings(storage.get(), &files, &config, {});
    settings.Load();
}

UserFilesStep::UserFilesStep(const Services& services)
    : messages(services.messages),
      storage(services.platform != nullptr ? services.platform->CreateSaveStorage(services.messages)
                                           : nullptr),
      guids(services.guids), playTime(services.playTime), instances(services.instances),
      economy(services.economy), gameTasks(services.gameTasks) {
    UserFilesRoot::Services wiring;
    wiring.messages = services.messages;
    wiring.storage = storage.get();
    wiring.schema = services.schema;
    wiring.settings = services.settings;
    wiring.clock = services.clock;
    wiring.guidCounter = &guids;
    wiring.playTime = &playTime;
    wiring.instanceStore = &instances;
    wiring.economy = &economy;
    wiring.gameTasks = services.gameTasks != nullptr ? &gameTasks : nullptr;
    wiring.photoCounter = services.photoCounter;
    wiring.photos = services.photos;
    wiring.zoo = services.zoo;
    wiring.developerMode = &developerMode;
    wiring.snapshots =
        services.instances != nullptr ? &services.instances->GetRecordTable() : nullptr;
    wiring.config = services.config;
    if (SoundSystem* sound = services.sound) {
        wiring.volume = [sound](float volume) { sound->SetGlobalVolume(volume); };
    }
    this->root = std::make_unique<UserFilesRoot>(wiring);
}

UserFilesStep::~UserFilesStep() {
    root.reset();
    storage.reset();
}

std::string UserFilesStep::Start() {
    saves.SetReady(storage != nullptr && storage->EnsureFiles());
    if (messages != nullptr) {
        KRMessage load(MsgType::LoadSavedUserSettings);
        messages->Send(&load);
    }
    root->GetIndex().Load();
    return root->GetIndex().IsSlotEnabled(0) ? "user files: zoo in slot 0"
                                             : "user files: no saved zoo";
}

void GameTaskSection::LoadState(IKRPropertyContainer& map, int32_t fileVersion) {
    if (m_tasks != nullptr) {
        m_tasks->Load(map, fileVersion);
    }
}

void GameTaskSection::SaveState(IKRPropertyContainer& map) {
    if (m_tasks != nullptr) {
        m_tasks->Save(map);
    }
}
