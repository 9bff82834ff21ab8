#pragma once

#include "app/IKRUpdatable.h"
#include "render/scene/IUpdatableList.h"
#include "render/scene/TextureLoader.h"

#include <memory>
#include <vector>

class IRALDevice;
class KRPlatform;
class KRMessageManager;
class PlaceholderTextureRef;
class PlatformMillisecondSource;
class TextureAnimationFactory;

// The per-frame list that materials hang their texture scrollers on. An entry removed while
// the list runs is skipped, never called.
class UpdatableList final : public IUpdatableList, public IKRUpdatable {
public:
    UpdatableList() = default;
    UpdatableList(const UpdatableList&) = delete;
    UpdatableList& operator=(const UpdatableList&) = delete;

    // Null, and an entry already listed, are ignored.
    void Add(IKRUpdatable* updatable) override;
    void Remove(IKRUpdatable* updatable) override;
    // Every entry once, in the order they were added.
    void Update() override;
    size_t Count() const;

private:
    std::vector<IKRUpdatable*> m_items;
    bool m_updating = false;
};

// What the renderer's resource loaders borrow for the whole run: the "Missing Texture"
// placeholder, the maker of texture animations and the list of material updaters. The
// bootstrap owns it beyond the resource system, since cached materials take themselves off
// the list when they go; the placeholder's device texture goes before the render device.
class RenderLoaderSupport {
public:
    RenderLoaderSupport();
    ~RenderLoaderSupport();
    RenderLoaderSupport(const RenderLoaderSupport&) = delete;
    RenderLoaderSupport& operator=(const RenderLoaderSupport&) = delete;

    // Made once the device exists; a second call keeps the first.
    PlaceholderTextureRef* CreatePlaceholder(IRALDevice* device, KRMessageManager* manager);
    // Before the render device goes.
    void ReleaseDeviceObjects();
    // Animations switch frames by the platform's clock (they go on while the game pauses).
    // The clock is held here, so it outlives the cached animations; a second call keeps the
    // first.
    void CreateAnimations(const KRPlatform* platform);

    PlaceholderTextureRef* GetPlaceholder() const { return m_placeholder.get(); }
    // Until CreateAnimations, "krat" files do not load.
    ITextureAnimationFactory* GetAnimations();
    UpdatableList* GetUpdaters() { return &m_updaters; }

private:
    std::unique_ptr<PlaceholderTextureRef> m_placeholder;
    std::unique_ptr<PlatformMillisecondSource> m_animationClock;
    std::unique_ptr<TextureAnimationFactory> m_animations;
    NullTextureAnimationFactory m_noAnimations;
    UpdatableList m_updaters;
};
