/*
 * Toys and a stage proxy that react to messages and to the frame clock. The smart ball passes its
 * play timeout, its blocking time and a search for an animal, in that order, before it jumps; the
 * bubble is pushed along a random direction that is redrawn now and then; the sponge's water level
 * rises and falls with messages; the magic moment controller switches a proxy's collision layer as
 * a flag in its owner's table comes and goes. Owners are held by handle and looked up at each use,
 * since they may be gone. The factories at the end read the descriptions and supply the defaults.
 */
#include "world/controllers/ToyControllers.h"

#include "core/util/FrameClock.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/rules/IPredicate.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/ImpulseDirections.h"
#include "world/RandomSource.h"
#include "world/SettingServices.h"
#include "world/controllers/OwnerReads.h"
#include "world/controllers/TriggerControllers.h"

#include <cfloat>
#include <cmath>
#include <new>

namespace {

struct ToyKeys {
    StringToken timeout{"Timeout"};
    StringToken onTimeout{"OnTimeoutOperator"};
    StringToken minimumBlockingTime{"MinimumBlockingTime"};
    StringToken maximumBlockingTime{"MaximumBlockingTime"};
    StringToken minDistance{"MinDistance"};
    StringToken maxDistance{"MaxDistance"};
    StringToken soundDataKey{"EntitySoundDataKey"};
    StringToken operatorKey{"OperatorKey"};
    StringToken allowFlying{"AllowFlying"};
    StringToken forceMagnitude{"ForceMagnitude"};
    StringToken isWet{"IsWet"};
    StringToken variableTable{"VariableTable"};
    StringToken inMagicMoment{"InMagicMoment"};
    StringToken stageFront{"StageFrontCollisionProxy"};
};

// One shared set of tokens, built at the first call, so that no lookup has to build its key again.
const ToyKeys& ToyKey() {
    static const ToyKeys keys;
    return keys;
}

// With no clock the step is 0, so elapsed times stand still and pushes scaled by it vanish.
float ToyStep(const FrameClock* clock) {
    return clock != nullptr ? clock->GetDeltaTime() : 0.0f;
}

// The operator an entity holds under the key, read at each use.
IPropertyMapOperator* ToyOwnerOperator(const IKRPropertyContainer& entity, const StringToken& key) {
    // The pointer returned is not an owning one. Callers that apply it wrap it in a
    // KRIntrusivePointer first.
    const KRPropertyValueRef* holder = entity.Get(key);
    const auto* op =
        PayloadAs<OperatorObjectValue>(holder != nullptr ? holder->GetValue() : nullptr);
    return op != nullptr ? op->Get() : nullptr;
}

// The unit vector along v; false (and v untouched) for a vector too short to have a direction.
bool ToyNormalise(Vector3& v) {
    const float lengthSquared = Vector3::Dot(v, v);
    // Written as a negated comparison so that a NaN length is refused too. For (3, 0, 4) the
    // squared length is 25, the inverse 0.2 and the result (0.6, 0, 0.8).
    if (!(lengthSquared > FLT_MIN)) {
        return false;
    }
    const float inverse = 1.0f / std::sqrt(lengthSquared);
    v = Vector3(v.x * inverse, v.y * inverse, v.z * inverse);
    return true;
}

Vector3 ToyPosition(const Entity& entity) {
    Vector3 at;
    entity.GetPosition(at.x, at.y, at.z);
    return at;
}

// True for maps whose bool "StageFrontCollisionProxy" is set.
class StageFrontPredicate final : public IPredicate {
public:
    bool Evaluate(IKRPropertyContainer& map) override {
        return owner_reads::Bool(map, ToyKey().stageFront, false);
    }
};

} // namespace

