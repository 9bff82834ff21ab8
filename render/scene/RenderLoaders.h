#pragma once

#include <cstdint>

class FrameClock;
class IRALDevice;
class IRenderModeTable;
class ITextureAnimationFactory;
class IUpdatableList;
class KRMessageManager;
class LightRigManager;
class PlaceholderTextureRef;
class ResourceDatabase;

// What the renderer's loaders need; all borrowed, all outliving the database's loaders.
struct RenderLoaderServices {
    IRALDevice* device = nullptr;
    KRMessageManager* messages = nullptr;
    FrameClock* clock = nullptr;
    IUpdatableList* updaters = nullptr;
    const IRenderModeTable* modes = nullptr;
    PlaceholderTextureRef* placeholder = nullptr;
    ITextureAnimationFactory* animations = nullptr;
    LightRigManager* lightRigs = nullptr;
};

// Effects are compiled at this technique quality level.
inline constexpr int32_t kEffectQualityLevel = 2;

// Registers the loaders of effects (6), light rigs (7, when a light-rig manager is given),
// materials (8), parameter translations (9) and textures (15) with their factories.
void RegisterRenderLoaders(ResourceDatabase& database, const RenderLoaderServices& services);
