/*
 * Turns one player's input into spawned bubbles, gesture-driven property changes and touch
 * messages, one handler class for each. The bubble handler is driven by Update alone. The other
 * two wait for a message that names their entity: OnMessage stores a handle and prepares the
 * gesture or action runner, and Update then works on it frame by frame. The handle is resolved
 * again at each Update, and a null result means there is nothing to act on. Those two subscribe at
 * the end of their constructors, once their members are ready, and unsubscribe in their
 * destructors.
 */
#include "input/handlers/ToolModeHandlers.h"

#include "animation/model/ToyPhysics.h"
#include "core/math/Matrix44.h"
#include "core/util/RandomGenerator.h"
#include "input/IPlayerInputDevice.h"
#include "input/handlers/CarryHandlers.h"
#include "input/handlers/Gestures.h"
#include "input/helpers/InteractableTest.h"
#include "input/helpers/PickRayFrame.h"
#include "input/helpers/RandomIntervalTimer.h"
#include "input/pointer/PointerHits.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "messages/rules/DelayTimer.h"
#include "messages/rules/DelayedMessageCallback.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/AnimalScaleRanges.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/controllers/EffectControllerServices.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// The result starts as the fallback, which is what comes back for null settings. For a missing key
// this relies on GetFloat leaving the value untouched.
float SettingFloat(const IKRPropertyContainer* settings, const char* key, float fallback) {
    float value = fallback;
    if (settings != nullptr) {
        KRPropertyMap::GetFloat(*settings, StringToken(key), value);
    }
    return value;
}

} // namespace

BubbleGunHandler::BubbleGunHandler(IPlayerInputDevice* device, const FrameClock* clock,
                                   KRMessageManager* messages, ICameraProvider* cameras,
                                   ICarryPointSource* points, IDropTrackerMaker* drops,
                                   IKRPropertyContainer* settings)
    : m_device(device), m_clock(clock), m_messages(messages), m_cameras(cameras), m_points(points),
      m_drops(drops), m_settings(settings), m_group(new PhysicsCollisionGroup()),
      m_random(std::make_unique<RandomGenerator>()) {
    // Both keys go under index 0, the index Update asks about.
    m_buttons.AddKey(0, kInputKeyWiiA);
    m_buttons.AddKey(0, kInputKeyLeftMouse);
    // Comes last because it uses the group, the random generator and the settings set up above.
    Refresh();
}

BubbleGunHandler::~BubbleGunHandler() = default;

PhysicsCollisionGroup* BubbleGunHandler::GetCollisionGroup() const {
    return m_group.Get();
}

// Rebuilds the timer, spawner, cap and speed from the settings, and can be called again when they
// change. The old timer and spawner are dropped first. Without a drop maker or descriptions the
// spawner stays null, and Blow then does nothing.
void BubbleGunHandler::Refresh() {
    m_timer.reset();
    m_spawner.reset();
    IKRPropertyContainer* settings = m_settings.Get();
    m_timer = std::make_unique<RandomIntervalTimer>(
        m_clock, SettingFloat(settings, "MinimumBlockingTime", kDefaultMinimumBlocking),
        SettingFloat(settings, "MaximumBlockingTime", kDefaultMaximumBlocking), false);
    m_maxDrops = kDefaultMaxDrops;
    KRIntrusivePointer<KRPropertyVector> descriptions;
    if (settings != nullptr) {
        // Data may write the cap as an int or, as the key's schema has it, unsigned.
        if (!KRPropertyMap::GetInt(*settings, StringToken("MaxDrops"), m_maxDrops)) {
            // Reached only when no int was found. An unsigned cap above the int range is clamped
            // rather than wrapped to a negative: 3000000000 becomes 2147483647.
            if (const uint32_t* cap =
                    KRPropertyMap::FindValue<uint32_t>(*settings, StringToken("MaxDrops"))) {
                m_maxDrops = static_cast<int32_t>(std::min<uint32_t>(*cap, INT32_MAX));
            }
        }
        descriptions = rule_description::ReadVector(*settings, StringToken("Descriptions"));
    }
    // One group for all: bubbles pass through each other.
    if (descriptions != nullptr) {
        for (int32_t i = 0; i < descriptions->Count(); ++i) {
            IKRPropertyContainer* entry = rule_description::HeldMap(descriptions->HolderAt(i));
            if (entry != nullptr) {
                // Has to be in the descriptions before the spawner is made from them below.
                // Entries that hold no map are skipped.
                entry->Set(StringToken("CollisionGroupPtr"),
                           KRPropertyValueRef::Make(new CollisionGroupValue(m_group.Get())));
            }
        }
    }
    if (m_drops != nullptr && descriptions != nullptr) {
        m_spawner =
            m_drops->Make(m_random.get(), descriptions.Get(), m_messages, m_clock, m_maxDrops);
    }
    m_speed = SettingFloat(settings, "Speed", kDefaultSpeed);
}

