/*
 * Keeps one serialized byte buffer per GUID in a vector sorted by GUID, and writes or merges the
 * whole set as one section of a save. Maps become bytes through the serializer when they are set
 * and become maps again when they are looked up. Each record has a modified mark that decides
 * whether bytes arriving from a save may replace it. Moves and removals are logged by GUID as
 * well, so that data arriving later under an old GUID is redirected or dropped. Saving writes the
 * records, then clears the marks and that log.
 */
#include "world/setting/InstanceRecordTable.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/RuleDescription.h"
#include "world/setting/SaveStream.h"

#include <algorithm>
#include <new>

namespace {

// GUID and size come before each record's bytes.
constexpr uint64_t kRecordHeaderBytes = 8;

// The entry comes first and the bare GUID second because std::lower_bound calls its comparison in
// that order.
bool GuidBefore(const std::pair<uint32_t, std::unique_ptr<InstanceRecord>>& entry, uint32_t guid) {
    return entry.first < guid;
}

bool OldGuidBefore(const std::pair<uint32_t, uint32_t>& entry, uint32_t guid) {
    return entry.first < guid;
}

// A record read from the section but not yet in the table. It owns its buffer, so a load that
// gives up halfway releases what it has read.
struct Incoming {
    uint32_t guid = 0;
    std::unique_ptr<SaveByteBuffer> buffer;
};

// Keeps the last of each GUID, in the order of the list.
void KeepLastOfEachGuid(std::vector<Incoming>& list) {
    std::vector<size_t> order(list.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // The sort is on indexes and must be stable: copies of one GUID stay in list order, so the
    // last of each run is the latest copy. For GUIDs 7, 3, 7 the order is 1, 0, 2; indexes 1 and 2
    // are kept and the list becomes 3, 7 with the second 7's bytes.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return list[a].guid < list[b].guid; });
    std::vector<bool> keep(list.size(), false);
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + 1 == order.size() || list[order[i + 1]].guid != list[order[i]].guid) {
            keep[order[i]] = true;
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (keep[i]) {
            // Until something has been dropped, kept equals i and the element moves onto itself.
            // That is harmless, since unique_ptr releases its pointer before resetting to it.
            list[kept++] = std::move(list[i]);
        }
    }
    list.resize(kept);
}

} // namespace

// Null makes InstanceRecord::SetMap fail, so no record is made from a map. Buffers that come in
// through Load are still kept and saved.
std::unique_ptr<SaveByteBuffer> NullPropertyMapSerializer::ToBuffer(IKRPropertyContainer& /*map*/,
                                                                    void* /*context*/) {
    return nullptr;
}

KRIntrusivePointer<IKRPropertyContainer>
NullPropertyMapSerializer::FromBuffer(const SaveByteBuffer& /*buffer*/, void* /*context*/) {
    return nullptr;
}

InstanceRecord::InstanceRecord(IPropertyMapSerializer* serializer, void* context)
    : m_serializer(serializer), m_context(context) {}

InstanceRecord::~InstanceRecord() = default;

// On failure the old bytes and the modified mark stay as they were.
bool InstanceRecord::SetMap(IKRPropertyContainer& map) {
    std::unique_ptr<SaveByteBuffer> buffer =
        m_serializer != nullptr ? m_serializer->ToBuffer(map, m_context) : nullptr;
    if (buffer == nullptr) {
        return false;
    }
    m_buffer = std::move(buffer);
    m_modified = true;
    return true;
}

// Bytes set this way count as already saved. A caller that wants them marked must call SetModified
// afterwards, as the table's SetBuffer does.
void InstanceRecord::SetBuffer(std::unique_ptr<SaveByteBuffer> buffer) {
    m_buffer = std::move(buffer);
    m_modified = false;
}

// Asks the serializer anew on each call; the record itself holds only bytes.
KRIntrusivePointer<IKRPropertyContainer> InstanceRecord::GetMap() const {
    if (m_buffer == nullptr || m_serializer == nullptr) {
        return nullptr;
    }
    return m_serializer->FromBuffer(*m_buffer, m_context);
}

// Fetching the bytes marks the record as saved, which is what Save relies on. The pointer remains
// the record's and is good until its buffer is replaced or the record is destroyed.
const SaveByteBuffer* InstanceRecord::GetBuffer() {
    m_modified = false;
    return m_buffer.get();
}

InstanceRecordTable::InstanceRecordTable(IPropertyMapSerializer* serializer, void* context,
                                         IByteBufferPool* pool)
    : m_serializer(serializer), m_context(context),
      m_pool(pool != nullptr ? pool : &HeapByteBufferPool::Instance()) {}

