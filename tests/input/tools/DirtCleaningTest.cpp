/*
 * Checks dirt kept as texture bytes on an animal, from the brush's coordinates up to the tool that
 * cleans or soils under a stroke. A test sets PctDirty first, because a cleaner takes its starting
 * level from that property when it is created; it then builds its dirty texture from the full one
 * and publishes it on the animal. Strokes and level changes alter the bytes, the running sum,
 * PctDirty and the messages together, so the tests compare these with one another. Expected
 * numbers are exact where bytes are concerned, since fractions are dropped at each texel.
 */
#include "core/util/FrameClock.h"
#include "input/tools/DirtCleanOperator.h"
#include "input/tools/DirtCleaner.h"
#include "input/tools/TextureBrush.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "properties/xml/IErrorSink.h"
#include "render/scene/ProceduralTexture.h"
#include "tests/input/tools/ToolDoubles.h"
#include "tests/render/ral/RalDeviceSupport.h"
#include "tests/world/spawn/SpawnDoubles.h"
#include "world/controllers/DirtController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Keeps each report as its own line, so a test can check how often something was reported as well
// as whether it was.
class LineSink final : public IErrorSink {
public:
    void Report(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

class DirtTest : public RalDeviceTest {
protected:
    void SetUp() override {
        RalDeviceTest::SetUp();
        ASSERT_EQ(Open(), RALStatus::Ok);
        animal = entities.Make(9);
    }

    KRIntrusivePointer<ProceduralTexture> Texture(uint32_t width, uint32_t height,
                                                  const std::function<uint8_t(uint32_t)>& byte,
                                                  RALFormat format = RALFormat::A8R8G8B8) {
        KRIntrusivePointer<ProceduralTexture> texture =
            CreateProceduralTexture(m_device.get(), &bus, width, height, 1, format, false, false);
        // Creation can fail, and the null is passed on for the caller's assertion to catch.
        if (texture == nullptr) {
            return texture;
        }
        int32_t pitch = 0;
        auto* base = static_cast<uint8_t*>(texture->Lock(0, &pitch));
        // Fills whole rows by pitch, including any padding past the width. The callback receives
        // the byte's offset in the locked memory, not a texel number.
        for (uint32_t i = 0; base != nullptr && i < static_cast<uint32_t>(pitch) * height; ++i) {
            base[i] = byte(i);
        }
        texture->Unlock();
        return texture;
    }

    // Leaving out the limit passes a null pointer, which is allowed; a null full texture is not.
    KRIntrusivePointer<DirtCleaner> Cleaner(KRIntrusivePointer<ProceduralTexture> full,
                                            KRIntrusivePointer<ProceduralTexture> limit = {}) {
        return DirtCleaner::Create(UnicodeStringToken(u"Dirt"), &bus, animal, std::move(full),
                                   std::move(limit), m_device.get(), &errors);
    }

    // Byte i of the dirty texture.
    uint8_t Dirty(DirtCleaner& cleaner, uint32_t x, uint32_t y, uint32_t channel = 0) {
        int32_t pitch = 0;
        auto* base = static_cast<uint8_t*>(cleaner.GetDirtyTexture()->Lock(0, &pitch));
        // Rows are pitch bytes apart, which may be more than width * 4, and a texel has four
        // bytes. With a pitch of 64, texel (10, 7) starts at 7 * 64 + 4 * 10 = 488.
        const uint8_t value = base[y * static_cast<uint32_t>(pitch) + 4 * x + channel];
        cleaner.GetDirtyTexture()->Unlock();
        return value;
    }

    int32_t CountChanged(DirtCleaner& cleaner, uint8_t from) {
        int32_t pitch = 0;
        auto* base = static_cast<uint8_t*>(cleaner.GetDirtyTexture()->Lock(0, &pitch));
        const RALTextureDesc& desc = cleaner.GetDirtyTexture()->GetDesc();
        int32_t changed = 0;
        for (uint32_t y = 0; y < desc.height; ++y) {
            for (uint32_t x = 0; x < desc.width; ++x) {
                // Looks at the first byte of each texel only, so the result counts texels, not
                // bytes.
                changed += base[y * static_cast<uint32_t>(pitch) + 4 * x] != from ? 1 : 0;
            }
        }
        cleaner.GetDirtyTexture()->Unlock();
        return changed;
    }

    void SetPct(float value) {
        KRPropertyMap::SetFloat(*animal.Get(), StringToken("PctDirty"), value);
    }
    float Pct() {
        float value = -1.0f;
        KRPropertyMap::GetFloat(*animal.Get(), StringToken("PctDirty"), value);
        return value;
    }

    KRMessageManager bus;
    GuidEntityTable entities;
    EntityHandle animal;
    LineSink errors;
};

// Turns a value into a fill function that ignores the offset, for textures of one uniform byte.
const auto kAll = [](uint8_t value) { return [value](uint32_t) { return value; }; };

TEST(TextureBrushWrap, CoordinatesWrapIntoTheUnitRangeInConstantTime) {
    struct Case {
        float in;
        float out;
    };
    // Whole numbers other than 0 land on 1, not 0, so a texture's far edge stays reachable.
    // Negatives count up from below: -3.75 + 4 = 0.75. Floats near 3.0e7 are 2 apart, so taking 1
    // away rounds back to the same number, and a loop doing that would not end. Values that are
    // not finite become 0.
    for (const Case c :
         {Case{0.0f, 0.0f}, Case{0.5f, 0.5f}, Case{-0.5f, 0.5f}, Case{1.0f, 1.0f}, Case{2.0f, 1.0f},
          Case{2.25f, 0.25f}, Case{-3.75f, 0.75f}, Case{3.0e7f, 1.0f}, Case{NAN, 0.0f},
          Case{INFINITY, 0.0f}, Case{-INFINITY, 0.0f}}) {
        EXPECT_EQ(TextureBrush::Wrap(c.in), c.out) << c.in;
    }
    EXPECT_EQ(TextureBrush::ToTexel(3.0e7f, 16), 15u);
    EXPECT_EQ(TextureBrush::ToTexel(NAN, 16), 0u);
    // Matches scaling by size - 1 and dropping the fraction: 0.5 * 15 = 7.5 gives 7, and the
    // wrapped 1.0 gives 15, the last texel. In the 8 by 8 textures below, 0.5 likewise means texel
    // 3.
    EXPECT_EQ(TextureBrush::ToTexel(0.5f, 16), 7u);
}

TEST_F(DirtTest, StartingLevelIsClampedAndTheTextureIsPublished) {
    struct Case {
        float start;
        float level;
    };
    // The level is kept in whole percent, so 0.555 becomes 0.55 and the byte 0.55 * 200 = 110. NaN
    // counts as no dirt.
    for (const Case c :
         {Case{1.5f, 1.0f}, Case{-0.3f, 0.0f}, Case{NAN, 0.0f}, Case{0.555f, 0.55f}}) {
        SetPct(c.start);
        KRIntrusivePointer<DirtCleaner> cleaner = Cleaner(Texture(4, 4, kAll(200)));
        ASSERT_NE(cleaner, nullptr);
        EXPECT_FLOAT_EQ(Pct(), c.level) << c.start;
        EXPECT_EQ(Dirty(*cleaner, 1, 1), static_cast<uint8_t>(c.level * 200.0f)) << c.start;
        const auto* published = dynamic_cast<const TexturePropertyValue*>(
            animal.Get()->Get(StringToken("DirtyTexture"))->GetValue());
        ASSERT_NE(published, nullptr);
        // Identity, not equal content: the animal must show the very texture the cleaner goes on
        // changing. Both sides are brought to the same base type for the comparison.
        EXPECT_EQ(published->Get<KRURefCounted>(),
                  static_cast<KRURefCounted*>(cleaner->GetDirtyTexture()));
    }
    EXPECT_TRUE(errors.lines.empty());
}

TEST_F(DirtTest, TexturesThatCannotCarryDirtMakeNoCleaner) {
    // One case each for a wrong full texture, a wrong limit and no texture at all; each must leave
    // one line in the sink, which makes three.
    EXPECT_EQ(Cleaner(Texture(4, 4, kAll(9), RALFormat::L8)), nullptr);
    EXPECT_EQ(Cleaner(Texture(4, 4, kAll(9)), Texture(4, 4, kAll(9), RALFormat::L8)), nullptr);
    EXPECT_EQ(Cleaner(KRIntrusivePointer<ProceduralTexture>()), nullptr);
    EXPECT_EQ(errors.lines.size(), 3u);
}

TEST_F(DirtTest, LevelsRebuildTheTextureAndUniformChangesFollowTheFullDirt) {
    MessageLog log(&bus, {MsgType::DirtRemovedFromAnimal});
    SetPct(1.0f);
    KRIntrusivePointer<DirtCleaner> cleaner = Cleaner(Texture(4, 4, kAll(200)));
    ASSERT_NE(cleaner, nullptr);
    // Drops whatever creation may have sent, so the counts below start at zero.
    log.messages.clear();

    cleaner->SetDirtLevel(1, false);
    // One percent of the full 200 is 2.
    EXPECT_EQ(Dirty(*cleaner, 0, 0), 2);
    EXPECT_FLOAT_EQ(Pct(), 0.01f);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].guid, 9);
    // Setting a level is not cleaning, so the message carries the new percentage but no removed
    // amount.
    EXPECT_EQ(log.messages[0].removed, 0.0f);
    EXPECT_FLOAT_EQ(log.messages[0].pctDirty, 0.01f);