void BubbleGunHandler::Activate() {
    if (m_timer != nullptr) {
        m_timer->Reset();
    }
}

// The tests run left to right, so the timer is asked only while the flag is set and the button is
// held. The device check also covers Blow, which uses the device without testing it again.
void BubbleGunHandler::Update() {
    if (m_device == nullptr || !m_device->GetFlag0() || !m_buttons.IsHeld(0, *m_device, 0.0f) ||
        m_timer == nullptr || !m_timer->CheckElapsed()) {
        return;
    }
    Blow();
}

void BubbleGunHandler::Blow() {
    if (m_spawner == nullptr) {
        return;
    }
    Matrix44 at;
    const Vector3 point = m_points != nullptr ? m_points->GetPoint() : Vector3();
    // Row 3 of the matrix carries the position.
    at.At(3, 0) = point.x;
    at.At(3, 1) = point.y;
    at.At(3, 2) = point.z;
    Entity* bubble = m_spawner->SpawnAt(at);
    // When nothing was spawned, for instance because the spawner refused, neither the message nor
    // the sound goes out.
    if (bubble == nullptr) {
        return;
    }
    KRIntrusivePointer<KRMessage> blown(new KRMessage(MsgType::BubbleBlown));
    if (m_messages != nullptr) {
        m_messages->Send(blown.Get());
    }
    // Starts as a motion along negative z: a speed of 5 gives (0, 0, -5). With cameras,
    // PickRayFrame replaces it using the cursor position, so the bubble's direction depends on
    // where the player points. Without cameras this vector is applied as it stands.
    Vector3 velocity{0.0f, 0.0f, -m_speed};
    if (m_cameras != nullptr) {
        int32_t x = 0;
        int32_t y = 0;
        m_device->GetCursorPosition(x, y);
        velocity = PickRayFrame(*m_cameras, static_cast<float>(x), static_cast<float>(y), velocity);
    }
    // A bubble without a physics component gets no push but still has its sound played.
    if (IPhysicsComponent* physics = bubble->GetPhysicsComponent()) {
        physics->ApplyVelocityChange(velocity);
    }
    // Without settings the token keeps its default value, and the sound message is sent all the
    // same.
    StringToken sound;
    if (m_settings != nullptr) {
        KRPropertyMap::GetStringToken(*m_settings, StringToken("SoundName"), sound);
    }
    KRIntrusivePointer<KRMessage> played(new StringTokenMessage(MsgType::PlayUISound, sound));
    if (m_messages != nullptr) {
        m_messages->Send(played.Get());
    }
}

AttackAnimalHandler::AttackAnimalHandler(KRMessageManager* messages, IPlayerInputDevice* device,
                                         const FrameClock* clock, GestureDetector* profile,
                                         IKRPropertyContainer* settings)
    : KRUListener(messages), m_device(device), m_clock(clock), m_profile(profile),
      m_settings(settings),
      m_filter(new DirectionFilter(SettingFloat(settings, "MinSwipeStrength", 0.0f))),
      m_gestureMap(new KRPropertyMap()) {
    float timeout = 0.0f;
    // Copied only when the settings have it, so a missing timeout leaves the key out of the
    // gesture map instead of writing zero. This must come before MakeGesture, which builds the
    // chain from that map.
    if (settings != nullptr &&
        KRPropertyMap::GetFloat(*settings, StringToken("Timeout"), timeout)) {
        KRPropertyMap::SetFloat(*m_gestureMap, StringToken("Timeout"), timeout);
    }
    // Gives the handler a chain before any attacker is known; Deactivate and Update use it without
    // a null check.
    MakeGesture();
    if (messages != nullptr) {
        messages->Subscribe(MsgType::SetAttackingEntity, this);
    }
}