InstanceRecordTable::~InstanceRecordTable() = default;

// First entry whose GUID is not below guid: either the match or the place to insert it. Valid only
// while m_records stays sorted.
std::vector<InstanceRecordTable::Entry>::iterator InstanceRecordTable::Lower(uint32_t guid) {
    return std::lower_bound(m_records.begin(), m_records.end(), guid, GuidBefore);
}

InstanceRecord* InstanceRecordTable::FindRecord(uint32_t guid) const {
    const auto at = std::lower_bound(m_records.begin(), m_records.end(), guid, GuidBefore);
    return at != m_records.end() && at->first == guid ? at->second.get() : nullptr;
}

// Gives null instead of throwing when memory runs out, so callers have to check the result.
std::unique_ptr<InstanceRecord> InstanceRecordTable::MakeRecord() {
    return std::unique_ptr<InstanceRecord>(new (std::nothrow)
                                               InstanceRecord(m_serializer, m_context));
}

// Replaces a record of the same GUID, otherwise inserts at the sorted position, so GUIDs stay
// unique and ordered.
void InstanceRecordTable::Insert(uint32_t guid, std::unique_ptr<InstanceRecord> record) {
    const auto at = Lower(guid);
    if (at != m_records.end() && at->first == guid) {
        at->second = std::move(record);
    } else {
        m_records.emplace(at, guid, std::move(record));
    }
}

KRIntrusivePointer<IKRPropertyContainer> InstanceRecordTable::Find(uint32_t guid) const {
    const InstanceRecord* record = FindRecord(guid);
    return record != nullptr ? record->GetMap() : nullptr;
}

bool InstanceRecordTable::Contains(uint32_t guid) const {
    return FindRecord(guid) != nullptr;
}

const SaveByteBuffer* InstanceRecordTable::FindBuffer(uint32_t guid) {
    InstanceRecord* record = FindRecord(guid);
    if (record == nullptr) {
        return nullptr;
    }
    // Looking does not count as saving.
    const bool modified = record->IsModified();
    const SaveByteBuffer* buffer = record->GetBuffer();
    record->SetModified(modified);
    return buffer;
}

void InstanceRecordTable::CollectGUIDs(std::vector<uint32_t>& out) const {
    out.clear();
    out.reserve(m_records.size());
    for (const Entry& entry : m_records) {
        out.push_back(entry.first);
    }
}

// The modified argument applies only to a record made here; one already present keeps its
// unmodified state when its bytes are replaced.
void InstanceRecordTable::SetBuffer(uint32_t guid, std::unique_ptr<SaveByteBuffer> buffer,
                                    bool modified) {
    if (InstanceRecord* record = FindRecord(guid)) {
        // Data given since the last save or load outranks what arrives from a save.
        if (!record->IsModified()) {
            record->SetBuffer(std::move(buffer));
        }
        return;
    }
    std::unique_ptr<InstanceRecord> record = MakeRecord();
    if (record == nullptr) {
        return;
    }
    record->SetBuffer(std::move(buffer));
    record->SetModified(modified);
    Insert(guid, std::move(record));
}

// Unlike SetBuffer, this replaces the data of an existing record even when it is modified, and
// leaves it marked. If the map cannot be serialized, an existing record keeps its old bytes and a
// missing one is not created.
void InstanceRecordTable::SetMap(uint32_t guid, IKRPropertyContainer& map, bool modified) {
    if (InstanceRecord* record = FindRecord(guid)) {
        record->SetMap(map);
        return;
    }
    std::unique_ptr<InstanceRecord> record = MakeRecord();
    if (record == nullptr || !record->SetMap(map)) {
        return;
    }
    // Serializing has just set the mark, so the caller's choice must be applied after it.
    record->SetModified(modified);
    Insert(guid, std::move(record));
}

bool InstanceRecordTable::Remove(uint32_t guid) {
    const auto at = Lower(guid);
    if (at == m_records.end() || at->first != guid) {
        return false;
    }
    m_records.erase(at);
    // The next save must go without it.
    m_changed = true;
    return true;
}

// The GUID is logged even when no record is held, because its data may still arrive. It is logged
// once, since ResolveIncoming uses up one entry per arrival.
void InstanceRecordTable::RemoveAndLog(uint32_t guid) {
    Remove(guid);
    if (std::find(m_removed.begin(), m_removed.end(), guid) == m_removed.end()) {
        m_removed.push_back(guid);
    }
}

