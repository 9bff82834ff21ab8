#pragma once

#include "MemoryXMLResource.h"

#include "core/strings/StringToken.h"
#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "input/InputModeTables.h"
#include "input/PlayerInputDevice.h"
#include "input/handlers/HandlerGroup.h"
#include "input/handlers/HotkeyHandlers.h"
#include "input/handlers/MessageHandlers.h"
#include "input/handlers/ModeSwitchHandlers.h"
#include "input/handlers/PendingHandler.h"
#include "input/handlers/RumbleHandlers.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyValueMakers.h"
#include "properties/input/InputHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Files by name: property maps and hotkey XML; anything else is missing.
class FileShelf final : public IResourceRequester {
public:
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken& name, bool) override {
        // A name not on the shelf gives a null pointer, which is how a missing file looks to the
        // caller. The flag is ignored.
        const auto found = xml.find(name);
        return found != xml.end()
                   ? KRIntrusivePointer<IXMLResource>(new MemoryXMLResource(found->second.c_str()))
                   : KRIntrusivePointer<IXMLResource>();
    }
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t) override {
        const auto found = maps.find(name);
        // Hands out the stored container itself, not a copy, so a later change made through Map is
        // seen by whoever holds it.
        return found != maps.end() ? found->second : KRIntrusivePointer<IKRPropertyContainer>();
    }
    KRPropertyMap& Map(const char16_t* name) {
        // Creates an empty map at the first use of a name and returns the same one afterwards. The
        // cast relies on the entry being a KRPropertyMap, so a test that puts another container
        // into maps directly must not ask for that name here.
        auto& slot = maps[UnicodeStringToken(name)];
        if (slot == nullptr) {
            slot = KRIntrusivePointer<IKRPropertyContainer>(new KRPropertyMap());
        }
        return static_cast<KRPropertyMap&>(*slot);
    }

    std::map<UnicodeStringToken, std::string> xml;
    std::map<UnicodeStringToken, KRIntrusivePointer<IKRPropertyContainer>> maps;
};

// A handler of a class kept elsewhere that logs its activations as "+Name" and "-Name".
class RecordingHandler final : public InputHandler {
public:
    // Settings and log are borrowed: the handler keeps plain pointers, and the log must outlive it
    // because Deactivate still writes to it.
    RecordingHandler(const char* name, IKRPropertyContainer* settings,
                     std::vector<std::string>* log)
        : name(name), settings(settings), m_log(log) {}
    void Activate() override { m_log->push_back("+" + name); }
    void Deactivate() override { m_log->push_back("-" + name); }
    // Updates and refreshes are counted apart from the log, which keeps the log a plain sequence
    // of activations and deactivations.
    void Update() override { ++updates; }
    void Refresh() override { ++refreshes; }

    std::string name;
    IKRPropertyContainer* settings;
    int32_t updates = 0;
    int32_t refreshes = 0;

private:
    std::vector<std::string>* m_log;
};

// The handlers it makes share one log, so a test can check the order of activations across
// handlers, such as the old mode's "-" entries against the new mode's "+" entries.
class RecordingMaker final : public IModeHandlerMaker {
public:
    KRIntrusivePointer<InputHandler> Make(const char* className, int32_t,
                                          IKRPropertyContainer* settings) override {
        return KRIntrusivePointer<InputHandler>(new RecordingHandler(className, settings, &log));
    }
    std::vector<std::string> log;
};

// A readable name for any handler the mode tables hold.
inline std::string HandlerName(const InputHandler* handler) {
    // A recorded or pending handler stands for a class named by a string, so that name is
    // returned. The classes below are told apart by their type.
    if (const auto* recording = dynamic_cast<const RecordingHandler*>(handler)) {
        return recording->name;
    }
    if (const auto* pending = dynamic_cast<const PendingHandler*>(handler)) {
        return pending->GetClassName();
    }
    if (const auto* pair = dynamic_cast<const InteractionModePairHandler*>(handler)) {
        // Both interaction modes go into the name, as in "Pair(A,B)", because two pairs of the
        // same class differ just in these.
        return "Pair(" + std::string(pair->GetOnActivate().CStr()) + "," +
               pair->GetOnDeactivate().CStr() + ")";
    }
    if (dynamic_cast<const HandlerGroup*>(handler) != nullptr) {
        return "HandlerGroup";
    }
    // A dynamic_cast also matches derived classes, so when a class with a base in this chain is
    // added, it has to be tested before that base.
    if (dynamic_cast<const ExitButtonHandler*>(handler) != nullptr) {
        return "ExitButtonHandler";
    }
    if (dynamic_cast<const HotkeyHandler*>(handler) != nullptr) {
        return "HotkeyHandler";
    }
    if (dynamic_cast<const ButtonSwitchGroup*>(handler) != nullptr) {
        return "ButtonSwitchGroup";
    }
    if (dynamic_cast<const MessagePairHandler*>(handler) != nullptr) {
        return "MessagePairHandler";
    }
    if (dynamic_cast<const PropertyOverrideHandler*>(handler) != nullptr) {
        return "PropertyOverrideHandler";
    }
    if (dynamic_cast<const RolloverTimeoutHandler*>(handler) != nullptr) {
        return "RolloverTimeoutHandler";
    }
    if (dynamic_cast<const InputModeFallbackHandler*>(handler) != nullptr) {
        return "InputModeFallbackHandler";
    }
    if (dynamic_cast<const ButtonMessageHandler*>(handler) != nullptr) {
        return "ButtonMessageHandler";
    }
    if (dynamic_cast<const TakePhotoHandler*>(handler) != nullptr) {
        return "TakePhotoHandler";
    }
    if (dynamic_cast<const RumblePairHandler*>(handler) != nullptr) {
        return "RumblePairHandler";
    }
    if (dynamic_cast<const RumbleOnChangeHandler*>(handler) != nullptr) {
        return "RumbleOnChangeHandler";
    }
    // Reached for a class not listed above and also for a null handler, since a dynamic_cast of
    // null gives null.
    return "?";
}

