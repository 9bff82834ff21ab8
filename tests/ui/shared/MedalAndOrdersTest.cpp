/*
 * Checks the medal record of a challenge and the orders of a photo gallery. A record is built with
 * three rising thresholds; each submitted score updates the medal held, the medals gained by that
 * score and a falling list of five high scores, and Save and Load carry medal and list through a
 * property map. For the gallery, Fill takes an order number and a photo source and fills a list of
 * pointers to the source's photos, so these must stay in place while the list is read.
 */
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "ui/ChallengeMedalRecord.h"
#include "ui/GalleryListOrders.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

std::vector<int32_t> Scores(const ChallengeMedalRecord& record) {
    std::vector<int32_t> scores;
    for (int32_t i = 0; i < ChallengeMedalRecord::kHighScoreCount; ++i) {
        scores.push_back(record.GetHighScore(i));
    }
    return scores;
}

TEST(ChallengeMedalRecord, MedalsRiseWithTheScoreAndNeverFall) {
    ChallengeMedalRecord record(100, 200, 300);
    // 250 passes 100 and 200 but not 300: medal 2, and two gained because the record started at 0.
    record.SubmitScore(250);
    EXPECT_EQ(record.GetCurrentMedal(), 2);
    EXPECT_EQ(record.GetMedalsGained(), 2);
    EXPECT_TRUE(record.IsNewBest());
    EXPECT_TRUE(record.IsMedalImproved());
    // 150 alone is worth medal 1, below the 2 already held, so nothing is gained and nothing lost;
    // the score still enters the list in second place.
    record.SubmitScore(150);
    EXPECT_EQ(record.GetCurrentMedal(), 2);
    EXPECT_EQ(record.GetMedalsGained(), 0);
    EXPECT_FALSE(record.IsNewBest());
    EXPECT_FALSE(record.IsMedalImproved());
    EXPECT_EQ(record.GetLastScore(), 150);
    EXPECT_EQ(Scores(record), (std::vector<int32_t>{250, 150, 0, 0, 0}));
    // Reaching a threshold exactly earns it.
    record.SubmitScore(300);
    EXPECT_EQ(record.GetCurrentMedal(), 3);
    EXPECT_EQ(record.GetMedalsGained(), 1);
    // Places run from 0 to 4; an index on either side answers 0.
    EXPECT_EQ(record.GetHighScore(-1), 0);
    EXPECT_EQ(record.GetHighScore(5), 0);
}

TEST(ChallengeMedalRecord, AScoreEqualToTheLowestStaysOut) {
    ChallengeMedalRecord record(10, 20, 30);
    for (int32_t score : {50, 40, 30, 20, 10}) {
        record.SubmitScore(score);
    }
    record.SubmitScore(10);
    EXPECT_EQ(Scores(record), (std::vector<int32_t>{50, 40, 30, 20, 10}));
    // The list is full, so 11 enters by pushing out the lowest, 10.
    record.SubmitScore(11);
    EXPECT_EQ(Scores(record), (std::vector<int32_t>{50, 40, 30, 20, 11}));
}

// The stop value is no medal: the largest score ends at 3 both ways.
TEST(ChallengeMedalRecord, TheLargestScoreEarnsThreeMedals) {
    ChallengeMedalRecord record(100, 200, 300);
    const int32_t largest = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(record.GetMedalForScore(largest), 3);
    EXPECT_EQ(record.GetMedalForScore(299), 2);
    EXPECT_EQ(record.GetMedalForScore(300), 3);
    EXPECT_EQ(record.GetMedalForScore(-5), 0);
    record.SubmitScore(largest);
    EXPECT_EQ(record.GetCurrentMedal(), 3);
    EXPECT_EQ(record.GetMedalsGained(), 3);
    // Gained counts from the medal already held, so the same score again gains none.
    record.SubmitScore(largest);
    EXPECT_EQ(record.GetCurrentMedal(), 3);
    EXPECT_EQ(record.GetMedalsGained(), 0);
}

