#pragma once

#include "app/flow/SettingInterfaces.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRUListener.h"
#include "progression/economy/FamilyUnlockTracker.h"
#include "progression/userfiles/SaveSections.h"
#include "progression/userfiles/UserFileFormat.h"
#include "progression/userfiles/UserSettingsFile.h"
#include "ui/ISaveSlots.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BinaryPropertyMapFormat;
class BinaryPropertyMapWriter;
class FrameClock;
class IUserStorage;
class InstanceDataStore;
class ISavedThumbnails;
class InstanceRecordTable;
class PropertyKeySchema;
class StartupConfig;

// Pairs a slot's information file with the snapshot file written for it: both carry the same
// value, and the snapshot file is only read beside an information file of its own value.
// Files without one read as 0, so saves made before the stamp pair up as they always did.
class SavePairStamp final : public IBinaryWritableElement, public IBinaryElementHandler {
public:
    static constexpr uint16_t kElementType = 20;
    // The information file's stamp of the photo file that goes with it.
    static constexpr uint16_t kPhotoElementType = 21;

    explicit SavePairStamp(uint16_t type = kElementType) : m_type(type) {}

    void Set(uint64_t value) { m_value = value; }
    // The value written, or the one the last read found.
    uint64_t Get() const { return m_value; }

    bool WriteBody(BinaryStreamWriter& writer) override;
    void Handle(BinaryStreamReader& reader, ElementHandlerRegistry& registry, uint32_t fileVersion,
                uint32_t elementVersion) override;
    uint16_t GetElementType() const override { return m_type; }
    uint32_t GetElementVersion() const override { return 1; }

private:
    uint16_t m_type;
    uint64_t m_value = 0;
};

// The state of every saving part of the game as property-map sections, in registration order.
class SectionSet final : public ISectionDamageSink {
public:
    // Neither is owned.
    SectionSet(BinaryPropertyMapFormat* loader, const BinaryPropertyMapWriter* saver);

    void Add(uint16_t id, ISaveStateTarget* target);
    // A section kept byte for byte for an owner to come.
    void AddKept(KeptSection* section);
    // An element written and read with the sections; neither is owned.
    void AddLent(IBinaryWritableElement* writer, IBinaryElementHandler* handler);

    ElementWriterList& GetWriters() { return m_writers; }
    ElementHandlerRegistry& GetHandlers() { return m_handlers; }
    // Every target as from a file without data: an empty map, file version 0.
    void LoadDefaults();

    void OnDamagedSection(uint16_t sectionId) override;
    void ResetDamage() { m_damaged = false; }
    bool WasDamaged() const { return m_damaged; }

private:
    BinaryPropertyMapFormat* m_loader;
    const BinaryPropertyMapWriter* m_saver;
    ElementWriterList m_writers{true};
    ElementHandlerRegistry m_handlers{true};
    std::vector<ISaveStateTarget*> m_targets;
    std::vector<KeptSection*> m_kept;
    bool m_damaged = false;
};

// One slot as the slot list shows it.
struct SlotSummary {
    KRUnicodeString name{u"None"};
    std::vector<FamilyUnlockState> families;
    bool enabled = false;
};

// "ZooIndex": the zoos' names and families and the slot last played, for the menus.
class SaveSlotIndex final : public ISaveStateTarget {
public:
    static constexpr const char* kFileName = "ZooIndex";
    static constexpr uint32_t kFileSize = 16384;
    static constexpr uint32_t kFileVersion = 8;

    // None is owned; registers the file with the storage.
    SaveSlotIndex(IUserStorage* storage, UserFileService* files, BinaryPropertyMapFormat* loader,
                  const BinaryPropertyMapWriter* saver, ZooRecord* zoo, int32_t slotCount);

    void MarkSlotUsed(int32_t slot);
    void ClearSlot(int32_t slot);
    bool IsSlotEnabled(int32_t slot) const;
    UserFileLoad Load();
    bool Save();
    uint32_t GetFileSize() const { return kFileSize; }
    KRUnicodeString GetSlotName(int32_t slot) const;
    const std::vector<FamilyUnlockState>* GetSlotFamilies(int32_t slot) const;
    int32_t GetCurrentSlot() const { return m_current; }
    int32_t GetSlotCount() const { return static_cast<int32_t>(m_slots.size()); }

