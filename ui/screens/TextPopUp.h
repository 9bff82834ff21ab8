#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "ui/GuiArgumentList.h"
#include "ui/screens/ShownPopUps.h"

#include <vector>

class GUILayout;
class IGuiManager;
class KRPropertyMap;

// Shows the generic message dialogs, hints and tutorial texts that anyone asks for with
// "ShowTextPopUp"; the movie times, stacks and answers them.
class TextPopUp final : public KRUListener {
public:
    static constexpr uint32_t kDefaultLockoutTime = 500;
    static constexpr uint32_t kDefaultLifespan = 10000;

    // The manager is not owned; allowed is where the pop-ups start (on or off). shown, not
    // owned, is the zoo's record of the "ShowOnce" pop-ups seen; without it they are
    // remembered until the main menu opens again.
    TextPopUp(KRMessageManager* messages, IGuiManager* gui, bool allowed,
              ShownPopUps* shown = nullptr);
    ~TextPopUp() override;

    void OnMessage(KRMessage* message) override;
    void Show(const KRPropertyMap& payload);
    void Hide(const KRPropertyMap* payload);
    bool AreAllowed() const { return m_allowed; }

private:
    KRMessageManager* m_messages;
    StringToken m_guiName;
    GUILayout* m_movie;
    bool m_allowed;
    GuiArgumentList m_contentArgs;
    GuiArgumentList m_hideArgs;
    GuiArgumentList m_iconArgs;
    // A greeting for the park is given at its first entry, not at every return to it.
    ShownPopUps m_shownHere;
    ShownPopUps* m_shown;
};
