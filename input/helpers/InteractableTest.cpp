/*
 * Finds and runs the responses an entity declares for an interaction type in a given mode, or
 * merely tests whether it has one. The action runner polls its conditions in Update and, for each
 * that fires, has InteractableTest dispatch to the target and then to the surface named in the
 * parameters. One parameter map, filled by SetTarget, travels along that whole path. A response
 * may lead back into Dispatch while it executes, so the nesting is counted and the list being
 * walked is protected. The message sender stands apart and announces mode changes.
 */
#include "input/helpers/InteractableTest.h"

#include "core/math/Matrix44.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/InteractionResponseList.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "world/Entity.h"
#include "world/SurfaceTypeTable.h"

#include <utility>

namespace {

const StringToken& InteractableKey() {
    static const StringToken key("Interactable");
    return key;
}

const StringToken& SurfaceTypeKey() {
    static const StringToken key("SurfaceType");
    return key;
}

const StringToken& SoundSurfaceTypeKey() {
    static const StringToken key("SoundSurfaceType");
    return key;
}

const StringToken& ClickTransformKey() {
    static const StringToken key("ClickTransform");
    return key;
}

// The entity's interaction components: its one response list, when it has one.
void CollectComponents(const IKRPropertyContainer& map,
                       std::vector<KRIntrusivePointer<InteractionResponseList>>& out) {
    // The cast filters out a value of another type under this key. The collected pointer holds a
    // reference, so the list stays alive while its responses run, even if the entity drops it.
    const KRPropertyValueRef* held = map.Get(InteractableKey());
    const auto* value = held != nullptr
                            ? dynamic_cast<const InteractablePropertyValue*>(held->GetValue())
                            : nullptr;
    if (value != nullptr && value->Get() != nullptr) {
        out.emplace_back(value->Get());
    }
}

int32_t ReadInt(const IKRPropertyContainer& map, const StringToken& key) {
    const int32_t* value = map.GetValueOrDefault<int32_t>(key, nullptr);
    // Zero stands for a missing value, which Evaluate reads as no surface.
    return value != nullptr ? *value : 0;
}

} // namespace

InteractableTest::InteractableTest(const StringToken& mode, int32_t playerId,
                                   const SurfaceTypeTable* surfaces)
    : m_mode(mode), m_playerId(playerId), m_surfaces(surfaces) {}

bool InteractableTest::Dispatch(IKRPropertyContainer& entityMap, const StringToken& type,
                                IKRPropertyContainer& parameters) {
    // Responses that trigger further interactions could otherwise recurse without end. Refusing
    // before any state is touched keeps the depth count and the in-use flag balanced.
    if (m_depth >= kMaxNesting) {
        ReportPropertyError("Interaction \"%s\" (%s) nested deeper than %d: refused", type.CStr(),
                            m_mode.CStr(), static_cast<int>(kMaxNesting));
        return false;
    }
    // The outermost call reuses the member vector and its storage. A nested call works on a local
    // one, because clearing the member would destroy the list the outer loop is still walking.
    const bool outermost = !m_inUse;
    std::vector<KRIntrusivePointer<InteractionResponseList>> local;
    std::vector<KRIntrusivePointer<InteractionResponseList>>& components =
        outermost ? m_components : local;
    m_inUse = true;
    ++m_depth;
    components.clear();
    CollectComponents(entityMap, components);
    bool ran = false;
    for (const KRIntrusivePointer<InteractionResponseList>& component : components) {
        // At most one response runs per component, and a component without a match is passed over.
        const InteractionResponse* found = component->FindWithKey(type, m_mode);
        if (found == nullptr) {
            continue;
        }
        // A copy: the operator may change the list it came from.
        const InteractionResponse response = *found;
        response.Execute(entityMap, m_mode, m_playerId, &parameters);
        ran = true;
    }
    components.clear();
    --m_depth;
    // A nested call must leave the flag set. Otherwise a second nested call from the same outer
    // loop would take itself for the outermost and clear the vector in use.
    if (outermost) {
        m_inUse = false;
    }
    return ran;
}

bool InteractableTest::Evaluate(IKRPropertyContainer& entityMap, uint32_t guid,
                                const StringToken& type, IKRPropertyContainer& parameters) {
    // The entity's own responses run first. The surface type is read afterwards, so a change they
    // make to it in the shared parameters takes effect. Either dispatch running something is
    // enough for a true result.
    bool ran = Dispatch(entityMap, type, parameters);
    const int32_t surfaceType = ReadInt(parameters, SurfaceTypeKey());
    if (surfaceType == 0 || m_surfaces == nullptr) {
        return ran;
    }
    KRIntrusivePointer<IKRPropertyContainer> surface =
        m_surfaces->GetSurfaceProperties(surfaceType);
    if (surface == nullptr) {
        return ran;
    }
    // The view is layered over the surface's properties so that Dispatch finds the surface's
    // responses through the parent, while the GUID of the entity concerned is written on the view
    // itself.
    KRIntrusivePointer<LayeredPropertyMap> view(
        new LayeredPropertyMap(UnicodeStringToken(u"surfaceInteractionPropertyMap")));
    view->AddParent(surface.Get());
    static const StringToken guidKey("GUID");
    KRPropertyMap::SetUnsignedIntValue(*view, guidKey, guid);
    if (Dispatch(*view, type, parameters)) {
        ran = true;
    }
    return ran;
}

