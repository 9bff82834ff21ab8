#pragma once

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class RecordByteBuffer;
class IByteBufferPool;
class IKRPropertyContainer;
class ISaveStream;
class StringToken;

// Turns an entity instance's map into bytes and back; the context is handed along.
class IPropertyMapSerializer {
public:
    virtual ~IPropertyMapSerializer() = default;
    // Null when the map cannot be written whole.
    virtual std::unique_ptr<RecordByteBuffer> ToBuffer(IKRPropertyContainer& map,
                                                       void* context) = 0;
    // Null when the bytes make no map.
    virtual KRIntrusivePointer<IKRPropertyContainer> FromBuffer(const RecordByteBuffer& buffer,
                                                                void* context) = 0;
};

// Makes no buffers and no maps: the store's records stay empty.
class NullPropertyMapSerializer final : public IPropertyMapSerializer {
public:
    std::unique_ptr<RecordByteBuffer> ToBuffer(IKRPropertyContainer& map, void* context) override;
    KRIntrusivePointer<IKRPropertyContainer> FromBuffer(const RecordByteBuffer& buffer,
                                                        void* context) override;
};

// One entity instance's data, kept serialized: a live map is made from the bytes on request
// and never kept, so a record costs its bytes alone.
class InstanceRecord {
public:
    InstanceRecord(IPropertyMapSerializer* serializer, void* context);
    ~InstanceRecord();
    InstanceRecord(const InstanceRecord&) = delete;
    InstanceRecord& operator=(const InstanceRecord&) = delete;

    // Serializes the map into a new buffer and marks the record modified; false, with the
    // record as it was, when the map cannot be serialized.
    bool SetMap(IKRPropertyContainer& map);
    void SetBuffer(std::unique_ptr<RecordByteBuffer> buffer);
    // A new map read from the buffer; null without one.
    KRIntrusivePointer<IKRPropertyContainer> GetMap() const;
    // The bytes as they will be saved; the record is no longer modified.
    const RecordByteBuffer* GetBuffer();

    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }

private:
    IPropertyMapSerializer* m_serializer;
    void* m_context;
    std::unique_ptr<RecordByteBuffer> m_buffer;
    bool m_modified = false;
};

// The instance data of entities by GUID, with the GUIDs re-keyed and removed since the last
// save, so that a section loaded later neither resurrects a removed entity nor files data
// under a GUID that has moved. Its save section is: count, then per record GUID, size and
// bytes, in GUID order.
class InstanceRecordTable {
public:
    static constexpr int32_t kKind = 9;
    static constexpr int32_t kSectionTag = 2;

    // pool may be null (buffers from the heap).
    InstanceRecordTable(IPropertyMapSerializer* serializer, void* context,
                        IByteBufferPool* pool = nullptr);
    ~InstanceRecordTable();
    InstanceRecordTable(const InstanceRecordTable&) = delete;
    InstanceRecordTable& operator=(const InstanceRecordTable&) = delete;

    int32_t GetKind() const { return kKind; }
    int32_t GetSectionTag() const { return kSectionTag; }

    KRIntrusivePointer<IKRPropertyContainer> Find(uint32_t guid) const;
    bool Contains(uint32_t guid) const;
    const RecordByteBuffer* FindBuffer(uint32_t guid);
    size_t Count() const { return m_records.size(); }
    void CollectGUIDs(std::vector<uint32_t>& out) const;

    // A new GUID gets a record with that modified flag; a known one takes the buffer only
    // when it is not modified. Records stay in GUID order at every step.
    void SetBuffer(uint32_t guid, std::unique_ptr<RecordByteBuffer> buffer, bool modified);
    // A new GUID gets a record with that modified flag; a known one takes the map.
    void SetMap(uint32_t guid, IKRPropertyContainer& map, bool modified);
    bool Remove(uint32_t guid);
    // Removes, and keeps data for the GUID out of later loads until the history is forgotten.
    void RemoveAndLog(uint32_t guid);
    // Removes without remembering; marks the table emptied when a record went.
    bool RemoveQuietly(uint32_t guid);
    // Moves the record, or remembers the move for data that arrives later.
    void Reassign(uint32_t oldGuid, uint32_t newGuid);
    // Applies a remembered move to guid and consumes it; false, consuming the entry, when the
    // resulting GUID was removed. changed is set when either list changed.
    bool ResolveIncoming(uint32_t& guid, bool& changed);
    void SetMapIfLive(uint32_t guid, IKRPropertyContainer& map);
    void SetBufferIfLive(uint32_t guid, std::unique_ptr<RecordByteBuffer> buffer);

    bool IsModified() const;
    bool WasEmptied() const { return m_emptied; }
    void Clear();
    void ForgetHistory();
    // The records keep no live maps: only the history goes.
    void DropMaps() { ForgetHistory(); }

    // Writes the section; false when the stream failed. Everything saved is unmodified after.
    bool Save(ISaveStream& stream);
    // Reads a section of tag 2. A section whose counts or sizes run past what the stream
    // holds is refused whole and the table is left as it was; false then.
    bool Load(ISaveStream& stream, int32_t sectionTag);

    const std::vector<std::pair<uint32_t, uint32_t>>& GetReassignments() const {
        return m_reassigned;
    }
    const std::vector<uint32_t>& GetRemoved() const { return m_removed; }

private:
    using Entry = std::pair<uint32_t, std::unique_ptr<InstanceRecord>>;

    std::vector<Entry>::iterator Lower(uint32_t guid);
    InstanceRecord* FindRecord(uint32_t guid) const;
    std::unique_ptr<InstanceRecord> MakeRecord();
    // Replaces a record of the same GUID.
    void Insert(uint32_t guid, std::unique_ptr<InstanceRecord> record);

    IPropertyMapSerializer* m_serializer;
    void* m_context;
    IByteBufferPool* m_pool;
    std::vector<Entry> m_records;
    // By old GUID.
    std::vector<std::pair<uint32_t, uint32_t>> m_reassigned;
    std::vector<uint32_t> m_removed;
    bool m_changed = false;
    bool m_emptied = false;
};

// Whether a setting instance has been run, as its map keeps it ("SettingHasBeenRun").
class SettingRunFlag {
public:
    SettingRunFlag() = default;
    explicit SettingRunFlag(bool value) : m_value(value) {}

    void Read(const IKRPropertyContainer& map);
    void Write(IKRPropertyContainer& map) const;
    bool Get() const { return m_value; }
    void Set(bool value) { m_value = value; }

    static const StringToken& Key();

private:
    bool m_value = false;
};
