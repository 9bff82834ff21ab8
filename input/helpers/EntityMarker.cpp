/*
 * Keeps at most one spawned entity per marker, held by handle so that its disappearance is
 * noticed, and builds or deletes it through the build services. The cursor driver sits on top: its
 * Update asks both show tests, spawns through the marker when the handle resolves to nothing, and
 * then moves the entity to the current cursor transform. Release is the driver's way to end the
 * entity.
 */
#include "input/helpers/EntityMarker.h"

#include "core/math/Matrix44.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/WorldKeys.h"
#include "world/spawn/EntityBuildServices.h"

EntityMarker::EntityMarker(IEntityBuildServices* builder, KRMessageManager* messages,
                           const KRUnicodeString& descriptionName, const StringToken& entityName)
    : m_builder(builder), m_messages(messages), m_descriptionName(descriptionName),
      m_entityName(entityName) {}

EntityMarker::~EntityMarker() = default;

IKRPropertyContainer* EntityMarker::Show() {
    if (Entity* shown = m_entity.Get()) {
        return shown;
    }
    if (m_builder == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<KRPropertyMap> instance(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*instance, kWorldKeyDescriptionName, m_descriptionName);
    static const StringToken nameKey("Name");
    KRPropertyMap::SetStringToken(*instance, nameKey, m_entityName);
    EntityCollection built(m_messages);
    // The old handle resolves to nothing by now. Emptying it first means the result below depends
    // on what Build writes into it.
    m_entity.Clear();
    m_builder->Build(m_entity, *instance, m_entityName, built, 0);
    return m_entity.Get();
}

void EntityMarker::Hide() {
    // An entity that has already gone resolves to null, so it is not deleted a second time. The
    // handle is emptied in either case.
    if (Entity* shown = m_entity.Get()) {
        if (m_builder != nullptr) {
            m_builder->DeleteEntity(shown);
        }
    }
    m_entity.Clear();
}

InWorldCursorDriver::InWorldCursorDriver(IEntityBuildServices* builder, KRMessageManager* messages,
                                         ICursorShowTest* visible, ICursorShowTest* show,
                                         ICursorTransformSource* transforms, int32_t playerId)
    : m_marker(builder, messages, KRUnicodeString(kDescriptionName),
               StringToken("InWorldCursorEntity")),
      m_visible(visible), m_show(show), m_transforms(transforms), m_playerId(playerId) {}

void InWorldCursorDriver::Update() {
    // The second test is not asked when the first fails. A failed test skips both spawning and
    // moving.
    if (m_visible == nullptr || !m_visible->Passes() || m_show == nullptr || !m_show->Passes()) {
        return;
    }
    if (!m_marker.IsShown()) {
        if (IKRPropertyContainer* map = m_marker.Show()) {
            static const StringToken playerKey("PlayerID");
            // Written just after a spawn, since a newly built entity has a fresh map without the
            // player.
            KRPropertyMap::SetInt(*map, playerKey, m_playerId);
        }
    }
    // Resolved again because Show may have built nothing.
    Entity* entity = m_marker.GetEntity().Get();
    Matrix44 transform;
    if (entity != nullptr && m_transforms != nullptr &&
        m_transforms->GetCursorTransform(transform)) {
        entity->SetWorldMatrix(transform, false);
    }
}
