/*
 * Keeps one record per setting instance, in a list sorted by name, and moves these records to and
 * from the property map of a save. Load and LoadStartingInstances run ReadInstances before
 * ReadEntityBlocks, because a block is only taken for an instance that already has a record.
 * Entity maps enter an instance's list through AddEntityInstance, which settles the GUID and hands
 * the picture to m_thumbnails. That repository and m_recordTable are shared by all instances and
 * keyed by GUID, so renumbering a map has to carry them along. ApplySavedData comes after the
 * entities are built and places the build records, while the calls on single build records work on
 * the instance that m_current names.
 */
#include "world/setting/InstanceDataStore.h"

#include "app/flow/SettingWorld.h"
#include "core/refs/EntityHandle.h"
#include "core/util/IIdSource.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/RuleDescription.h"
#include "properties/util/PropertyValueHelpers.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/setting/BuildRecordSet.h"
#include "world/setting/IEntityCollectionSource.h"

#include <algorithm>
#include <new>

namespace {

using rule_description::HeldMap;
using rule_description::ReadBool;
using rule_description::ReadToken;
using rule_description::ReadUnsigned;
using rule_description::ReadVector;

// These strings are the entry names in the save and in the starting file, so a changed string
// leaves the entries of existing saves unread.
AMV_RULE_KEY(StoreKeyInstanceName, "InstanceName")
AMV_RULE_KEY(StoreKeySetting, "Setting")
AMV_RULE_KEY(StoreKeyDisplayName, "DisplayName")
AMV_RULE_KEY(StoreKeyHasBeenRun, "SettingHasBeenRun")
AMV_RULE_KEY(StoreKeySaveOnExit, "SaveOnExit")
AMV_RULE_KEY(StoreKeyGUID, "GUID")
AMV_RULE_KEY(StoreKeySettingInstances, "SettingInstances")
AMV_RULE_KEY(StoreKeySettingEntityInstances, "SettingEntityInstances")
AMV_RULE_KEY(StoreKeyEntities, "Entities")
AMV_RULE_KEY(StoreKeyBuildRecords, "InExhibitBuildingEntityInstances")
AMV_RULE_KEY(StoreKeyAnimalFamily, "AnimalFamily")
AMV_RULE_KEY(StoreKeySettingID, "SettingID")
AMV_RULE_KEY(StoreKeyThumbnail, "Thumbnail")
AMV_RULE_KEY(StoreKeyBuildingPoint, "BuildingPoint")

const UnicodeStringToken& StartingInstancesFile() {
    static const UnicodeStringToken name(u"Config/Game/GameStartingInstancesConfig.xml");
    return name;
}

constexpr int32_t kRawResourceType = 0;

// Tells a missing GUID from one that is 0, which a default value could not do. When it returns
// false, out keeps what it had.
bool ReadGUID(const IKRPropertyContainer& map, uint32_t& out) {
    const uint32_t* guid = map.GetValueOrDefault<uint32_t>(StoreKeyGUID(), nullptr);
    if (guid == nullptr) {
        return false;
    }
    out = *guid;
    return true;
}

// The entity-instance map of a list element, or null for an element that holds none.
IKRPropertyContainer* InstanceAt(const KRPropertyVector& list, int32_t index) {
    return HeldMap(list.HolderAt(index));
}

// Calls fn (name, map) for each map of the list under key that has an "InstanceName".
template <class Fn>
void ForEachNamedMap(const IKRPropertyContainer& source, const StringToken& key, Fn&& fn) {
    // The list is held for the whole loop, so fn may replace the entry in source without the
    // elements going away under it. A missing list counts as empty.
    KRIntrusivePointer<KRPropertyVector> list = ReadVector(source, key);
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        IKRPropertyContainer* map = InstanceAt(*list, i);
        // An element without a map gets the empty name too, so the single test below skips both
        // cases and *map is only dereferenced when there is a map.
        const StringToken name =
            map != nullptr ? ReadToken(*map, StoreKeyInstanceName(), StringToken()) : StringToken();
        if (!name.IsEmpty()) {
            fn(name, *map);
        }
    }
}

// The nothrow form gives null when memory runs out, which is why the callers that go on to use the
// list test it first.
KRIntrusivePointer<KRPropertyVector> NewList() {
    return KRIntrusivePointer<KRPropertyVector>(new (std::nothrow) KRPropertyVector());
}

void AppendMap(KRPropertyVector& list, IKRPropertyContainer* map) {
    list.AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(map));
}

// The index of the first element whose map has the GUID, or -1.
int32_t IndexOfGUID(const KRPropertyVector* list, uint32_t guid) {
    // A linear search that also accepts a null list, so callers can pass the entities of a record
    // that was never filled. Maps without a GUID are passed over and never match, not even a
    // search for 0.
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        IKRPropertyContainer* instance = InstanceAt(*list, i);
        uint32_t held = 0;
        if (instance != nullptr && ReadGUID(*instance, held) && held == guid) {
            return i;
        }
    }
    return -1;
}

// The result is a plain pointer into the list. A caller that keeps it beyond the next change of
// the list has to take a reference, as FindEntityInstance does.
IKRPropertyContainer* FindByGUID(const KRPropertyVector* list, uint32_t guid) {
    const int32_t index = IndexOfGUID(list, guid);
    return index >= 0 ? InstanceAt(*list, index) : nullptr;
}

