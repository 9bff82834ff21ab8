/*
 * Checks the Crc32 function against zlib's crc32 as a reference, over short texts and one binary
 * buffer, then against fixed results, including a checksum built in two calls.
 */
#include "core/strings/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

TEST(Crc32, MatchesZlibOnTextsAndBinary) {
    const char* texts[] = {"",
                           "a",
                           "abc",
                           "123456789",
                           "PooledStrTokens",
                           "propertyMap",
                           "The quick brown fox jumps over the lazy dog"};
    for (const char* t : texts) {
        const size_t n = std::strlen(t);
        EXPECT_EQ(Crc32(t, n), crc32(0L, reinterpret_cast<const Bytef*>(t), static_cast<uInt>(n)))
            << t;
    }
    std::string bytes;
    // The step 7919 is odd, so the low byte runs through 256 different values before it repeats;
    // 1000 bytes therefore include zeros and values above 0x7F.
    for (int i = 0; i < 1000; ++i) {
        bytes.push_back(static_cast<char>((i * 7919) & 0xFF));
    }
    EXPECT_EQ(
        Crc32(bytes.data(), bytes.size()),
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

TEST(Crc32, KnownValuesAndChaining) {
    EXPECT_EQ(Crc32("", 0), 0u);
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    // Continuing from a previous value equals one pass over the whole text.
    EXPECT_EQ(Crc32("6789", 4, Crc32("12345", 5)), 0xCBF43926u);
}