AttackAnimalHandler::~AttackAnimalHandler() {
    if (GetManager() != nullptr) {
        GetManager()->Unsubscribe(MsgType::SetAttackingEntity, this);
    }
}

void AttackAnimalHandler::MakeGesture() {
    // The chain reads its length when made: a new attacker gets a new chain, reset.
    KRPropertyMap::SetInt(*m_gestureMap, StringToken("MinChainLength"), m_required);
    // Each chain takes ownership of a fresh tracker, while the filter and the gesture map are
    // reused. Without a profile the chain receives a null tracker.
    std::unique_ptr<SwipeTracker> tracker =
        m_profile != nullptr ? m_profile->CreateSwipeTracker(m_device, m_clock, m_settings.Get())
                             : nullptr;
    m_gesture = KRIntrusivePointer<ChainGesture>(
        new ChainGesture(std::move(tracker), m_filter.Get(), m_clock, m_gestureMap.Get()));
    m_gesture->Reset();
}

// The count is (fraction + 1) * modifier, rounded by adding 0.5 and cutting off the rest. A scale
// fraction of 0.5 with a modifier of 3 gives 4.5 + 0.5 = 5 swipes; a fraction of 0.2 with a
// modifier of 2 gives 2.4 + 0.5 = 2.9, so 2.
int32_t AttackAnimalHandler::RequiredSwipes(IKRPropertyContainer& attacker) {
    // Through every layer, like the scale range: the values usually sit in the description.
    const float one = 1.0f;
    // The address of a local serves as the default, so a missing key yields 1 and the dereference
    // has something to read.
    const float modifier =
        *attacker.GetValueOrDefault<float>(StringToken("AttackSwipeCountModifier"), &one);
    float minimum = 1.0f;
    float maximum = 1.0f;
    GetAnimalScaleRange(attacker, minimum, maximum);
    const float scale = *attacker.GetValueOrDefault<float>(StringToken("EntityScale"), &one);
    const float fraction = AnimalScaleFraction(scale, minimum, maximum);
    // The modifier and the scale come from data: NaN or a huge value must not reach the
    // conversion. The chain recognises a stroke past its length, and counts no further than
    // INT32_MAX.
    const float count = (fraction + 1.0f) * modifier + 0.5f;
    constexpr int32_t kMostSwipes = INT32_MAX - 1;
    // Written as a negation because comparisons with NaN are false: NaN, negatives and anything
    // below 1 all end up as one swipe.
    if (!(count >= 1.0f)) {
        return 1;
    }
    // Compared as double because a float cannot hold 2147483646 exactly and would round it to
    // 2147483648. The largest float below the limit is 2147483520, which still converts to an int.
    if (static_cast<double>(count) >= static_cast<double>(kMostSwipes)) {
        return kMostSwipes;
    }
    return static_cast<int32_t>(count);
}

void AttackAnimalHandler::OnMessage(KRMessage* message) {
    auto* map = dynamic_cast<KRPropertyMapMessage*>(message);
    const KRPropertyMap* payload = map != nullptr ? map->GetPayload() : nullptr;
    const EntityHandle* first =
        payload != nullptr
            ? KRPropertyMap::FindValue<EntityHandle>(*payload, StringToken("FirstEntity"))
            : nullptr;
    Entity* attacker = first != nullptr ? first->Get() : nullptr;
    // A message that names no living entity leaves the current attacker and its chain as they
    // were.
    if (attacker == nullptr) {
        return;
    }
    m_attacker = EntityHandle(attacker, nullptr);
    // Has to be set before MakeGesture, which writes it into the map the chain is built from.
    // Naming the same attacker again also starts the chain over.
    m_required = RequiredSwipes(*attacker->GetPropertyMap());
    MakeGesture();
}

// Drops the strokes made so far but keeps the attacker, so entering the mode again continues
// against the same one.
void AttackAnimalHandler::Deactivate() {
    m_gesture->Reset();
}