// Removes the first element whose map has the GUID and hands its map out.
KRIntrusivePointer<IKRPropertyContainer> TakeByGUID(KRPropertyVector* list, uint32_t guid) {
    const int32_t index = IndexOfGUID(list, guid);
    if (index < 0) {
        return nullptr;
    }
    // The reference is taken before RemoveAt, because the list may hold the last one and the map
    // would be destroyed with its element.
    KRIntrusivePointer<IKRPropertyContainer> taken(InstanceAt(*list, index));
    list->RemoveAt(index);
    return taken;
}

// A copy of the map's entries in a new map; nested maps and lists are shared.
KRIntrusivePointer<IKRPropertyContainer> CopyEntries(IKRPropertyContainer& source) {
    KRIntrusivePointer<IKRPropertyContainer> copy(new KRPropertyMap(source.GetName()));
    // Reading and writing entries go through two separate interfaces. If either cast fails, the
    // copy comes back without entries instead of null.
    auto* visitable = dynamic_cast<IKRPropertyVisitable*>(&source);
    auto* settable = dynamic_cast<IKRPropertySettable*>(copy.Get());
    if (copy != nullptr && visitable != nullptr && settable != nullptr) {
        ExcludingCopyVisitor visitor(*settable);
        visitable->VisitEntries(visitor);
    }
    return copy;
}

// Posts "PlaceBuildItem" for every entity that has "BuildingPoint".
class BuildingPointPlacer final : public EntityVisitor {
public:
    // messages must not be null, since Visit posts through it unchecked; PlaceBuildRecords returns
    // before it makes a placer without one. The resolver may be null when the entity manager is
    // not an IEntityResolver.
    BuildingPointPlacer(KRMessageManager* messages, IEntityResolver* resolver)
        : m_messages(messages), m_resolver(resolver) {}

    bool Visit(Entity* entity) override {
        if (entity != nullptr && rule_description::Has(*entity, StoreKeyBuildingPoint())) {
            m_messages->Post(
                new EntityHandleMessage(MsgType::PlaceBuildItem, EntityHandle(entity, m_resolver)));
        }
        return true;
    }

private:
    KRMessageManager* m_messages;
    IEntityResolver* m_resolver;
};

} // namespace

// What the store knows of one setting instance. The record sits behind a unique_ptr, so pointers
// from FindRecord survive the insertion of other records, but not the replacement or removal of
// their own.
struct InstanceDataStore::InstanceRecord {
    // The live state of the flag. The copy in data is only brought up to date by Save, so
    // HasBeenRun reads this one.
    SettingRunFlag hasBeenRun;
    KRIntrusivePointer<IKRPropertyContainer> data;
    // Null until the record is first filled.
    KRIntrusivePointer<KRPropertyVector> entities;
    std::unique_ptr<IBuildRecordSet> buildRecords;
    // Read once from "SaveOnExit" when the record is made. When false, Save writes the instance's
    // block with its name alone, and the next load starts it with an empty entity list.
    bool saveOnExit = true;
    // Preview roots stored since they were last settled.
    std::vector<KRIntrusivePointer<IBuildRecord>> previewRoots;
    // Held only to keep the objects alive from RegisterPreparer until ApplySavedData.
    std::vector<KRIntrusivePointer<KRURefCounted>> preparers;
};

InstanceDataStore::InstanceDataStore(const Services& services)
    : m_services(services),
      m_recordTable(services.recordSerializer != nullptr ? services.recordSerializer
                                                         : &m_noSerializer,
                    nullptr, services.bufferPool) {
    if (m_services.buildRecords == nullptr) {
        // The default factory is owned by m_defaultBuildRecords; m_services only borrows it, as it
        // would a factory given from outside.
        m_defaultBuildRecords = std::make_unique<BuildOptionListFactory>(
            m_services.buildItems != nullptr ? m_services.buildItems : &m_noBuildItems);
        m_services.buildRecords = m_defaultBuildRecords.get();
    }
}

InstanceDataStore::~InstanceDataStore() {
    Clear();
}

const StringToken& InstanceDataStore::GetGalleryRepositoryName() {
    static const StringToken name("Gallery_Repository");
    return name;
}

const StringToken& InstanceDataStore::GetViewingPenName() {
    static const StringToken name("UI_Animal_Viewing_Pen");
    return name;
}

const StringToken& InstanceDataStore::GetAchievementBrowserName() {
    static const StringToken name("UI_Achievement_Browser");
    return name;
}

InstanceDataStore::InstanceRecord* InstanceDataStore::FindRecord(const StringToken& name) const {
    // The binary search relies on m_records being sorted by the token's operator<, an order that
    // InsertRecord keeps. lower_bound gives the first entry not less than name, so equality still
    // has to be checked.
    const auto at = std::lower_bound(m_records.begin(), m_records.end(), name,
                                     [](const RecordList::value_type& entry,
                                        const StringToken& key) { return entry.first < key; });
    return at != m_records.end() && at->first == name ? at->second.get() : nullptr;
}

// Names are unique: a record under a name already held replaces the old one, and the old entities,
// build records and preparers go with it. A new name is put in at its sorted place.
InstanceDataStore::InstanceRecord&
InstanceDataStore::InsertRecord(const StringToken& name, std::unique_ptr<InstanceRecord> record) {
    const auto at = std::lower_bound(m_records.begin(), m_records.end(), name,
                                     [](const RecordList::value_type& entry,
                                        const StringToken& key) { return entry.first < key; });
    if (at != m_records.end() && at->first == name) {
        at->second = std::move(record);
        return *at->second;
    }
    return *m_records.emplace(at, name, std::move(record))->second;
}