// Counts the time a ball is in play and tells its controller, through Step, whether the ball may
// still act. A timeout of 0 or less switches the limit off.
BallTimeoutTracker::BallTimeoutTracker(KRMessageManager* messages, const EntityHandle& owner,
                                       const FrameClock* clock, float timeout)
    : KRUListener(messages), m_timeout(timeout), m_owner(owner), m_clock(clock) {
    if (messages == nullptr) {
        return;
    }
    messages->SubscribeTarget(static_cast<int32_t>(ControllerOwnerGuid(owner)), MsgType::ResetBall,
                              this);
    // Put-down and pick-up are subscribed without a target, so OnMessage has to sort out those
    // about other objects.
    messages->Subscribe(MsgType::ObjectPutDown, this);
    messages->Subscribe(MsgType::ObjectPickedUp, this);
}

void BallTimeoutTracker::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ResetBall) {
        // Only a reset clears the elapsed time. Clearing m_fired with it lets the timeout operator
        // run again next time.
        m_elapsed = 0.0f;
        m_fired = false;
        return;
    }
    // An owner id of 0 is refused, or an empty handle in the message would match an empty owner
    // handle.
    const auto* carried = dynamic_cast<const EntityHandleMessage*>(message);
    if (carried == nullptr || m_owner.GetId() == 0 ||
        carried->GetEntityHandle().GetId() != m_owner.GetId()) {
        return;
    }
    if (type == MsgType::ObjectPutDown) {
        m_running = true;
    } else if (type == MsgType::ObjectPickedUp) {
        // Picking up pauses the count without clearing it. With a timeout of 10, six seconds of
        // play before a pick-up leave four after the next put-down.
        m_running = false;
    }
}

// True while the ball may act. Once the time is used up it gives false at every call until
// ResetBall arrives.
bool BallTimeoutTracker::Step() {
    if (m_timeout <= 0.0f) {
        return true;
    }
    if (m_elapsed >= m_timeout) {
        Entity* owner = m_owner.Get();
        if (!m_fired && owner != nullptr) {
            if (IPropertyMapOperator* op = ToyOwnerOperator(*owner, ToyKey().onTimeout)) {
                // Set before the operator runs, so that a ResetBall it may cause isn't overwritten
                // afterwards. It is set only when an operator was found, so an owner without one
                // is asked again at the next Step.
                m_fired = true;
                // Holds a reference during the call, as the operator may replace the very property
                // that keeps it alive.
                KRIntrusivePointer<IPropertyMapOperator> keep(op);
                keep->Apply(*owner);
            }
        }
        return false;
    }
    // The limit is tested before time is added, so the call that reaches it still gives true and
    // the next one gives false.
    if (m_running) {
        m_elapsed += ToyStep(m_clock);
    }
    return true;
}

// The reaction message is built once with the owner's GUID and sent again at each jump.
SmartBallController::SmartBallController(KRMessageManager* messages, uint32_t context,
                                         const EntityHandle& owner, const FrameClock* clock,
                                         Parts parts)
    : KRController(messages, context), m_owner(owner),
      m_blocker(clock, BlockingMilliseconds(parts.blockingSeconds)),
      m_timeout(messages, owner, clock, parts.timeout), m_proximity(std::move(parts.proximity)),
      m_impulse(std::move(parts.impulse)), m_operatorKey(parts.operatorKey), m_caster(parts.caster),
      m_allowFlying(parts.allowFlying),
      m_reaction(MsgType::SmartBallReactionOccurred,
                 static_cast<int32_t>(ControllerOwnerGuid(owner))) {
    // Without a sound key m_sound stays null, and Update then skips the sound.
    if (parts.soundDataKey.CStr() != nullptr && parts.soundDataKey.CStr()[0] != '\0') {
        m_sound.reset(new (std::nothrow) EntitySoundMessage(messages, ControllerOwnerGuid(owner),
                                                            parts.soundDataKey));
    }
    if (const Entity* entity = m_owner.Get()) {
        if (const IPhysicsComponent* physics = entity->GetPhysicsComponent()) {
            // Read once here; Update uses this length for each ground probe and doesn't follow
            // later changes.
            m_probeLength = physics->GetGroundProbeLength();
        }
    }
}

SmartBallController::~SmartBallController() = default;

