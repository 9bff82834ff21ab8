#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

uint32_t ZlibBucket(const std::string& text) {
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())) %
        StringTokenTable::kBucketCount);
}

// Three texts of one bucket that is empty now, found with zlib's CRC alone.
std::vector<std::string> ThreeInOneBucket() {
    std::unordered_map<uint32_t, std::vector<std::string>> seen;
    for (int i = 0; i < 400000; ++i) {
        std::string key = "chain" + std::to_string(i);
        const uint32_t bucket = ZlibBucket(key);
        if (StringTokenTable::BucketHead(bucket) != nullptr) {
            continue;
        }
        std::vector<std::string>& keys = seen[bucket];
        keys.push_back(key);
        if (keys.size() == 3) {
            return keys;
        }
    }
    return {};
}

} // namespace

TEST(TokenTableChain, ThreeTextsOfOneBucketStayFoundNewestFirstThroughRemovals) {
    const std::vector<std::string> keys = ThreeInOneBucket();
    ASSERT_EQ(keys.size(), 3u);
    const uint32_t bucket = ZlibBucket(keys[0]);
    StringToken a(keys[0].c_str());
    StringToken b(keys[1].c_str());
    StringToken c(keys[2].c_str());
    ASSERT_EQ(StringTokenTable::ChainLength(bucket), 3u);
    EXPECT_EQ(StringTokenTable::BucketHead(bucket), c.GetEntry());

    // The middle one goes: the others are still found, the newest still first.
    b.Release();
    EXPECT_EQ(StringTokenTable::ChainLength(bucket), 2u);
    EXPECT_EQ(StringTokenTable::BucketHead(bucket), c.GetEntry());
    EXPECT_EQ(StringToken(keys[0].c_str()), a);
    EXPECT_EQ(StringToken(keys[2].c_str()), c);

    // Interned again, it is new and heads the chain; then the head goes.
    b.Assign(keys[1].c_str());
    EXPECT_EQ(StringTokenTable::BucketHead(bucket), b.GetEntry());
    EXPECT_EQ(b.GetRefCount(), 1);
    b.Release();
    EXPECT_EQ(StringTokenTable::BucketHead(bucket), c.GetEntry());

    // The oldest, at the tail, goes last but one; the head survives it.
    a.Release();
    EXPECT_EQ(StringTokenTable::ChainLength(bucket), 1u);
    EXPECT_EQ(StringToken(keys[2].c_str()), c);
    c.Release();
    EXPECT_EQ(StringTokenTable::ChainLength(bucket), 0u);
    EXPECT_EQ(StringTokenTable::BucketHead(bucket), nullptr);
}

TEST(TokenTableChain, SpansInternAsTheSameTextWithItsTerminator) {
    const char text[] = "SpanText.first|SpanText";
    StringToken whole("SpanText.first");
    StringToken span;
    span.AssignSpan(text, 14);
    EXPECT_EQ(span, whole);
    EXPECT_EQ(whole.GetRefCount(), 2);
    span.AssignSpan(text + 15, 8);
    EXPECT_STREQ(span.CStr(), "SpanText");
    EXPECT_EQ(span.GetString().GetLength(), 8u);
    // A zero-length span is the empty text, an entry like Assign(""); null is the empty token.
    StringToken emptyText("");
    span.AssignSpan(text, 0);
    EXPECT_EQ(span, emptyText);
    EXPECT_FALSE(span.IsNull());
    span.AssignSpan(nullptr, 3);
    EXPECT_TRUE(span.IsNull());
}

TEST(TokenTableChain, EveryLiveTextIsFoundWhileThousandsComeAndGoInMixedOrder) {
    // Lengths 0 to 40 cover every word pattern of the lookup hash; enough texts to make the
    // lookup index grow, and removals in a scattered order that closes gaps in its runs.
    const size_t before = StringTokenTable::EntryCount();
    std::vector<std::string> texts;
    for (int i = 0; i < 6000; ++i) {
        std::string text = "idx" + std::to_string(i * 7919);
        text.resize(static_cast<size_t>(i % 41), static_cast<char>('a' + i % 26));
        texts.push_back(text);
    }
    std::vector<StringToken> held(texts.size());
    std::unordered_map<std::string, const StringTokenEntry*> live;
    for (size_t i = 0; i < texts.size(); ++i) {
        held[i].AssignSpan(texts[i].data(), static_cast<uint32_t>(texts[i].size()));
        const auto [at, added] = live.emplace(texts[i], held[i].GetEntry());
        EXPECT_EQ(at->second, held[i].GetEntry()) << texts[i];
    }
    EXPECT_EQ(StringTokenTable::EntryCount(), before + live.size());
    for (int round = 0; round < 3; ++round) {
        // Drop every holder of roughly a third of the texts, then look up all of them.
        for (size_t i = 0; i < texts.size(); ++i) {
            if ((i * 2654435761u >> 7) % 3 == static_cast<size_t>(round)) {
                held[i].Release();
            }
        }
        std::unordered_map<std::string, int> holders;
        for (size_t i = 0; i < texts.size(); ++i) {
            holders[texts[i]] += held[i].IsNull() ? 0 : 1;
        }
        for (const auto& [text, count] : holders) {
            StringToken probe;
            probe.AssignSpan(text.data(), static_cast<uint32_t>(text.size()));
            if (count > 0) {
                EXPECT_EQ(probe.GetEntry(), live[text]) << text;
                EXPECT_EQ(probe.GetRefCount(), count + 1) << text;
            } else {
                EXPECT_EQ(probe.GetRefCount(), 1) << text;
                EXPECT_EQ(probe.GetString().GetLength(), text.size());
            }
        }
        // Bring the dropped ones back before the next round, as new entries.
        for (size_t i = 0; i < texts.size(); ++i) {
            if (held[i].IsNull()) {
                held[i].AssignSpan(texts[i].data(), static_cast<uint32_t>(texts[i].size()));
                live[texts[i]] = held[i].GetEntry();
            }
        }
    }
    held.clear();
    EXPECT_EQ(StringTokenTable::EntryCount(), before);
}