std::unique_ptr<InstanceDataStore::InstanceRecord>
InstanceDataStore::MakeRecord(KRIntrusivePointer<IKRPropertyContainer> data, bool hasBeenRun) {
    auto record = std::make_unique<InstanceRecord>();
    record->hasBeenRun.Set(hasBeenRun);
    // The flag is read before data is moved into the record on the next line; after the move the
    // local pointer no longer holds the map.
    record->saveOnExit = data != nullptr ? ReadBool(*data, StoreKeySaveOnExit(), true) : true;
    record->data = std::move(data);
    record->buildRecords = m_services.buildRecords->Create(m_services.messages);
    return record;
}

// Leaves m_recordTable alone. LoadStartingInstances clears that table itself, while Load keeps it.
void InstanceDataStore::Clear() {
    m_records.clear();
    m_thumbnails.Clear();
}

void InstanceDataStore::ReadInstances(const IKRPropertyContainer& source) {
    ForEachNamedMap(source, StoreKeySettingInstances(),
                    [this](const StringToken& name, IKRPropertyContainer& data) {
                        // A copy: the store writes into its instance maps, and the starting
                        // file stays cached for the next new game.
                        InsertRecord(name, MakeRecord(CopyEntries(data),
                                                      ReadBool(data, StoreKeyHasBeenRun(), false)));
                    });
}

// Fills the entity lists and build records of instances that ReadInstances has already made. With
// newGuids, as for a new game, each entity map gets a fresh GUID; without it, a GUID from the save
// is kept.
void InstanceDataStore::ReadEntityBlocks(const IKRPropertyContainer& source, bool newGuids) {
    ForEachNamedMap(
        source, StoreKeySettingEntityInstances(),
        [this, newGuids](const StringToken& name, IKRPropertyContainer& block) {
            InstanceRecord* record = FindRecord(name);
            if (record == nullptr) {
                return;
            }
            // The list is replaced, not extended. An instance whose block has no "Entities"
            // therefore ends with an empty list instead of null, and its build records are not
            // read.
            record->entities = NewList();
            KRIntrusivePointer<KRPropertyVector> entities = ReadVector(block, StoreKeyEntities());
            if (entities == nullptr) {
                return;
            }
            // Remembers the GUIDs added from this block, so that AddEntityInstance searches the
            // list only for a repeated one instead of scanning it for each map. With GUIDs 5, 7, 5
            // the second 5 takes the first out, leaving 7, 5.
            std::unordered_set<uint32_t> listed;
            listed.reserve(static_cast<size_t>(entities->Count()));
            for (int32_t e = 0; e < entities->Count(); ++e) {
                if (IKRPropertyContainer* instance = InstanceAt(*entities, e)) {
                    // The map is copied because adding it may write a GUID into it and remove its
                    // thumbnail, which would otherwise change the source that was read.
                    AddEntityInstance(*record, CopyEntries(*instance), newGuids, &listed);
                }
            }
            KRIntrusivePointer<KRPropertyVector> built = ReadVector(block, StoreKeyBuildRecords());
            if (built != nullptr) {
                record->buildRecords->Append(*built);
            }
        });
}

// A save older than kFirstVersionWithInstances leaves the store empty: it is cleared before the
// version is tested, so nothing of the previous game stays.
void InstanceDataStore::Load(const IKRPropertyContainer& save, int32_t version) {
    Clear();
    if (version < kFirstVersionWithInstances) {
        return;
    }
    ReadInstances(save);
    ReadEntityBlocks(save, false);
}

bool InstanceDataStore::LoadStartingInstances() {
    // The file is requested before anything is cleared, so that a failed request can still leave
    // the store as it was.
    KRIntrusivePointer<IKRPropertyContainer> file =
        m_services.resources != nullptr
            ? m_services.resources->RequestPropertyMap(StartingInstancesFile())
            : nullptr;
    if (file == nullptr) {
        // A new game without its file keeps what the store had rather than starting empty.
        return false;
    }
    Clear();
    // A new game keeps nothing of the last one's entity records.
    m_recordTable.Clear();
    ReadInstances(*file);
    ReadEntityBlocks(*file, true);
    return true;
}

// Writes two parallel lists, the instance data and the entity blocks, matched again on load by
// "InstanceName". Both lists are allocated first, so running out of memory there leaves the save
// untouched.
void InstanceDataStore::Save(IKRPropertyContainer& save) {
    KRIntrusivePointer<KRPropertyVector> instances = NewList();
    KRIntrusivePointer<KRPropertyVector> blocks = NewList();
    if (instances == nullptr || blocks == nullptr) {
        return;
    }
    for (auto& [name, record] : m_records) {
        if (record->data != nullptr) {
            // The flag is kept outside the map during play and has to be written into it before
            // the map goes into the list.
            record->hasBeenRun.Write(*record->data);
            AppendMap(*instances, record->data.Get());
        }
    }
    for (auto& [name, record] : m_records) {
        KRIntrusivePointer<IKRPropertyContainer> block(new KRPropertyMap());
        if (block == nullptr) {
            continue;
        }
        KRPropertyMap::SetStringToken(*block, StoreKeyInstanceName(), name);
        if (record->saveOnExit) {
            if (record->entities != nullptr) {
                block->Set(StoreKeyEntities(), MakeRefCountedValue(record->entities.Get()));
            }
            // Preview roots are settled before Write, so that the build records are written in
            // their settled state. The roots are then forgotten, which keeps SettlePreviewRecords
            // from settling them a second time.
            for (KRIntrusivePointer<IBuildRecord>& root : record->previewRoots) {
                record->buildRecords->Settle(*root);
            }
            record->previewRoots.clear();
            KRIntrusivePointer<KRPropertyVector> built = NewList();
            if (built != nullptr) {
                record->buildRecords->Write(*built);
                block->Set(StoreKeyBuildRecords(), MakeRefCountedValue(built.Get()));
            }
        }
        // The block is added even when saveOnExit is false and it holds only the name.
        AppendMap(*blocks, block.Get());
    }
    save.Set(StoreKeySettingInstances(), MakeRefCountedValue(instances.Get()));
    save.Set(StoreKeySettingEntityInstances(), MakeRefCountedValue(blocks.Get()));
}

