/*
 * Sets up the player's saved files: the constructor opens the platform's save storage, wraps the
 * game's saving parts in sections and hands raw pointers to all of them to a user-files root.
 * Start then makes the files, asks for the settings by message and loads the slot index. The
 * destructor undoes the wiring in the reverse direction. Beside it stand an early read of the
 * settings into the configuration and the JPEG codec through which the instance store turns
 * pictures into bytes and back.
 */
#include "boot/progression/UserFilesStep.h"

#include "app/flow/SettingManager.h"
#include "audio/SoundSystem.h"
#include "boot/PlatformServiceFactory.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "progression/editor/EditorSnapshots.h"
#include "progression/tasks/GameTaskManager.h"
#include "progression/userfiles/AnimalFiles.h"
#include "progression/userfiles/JpegEncoder.h"
#include "progression/userfiles/UserFileFormat.h"
#include "progression/userfiles/UserSettingsFile.h"
#include "render/scene/ProceduralTexture.h"
#include "resources/images/PhotoEncoding.h"
#include "world/setting/InstanceDataStore.h"

#include <limits>

void ReadSavedUserSettings(PlatformServiceFactory& platform, StartupConfig& config) {
    // No messages: the file-error dialog does not exist yet.
    const std::unique_ptr<IUserStorage> storage(platform.CreateSaveStorage(nullptr));
    // Without storage or a settings file the configuration keeps the values it came with.
    if (storage == nullptr || !storage->HasFile(UserSettingsFile::kFileName)) {
        return;
    }
    // The service and the settings file borrow the storage by raw pointer; as later locals they
    // are destroyed before it.
    UserFileService files(storage.get());
    UserSettingsFile settings(storage.get(), &files, &config, {});
    settings.Load();
}

// Takes pixels straight from a snapshot image, or reads them back from a texture's device copy.
// The output is cleared first, so every failing path leaves it empty.
bool JpegThumbnailCodec::Encode(KRURefCounted& image, std::vector<uint8_t>& out) {
    out.clear();
    const auto* pixels = dynamic_cast<const ISnapshotImage*>(&image);
    // Declared outside the branch because it holds the reference that keeps the read-back pixels
    // alive until encoding is done.
    KRIntrusivePointer<ISnapshotImage> readBack;
    if (pixels == nullptr) {
        auto* texture = dynamic_cast<ProceduralTexture*>(&image);
        if (texture == nullptr) {
            return false;
        }
        readBack = ReadBackPicture(texture->GetTexture(), texture->GetDesc().width,
                                   texture->GetDesc().height);
        pixels = readBack.Get();
    }
    if (pixels == nullptr) {
        return false;
    }
    FixedWindowSink sink(kMaxBytes);
    JpegEncoder encoder(kQuality);
    const uint32_t written = encoder.Encode(ImageRowReader(*pixels), sink);
    if (written == 0) {
        return false;
    }
    out.assign(sink.GetData(), sink.GetData() + written);
    return true;
}

KRIntrusivePointer<KRURefCounted> JpegThumbnailCodec::Decode(const uint8_t* data, size_t size) {
    // Load takes a 32-bit size. Where size_t is wider, 4294967297 bytes would be cast to 1, so
    // larger sizes are refused.
    if (m_images == nullptr || data == nullptr || size == 0 ||
        size > std::numeric_limits<uint32_t>::max()) {
        return nullptr;
    }
    uint32_t consumed = 0;
    return m_images->Load(data, static_cast<uint32_t>(size), 1, consumed);
}

UserFilesStep::UserFilesStep(const Services& services)
    : messages(services.messages),
      storage(services.platform != nullptr ? services.platform->CreateSaveStorage(services.messages)
                                           : nullptr),
      guids(services.guids), playTime(services.playTime), instances(services.instances),
      economy(services.economy), gameTasks(services.gameTasks), m_store(services.instances) {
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
    // A null pointer, not a section over a null manager, tells the root to keep the saved data:
    // GameTaskSection without a manager would write nothing.
    wiring.gameTasks = services.gameTasks != nullptr ? &gameTasks : nullptr;
    wiring.photoCounter = services.photoCounter;
    wiring.photos = services.photos;
    wiring.zoo = services.zoo;
    wiring.developerMode = &developerMode;
    wiring.snapshots =
        services.instances != nullptr ? &services.instances->GetRecordTable() : nullptr;
    // The store gets a raw pointer to the codec, so the destructor has to take it back.
    if (services.instances != nullptr && services.images != nullptr) {
        thumbnails = std::make_unique<JpegThumbnailCodec>(services.images);
        services.instances->SetThumbnailCodec(thumbnails.get());
        wiring.thumbnails = services.instances;
    }
    wiring.config = services.config;
    if (SoundSystem* sound = services.sound) {
        wiring.volume = [sound](float volume) { sound->SetGlobalVolume(volume); };
    }
    this->root = std::make_unique<UserFilesRoot>(wiring);
}

UserFilesStep::~UserFilesStep() {
    // The root goes first, since it holds pointers to the sections and the storage. The codec is
    // withdrawn only if this step installed one, and before the member that owns it is destroyed.
    root.reset();
    if (m_store != nullptr && thumbnails != nullptr) {
        m_store->SetThumbnailCodec(nullptr);
    }
    storage.reset();
}

std::string UserFilesStep::Start() {
    // A failure here only leaves the save service not ready; the settings message and the index
    // load still follow.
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
