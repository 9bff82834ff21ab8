#pragma once

#include "messages/KRUListener.h"
#include "properties/rules/IComparison.h"

#include <cstdint>
#include <memory>
#include <vector>

class FrameClock;

// The animals the player is feeding by hand right now, by entity id, for the whole run. Data
// sends "AnimalStartedHandFeeding" and "AnimalFinishedHandFeeding" with the animal under
// "SecondEntity"; "SettingDeactivated" forgets them all, "EntityRemovedFromWorld" the one removed.
class HandFeedingTracker final : public KRUListener {
public:
    explicit HandFeedingTracker(KRMessageManager* messages);

    void OnMessage(KRMessage* message) override;

    size_t GetCount() const { return m_feeding.size(); }
    const std::vector<uint32_t>& GetFeeding() const { return m_feeding; }

private:
    std::vector<uint32_t> m_feeding;
};

// Comparison 63, "NumberOfAnimalsHandFeedingComparison": the number of animals being fed by
// hand, through the arithmetic test its description names.
class NumberOfAnimalsHandFeedingComparisonFactory final : public IComparisonFactory {
public:
    // Neither is owned; both outlive the factory.
    NumberOfAnimalsHandFeedingComparisonFactory(const FrameClock* clock,
                                                const HandFeedingTracker* tracker)
        : m_clock(clock), m_tracker(tracker) {}

    std::unique_ptr<IComparison> Create(IKRPropertyContainer& description) override;

private:
    const FrameClock* m_clock;
    const HandFeedingTracker* m_tracker;
};
