#pragma once

#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <vector>

class IActiveSettingData;
class IFrameTimeSource;
class IKRPropertyContainer;

// Play time as the save screens show it: hours, then minutes and seconds of two digits.
class PlayTimeFormat {
public:
    void Format(uint32_t milliseconds, KRString& out) const;
};

// The player's total play time and the time spent with each animal family, kept across saves.
class PlayTimeTracker final : public KRUListener {
public:
    struct FamilyRecord {
        StringToken family;
        int32_t milliseconds = 0;
    };

    // Neither is owned; the clock must not be null.
    PlayTimeTracker(KRMessageManager* manager, IFrameTimeSource* clock,
                    IActiveSettingData* setting);
    ~PlayTimeTracker() override;
    void OnMessage(KRMessage* message) override;

    int32_t TotalPlayTime() const;
    int32_t CurrentFamilyTime() const;
    void SaveTo(IKRPropertyContainer& map);
    // A size below 8 is a save without play times: only the stamps restart.
    void LoadFrom(const IKRPropertyContainer& map, int32_t size);

    const std::vector<FamilyRecord>& GetFamilyRecords() const { return m_families; }

private:
    uint32_t Now() const;
    // The family's record, added in order when missing.
    int32_t RecordIndexFor(const StringToken& family);
    void SortFamilies();

    IFrameTimeSource* m_clock;
    IActiveSettingData* m_setting;
    int32_t m_total = 0;
    uint32_t m_activationStamp = 0;
    uint32_t m_saveStamp = 0;
    std::vector<FamilyRecord> m_families;
    // Index into m_families, -1 for none.
    int32_t m_current = -1;
};