bool InteractableTest::Evaluate(Entity& entity, const StringToken& type,
                                IKRPropertyContainer& parameters) {
    return Evaluate(entity, entity.GetGUID(), type, parameters);
}

bool HasInteractionTest::Evaluate(const IKRPropertyContainer& entityMap) {
    static const StringToken disabledKey("InteractionDisabled");
    // A missing flag counts as enabled. A set flag answers at once, before the components are
    // looked at.
    const bool* disabled = entityMap.GetValueOrDefault<bool>(disabledKey, nullptr);
    if (disabled != nullptr && *disabled) {
        return false;
    }
    m_components.clear();
    CollectComponents(entityMap, m_components);
    bool accepts = false;
    for (const KRIntrusivePointer<InteractionResponseList>& component : m_components) {
        for (const InteractionResponse& entry : component->GetEntries()) {
            const KRPropertyValueRef* held =
                entry.description != nullptr ? entry.description->Get(m_mode) : nullptr;
            // A null pointer, the shared null value and a holder without a value all count as no
            // response for this mode. The break leaves just the inner loop; later components are
            // still visited but cannot turn the answer back to false.
            if (held != nullptr && held != KRPropertyMap::NullValue() && held->HasValue()) {
                accepts = true;
                break;
            }
        }
    }
    m_components.clear();
    return accepts;
}

InteractionActionRunner::InteractionActionRunner(IInteractionActionBuilder& builder,
                                                 const StringToken& mode, int32_t playerId,
                                                 const SurfaceTypeTable* surfaces)
    : m_test(mode, playerId, surfaces), m_parameters(new KRPropertyMap()) {
    // The builder calls back into AddAction on this object, which works here because the members
    // are already constructed when the body runs.
    builder.Build(*this);
}

InteractionActionRunner::~InteractionActionRunner() = default;

void InteractionActionRunner::AddAction(IInteractionCondition* condition, const StringToken& type) {
    // Dropping null conditions here lets Activate and Update call them without a check. The order
    // of adding is also the order in which Update asks them.
    if (condition != nullptr) {
        m_actions.push_back({KRIntrusivePointer<IInteractionCondition>(condition), type});
    }
}

void InteractionActionRunner::SetTarget(const EntityHandle& target) {
    m_target = target;
}

void InteractionActionRunner::SetTarget(const EntityHandle& target,
                                        const IKRPropertyContainer& hit) {
    m_target = target;
    // Missing values are written too, as 0 for the surfaces and identity for the transform, so
    // nothing from an earlier hit lingers. With a surface type of 0, Evaluate stops after the
    // entity's own responses.
    KRPropertyMap::SetSurfaceType(*m_parameters, SurfaceTypeKey(), ReadInt(hit, SurfaceTypeKey()));
    KRPropertyMap::SetSoundSurfaceType(*m_parameters, SoundSurfaceTypeKey(),
                                       ReadInt(hit, SoundSurfaceTypeKey()));
    KRPropertyMap::SetTransform(
        *m_parameters, ClickTransformKey(),
        *hit.GetValueOrDefault<Matrix44>(ClickTransformKey(), &Matrix44::Identity()));
}

void InteractionActionRunner::Activate() {
    for (Action& action : m_actions) {
        action.condition->Arm();
    }
}

void InteractionActionRunner::Update() {
    for (Action& action : m_actions) {
        // The condition is asked before the target is resolved, so it is polled even when there is
        // no target. Several actions can fire in one pass, in the order they were added.
        if (!action.condition->Fires(*m_parameters)) {
            continue;
        }
        // Asked again for each pair: an interaction may end the target.
        if (Entity* entity = m_target.Get()) {
            m_test.Evaluate(*entity, action.type, *m_parameters);
        }
    }
}

PlayerMessageSender::PlayerMessageSender(KRMessageManager* messages, int32_t playerId)
    : m_messages(messages), m_map(new KRPropertyMap()) {
    static const StringToken playerKey("PlayerID");
    KRPropertyMap::SetInt(*m_map, playerKey, playerId);
}

PlayerMessageSender::~PlayerMessageSender() = default;

void PlayerMessageSender::SendInteractionMode(const StringToken& mode) {
    static const StringToken modeKey("InteractionMode");
    // The map is kept between calls and already carries the player, so just the mode is
    // overwritten. This happens before the manager check, so the map holds the latest mode even
    // when nothing is sent.
    KRPropertyMap::SetStringToken(*m_map, modeKey, mode);
    if (m_messages == nullptr) {
        return;
    }
    KRIntrusivePointer<KRMessage> message(
        new KRPropertyMapMessage(MsgType::SetInteractionMode, m_map.Get()));
    m_messages->Send(message.Get());
}