// Ends a chase by cancelling the ball's average velocity: (2, 0, 1) is answered with a change of
// (-2, 0, -1). The m_active test limits this to the first pass after a jump, so a ball that is
// moving for other reasons isn't braked again and again.
void SmartBallController::Stop(IPhysicsComponent* physics) {
    if (m_active && physics != nullptr) {
        const Vector3 v = physics->AverageLinearVelocity();
        physics->ApplyVelocityChange(Vector3(-v.x, -v.y, -v.z));
    }
    // The actions' stop does nothing.
    m_active = false;
}

// The cheap gates come first, and the animal search and ground probe run only when the blocking
// time is over. After a timeout nothing below runs, not even Stop.
void SmartBallController::Update() {
    if (!m_timeout.Step()) {
        return;
    }
    if (!m_blocker.IsOpen()) {
        return;
    }
    // Restarted before the outcome is known, so a pass that finds no animal or no ground also
    // costs a full blocking time. This bounds how often the search and the probe run.
    m_blocker.Restart();
    Entity* ball = m_owner.Get();
    if (ball == nullptr) {
        return;
    }
    IPhysicsComponent* physics = ball->GetPhysicsComponent();
    // The proximity has to be updated before GetAnimal is asked, or the answer would come from the
    // previous pass.
    if (m_proximity != nullptr) {
        m_proximity->Update();
    }
    Entity* animal = m_proximity != nullptr ? m_proximity->GetAnimal().Get() : nullptr;
    if (animal == nullptr) {
        Stop(physics);
        return;
    }
    const Vector3 from = ToyPosition(*ball);
    if (!m_allowFlying) {
        float fraction = 0.0f;
        // A ball that may not fly jumps only with ground within the probe length. Without a caster
        // that can't be shown, so it stays put. m_active is left alone, as a ball in the air is
        // still chasing.
        if (m_caster == nullptr || !GroundProbe(m_caster).Cast(from, m_probeLength, fraction)) {
            return;
        }
    }
    // The actions' start does nothing.
    m_active = true;
    const Vector3 to = ToyPosition(*animal);
    Vector3 direction(to.x - from.x, to.y - from.y, to.z - from.z);
    // A ball right on the animal has no direction to jump in.
    if (ToyNormalise(direction) && m_impulse != nullptr && physics != nullptr) {
        physics->ApplyVelocityChange(m_impulse->Impulse(direction));
    }
    // The reaction, the sound and the operator follow even when no push was given, for instance
    // when the ball has no physics component.
    if (KRMessageManager* messages = Messages()) {
        messages->Send(&m_reaction);
    }
    if (m_sound != nullptr) {
        m_sound->Send();
    }
    // The key names a property of the ball itself, so each ball can bring its own operator; a
    // missing key or property means nothing is applied.
    if (m_operatorKey.CStr() != nullptr && m_operatorKey.CStr()[0] != '\0') {
        if (IPropertyMapOperator* op = ToyOwnerOperator(*ball, m_operatorKey)) {
            KRIntrusivePointer<IPropertyMapOperator> keep(op);
            keep->Apply(*ball);
        }
    }
}

// Takes over the anti-gravity controller and the timer; both may be null, as the factory makes
// them only when it has something to make them with.
FloatingBubbleController::FloatingBubbleController(KRMessageManager* messages, uint32_t context,
                                                   const EntityHandle& owner,
                                                   const FrameClock* clock, RandomSource* random,
                                                   std::unique_ptr<KRController> antiGravity,
                                                   std::unique_ptr<IRandomIntervalTimer> timer,
                                                   float forceMagnitude)
    : KRController(messages, context), m_owner(owner), m_antiGravity(std::move(antiGravity)),
      m_timer(std::move(timer)), m_clock(clock), m_random(random), m_magnitude(forceMagnitude) {}

