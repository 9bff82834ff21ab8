#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "ui/GuiArgumentList.h"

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

    // The manager is not owned; allowed is where the pop-ups start (on or off).
    TextPopUp(KRMessageManager* messages, IGuiManager* gui, bool allowed);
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
    // The identifiers of the "ShowOnce" dialogs shown since the main menu last opened: a
    // greeting for the park is given at its first entry, not at every return to it.
    std::vector<StringToken> m_shownOnce;
};
