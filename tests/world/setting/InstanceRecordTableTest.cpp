/*
 * Tests a table that keeps one serialized property map per GUID, and the section bytes it saves
 * and loads. The fixture supplies a serializer for values under one key, while a small builder
 * writes sections by hand, so Load can also be given data that Save would not produce. Removals
 * and reassignments form a history which direct edits write, Load uses up and Save forgets, so the
 * order of calls in a test decides what it proves. The last test covers a separate run flag that
 * is read from and written to a property map.
 */
#include "world/setting/InstanceRecordTable.h"

#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/RuleDescription.h"
#include "properties/schema/PropertyKeySchema.h"
#include "tests/world/setting/StoreDoubles.h"
#include "world/setting/BinaryMapSerializer.h"
#include "world/setting/SaveStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Map = KRIntrusivePointer<IKRPropertyContainer>;
using Bytes = std::vector<uint8_t>;

const StringToken kValue("Value");

struct RecordFixture {
    RecordFixture() : serializer(schema, nullptr), table(&serializer, nullptr) {
        // The key is registered before a test serializes anything, so values under it can go
        // through the serializer.
        schema.Register(kValue, 0);
    }

    static Map Valued(int32_t value) {
        Map map(new KRPropertyMap());
        KRPropertyMap::SetInt(*map, kValue, value);
        return map;
    }
    // The "Value" of the record's map, or -1 without one.
    int32_t ValueOf(uint32_t guid) const {
        // Find builds the map from the stored bytes. A record whose map lacks the key gives -2, so
        // a failed assertion tells a missing record (-1) from one that lost its value.
        Map map = table.Find(guid);
        return map != nullptr ? rule_description::ReadInt(*map, kValue, -2) : -1;
    }
    Bytes BytesOf(int32_t value) {
        Map map = Valued(value);
        // Uses the same serializer as the table, so the result can be compared byte for byte with
        // what the table stores or saves.
        std::unique_ptr<SaveByteBuffer> buffer = serializer.ToBuffer(*map, nullptr);
        return Bytes(buffer->Data(), buffer->Data() + buffer->Size());
    }
    std::unique_ptr<SaveByteBuffer> BufferOf(int32_t value) {
        Map map = Valued(value);
        return serializer.ToBuffer(*map, nullptr);
    }
    std::vector<uint32_t> GUIDs() const {
        std::vector<uint32_t> out;
        table.CollectGUIDs(out);
        return out;
    }

    // The order of these members matters: the serializer is built from the schema and the table
    // from a pointer to the serializer, and members are constructed in the order they are
    // declared.
    PropertyKeySchema schema;
    BinaryMapSerializer serializer;
    InstanceRecordTable table;
};

// A section: count, then GUID, size and bytes of each record.
class Section {
public:
    // Returns the section itself so calls can be chained. The value is not checked, which lets a
    // test write a count or size that does not match the bytes that follow.
    Section& Int(int32_t value) {
        m_stream.WriteInt32(value);
        return *this;
    }
    Section& Record(uint32_t guid, const Bytes& bytes) {
        Int(static_cast<int32_t>(guid)).Int(static_cast<int32_t>(bytes.size()));
        m_stream.WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return *this;
    }
    // Makes a new stream from the bytes so far, so Load reads from the start and the section
    // itself is left unread.
    MemorySaveStream Stream() const { return MemorySaveStream(m_stream.GetBytes()); }

private:
    MemorySaveStream m_stream;
};

