#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "input/handlers/ICarrySubHandler.h"
#include "input/tools/StrokeRecord.h"
#include "messages/KRUListener.h"
#include "properties/KRPropertyMap.h"

#include <cstdint>
#include <vector>

class CursorMotionSource;
class Entity;
class IKRPropertyContainer;
class IRumbleService;
class ISoundSystem;
class KRMessageManager;
struct HitRecord;

inline constexpr int32_t kTouchPlayerCount = 4;
// Below this cursor speed a stroke counts as resting.
inline constexpr float kStrokeRestSpeed = 0.1f;

// Writes the player's touch slot of the target's "TouchVariables", which the animal's touch
// reactions read: the touch type while there is a target, the position and body zone while
// the stroke touches it, and the lifted values otherwise.
class TouchVariablesOperator final : public StrokeOperator {
public:
    static constexpr float kLiftedX = -1000.0f;

    // A player outside 0 to 3 writes nothing.
    TouchVariablesOperator(const StrokeRecord* record, int32_t player, float debounce = 0.0f);

    void Begin() override;
    void End() override;
    void TargetChanged() override;
    void Update() override;

    int32_t GetLastZone() const { return m_lastZone; }
    bool HoldsMap() const { return m_map != nullptr; }

private:
    void Take();
    void Reset();

    const StrokeRecord* m_record;
    bool m_validPlayer;
    StringToken m_zoneKey;
    StringToken m_typeKey;
    StringToken m_positionKey;
    KRIntrusivePointer<IKRPropertyContainer> m_map;
    int32_t m_lastZone = -1;
    float m_confirmed = 0.0f;
    float m_debounce;
};

// A soft rumble while the held stroke moves over its target.
class ContinuousRumbleOperator final : public StrokeOperator {
public:
    ContinuousRumbleOperator(IRumbleService* rumble, CursorMotionSource* motion,
                             const StrokeRecord* record, int32_t player);

    void End() override;
    void Update() override;
    bool IsRumbling() const { return m_rumbling; }

private:
    void Switch(bool on);

    IRumbleService* m_rumble;
    CursorMotionSource* m_motion;
    const StrokeRecord* m_record;
    int32_t m_player;
    StringToken m_begin{"BeginContinuousRumbleSoft"};
    StringToken m_end{"EndContinuousRumbleSoft"};
    bool m_rumbling = false;
};

// The stroke's sound while the button is held, switched to the material under the pointer.
class SoundMaterialOperator final : public StrokeOperator {
public:
    // The settings give "StartSound", "StopSound", "EndSound", "SwitchSound" and
    // "SoundMaterialList"; the hit is the pointer's selected hit (not owned, may be null).
    SoundMaterialOperator(ISoundSystem* sounds, KRMessageManager* messages,
                          const StrokeRecord* record, const HitRecord* hit,
                          const IKRPropertyContainer* settings);

    void End() override;
    void Update() override;
    bool IsPlaying() const { return m_playing; }
    const StringToken& GetSurface() const { return m_surface; }

private:
    void Switch();
    void Play(const StringToken& name);

    ISoundSystem* m_sounds;
    KRMessageManager* m_messages;
    const StrokeRecord* m_record;
    const HitRecord* m_hit;
    StringToken m_start;
    StringToken m_stop;
    StringToken m_end;
    std::vector<int32_t> m_materials;
    StringToken m_surface{"Default"};
    KRPropertyMapPointer m_event;
    bool m_playing = false;
};

// Shows the tool's cursor while the held stroke touches its target.
class CursorStrokeOperator final : public StrokeOperator {
public:
    CursorStrokeOperator(const StrokeRecord* record, const StringToken& cursor, int32_t player,
                         KRMessageManager* messages)
        : m_record(record), m_cursor(cursor), m_player(player), m_messages(messages) {}

    void End() override;
    void Update() override;
    bool IsPushed() const { return m_pushed; }

private:
    void Send(int32_t type);

    const StrokeRecord* m_record;
    StringToken m_cursor;
    int32_t m_player;
    KRMessageManager* m_messages;
    bool m_pushed = false;
};

// Rumbles when the object the player holds on the cursor reacts ("SmartBallReactionOccurred").
// The player's pick-up handler tells it what is held.
class HeldObjectRumbleListener final : public KRUListener, public ICarrySubHandler {
public:
    HeldObjectRumbleListener(KRMessageManager* messages, IRumbleService* rumble, int32_t player);

    // The entity just put on the cursor; null clears.
    void SetHeld(Entity* entity);
    void SetHeld(Entity& entity) override { SetHeld(&entity); }
    void ClearHeld() override;
    void OnMessage(KRMessage* message) override;

    uint32_t GetHeldId() const { return m_heldId; }
    const StringToken& GetRumble() const { return m_rumble; }

private:
    IRumbleService* m_service;
    int32_t m_player;
    uint32_t m_heldId = 0;
    StringToken m_rumble;
};