void AttackAnimalHandler::Update() {
    Entity* attacker = m_attacker.Get();
    if (attacker == nullptr) {
        return;
    }
    // Evaluate needs a map to write to; only its return value is used here.
    KRIntrusivePointer<KRPropertyMap> result(new KRPropertyMap());
    if (!m_gesture->Evaluate(*result)) {
        return;
    }
    // Reset before the operator runs, so one completed chain applies it once and the next needs
    // new strokes.
    m_gesture->Reset();
    const KRPropertyValueRef* held =
        m_settings != nullptr ? m_settings->Get(StringToken("Operator")) : nullptr;
    const auto* op = PayloadAs<OperatorObjectValue>(held != nullptr ? held->GetValue() : nullptr);
    // The operator comes from the settings but changes the attacker's own properties. If the key
    // is missing or holds another type, a completed chain has no effect beyond the reset.
    if (op != nullptr && op->Get() != nullptr) {
        op->Get()->Apply(*attacker->GetPropertyMap());
    }
}

// Holds the click position for the markers. OnMessage overwrites the matrix in place, and the
// markers see the change because they keep a pointer to this object. It reports success even
// before the first click.
class TouchObjectHandler::TouchTransform final : public ITransformSource {
public:
    bool GetTransform(Matrix44& out) override {
        out = matrix;
        return true;
    }
    Matrix44 matrix;
};

// Shows the touch marker once the touch has lasted a moment.
class TouchObjectHandler::MarkerCallback final : public IDelayCallback {
public:
    explicit MarkerCallback(TouchMarkerSet* markers) : m_markers(markers) {}
    void Fire(uint32_t /*now*/) override { m_markers->Activate(); }

private:
    TouchMarkerSet* m_markers;
};

TouchObjectHandler::TouchObjectHandler(KRMessageManager* messages, int32_t player,
                                       IPlayerInputDevice* device, const FrameClock* clock,
                                       IPointerEntityLookup* entities, GestureDetector* profile,
                                       PlayerPointer* pointer, const SurfaceTypeTable* surfaces,
                                       IKRPropertyContainer* settings)
    : KRUListener(messages), m_player(player), m_device(device), m_entities(entities),
      m_transform(std::make_unique<TouchTransform>()), m_return(new KRPropertyMap()) {
    if (profile != nullptr) {
        GestureSetBuilder gestures(profile, device, clock, settings);
        m_runner = KRIntrusivePointer<InteractionActionRunner>(
            new InteractionActionRunner(gestures, StringToken("general"), player, surfaces));
    } else {
        // An empty builder stands in when there is no gesture profile, so the runner exists in
        // both cases and the other methods can call it without a null check.
        class NoGestures final : public IInteractionActionBuilder {
        public:
            void Build(InteractionActionRunner&) override {}
        } none;
        m_runner = KRIntrusivePointer<InteractionActionRunner>(
            new InteractionActionRunner(none, StringToken("general"), player, surfaces));
    }
    m_markers =
        std::make_unique<TouchMarkerSet>(messages, m_transform.get(), player, pointer, device);
    m_markerCallback = std::make_unique<MarkerCallback>(m_markers.get());
    // Mode 2 is the return mode until a touch message brings another. OnMessage later changes only
    // this key, so the player number is written once.
    KRPropertyMap::SetInt(*m_return, StringToken("InputMode"), 2);
    KRPropertyMap::SetInt(*m_return, StringToken("PlayerID"), player);
    // A name's position in m_togglers must equal its key index in m_buttons: "ActionButton" is 0
    // and "SecondaryButton" is 1. OnMessage turns the name into that index, and Update passes it
    // to IsHeld, so add new buttons to both in the same order.
    m_togglers.emplace_back("ActionButton");
    m_buttons.AddKey(0, kInputKeyWiiA);
    m_buttons.AddKey(0, kInputKeyLeftMouse);
    m_togglers.emplace_back("SecondaryButton");
    m_buttons.AddKey(1, kInputKeyWiiB);
    m_buttons.AddKey(1, kInputKeyRightMouse);
    if (profile != nullptr) {
        profile->CreateTouchMarkers(*m_markers);
    }
    if (messages != nullptr) {
        messages->Subscribe(MsgType::TouchObject, this);
    }
}

TouchObjectHandler::~TouchObjectHandler() {
    if (GetManager() != nullptr) {
        GetManager()->Unsubscribe(MsgType::TouchObject, this);
        // A pending marker call must not outlive the handler.
        KRIntrusivePointer<KRMessage> off(
            new DelayCallbackMessage(MsgType::UnRegisterDelayCallback, m_markerCallback.get()));
        GetManager()->Send(off.Get());
    }
}

int32_t TouchObjectHandler::GetReturnMode() const {
    int32_t mode = 2;
    KRPropertyMap::GetInt(*m_return, StringToken("InputMode"), mode);
    return mode;
}

