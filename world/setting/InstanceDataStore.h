#pragma once

#include "app/flow/SettingServices.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "world/IEntityInstanceStore.h"
#include "world/build/BuildOptionList.h"
#include "world/setting/InstanceRecordTable.h"
#include "world/setting/ThumbnailRepository.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

class IBuildRecord;
class IBuildRecordSet;
class IBuildRecordSetFactory;
class IByteBufferPool;
class IEntityCollection;
class IEntityResolver;
class IEntityVisitor;
class IIdSource;
class IKRPropertyContainer;
class ISaveStream;
class ISettingResources;
class KRMessageManager;
class KRPropertyVector;
class PropertyMapFactory;

// The store's thumbnail side: the images of entity instances, by GUID.
class IInstanceThumbnails {
public:
    virtual ~IInstanceThumbnails() = default;
    virtual KRIntrusivePointer<KRURefCounted> GetThumbnail(uint32_t guid) = 0;
    virtual bool HasThumbnail(uint32_t guid) = 0;
    virtual void SetThumbnail(uint32_t guid, KRIntrusivePointer<KRURefCounted> image) = 0;
    virtual void DropThumbnail(uint32_t guid) = 0;
    // Every entity instance with a "GUID" and an "AnimalFamily" other than family.
    virtual void DropThumbnailsOfOtherFamilies(const StringToken& family) = 0;
    // Every entity instance with a "GUID" outside the named instance.
    virtual void DropThumbnailsExceptInstance(const StringToken& name) = 0;
    virtual void ClearThumbnails() = 0;
    // A "Thumbnail" texture in the map becomes the image of the map's "GUID" and leaves the map.
    virtual void TakeThumbnailFromMap(IKRPropertyContainer& map) = 0;
    // The file, loaded raw, becomes the image of the map's "GUID"; nothing when it does not load.
    virtual void LoadThumbnailFile(const UnicodeStringToken& fileName,
                                   const IKRPropertyContainer& map) = 0;
    virtual void ReleaseThumbnails() = 0;
};