void InstanceDataStore::GetInstanceNames(std::vector<StringToken>& out) const {
    out.clear();
    out.reserve(m_records.size());
    for (const auto& entry : m_records) {
        out.push_back(entry.first);
    }
}

KRIntrusivePointer<IKRPropertyContainer>
InstanceDataStore::GetInstanceData(const StringToken& name) const {
    const InstanceRecord* record = FindRecord(name);
    return record != nullptr ? record->data : nullptr;
}

// Makes an instance with an empty entity list. If the name is already taken, the former record and
// its entities are replaced, so callers that want to keep it must look first, as
// RemoveSettingInstance does for the gallery.
void InstanceDataStore::AddInstance(const StringToken& name,
                                    const UnicodeStringToken& settingFile) {
    if (name.IsEmpty()) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> data(
        m_services.mapFactory != nullptr ? m_services.mapFactory->CreateWithPropertyMapName(0)
                                         : new KRPropertyMap());
    if (data == nullptr) {
        return;
    }
    KRPropertyMap::SetStringToken(*data, StoreKeyInstanceName(), name);
    data->Set(StoreKeySetting(), MakeHeldObjectValue(settingFile));
    InstanceRecord& record =
        InsertRecord(name, MakeRecord(data, ReadBool(*data, StoreKeyHasBeenRun(), false)));
    record.entities = NewList();
}

// Moves the instance's entities to the gallery, making the gallery if needed, and then erases the
// record with its build records. The checks that can refuse come before the first entity moves, so
// a false result leaves the entities where they were.
bool InstanceDataStore::RemoveSettingInstance(const StringToken& name) {
    const StringToken& gallery = GetGalleryRepositoryName();
    // The gallery is where removed instances leave their animals: it stays.
    if (name == gallery || FindRecord(name) == nullptr) {
        return false;
    }
    // An entity whose GUID the gallery already holds needs a fresh one from guids. Without that
    // source such a removal is refused here, before the loop below would call NextId.
    if (m_services.guids == nullptr && SharesAGUIDWithTheGallery(name)) {
        return false;
    }
    if (FindRecord(gallery) == nullptr) {
        AddInstance(gallery, UnicodeStringToken());
    }
    // Both records are looked up after AddInstance, which may have just created the gallery's.
    InstanceRecord* record = FindRecord(name);
    InstanceRecord* galleryRecord = FindRecord(gallery);
    if (galleryRecord == nullptr) {
        return false;
    }
    if (record->entities != nullptr) {
        KRIntrusivePointer<KRPropertyVector> moving = record->entities;
        for (int32_t i = 0; i < moving->Count(); ++i) {
            IKRPropertyContainer* instance = InstanceAt(*moving, i);
            if (instance == nullptr) {
                continue;
            }
            // A save may list one GUID in the gallery too: the gallery's animal keeps the GUID
            // (and its thumbnail and record), the one that comes gets a fresh GUID, so neither
            // replaces the other.
            uint32_t guid = 0;
            if (ReadGUID(*instance, guid) &&
                IndexOfGUID(galleryRecord->entities.Get(), guid) >= 0) {
                // The new GUID is written before the map is added. AddEntityInstance then finds no
                // match in the gallery and takes nothing out. For example, if both hold GUID 12
                // and NextId gives 40, the gallery ends with 12 and 40.
                KRPropertyMap::SetUnsignedIntValue(*instance, StoreKeyGUID(),
                                                   m_services.guids->NextId());
            }
            AddEntityInstance(*galleryRecord, KRIntrusivePointer<IKRPropertyContainer>(instance),
                              false, nullptr);
        }
    }
    // The position is searched for only now, because adding the gallery may have inserted into
    // m_records, which shifts entries and invalidates earlier iterators.
    const auto at = std::lower_bound(m_records.begin(), m_records.end(), name,
                                     [](const RecordList::value_type& entry,
                                        const StringToken& key) { return entry.first < key; });
    m_records.erase(at);
    return true;
}

// False when either record is missing or the instance has no entity list, since nothing can
// collide then. The first shared GUID ends the search.
bool InstanceDataStore::SharesAGUIDWithTheGallery(const StringToken& name) const {
    const InstanceRecord* record = FindRecord(name);
    const InstanceRecord* gallery = FindRecord(GetGalleryRepositoryName());
    if (record == nullptr || gallery == nullptr || record->entities == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < record->entities->Count(); ++i) {
        const IKRPropertyContainer* instance = InstanceAt(*record->entities, i);
        uint32_t guid = 0;
        if (instance != nullptr && ReadGUID(*instance, guid) &&
            IndexOfGUID(gallery->entities.Get(), guid) >= 0) {
            return true;
        }
    }
    return false;
}

