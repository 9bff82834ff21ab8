#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "input/ControllerButtonMap.h"
#include "messages/KRUListener.h"
#include "properties/input/InputHandler.h"

#include <cstdint>
#include <memory>
#include <vector>

class ChainGesture;
class CursorWorldPointSource;
class DirectionFilter;
class FrameClock;
class ICameraProvider;
class IDropTracker;
class IDropTrackerMaker;
class IKRPropertyContainer;
class IPlayerInputDevice;
class IRandomGenerator;
class KRMessageManager;
class KRPropertyMap;
class PhysicsCollisionGroup;
class GestureDetector;
class InteractionActionRunner;
class IPointerEntityLookup;
class PlayerPointer;
class SurfaceTypeTable;
class TouchMarkerSet;
class ICarryPointSource;
class RandomIntervalTimer;
struct Vector3;

// Blows bubbles from the cursor while the action button is held, one at a random interval
// between the two blocking times, at most "MaxDrops" alive at once.
class BubbleGunHandler final : public InputHandler {
public:
    static constexpr float kDefaultMinimumBlocking = 0.2f;
    static constexpr float kDefaultMaximumBlocking = 0.5f;
    static constexpr int32_t kDefaultMaxDrops = -1;
    static constexpr float kDefaultSpeed = 8.0f;

    // None is owned; the settings are read again at every Refresh.
    BubbleGunHandler(IPlayerInputDevice* device, const FrameClock* clock,
                     KRMessageManager* messages, ICameraProvider* cameras,
                     ICarryPointSource* points, IDropTrackerMaker* drops,
                     IKRPropertyContainer* settings);
    ~BubbleGunHandler() override;

    void Activate() override;
    void Update() override;
    void Refresh() override;

    float GetSpeed() const { return m_speed; }
    int32_t GetMaxDrops() const { return m_maxDrops; }
    PhysicsCollisionGroup* GetCollisionGroup() const;

private:
    void Blow();

    IPlayerInputDevice* m_device;
    const FrameClock* m_clock;
    KRMessageManager* m_messages;
    ICameraProvider* m_cameras;
    ICarryPointSource* m_points;
    IDropTrackerMaker* m_drops;
    KRIntrusivePointer<IKRPropertyContainer> m_settings;
    ControllerButtonMap m_buttons;
    KRIntrusivePointer<PhysicsCollisionGroup> m_group;
    std::unique_ptr<IRandomGenerator> m_random;
    std::unique_ptr<RandomIntervalTimer> m_timer;
    std::unique_ptr<IDropTracker> m_spawner;
    int32_t m_maxDrops = kDefaultMaxDrops;
    float m_speed = kDefaultSpeed;
};

// Lets the player fend off an attacking animal with a chain of swipes: the bigger the animal
// within its family's sizes, the longer the chain.
class AttackAnimalHandler final : public InputHandler, public KRUListener {
public:
    // None is owned; a null profile recognises no swipes.
    AttackAnimalHandler(KRMessageManager* messages, IPlayerInputDevice* device,
                        const FrameClock* clock, GestureDetector* profile,
                        IKRPropertyContainer* settings);
    ~AttackAnimalHandler() override;

    void Deactivate() override;
    void Update() override;
    void OnMessage(KRMessage* message) override;

    // The swipes needed against the attacker: ((its place in its size range) + 1) times its
    // "AttackSwipeCountModifier", rounded, at least 1 and at most what the chain can count.
    static int32_t RequiredSwipes(IKRPropertyContainer& attacker);
    int32_t GetRequiredSwipes() const { return m_required; }
    const EntityHandle& GetAttacker() const { return m_attacker; }

private:
    void MakeGesture();

    IPlayerInputDevice* m_device;
    const FrameClock* m_clock;
    GestureDetector* m_profile;
    KRIntrusivePointer<IKRPropertyContainer> m_settings;
    KRIntrusivePointer<DirectionFilter> m_filter;
    KRIntrusivePointer<KRPropertyMap> m_gestureMap;
    KRIntrusivePointer<ChainGesture> m_gesture;
    EntityHandle m_attacker;
    int32_t m_required = 1;
};

// Carries out a touch that "TouchObject" started: the gestures reach the touched entity while
// the touch's button is held, and letting go (or the entity leaving) ends the touch.
class TouchObjectHandler final : public InputHandler, public KRUListener {
public:
    static constexpr int32_t kMarkerDelayMilliseconds = 400;

    // None is owned; a null profile builds no gestures and no markers.
    TouchObjectHandler(KRMessageManager* messages, int32_t player, IPlayerInputDevice* device,
                       const FrameClock* clock, IPointerEntityLookup* entities,
                       GestureDetector* profile, PlayerPointer* pointer,
                       const SurfaceTypeTable* surfaces, IKRPropertyContainer* settings);
    ~TouchObjectHandler() override;

    void Activate() override;
    void Deactivate() override;
    void Update() override;
    void OnMessage(KRMessage* message) override;

    const EntityHandle& GetTouched() const { return m_touched; }
    int32_t GetTogglerButton() const { return m_toggler; }
    int32_t GetReturnMode() const;
    TouchMarkerSet& GetMarkers() { return *m_markers; }

private:
    class TouchTransform;
    class MarkerCallback;

    int32_t m_player;
    IPlayerInputDevice* m_device;
    IPointerEntityLookup* m_entities;
    ControllerButtonMap m_buttons;
    std::vector<StringToken> m_togglers;
    int32_t m_toggler = 0;
    EntityHandle m_touched;
    std::unique_ptr<TouchTransform> m_transform;
    KRIntrusivePointer<InteractionActionRunner> m_runner;
    std::unique_ptr<TouchMarkerSet> m_markers;
    std::unique_ptr<MarkerCallback> m_markerCallback;
    KRIntrusivePointer<KRPropertyMap> m_return;
};
