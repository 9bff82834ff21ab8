#pragma once

#include "world/build/BuildChoosers.h"
#include "world/build/BuildWorldServices.h"

class AttachmentManager;
class EntityDescriptionRegistry;
class EntityViewService;

// Step 77: every buildable description of the loaded setting, over the description registry.
struct BuildableDescriptionsStep {
    explicit BuildableDescriptionsStep(EntityDescriptionRegistry* registry)
        : descriptions(registry), list(&descriptions) {}
    RegistryBuildDescriptions descriptions;
    BuildableDescriptionList list;
};

// Step 78: the setting as build mode sees it, and its build records. The instance store, made
// later, asks the resolver which slot a record stands for; the resolver outlives this step and
// resolves nothing once it is gone.
struct BuildWorldStep {
    BuildWorldStep(AttachmentManager* attachments, EntityViewService* views,
                   BuildSlotResolver* slotResolver)
        : world(nullptr, attachments, views, nullptr), records(nullptr), resolver(slotResolver) {
        resolver->SetWorld(&world);
    }
    ~BuildWorldStep() { resolver->SetWorld(nullptr); }
    BuildWorldStep(const BuildWorldStep&) = delete;
    BuildWorldStep& operator=(const BuildWorldStep&) = delete;

    void Connect(ISettingManager* settings, IEntityLog* log) {
        world.Connect(settings, log);
        records.Connect(settings);
    }

    SettingBuildWorld world;
    SettingBuildRecords records;
    BuildSlotResolver* resolver;
};