// Requests the file named by the instance's "Setting" entry and keeps no reference to it in the
// store, so each call asks the resources again. An instance without a file name gives null, as
// does a gallery made by RemoveSettingInstance.
KRIntrusivePointer<IKRPropertyContainer>
InstanceDataStore::LoadSettingFile(const StringToken& name) {
    const InstanceRecord* record = FindRecord(name);
    if (record == nullptr || record->data == nullptr || m_services.resources == nullptr) {
        return nullptr;
    }
    const UnicodeStringToken* file =
        record->data->GetValueOrDefault<UnicodeStringToken>(StoreKeySetting(), nullptr);
    if (file == nullptr || file->IsEmpty()) {
        return nullptr;
    }
    return m_services.resources->RequestPropertyMap(*file);
}

StringToken InstanceDataStore::GetInstanceAnimalFamily(const StringToken& name) {
    KRIntrusivePointer<IKRPropertyContainer> setting = LoadSettingFile(name);
    return setting != nullptr ? ReadToken(*setting, StoreKeyAnimalFamily(), StringToken())
                              : StringToken();
}

// 0 stands both for a setting file that cannot be had and for one without "SettingID"; callers
// cannot tell the two apart.
uint32_t InstanceDataStore::GetInstanceSettingID(const StringToken& name) {
    KRIntrusivePointer<IKRPropertyContainer> setting = LoadSettingFile(name);
    return setting != nullptr ? ReadUnsigned(*setting, StoreKeySettingID(), 0) : 0;
}

KRUnicodeString InstanceDataStore::GetInstanceDisplayName(const StringToken& name) const {
    const InstanceRecord* record = FindRecord(name);
    if (record == nullptr || record->data == nullptr) {
        return KRUnicodeString();
    }
    const KRUnicodeString* text =
        record->data->GetValueOrDefault<KRUnicodeString>(StoreKeyDisplayName(), nullptr);
    return text != nullptr ? *text : KRUnicodeString();
}

KRIntrusivePointer<IKRPropertyContainer>
InstanceDataStore::FindEntityInstance(const StringToken& name, uint32_t guid) const {
    const InstanceRecord* record = FindRecord(name);
    return KRIntrusivePointer<IKRPropertyContainer>(
        record != nullptr ? FindByGUID(record->entities.Get(), guid) : nullptr);
}

// Walks the instances in name order and returns the first match, so if two instances list the same
// GUID, the one whose name sorts first wins.
KRIntrusivePointer<IKRPropertyContainer>
InstanceDataStore::FindEntityInstanceAnywhere(uint32_t guid) const {
    for (const auto& entry : m_records) {
        if (IKRPropertyContainer* found = FindByGUID(entry.second->entities.Get(), guid)) {
            return KRIntrusivePointer<IKRPropertyContainer>(found);
        }
    }
    return nullptr;
}

// Appends to out without clearing it, unlike GetInstanceNames, so the GUIDs of several instances
// can be gathered in one vector.
void InstanceDataStore::CollectEntityGUIDs(const StringToken& name,
                                           std::vector<uint32_t>& out) const {
    const InstanceRecord* record = FindRecord(name);
    if (record == nullptr || record->entities == nullptr) {
        return;
    }
    for (int32_t i = 0; i < record->entities->Count(); ++i) {
        IKRPropertyContainer* instance = InstanceAt(*record->entities, i);
        uint32_t guid = 0;
        if (instance != nullptr && ReadGUID(*instance, guid)) {
            out.push_back(guid);
        }
    }
}

void InstanceDataStore::VisitEntityInstances(const StringToken& name, IEntityVisitor& visitor) {
    const InstanceRecord* record = FindRecord(name);
    if (record == nullptr || record->entities == nullptr) {
        return;
    }
    // The visitor may change the store: it walks the list as it was.
    KRIntrusivePointer<KRPropertyVector> list = record->entities;
    // The reference held in list keeps it alive even if the visitor removes the whole instance.
    for (int32_t i = 0; i < list->Count(); ++i) {
        if (IKRPropertyContainer* instance = InstanceAt(*list, i)) {
            visitor.Visit(*instance);
        }
    }
}

// The names are copied first, because a visitor that adds or removes an instance would invalidate
// an iterator into m_records. An instance removed on the way is skipped by the lookup in
// VisitEntityInstances.
void InstanceDataStore::VisitAllEntityInstances(IEntityVisitor& visitor) {
    std::vector<StringToken> names;
    GetInstanceNames(names);
    for (const StringToken& name : names) {
        VisitEntityInstances(name, visitor);
    }
}

// Hands out the store's own list, not a copy: changes made through it show up in the store, and
// null means that the record is missing or was never filled.
KRIntrusivePointer<KRPropertyVector>
InstanceDataStore::GetEntityInstances(const StringToken& name) const {
    const InstanceRecord* record = FindRecord(name);
    return record != nullptr ? record->entities : nullptr;
}

bool InstanceDataStore::AddEntityInstanceWithGUID(const StringToken& name,
                                                  KRIntrusivePointer<IKRPropertyContainer> map,
                                                  bool newGuid) {
    InstanceRecord* record = FindRecord(name);
    return record != nullptr && AddEntityInstance(*record, std::move(map), newGuid, nullptr);
}

