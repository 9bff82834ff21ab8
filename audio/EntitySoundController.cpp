/*
 * Gives an entity its own sound emitter and plays on it what is sent to the entity's GUID.
 * SoundAttachmentFactory builds a controller, wraps it in an attachment that follows the entity or
 * one of its attach points, and lists both in the registry, where the emitter can be found by
 * GUID. Messages reach the controller through targeted subscriptions, are filtered by bus and end
 * as events, switches or parameters on the emitter.
 */
#include "audio/EntitySoundController.h"

#include "audio/SoundDataAccess.h"
#include "audio/SoundEmitterManager.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/SoundMessages.h"
#include "render/entity/AttachPoint.h"
#include "world/Entity.h"
#include "world/attach/AttachmentManager.h"
#include "world/controllers/ControllerBuildingBlocks.h"

#include <memory>
#include <string>

namespace {

// Indexed directly by the entity's "PersonalityAudio" value, so the order matters and the range
// check in SetVoiceSwitches has to match the length.
const char* const kPersonalities[] = {"VocalPersonality_Low", "VocalPersonality_Med",
                                      "VocalPersonality_High"};

// The emitter follows the named attach point, or the entity itself when no point is named.
std::unique_ptr<AttachPoint> MakeSoundPoint(Entity& entity, const StringToken& point) {
    if (point.IsEmpty()) {
        return std::make_unique<EntityAttachPoint>(&entity);
    }
    return std::make_unique<NamedAttachPoint>(&entity, point);
}

} // namespace

EntitySoundController::EntitySoundController(const EntitySoundServices& services,
                                             const StringToken& bus,
                                             const IKRPropertyContainer& description,
                                             IKRPropertyContainer* entityProperties, uint32_t guid)
    : KRUListener(services.messages), m_services(services), m_bus(bus), m_guid(guid),
      m_entityProperties(entityProperties) {
    // Leaving here or after a refused description keeps m_emitter null: nothing is subscribed or
    // added, and the destructor has nothing to undo.
    if (m_services.factory == nullptr) {
        return;
    }
    m_emitter = m_services.factory->Create(&description, m_services.system, m_services.emitters,
                                           m_services.ids);
    if (m_emitter == nullptr) {
        return;
    }
    const StringToken group(std::to_string(m_guid).c_str());
    const std::string name = std::string(m_emitter->GetName().CStr()) + "-" + m_bus.CStr() + "-" +
                             std::to_string(m_guid);
    // A second sound of this bus on this entity (or the entity made again while the old one's
    // sound lives) would replace, and so delete, the emitter the first still uses.
    std::string unique = name;
    // Numbering starts at the emitter's id and counts up until the name is free in the group. For
    // example, if "Roar-Voice-42" is taken and the id is 7, it tries "Roar-Voice-42-7", then
    // "Roar-Voice-42-8".
    for (uint32_t n = m_emitter->GetId();
         m_services.emitters != nullptr &&
         m_services.emitters->IsEmitterInGroup(StringToken(unique.c_str()), group);
         ++n) {
        unique = name + "-" + std::to_string(n);
    }
    // The name has to be final before AddEmitter below, since the manager tells the emitters of a
    // group apart by name.
    m_emitter->SetName(StringToken(unique.c_str()));
    if (const bool* defaultBus = sound_data::Bool(description, "DefaultBus")) {
        m_defaultBus = *defaultBus;
    }
    if (m_services.messages != nullptr) {
        const auto target = static_cast<int32_t>(m_guid);
        m_services.messages->SubscribeTarget(target, MsgType::PlaySoundFromEntity, this);
        m_services.messages->SubscribeTarget(target, MsgType::SetSoundPropertyForEntity, this);
    }
    if (m_services.emitters != nullptr) {
        m_services.emitters->AddEmitter(m_emitter, group);
    }
}

// Undoes the constructor in the same terms: the same GUID cast and the same two message types. An
// emitter that was added to the manager leaves through it; only without a manager does the
// controller delete the emitter itself.
EntitySoundController::~EntitySoundController() {
    if (m_emitter == nullptr) {
        return;
    }
    if (m_services.messages != nullptr) {
        const auto target = static_cast<int32_t>(m_guid);
        m_services.messages->UnsubscribeTarget(target, MsgType::PlaySoundFromEntity, this);
        m_services.messages->UnsubscribeTarget(target, MsgType::SetSoundPropertyForEntity, this);
    }
    if (m_services.emitters != nullptr) {
        m_services.emitters->RemoveEmitter(m_emitter);
    } else {
        delete m_emitter;
    }
    m_emitter = nullptr;
}

void EntitySoundController::SetPosition(const Vector3& position) {
    if (m_emitter != nullptr) {
        m_emitter->SetPosition(position);
    }
}

void EntitySoundController::SetDirection(const Vector3& direction) {
    if (m_emitter != nullptr) {
        m_emitter->SetDirection(direction);
    }
}

void EntitySoundController::SetActive(int32_t on) {
    if (m_emitter != nullptr) {
        m_emitter->SetActive(on != 0);
    }
}

// The controller must have been made with new, as the factory does, and must not be used after
// this call.
void EntitySoundController::Release() {
    delete this;
}

