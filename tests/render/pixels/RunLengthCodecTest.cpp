#include "render/ral/RALRunLengthCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<RALRunLengthCodec> Codec(std::vector<uint32_t> markers, uint32_t elementSize = 1,
                                         uint32_t countWidth = 0, bool swap = false) {
    return std::unique_ptr<RALRunLengthCodec>(CreateRunLengthCodec(
        elementSize, static_cast<uint32_t>(markers.size()), markers.data(), countWidth, swap));
}

Bytes Encode(RALRunLengthCodec& codec, const Bytes& input, uint32_t capacity = 4096) {
    Bytes out(capacity * codec.ElementSize());
    const uint32_t n = codec.Encode(out.data(), capacity, input.data(),
                                    static_cast<uint32_t>(input.size() / codec.ElementSize()));
    out.resize(std::min(n, capacity) * codec.ElementSize());
    return out;
}

Bytes Decode(RALRunLengthCodec& codec, const Bytes& input, uint32_t capacity) {
    Bytes out(capacity * codec.ElementSize());
    const uint32_t n = codec.Decode(out.data(), capacity, input.data(),
                                    static_cast<uint32_t>(input.size() / codec.ElementSize()));
    out.resize(n * codec.ElementSize());
    return out;
}

TEST(RunLengthCodecTest, ByteCodecRoundTrips) {
    struct Case {
        const char* name;
        std::vector<uint32_t> markers;
        Bytes plain;
        Bytes packed;
    };
    const Bytes zeros(300, 0);
    const std::vector<Case> cases = {
        {"runs of both markers", {0, 255}, {255, 255, 255, 7, 0, 0}, {255, 3, 7, 0, 2}},
        {"long run split", {0}, zeros, {0, 255, 0, 45}},
        {"lone marker", {9}, {1, 9, 2}, {1, 9, 1, 2}},
        {"no markers", {}, {5, 5, 5, 1}, {5, 5, 5, 1}},
        {"marker at the end", {3}, {1, 3, 3}, {1, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto codec = Codec(c.markers);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(Encode(*codec, c.plain), c.packed);
        // Decoding needs room for at least as many elements as it reads.
        const auto room = static_cast<uint32_t>(std::max(c.plain.size(), c.packed.size()));
        EXPECT_EQ(Decode(*codec, c.packed, room), c.plain);
    }
}

TEST(RunLengthCodecTest, WideElementsAndCounts) {
    // Two-byte elements with one-element counts: 70000 copies need two pairs.
    auto wide = Codec({0xBEEF}, 2);
    std::vector<uint16_t> plain(70000, 0xBEEF);
    plain.push_back(7);
    Bytes input(reinterpret_cast<uint8_t*>(plain.data()),
                reinterpret_cast<uint8_t*>(plain.data() + plain.size()));
    const Bytes packed = Encode(*wide, input);
    const std::vector<uint16_t> expected = {0xBEEF, 65535, 0xBEEF, 4465, 7};
    EXPECT_EQ(packed, Bytes(reinterpret_cast<const uint8_t*>(expected.data()),
                            reinterpret_cast<const uint8_t*>(expected.data() + expected.size())));
    EXPECT_EQ(Decode(*wide, packed, 70001), input);

    // One-byte elements with two-byte counts, byte-reversed.
    auto swapped = Codec({0}, 1, 2, true);
    const Bytes zeros(300, 0);
    const Bytes swappedPacked = Encode(*swapped, zeros);
    EXPECT_EQ(swappedPacked, (Bytes{0, 0x01, 0x2C}));
    EXPECT_EQ(Decode(*swapped, swappedPacked, 300), zeros);

    // Two-byte counts after one-byte elements, not reversed: largest 65535.
    auto separate = Codec({0}, 1, 2, false);
    EXPECT_EQ(Encode(*separate, zeros), (Bytes{0, 0x2C, 0x01}));
}

TEST(RunLengthCodecTest, CapacitiesAndDamagedInput) {
    auto codec = Codec({0, 255});
    // Capacity below the input count decodes nothing.
    EXPECT_EQ(Decode(*codec, {1, 2, 3}, 2).size(), 0u);
    // A final marker with no count ends the decode short instead of reading on.
    EXPECT_EQ(Decode(*codec, {1, 255}, 10), (Bytes{1}));
    // A count larger than the room is cut at the capacity.
    EXPECT_EQ(Decode(*codec, {0, 200}, 4), (Bytes{0, 0, 0, 0}));
    // Encoding tells the caller that the data did not fit.
    Bytes out(2);
    const Bytes input = {1, 2, 3};
    EXPECT_GT(codec->Encode(out.data(), 2, input.data(), 3), 2u);
    EXPECT_EQ(codec->Encode(out.data(), 0, input.data(), 3), 0u);
    // A wide count cut off by the end of the input.
    auto wide = Codec({0}, 1, 4, false);
    EXPECT_EQ(Decode(*wide, {5, 0, 1, 0}, 8), (Bytes{5}));
}

TEST(RunLengthCodecTest, OnlyKnownElementAndCountSizes) {
    const uint32_t marker = 0;
    EXPECT_EQ(CreateRunLengthCodec(3, 1, &marker, 0, false), nullptr);
    EXPECT_EQ(CreateRunLengthCodec(0, 1, &marker, 0, false), nullptr);
    EXPECT_EQ(CreateRunLengthCodec(1, 1, &marker, 3, false), nullptr);
    std::unique_ptr<RALRunLengthCodec> plain(CreateRunLengthCodec(4, 1, &marker, 4, false));
    EXPECT_NE(dynamic_cast<RALPlainRunLengthCodec*>(plain.get()), nullptr);
    std::unique_ptr<RALRunLengthCodec> wide(CreateRunLengthCodec(4, 1, &marker, 4, true));
    EXPECT_NE(dynamic_cast<RALWideCountRunLengthCodec*>(wide.get()), nullptr);
}

} // namespace