TEST(ChallengeMedalRecord, SavesAndLoadsFromVersionSix) {
    ChallengeMedalRecord saved(100, 200, 300);
    saved.SubmitScore(120);
    saved.SubmitScore(220);
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    saved.Save(*map);

    ChallengeMedalRecord old(100, 200, 300);
    // Below version 6 nothing is taken from the map, although the keys are in it: the record stays
    // as built.
    old.Load(*map, 5);
    EXPECT_EQ(old.GetCurrentMedal(), 0);
    EXPECT_EQ(Scores(old), (std::vector<int32_t>(5, 0)));

    ChallengeMedalRecord loaded(100, 200, 300);
    loaded.Load(*map, 6);
    EXPECT_EQ(loaded.GetCurrentMedal(), 2);
    EXPECT_EQ(Scores(loaded), (std::vector<int32_t>{220, 120, 0, 0, 0}));

    // A short list with an entry of another type fills what it can; an out-of-range medal is
    // held to the last one.
    KRIntrusivePointer<KRPropertyMap> edited(new KRPropertyMap());
    KRPropertyMap::SetInt(*edited, StringToken("CurrentMedal"), 9);
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    list->AppendValue(KRPropertyType::Int, KRPropertyValueRef::Make(new IntPropertyValue(70)));
    list->AppendValue(KRPropertyType::UnicodeString,
                      KRPropertyValueRef::Make(new UnicodeStringValue(KRUnicodeString(u"x"))));
    // Stored as 70, text, 90 and expected as 90, 70: loading puts the scores in falling order, and
    // the text leaves no gap.
    list->AppendValue(KRPropertyType::Int, KRPropertyValueRef::Make(new IntPropertyValue(90)));
    KRPropertyMap::SetObject(*edited, StringToken("HighScoreList"), list.Get());
    ChallengeMedalRecord fromEdit(100, 200, 300);
    fromEdit.Load(*edited, 7);
    EXPECT_EQ(fromEdit.GetCurrentMedal(), 3);
    EXPECT_EQ(Scores(fromEdit), (std::vector<int32_t>{90, 70, 0, 0, 0}));
}

class Photo final : public IPhotoListItem {
public:
    Photo(const char16_t* name, uint32_t value, bool flagged)
        : m_name(name), m_value(value), m_flagged(flagged) {}
    const KRUnicodeString& GetDisplayName() const override { return m_name; }
    uint32_t GetValue() const override { return m_value; }
    bool IsFlagged() const override { return m_flagged; }

private:
    KRUnicodeString m_name;
    uint32_t m_value;
    bool m_flagged;
};

class Photos final : public IPhotoItemSource {
public:
    int32_t Count() const override { return static_cast<int32_t>(items.size()); }
    const IPhotoListItem* At(int32_t index) const override {
        // Points into the vector without a range check: the index must lie in 0 to Count() - 1,
        // and growing or clearing items makes the pointer invalid.
        return &items[static_cast<size_t>(index)];
    }
    std::vector<Photo> items;
};

TEST(GalleryListOrders, NameValueAndFlaggedOrders) {
    Photos photos;
    photos.items = {Photo(u"bear", 5, true), Photo(u"Zebra", 9, false), Photo(u"ant", 1, true),
                    Photo(u"Ape", 7, false)};
    // Captures photos by reference, so the later clear() shows through; each call fills a new
    // list.
    const auto names = [&](int32_t order) {
        std::vector<const IPhotoListItem*> list;
        GalleryListOrders::Fill(order, photos, list);
        std::u16string joined;
        for (const IPhotoListItem* item : list) {
            joined += item->GetDisplayName().CStr();
            joined += u" ";
        }
        return joined;
    };
    // Capitals before small letters, code unit by code unit.
    EXPECT_EQ(names(0), u"Ape Zebra ant bear ");
    // By value from high to low: 9, 7, 5, 1.
    EXPECT_EQ(names(1), u"Zebra Ape bear ant ");
    // Flagged photos only; by name, ant would come before bear.
    EXPECT_EQ(names(2), u"bear ant ");
    // This order number has no order behind it and gives an empty list.
    EXPECT_EQ(names(3), u"");
    photos.items.clear();
    EXPECT_EQ(names(0), u"");
}

// An album of 44, mostly unlabelled and of one value: photos alike stay in the album's order.
TEST(GalleryListOrders, PhotosAlikeKeepTheAlbumsOrder) {
    Photos photos;
    std::vector<std::u16string> labels(44);
    labels[10] = u"b";
    labels[30] = u"A";
    for (size_t i = 0; i < labels.size(); ++i) {
        photos.items.emplace_back(labels[i].c_str(), i == 20 ? 9u : 3u, false);
    }
    const auto places = [&](int32_t order) {
        std::vector<const IPhotoListItem*> list;
        GalleryListOrders::Fill(order, photos, list);
        std::vector<size_t> found;
        for (const IPhotoListItem* item : list) {
            // The list points into items, so subtracting the address of the first element gives
            // the place in the album. The cast comes first because the subtraction must count in
            // whole Photo objects.
            found.push_back(
                static_cast<size_t>(static_cast<const Photo*>(item) - &photos.items[0]));
        }
        return found;
    };
    std::vector<size_t> byName;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (i != 10 && i != 30) {
            byName.push_back(i);
        }
    }
    // The 42 empty labels come first in album order, then A at 30 before b at 10, although 10 is
    // earlier in the album.
    byName.push_back(30);
    byName.push_back(10);
    EXPECT_EQ(places(0), byName);
    // Photo 20 leads with 9 and the 43 photos of value 3 follow in album order. std::sort alone
    // promises no order among equal items, so sorting here has to be stable or break ties by
    // place.
    std::vector<size_t> byValue{20};
    for (size_t i = 0; i < labels.size(); ++i) {
        if (i != 20) {
            byValue.push_back(i);
        }
    }
    EXPECT_EQ(places(1), byValue);
}

} // namespace
