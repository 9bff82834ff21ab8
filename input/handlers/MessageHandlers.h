#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "properties/input/InputHandler.h"

#include <cstdint>

class ControllerButtonMap;
class IKRPropertyContainer;
class IPlayerInputDevice;
class ISoundSystem;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;
class KRPropertyValueRef;

// The small handlers at the edges of a mode: each sends a message, or changes one setting, when
// the mode comes and goes or when its button goes down.

// Sends A (no payload) when its mode comes and B when it goes.
class MessagePairHandler final : public InputHandler {
public:
    MessagePairHandler(KRMessageManager* manager, int32_t onActivate, int32_t onDeactivate);
    ~MessagePairHandler() override;

    void Activate() override;
    void Deactivate() override;

private:
    KRMessageManager* m_manager;
    int32_t m_a;
    int32_t m_b;
    KRIntrusivePointer<KRMessage> m_sentA;
    KRIntrusivePointer<KRMessage> m_sentB;
};

// The bottle in the player's hand while the action button is held.
class BottleHandler final : public InputHandler {
public:
    explicit BottleHandler(KRMessageManager* manager) : m_manager(manager) {}

    void Activate() override;
    void Deactivate() override;

private:
    KRMessageManager* m_manager;
};

// Sets the player's interaction mode to A when activated and to B when deactivated.
class InteractionModePairHandler final : public InputHandler {
public:
    InteractionModePairHandler(KRMessageManager* manager, int32_t player,
                               const StringToken& onActivate, const StringToken& onDeactivate);
    ~InteractionModePairHandler() override;

    void Activate() override { SendInteractionMode(m_a); }
    void Deactivate() override { SendInteractionMode(m_b); }

    const StringToken& GetOnActivate() const { return m_a; }
    const StringToken& GetOnDeactivate() const { return m_b; }

private:
    void SendInteractionMode(const StringToken& mode);

    KRMessageManager* m_manager;
    // "PlayerID" and "InteractionMode", reused for every send.
    KRIntrusivePointer<KRPropertyMap> m_message;
    KRIntrusivePointer<KRMessage> m_sent;
    StringToken m_a;
    StringToken m_b;
};

// Holds one key of a settings container at A while its mode runs, and puts back afterwards the
// value the key had when the handler was made, whatever happened to it meanwhile.
class PropertyOverrideHandler final : public InputHandler {
public:
    // The container must outlive the handler; it is read live by others.
    PropertyOverrideHandler(IKRPropertyContainer* container, const StringToken& key, int32_t value);
    ~PropertyOverrideHandler() override;

    void Activate() override;
    void Deactivate() override;

    int32_t GetOverride() const { return m_a; }

private:
    IKRPropertyContainer* m_container;
    StringToken m_key;
    int32_t m_a;
    // A copy of the value as built; null when the key was absent, which the restore repeats.
    KRPropertyValueRef* m_b = nullptr;
};

// While active, re-sends the player's message X as message Y with the same payload.
class PlayerMessageRelay final : public InputHandler, public KRUListener {
public:
    PlayerMessageRelay(KRMessageManager* manager, int32_t from, int32_t to, int32_t player)
        : KRUListener(manager), m_from(from), m_to(to), m_player(player) {}

    void Activate() override;
    void Deactivate() override;
    void OnMessage(KRMessage* message) override;

private:
    int32_t m_from;
    int32_t m_to;
    int32_t m_player;
    bool m_subscribed = false;
};

// On a press of the action button over the window: sends a message, then plays a sound event
// (none when the name is empty).
class ButtonMessageHandler final : public InputHandler {
public:
    ButtonMessageHandler(IPlayerInputDevice* device, KRMessageManager* manager, int32_t message,
                         ISoundSystem* sound, const StringToken& soundEvent);
    ~ButtonMessageHandler() override;

    void Update() override;

private:
    IPlayerInputDevice* m_device;
    KRMessageManager* m_manager;
    int32_t m_message;
    ISoundSystem* m_sound;
    StringToken m_soundEvent;
    // Button 0: "Wii_A", then "LeftMouse".
    ControllerButtonMap* m_buttons;
};

// The camera tool's shutter: "TakePhoto" with the player on a press of its button.
class TakePhotoHandler final : public InputHandler {
public:
    // The map must outlive the handler.
    TakePhotoHandler(IPlayerInputDevice* device, const ControllerButtonMap* buttons, int32_t button,
                     KRMessageManager* manager, int32_t player)
        : m_device(device), m_buttons(buttons), m_button(button), m_manager(manager),
          m_player(player) {}

    void Update() override;

private:
    IPlayerInputDevice* m_device;
    const ControllerButtonMap* m_buttons;
    int32_t m_button;
    KRMessageManager* m_manager;
    int32_t m_player;
};
