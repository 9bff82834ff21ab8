#pragma once

#include <cstdint>
#include <memory>

class ActiveHandlerList;
class EntitySoundListener;
class GUISoundResponses;
class IResourceRequester;
class IRumbleService;
class ISoundSystem;
class InputConfiguration;
class KRMessageManager;

// The GUI system as the input configuration runs it: made last, updated last in every input
// step. The user interface implements it above input.
class IGUISystem {
public:
    virtual ~IGUISystem() = default;
    virtual void Update() = 0;
    // Whether a click at the point, in the cursor's pixels, is a GUI button's.
    virtual bool TakesClickAt(int32_t /*x*/, int32_t /*y*/) const { return false; }
};

// The GUI cursor listener: kept until teardown, reached through messages and updated after the
// GUI system in every input step.
class IGUICursorListener {
public:
    virtual ~IGUICursorListener() = default;
    virtual void Update() {}
};

// What the GUI system is made with. The entity sound listener and the GUI sound responses are
// the input configuration's; null until they exist.
struct GUISystemServices {
    KRMessageManager* messages = nullptr;
    IResourceRequester* resources = nullptr;
    ISoundSystem* sound = nullptr;
    IRumbleService* rumble = nullptr;
    InputConfiguration* input = nullptr;
    ActiveHandlerList* activeHandlers = nullptr;
    EntitySoundListener* entitySoundListener = nullptr;
    GUISoundResponses* guiSoundResponses = nullptr;
    int32_t playerCount = 1;
};

// Makes the GUI system and its cursor listener for the input configuration.
class IGUISystemFactory {
public:
    virtual ~IGUISystemFactory() = default;
    virtual std::unique_ptr<IGUISystem> CreateGUISystem(const GUISystemServices& services) = 0;
    virtual std::unique_ptr<IGUICursorListener>
    CreateCursorListener(const GUISystemServices& services, IGUISystem& system) = 0;
};