    // The same level again, and changes of nothing, send nothing.
    cleaner->SetDirtLevel(1, false);
    cleaner->AddDirt(0);
    cleaner->RemoveDirt(0);
    EXPECT_EQ(log.messages.size(), 1u);

    // The amount is a percentage of the full dirt, not of what is there now: 50% of 200 adds 100
    // to the 2.
    cleaner->AddDirt(50);
    EXPECT_EQ(Dirty(*cleaner, 3, 3), 102);
    EXPECT_FLOAT_EQ(Pct(), 102.0f / 200.0f);
    cleaner->AddDirt(100);
    // Above the full dirt the bytes stop at 255 and the reference grows with them.
    EXPECT_EQ(Dirty(*cleaner, 3, 3), 255);
    EXPECT_FLOAT_EQ(Pct(), 1.0f);
    // Still 100% of the original 200, not of the 255 reached: 255 - 200 leaves 55.
    cleaner->RemoveDirt(100);
    EXPECT_EQ(Dirty(*cleaner, 3, 3), 55);
    EXPECT_EQ(log.messages.size(), 4u);
    // The percentage stays a percentage.
    cleaner->SetDirtLevel(250, true);
    EXPECT_EQ(Dirty(*cleaner, 0, 0), 200);
}

TEST_F(DirtTest, SumsOfLargeTexturesDoNotOverflow) {
    SetPct(1.0f);
    KRIntrusivePointer<DirtCleaner> cleaner = Cleaner(Texture(2048, 2048, kAll(255)));
    ASSERT_NE(cleaner, nullptr);
    // The sum is 4,278,190,080, about twice what a signed 32-bit integer can hold, hence the
    // 64-bit factor at the front of the product.
    EXPECT_EQ(cleaner->GetFullSum(), int64_t{2048} * 2048 * 4 * 255);
    cleaner->RemoveDirt(50);
    // Half of 255 is 127.5, and the dropped fraction means 127 is taken, leaving 128.
    EXPECT_NEAR(Pct(), 128.0f / 255.0f, 1e-6f);
}