// The common way into an entity list. It settles the GUID, moves the picture into the repository,
// appends the map and, outside loads, updates the record table. listed is the set of GUIDs already
// added by a load and is null during play, when the list itself is searched. False means that
// there was no map or no list could be made.
bool InstanceDataStore::AddEntityInstance(InstanceRecord& record,
                                          KRIntrusivePointer<IKRPropertyContainer> map,
                                          bool newGuid, std::unordered_set<uint32_t>* listed) {
    if (map == nullptr) {
        return false;
    }
    if (record.entities == nullptr) {
        record.entities = NewList();
        if (record.entities == nullptr) {
            return false;
        }
    }
    uint32_t guid = 0;
    const bool hasGuid = ReadGUID(*map, guid);
    // A map keeps its GUID only if it has one and no new one was asked for. A map without a GUID
    // gets a fresh one even when newGuid is false, since lookups and thumbnails depend on it.
    if (hasGuid && !newGuid) {
        // The older map of the GUID goes; its thumbnail stays for the new one.
        if (listed == nullptr || !listed->insert(guid).second) {
            TakeByGUID(record.entities.Get(), guid);
        }
    } else {
        const uint32_t fresh = m_services.guids != nullptr ? m_services.guids->NextId() : 0;
        // A renumbered entity takes its thumbnail and its table record along: with 12 becoming 40,
        // both move from key 12 to 40. Without this they would stay under a GUID that the map no
        // longer has.
        if (hasGuid) {
            m_thumbnails.Rekey(guid, fresh);
            m_recordTable.Reassign(guid, fresh);
        }
        guid = fresh;
        KRPropertyMap::SetUnsignedIntValue(*map, StoreKeyGUID(), fresh);
        if (listed != nullptr && !listed->insert(fresh).second) {
            TakeByGUID(record.entities.Get(), fresh);
        }
    }
    // Has to follow the GUID step, because the picture is stored under the GUID read from the map.
    TakeThumbnailFromMap(*map);
    AppendMap(*record.entities, map.Get());
    // Loads fill the lists alone; the table keeps what play stores.
    if (listed == nullptr) {
        m_recordTable.SetMapIfLive(guid, *map);
    }
    return true;
}

void InstanceDataStore::StoreInstance(const StringToken& instanceName,
                                      KRIntrusivePointer<KRPropertyMap> record) {
    AddEntityInstanceWithGUID(instanceName, KRIntrusivePointer<IKRPropertyContainer>(record.Get()),
                              false);
}

// The thumbnail and the table record go only if this instance really held the GUID, so a call with
// the wrong instance name changes nothing.
void InstanceDataStore::RemoveInstance(const StringToken& instanceName, uint32_t guid) {
    InstanceRecord* record = FindRecord(instanceName);
    if (record != nullptr && TakeByGUID(record->entities.Get(), guid) != nullptr) {
        m_thumbnails.DropImage(guid);
        m_recordTable.RemoveAndLog(guid);
    }
}

bool InstanceDataStore::MoveEntityInstance(const StringToken& from, const StringToken& to,
                                           uint32_t guid) {
    InstanceRecord* source = FindRecord(from);
    InstanceRecord* target = FindRecord(to);
    if (source == nullptr || target == nullptr) {
        return false;
    }
    const int32_t index = IndexOfGUID(source->entities.Get(), guid);
    // Another map of the GUID in the target would be replaced by the one that comes (a save may
    // list one GUID in two instances): the move is refused rather than one animal lost.
    if (index < 0 || (target != source && IndexOfGUID(target->entities.Get(), guid) >= 0)) {
        return false;
    }
    // The animal leaves its source only once the target holds it.
    KRIntrusivePointer<IKRPropertyContainer> moving(InstanceAt(*source->entities, index));
    // Moving within one instance takes the map out and appends it again, so it ends up last in the
    // list; the reference in moving keeps it alive in between.
    if (!AddEntityInstance(*target, moving, false, nullptr)) {
        return false;
    }
    // With source and target the same, the old element is already gone, and removing at index
    // would take out a different entity. With two separate lists the index is still right, because
    // adding to the target left the source unchanged.
    if (target != source) {
        source->entities->RemoveAt(index);
    }
    return true;
}

StringToken InstanceDataStore::FindInstanceOfEntity(uint32_t guid) const {
    for (const auto& entry : m_records) {
        if (FindByGUID(entry.second->entities.Get(), guid) != nullptr) {
            return entry.first;
        }
    }
    return StringToken();
}

// Stops at the first instance in name order that holds the GUID and returns its name. An empty
// token means that no instance had it and that nothing was dropped.
StringToken InstanceDataStore::RemoveEntityInstanceAnywhere(uint32_t guid) {
    for (auto& entry : m_records) {
        if (TakeByGUID(entry.second->entities.Get(), guid) != nullptr) {
            m_thumbnails.DropImage(guid);
            m_recordTable.RemoveAndLog(guid);
            return entry.first;
        }
    }
    return StringToken();
}

