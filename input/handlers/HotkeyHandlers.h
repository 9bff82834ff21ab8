#pragma once

#include "input/HotkeyMessages.h"
#include "input/InputModeListeners.h"
#include "messages/KRUListener.h"
#include "properties/input/InputHandler.h"

#include <cstdint>
#include <vector>

class HotkeyTable;
class IPlayerInputDevice;
class KRMessageManager;

// Whether a challenge runs in the current setting, as the player's progress keeps it.
class IChallengeStateSource {
public:
    virtual ~IChallengeStateSource() = default;
    // 1 while the setting is a challenge the exit button may leave.
    virtual int32_t GetChallengeState() const = 0;
};

// Until the player's progress answers: no challenge, so the exit key stays idle.
class NullChallengeStateSource final : public IChallengeStateSource {
public:
    int32_t GetChallengeState() const override { return 0; }
};

// Sends, every frame, what the table binds to each key pressed that frame.
class HotkeyHandler : public InputHandler {
public:
    // Nothing is owned.
    HotkeyHandler(HotkeyTable* table, KRMessageManager* messages, IPlayerInputDevice* device);
    void Update() override;

protected:
    void SendPressed(const HotkeyTable* table);

    HotkeyTable* m_table;
    IPlayerInputDevice* m_device;

private:
    HotkeySender m_sender;
};

// The exit button: the pause screen in an exhibit, the quit dialog in a challenge; switched
// off by "EnableExitButton" until the next setting starts.
class ExitButtonHandler final : public HotkeyHandler, public KRUListener {
public:
    // Nothing is owned; a null service counts as no challenge.
    ExitButtonHandler(HotkeyTable* table, HotkeyTable* challengeTable, KRMessageManager* messages,
                      IPlayerInputDevice* device, const IChallengeStateSource* challenges);
    ~ExitButtonHandler() override;

    void Update() override;
    void OnMessage(KRMessage* message) override;

    bool IsInChallenge() const { return m_inChallenge; }
    bool DoesExitApply() const { return m_applies; }
    bool IsDisabled() const { return m_disabled; }

private:
    void Send(int32_t type);

    HotkeyTable* m_challengeTable;
    const IChallengeStateSource* m_challenges;
    bool m_inChallenge = false;
    bool m_applies = false;
    bool m_disabled = false;
};

// While a modal screen is up every player is in the modal mode; when the last one closes the
// players get back the modes they had, unless they were switched elsewhere meanwhile.
class ModalInputLock final : public IModalInputLock, public KRUListener {
public:
    static constexpr int32_t kModalMode = 0;

    ModalInputLock(KRMessageManager* messages, PlayerHandlerSets sets);
    ~ModalInputLock() override;

    void ForgetSaved(const IKRPropertyContainer& request) override;
    void OnMessage(KRMessage* message) override;

    int32_t GetDepth() const { return m_depth; }
    // -1 when none is saved or for a player out of range.
    int32_t GetSaved(int32_t player) const;

private:
    void Apply();

    PlayerHandlerSets m_sets;
    std::vector<int32_t> m_saved;
    std::vector<int32_t> m_ids;
    int32_t m_depth = 0;
};
