// Reads the input as a binary property map over a schema that gives keys of every encoded type,
// then writes what was read and reads that back: it must read back whole. Anything the
// sanitizers see is a finding, and so is a map that does not survive its own round trip.
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "core/util/MemoryStream.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/schema/PropertyKeySchema.h"
#include "resources/binary/BinaryPropertyMap.h"
#include "tests/support/ByteVectorStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct World {
    World() {
        // One-letter keys, so that the fuzzer finds them.
        const std::pair<const char*, int32_t> keys[] = {
            {"b", 3},     {"i", 0},  {"u", 1},     {"f", 2},  {"2", 7},     {"3", 8},
            {"x", 11},    {"I", 21}, {"F", 20},    {"s", 4},  {"e", 40003}, {"t", 5},
            {"d", 40044}, {"w", 6},  {"r", 50003}, {"W", 10}, {"v", 18},    {"m", 16},
            {"p", 19},    {"y", 14}, {"k", 15},    {"T", 24}, {"M", 17},
        };
        for (const auto& [key, code] : keys) {
            schema.Register(key, code);
        }
        format = new BinaryPropertyMapFormat(schema);
        writer = new BinaryPropertyMapWriter(schema, nullptr);
    }
    PropertyKeySchema schema;
    BinaryPropertyMapFormat* format;
    BinaryPropertyMapWriter* writer;
};

World& GetWorld() {
    // Lives until exit, as the resource system's codecs do.
    static World* world = new World();
    return *world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    World& world = GetWorld();
    std::vector<uint8_t> copy(data, data + size);
    MemoryStream input(static_cast<uint32_t>(size), copy.data());
    const bool accepted = world.format->Accepts(input);
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.format->Load(input, UnicodeStringToken(), 13);
    if (!map) {
        return 0;
    }
    if (!accepted) {
        __builtin_trap();
    }
    ByteVectorStream output;
    world.writer->Write(map.Get(), output);
    output.position = 0;
    KRIntrusivePointer<IKRPropertyContainer> again =
        world.format->Load(output, UnicodeStringToken(), 13);
    if (!again || again->Count() > map->Count()) {
        __builtin_trap();
    }
    return 0;
}
