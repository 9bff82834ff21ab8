#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "ui/GuiArgumentList.h"

#include <cstdint>

class ChallengeMedalRecord;
class ChallengeTitleSource;
class GUILayout;
class HeaderFeed;
class IGuiManager;

// The challenges' best scores and medals, by the challenge's state id.
class IChallengeMedalRecords {
public:
    virtual ~IChallengeMedalRecords() = default;
    // Made on the first request for an id.
    virtual ChallengeMedalRecord& FindRecord(const StringToken& stateId) = 0;
};

// What a tally shows of the exhibit's animals.
class ITallyAnimalList {
public:
    virtual ~ITallyAnimalList() = default;
    virtual void ShowIn(GUILayout* movie) = 0;
};

// The end of a timed challenge: points, time bonus and total, the medal won, the medal
// messages progression counts, and the result sound.
class TallyScreen final : public KRUListener {
public:
    struct Services {
        IGuiManager* gui = nullptr;
        IChallengeMedalRecords* records = nullptr;
        ITallyAnimalList* animals = nullptr;
        const ChallengeTitleSource* title = nullptr;
        HeaderFeed* header = nullptr;
    };

    TallyScreen(KRMessageManager* messages, const Services& services);
    ~TallyScreen() override;

    void OnMessage(KRMessage* message) override;
    void ShowTally();

    // The points as a whole number: NaN gives 0, the rest is cut toward zero and kept within
    // the 32-bit range.
    static int32_t WholePoints(float points);
    // The sum, held at the 32-bit range's ends.
    static int32_t SaturatingAdd(int32_t a, int32_t b);

private:
    void SendMedalMessages(int32_t medal, int32_t gained);
    // Keeps the pause menu from opening while the tally shows; each change is sent once.
    void HoldPauseMenu(bool hold);

    KRMessageManager* m_messages;
    Services m_services;
    StringToken m_guiName;
    GUILayout* m_movie;
    GUILayout* m_toolWell;
    StringToken m_stateId;
    float m_points = 0.0f;
    int32_t m_seconds = 0;
    bool m_pauseHeld = false;
    GuiArgumentList m_statArgs;
    GuiArgumentList m_medalArgs;
    GuiArgumentList m_completeArgs;
};