    void LoadState(IKRPropertyContainer& map, int32_t fileVersion) override;
    void SaveState(IKRPropertyContainer& map) override;

private:
    bool IsSlot(int32_t slot) const { return slot >= 0 && slot < GetSlotCount(); }

    UserFileService* m_files;
    ZooRecord* m_zoo;
    ElementWriterList m_writers{true};
    ElementHandlerRegistry m_handlers{true};
    int32_t m_current = 0;
    std::vector<SlotSummary> m_slots;
};

// A file of a save slot, named for its slot number.
class SaveSlotFile {
public:
    // The file of slot n is prefix followed by n.
    SaveSlotFile(IUserStorage* storage, const char* prefix, uint32_t size)
        : m_storage(storage), m_prefix(prefix), m_size(size) {}
    virtual ~SaveSlotFile() = default;

    // Names the file for the slot and registers it with the storage.
    virtual void SelectSlot(int32_t slot);
    virtual void SetSlotName(int32_t slot);
    virtual bool Load() = 0;
    virtual bool Save() = 0;
    virtual bool Clear();
    virtual uint32_t GetFileSize() const { return m_size; }
    const std::string& GetName() const { return m_name; }

protected:
    IUserStorage* m_storage;

private:
    std::string m_prefix;
    uint32_t m_size;
    std::string m_name;
};

// "ZooInfo<n>": every section of the slot.
class SlotInfoFile final : public SaveSlotFile {
public:
    static constexpr uint32_t kFileSize = 1032192;
    static constexpr uint32_t kFileVersion = 11;

    // Adds its pair stamp to the sections.
    SlotInfoFile(IUserStorage* storage, UserFileService* files, SectionSet* sections);

    // False, with every section at its defaults, when the file holds no save. A file that is
    // there but does not read whole is kept as "<name>.bad" and the player is told: a section
    // that did not read keeps its state while the others load; elements that do not hold
    // together count as no save.
    bool Load() override;
    bool Save() override;
    // The pair stamp: the one the last load found (0 without a save), or the one to write.
    uint64_t GetStamp() const { return m_stamp.Get(); }
    void SetStamp(uint64_t stamp) { m_stamp.Set(stamp); }
    // The photo file's stamp, written and read once PairPhotoFile was called.
    void PairPhotoFile();
    uint64_t GetPhotoStamp() const { return m_photoStamp.Get(); }
    void SetPhotoStamp(uint64_t stamp) { m_photoStamp.Set(stamp); }
    // Whether the last load found a file that did not read whole.
    bool WasDamaged() const { return m_damaged; }

private:
    UserFileService* m_files;
    SectionSet* m_sections;
    SavePairStamp m_stamp;
    SavePairStamp m_photoStamp{SavePairStamp::kPhotoElementType};
    bool m_photoPaired = false;
    bool m_damaged = false;
};

// The snapshot store's section (element 9, version 2) through a save stream over the element.
class SnapshotStoreElement final : public IBinaryWritableElement, public IBinaryElementHandler {
public:
    explicit SnapshotStoreElement(InstanceRecordTable* table) : m_table(table) {}
    bool WriteBody(BinaryStreamWriter& writer) override;
    void Handle(BinaryStreamReader& reader, ElementHandlerRegistry& registry, uint32_t fileVersion,
                uint32_t elementVersion) override;
    uint16_t GetElementType() const override { return 9; }
    uint32_t GetElementVersion() const override { return 2; }

private:
    InstanceRecordTable* m_table;
};

// The saved animals' thumbnails (element 22, version 1): a count, then per picture its GUID,
// its size and its bytes. Pictures that would not fit the file's room are left out rather
// than cost the save.
class ThumbnailStoreElement final : public IBinaryWritableElement, public IBinaryElementHandler {
public:
    static constexpr uint16_t kElementType = 22;
    // Larger pictures are damage: the game writes at most 4 KiB each.
    static constexpr uint32_t kMaxPictureBytes = 65536;