void TouchObjectHandler::OnMessage(KRMessage* message) {
    auto* map = dynamic_cast<KRPropertyMapMessage*>(message);
    const KRPropertyMap* payload = map != nullptr ? map->GetPayload() : nullptr;
    int32_t player = -1;
    // A message without a player number or for another player is dropped before any state changes.
    if (payload == nullptr || !KRPropertyMap::GetInt(*payload, StringToken("PlayerID"), player) ||
        player != m_player) {
        return;
    }
    // Cleared first, so an unknown GUID leaves no target from the previous touch. The next Update
    // then finds nothing to touch and ends the mode at once.
    m_touched.Clear();
    uint32_t guid = 0;
    Entity* entity =
        m_entities != nullptr && KRPropertyMap::GetGuid(*payload, StringToken("GUID"), guid)
            ? m_entities->FindByGUID(guid)
            : nullptr;
    if (entity != nullptr) {
        m_touched = EntityHandle(entity, nullptr);
    }
    // Starts from 2 for each message, so a mode sent with an earlier touch does not carry over to
    // one that names none.
    int32_t mode = 2;
    KRPropertyMap::GetInt(*payload, StringToken("InputMode"), mode);
    KRPropertyMap::SetInt(*m_return, StringToken("InputMode"), mode);
    // A missing or unknown button name falls back to index 0, the action button.
    m_toggler = 0;
    StringToken toggler;
    if (KRPropertyMap::GetStringToken(*payload, StringToken("TouchToggler"), toggler)) {
        for (size_t i = 0; i < m_togglers.size(); ++i) {
            if (m_togglers[i] == toggler) {
                m_toggler = static_cast<int32_t>(i);
            }
        }
    }
    // Without a click transform the matrix of the previous touch stays in place.
    if (const Matrix44* click =
            KRPropertyMap::FindValue<Matrix44>(*payload, StringToken("ClickTransform"))) {
        m_transform->matrix = *click;
    }
    // Called even when no entity was found; the runner then receives an empty handle.
    m_runner->SetTarget(m_touched, *payload);
}

// The actions start at once, while the markers wait for the delayed callback.
void TouchObjectHandler::Activate() {
    m_runner->Activate();
    if (GetManager() != nullptr) {
        KRIntrusivePointer<KRMessage> later(new DelayCallbackMessage(
            MsgType::RegisterDelayCallback, m_markerCallback.get(), kMarkerDelayMilliseconds));
        GetManager()->Send(later.Get());
    }
}

// The pending callback is withdrawn before the markers are hidden, so it cannot show them again
// after the mode has ended. A touch shorter than the delay therefore shows no marker.
void TouchObjectHandler::Deactivate() {
    if (GetManager() != nullptr) {
        KRIntrusivePointer<KRMessage> off(
            new DelayCallbackMessage(MsgType::UnRegisterDelayCallback, m_markerCallback.get()));
        GetManager()->Send(off.Get());
    }
    m_markers->Deactivate();
    m_runner->Deactivate();
}

// Runs the actions while the entity exists and the chosen button is held. Once either fails, or
// there is no device, the touch ends: first the request to return to the stored mode, then the
// notice that the touch is over.
void TouchObjectHandler::Update() {
    if (m_touched.Get() != nullptr && m_device != nullptr &&
        m_buttons.IsHeld(m_toggler, *m_device, 0.0f)) {
        m_runner->Update();
        return;
    }
    // Forgotten before the messages go: a touch their listeners start is the next one.
    const EntityHandle touched = m_touched;
    m_touched.Clear();
    if (GetManager() != nullptr) {
        KRIntrusivePointer<KRMessage> back(
            new KRPropertyMapMessage(MsgType::SetInputMode, m_return.Get()));
        GetManager()->Send(back.Get());
        KRIntrusivePointer<KRPropertyMap> ended(new KRPropertyMap());
        // Uses the local copy, because a listener to the mode message above may already have put a
        // new target in m_touched.
        KRPropertyMap::SetEntityHandle(*ended, StringToken("EntityHandle"), touched);
        KRPropertyMap::SetInt(*ended, StringToken("PlayerID"), m_player);
        KRIntrusivePointer<KRMessage> message(
            new KRPropertyMapMessage(MsgType::TouchEnded, ended.Get()));
        GetManager()->Send(message.Get());
    }
}