// The messages of the given types as "Name key=value" lines.
class MessageLog final : public KRUListener {
public:
    // Subscribes to the listed types and no others; the names are the words the log lines begin
    // with.
    MessageLog(KRMessageManager* manager, std::vector<std::pair<int32_t, const char*>> types)
        : KRUListener(manager), m_types(std::move(types)) {
        for (const auto& [type, name] : m_types) {
            manager->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        for (const auto& [type, name] : m_types) {
            if (message->GetTypeId() != type) {
                continue;
            }
            std::string line = name;
            auto* map = dynamic_cast<KRPropertyMapMessage*>(message);
            if (map != nullptr) {
                // The keys are tried in this fixed order, so a line does not depend on how the map
                // was filled. RequestMode for player 0 and mode 3, logged as "SetInputMode", reads
                // "SetInputMode PlayerID=0 InputMode=3". A message without a map gives the bare
                // name.
                for (const char* key : {"PlayerID", "InputMode", "InteractionMode"}) {
                    const StringToken token(key);
                    // A value may be a number or a token, so both types are tried; a key that is
                    // absent under both adds nothing to the line.
                    if (const int32_t* value =
                            map->GetPayload()->GetValueOrDefault<int32_t>(token, nullptr)) {
                        line += std::string(" ") + key + "=" + std::to_string(*value);
                    } else if (const StringToken* text =
                                   map->GetPayload()->GetValueOrDefault<StringToken>(token,
                                                                                     nullptr)) {
                        line += std::string(" ") + key + "=" + text->CStr();
                    }
                }
            }
            lines.push_back(line);
        }
    }
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        // The swap leaves lines empty, so the next Take starts from here.
        taken.swap(lines);
        return taken;
    }
    std::vector<std::string> lines;

private:
    std::vector<std::pair<int32_t, const char*>> m_types;
};

inline void SendMap(KRMessageManager& bus, int32_t type, KRPropertyMap* map) {
    // The message is held by a counted pointer for the length of the send and let go on return.
    KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, map));
    bus.Send(message.Get());
}

// "SetInputMode" for one player.
inline void RequestMode(KRMessageManager& bus, int32_t player, int32_t mode) {
    // No SubMode is set, so the request names just the player and the mode.
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetInt(*map, StringToken("PlayerID"), player);
    KRPropertyMap::SetInt(*map, StringToken("InputMode"), mode);
    SendMap(bus, MsgType::SetInputMode, map.Get());
}

// An input configuration without window or pad, its mode tables' other classes recorded.
class InputModeTest : public ::testing::Test {
protected:
    // Fills the services and then creates the configuration from them, so anything a test wants to
    // replace in services must be set before this call. With withFiles false there is no requester
    // at all, which is a different case from a shelf that lacks the file.
    void Build(int32_t players = 1, bool withFiles = true) {
        services.messages = &bus;
        services.playerCount = players;
        services.handlerMaker = &maker;
        services.resources = withFiles ? &files : nullptr;
        input = std::make_unique<InputConfiguration>(services);
        input->GetActiveHandlers().Commit();
        // Taken after the commit and before a mode is requested, so it holds just the handlers
        // that do not depend on a mode.
        always = input->GetActiveHandlers().GetActive();
    }
    // The configuration goes first, while the bus, shelf and maker it was given still exist.
    void TearDown() override { input.reset(); }

    // The active handlers' names after a commit, without those that always run.
    std::vector<std::string> ActiveNames() {
        input->GetActiveHandlers().Commit();
        std::vector<std::string> names;
        for (const InputHandler* handler : input->GetActiveHandlers().GetActive()) {
            // Compared by address, not by name, so a mode's handler is listed even if one of the
            // same class is always active.
            if (std::find(always.begin(), always.end(), handler) == always.end()) {
                names.push_back(HandlerName(handler));
            }
        }
        return names;
    }
    // The mode's own handlers: entered from a mode without any.
    std::vector<std::string> ModeNames(int32_t player, int32_t mode) {
        RequestMode(bus, player, 21);
        // Called for its commit, not its result: mode 21 has to take effect before the next
        // request, so that the old mode's handlers are gone by then.
        ActiveNames();
        RequestMode(bus, player, mode);
        return ActiveNames();
    }

    KRMessageManager bus;
    FileShelf files;
    RecordingMaker maker;
    InputConfigurationServices services;
    // Declared after the objects it borrows, so that building and destroying follow the right
    // order.
    std::unique_ptr<InputConfiguration> input;
    // The handlers active before any mode: the global hotkeys, the rumble and hit records.
    std::vector<InputHandler*> always;
};