TEST_F(DirtTest, TheBrushPaintsASoftClippedDiscAndWipesWhatFallsBelowTheFloor) {
    SetPct(1.0f);
    KRIntrusivePointer<DirtCleaner> cleaner = Cleaner(Texture(16, 16, kAll(255)));
    ASSERT_NE(cleaner, nullptr);
    // Centre (7, 7), radius 3 texels: rows of half-widths 3, 3, 2 and 1.
    const int64_t removed = cleaner->RemoveDirtAtPoint(0.5f, 0.5f, 0.2f, 0.4f);
    // A row of half-width w has 2w + 1 texels, and all but the centre row occur twice: 7 + 2 * (7
    // + 5 + 3) = 37.
    EXPECT_EQ(CountChanged(*cleaner, 255), 37);
    // The centre gets the full strength: 0.4 * 255 = 102.
    EXPECT_EQ(Dirty(*cleaner, 7, 7), 255 - 102);
    // The span's ends keep the rim's share of the strength.
    EXPECT_EQ(Dirty(*cleaner, 10, 7), 255 - 15);
    EXPECT_EQ(Dirty(*cleaner, 7, 10), 255 - 15);
    EXPECT_EQ(Dirty(*cleaner, 11, 7), 255);
    EXPECT_GT(removed, 0);
    // The returned amount adds up all four channels, so it must account exactly for the drop in
    // the running sum.
    EXPECT_EQ(cleaner->GetCurrentSum(), int64_t{16} * 16 * 4 * 255 - removed);

    // Clipped at the corner: 4 + 4 + 3 + 2 texels.
    SetPct(1.0f);
    // The cleaner before this one lowered PctDirty on the shared animal, and a new cleaner starts
    // from that property; without the reset its bytes would not begin at 255.
    KRIntrusivePointer<DirtCleaner> corner = Cleaner(Texture(16, 16, kAll(255)));
    corner->RemoveDirtAtPoint(0.0f, 0.0f, 0.2f, 0.4f);
    EXPECT_EQ(CountChanged(*corner, 255), 13);

    // 255 - 232 leaves 23, under the floor of 25: the whole byte goes and counts.
    SetPct(1.0f);
    KRIntrusivePointer<DirtCleaner> single = Cleaner(Texture(16, 16, kAll(255)));
    EXPECT_EQ(single->RemoveDirtAtPoint(0.5f, 0.5f, 0.0f, 0.91f), 4 * 255);
    EXPECT_EQ(Dirty(*single, 7, 7, 3), 0);
    // The first stroke wiped the texel completely, so there is nothing left to take, and the
    // result counts dirt actually removed rather than strength applied.
    EXPECT_EQ(single->RemoveDirtAtPoint(0.5f, 0.5f, 0.0f, 0.9f), 0);
}