// What the game keeps of every setting instance (an exhibit, the gallery, the viewing pen,
// ...) for the whole run: the instance's own map, its entity instances (one map per animal or
// object, unique by "GUID" within the instance), its build records and two flags. It is filled
// from the starting-instances file for a new game or from a save, hands the entity instances
// out when a setting is built and takes them back when it is left.
//
// Instances are kept in token order (entry address), which is what "instance order" means for
// saves and for the first-hit searches. Operations naming an instance the store does not hold
// answer null, empty, 0 or false and create nothing.
class InstanceDataStore final : public IInstanceDataStore,
                                public IEntityInstanceStore,
                                public IInstanceThumbnails,
                                public ISavedThumbnails {
public:
    struct Services {
        ISettingResources* resources = nullptr;
        PropertyMapFactory* mapFactory = nullptr;
        IIdSource* guids = nullptr;
        KRMessageManager* messages = nullptr;
        // Null keeps each instance's build records as a build option list.
        IBuildRecordSetFactory* buildRecords = nullptr;
        // Build mode's answer to which entity a build slot stands for; null resolves none.
        IBuildItemResolver* buildItems = nullptr;
        // Turns entity instances into the record table's bytes; null keeps no records.
        IPropertyMapSerializer* recordSerializer = nullptr;
        IByteBufferPool* bufferPool = nullptr;
    };

    static constexpr int32_t kFirstVersionWithInstances = 11;

    explicit InstanceDataStore(const Services& services);
    ~InstanceDataStore() override;

    InstanceDataStore(const InstanceDataStore&) = delete;
    InstanceDataStore& operator=(const InstanceDataStore&) = delete;

    // Saves: "SettingInstances" and "SettingEntityInstances" of a save map. Saves older than
    // version 11 leave the store empty.
    void Load(const IKRPropertyContainer& save, int32_t version);
    void Save(IKRPropertyContainer& save);
    // The new game's contents. False, and the store as it was, when the file does not load.
    bool LoadStartingInstances();

    void GetInstanceNames(std::vector<StringToken>& out) const;
    KRIntrusivePointer<IKRPropertyContainer> GetInstanceData(const StringToken& name) const;
    void AddInstance(const StringToken& name, const UnicodeStringToken& settingFile);
    // Moves the instance's entity instances into the gallery (made when missing), then forgets
    // the instance. One whose GUID the gallery already holds comes with a fresh GUID; without a
    // GUID source such an instance is not removed. The gallery itself is never removed; false
    // for it and for unknown names.
    bool RemoveSettingInstance(const StringToken& name);
    StringToken GetInstanceAnimalFamily(const StringToken& name);
    uint32_t GetInstanceSettingID(const StringToken& name);
    KRUnicodeString GetInstanceDisplayName(const StringToken& name) const;

    KRIntrusivePointer<IKRPropertyContainer> FindEntityInstance(const StringToken& name,
                                                                uint32_t guid) const;
    KRIntrusivePointer<IKRPropertyContainer> FindEntityInstanceAnywhere(uint32_t guid) const;
    void CollectEntityGUIDs(const StringToken& name, std::vector<uint32_t>& out) const;
    void VisitEntityInstances(const StringToken& name, IEntityVisitor& visitor);
    void VisitAllEntityInstances(IEntityVisitor& visitor);
    KRIntrusivePointer<KRPropertyVector> GetEntityInstances(const StringToken& name) const;
    // False when either instance is unknown or the first has no such entity instance; nothing
    // moves then.
    bool MoveEntityInstance(const StringToken& from, const StringToken& to, uint32_t guid);
    StringToken FindInstanceOfEntity(uint32_t guid) const;
    StringToken RemoveEntityInstanceAnywhere(uint32_t guid);
    void ClearEntityInstances(const StringToken& name);
    // With newGuid false a map that has a "GUID" replaces the instance's entity instance of
    // that GUID; otherwise it gets a fresh GUID and takes the thumbnail of the one it had.
    // False for an unknown instance.
    bool AddEntityInstanceWithGUID(const StringToken& name,
                                   KRIntrusivePointer<IKRPropertyContainer> map, bool newGuid);

    ThumbnailRepository& GetThumbnailRepository() { return m_thumbnails; }
    // What turns thumbnails into the save's bytes and back; not owned, null for none.
    void SetThumbnailCodec(IThumbnailCodec* codec) { m_thumbnails.SetCodec(codec); }

    // The entity instances stored, re-keyed and forgotten during play, by GUID, as the save's
    // section of the record table.
    InstanceRecordTable& GetRecordTable() { return m_recordTable; }
    bool SaveRecords(ISaveStream& stream) { return m_recordTable.Save(stream); }
    bool LoadRecords(ISaveStream& stream, int32_t sectionTag) {
        return m_recordTable.Load(stream, sectionTag);
    }

    // Build records of the current instance.
    void StoreBuildRecord(IBuildRecord& record);
    void SettlePreviewRecords();
    IBuildRecord* FindBuildRecord(uint32_t parentSlotGuid, const StringToken& slotName);
    // Marks the instance as run and places its build records on the entities; on its first
    // run every entity with "BuildingPoint" is placed as well.
    void PlaceBuildRecords(const StringToken& name, IEntityCollection& entities,
                           IEntityResolver* resolver);

    static const StringToken& GetGalleryRepositoryName();
    static const StringToken& GetViewingPenName();
    static const StringToken& GetAchievementBrowserName();

    const StringToken& GetCurrentInstance() const { return m_current; }
    bool HasBeenRun(const StringToken& name) const;
    size_t GetPreparerCount(const StringToken& name) const;

    // The setting manager's side.
    KRIntrusivePointer<IKRPropertyContainer> GetSettingData(const StringToken& instance) override;
    KRIntrusivePointer<KRPropertyVector> GetSavedEntities(const StringToken& instance) override;
    // Kept with the instance until its saved data is applied.
    void RegisterPreparer(const StringToken& instance,
                          KRIntrusivePointer<KRURefCounted> preparer) override;
    void ApplySavedData(const StringToken& instance, IEntityManager* entities) override;
    void SetCurrentInstance(const StringToken& instance) override { m_current = instance; }

    // The entity manager's side.
    void StoreInstance(const StringToken& instanceName,
                       KRIntrusivePointer<KRPropertyMap> record) override;
    void RemoveInstance(const StringToken& instanceName, uint32_t guid) override;
    bool ForgetEntity(uint32_t slotGuid) override;

    // Thumbnails.
    KRIntrusivePointer<KRURefCounted> GetThumbnail(uint32_t guid) override;
    bool HasThumbnail(uint32_t guid) override;
    void SetThumbnail(uint32_t guid, KRIntrusivePointer<KRURefCounted> image) override;
    void DropThumbnail(uint32_t guid) override;
    void DropThumbnailsOfOtherFamilies(const StringToken& family) override;
    void DropThumbnailsExceptInstance(const StringToken& name) override;
    void ClearThumbnails() override;
    void TakeThumbnailFromMap(IKRPropertyContainer& map) override;
    void LoadThumbnailFile(const UnicodeStringToken& fileName,
                           const IKRPropertyContainer& map) override;
    void ReleaseThumbnails() override;

    // The save's side of the thumbnails: those of the entity instances the store holds, so
    // that a removed animal's picture, and the pictures shown only for a while (an import
    // list, a fact sheet), are not kept.
    void CollectSaved(Saved& out) override;
    bool RestoreSaved(uint32_t guid, const uint8_t* data, size_t size) override;

private:
    struct InstanceRecord;
    using RecordList = std::vector<std::pair<StringToken, std::unique_ptr<InstanceRecord>>>;

    InstanceRecord* FindRecord(const StringToken& name) const;
    bool SharesAGUIDWithTheGallery(const StringToken& name) const;
    // Replaces a record of the same name.
    InstanceRecord& InsertRecord(const StringToken& name, std::unique_ptr<InstanceRecord> record);
    std::unique_ptr<InstanceRecord> MakeRecord(KRIntrusivePointer<IKRPropertyContainer> data,
                                               bool hasBeenRun);
    // listed, when given, holds every GUID of the record's list: only those are looked for
    // in it. The load fills a fresh list and so spares a walk per entity instance.
    bool AddEntityInstance(InstanceRecord& record, KRIntrusivePointer<IKRPropertyContainer> map,
                           bool newGuid, std::unordered_set<uint32_t>* listed);
    void Clear();
    void ReadInstances(const IKRPropertyContainer& source);
    void ReadEntityBlocks(const IKRPropertyContainer& source, bool newGuids);
    KRIntrusivePointer<IKRPropertyContainer> LoadSettingFile(const StringToken& name);

    Services m_services;
    NullBuildItemResolver m_noBuildItems;
    std::unique_ptr<IBuildRecordSetFactory> m_defaultBuildRecords;
    NullPropertyMapSerializer m_noSerializer;
    InstanceRecordTable m_recordTable;
    ThumbnailRepository m_thumbnails;
    RecordList m_records;
    StringToken m_current;
};
