/*
 * Resolves selection requests to entities of the current setting, looked up afresh at each
 * request, and wires the highlight service to the resource system.
 */
#include "boot/world/SelectionBoot.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "app/flow/SettingWorld.h"
#include "core/refs/EntityHandle.h"
#include "resources/system/ResourceSystem.h"
#include "world/Entity.h"

IRenderEntity* SettingSelectionEntities::FindSelectionEntity(uint32_t guid) {
    SettingContent* content = m_settings != nullptr ? m_settings->GetSettingContent() : nullptr;
    IEntityManager* entities = content != nullptr ? content->GetEntityManager() : nullptr;
    // GUID 0 is answered with null before any handle is made.
    if (entities == nullptr || guid == 0) {
        return nullptr;
    }
    EntityHandle handle;
    handle.Assign(guid, nullptr);
    return entities->ResolveHandle(handle);
}

SelectionHighlightStep::SelectionHighlightStep(ResourceSystem* resources, SettingManager* settings,
                                               SelectionHighlightServices services)
    : models(resources), entities(settings), highlight([&] {
          // models is initialised before highlight, so its address is valid here; whatever the
          // caller put in these two fields is replaced.
          services.resources = &models;
          services.particles = resources != nullptr ? &resources->GetDatabase() : nullptr;
          return services;
      }()) {}