TEST(InstanceRecordTable, MapsAreSerializedAtOnceAndSaveInGuidOrder) {
    RecordFixture f;
    EXPECT_EQ(f.table.GetKind(), 9);
    EXPECT_EQ(f.table.GetSectionTag(), 2);

    // An empty table is a single count of 0.
    MemorySaveStream empty;
    EXPECT_TRUE(f.table.Save(empty));
    EXPECT_EQ(empty.GetBytes(), Bytes(4, 0));

    Map live = RecordFixture::Valued(7);
    // GUID 30 goes in before 10, so the saved order 10, 30 below can only come from sorting, not
    // from the order of insertion.
    f.table.SetMap(30, *live, true);
    f.table.SetMap(10, *RecordFixture::Valued(1), false);
    // The record holds bytes, not the map: a later change of the map is not seen.
    KRPropertyMap::SetInt(*live, kValue, 8);
    EXPECT_EQ(f.ValueOf(30), 7);
    // Find hands out a map decoded from the bytes, never the one passed to SetMap, so callers
    // cannot change a record through the map they gave.
    EXPECT_NE(f.table.Find(30).Get(), live.Get());
    EXPECT_TRUE(f.table.IsModified());

    MemorySaveStream saved;
    EXPECT_TRUE(f.table.Save(saved));
    EXPECT_FALSE(f.table.IsModified());
    Section expected;
    expected.Int(2).Record(10, f.BytesOf(1)).Record(30, f.BytesOf(7));
    EXPECT_EQ(saved.GetBytes(), expected.Stream().GetBytes());

    // Loaded elsewhere: the same bytes, not modified.
    RecordFixture other;
    // The stream was just written to, so it goes back to its start before Load reads it.
    saved.Rewind();
    EXPECT_TRUE(other.table.Load(saved, InstanceRecordTable::kSectionTag));
    EXPECT_FALSE(other.table.IsModified());
    EXPECT_FALSE(other.table.WasEmptied());
    EXPECT_EQ(other.GUIDs(), (std::vector<uint32_t>{10, 30}));
    // Asserted rather than expected, because the next lines dereference this buffer.
    ASSERT_NE(other.table.FindBuffer(30), nullptr);
    EXPECT_EQ(Bytes(other.table.FindBuffer(30)->Data(),
                    other.table.FindBuffer(30)->Data() + other.table.FindBuffer(30)->Size()),
              f.BytesOf(7));
}

TEST(InstanceRecordTable, LoadedDataYieldsToModifiedRecordsAndToTheHistory) {
    RecordFixture f;
    f.table.SetMap(1, *RecordFixture::Valued(100), true); // modified: keeps its data
    f.table.SetBuffer(2, f.BufferOf(200), false);         // takes the loaded bytes
    f.table.SetBuffer(2, f.BufferOf(201), false);         // an unmodified record takes a buffer
    EXPECT_EQ(f.ValueOf(2), 201);
    f.table.SetMap(3, *RecordFixture::Valued(300), true);
    f.table.SetBuffer(3, f.BufferOf(301), false); // a modified one does not
    EXPECT_EQ(f.ValueOf(3), 300);

    f.table.SetMap(4, *RecordFixture::Valued(400), false);
    f.table.RemoveAndLog(4); // removed: not brought back
    f.table.Reassign(5, 6);  // no record yet: remembered
    f.table.Reassign(7, 7);  // nothing
    // Only the pair 5 to 6 is remembered; giving 7 to itself adds no entry.
    EXPECT_EQ(f.table.GetReassignments().size(), 1u);
    EXPECT_EQ(f.table.GetRemoved(), std::vector<uint32_t>{4});

    Section section;
    // Each record meets another rule. GUID 2 replaces the unmodified 201, 1 yields to the modified
    // 100, 4 is dropped as removed, the data of 5 lands under 6, and 9 arrives twice.
    section.Int(6)
        .Record(2, f.BytesOf(2))
        .Record(1, f.BytesOf(1))
        .Record(4, f.BytesOf(4))
        .Record(5, f.BytesOf(5))
        .Record(9, f.BytesOf(90))
        .Record(9, f.BytesOf(91));
    MemorySaveStream stream = section.Stream();
    ASSERT_TRUE(f.table.Load(stream, 2));

    // GUID 3 is not in the section and still stays: Load merges into the records already held
    // instead of replacing them.
    EXPECT_EQ(f.GUIDs(), (std::vector<uint32_t>{1, 2, 3, 6, 9}));
    EXPECT_EQ(f.ValueOf(1), 100);
    EXPECT_EQ(f.ValueOf(2), 2);
    EXPECT_EQ(f.ValueOf(6), 5);
    // One GUID twice in a section: one record, the later data.
    EXPECT_EQ(f.ValueOf(9), 91);
    EXPECT_FALSE(f.table.Contains(4));
    // Both entries of the history were used up, and that counts as a change.
    EXPECT_TRUE(f.table.GetRemoved().empty());
    EXPECT_TRUE(f.table.GetReassignments().empty());
    EXPECT_TRUE(f.table.IsModified());
}

