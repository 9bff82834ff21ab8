#pragma once

#include "boot/audio/SoundBoot.h"
#include "render/entity/ModelInstanceBuilder.h"
#include "render/selection/SelectionGraphicListener.h"
#include "render/selection/SelectionHighlight.h"
#include "world/build/BuildFeedback.h"
#include "world/build/BuildFeedbackServices.h"

#include <cstdint>

class ResourceSystem;
class SettingManager;

// Bootstrap step "BuildFeedback": the build sound through the sound system and the rumble
// through the pad's rumble service, for the platform's one player.
struct BuildFeedbackStep {
    static constexpr int32_t kPlayerCount = 1;

    // The rumble service must outlive the step.
    BuildFeedbackStep(KRMessageManager* manager, SoundSystem* system, IRumbleService* rumble)
        : sound(system),
          feedback(manager, &sound, rumble, 0.0f, 900.0f, StringToken("Play_Build_Object"),
                   StringToken("Build_Size"), kPlayerCount) {}
    SoundSystemFeedback sound;
    BuildFeedback feedback;
};

// The entities of the current setting by GUID, through the setting manager at each request.
class SettingSelectionEntities final : public ISelectionEntitySource {
public:
    explicit SettingSelectionEntities(SettingManager* settings) : m_settings(settings) {}
    IRenderEntity* FindSelectionEntity(uint32_t guid) override;

private:
    SettingManager* m_settings;
};

// Bootstrap step "SelectionHighlight": the service over the resource system's models and
// materials, and the entity source its listeners resolve requests with.
struct SelectionHighlightStep {
    SelectionHighlightStep(ResourceSystem* resources, SettingManager* settings,
                           SelectionHighlightServices services);
    ResourceSystemModelSource models;
    SettingSelectionEntities entities;
    SelectionHighlight highlight;
};
