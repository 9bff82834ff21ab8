#pragma once

#include "boot/input/PointerBoot.h"
#include "boot/ui/ScreenServicesBoot.h"
#include "ui/GUIScreenRegistry.h"
#include "ui/ISaveSlots.h"
#include "ui/UIStateMachine.h"

#include <memory>
#include <string>

class AnimalFamilyCatalog;
class DelayCallbackList;
class SettingManager;
class IGuiManager;
class IResourceRequester;
class TokenEconomy;
class InstanceDataStore;
class ITaskTitleLookup;
class KRMessageManager;

// Until the save slots land: one empty slot that never loads.
class NullSaveSlots final : public ISaveSlotService, public IZooSlotSelection {
public:
    void Refresh() override {}
    int32_t GetLastUsedSlot() const override { return 0; }
    KRUnicodeString GetSlotDisplayName(int32_t) const override { return KRUnicodeString(); }
    bool SlotHasData(int32_t) const override { return false; }
    int32_t GetSlotCount() const override { return 1; }
    int32_t GetCurrentSlot() const override { return 0; }
    void SelectSlot(int32_t) override {}
    bool IsCurrentSlotEmpty() const override { return true; }
    bool LoadCurrentSlot() override { return false; }
    void DeleteCurrentSlot() override {}
};

// A new zoo from the setting instance store's starting instances.
class StoreStartingInstances final : public IStartingInstanceLoader {
public:
    explicit StoreStartingInstances(InstanceDataStore* store) : m_store(store) {}
    bool LoadStartingInstances() override;

private:
    InstanceDataStore* m_store;
};

// The platform's browser.
class PlatformWebPageOpener final : public IWebPageOpener {
public:
    void OpenWebPage(const char* address) override;
};

// The UI state machine and the screen registry; the registry goes first.
struct ScreenRegistryStep {
    struct Services {
        KRMessageManager* messages = nullptr;
        IGuiManager* gui = nullptr;
        InstanceDataStore* instances = nullptr;
        IResourceRequester* resources = nullptr;
        TokenEconomy* economy = nullptr;
        AnimalFamilyCatalog* catalog = nullptr;
        // The place of the setting manager, read at each use.
        SettingManager* const* settings = nullptr;
        DelayCallbackList* delays = nullptr;
        // The game tasks' titles; null answers none.
        ITaskTitleLookup* tasks = nullptr;
    };

    explicit ScreenRegistryStep(const Services& services);
    ~ScreenRegistryStep();

    NullSaveSlots saveSlots;
    std::unique_ptr<StoreStartingInstances> startingInstances;
    PlatformWebPageOpener web;
    std::unique_ptr<ScreenServicesBoot> screenServices;
    std::unique_ptr<SettingExhibitContext> exhibit;
    std::unique_ptr<SettingEntityLookup> entities;
    std::unique_ptr<UIStateMachine> machine;
    std::unique_ptr<GUIScreenRegistry> registry;
};
