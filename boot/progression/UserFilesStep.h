#pragma once

#include "app/services/SettingServices.h"
#include "progression/userfiles/SaveSections.h"
#include "progression/userfiles/SaveSlots.h"
#include "progression/userfiles/UserStorage.h"
#include "world/setting/ThumbnailRepository.h"

#include <memory>
#include <string>

class AnimalFamilyCatalog;
class FrameClock;
class GameTaskManager;
class IAnimalImageReader;
class IdGenerator;
class InstanceDataStore;
class KRMessageManager;
class PlatformServiceFactory;
class PlayTimeTracker;
class PropertyKeySchema;
class SettingManager;
class SoundSystem;
class StartupConfig;
class TokenEconomy;

// Bootstrap step "FamilyValueMember": the zoo's name and the families' unlock states as one
// saved record.
struct ZooRecordStep {
    explicit ZooRecordStep(AnimalFamilyCatalog* catalog) : record(catalog) {}
    ZooRecord record;
};

// The game-task manager's save section.
class GameTaskSection final : public ISaveStateTarget {
public:
    explicit GameTaskSection(GameTaskManager* tasks) : m_tasks(tasks) {}
    void LoadState(IKRPropertyContainer& map, int32_t fileVersion) override;
    void SaveState(IKRPropertyContainer& map) override;

private:
    GameTaskManager* m_tasks;
};

// The player's saved language and volume, read into the configuration before anything picks
// texts or packages by language. Quiet: the user-files root reads the file again with the rest
// of the player's files and reports what fails.
void ReadSavedUserSettings(PlatformServiceFactory& platform, StartupConfig& config);

// The saved animals' pictures as the snapshot file keeps them: JPEG, each within 4 KiB.
class JpegThumbnailCodec final : public IThumbnailCodec {
public:
    static constexpr int32_t kQuality = 70;
    static constexpr uint32_t kMaxBytes = 4096;

    // Not owned; null decodes nothing.
    explicit JpegThumbnailCodec(IAnimalImageReader* images) : m_images(images) {}
    // A rendered or decoded texture (its pixels read back) or a captured picture.
    bool Encode(KRURefCounted& image, std::vector<uint8_t>& out) override;
    KRIntrusivePointer<KRURefCounted> Decode(const uint8_t* data, size_t size) override;

private:
    IAnimalImageReader* m_images;
};

// The save service the story listener asks: ready once the player's files are in place, so
// that a story moved on by a prepared save has somewhere to save to.
class UserFilesSaveService final : public ISaveService {
public:
    bool IsReady() override { return m_ready; }
    void SetReady(bool ready) { m_ready = ready; }

private:
    bool m_ready = false;
};

// Bootstrap step "UserSettingsRoot": the player's storage, the saving parts' sections and the
// user-files root over them.
struct UserFilesStep {
    struct Services {
        KRMessageManager* messages = nullptr;
        PlatformServiceFactory* platform = nullptr;
        const PropertyKeySchema* schema = nullptr;
        SettingManager* settings = nullptr;
        const FrameClock* clock = nullptr;
        IdGenerator* guids = nullptr;
        PlayTimeTracker* playTime = nullptr;
        InstanceDataStore* instances = nullptr;
        TokenEconomy* economy = nullptr;
        // The game-task manager, whose section the slots save; null: its section is kept as
        // it was read.
        GameTaskManager* gameTasks = nullptr;
        ZooRecord* zoo = nullptr;
        StartupConfig* config = nullptr;
        SoundSystem* sound = nullptr;
        // The photo album's count (section 14); null keeps the section as it was read.
        ISaveStateTarget* photoCounter = nullptr;
        // The photo camera's photographs, kept in the slot's photo file; null keeps none.
        IPhotoSaveElements* photos = nullptr;
        // Decodes the saved animals' pictures; null keeps none.
        IAnimalImageReader* images = nullptr;
    };

    explicit UserFilesStep(const Services& services);
    ~UserFilesStep();

    // Once the new game is set up: creates the missing files, loads the saved settings and
    // reads the slot list; answers the start-up log's line. The save service is ready when
    // every file could be made.
    std::string Start();

    KRMessageManager* messages;
    std::unique_ptr<IUserStorage> storage;
    IdCounterSection guids;
    PlayTimeSection playTime;
    InstanceStoreSection instances;
    EconomySection economy;
    DeveloperModeFlag developerMode;
    GameTaskSection gameTasks;
    std::unique_ptr<JpegThumbnailCodec> thumbnails;
    std::unique_ptr<UserFilesRoot> root;
    UserFilesSaveService saves;

private:
    InstanceDataStore* m_store;
};
