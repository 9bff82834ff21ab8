#pragma once

#include "core/strings/StringToken.h"
#include "messages/SwitchableListener.h"
#include "ui/ScreenCompanions.h"
#include "ui/StoryStarter.h"

#include <cstdint>
#include <initializer_list>

class GUILayout;
class HeaderFeed;
class IGuiManager;
class IHubEditorSession;
class IHubFamilyCatalog;
class IHubSaveData;
class ReturnSettingHolder;
class KRMessage;
class KRPropertyMap;
class UIStateMachine;

// What the menu hubs are handed; none is owned and any may be null.
struct HubServices {
    IGuiManager* gui = nullptr;
    IHubFamilyCatalog* families = nullptr;
    IHubSaveData* save = nullptr;
    IHubEditorSession* editor = nullptr;
    UIStateMachine* states = nullptr;
    HeaderFeed* header = nullptr;
    // The exhibit instance the tutorial hub leads on to; the exhibit hub names it on its way
    // there. Null: nothing is named.
    ReturnSettingHolder* returnSetting = nullptr;
};

// A menu screen that shows on its activation message and takes its movie's actions only
// while shown; actions become inputs of the UI state machine, whose results it acts on.
class HubScreen : public SwitchableListener {
public:
    HubScreen(KRMessageManager* messages, const HubServices& services, const char* guiName,
              int32_t activation, int32_t action);
    ~HubScreen() override;

    void OnMessage(KRMessage* message) override;
    void Show();
    void Hide();
    bool IsShown() const { return IsSubscribed(); }

protected:
    virtual void Fill() = 0;
    virtual void OnAction(const StringToken& action, const KRPropertyMap& payload) = 0;
    virtual void OnResult(int32_t result, int32_t contextBefore) = 0;
    // Hands the input to the machine and acts on the result.
    void Input(int32_t input);
    // An action that is only an input of the machine.
    struct ActionInput {
        StringToken action;
        int32_t input;
    };
    // Gives the input of the row naming the action; false when no row does.
    bool InputFor(const StringToken& action, std::initializer_list<ActionInput> rows);
    int32_t Context() const;
    void SendPlain(int32_t type);

    KRMessageManager* m_messages;
    HubServices m_services;
    StringToken m_guiName;
    GUILayout* m_movie;
    StoryStarter m_stories;

private:
    int32_t m_activation;
    int32_t m_action;
};

// The first hub after the main menu: the animal families, awards, photos, statistics and the
// tutorial.
class ZooHubScreen final : public HubScreen {
public:
    ZooHubScreen(KRMessageManager* messages, const HubServices& services);

protected:
    void Fill() override;
    void OnAction(const StringToken& action, const KRPropertyMap& payload) override;
    void OnResult(int32_t result, int32_t contextBefore) override;

private:
    void EnterFamily(const StringToken& nextStory, int32_t contextBefore);

    ZooHubFeed m_feed;
};

// One family's hub: its nursery, exhibit, gallery and editor.
class FamilyHubScreen final : public HubScreen {
public:
    FamilyHubScreen(KRMessageManager* messages, const HubServices& services);

protected:
    void Fill() override;
    void OnAction(const StringToken& action, const KRPropertyMap& payload) override;
    void OnResult(int32_t result, int32_t contextBefore) override;

private:
    GuiArgumentList m_nameArgs;
};
