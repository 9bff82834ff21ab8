/*
 * Tests an adapter that lets a writer with a known output size append to a byte vector. For each
 * type code it asks the writer for the size, grows the vector by that much and has the writer fill
 * the new space. The adapter owns the writer and deletes it when it goes away.
 */
#include "core/util/SizedWriterAdapter.h"
#include "core/util/ISizedWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Writes typeCode + 1 bytes, each the type code, and notes that it was deleted.
class CodeWriter final : public ISizedWriter {
public:
    explicit CodeWriter(bool& deleted) : m_deleted(deleted) {}
    ~CodeWriter() override { m_deleted = true; }

    uint32_t GetRequiredSize(int32_t typeCode) override {
        // A negative code needs no space, which gives the tests a case where the size is 0.
        return typeCode < 0 ? 0u : static_cast<uint32_t>(typeCode) + 1;
    }
    void Fill(int32_t typeCode, uint8_t* space) override {
        ++fills;
        for (int32_t i = 0; i <= typeCode; ++i) {
            space[i] = static_cast<uint8_t>(typeCode);
        }
    }

    int fills = 0;

private:
    bool& m_deleted;
};

} // namespace

TEST(SizedWriterAdapter, AppendsWhatTheWriterNeedsBehindTheOldBytes) {
    bool deleted = false;
    auto* writer = new CodeWriter(deleted);
    {
        SizedWriterAdapter adapter(writer);
        std::vector<uint8_t> output = {0xAA, 0xBB};
        ASSERT_TRUE(adapter.Write(2, output));
        ASSERT_TRUE(adapter.Write(24, output));
        // Code 2 needs 3 bytes at offsets 2 to 4, and code 24 needs 25 at offsets 5 to 29, for a
        // total of 30.
        ASSERT_EQ(output.size(), 2u + 3u + 25u);
        EXPECT_EQ(output[0], 0xAA);
        EXPECT_EQ(output[1], 0xBB);
        EXPECT_EQ(output[2], 2);
        EXPECT_EQ(output[4], 2);
        EXPECT_EQ(output[5], 24);
        EXPECT_EQ(output.back(), 24);

        // Nothing needed: nothing grows and the writer is not asked to fill.
        ASSERT_TRUE(adapter.Write(-1, output));
        EXPECT_EQ(output.size(), 30u);
        EXPECT_EQ(writer->fills, 2);
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
}

TEST(SizedWriterAdapter, WithoutWriterNothingIsWritten) {
    SizedWriterAdapter adapter(nullptr);
    std::vector<uint8_t> output = {1, 2, 3};
    // A missing writer is a failure, unlike a writer that needs 0 bytes, which counts as success.
    EXPECT_FALSE(adapter.Write(24, output));
    EXPECT_EQ(output, (std::vector<uint8_t>{1, 2, 3}));
}