void FloatingBubbleController::Update() {
    // A new direction is drawn only when the timer has elapsed; between draws the last force stays
    // in use.
    if (m_timer != nullptr && m_timer->CheckElapsed() && m_random != nullptr) {
        Vector3 drawn;
        // Each axis is drawn on its own and the vector then normalised, so the force has the full
        // magnitude whatever was drawn. With magnitude 0.5, a draw of (0.2, 0, 0) becomes (1, 0,
        // 0) and then (0.5, 0, 0).
        drawn.x = m_random->RandomFloat(-1.0f, 1.0f);
        drawn.y = m_random->RandomFloat(-1.0f, 1.0f);
        drawn.z = m_random->RandomFloat(-1.0f, 1.0f);
        // A draw of (0, 0, 0) keeps the force it had.
        if (ToyNormalise(drawn)) {
            m_force = Vector3(drawn.x * m_magnitude, drawn.y * m_magnitude, drawn.z * m_magnitude);
        }
    }
    Entity* bubble = m_owner.Get();
    IPhysicsComponent* physics = bubble != nullptr ? bubble->GetPhysicsComponent() : nullptr;
    if (physics != nullptr) {
        const float dt = ToyStep(m_clock);
        // Scaled by the step, so that the push per second doesn't depend on the frame rate. A
        // force of 0.5 with a step of 0.02 changes the velocity by 0.01.
        physics->ApplyVelocityChange(Vector3(m_force.x * dt, m_force.y * dt, m_force.z * dt));
    }
}

// The GUID is kept apart from the handle, so messages can still be compared and addressed when the
// owner can't be resolved.
SpongeController::SpongeController(KRMessageManager* messages, uint32_t context,
                                   const EntityHandle& owner)
    : KRController(messages, context), m_owner(owner), m_guid(ControllerOwnerGuid(owner)) {
    if (messages == nullptr) {
        return;
    }
    // Water contacts come in for every entity and are filtered by GUID in HandleMessage; the other
    // two are targeted at this sponge.
    messages->Subscribe(MsgType::EntityCollidesWithWaterVolume, Listener());
    messages->SubscribeTarget(static_cast<int32_t>(m_guid), MsgType::SpongeBallImpact, Listener());
    messages->SubscribeTarget(static_cast<int32_t>(m_guid), MsgType::EmptySpongeBall, Listener());
}

// The message lives on the stack and goes only to listeners targeted at this sponge's GUID.
void SpongeController::SendVelocityEffects(bool enabled) {
    if (KRMessageManager* messages = Messages()) {
        BoolMessage effects(MsgType::EnableVelocityEffects, enabled);
        messages->SendToTarget(static_cast<int32_t>(m_guid), &effects);
    }
}

// Brings the owner's bool, the effects and the water level to the dry state together, for both
// ways of running out.
void SpongeController::Dry() {
    if (Entity* owner = m_owner.Get()) {
        KRPropertyMap::SetBool(*owner, ToyKey().isWet, false);
    }
    SendVelocityEffects(false);
    m_water = 0.0f;
}

void SpongeController::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    // Taken before any change, so that the branches below act on the state in which the message
    // found the sponge.
    const bool empty = m_water < kEmpty;
    if (type == MsgType::EntityCollidesWithWaterVolume) {
        const auto* soaked = dynamic_cast<const GuidMessage*>(message);
        if (soaked == nullptr || static_cast<uint32_t>(soaked->GetGUID()) != m_guid) {
            return;
        }
        // The effects are switched on only when going from empty to full. A wet sponge that
        // touches water again is just refilled.
        if (empty) {
            SendVelocityEffects(true);
        }
        if (Entity* owner = m_owner.Get()) {
            KRPropertyMap::SetBool(*owner, ToyKey().isWet, true);
        }
        m_water = kCapacity;
    } else if (type == MsgType::SpongeBallImpact) {
        if (!empty) {
            // The level is tested again after the loss, so Dry runs at the very impact that takes
            // it below kEmpty. Later impacts find the sponge empty and change nothing.
            m_water -= kLossPerImpact;
            if (m_water < kEmpty) {
                Dry();
            }
        }
    } else if (type == MsgType::EmptySpongeBall) {
        // An empty sponge skips this, so the effects aren't switched off a second time.
        if (!empty) {
            Dry();
        }
    }
}

