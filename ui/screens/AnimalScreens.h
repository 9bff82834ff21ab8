#pragma once

#include "core/strings/StringToken.h"
#include "ui/AnimalScreenServices.h"
#include "ui/EditorCategoryListener.h"
#include "ui/GUIScreenRegistry.h"
#include "ui/GuiArgumentList.h"

#include <cstdint>
#include <vector>

class AnimalInfoScreen;
class FamilyCapacity;
class GUILayout;
class HeaderFeed;
class IGuiManager;
class InstanceDataStore;
class KRMessage;
class UIItemInfoProvider;
class UIStateMachine;

// The partner cards of the animal editor: the family's species as a menu, a card with the
// chosen species' facts and pictures, and the species taken as the editor's template. Looking
// at a locked species tries to buy it.
class TerravueCardsScreen final : public EditorCategoryListener, public GUIRegistryMember {
public:
    struct Services {
        IGuiManager* gui = nullptr;
        IFamilyFactSheets* sheets = nullptr;
        const UIItemInfoProvider* itemInfo = nullptr;
        ITokenUnlocker* unlocker = nullptr;
        HeaderFeed* header = nullptr;
        UIStateMachine* states = nullptr;
        InstanceDataStore* store = nullptr;
        IAnimalScreenEditor* model = nullptr;
    };

    // Nothing is owned; null services skip what needs them.
    TerravueCardsScreen(KRMessageManager* messages, const Services& services);
    ~TerravueCardsScreen() override;

    void OnMessage(KRMessage* message) override;

    uint32_t GetTemplateGuid() const { return m_templateGuid; }
    // Below 0 before a species is chosen.
    int32_t GetCurrentSpecies() const { return m_species; }

private:
    void Load();
    void Refresh(bool headerFirst);
    void AddMenuItems(const std::vector<FactSheetView>& sheets);
    void ShowHeader();
    void SelectSpecies(int32_t index);
    void ShowCard(const std::vector<FactSheetView>& sheets, int32_t index);
    void TakeTemplate();
    void Leave(int32_t action);
    void OpenEditor();
    std::vector<FactSheetView> CurrentSheets();
    StringToken CurrentFamily() const;

    KRMessageManager* m_messages;
    Services m_services;
    StringToken m_guiName;
    GUILayout* m_movie;
    uint32_t m_templateGuid = 0;
    int32_t m_species = -1;
    GuiArgumentList m_menuArgs;
    GuiArgumentList m_cardArgs;
    GuiArgumentList m_factArgs;
};

// Brings exported animals back: one entry per importable file in the gallery movie's import
// context; the chosen one joins the current setting and is shown in the info panel.
class AnimalImportScreen final : public EditorCategoryListener, public GUIRegistryMember {
public:
    struct Services {
        IGuiManager* gui = nullptr;
        IAnimalImportList* imports = nullptr;
        AnimalInfoScreen* infoPanel = nullptr;
        HeaderFeed* header = nullptr;
        IFamilyFactSheets* sheets = nullptr;
        const FamilyCapacity* capacity = nullptr;
        InstanceDataStore* store = nullptr;
        IAnimalScreenEditor* model = nullptr;
    };

    AnimalImportScreen(KRMessageManager* messages, const Services& services);
    ~AnimalImportScreen() override;

    void OnMessage(KRMessage* message) override;

    const std::vector<AnimalImportItem>& GetItems() const { return m_items; }

private:
    void Activate();
    void Import(KRMessage* message);
    void Close();
    void ReleaseItems();
    StringToken CurrentFamily() const;

    KRMessageManager* m_messages;
    Services m_services;
    StringToken m_guiName;
    GUILayout* m_movie;
    std::vector<AnimalImportItem> m_items;
    GuiArgumentList m_itemArgs;
    GuiArgumentList m_contextArgs;
};

// Shows one animal of the zoo in the info panel and leads back to the gallery or into the
// editor to edit it again.
class AnimalInfoController final : public EditorCategoryListener, public GUIRegistryMember {
public:
    struct Services {
        AnimalInfoScreen* infoPanel = nullptr;
        UIStateMachine* states = nullptr;
        InstanceDataStore* store = nullptr;
        IAnimalScreenEditor* model = nullptr;
    };

    AnimalInfoController(KRMessageManager* messages, const Services& services);
    ~AnimalInfoController() override;

    void OnMessage(KRMessage* message) override;

    uint32_t GetGuid() const { return m_guid; }
    const StringToken& GetSettingName() const { return m_setting; }

private:
    void Activate();
    void Navigate(int32_t action);
    void Close();
    KRIntrusivePointer<IKRPropertyContainer> CurrentAnimal() const;

    KRMessageManager* m_messages;
    Services m_services;
    uint32_t m_guid = 0;
    StringToken m_setting;
};