void InstanceDataStore::ClearEntityInstances(const StringToken& name) {
    InstanceRecord* record = FindRecord(name);
    if (record == nullptr || record->entities == nullptr) {
        return;
    }
    // The list is emptied in place instead of being replaced, so whoever got it from
    // GetEntityInstances sees it empty too. The thumbnails are dropped first, while the GUIDs can
    // still be read from the maps.
    KRPropertyVector& list = *record->entities;
    for (int32_t i = 0; i < list.Count(); ++i) {
        IKRPropertyContainer* instance = InstanceAt(list, i);
        uint32_t guid = 0;
        if (instance != nullptr && ReadGUID(*instance, guid)) {
            m_thumbnails.DropImage(guid);
        }
    }
    // Elements are taken from the end, so no others have to move up.
    while (list.Count() > 0) {
        list.RemoveAt(list.Count() - 1);
    }
}

// Does nothing when m_current names no instance. A stored preview root is also remembered in
// previewRoots, until SettlePreviewRecords or Save settles it.
void InstanceDataStore::StoreBuildRecord(IBuildRecord& record) {
    InstanceRecord* current = FindRecord(m_current);
    if (current == nullptr) {
        return;
    }
    IBuildRecord* stored = current->buildRecords->StoreRecord(record);
    // The test is on the record that the set returns, which need not be the one passed in.
    if (stored != nullptr && stored->IsPreviewRoot()) {
        current->previewRoots.emplace_back(stored);
    }
}

bool InstanceDataStore::ForgetEntity(uint32_t slotGuid) {
    InstanceRecord* current = FindRecord(m_current);
    return current != nullptr && current->buildRecords->OfferBuildingPoint(slotGuid);
}

void InstanceDataStore::SettlePreviewRecords() {
    InstanceRecord* current = FindRecord(m_current);
    if (current == nullptr) {
        return;
    }
    for (KRIntrusivePointer<IBuildRecord>& root : current->previewRoots) {
        current->buildRecords->Settle(*root);
    }
    current->previewRoots.clear();
}

// A nonzero parentSlotGuid with a known parent gives that parent's child for the slot, and null if
// there is none, without falling back to the name. The search by name is used for 0 or for a
// parent that is not found.
IBuildRecord* InstanceDataStore::FindBuildRecord(uint32_t parentSlotGuid,
                                                 const StringToken& slotName) {
    InstanceRecord* current = FindRecord(m_current);
    if (current == nullptr) {
        return nullptr;
    }
    if (parentSlotGuid != 0) {
        if (IBuildRecord* parent = current->buildRecords->FindRecordById(parentSlotGuid)) {
            return parent->FindChoiceChild(slotName);
        }
    }
    return current->buildRecords->FindRecordByName(slotName);
}

// Places the stored build records on each run, and on the first run also posts "PlaceBuildItem"
// for the entities that have a building point.
void InstanceDataStore::PlaceBuildRecords(const StringToken& name, IEntityCollection& entities,
                                          IEntityResolver* resolver) {
    InstanceRecord* record = FindRecord(name);
    if (record == nullptr) {
        return;
    }
    // The old value is read before the flag is set, because it decides below whether this is the
    // first run. Without the flag, each return to the setting would post for its building points
    // again.
    const bool ranBefore = record->hasBeenRun.Get();
    record->hasBeenRun.Set(true);
    // The instance counts as run from here on even without a message manager; only the placing is
    // left out.
    if (m_services.messages == nullptr) {
        return;
    }
    record->buildRecords->Place(m_services.messages, entities, resolver);
    if (!ranBefore) {
        BuildingPointPlacer placer(m_services.messages, resolver);
        entities.ForEach(placer);
    }
}

bool InstanceDataStore::HasBeenRun(const StringToken& name) const {
    const InstanceRecord* record = FindRecord(name);
    return record != nullptr && record->hasBeenRun.Get();
}

size_t InstanceDataStore::GetPreparerCount(const StringToken& name) const {
    const InstanceRecord* record = FindRecord(name);
    return record != nullptr ? record->preparers.size() : 0;
}

KRIntrusivePointer<IKRPropertyContainer>
InstanceDataStore::GetSettingData(const StringToken& instance) {
    return GetInstanceData(instance);
}

KRIntrusivePointer<KRPropertyVector>
InstanceDataStore::GetSavedEntities(const StringToken& instance) {
    return GetEntityInstances(instance);
}

// An unknown instance or a null preparer is ignored, so GetPreparerCount counts only real objects.
void InstanceDataStore::RegisterPreparer(const StringToken& instance,
                                         KRIntrusivePointer<KRURefCounted> preparer) {
    InstanceRecord* record = FindRecord(instance);
    if (record != nullptr && preparer != nullptr) {
        record->preparers.push_back(std::move(preparer));
    }
}

void InstanceDataStore::ApplySavedData(const StringToken& instance, IEntityManager* entities) {
    InstanceRecord* record = FindRecord(instance);
    if (record == nullptr) {
        return;
    }
    // The entities are built by now: what was prepared for them has been taken.
    record->preparers.clear();
    // Both interfaces are optional on the entity manager, and casting a null manager gives null as
    // well.
    auto* source = dynamic_cast<IEntityCollectionSource*>(entities);
    auto* resolver = dynamic_cast<IEntityResolver*>(entities);
    if (source != nullptr) {
        PlaceBuildRecords(instance, source->GetEntityCollection(), resolver);
    } else {
        // Without a collection the records are still placed, against an empty one, and the
        // instance is marked as run. The visit for building points then finds no entity.
        CompositeEntityCollection none;
        PlaceBuildRecords(instance, none, resolver);
    }
}

KRIntrusivePointer<KRURefCounted> InstanceDataStore::GetThumbnail(uint32_t guid) {
    return m_thumbnails.Find(guid);
}