// Enters the owner in the participant registry and looks for the stage front proxy, whose layer
// Update will switch. Either the proxy is already there or the controller waits for it to be
// added.
MagicMomentController::MagicMomentController(KRMessageManager* messages, uint32_t context,
                                             const EntityHandle& owner,
                                             MagicMomentParticipantRegistry* participants,
                                             IEntityQuery* entities, ISettingCameraService* camera,
                                             std::unique_ptr<KRController> tasks,
                                             std::unique_ptr<KRController> tracking)
    : KRController(messages, context), m_owner(owner), m_guid(ControllerOwnerGuid(owner)),
      m_participants(participants), m_camera(camera), m_tasks(std::move(tasks)),
      m_tracking(std::move(tracking)) {
    if (m_participants != nullptr) {
        m_participants->Register(m_guid);
    }
    std::vector<Entity*> proxies;
    if (entities != nullptr) {
        KRIntrusivePointer<StageFrontPredicate> test(new (std::nothrow) StageFrontPredicate());
        if (test.Get() != nullptr) {
            entities->CollectEntities(*test, proxies);
        }
    }
    // The first match is taken. Only without one does the controller subscribe to added entities,
    // so a proxy found here isn't replaced later.
    if (!proxies.empty() && proxies.front() != nullptr) {
        m_proxy = EntityHandle(proxies.front(), nullptr);
    } else if (messages != nullptr) {
        messages->Subscribe(MsgType::EntityAddedToWorld, Listener());
    }
}

MagicMomentController::~MagicMomentController() {
    // Undoes the registration of the constructor with the same GUID, so the registry must outlive
    // this controller.
    if (m_participants != nullptr) {
        m_participants->Unregister(m_guid);
    }
}

void MagicMomentController::HandleMessage(KRMessage* message) {
    // A null message gives a null cast, so the type is asked only of a real message.
    const auto* added = dynamic_cast<const EntityHandleMessage*>(message);
    if (added == nullptr || message->GetTypeId() != MsgType::EntityAddedToWorld) {
        return;
    }
    const EntityHandle handle = added->GetEntityHandle();
    const Entity* entity = handle.Get();
    if (entity != nullptr && owner_reads::Bool(*entity, ToyKey().stageFront, false)) {
        // The subscription goes on after a match, so a stage front entity added later takes the
        // place of this one.
        m_proxy = handle;
    }
}

bool MagicMomentController::InMagicMoment() const {
    const Entity* owner = m_owner.Get();
    if (owner == nullptr) {
        return false;
    }
    // Read through the owner every time: the table may be replaced.
    const KRPropertyValueRef* holder = owner->Get(ToyKey().variableTable);
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    const IKRPropertyContainer* table = nullptr;
    // The table can be stored in two ways: as a plain container pointer, which has to be read
    // through once more, or as a map value. Neither being present counts as no magic moment.
    if (IKRPropertyContainer* const* raw = PayloadAs<VariableTablePropertyValue>(value)) {
        table = *raw;
    } else if (const auto* map = PayloadAs<MapPropertyValue>(value)) {
        table = map->Get();
    }
    return table != nullptr && owner_reads::Bool(*table, ToyKey().inMagicMoment, false);
}

// Does nothing while there is no proxy or it has no physics component.
void MagicMomentController::SetProxyLayer(uint32_t layer) {
    Entity* proxy = m_proxy.Get();
    IPhysicsComponent* physics = proxy != nullptr ? proxy->GetPhysicsComponent() : nullptr;
    if (physics != nullptr) {
        physics->SetCollisionFilterInfo(layer);
    }
}

void MagicMomentController::Update() {
    // Both parts run before the flag is read, so a change they make to it counts in this same
    // call.
    if (m_tracking != nullptr) {
        m_tracking->Update();
    }
    if (m_tasks != nullptr) {
        m_tasks->Update();
    }
    const bool playing = InMagicMoment();
    // m_waiting means the controller waits for a moment to begin. The layer is set only when this
    // state flips, not at every Update.
    if (m_waiting) {
        if (playing) {
            SetProxyLayer(kLayerGameObjectsOnly);
            m_waiting = false;
        }
        return;
    }
    if (playing) {
        return;
    }
    // The end of the moment isn't enough: the proxy gets its full layer back only when the camera
    // is ready too. Until then this is tried at each Update, and a moment that starts again
    // meanwhile finds the restricted layer still set.
    if (m_camera != nullptr && m_camera->IsCurrentCameraReady()) {
        SetProxyLayer(kLayerAll);
        m_waiting = true;
    }
}