// Leaves no entry in the removal log, so data arriving later under this GUID is accepted again.
bool InstanceRecordTable::RemoveQuietly(uint32_t guid) {
    if (!Remove(guid)) {
        return false;
    }
    m_emptied = true;
    return true;
}

// With 5 to 7 pending, Reassign(7, 9) turns it into 5 to 9. If 7 has a record, that record moves
// to 9, replacing one already there; if not, 7 to 9 is logged too. Only the second half of a pair
// is rewritten, so m_reassigned stays sorted by old GUID for the binary searches.
void InstanceRecordTable::Reassign(uint32_t oldGuid, uint32_t newGuid) {
    if (oldGuid == newGuid) {
        return;
    }
    // Data still on its way to the old GUID goes on to the new one: a GUID given twice leaves
    // no record behind at the middle one. A pair that comes back to where it started is done.
    for (auto& pair : m_reassigned) {
        if (pair.second == oldGuid) {
            pair.second = newGuid;
        }
    }
    m_reassigned.erase(std::remove_if(m_reassigned.begin(), m_reassigned.end(),
                                      [](const auto& pair) { return pair.first == pair.second; }),
                       m_reassigned.end());
    const auto at = Lower(oldGuid);
    if (at != m_records.end() && at->first == oldGuid) {
        // The record is taken out before the erase, and Insert searches again because the erase
        // invalidates the iterator.
        std::unique_ptr<InstanceRecord> moving = std::move(at->second);
        m_records.erase(at);
        Insert(newGuid, std::move(moving));
        m_changed = true;
        return;
    }
    const auto pending =
        std::lower_bound(m_reassigned.begin(), m_reassigned.end(), oldGuid, OldGuidBefore);
    if (pending != m_reassigned.end() && pending->first == oldGuid) {
        pending->second = newGuid;
    } else {
        m_reassigned.emplace(pending, oldGuid, newGuid);
    }
}

// The move is applied before the removal check, so with 5 to 9 pending and 9 removed, data for 5
// is dropped. Each log entry used is erased and therefore acts on one arrival only. False means
// the data must be discarded; changed is set but not reset here.
bool InstanceRecordTable::ResolveIncoming(uint32_t& guid, bool& changed) {
    const auto pending =
        std::lower_bound(m_reassigned.begin(), m_reassigned.end(), guid, OldGuidBefore);
    if (pending != m_reassigned.end() && pending->first == guid) {
        guid = pending->second;
        m_reassigned.erase(pending);
        changed = true;
    }
    const auto removed = std::find(m_removed.begin(), m_removed.end(), guid);
    if (removed != m_removed.end()) {
        m_removed.erase(removed);
        changed = true;
        return false;
    }
    return true;
}

// ResolveIncoming may rewrite guid, so the map is stored under the GUID its data now belongs to.
void InstanceRecordTable::SetMapIfLive(uint32_t guid, IKRPropertyContainer& map) {
    bool changed = false;
    if (ResolveIncoming(guid, changed)) {
        SetMap(guid, map, true);
    }
}

void InstanceRecordTable::SetBufferIfLive(uint32_t guid, std::unique_ptr<SaveByteBuffer> buffer) {
    bool changed = false;
    if (ResolveIncoming(guid, changed)) {
        SetBuffer(guid, std::move(buffer), true);
    }
}

// A removal or a move leaves no modified record behind to show for it, which is why m_changed is
// checked as well.
bool InstanceRecordTable::IsModified() const {
    return m_changed || std::any_of(m_records.begin(), m_records.end(),
                                    [](const Entry& entry) { return entry.second->IsModified(); });
}

// The move and removal logs are left alone and still apply to data that arrives afterwards.
void InstanceRecordTable::Clear() {
    m_records.clear();
    m_changed = false;
    m_emptied = true;
}

void InstanceRecordTable::ForgetHistory() {
    m_reassigned.clear();
    m_removed.clear();
}

// Layout: the record count, then for each record its GUID, its size and that many bytes, in GUID
// order. A record without a buffer is written with size 0.
bool InstanceRecordTable::Save(ISaveStream& stream) {
    bool written = stream.WriteInt32(static_cast<int32_t>(m_records.size()));
    for (Entry& entry : m_records) {
        const SaveByteBuffer* buffer = entry.second->GetBuffer();
        const uint32_t size = buffer != nullptr ? buffer->Size() : 0;
        written = written && stream.WriteInt32(static_cast<int32_t>(entry.first)) &&
                  stream.WriteInt32(static_cast<int32_t>(size)) &&
                  (size == 0 || stream.WriteBytes(buffer->Data(), size));
    }
    m_changed = false;
    ForgetHistory();
    return written;
}

