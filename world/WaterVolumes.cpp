/*
 * Tracks which entities are in water and supplies the water-occlusion colour to effects.
 * WaterVolumes is driven by messages: contacts mark an entity and list it, and the message before
 * the next physics step clears the flags of the listed ones. The list is what lets the clear touch
 * only flagged entities, so flag and list have to change together. WaterOcclusionSettings is
 * separate: it stores a colour and writes it out when its block is updated.
 */
#include "world/WaterVolumes.h"

#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/EntityManager.h"
#include "world/WorldKeys.h"
#include "world/controllers/OwnerReads.h"

namespace {

const StringToken& WaterKeyInWater() {
    static const StringToken key("InWater");
    return key;
}

const StringToken& WaterKeyAnimalFlag() {
    static const StringToken key("AnimalFlag");
    return key;
}

// A static body in water counts only for animals and built things: scenery standing in a
// pond must not splash.
bool CountsInWater(const Entity& entity) {
    // Either sign is enough: the animal flag, or at least one building tag. A static entity with
    // the flag unset and an empty tag list is ignored.
    if (owner_reads::Bool(entity, WaterKeyAnimalFlag(), false)) {
        return true;
    }
    KRIntrusivePointer<KRPropertyVector> tags;
    // A building's tags come with its description.
    return entity.GetVectorOr(tags, kWorldKeyBuildingTags, nullptr) && tags != nullptr &&
           tags->Count() > 0;
}

} // namespace

WaterVolumes::WaterVolumes(KRMessageManager* messages, IEntityCollection* entities)
    : KRUListener(messages), m_entities(entities) {
    if (messages != nullptr) {
        for (const int32_t type :
             {MsgType::EntityCollidesWithWaterVolume, MsgType::StaticEntityCollidesWithWaterVolume,
              MsgType::EntityRemovedFromWorld, MsgType::PrePhysicsSimStep}) {
            messages->Subscribe(type, this);
        }
    }
}

WaterVolumes::~WaterVolumes() = default;

void WaterVolumes::SetEntityManager(IEntityManager* entities) {
    // A null manager or one of another type leaves the present collection in place.
    if (auto* manager = dynamic_cast<EntityManager*>(entities)) {
        m_entities = &manager->GetEntityCollection();
    }
}

void WaterVolumes::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::PrePhysicsSimStep) {
        // Clearing comes before the step so that its contacts can set the flags afresh; an entity
        // that has left the water gets no contact and stays false.
        ClearAll();
    } else if (type == MsgType::EntityRemovedFromWorld) {
        if (const auto* removed = dynamic_cast<const EntityHandleMessage*>(message)) {
            Forget(removed->GetEntityHandle());
        }
    } else if (type == MsgType::EntityCollidesWithWaterVolume ||
               type == MsgType::StaticEntityCollidesWithWaterVolume) {
        // The type id alone does not prove the message's class, so the cast is tested, and a
        // contact without a GUID is dropped.
        const auto* contact = dynamic_cast<const GuidMessage*>(message);
        if (contact != nullptr && contact->HasGUID()) {
            Mark(static_cast<uint32_t>(contact->GetGUID()),
                 type == MsgType::StaticEntityCollidesWithWaterVolume);
        }
    }
}

void WaterVolumes::Mark(uint32_t guid, bool staticContact) {
    Entity* entity = m_entities != nullptr ? m_entities->FindByGUID(guid) : nullptr;
    // The extra test applies to static contacts only; any other contact marks whatever entity the
    // GUID finds.
    if (entity == nullptr || (staticContact && !CountsInWater(*entity))) {
        return;
    }
    const uintptr_t id = entity->GetEntityId();
    // An entity touching two volumes in one step reports twice but is listed once, so Forget can
    // stop at its first match.
    for (const EntityHandle& listed : m_inWater) {
        if (listed.GetId() == id) {
            return;
        }
    }
    m_inWater.emplace_back(entity, nullptr);
    KRPropertyMap::SetBool(*entity, WaterKeyInWater(), true);
}

// Takes the entity off the list without writing its flag, as it is leaving the world.
void WaterVolumes::Forget(const EntityHandle& entity) {
    for (auto it = m_inWater.begin(); it != m_inWater.end(); ++it) {
        if (it->GetId() == entity.GetId()) {
            m_inWater.erase(it);
            return;
        }
    }
}

void WaterVolumes::ClearAll() {
    for (const EntityHandle& listed : m_inWater) {
        // A listed entity may be gone by now, in which case its handle gives null and there is no
        // flag to reset.
        if (Entity* entity = listed.Get()) {
            KRPropertyMap::SetBool(*entity, WaterKeyInWater(), false);
        }
    }
    m_inWater.clear();
}

WaterOcclusionSettings::WaterOcclusionSettings(ParamBlockIdAllocator* allocator,
                                               SceneParameters* scene)
    : ParamBlock(allocator), m_scene(scene) {
    AddParamName("WaterOcclusionColor");
    if (m_scene != nullptr) {
        // Remembers whether the scene took the block, so the destructor removes it only then. A
        // true value also implies that m_scene is not null.
        m_registered = m_scene->AddBlock(this);
    }
}

WaterOcclusionSettings::~WaterOcclusionSettings() {
    if (m_registered) {
        m_scene->RemoveBlock(this);
    }
}

void WaterOcclusionSettings::SetColour(float red, float green, float blue, float alpha) {
    m_colour[0] = red;
    m_colour[1] = green;
    m_colour[2] = blue;
    m_colour[3] = alpha;
}

void WaterOcclusionSettings::Update(const ParamBlockContext& context) {
    if (m_enabled) {
        // Index 0 is the name added in the constructor, and the size covers all four floats. While
        // disabled nothing is written, but SetColour still stores the colour for later.
        WriteParam(context, 0, m_colour, sizeof(m_colour));
    }
}