KRController* SmartBallControllerFactory::Create(KRMessageManager* messages,
                                                 const EntityHandle& owner,
                                                 IKRPropertyContainer& description) {
    const ToyKeys& keys = ToyKey();
    SmartBallController::Parts parts;
    // The defaults FLT_MIN and FLT_MAX leave the distance practically unlimited when the
    // description names none.
    if (m_setting.proximity != nullptr) {
        parts.proximity =
            m_setting.proximity->Make(messages, m_services.context, owner, m_services.animals,
                                      owner_reads::Float(description, keys.minDistance, FLT_MIN),
                                      owner_reads::Float(description, keys.maxDistance, FLT_MAX));
    }
    parts.impulse = ImpulseFactory(m_services.random).Create(description);
    parts.caster = m_setting.caster;
    parts.blockingSeconds = owner_reads::Float(description, keys.minimumBlockingTime, 0.5f);
    // A missing timeout becomes -1, which BallTimeoutTracker::Step takes as no limit.
    parts.timeout = owner_reads::Float(description, keys.timeout, -1.0f);
    parts.allowFlying = owner_reads::Bool(description, keys.allowFlying, false);
    // The fallback is passed by address and is read through at once into parts, so a local is
    // enough. An empty key later means no sound or no operator.
    const StringToken none;
    parts.soundDataKey = *description.GetValueOrDefault<StringToken>(keys.soundDataKey, &none);
    parts.operatorKey = *description.GetValueOrDefault<StringToken>(keys.operatorKey, &none);
    return new (std::nothrow) SmartBallController(messages, m_services.context, owner,
                                                  m_services.clock, std::move(parts));
}

// Both helpers are optional. Without a timer the bubble draws no new force.
KRController* FloatingBubbleControllerFactory::Create(KRMessageManager* messages,
                                                      const EntityHandle& owner,
                                                      IKRPropertyContainer& description) {
    const ToyKeys& keys = ToyKey();
    std::unique_ptr<KRController> antiGravity;
    if (m_antiGravity != nullptr) {
        // Held in a unique_ptr from here on, so it is freed if the allocation of the bubble
        // controller fails.
        antiGravity.reset(m_antiGravity->Create(messages, owner, description));
    }
    std::unique_ptr<IRandomIntervalTimer> timer;
    if (m_setting.timers != nullptr) {
        timer = m_setting.timers->Make(
            m_services.clock, owner_reads::Float(description, keys.minimumBlockingTime, 1.0f),
            owner_reads::Float(description, keys.maximumBlockingTime, 5.0f), true);
    }
    return new (std::nothrow)
        FloatingBubbleController(messages, m_services.context, owner, m_services.clock,
                                 m_services.random, std::move(antiGravity), std::move(timer),
                                 owner_reads::Float(description, keys.forceMagnitude, 0.5f));
}

// The description is ignored: the sponge's capacity and loss are constants of its class.
KRController* SpongeControllerFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                              IKRPropertyContainer&) {
    return new (std::nothrow) SpongeController(messages, m_services.context, owner);
}

KRController* MagicMomentControllerFactory::Create(KRMessageManager* messages,
                                                   const EntityHandle& owner,
                                                   IKRPropertyContainer& description) {
    std::unique_ptr<KRController> tasks;
    std::unique_ptr<KRController> tracking;
    // Each part is made only if the setting has a factory for it; the controller tests both for
    // null before stepping them.
    if (m_setting.magicMomentTasks != nullptr) {
        tasks.reset(m_setting.magicMomentTasks->Create(messages, owner, description));
    }
    if (m_setting.magicMomentTracking != nullptr) {
        tracking.reset(m_setting.magicMomentTracking->Create(messages, owner, description));
    }
    return new (std::nothrow) MagicMomentController(
        messages, m_services.context, owner, m_setting.magicMoments, m_setting.entities,
        m_setting.camera, std::move(tasks), std::move(tracking));
}
