#pragma once

#include "messages/KRUListener.h"
#include "world/RandomSource.h"

#include <cstdint>
#include <memory>

class EntityHandle;
class FrameClock;
class IKRPropertyContainer;
class KRMessage;
class KRMessageManager;

// Lets a controller react at most once per blocking period: when IsOpen, Restart, then react.
class ReactionBlocker {
public:
    virtual ~ReactionBlocker() = default;
    virtual bool IsOpen() = 0;
    virtual void Restart() = 0;
};

// Open once the clock's total has moved on by more than the period since the last restart
// (unsigned, so a total that wraps round still counts forward). Closed for one period at first.
class FixedReactionBlocker final : public ReactionBlocker {
public:
    FixedReactionBlocker(const FrameClock* clock, uint32_t periodMilliseconds);
    bool IsOpen() override;
    void Restart() override;

private:
    const FrameClock* m_clock;
    uint32_t m_start;
    uint32_t m_period;
};

// Counts down a period drawn in [minimum, maximum] seconds by the frames' steps; once it runs
// out, reports open and draws the next one. Restart draws a new period too.
class RangedReactionBlocker final : public ReactionBlocker {
public:
    RangedReactionBlocker(const FrameClock* clock, RandomSource* random, float minimumSeconds,
                          float maximumSeconds);
    bool IsOpen() override;
    void Restart() override;

private:
    const FrameClock* m_clock;
    RandomSource* m_random;
    float m_minimum;
    float m_maximum;
    float m_remaining = 0.0f;
};

// Seconds as whole milliseconds, truncated; negative or NaN gives 0.
uint32_t BlockingMilliseconds(float seconds);

// Makes the blockers controller factories give their controllers.
class ReactionBlockerFactory {
public:
    ReactionBlockerFactory(const FrameClock* clock, RandomSource* random)
        : m_clock(clock), m_random(random) {}

    std::unique_ptr<ReactionBlocker> MakeFixed(uint32_t periodMilliseconds) const;
    // From the description's "TimeInMs" (default 0).
    std::unique_ptr<ReactionBlocker>
    MakeFixedFromTime(const IKRPropertyContainer& description) const;
    // From "MinimumBlockingTime" and "MaximumBlockingTime" (seconds, default 0).
    std::unique_ptr<ReactionBlocker> MakeRanged(const IKRPropertyContainer& description) const;

private:
    const FrameClock* m_clock;
    RandomSource* m_random;
};

// Remembers that a message of one type arrived (for the owner only, when directed), until
// consumed. A timed latch forgets a message 500 ms or more old.
class MessageLatch final : public KRUListener {
public:
    static constexpr uint32_t kTimeoutMilliseconds = 500;

    MessageLatch(int32_t typeId, KRMessageManager* messages, const FrameClock* clock,
                 const EntityHandle& owner, bool directed, bool timed);
    void OnMessage(KRMessage* message) override;
    // The flag, cleared.
    bool Consume();

private:
    int32_t m_typeId;
    const FrameClock* m_clock;
    bool m_timed;
    bool m_set = false;
    uint32_t m_arrived = 0;
};