bool InstanceDataStore::HasThumbnail(uint32_t guid) {
    return m_thumbnails.Contains(guid);
}

void InstanceDataStore::SetThumbnail(uint32_t guid, KRIntrusivePointer<KRURefCounted> image) {
    m_thumbnails.SetImage(guid, std::move(image));
}

void InstanceDataStore::DropThumbnail(uint32_t guid) {
    m_thumbnails.DropImage(guid);
}

// Goes by the "AnimalFamily" of the entity maps in all instances. A map without that entry keeps
// its picture, since its family is not known to differ.
void InstanceDataStore::DropThumbnailsOfOtherFamilies(const StringToken& family) {
    for (const auto& entry : m_records) {
        const KRPropertyVector* list = entry.second->entities.Get();
        for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
            IKRPropertyContainer* instance = InstanceAt(*list, i);
            uint32_t guid = 0;
            if (instance == nullptr || !ReadGUID(*instance, guid)) {
                continue;
            }
            const StringToken* held =
                instance->GetValueOrDefault<StringToken>(StoreKeyAnimalFamily(), nullptr);
            if (held != nullptr && *held != family) {
                m_thumbnails.DropAndMarkChanged(guid);
            }
        }
    }
}

void InstanceDataStore::DropThumbnailsExceptInstance(const StringToken& name) {
    for (const auto& entry : m_records) {
        const KRPropertyVector* list = entry.second->entities.Get();
        // The named instance is skipped as a whole, whatever the families of its animals. If no
        // instance has that name, the pictures of all listed entities are dropped.
        if (entry.first == name || list == nullptr) {
            continue;
        }
        for (int32_t i = 0; i < list->Count(); ++i) {
            IKRPropertyContainer* instance = InstanceAt(*list, i);
            uint32_t guid = 0;
            if (instance != nullptr && ReadGUID(*instance, guid)) {
                m_thumbnails.DropAndMarkChanged(guid);
            }
        }
    }
}

void InstanceDataStore::ClearThumbnails() {
    m_thumbnails.Clear();
}

// Moves a picture that came inside an entity map to the repository, under the map's GUID. A map
// without a picture is left as it is, so an earlier thumbnail of the same GUID stays in use.
void InstanceDataStore::TakeThumbnailFromMap(IKRPropertyContainer& map) {
    const KRPropertyValueRef* holder = map.Get(StoreKeyThumbnail());
    if (!holder->HasValue()) {
        return;
    }
    uint32_t guid = 0;
    // The editor hands its picture over as a shared object, an imported animal as a texture.
    const auto* image = PayloadAs<TexturePropertyValue>(holder->GetValue());
    if (image == nullptr) {
        image = PayloadAs<ObjectRefPropertyValue>(holder->GetValue());
    }
    // The image is stored before the entry is removed, because image points at the value that the
    // entry holds. The entry also goes when it is of another kind or the map has no GUID.
    if (image != nullptr && ReadGUID(map, guid)) {
        m_thumbnails.SetImage(guid, *image);
    }
    // The image lives in the repository; the instance map is saved without it.
    map.Remove(StoreKeyThumbnail());
}

// Stores the loaded file under the map's GUID. If the map has no GUID, or the file is not found,
// the present thumbnail stays.
void InstanceDataStore::LoadThumbnailFile(const UnicodeStringToken& fileName,
                                          const IKRPropertyContainer& map) {
    uint32_t guid = 0;
    if (m_services.resources == nullptr || fileName.IsEmpty() || !ReadGUID(map, guid)) {
        return;
    }
    KRIntrusivePointer<KRURefCounted> file =
        m_services.resources->RequestResource(fileName, kRawResourceType);
    if (file != nullptr) {
        m_thumbnails.SetImage(guid, std::move(file));
    }
}

void InstanceDataStore::ReleaseThumbnails() {
    m_thumbnails.ReleaseAll();
}

// Gathers the saved thumbnail bytes of the entities that are listed in some instance. Pictures in
// the repository whose GUID no instance lists are left out.
void InstanceDataStore::CollectSaved(Saved& out) {
    out.clear();
    std::vector<uint32_t> guids;
    for (const auto& entry : m_records) {
        const KRPropertyVector* list = entry.second->entities.Get();
        for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
            IKRPropertyContainer* instance = InstanceAt(*list, i);
            uint32_t guid = 0;
            if (instance != nullptr && ReadGUID(*instance, guid) && m_thumbnails.Contains(guid)) {
                guids.push_back(guid);
            }
        }
    }
    // Two instances may list the same GUID, and sorting brings the repeats together for unique to
    // remove: 9, 4, 9 becomes 4, 9. It also makes the output order independent of the instances.
    std::sort(guids.begin(), guids.end());
    guids.erase(std::unique(guids.begin(), guids.end()), guids.end());
    for (const uint32_t guid : guids) {
        // A thumbnail for which the repository gives no saved bytes is skipped, so out can hold
        // fewer entries than guids.
        if (const std::vector<uint8_t>* bytes = m_thumbnails.GetSaved(guid)) {
            out.emplace_back(guid, bytes);
        }
    }
}

// GUID 0 is refused before the repository is asked; otherwise the result is whether the repository
// took the bytes. The entity itself need not be in the store.
bool InstanceDataStore::RestoreSaved(uint32_t guid, const uint8_t* data, size_t size) {
    return guid != 0 && m_thumbnails.SetSaved(guid, data, size);
}
