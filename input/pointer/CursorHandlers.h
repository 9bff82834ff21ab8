#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "input/ControllerButtonMap.h"
#include "input/pointer/PointerHits.h"
#include "messages/KRUListener.h"
#include "properties/input/InputHandler.h"

#include <cstdint>

class CursorRequest;
class FrameClock;
class InWorldCursorDriver;
class IPlayerInputDevice;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;

// The cursor messages of one player, sent from one reused map.
class CursorMessages {
public:
    CursorMessages(KRMessageManager* messages, int32_t player);
    ~CursorMessages();

    void Push(const StringToken& cursor);
    void Pop();
    void SetOpacity(int32_t percent);

private:
    void Send(int32_t type);

    KRMessageManager* m_messages;
    KRIntrusivePointer<KRPropertyMap> m_map;
};

// Pushes the mode's idle cursor while active through the tool's cursor request, which reads
// the cursor from the tool's file at each push: an exhibit's override shows.
class IdleCursorHandler final : public InputHandler {
public:
    // Not owned; null pushes nothing.
    explicit IdleCursorHandler(CursorRequest* request) : m_request(request) {}

    void Activate() override;
    void Deactivate() override;
    CursorRequest* GetRequest() const { return m_request; }

private:
    CursorRequest* m_request;
};

// Pushes the tool's active cursor ("ActiveCursor") while the action button is held.
class ActiveCursorHandler final : public InputHandler {
public:
    ActiveCursorHandler(KRMessageManager* messages, int32_t player, IPlayerInputDevice* device,
                        const StringToken& cursor);

    void Update() override;
    void Deactivate() override;

private:
    CursorMessages m_messages;
    StringToken m_cursor;
    IPlayerInputDevice* m_device;
    ControllerButtonMap m_buttons;
    bool m_pushed = false;
};

// Shows the cursor an entity names under a key while the pointer is over it.
class EntityCursorHandler final : public InputHandler, public KRUListener {
public:
    EntityCursorHandler(KRMessageManager* messages, int32_t player,
                        const FirstHitEntitySelector* hits, const StringToken& mode,
                        const StringToken& key);
    ~EntityCursorHandler() override;

    void Update() override;
    void Deactivate() override;
    void OnMessage(KRMessage* message) override;
    void Retarget(Entity* entity);

private:
    void PopIfPushed();

    CursorMessages m_messages;
    const FirstHitEntitySelector* m_hits;
    InteractableHitFilter m_filter;
    HitFilterList m_filters;
    StringToken m_key;
    Entity* m_current = nullptr;
    uint32_t m_guid = 0;
    bool m_pushed = false;
};

// Fades the cursor of another player while a modal screen holds the input.
class CursorOpacityHandler final : public InputHandler, public KRUListener {
public:
    CursorOpacityHandler(KRMessageManager* messages, int32_t player, int32_t opacity);
    ~CursorOpacityHandler() override;

    void Activate() override;
    void Deactivate() override;
    void OnMessage(KRMessage* message) override;

private:
    CursorMessages m_messages;
    int32_t m_opacity;
    bool m_inventoryOpen = false;
};

// Build mode: the cursor is faint unless it is over a build item.
class BuildItemCursorOpacityHandler final : public InputHandler, public KRUListener {
public:
    static constexpr int32_t kFaintOpacity = 40;

    BuildItemCursorOpacityHandler(KRMessageManager* messages, int32_t player);
    ~BuildItemCursorOpacityHandler() override;

    void Activate() override { m_active = true; }
    void Deactivate() override { m_active = false; }
    void OnMessage(KRMessage* message) override;

private:
    CursorMessages m_messages;
    int32_t m_player;
    bool m_active = false;
};

// Keeps the player's in-world cursor in step with the 2D cursor ("Show2DCursor").
class InWorldCursorHandler final : public InputHandler,
                                   public KRUListener,
                                   public IPointerCursorState {
public:
    // The driver is not owned and may be null.
    InWorldCursorHandler(KRMessageManager* messages, InWorldCursorDriver* driver,
                         IPlayerInputDevice* device);
    ~InWorldCursorHandler() override;

    void Update() override;
    // Before the scanner, which asks where the cursor is.
    float GetValue() const override { return -2.0f; }
    void OnMessage(KRMessage* message) override;
    void SetShown(bool shown);
    // The driver is not owned; null moves no in-world cursor.
    void SetDriver(InWorldCursorDriver* driver) { m_driver = driver; }

    bool IsCursorShown() const override { return m_shown; }
    void GetCursorPosition(int32_t& x, int32_t& y) const override;
    bool IsDeviceActive() const { return m_deviceActive; }

private:
    InWorldCursorDriver* m_driver;
    IPlayerInputDevice* m_device;
    int32_t m_x = 0;
    int32_t m_y = 0;
    bool m_shown = false;
    bool m_deviceActive = false;
};

// Hides the 2D cursor's state once, 0.2 s after activation, and shows it again on
// deactivation.
class DelayedReleaseHandler final : public InputHandler {
public:
    static constexpr float kDelay = 0.2f;

    DelayedReleaseHandler(InWorldCursorHandler* cursor, const FrameClock* clock)
        : m_cursor(cursor), m_clock(clock) {}

    void Activate() override;
    void Update() override;
    void Deactivate() override;

private:
    InWorldCursorHandler* m_cursor;
    const FrameClock* m_clock;
    float m_start = 0.0f;
    bool m_fired = false;
};