TEST_F(DirtTest, AddedDirtStopsAtTheLimitTexture) {
    SetPct(0.0f);
    KRIntrusivePointer<DirtCleaner> cleaner =
        Cleaner(Texture(8, 8, kAll(255)), Texture(8, 8, kAll(100)));
    ASSERT_NE(cleaner, nullptr);
    // Strength 1 would add 255, but the limit stops each of the four channels at 100. Added dirt
    // is returned as a negative removal, hence -400.
    EXPECT_EQ(cleaner->AddDirtAtPoint(0.5f, 0.5f, 0.0f, 1.0f), -400);
    EXPECT_EQ(Dirty(*cleaner, 3, 3), 100);
    EXPECT_EQ(cleaner->AddDirtAtPoint(0.5f, 0.5f, 0.0f, 1.0f), 0);
    // The percentage is measured against the full texture, not the limit: 400 of 65,280.
    EXPECT_NEAR(Pct(), 400.0f / (64.0f * 4 * 255), 1e-7f);
}

TEST_F(DirtTest, CrossingTheThresholdAnnouncesTheCleanAnimalOnceAndWipesTheRest) {
    MessageLog log(&bus, {MsgType::DirtRemovedFromAnimal, MsgType::EntityIsClean});
    SetPct(1.0f);
    KRPropertyMap::SetFloat(*animal.Get(), StringToken("PctCleanThreshold"), 0.1f);
    KRIntrusivePointer<DirtCleaner> cleaner = Cleaner(Texture(8, 8, kAll(255)));
    ASSERT_NE(cleaner, nullptr);
    log.messages.clear();
    // A light stroke stays above the threshold: it reports a share of the dirt as removed and does
    // not call the animal clean.
    cleaner->RemoveDirtAtPoint(0.5f, 0.5f, 0.1f, 0.2f);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_LT(log.messages[0].removed, 1.0f);
    EXPECT_GT(log.messages[0].removed, 0.0f);
    EXPECT_EQ(log.Count(MsgType::EntityIsClean), 0);

    cleaner->RemoveDirtAtPoint(0.5f, 0.5f, 1.0f, 1.0f);
    EXPECT_EQ(log.Count(MsgType::EntityIsClean), 1);
    // Index 0 still holds the light stroke's message, so this is the first one the heavy stroke
    // sent: the announcement comes before the final removal message, whose removed amount is zero.
    EXPECT_EQ(log.messages[1].type, MsgType::EntityIsClean);
    EXPECT_EQ(log.messages[1].entity, 9u);
    EXPECT_EQ(log.messages.back().type, MsgType::DirtRemovedFromAnimal);
    EXPECT_EQ(log.messages.back().removed, 0.0f);
    EXPECT_EQ(Pct(), 0.0f);
    EXPECT_EQ(CountChanged(*cleaner, 0), 0);
    // The animal is already clean, so another stroke must not announce it a second time.
    cleaner->RemoveDirtAtPoint(0.5f, 0.5f, 1.0f, 1.0f);
    EXPECT_EQ(log.Count(MsgType::EntityIsClean), 1);
}

TEST_F(DirtTest, MismatchedTexturesChangeNothingAndSayItOnce) {
    SetPct(0.5f);
    KRIntrusivePointer<ProceduralTexture> full = Texture(8, 8, kAll(200));
    // The sizes differ, yet the cleaner is created; the mismatch shows only when dirt is added,
    // and the second attempt adds no second line to the sink.
    KRIntrusivePointer<DirtCleaner> cleaner = Cleaner(full, Texture(4, 4, kAll(255)));
    ASSERT_NE(cleaner, nullptr);
    EXPECT_EQ(cleaner->AddDirtAtPoint(0.5f, 0.5f, 0.5f, 1.0f), 0);
    EXPECT_EQ(cleaner->AddDirtAtPoint(0.5f, 0.5f, 0.5f, 1.0f), 0);
    EXPECT_EQ(Dirty(*cleaner, 3, 3), 100);
    EXPECT_EQ(errors.lines.size(), 1u);
    // Removing needs no limit and still works.
    EXPECT_GT(cleaner->RemoveDirtAtPoint(0.5f, 0.5f, 0.5f, 1.0f), 0);
}

