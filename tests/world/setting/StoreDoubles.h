/*
 * Test doubles for the services a setting uses: resources, ids, build records, message listeners
 * and the error sink. They answer from plain vectors that a test fills or reads directly, so a
 * lookup walks the entries in order and the first match wins. A record set takes records through
 * StoreRecord, finds them by GUID or name and notes the calls made on it, while the factory gives
 * the set away and keeps a bare pointer for the test to look through. The placement listener and
 * the error sink work from construction on, so they must exist before the code whose output they
 * collect.
 */
#pragma once

#include "app/flow/SettingServices.h"
#include "app/flow/SettingWorld.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "core/util/IIdSource.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "world/setting/BuildRecordSet.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

// Files by name: property maps and raw resources, as the resource system would give them.
class TableResources final : public ISettingResources {
public:
    void AddMap(const char16_t* name, KRIntrusivePointer<IKRPropertyContainer> map) {
        m_maps.emplace_back(UnicodeStringToken(name), std::move(map));
    }
    void AddRaw(const char16_t* name, KRIntrusivePointer<KRURefCounted> raw) {
        m_raw.emplace_back(UnicodeStringToken(name), std::move(raw));
    }

    bool RunLoadStep() override { return true; }
    KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const UnicodeStringToken& name) override {
        // Misses count as well as hits, so the number is how often a map was asked for, not how
        // often one was found.
        ++mapRequests;
        for (auto& [key, map] : m_maps) {
            if (key == name) {
                return map;
            }
        }
        return nullptr;
    }
    KRIntrusivePointer<KRURefCounted> RequestResource(const UnicodeStringToken& name,
                                                      int32_t type) override {
        // The type is noted but plays no part in the lookup, which goes by name alone.
        lastType = type;
        for (auto& [key, raw] : m_raw) {
            if (key == name) {
                return raw;
            }
        }
        return nullptr;
    }
    void ClearEntityDescriptions() override {}
    void PurgeExpired() override {}

    int mapRequests = 0;
    int32_t lastType = -1;

private:
    std::vector<std::pair<UnicodeStringToken, KRIntrusivePointer<IKRPropertyContainer>>> m_maps;
    std::vector<std::pair<UnicodeStringToken, KRIntrusivePointer<KRURefCounted>>> m_raw;
};

class CountingGuids final : public IIdSource {
public:
    explicit CountingGuids(uint32_t first) : m_next(first) {}
    // Hands out the value from before the increment: built with 500 it gives 500, then 501.
    uint32_t NextId() override { return m_next++; }

private:
    uint32_t m_next;
};

struct TestImage final : KRURefCounted {};

// A build record by slot GUID and name, with child slots under its current choice.
class TestBuildRecord final : public IBuildRecord {
public:
    TestBuildRecord(const char* slotName, uint32_t guid, bool preview = false)
        : name(slotName), slotGuid(guid), previewRoot(preview) {}

    const StringToken& GetName() const override { return name; }
    bool IsPreviewRoot() const override { return previewRoot; }
    // Looks at direct children only and gives null when none has the name. The vector keeps the
    // reference; the caller gets a bare pointer.
    IBuildRecord* FindChoiceChild(const StringToken& slotName) override {
        for (auto& child : children) {
            if (child->name == slotName) {
                return child.Get();
            }
        }
        return nullptr;
    }

    StringToken name;
    uint32_t slotGuid;
    bool previewRoot;
    int settled = 0;
    std::vector<KRIntrusivePointer<TestBuildRecord>> children;
};

// Keeps what it is given and says what it was asked; records are found by slot GUID, among
// children too, and by name at the top.
class RecordingBuildRecordSet final : public IBuildRecordSet {
public:
    IBuildRecord* StoreRecord(IBuildRecord& record) override {
        // The cast is unchecked, so each record stored here must be a TestBuildRecord. The vector
        // then holds a reference to it, and storing the same record twice makes two entries.
        auto* ours = static_cast<TestBuildRecord*>(&record);
        records.emplace_back(ours);
        return ours;
    }
    bool OfferBuildingPoint(uint32_t slotGuid) override {
        // Noted before the lookup, so an offer for a GUID that no record has is listed too,
        // although the answer is false.
        offered.push_back(slotGuid);
        return FindRecordById(slotGuid) != nullptr;
    }
    IBuildRecord* FindRecordById(uint32_t slotGuid) override {
        for (auto& record : records) {
            if (record->slotGuid == slotGuid) {
                return record.Get();
            }
            // The search goes one level down: a child of a child is not found. A record's children
            // are tried before the next record.
            for (auto& child : record->children) {
                if (child->slotGuid == slotGuid) {
                    return child.Get();
                }
            }
        }
        return nullptr;
    }
    IBuildRecord* FindRecordByName(const StringToken& slotName) override {
        for (auto& record : records) {
            if (record->name == slotName) {
                return record.Get();
            }
        }
        return nullptr;
    }
    void Settle(IBuildRecord& record) override {
        ++static_cast<TestBuildRecord&>(record).settled;
        log.push_back("settle");
    }
    void Write(KRPropertyVector& out) const override {
        // The log is mutable because Write is const; sharing it with Settle lets a test check
        // which of the two came first.
        log.push_back("write");
        // One map for each top record, holding its "Name"; children are not written.
        for (const auto& record : records) {
            KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
            KRPropertyMap::SetStringToken(*map, StringToken("Name"), record->name);
            out.AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(map.Get()));
        }
    }
    // Adds up list lengths over all calls, so lists of 2 and 3 values give 5.
    void Append(const KRPropertyVector& list) override { appended += list.Count(); }
    void Place(KRMessageManager* /*messages*/, IEntityCollection& /*entities*/,
               IEntityResolver* /*resolver*/) override {
        ++placed;
    }

    std::vector<KRIntrusivePointer<TestBuildRecord>> records;
    std::vector<uint32_t> offered;
    mutable std::vector<const char*> log;
    int appended = 0;
    int placed = 0;
};

// The sets it made, newest last; each lives as long as the instance it was made for.
class RecordingBuildRecordFactory final : public IBuildRecordSetFactory {
public:
    std::unique_ptr<IBuildRecordSet> Create(KRMessageManager* /*messages*/) override {
        auto set = std::make_unique<RecordingBuildRecordSet>();
        // This pointer owns nothing and dangles once the owner of the returned set destroys it.
        made.push_back(set.get());
        return set;
    }

    std::vector<RecordingBuildRecordSet*> made;
};

// Hears "PlaceBuildItem" and keeps the ids of the entities it names.
class PlacementLog final : public KRUListener {
public:
    explicit PlacementLog(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::PlaceBuildItem, this);
    }
    void OnMessage(KRMessage* message) override {
        // A message of another class is passed over without an entry.
        if (auto* named = dynamic_cast<EntityHandleMessage*>(message)) {
            placed.push_back(static_cast<uint32_t>(named->GetEntityHandle().GetId()));
        }
    }
    std::vector<uint32_t> placed;
};

// Counts the data errors reported while it lives.
class CountingPropertyErrors final : public IPropertyErrorSink {
public:
    // The sink in place before is put back by the destructor, so nested sinks must be destroyed in
    // reverse order of their construction.
    CountingPropertyErrors() : m_previous(SetPropertyErrorSink(this)) {}
    ~CountingPropertyErrors() override { SetPropertyErrorSink(m_previous); }
    void ReportPropertyError(const char* /*text*/) override { ++count; }
    int count = 0;

private:
    IPropertyErrorSink* m_previous;
};
