#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "ui/GuiArgumentList.h"

class GUILayout;
class HeaderFeed;
class IDeveloperModeFlag;
class IGuiManager;
class IRandomGenerator;
class IResourceRequester;
class IInstanceDirectory;
class KRPropertyMap;

// The controls help ("HintScreen"): one picture named in "UI/Data/HintScreen.xml".
class HintScreen final : public KRUListener {
public:
    static constexpr const char16_t* kDataFile = u"UI/Data/HintScreen.xml";

    // None is owned; all outlive the screen (any may be null).
    HintScreen(KRMessageManager* messages, IGuiManager* gui, IResourceRequester* resources,
               const IDeveloperModeFlag* developerMode);
    ~HintScreen() override;

    void OnMessage(KRMessage* message) override;
    void ShowControls();

private:
    KRMessageManager* m_messages;
    StringToken m_guiName;
    GUILayout* m_movie;
    const IDeveloperModeFlag* m_developerMode;
    GuiArgumentList m_controlsArgs;
    GuiArgumentList m_backArgs;
    UnicodeStringToken m_helpResource;
};

// The "LoadingScreen" shown while a setting loads, with one hint picked at random from the
// hint list the setting's data names.
class LoadingScreen final : public KRUListener {
public:
    // None is owned; all outlive the screen (any may be null). Without a generator the
    // game's shared one draws.
    LoadingScreen(KRMessageManager* messages, IGuiManager* gui, IResourceRequester* resources,
                  IInstanceDirectory* instances, HeaderFeed* header,
                  IRandomGenerator* random = nullptr);
    ~LoadingScreen() override;

    void OnMessage(KRMessage* message) override;
    void Activate();
    // False, and nothing invoked, when no hint could be had.
    bool ShowHint(const KRPropertyMap& payload);

private:
    KRMessageManager* m_messages;
    StringToken m_guiName;
    GUILayout* m_movie;
    IResourceRequester* m_resources;
    IInstanceDirectory* m_instances;
    HeaderFeed* m_header;
    IRandomGenerator* m_random;
    GuiArgumentList m_messageArgs;
};