// Notes what the tool's reaction was given.
class RecordingReaction final : public IPropertyMapOperator {
public:
    // Adds one entry to each list per call, so the lists' length tells how often the reaction ran.
    bool Apply(IKRPropertyContainer& map) override {
        float value = NAN;
        KRPropertyMap::GetFloat(map, StringToken("AmountRemoved"), value);
        removed.push_back(value);
        KRPropertyMap::GetFloat(map, StringToken("AmountTriedToRemove"), value);
        tried.push_back(value);
        return true;
    }
    std::vector<float> removed;
    std::vector<float> tried;
};

TEST_F(DirtTest, TheCleanOperatorCleansOrSoilsUnderTheStrokeAndTellsItsReactions) {
    SetPct(0.5f);
    KRIntrusivePointer<DirtCleaner> cleaner = Cleaner(Texture(8, 8, kAll(200)));
    ASSERT_NE(cleaner, nullptr);
    // The operator finds the cleaner through this property of the stroke's target, so removing it
    // later is enough to take the cleaner away.
    animal.Get()->Set(StringToken("DirtCleaner"),
                      KRPropertyValueRef::Make(new DirtCleanerValue(cleaner.Get())));
    KRIntrusivePointer<KRPropertyMap> tool(new KRPropertyMap());
    KRIntrusivePointer<RecordingReaction> reaction(new RecordingReaction());
    KRIntrusivePointer<KRPropertyVector> reactions(new KRPropertyVector());
    // The same reaction is listed twice on purpose: each entry must run, so one update leaves two
    // records.
    reactions->AppendValue(0, OperatorObjectValue::MakeHandle(reaction.Get()));
    reactions->AppendValue(0, OperatorObjectValue::MakeHandle(reaction.Get()));
    KRPropertyMap::SetObject(*tool, StringToken("DirtCleanReactions"), reactions.Get());
    KRPropertyMap::SetFloat(*tool, StringToken("CleanRadius"), 0.0f);
    ToolClock clock;
    clock.SetStep(0.1f);
    StrokeRecord record;
    record.target = animal;
    record.texCoord[0] = record.texCoord[1] = 0.5f;
    // The operator holds the addresses of the record and the clock, so changes made to the record
    // between updates are seen.
    DirtCleanOperator operation(&record, &clock, MakeCleanAmountSource(1, &record), tool.Get());

    struct Case {
        float cleanAmount;
        bool hit;
        float tried;
        float removed;
    };
    // One texel of 100 per channel: 0.5 takes 127 (all), -2 adds up to 255 at most.
    const Case cases[] = {{5.0f, true, 0.5f, 400.0f},     {5.0f, false, NAN, NAN},
                          {-20.0f, true, -1.0f, 1020.0f}, {NAN, true, NAN, NAN},
                          {INFINITY, true, NAN, NAN},     {0.0f, true, NAN, NAN}};
    for (const Case& c : cases) {
        reaction->removed.clear();
        reaction->tried.clear();
        KRPropertyMap::SetFloat(*tool, StringToken("CleanAmount"), c.cleanAmount);
        record.hit = c.hit;
        operation.Update();
        // NaN in the table marks rows where the reactions must not run at all: no hit, or an
        // amount that is zero or not finite.
        if (std::isnan(c.tried)) {
            EXPECT_TRUE(reaction->tried.empty()) << c.cleanAmount << c.hit;
            continue;
        }
        ASSERT_EQ(reaction->tried.size(), 2u);
        EXPECT_EQ(reaction->tried[0], c.tried);
        EXPECT_EQ(reaction->removed[1], c.removed) << c.cleanAmount;
    }
    // The soiling row was the last one to change anything, so the texel is still full after the
    // rows that did nothing.
    EXPECT_EQ(Dirty(*cleaner, 3, 3), 255);

    // Without a cleaner nothing is cleaned, yet the reactions hear of the try.
    animal.Get()->Remove(StringToken("DirtCleaner"));
    KRPropertyMap::SetFloat(*tool, StringToken("CleanAmount"), 5.0f);
    record.hit = true;
    reaction->removed.clear();
    operation.Update();
    ASSERT_EQ(reaction->removed.size(), 2u);
    EXPECT_EQ(reaction->removed[0], 0.0f);
}

} // namespace
