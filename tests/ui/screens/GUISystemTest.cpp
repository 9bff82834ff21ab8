/*
 * Checks that GUISystem makes the cursor first and the player GUIs after it, hands out its image
 * providers in a fixed order, and keeps its "opengui" console entry just as long as it lives. The
 * player factory writes its calls to a list of strings that is compared whole, so a wrong order
 * fails as surely as a wrong argument. The later tests run Update() over objects registered by raw
 * pointer, where duplicates, null and removal during a pass matter.
 */
#include "ui/GUISystem.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/ConsoleRegistry.h"
#include "input/ActiveHandlerList.h"
#include "messages/KRMessageManager.h"
#include "properties/input/InputHandler.h"
#include "ui/GUIImageProvider.h"
#include "ui/GuiManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class Cursor final : public IGUICursorObject {};

class PlayerHandler final : public InputHandler {};

class Players final : public IPlayerGUIFactory {
public:
    std::unique_ptr<IGUICursorObject> CreateCursor(KRMessageManager*, GuiManager* manager,
                                                   int32_t count) override {
        steps.push_back("cursor " + std::to_string(count) + (manager != nullptr ? " gui" : ""));
        return std::make_unique<Cursor>();
    }
    KRIntrusivePointer<InputHandler> CreatePlayerGUI(GuiManager*,
                                                     std::vector<GuiInputRecord>* inputs,
                                                     IGUICursorObject* cursor,
                                                     int32_t index) override {
        // The size is written down at the moment of the call: "player 0 of 2" shows that the input
        // records of both players are there before the first GUI is made.
        steps.push_back("player " + std::to_string(index) + " of " +
                        std::to_string(inputs->size()) + (cursor != nullptr ? " cursor" : ""));
        return KRIntrusivePointer<InputHandler>(new PlayerHandler());
    }
    std::vector<std::string> steps;
};

class Counter final : public IGUIUpdatable {
public:
    void Update() override { ++updates; }
    int updates = 0;
};

TEST(GUISystem, BuildsItsPartsInOrderAndHandsOverTheProviders) {
    // With no players the cursor is still made and the providers are still handed over, but no
    // player GUI follows.
    for (const int32_t count : {2, 0}) {
        SCOPED_TRACE(count);
        KRMessageManager bus;
        ConsoleRegistry console;
        ActiveHandlerList handlers;
        Players players;
        std::vector<IImageProvider*> providers;
        GUISystem::Services services;
        services.messages = &bus;
        services.console = &console;
        services.activeHandlers = &handlers;
        services.players = &players;
        services.playerCount = count;
        services.providersHandedOver = &providers;
        {
            // The inner scope ends the system while the console is still alive, so the check after
            // the block can see that the entry has gone.
            GUISystem system(services);
            std::vector<std::string> names;
            for (IImageProvider* provider : providers) {
                names.emplace_back(provider->GetName().CStr());
            }
            EXPECT_EQ(names, (std::vector<std::string>{"thumbnail", "photo", "editor"}));
            // For a count of 2 this becomes "cursor 2 gui", "player 0 of 2 cursor", "player 1 of 2
            // cursor"; for 0 it stays at "cursor 0 gui".
            std::vector<std::string> expected{"cursor " + std::to_string(count) + " gui"};
            for (int32_t i = 0; i < count; ++i) {
                expected.push_back("player " + std::to_string(i) + " of " + std::to_string(count) +
                                   " cursor");
            }
            EXPECT_EQ(players.steps, expected);
            EXPECT_EQ(system.GetPlayerGUICount(), static_cast<size_t>(count));
            EXPECT_EQ(handlers.GetPending().size(), static_cast<size_t>(count));
            EXPECT_NE(system.GetManager(), nullptr);
            EXPECT_TRUE(console.IsRegistered(KRUnicodeString(u"opengui")));
        }
        EXPECT_FALSE(console.IsRegistered(KRUnicodeString(u"opengui")));
    }
}

TEST(GUISystem, UpdatesEachUpdatableOnce) {
    KRMessageManager bus;
    GUISystem::Services services;
    services.messages = &bus;
    services.playerCount = 1;
    GUISystem system(services);
    Counter a, b;
    system.AddUpdatable(&a);
    // Adding the same pointer again must not give it a second place, or one Update() would count
    // it twice.
    system.AddUpdatable(&a);
    system.AddUpdatable(&b);
    // Removing null, or an object that was not added, leaves the list as it is.
    system.RemoveUpdatable(nullptr);
    Counter absent;
    system.RemoveUpdatable(&absent);
    EXPECT_EQ(system.GetUpdatables(), (std::vector<IGUIUpdatable*>{&a, &b}));
    system.Update();
    EXPECT_EQ(a.updates, 1);
    EXPECT_EQ(b.updates, 1);
    system.RemoveUpdatable(&a);
    system.Update();
    EXPECT_EQ(a.updates, 1);
    EXPECT_EQ(b.updates, 2);
}

// One updatable ends another while it runs (the owner removes it, then destroys it): the pass
// does not reach the one that is gone; one added in the pass waits for the next.
class Ender final : public IGUIUpdatable {
public:
    void Update() override {
        ++updates;
        if (victim != nullptr) {
            // The order matters: the list holds a raw pointer, so the victim has to leave it
            // before reset() destroys the object.
            system->RemoveUpdatable(victim.get());
            victim.reset();
            system->AddUpdatable(&added);
        }
    }
    GUISystem* system = nullptr;
    std::unique_ptr<Counter> victim;
    Counter added;
    int updates = 0;
};

TEST(GUISystem, AnUpdatableRemovedInThePassIsNotUpdated) {
    KRMessageManager bus;
    GUISystem::Services services;
    services.messages = &bus;
    services.playerCount = 1;
    GUISystem system(services);
    Ender ender;
    ender.system = &system;
    ender.victim = std::make_unique<Counter>();
    Counter after;
    system.AddUpdatable(&ender);
    system.AddUpdatable(ender.victim.get());
    system.AddUpdatable(&after);
    // The pass starts with ender, victim and after. Ender removes the second and adds another, yet
    // after is still reached, so the removal must not make the pass skip an entry.
    system.Update();
    EXPECT_EQ(ender.updates, 1);
    EXPECT_EQ(after.updates, 1);
    EXPECT_EQ(ender.added.updates, 0);
    // The victim is null by now, so ender adds nothing this time and the list stays at three
    // entries.
    system.Update();
    EXPECT_EQ(ender.added.updates, 1);
    EXPECT_EQ(system.GetUpdatables(), (std::vector<IGUIUpdatable*>{&ender, &after, &ender.added}));
}

} // namespace
