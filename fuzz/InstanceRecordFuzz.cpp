// Loads the input as a save section of the instance record table, over a table that already
// holds records (one modified) and a history of removed and re-keyed GUIDs. Anything the
// sanitizers see is a finding, and so are: a refused section that changed the table, records
// out of GUID order or twice, a modified record that lost its bytes, and a table whose own
// section does not read back to the same bytes.
#include "world/setting/InstanceRecordTable.h"
#include "world/setting/SaveStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<RecordByteBuffer> BufferOf(std::initializer_list<uint8_t> bytes) {
    auto buffer = std::make_unique<RecordByteBuffer>(static_cast<uint32_t>(bytes.size()));
    size_t i = 0;
    for (uint8_t byte : bytes) {
        buffer->Data()[i++] = byte;
    }
    return buffer;
}

std::vector<uint8_t> Saved(InstanceRecordTable& table) {
    MemorySaveStream stream;
    table.Save(stream);
    return stream.GetBytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NullPropertyMapSerializer serializer;
    InstanceRecordTable table(&serializer, nullptr);
    table.SetBuffer(3, BufferOf({1, 2, 3}), true);
    table.SetBuffer(7, BufferOf({7}), false);
    table.RemoveAndLog(9);
    table.Reassign(11, 12);

    std::vector<uint32_t> before;
    table.CollectGUIDs(before);
    MemorySaveStream input(std::vector<uint8_t>(data, data + size));
    const bool loaded = table.Load(input, InstanceRecordTable::kSectionTag);

    std::vector<uint32_t> after;
    table.CollectGUIDs(after);
    if (!loaded && (after != before || table.GetRemoved().size() != 1 ||
                    table.GetReassignments().size() != 1)) {
        std::abort();
    }
    for (size_t i = 1; i < after.size(); ++i) {
        if (after[i - 1] >= after[i]) {
            std::abort();
        }
    }
    const RecordByteBuffer* kept = table.FindBuffer(3);
    if (kept == nullptr || kept->Size() != 3 || kept->Data()[2] != 3 || table.Contains(9)) {
        std::abort();
    }

    const std::vector<uint8_t> first = Saved(table);
    InstanceRecordTable copy(&serializer, nullptr);
    MemorySaveStream replay(first);
    if (!copy.Load(replay, InstanceRecordTable::kSectionTag) || Saved(copy) != first) {
        std::abort();
    }
    return 0;
}