    explicit ThumbnailStoreElement(ISavedThumbnails* thumbnails) : m_thumbnails(thumbnails) {}
    bool WriteBody(BinaryStreamWriter& writer) override;
    void Handle(BinaryStreamReader& reader, ElementHandlerRegistry& registry, uint32_t fileVersion,
                uint32_t elementVersion) override;
    uint16_t GetElementType() const override { return kElementType; }
    uint32_t GetElementVersion() const override { return 1; }

    // A digest of the pictures the next save would keep.
    uint64_t Digest();

private:
    ISavedThumbnails* m_thumbnails;
};

// A file of a slot written beside the information file: a save writes it to "<name>.new"
// first, and it takes the file's place only once the information file that names its stamp is
// written, so a save cut short between the two leaves the old pair. The file is read only when
// its stamp is the one the information file names.
class PairedSlotFile : public SaveSlotFile {
public:
    PairedSlotFile(IUserStorage* storage, UserFileService* files, const char* prefix, uint32_t size,
                   uint32_t version);

    // The stamp of the pair the zoo was loaded from or last saved as.
    void SetPairStamp(uint64_t stamp) { m_pair = stamp; }
    uint64_t GetPairStamp() const { return m_pair; }
    // The stamp of a "<name>.new" that waits for its information file; 0 when none.
    uint64_t GetStagedStamp() const { return m_staged; }
    // After the information file's write: the waiting file takes its place when the write
    // succeeded, else it goes.
    void FinishStaged(bool infoWritten);
    std::string GetStagedName() const { return GetName() + ".new"; }
    // Removes a waiting file and empties the file.
    bool Clear() override;
    // The information file that names this one did not read whole: this file may pair no more,
    // and the next save would write over it, so a copy of what it holds is kept as
    // "<name>.bad".
    void KeepCopy();

    // The stamp of an image (0 when it has none), and what reading its frame found.
    static uint64_t ReadStamp(MemoryFileBuffer& buffer, UserFileLoad* found = nullptr);

protected:
    // Settles a "<name>.new" left by a save cut short: it takes the file's place when the
    // information file names it, else it goes.
    void SettleStaged();
    // Reads the file through the registry when its stamp is the pair stamp; false when it was
    // not read whole. damaged tells a file that is there but does not read whole (what could be
    // read was); it is then kept as "<name>.bad".
    bool LoadMatching(ElementHandlerRegistry& registry, bool* damaged = nullptr);
    // Writes the payload to "<name>.new" under a fresh stamp.
    void Stage(IBinaryWritableElement& payload);
    // Called once the staged file took the file's place.
    virtual void OnCommitted() {}

    UserFileService* m_files;
    // The stamp written into the file, first in its container.
    SavePairStamp m_stamp;

private:
    uint64_t NextStamp();

    uint32_t m_version;
    uint64_t m_pair = 0;
    uint64_t m_staged = 0;
    uint64_t m_lastStamp = 0;
};

// "ZooThmb<n>": the setting's stored entity records, paired with the information file.
class SlotSnapshotFile final : public PairedSlotFile {
public:
    static constexpr uint32_t kFileSize = 1310720;
    static constexpr uint32_t kFileVersion = 1;

    // The table may be null (nothing is stored); so may the thumbnails (no pictures are kept).
    SlotSnapshotFile(IUserStorage* storage, UserFileService* files, InstanceRecordTable* table,
                     ISavedThumbnails* thumbnails = nullptr);

    // Whether the records or the pictures to keep changed since the file was read or written.
    bool HasContent();
    // Settles a waiting "<name>.new", then reads the file when it pairs.
    bool Load() override;
    // Writes "<name>.new" when the table holds changes; answers whether the table had any.
    bool Save() override;
    bool Clear() override;

private:
    void OnCommitted() override { m_pictures = m_stagedPictures; }

    InstanceRecordTable* m_table;
    SnapshotStoreElement m_element;
    ThumbnailStoreElement m_thumbnails;
    ElementWriterList m_writers{false};
    ContainerHandler m_container;
    ElementHandlerRegistry m_handlers{false};
    // The records alone, for the save's merge: the pictures are read once, with the slot.
    ElementHandlerRegistry m_recordHandlers{false};
    bool m_keepsPictures = false;
    uint64_t m_pictures = 0;
    uint64_t m_stagedPictures = 0;
};

