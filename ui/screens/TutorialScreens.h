#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "messages/SwitchableListener.h"
#include "ui/GuiArgumentList.h"
#include "ui/StoryStarter.h"

#include <cstdint>

class GUILayout;
class IDeveloperModeFlag;
class IGuiManager;
class KRPropertyMap;
class ReturnSettingHolder;
class UIStateMachine;

// The tutorial hub: plays the tutorial movie the first time it opens, then leads on to the
// exhibit, the zoo hub or the hints.
class TutorialHubScreen final : public SwitchableListener {
public:
    struct Services {
        IGuiManager* gui = nullptr;
        UIStateMachine* states = nullptr;
        // The save data's flag; set, the movie has been seen (or is never to be played). The
        // hub sets it once the movie has played and on "InitializeDeveloperMode".
        IDeveloperModeFlag* developerMode = nullptr;
        // The exhibit the hub leads back to.
        const ReturnSettingHolder* exhibit = nullptr;
    };

    TutorialHubScreen(KRMessageManager* messages, const Services& services);
    ~TutorialHubScreen() override;

    void OnMessage(KRMessage* message) override;
    void Show();
    void Hide();
    bool HasPlayedMovie() const { return m_moviePlayed; }

private:
    void Input(int32_t input);
    void MarkMovieSeen();

    KRMessageManager* m_messages;
    Services m_services;
    StringToken m_guiName;
    GUILayout* m_movie;
    StoryStarter m_stories;
    KRIntrusivePointer<KRPropertyMap> m_musicOff;
    GuiArgumentList m_modeArgs;
    GuiArgumentList m_playArgs;
    // Set by the developer mode or once the movie played.
    bool m_moviePlayed = false;
};

// Names, over the game, the animal a magic moment is about.
class MagicMomentOverlay final : public KRUListener {
public:
    MagicMomentOverlay(KRMessageManager* messages, IGuiManager* gui);
    ~MagicMomentOverlay() override;

    void OnMessage(KRMessage* message) override;

private:
    KRMessageManager* m_messages;
    StringToken m_guiName;
    GUILayout* m_movie;
    GuiArgumentList m_animalArgs;
};
