/*
 * Gives the message factory prototypes for render messages: a bool message, true by default, for
 * the developer text switch, and a property map for each particle, mesh and light type listed.
 */
#include "render/system/RenderMessageTypes.h"

#include "messages/KRMessageFactory.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"

void RenderMessageTypes::RegisterPrototypes(KRMessageFactory& factory) {
    factory.RegisterPrototype(MsgType::DisplayDevText,
                              new BoolMessage(MsgType::DisplayDevText, true));
    const int32_t mapMessages[] = {
        MsgType::ParticleStopEvent,
        MsgType::ParticleTriggerEvent,
        MsgType::ParticleTriggerAtTransformEvent,
        MsgType::TriggerSurfaceParticlesAtTransform,
        MsgType::ToggleHiddenMeshes,
        MsgType::InteroplateLight,
    };
    // These types differ only in their id, so one message class serves them all.
    for (int32_t typeId : mapMessages) {
        factory.RegisterPrototype(typeId, new KRPropertyMapMessage(typeId));
    }
}
