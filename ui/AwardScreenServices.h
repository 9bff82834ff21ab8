#pragma once

#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"

#include <array>
#include <cstdint>
#include <vector>

class GUILayout;
class IAchievementFilterSet;
class ScreenFeed;
class TaskGoal;

// What the challenge and award screens read of the game's tasks. The progression side
// implements these; boot/ hands named stand-ins over until it does.

// One timed challenge as the screens show it.
struct ChallengeView {
    StringToken id;
    StringToken titleId;
    StringToken descriptionId;
    int32_t bronze = 0;
    int32_t silver = 0;
    int32_t gold = 0;
};

// The challenge tasks.
class IChallengeTaskRegistry {
public:
    virtual ~IChallengeTaskRegistry() = default;
    // False, and out untouched, for an id the registry does not hold.
    virtual bool FindChallenge(const StringToken& id, ChallengeView& out) const = 0;
    // The challenges whose tags hold every one of tags, in the registry's order.
    virtual void ListChallenges(const std::vector<StringToken>& tags,
                                std::vector<ChallengeView>& out) const = 0;
};

// The player's record of one challenge: a challenge never played reads as all zeros.
struct ChallengeRecordView {
    int32_t currentMedal = 0;
    std::array<int32_t, 5> highScores{};
    int32_t lastScore = 0;
};

class IChallengeRecords {
public:
    virtual ~IChallengeRecords() = default;
    virtual ChallengeRecordView GetRecord(const StringToken& challenge) = 0;
};

// What an achievement pays and shows when it completes.
struct AwardRecord {
    StringToken titleId;
    StringToken descriptionId;
    int32_t stars = 0;
    int32_t tokens = 0;
    KRString text;
};

class IAchievement {
public:
    virtual ~IAchievement() = default;
    virtual StringToken GetId() const = 0;
    virtual void FillAward(AwardRecord& out) const = 0;
    // Whether it belongs to any of the categories.
    virtual bool IsInCategory(const std::vector<StringToken>& categories) const = 0;
    virtual bool IsCompleted() const = 0;
};

class IAchievementRegistry {
public:
    virtual ~IAchievementRegistry() = default;
    // Null for a task id that names no achievement.
    virtual const IAchievement* FindAchievement(const StringToken& taskId) const = 0;
    // Every achievement, in the registry's order.
    virtual void ListAchievements(std::vector<const IAchievement*>& out) const = 0;
};

// The achievement browser's feeds and filter, each bound to the browser's movie and list.
class IAchievementGallery {
public:
    virtual ~IAchievementGallery() = default;
    // Made once for the browser; null parts leave their views empty.
    virtual ScreenFeed* GetListFeed(GUILayout* movie, const std::vector<TaskGoal*>* list) = 0;
    virtual ScreenFeed* GetDetailFeed(GUILayout* movie, const std::vector<TaskGoal*>* list) = 0;
    virtual ScreenFeed* GetCategoryFeed(GUILayout* movie) = 0;
    virtual IAchievementFilterSet* GetFilter() = 0;
};

// The zoo being played, by its index among the save slots.
class IZooIndexSource {
public:
    virtual ~IZooIndexSource() = default;
    virtual uint32_t GetCurrentZooIndex() const = 0;
};

// The exhibit's animal slots, each by the unlockable id that opens it.
class IAnimalSlotList {
public:
    virtual ~IAnimalSlotList() = default;
    virtual void GetSlotUnlockIds(std::vector<StringToken>& out) const = 0;
};

// How many animal parts the player has still to unlock.
class IAnimalPartUnlockSource {
public:
    virtual ~IAnimalPartUnlockSource() = default;
    virtual int32_t GetLockedPartCount() const = 0;
};