// "ZooPhoto<n>": the photo camera's photographs, paired with the information file.
class SlotPhotoFile final : public PairedSlotFile {
public:
    // Registers nothing (SelectSlot does); the album starts empty, with nothing to write.
    SlotPhotoFile(IUserStorage* storage, UserFileService* files, IPhotoSaveElements* album);

    // Whether the album differs from the file: it is written with the next save.
    bool HasContent();
    // Settles a waiting "<name>.new" and reads the album back when the file pairs; the album
    // is empty otherwise. A file that is there but does not read whole is kept as "<name>.bad"
    // and the player is told; the album keeps the photographs that read, the zoo loads all the
    // same, and the next save writes the album.
    bool Load() override;
    // The album without a file: a zoo started afresh.
    void Forget();
    // Writes "<name>.new" when the album changed; answers whether it had.
    bool Save() override;
    bool Clear() override;

private:
    // The container: the stamp, then the photographs.
    class Payload final : public IBinaryWritableElement {
    public:
        explicit Payload(SlotPhotoFile& file) : m_file(file) {}
        bool WriteBody(BinaryStreamWriter& writer) override;
        uint16_t GetElementType() const override { return kContainerElementType; }
        uint32_t GetElementVersion() const override { return 1; }

    private:
        SlotPhotoFile& m_file;
    };

    void OnCommitted() override;

    IPhotoSaveElements* m_album;
    Payload m_payload{*this};
    bool m_known = false;
    uint64_t m_digest = 0;
    uint64_t m_stagedDigest = 0;
};

// The slots and their files.
class SaveSlotSet {
public:
    // photos may be null (no photo file).
    SaveSlotSet(int32_t slotCount, SaveSlotIndex* index, SlotInfoFile* info,
                SlotSnapshotFile* snapshots, SlotPhotoFile* photos = nullptr);

    void Select(int32_t slot);
    bool IsEmpty() const;
    bool Load();
    void Clear();
    // saved snapshots, or keep false, write the index and the information file.
    void Save(bool keep);
    // Everything now, whatever has changed.
    void SaveNow();

    int32_t GetCurrentSlot() const { return m_current; }
    int32_t GetSlotCount() const { return m_count; }
    SaveSlotIndex& GetIndex() { return *m_index; }
    // Set while a save is owed; cleared by every save.
    bool pendingSaveMark = false;

private:
    // The information file, last: it names the snapshot and photo files that go with it.
    void WriteInfo();
    // Whether the photo file has anything to write; stages it when so.
    bool SavePhotos();

    int32_t m_count;
    int32_t m_current = 0;
    SaveSlotIndex* m_index;
    SlotInfoFile* m_info;
    SlotSnapshotFile* m_snapshots;
    SlotPhotoFile* m_photos;
};

// When a save may be left out: a time-limited save within a minute of the last one, unless
// it was asked for.
class SaveTimer {
public:
    static constexpr float kHoldSeconds = 60.0f;

    // The clock may be null (it reads 0).
    explicit SaveTimer(const FrameClock* clock) : m_clock(clock) {}

    bool ShouldKeep(bool timeLimited) const;
    void Force() { m_forced = true; }
    bool IsForced() const { return m_forced; }
    // The save is done: the time is taken and the force flag goes.
    void MarkSaved();
    float Now() const;

private:
    const FrameClock* m_clock;
    float m_lastSave = -kHoldSeconds;
    bool m_forced = false;
};

