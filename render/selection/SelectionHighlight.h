#pragma once

#include "render/selection/SelectionEffects.h"

#include <cstdint>
#include <memory>

class EntityViewService;
class FrameClock;
class IKRPropertyContainer;
class IModelResourceSource;
class IRandomGenerator;
class IRenderEntity;
class KRMessageManager;
class MeshModificationManager;
class ResourceDatabase;

// Everything the selection highlight makes its effects with; nothing is owned.
struct SelectionHighlightServices {
    KRMessageManager* messages = nullptr;
    // Models (marker models) and materials (highlight materials), loaded before the answer.
    IModelResourceSource* resources = nullptr;
    // Where the sparkles' particle systems come from.
    ResourceDatabase* particles = nullptr;
    SelectionQueueArgs queues;
    EntityViewService* views = nullptr;
    const FrameClock* clock = nullptr;
    MeshModificationManager* meshModification = nullptr;
    IRandomGenerator* random = nullptr;
    // The scene renderer's frame number, which the copies' renderables submit with.
    const uint32_t* frameCounter = nullptr;
};

// Turns a selection map ("SelectionType" and the kind's settings) into an effect on one entity.
class SelectionHighlight {
public:
    explicit SelectionHighlight(const SelectionHighlightServices& services)
        : m_services(services) {}

    // Null for an unknown type, a missing model or marker model, or a copy without meshes.
    std::unique_ptr<SelectionEffect> CreateEffect(const IKRPropertyContainer* map,
                                                  uint32_t targetId, IRenderEntity& entity);

    const SelectionHighlightServices& GetServices() const { return m_services; }

private:
    SelectionHighlightServices m_services;
};

// The settings of a fade as a selection map gives them.
FadeSettings ReadFadeSettings(const IKRPropertyContainer* map);
