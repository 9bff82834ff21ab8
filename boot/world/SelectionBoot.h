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

// The rumble service until player input exists: no controller shakes.
class NullRumbleService final : public IRumbleService {
public:
    void PlayRumble(const StringToken& /*name*/, int32_t /*player*/) override {}
};

// Bootstrap step "BuildFeedback": the build sound through the sound system and the rumble
// over the null rumble service, for the platform's one player.
struct BuildFeedbackStep {
    static constexpr int32_t kPlayerCount = 1;

    BuildFeedbackStep(KRMessageManager* manager, SoundSystem* system)
        : sound(system),
          feedback(manager, &sound, &rumble, 0.0f, 900.0f, StringToken("Play_Build_Object"),
                   StringToken("Build_Size"), kPlayerCount) {}
    SoundSystemFeedback sound;
    NullRumbleService rumble;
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