bool InstanceRecordTable::Load(ISaveStream& stream, int32_t sectionTag) {
    if (sectionTag != kSectionTag) {
        m_emptied = false;
        return false;
    }
    // The whole section is read before anything changes, so that a bad one changes nothing.
    int32_t count = 0;
    // The count is checked before it sizes a vector: 3 records need at least 24 bytes left. The
    // product is taken in 64 bits so that a huge count cannot wrap past the check.
    if (!stream.ReadInt32(count) || count < 0 ||
        static_cast<uint64_t>(count) * kRecordHeaderBytes > stream.BytesLeft()) {
        ReportPropertyError("Instance records: the section claims %d records in %llu bytes; "
                            "it is left out",
                            count, static_cast<unsigned long long>(stream.BytesLeft()));
        return false;
    }
    std::vector<Incoming> incoming(static_cast<size_t>(count));
    for (Incoming& record : incoming) {
        int32_t guid = 0;
        int32_t size = 0;
        if (!stream.ReadInt32(guid) || !stream.ReadInt32(size) || size < 0 ||
            static_cast<uint64_t>(size) > stream.BytesLeft()) {
            ReportPropertyError("Instance records: a record runs past the end of its section; "
                                "the section is left out");
            return false;
        }
        record.guid = static_cast<uint32_t>(guid);
        record.buffer =
            m_pool->Take(IByteBufferPool::kInstanceRecordPool, static_cast<uint32_t>(size));
        if (record.buffer == nullptr ||
            (size != 0 && !stream.ReadBytes(record.buffer->Data(), static_cast<uint32_t>(size)))) {
            ReportPropertyError("Instance records: a record of %d bytes cannot be read; the "
                                "section is left out",
                                size);
            return false;
        }
    }

    // A GUID given twice is resolved once, so that a removed one cannot come back through
    // its second copy; the later copy wins, as it would have replaced the earlier.
    KeepLastOfEachGuid(incoming);
    // The logs are consulted only from here on, after the last read that can fail, so a rejected
    // section leaves them intact.
    bool changed = false;
    std::vector<Incoming> live;
    live.reserve(incoming.size());
    for (Incoming& record : incoming) {
        if (ResolveIncoming(record.guid, changed)) {
            live.push_back(std::move(record));
        }
    }
    // Resolving can make two GUIDs equal: with 5 to 9 pending, a section holding both 5 and 9
    // yields 9 twice. The one later in the section wins, so this must run before the sort loses
    // that order.
    KeepLastOfEachGuid(live);
    std::sort(live.begin(), live.end(),
              [](const Incoming& a, const Incoming& b) { return a.guid < b.guid; });

    // One merge of two ordered lists: every record is found, whatever arrived before it.
    std::vector<Entry> merged;
    merged.reserve(m_records.size() + live.size());
    auto held = m_records.begin();
    for (Incoming& record : live) {
        // Held 2, 5, 8 and arriving 5, 6 merge to 2, 5, 6, 8. The held 5 takes the arriving bytes
        // only if it is unmodified.
        while (held != m_records.end() && held->first < record.guid) {
            merged.push_back(std::move(*held++));
        }
        if (held != m_records.end() && held->first == record.guid) {
            if (!held->second->IsModified()) {
                held->second->SetBuffer(std::move(record.buffer));
            }
            merged.push_back(std::move(*held++));
            continue;
        }
        std::unique_ptr<InstanceRecord> made = MakeRecord();
        if (made != nullptr) {
            made->SetBuffer(std::move(record.buffer));
            merged.emplace_back(record.guid, std::move(made));
        }
    }
    while (held != m_records.end()) {
        merged.push_back(std::move(*held++));
    }
    m_records = std::move(merged);
    // When a logged move or removal altered what was read, the table differs from the save it came
    // from and has to count as modified.
    m_changed = m_changed || changed;
    m_emptied = false;
    return true;
}

const StringToken& SettingRunFlag::Key() {
    static const StringToken key("SettingHasBeenRun");
    return key;
}

// A map without the key reads as not yet run.
void SettingRunFlag::Read(const IKRPropertyContainer& map) {
    m_value = rule_description::ReadBool(map, Key(), false);
}

void SettingRunFlag::Write(IKRPropertyContainer& map) const {
    KRPropertyMap::SetBool(map, Key(), m_value);
}
