#pragma once

#include "animation/component/BehaviorComponentServices.h"
#include "animation/events/BehaviorAIEventTranslator.h"

#include <cstdint>
#include <string>
#include <string_view>

class KRMessageManager;

// Routes the behaviour graph's events to the game by the text of their names: exactly
// "GoBackLocomotion" tells the animal's AI; otherwise the first of "SFX_" (sound), "PHY_"
// (physics), "SAT_" (AI words), "PRTA_"/"PRT_" (particles at a bone) and "CAM_" (cameras)
// found anywhere in the name picks the receiver, and the name without the prefix's length of
// leading characters is the argument. Graph files depend on this format.
class KRBehaviorEventDispatcher final : public IBehaviorEventDispatcher {
public:
    // The manager is not owned; null sends nothing.
    explicit KRBehaviorEventDispatcher(KRMessageManager* messages);

    // Forgets the sounds remembered since the last reset; once per batch of events.
    void ResetSoundFilter() override;
    // Null names are ignored.
    void DispatchEvent(const char* name, const EntityHandle& entity) override;

    // True when the sound event should be dropped: within one reset, each of the first two
    // distinct sound names plays once; later names play every time they come.
    bool IsRepeatedSoundEvent(std::string_view name);

    // The number after "#" in a sound event: truncated toward zero, 0 when negative or
    // missing, at most the largest 32-bit value.
    static int32_t ParseSoundValue(std::string_view text);

private:
    void SendSoundEvent(std::string_view name, const EntityHandle& entity);
    void SendParticleEvent(std::string_view argument, const EntityHandle& entity, bool attach);
    void SendCameraRequest(std::string_view argument, const EntityHandle& entity);

    KRBehaviorAIEventTranslator m_translator;
    KRMessageManager* m_messages;
    std::string m_firstSound;
    std::string m_secondSound;
    uint32_t m_soundsSeen = 0;
};