TEST(InstanceRecordTable, AGuidRemovedOnceStaysOutWhenTheSectionHoldsItTwice) {
    RecordFixture f;
    f.table.RemoveAndLog(4);
    Section section;
    // The two copies of 4 stand on either side of 5, so the removal has to hold for the whole
    // section and not just for the first match.
    section.Int(3).Record(4, f.BytesOf(1)).Record(5, f.BytesOf(2)).Record(4, f.BytesOf(3));
    MemorySaveStream stream = section.Stream();
    ASSERT_TRUE(f.table.Load(stream, 2));
    // The second copy does not slip through once the first has used up the removal.
    EXPECT_EQ(f.GUIDs(), std::vector<uint32_t>{5});
    EXPECT_EQ(f.ValueOf(5), 2);
    EXPECT_TRUE(f.table.GetRemoved().empty());
}

TEST(InstanceRecordTable, LoadedDataFollowsAGuidGivenMoreThanOnce) {
    RecordFixture f;
    // 5 became 6 and then 7, before any record was made: the data of 5 belongs to 7.
    f.table.Reassign(5, 6);
    f.table.Reassign(6, 7);
    // 10 became 11, whose record then moved to 12.
    f.table.Reassign(10, 11);
    // This record is unmodified, so after its move to 12 it still takes loaded data: the section's
    // 10 ends up there, not 110.
    f.table.SetMap(11, *RecordFixture::Valued(110), false);
    f.table.Reassign(11, 12);
    // 20 became 21 and then 20 again: its data stays where it was.
    f.table.Reassign(20, 21);
    // The two entries form a circle, 20 to 21 to 20. Following them must end there, as a plain
    // hop-by-hop walk would go on forever.
    f.table.Reassign(21, 20);

    Section section;
    section.Int(3).Record(5, f.BytesOf(5)).Record(10, f.BytesOf(10)).Record(20, f.BytesOf(20));
    MemorySaveStream stream = section.Stream();
    ASSERT_TRUE(f.table.Load(stream, 2));
    EXPECT_EQ(f.GUIDs(), (std::vector<uint32_t>{7, 12, 20}));
    EXPECT_EQ(f.ValueOf(7), 5);
    EXPECT_EQ(f.ValueOf(12), 10);
    EXPECT_EQ(f.ValueOf(20), 20);
}

TEST(InstanceRecordTable, MovesRemovalsAndResolution) {
    RecordFixture f;
    f.table.SetMap(1, *RecordFixture::Valued(10), false);
    f.table.SetMap(2, *RecordFixture::Valued(20), false);
    MemorySaveStream sink;
    // Saving clears the modified flag, so the check after the move shows that Reassign alone sets
    // it.
    f.table.Save(sink);
    // A record moves at once, replacing what was under the new GUID.
    f.table.Reassign(1, 2);
    EXPECT_EQ(f.GUIDs(), std::vector<uint32_t>{2});
    EXPECT_EQ(f.ValueOf(2), 10);
    EXPECT_TRUE(f.table.IsModified());

    uint32_t guid = 5;
    bool changed = false;
    f.table.Reassign(5, 6);
    f.table.RemoveAndLog(6);
    // The GUID is passed by reference: 5 is first turned into 6, and then 6 is found among the
    // removals, so the answer is false with guid left at 6. The flag reports that history entries
    // were used up.
    EXPECT_FALSE(f.table.ResolveIncoming(guid, changed));
    EXPECT_EQ(guid, 6u);
    EXPECT_TRUE(changed);
    // Answered once: the next arrival is live.
    changed = false;
    // Asks for 6 this time, since the first call rewrote guid. With both entries gone, nothing
    // changes and the GUID is live.
    EXPECT_TRUE(f.table.ResolveIncoming(guid, changed));
    EXPECT_FALSE(changed);

    f.table.RemoveAndLog(3);
    // This refused map uses up the logged removal of 3, which is why the buffer for the same GUID
    // is accepted two lines below.
    f.table.SetMapIfLive(3, *RecordFixture::Valued(30));
    EXPECT_FALSE(f.table.Contains(3));
    f.table.SetBufferIfLive(3, f.BufferOf(31));
    EXPECT_EQ(f.ValueOf(3), 31);

    EXPECT_FALSE(f.table.WasEmptied());
    EXPECT_FALSE(f.table.RemoveQuietly(99));
    EXPECT_FALSE(f.table.WasEmptied());
    // Removing an existing record marks the table emptied even though record 2 is still in it,
    // while the unknown GUID 99 above did not. Unlike RemoveAndLog, this leaves no entry in the
    // history.
    EXPECT_TRUE(f.table.RemoveQuietly(3));
    EXPECT_TRUE(f.table.WasEmptied());
    EXPECT_TRUE(f.table.GetRemoved().empty());

    // Saving forgets the history; clearing empties the table and marks it emptied.
    f.table.Reassign(40, 41);
    f.table.RemoveAndLog(42);
    f.table.Save(sink);
    EXPECT_TRUE(f.table.GetReassignments().empty());
    EXPECT_TRUE(f.table.GetRemoved().empty());
    f.table.Clear();
    EXPECT_EQ(f.table.Count(), 0u);
    EXPECT_FALSE(f.table.IsModified());
    EXPECT_TRUE(f.table.WasEmptied());
    MemorySaveStream none;
    // A section with another tag, from an empty stream, is enough to reset the emptied mark.
    f.table.Load(none, 3);
    EXPECT_FALSE(f.table.WasEmptied());
}

