#pragma once

#include "app/IKRUpdatable.h"
#include "messages/KRUListener.h"
#include "world/SettingServices.h"

#include <cstdint>
#include <memory>

class FrameClock;
class KRPropertyMap;

// The three numbers of a timed challenge, driven by messages and announced by messages:
// progress, score with its multiplier, and a countdown in whole seconds.

// "AddToChallengeProgress" adds a positive "FloatValue" and announces the total
// ("SetChallengeProgress"); starting or restarting the challenge sets it back to 0.
class ChallengeProgressTracker final : public IKRUpdatable, public KRUListener {
public:
    explicit ChallengeProgressTracker(KRMessageManager* messages);
    void Update() override {}
    void OnMessage(KRMessage* message) override;
    float GetProgress() const { return m_progress; }

private:
    float m_progress = 0.0f;
};

// The score and its multiplier; every change of the score is announced
// ("UpdateChallengeScore" with "ChallengePoints"), the multiplier never.
class ChallengeScoreTracker final : public IKRUpdatable, public KRUListener {
public:
    explicit ChallengeScoreTracker(KRMessageManager* messages);
    void Update() override {}
    void OnMessage(KRMessage* message) override;
    float GetScore() const { return m_score; }
    float GetMultiplier() const { return m_multiplier; }

private:
    // Below 0 counts as 0; an unchanged score is not announced.
    void SetScore(float score);

    float m_score = 0.0f;
    float m_multiplier = 1.0f;
};

// Counts a challenge's seconds down on the frame clock: each whole second is announced once
// ("UpdateChallengeTime" with "ChallengeSeconds"), 0 for the last one, and a second later
// "ChallengeTimeOut".
class ChallengeTimer final : public IKRUpdatable, public KRUListener {
public:
    // The clock is not owned and outlives the timer.
    ChallengeTimer(KRMessageManager* messages, const FrameClock* clock);
    void Update() override;
    void OnMessage(KRMessage* message) override;

    int32_t GetTotal() const { return m_total; }
    // -1 while stopped.
    int32_t GetShown() const { return m_shown; }
    float GetElapsed() const { return m_elapsed; }

private:
    void Announce(int32_t seconds);

    const FrameClock* m_clock;
    float m_elapsed = 0.0f;
    int32_t m_total = -1;
    int32_t m_shown = -1;
};

// The setting's challenge objects; the playset panel is not made here.
class ChallengeObjectMaker final : public ISettingUpdatableMaker {
public:
    // The clock is not owned and outlives every timer made.
    explicit ChallengeObjectMaker(const FrameClock* clock) : m_clock(clock) {}
    std::unique_ptr<IKRUpdatable> MakeChallengeTimer(KRMessageManager* messages) override;
    std::unique_ptr<IKRUpdatable> MakeChallengeScore(KRMessageManager* messages) override;
    std::unique_ptr<IKRUpdatable> MakeChallengeProgress(KRMessageManager* messages) override;
    std::unique_ptr<IKRUpdatable> MakePlaysetPanel(KRMessageManager*,
                                                   IKRPropertyContainer*) override {
        return {};
    }

private:
    const FrameClock* m_clock;
};
