/*
 * Messages feed a list of entities to be drawn sharp and the settings of the blur behind them. One
 * message starts a moment and adds entities, two others end it and trim the list, and the world
 * messages keep the list in step with entities coming and going. For the picture, BeginCapture
 * must succeed before EndCapture has any effect, and DrawBlurredBackground then draws through the
 * post blur. The post blur reads the screen blur's texture, a link made at construction and again
 * after a device reset.
 */
#include "render/scene/MagicMomentEffect.h"

#include "core/strings/StringToken.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "render/lighting/PostBlur.h"
#include "render/ral/IRALDevice.h"
#include "render/ral/IRALLighting.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "render/scene/ISceneContext.h"

#include <algorithm>

namespace {

// Looked up by name at the start of each moment, because the bars are dropped from the list when
// the moment ends.
const char* const kLetterboxBars[] = {"x_LetterboxTop", "x_LetterboxBottom"};

} // namespace

MagicMomentEffect::MagicMomentEffect(KRMessageManager* manager, IRALDevice* device,
                                     std::unique_ptr<IRALScreenBlur> screenBlur,
                                     std::unique_ptr<PostBlur> postBlur, ISceneContext* scene,
                                     IEntityLookup* entities)
    : KRUListener(manager), m_device(device), m_postBlur(std::move(postBlur)),
      m_screenBlur(std::move(screenBlur)), m_scene(scene), m_entities(entities) {
    // The post blur needs the screen blur's texture as its source, so the link is made only when
    // both exist.
    if (m_postBlur && m_screenBlur) {
        m_postBlur->SetSource(m_screenBlur->GetTexture());
    }
    if (manager != nullptr) {
        // Each type here has its branch in OnMessage; a new message needs an entry in both places.
        for (int32_t type : {MsgType::SwitchToMagicMomentCamera, MsgType::MagicMomentCameraFinished,
                             MsgType::SettingDeactivated, MsgType::EntityAddedToWorld,
                             MsgType::EntityRemovedFromWorld, MsgType::UpdateMagicMomentBlur,
                             MsgType::BlurBackground, MsgType::DeviceLostOrReset}) {
            manager->Subscribe(type, this);
        }
    }
}

MagicMomentEffect::~MagicMomentEffect() = default;

void MagicMomentEffect::Append(const EntityHandle& entity) {
    // Sharp bars come back with every moment: each entry would draw the entity once more.
    const uintptr_t id = entity.GetId();
    if (std::none_of(m_foreground.begin(), m_foreground.end(),
                     [id](const EntityHandle& e) { return e.GetId() == id; })) {
        m_foreground.push_back(entity);
    }
}

// Matching by id alone needs no entity lookup, so an entity can be taken out even when it no
// longer exists.
void MagicMomentEffect::Remove(const EntityHandle& entity) {
    const uintptr_t id = entity.GetId();
    std::erase_if(m_foreground, [id](const EntityHandle& e) { return e.GetId() == id; });
}

void MagicMomentEffect::Finish() {
    // Entities that never blur stay sharp for the next moment too.
    std::erase_if(m_foreground, [this](const EntityHandle& e) {
        // The property counts as true when absent, so the animal and the bars normally go. An
        // entity the lookup does not know is kept here and leaves with EntityRemovedFromWorld.
        return m_entities != nullptr && m_entities->Exists(e) &&
               m_entities->GetBoolProperty(e, StringToken("DoMMBlur"), true);
    });
    m_active = false;
}

void MagicMomentEffect::OnMessage(KRMessage* message) {
    const int32_t type = message->GetTypeId();
    if (type == MsgType::SwitchToMagicMomentCamera) {
        auto* mapMessage = dynamic_cast<KRPropertyMapMessage*>(message);
        // A message without a usable animal still starts the moment; only the animal is left out
        // of the foreground.
        if (mapMessage != nullptr && mapMessage->GetPayload() != nullptr && m_entities != nullptr) {
            const EntityHandle* animal = KRPropertyMap::FindValue<EntityHandle>(
                *mapMessage->GetPayload(), StringToken("EntityHandle"));
            if (animal != nullptr && m_entities->Exists(*animal)) {
                Append(*animal);
            }
        }
        // The bars are searched for only while a setting is current.
        if (m_scene != nullptr && m_scene->HasCurrentSetting() && m_entities != nullptr) {
            for (const char* bar : kLetterboxBars) {
                const EntityHandle entity = m_scene->FindEntityByName(bar);
                if (m_entities->Exists(entity)) {
                    Append(entity);
                }
            }
        }
        m_active = true;
    } else if (type == MsgType::MagicMomentCameraFinished || type == MsgType::SettingDeactivated) {
        Finish();
    } else if (type == MsgType::EntityAddedToWorld) {
        auto* entityMessage = dynamic_cast<EntityHandleMessage*>(message);
        if (entityMessage != nullptr && m_entities != nullptr) {
            const EntityHandle entity = entityMessage->GetEntityHandle();
            // Only an entity that sets the property to false joins here. It joins whether or not a
            // moment is running, so it is already listed when one starts.
            if (m_entities->Exists(entity) &&
                !m_entities->GetBoolProperty(entity, StringToken("DoMMBlur"), true)) {
                Append(entity);
            }
        }
    } else if (type == MsgType::EntityRemovedFromWorld) {
        if (auto* entityMessage = dynamic_cast<EntityHandleMessage*>(message)) {
            Remove(entityMessage->GetEntityHandle());
        }
    } else if (type == MsgType::UpdateMagicMomentBlur) {
        if (auto* value = dynamic_cast<FloatMessage*>(message)) {
            SetBlurStrength(value->GetValue());
        }
    } else if (type == MsgType::BlurBackground) {
        if (auto* value = dynamic_cast<BoolMessage*>(message)) {
            // Switching on forces full strength; switching off clears the flag and leaves the
            // strength as it was.
            if (value->GetValue()) {
                SetBlurStrength(1.0f);
            }
            m_blurring = value->GetValue();
        }
    } else if (type == MsgType::DeviceLostOrReset) {
        if (auto* device = dynamic_cast<RALDeviceLostOrResetMessage*>(message)) {
            // The one message reports both events: a false reset flag means the device was lost.
            m_deviceLost = !device->reset;
            if (device->reset && m_postBlur && m_screenBlur) {
                m_postBlur->SetSource(m_screenBlur->GetTexture());
            }
        }
    }
}

bool MagicMomentEffect::BeginCapture() {
    // The flag is set only after a successful Begin, so EndCapture after a failed start does not
    // call End.
    if (!m_screenBlur || !m_screenBlur->Begin()) {
        return false;
    }
    m_capturing = true;
    return true;
}

void MagicMomentEffect::EndCapture() {
    if (m_capturing && m_screenBlur) {
        m_screenBlur->End();
    }
    m_capturing = false;
}

bool MagicMomentEffect::DrawBlurredBackground() {
    // A lost device is checked first, so the post blur is not asked to draw until a reset has been
    // reported.
    if (m_deviceLost || !m_postBlur) {
        return false;
    }
    return m_postBlur->Draw(m_device);
}

// Capture and drawing get the same strength; either half may be missing.
void MagicMomentEffect::SetBlurStrength(float strength) {
    if (m_screenBlur) {
        m_screenBlur->SetAmount(strength);
    }
    if (m_postBlur) {
        m_postBlur->SetBlurStrength(strength);
    }
}
