/*
 * Drops entities at a place given by a property container and plays a particle effect for success
 * or failure. The constructor reads the limit, the list and the operator from the description, and
 * builds the drop engine only when there is something to drop. Apply then works out the launch
 * transform, asks the engine for an entity, runs the operator on it and sends the effect. A
 * subscribed message makes the engine clear its drops.
 */
#include "messages/dispenser/ObjectDispenser.h"

#include "core/math/Matrix44.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "messages/dispenser/IEntityTrackerList.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/RuleObjectValues.h"

#include <new>

namespace {

const StringToken kKeyMaxDrops("MaxDrops");
const StringToken kKeyDescriptions("Descriptions");
const StringToken kKeyOperator("Operator");
const StringToken kKeyFullParticleSystem("FullParticleSystem");
const StringToken kKeyEmptyParticleSystem("EmptyParticleSystem");
const StringToken kKeyTransform("Transform");
const StringToken kKeyLaunchTransform("LaunchTransform");

constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

// Gives null for a missing entry and for one that holds another class, so a description without a
// usable operator simply skips that step.
IPropertyMapOperator* OperatorIn(const KRPropertyValueRef* holder) {
    const auto* value =
        holder != nullptr ? dynamic_cast<const OperatorObjectValue*>(holder->GetValue()) : nullptr;
    return value != nullptr ? value->Get() : nullptr;
}

} // namespace

ObjectDispenser::ObjectDispenser(IKRPropertyContainer& description,
                                 const ObjectDispenserArguments& arguments,
                                 IEntityTrackerListFactory* engines)
    : KRUListener(arguments.messageManager), m_settings(&description), m_maxDrops(kNoLimit) {
    // The default is passed by address, so a missing "MaxDrops" still gives a pointer that can be
    // dereferenced, and the limit becomes kNoLimit.
    m_maxDrops = *description.GetValueOrDefault<uint32_t>(kKeyMaxDrops, &kNoLimit);
    description.GetVectorOr(m_descriptions, kKeyDescriptions, nullptr);
    if (!m_descriptions || m_descriptions->Count() == 0) {
        // The engine picks by a remainder with the list's length: with nothing to pick from,
        // this dispenser only ever plays its empty effect.
        ReportPropertyError("ObjectDispenser: \"Descriptions\" is missing or empty; nothing "
                            "will be dropped.");
    } else if (engines != nullptr) {
        EntityTrackerListArguments engineArguments;
        engineArguments.messageManager = arguments.messageManager;
        engineArguments.random = arguments.random;
        engineArguments.firstCreatorArgument = arguments.firstCreatorArgument;
        engineArguments.secondCreatorArgument = arguments.secondCreatorArgument;
        engineArguments.limit = m_maxDrops;
        engineArguments.descriptions = m_descriptions.Get();
        // The result may be null; Apply tests the engine before each drop and then takes the empty
        // path.
        m_dropEngine = engines->Create(engineArguments);
    }
    m_operator.AssignFrom(OperatorIn(description.Get(kKeyOperator)));
    if (KRMessageManager* manager = GetManager()) {
        // No matching unsubscribe appears in the destructor, because the KRUListener destructor
        // removes what is still subscribed.
        manager->Subscribe(MsgType::ToolWellRemoveAll, this);
    }
}

ObjectDispenser::~ObjectDispenser() {
    // The engine first: it lets go of the descriptions the settings hold.
    m_dropEngine.reset();
}

// Answers true only when an entity was dropped; playing the empty effect still counts as false.
bool ObjectDispenser::Apply(IKRPropertyContainer& container) {
    const Matrix44* transform = container.GetValueRef<Matrix44>(kKeyTransform);
    if (transform == nullptr) {
        // Reported by the lookup; without a place there is nothing to drop nor to play.
        return false;
    }
    Matrix44 launch;
    if (const Matrix44* offset =
            container.GetValueOrDefault<Matrix44>(kKeyLaunchTransform, nullptr)) {
        // The order of the operands matters, as matrix products do not commute in general.
        offset->Multiply(*transform, launch);
    } else {
        // Only the position is carried over: a transform with 5, 0, 2 in row 3 launches at that
        // point, and its rotation and scale are ignored.
        launch.At(3, 0) = transform->At(3, 0);
        launch.At(3, 1) = transform->At(3, 1);
        launch.At(3, 2) = transform->At(3, 2);
    }

    KRIntrusivePointer<IKRPropertyContainer> dropped;
    // Checked at every drop: the list is shared and may have been emptied since.
    if (m_dropEngine && m_descriptions && m_descriptions->Count() > 0) {
        dropped = m_dropEngine->Drop(launch);
    }
    // A missing engine, an emptied list, a reached limit and a failed spawn all end here alike.
    if (!dropped) {
        PlayEffect(kKeyEmptyParticleSystem, launch);
        return false;
    }
    if (m_operator) {
        // Held for the call, in case the operator changes this dispenser's description.
        const KRIntrusivePointer<IPropertyMapOperator> op(m_operator);
        // Runs before the effect is sent, so listeners to that message find the entity already
        // adjusted.
        op->Apply(*dropped);
    }
    PlayEffect(kKeyFullParticleSystem, launch);
    return true;
}

void ObjectDispenser::PlayEffect(const StringToken& key, const Matrix44& transform) const {
    // Looked up at each play, so a change to the description's effect name applies from the next
    // call; a missing name means no effect.
    const UnicodeStringToken* effect =
        m_settings->GetValueOrDefault<UnicodeStringToken>(key, nullptr);
    KRMessageManager* manager = GetManager();
    if (effect == nullptr || manager == nullptr) {
        return;
    }
    // Sent, not posted: the message is borrowed for the send and lives on this stack.
    ParticleTriggerAtTransformEventMessage message(*effect, transform, false);
    manager->Send(&message);
}

void ObjectDispenser::OnMessage(KRMessage* message) {
    if (message != nullptr && message->GetTypeId() == MsgType::ToolWellRemoveAll && m_dropEngine) {
        // Only the engine's live drops go; the engine itself stays and can drop again.
        m_dropEngine->RemoveAll();
    }
}

IObjectDispenser*
ObjectDispenserFactory::CreateObjectDispenser(IKRPropertyContainer& description,
                                              const ObjectDispenserArguments& arguments) {
    // Without an engine factory in m_engines the dispenser is still made, but it can only play its
    // empty effect.
    return new (std::nothrow) ObjectDispenser(description, arguments, m_engines);
}
