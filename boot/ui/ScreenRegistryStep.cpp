#include "boot/ui/ScreenRegistryStep.h"

#include "platform/os/OpenAddress.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "world/setting/InstanceDataStore.h"

#ifndef AMV_WEB_PAGE_URL
#define AMV_WEB_PAGE_URL ""
#endif

bool StoreStartingInstances::LoadStartingInstances() {
    return m_store != nullptr && m_store->LoadStartingInstances();
}

void PlatformWebPageOpener::OpenWebPage(const char* address) {
    amv::os::OpenAddress(address);
}

ScreenRegistryStep::ScreenRegistryStep(const Services& services)
    : startingInstances(std::make_unique<StoreStartingInstances>(services.instances)),
      screenServices(std::make_unique<ScreenServicesBoot>(services.economy, services.catalog,
                                                          services.instances)),
      exhibit(std::make_unique<SettingExhibitContext>(services.settings, services.resources)),
      entities(std::make_unique<SettingEntityLookup>(services.settings)),
      machine(BuildUIStateMachine(services.messages)) {
    GUIScreenRegistry::Services screens;
    screens.messages = services.messages;
    screens.mainMenu.gui = services.gui;
    screens.mainMenu.selection = &saveSlots;
    screens.mainMenu.slots = &saveSlots;
    screens.mainMenu.startingInstances = startingInstances.get();
    screens.mainMenu.states = machine.get();
    screens.mainMenu.web = &web;
    screens.mainMenu.webAddress = AMV_WEB_PAGE_URL;
    screens.instances = services.instances;
    screens.resources = services.resources;
    screens.economy = screenServices->economy.get();
    screens.unlocks = screenServices->economy.get();
    screens.catalog = screenServices->catalog.get();
    screens.instanceDirectory = screenServices->instances.get();
    screens.tasks = services.tasks != nullptr ? services.tasks : &screenServices->tasks;
    screens.developerMode = &screenServices->developerMode;
    screens.inventoryItems = &screenServices->inventoryItems;
    screens.animalSelection = &screenServices->animalSelection;
    screens.exhibit = exhibit.get();
    screens.families = services.catalog;
    screens.album = &screenServices->album;
    screens.delays = services.delays;
    screens.entities = entities.get();
    registry = std::make_unique<GUIScreenRegistry>(screens);
}

ScreenRegistryStep::~ScreenRegistryStep() {
    registry.reset();
    machine.reset();
    entities.reset();
    exhibit.reset();
    screenServices.reset();
}
