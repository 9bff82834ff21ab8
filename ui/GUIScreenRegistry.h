#pragma once

#include "ui/screens/MainMenuScreen.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

class ICurrentFamilyHolder;
class IResourceRequester;
class InstanceDataStore;
class KRMessageManager;
class MainMenuScreen;
class SettingGUISetup;

// One member of the registry as it holds it: a screen, a panel or a shared helper.
class GUIRegistryMember {
public:
    virtual ~GUIRegistryMember() = default;
};

// Holds every screen of the game, builds them in a fixed order (shared members first, since
// later screens get pointers to them) and destroys them in the order they rely on. A member
// whose screen is not built yet is an empty slot.
class GUIScreenRegistry {
public:
    static constexpr int32_t kMemberCount = 53;
    static constexpr int32_t kMainMenu = 19;
    static constexpr int32_t kSettingGUISetup = 20;

    // Makes the member of a slot the registry does not build itself; null leaves it empty.
    using MemberMaker = std::function<std::unique_ptr<GUIRegistryMember>(int32_t slot)>;

    struct Services {
        KRMessageManager* messages = nullptr;
        MainMenuScreen::Services mainMenu;
        InstanceDataStore* instances = nullptr;
        IResourceRequester* resources = nullptr;
        ICurrentFamilyHolder* editorSession = nullptr;
        ICurrentFamilyHolder* familyInfo = nullptr;
        MemberMaker makeMember;
    };

    explicit GUIScreenRegistry(const Services& services);
    virtual ~GUIScreenRegistry();
    GUIScreenRegistry(const GUIScreenRegistry&) = delete;
    GUIScreenRegistry& operator=(const GUIScreenRegistry&) = delete;

    // 1 ... kMemberCount; null for an empty slot or another number.
    GUIRegistryMember* GetMember(int32_t slot) const;
    int32_t GetBuiltCount() const;
    MainMenuScreen* GetMainMenu() const { return m_mainMenu; }
    SettingGUISetup* GetSettingGUISetup() const { return m_settingSetup; }
    // "GUIScreenRegistry <built> of 53 members".
    std::string Describe() const;

    // The members held on the heap go first, in this order; then the rest from the last back.
    static const std::array<int32_t, 8>& HeapDestructionOrder();

private:
    std::array<std::unique_ptr<GUIRegistryMember>, kMemberCount + 1> m_members;
    MainMenuScreen* m_mainMenu = nullptr;
    SettingGUISetup* m_settingSetup = nullptr;
};
