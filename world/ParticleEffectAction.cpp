/*
 * Merges two sets of properties into a payload and sends it as a particle trigger. The constructor
 * clones the effect's entries into m_effect, and each Play starts a new payload from those and
 * lays entries of the given map over them, so the map wins where both have a key. Run feeds Play
 * with each entity of a group after refreshing its stored transform, and AtTransform builds an
 * action from one system name with the transform as its sole bound key.
 */
#include "world/ParticleEffectAction.h"

#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyVisitors.h"
#include "world/Entity.h"
#include "world/GuidGroup.h"
#include "world/WorldKeys.h"

#include <utility>

namespace {

// Clones every entry it is shown into the target, replacing what the target had.
class EffectEntryCopier final : public IKRPropertyVisitor {
public:
    explicit EffectEntryCopier(IKRPropertyContainer& target) : m_target(target) {}
    void Visit(const StringToken& key, int32_t /*typeCode*/, KRPropertyValueRef* holder) override {
        // An entry without a value is skipped, so it does not erase what the target already has
        // under that key.
        if (holder != nullptr && holder->HasValue()) {
            if (KRPropertyValueRef* copy = KRPropertyValueRef::Clone(holder)) {
                m_target.Set(key, copy);
            }
        }
    }

private:
    IKRPropertyContainer& m_target;
};

void CopyAllEntries(IKRPropertyContainer& from, IKRPropertyContainer& to) {
    // An entity's entries live in its instance map.
    IKRPropertyContainer* source = &from;
    if (auto* entity = dynamic_cast<Entity*>(&from)) {
        source = entity->GetPropertyMap();
    }
    // The cast gives null both for a null map and for a container that cannot be visited; either
    // way nothing is copied.
    if (auto* visitable = dynamic_cast<IKRPropertyVisitable*>(source)) {
        EffectEntryCopier copier(to);
        visitable->VisitEntries(copier);
    }
}

} // namespace

ParticleEffectAction::ParticleEffectAction(KRMessageManager* messages,
                                           const IKRPropertyContainer& effect,
                                           std::vector<StringToken> boundKeys, bool copyEverything)
    : m_messages(messages), m_effect(new KRPropertyMap()), m_keys(std::move(boundKeys)),
      m_copyEverything(copyEverything) {
    if (m_effect != nullptr) {
        // The cast is needed because CopyAllEntries takes its source as non-const; it sets entries
        // only in its second argument.
        CopyAllEntries(const_cast<IKRPropertyContainer&>(effect), *m_effect);
    }
}

KRIntrusivePointer<ParticleEffectAction>
ParticleEffectAction::AtTransform(KRMessageManager* messages, const StringToken& system) {
    static const StringToken kSystemKey("ParticleSystem");
    KRIntrusivePointer<KRPropertyMap> effect(new KRPropertyMap());
    if (effect == nullptr) {
        return {};
    }
    KRPropertyMap::SetStringToken(*effect, kSystemKey, system);
    // The constructor clones the entries, so the local map may go when this returns.
    return KRIntrusivePointer<ParticleEffectAction>(new ParticleEffectAction(
        messages, *effect, std::vector<StringToken>{kWorldKeyTransform}, false));
}

void ParticleEffectAction::Play(IKRPropertyContainer& map) {
    if (m_messages == nullptr || m_effect == nullptr) {
        return;
    }
    // A payload of its own per play: a receiver may keep the message.
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    if (payload == nullptr) {
        return;
    }
    CopyAllEntries(*m_effect, *payload);
    // If the effect names system A and the map names B, copying everything sends B, while copying
    // only the transform key sends A.
    if (m_copyEverything) {
        CopyAllEntries(map, *payload);
    } else {
        for (const StringToken& key : m_keys) {
            const KRPropertyValueRef* holder = map.Get(key);
            // A bound key the map lacks leaves the effect's own entry in the payload.
            if (holder != nullptr && holder->HasValue()) {
                if (KRPropertyValueRef* copy = KRPropertyValueRef::Clone(holder)) {
                    payload->Set(key, copy);
                }
            }
        }
    }
    KRIntrusivePointer<KRPropertyMapMessage> message(
        new KRPropertyMapMessage(MsgType::ParticleTriggerAtTransformEvent));
    if (message == nullptr) {
        return;
    }
    message->SetPayload(payload.Get());
    m_messages->Send(message.Get());
}

void ParticleEffectAction::Run(GuidGroup& group, IEntityBuildServices& builder) {
    group.ForEachEntity(
        [this](Entity& entity) {
            // Where the entity is now, which its "Transform" need not say when physics moved
            // it.
            KRPropertyMap::SetTransform(entity, kWorldKeyTransform, entity.GetWorldMatrix());
            Play(entity);
        },
        builder);
}