void EntitySoundController::SetSwitch(const StringToken& group, const StringToken& value) {
    if (m_emitter != nullptr) {
        m_emitter->SetSwitch(group, value);
    }
}

// A message that names no bus is taken only by sounds described with "DefaultBus"; one that names
// a bus needs an exact match, default or not.
bool EntitySoundController::AcceptsBus(const StringToken& bus) const {
    return bus.IsEmpty() ? m_defaultBus : bus == m_bus;
}

// Uses m_emitter unchecked, so callers must have tested it, as OnMessage does. Without an
// "AnimalFamily" no switch is set at all, age and personality included.
void EntitySoundController::SetVoiceSwitches() {
    if (m_entityProperties == nullptr) {
        return;
    }
    const StringToken* family =
        m_entityProperties->GetValueOrDefault<StringToken>(StringToken("AnimalFamily"), nullptr);
    if (family == nullptr) {
        return;
    }
    m_emitter->SetSwitch(StringToken("Animal_Type"), *family);
    // A missing "IsBabyAnimal" counts as adult.
    const bool* baby = sound_data::Bool(*m_entityProperties, "IsBabyAnimal");
    m_emitter->SetSwitch(StringToken("Animal_Age"),
                         StringToken(baby != nullptr && *baby ? "Young" : "Adult"));
    // A personality outside the three voices sets none.
    const int32_t* personality = sound_data::Int(*m_entityProperties, "PersonalityAudio");
    if (personality != nullptr && *personality >= 0 && *personality <= 2) {
        m_emitter->SetSwitch(StringToken("VocalPersonality_Type"),
                             StringToken(kPersonalities[*personality]));
    }
}

void EntitySoundController::OnMessage(KRMessage* message) {
    if (message == nullptr || m_emitter == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::PlaySoundFromEntity) {
        const auto* play = dynamic_cast<const PlaySoundFromEntityMessage*>(message);
        if (play == nullptr || !AcceptsBus(play->GetSecondName())) {
            return;
        }
        // Set before the event is posted so that it plays with the right voice, and read again for
        // each sound so that changed entity properties are picked up.
        SetVoiceSwitches();
        // A non-zero option is itself the event id and takes precedence over the sound name.
        if (play->GetOption() != 0) {
            m_emitter->PostEventId(static_cast<uint32_t>(play->GetOption()));
            return;
        }
        m_emitter->PostEvent(play->FindSoundName());
        return;
    }
    if (message->GetTypeId() == MsgType::SetSoundPropertyForEntity) {
        // The world's property message names no bus and carries a number.
        const auto* property = dynamic_cast<const SetSoundPropertyMessage*>(message);
        // The empty bus name means only a controller on the default bus applies the property.
        if (property == nullptr || !AcceptsBus(StringToken())) {
            return;
        }
        m_emitter->SetRTPC(property->GetPropertyName(), property->GetValue());
    }
}

// Stores bare pointers and owns neither. The entry has to be removed before the controller is
// deleted, because FindEmitter reads the GUID through it.
void EntitySoundRegistry::Register(IAttachment* attachment, EntitySoundController* controller) {
    m_entries.push_back(Entry{attachment, controller});
}

void EntitySoundRegistry::Unregister(IAttachment* attachment) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->attachment == attachment) {
            m_entries.erase(it);
            return;
        }
    }
}

// An entity with sounds on several buses has several entries under one GUID; the one registered
// first is returned.
ISoundEmitter* EntitySoundRegistry::FindEmitter(uint32_t guid) {
    for (const Entry& entry : m_entries) {
        if (entry.controller->GetGuid() == guid) {
            return entry.controller;
        }
    }
    return nullptr;
}

IAttachment* SoundAttachmentFactory::Create(const StringToken& name, const StringToken& bone,
                                            IKRPropertyContainer& description, Entity& entity) {
    uint32_t guid = 0;
    if (!sound_data::Guid(entity, guid)) {
        return nullptr;
    }
    auto* controller = new EntitySoundController(m_services, name, description, &entity, guid);
    // A controller without an emitter never reaches an attachment, so it is deleted here.
    if (!controller->IsValid()) {
        delete controller;
        return nullptr;
    }
    // The emitter's name is read from the controller because its constructor may have added a
    // number to make it unique.
    auto* attachment =
        new SoundAttachment(m_attachments != nullptr ? m_attachments->GetUpdateList() : nullptr,
                            m_services.messages, controller, MakeSoundPoint(entity, bone),
                            m_registry, guid, name, controller->GetEmitter()->GetName(), guid);
    if (m_registry != nullptr) {
        m_registry->Register(attachment, controller);
    }
    return attachment;
}

// The GUID is cast to int32_t just as the controllers cast it when they subscribe, so GUIDs above
// 2147483647 still reach their target.
void EntitySoundMessagePlayer::Play(const StringToken& sound, uint32_t entityGuid) {
    if (m_messages == nullptr || sound.IsEmpty()) {
        return;
    }
    PlaySoundFromEntityMessage message(sound, static_cast<int32_t>(entityGuid));
    message.SendTo(*m_messages);
}