// The menus' view of the slots.
class SaveSlotMenu final : public ISaveSlotService, public IZooSlotSelection {
public:
    // zoo may be null (no zoo has a family).
    explicit SaveSlotMenu(SaveSlotSet* slots, ZooRecord* zoo = nullptr)
        : m_slots(slots), m_zoo(zoo) {}
    void Refresh() override;
    int32_t GetLastUsedSlot() const override;
    KRUnicodeString GetSlotDisplayName(int32_t index) const override;
    bool SlotHasData(int32_t index) const override;
    int32_t GetSlotCount() const override { return m_slots->GetSlotCount(); }
    int32_t GetCurrentSlot() const override { return m_slots->GetCurrentSlot(); }
    void SelectSlot(int32_t index) override;
    bool IsCurrentSlotEmpty() const override { return m_slots->IsEmpty(); }
    bool LoadCurrentSlot() override { return m_slots->Load(); }
    void DeleteCurrentSlot() override { m_slots->Clear(); }
    // A family unlocked in the zoo's family states.
    bool CurrentZooHasFamily() const override;

private:
    SaveSlotSet* m_slots;
    ZooRecord* m_zoo;
    bool m_refreshed = false;
};

// Every user file of the player and the parts that save into them. Saves when the setting
// manager leaves a setting; hears "ForceSaveGame" and "LoadSavedUserSettings".
class UserFilesRoot final : public ISaveHandler, public KRUListener {
public:
    struct Services {
        KRMessageManager* messages = nullptr;
        IUserStorage* storage = nullptr;
        // Types the sections' keys; must outlive the root.
        const PropertyKeySchema* schema = nullptr;
        // Null: the root is not registered as the save handler.
        ISettingManager* settings = nullptr;
        const FrameClock* clock = nullptr;
        // The sections' targets in their file order; a null one stands in (kept byte for byte).
        ISaveStateTarget* guidCounter = nullptr;
        ISaveStateTarget* playTime = nullptr;
        ISaveStateTarget* instanceStore = nullptr;
        ISaveStateTarget* economy = nullptr;
        ISaveStateTarget* gameTasks = nullptr;
        ISaveStateTarget* photoCounter = nullptr;
        ZooRecord* zoo = nullptr;
        ISaveStateTarget* developerMode = nullptr;
        // The snapshot store; null keeps none.
        InstanceRecordTable* snapshots = nullptr;
        // The saved animals' pictures, kept in the snapshot file; null keeps none.
        ISavedThumbnails* thumbnails = nullptr;
        // The photo camera's photographs; null keeps no photo file.
        IPhotoSaveElements* photos = nullptr;
        StartupConfig* config = nullptr;
        UserSettingsFile::VolumeSink volume;
    };

    explicit UserFilesRoot(const Services& services);
    ~UserFilesRoot() override;

    void Save(bool saveOnExit, KRIntrusivePointer<IKRPropertyContainer> nextSetting) override;
    bool WillSave(bool saveOnExit) override;
    void OnMessage(KRMessage* message) override;

    SaveSlotSet& GetSlots() { return *m_slots; }
    SaveSlotIndex& GetIndex() { return *m_index; }
    SlotInfoFile& GetInfoFile() { return *m_info; }
    SlotSnapshotFile& GetSnapshotFile() { return *m_snapshotFile; }
    // Null without the photo camera's photographs.
    SlotPhotoFile* GetPhotoFile() { return m_photoFile.get(); }
    UserSettingsFile& GetSettings() { return *m_settings; }
    SaveSlotMenu& GetMenu() { return *m_menu; }
    SaveTimer& GetTimer() { return *m_timer; }
    UserFileService& GetFiles() { return *m_files; }
    // The sections that stand in for owners to come, by name.
    std::vector<std::string> StandInNames() const;

private:
    Services m_services;
    std::unique_ptr<BinaryPropertyMapFormat> m_loader;
    std::unique_ptr<BinaryPropertyMapWriter> m_saver;
    std::vector<std::unique_ptr<KeptSection>> m_standIns;
    std::unique_ptr<SectionSet> m_sections;
    std::unique_ptr<UserFileService> m_files;
    std::unique_ptr<SaveSlotIndex> m_index;
    std::unique_ptr<SlotInfoFile> m_info;
    std::unique_ptr<SlotSnapshotFile> m_snapshotFile;
    std::unique_ptr<SlotPhotoFile> m_photoFile;
    std::unique_ptr<UserSettingsFile> m_settings;
    std::unique_ptr<SaveSlotSet> m_slots;
    std::unique_ptr<SaveTimer> m_timer;
    std::unique_ptr<SaveSlotMenu> m_menu;
};