TEST(InstanceRecordTable, SectionsThatRunPastTheirBytesAreRefusedWhole) {
    RecordFixture probe;
    const Bytes one = probe.BytesOf(1);
    // The true size of one valid record, from which the broken sizes below are made.
    const auto size = static_cast<int32_t>(one.size());
    struct Case {
        const char* what;
        Section section;
    };
    std::vector<Case> cases;
    cases.push_back({"no count", Section()});
    cases.push_back({"negative count", Section().Int(-1)});
    cases.push_back({"count beyond the bytes", Section().Int(1000).Record(5, one)});
    // The first record is complete and only the second lacks its bytes. Its value 1 must still not
    // replace the 50 in the table, so nothing may be stored before the whole section has been
    // checked.
    cases.push_back({"a record cut short", Section().Int(2).Record(5, one).Int(6).Int(size)});
    cases.push_back({"a size beyond the bytes", Section().Int(1).Int(5).Int(size + 1)});
    cases.push_back({"a negative size", Section().Int(1).Int(5).Int(-4)});
    // The largest int32: adding it to a signed 32-bit position would overflow, so a size has to be
    // compared with the bytes left.
    cases.push_back({"a huge size", Section().Int(1).Int(5).Int(0x7fffffff)});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordFixture f;
        f.table.SetMap(5, *RecordFixture::Valued(50), false);
        MemorySaveStream sink;
        f.table.Save(sink);
        // Logged after the save, because Save would forget it. GUID 7 has no record, so the table
        // still counts as unmodified at the end.
        f.table.RemoveAndLog(7);
        // Never handed to the table, so it has to exist before Load runs to count the report.
        CountingPropertyErrors reports;
        MemorySaveStream stream = c.section.Stream();
        EXPECT_FALSE(f.table.Load(stream, 2));
        EXPECT_EQ(reports.count, 1);
        EXPECT_EQ(f.GUIDs(), std::vector<uint32_t>{5});
        EXPECT_EQ(f.ValueOf(5), 50);
        EXPECT_EQ(f.table.GetRemoved(), std::vector<uint32_t>{7});
        EXPECT_FALSE(f.table.IsModified());
    }

    // Another section tag reads nothing.
    RecordFixture f;
    Section good;
    good.Int(1).Record(5, one);
    MemorySaveStream stream = good.Stream();
    EXPECT_FALSE(f.table.Load(stream, 3));
    // Nothing was consumed, so the stream still stands at the start of the section after the
    // refusal.
    EXPECT_EQ(stream.BytesLeft(), stream.GetBytes().size());
    EXPECT_EQ(f.table.Count(), 0u);
}

TEST(SettingRunFlag, ReadsAndWritesItsKeyFalseWhenAbsent) {
    Map map(new KRPropertyMap());
    // Starts as true to show that reading a map without the key sets the flag to false instead of
    // keeping the old value.
    SettingRunFlag flag(true);
    flag.Read(*map);
    EXPECT_FALSE(flag.Get());
    flag.Set(true);
    flag.Write(*map);
    EXPECT_TRUE(rule_description::ReadBool(*map, StringToken("SettingHasBeenRun"), false));
    SettingRunFlag again;
    again.Read(*map);
    EXPECT_TRUE(again.Get());
}

} // namespace
