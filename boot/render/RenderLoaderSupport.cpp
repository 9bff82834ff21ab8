/*
 * Holds what the texture and material loaders borrow: a placeholder texture, an animation factory
 * with its clock, and a list of objects updated once per pass. The list tolerates changes from
 * inside its own pass by blanking entries and compacting afterwards. The placeholder and the
 * factory are made on request and kept, and a null factory answers until the real one exists.
 */
#include "boot/render/RenderLoaderSupport.h"

#include "boot/BootstrapStandIns.h"
#include "render/scene/ProceduralTexture.h"
#include "render/texgen/TextureAnimation.h"

#include <algorithm>
#include <new>

void UpdatableList::Add(IKRUpdatable* updatable) {
    if (updatable != nullptr &&
        std::find(m_items.begin(), m_items.end(), updatable) == m_items.end()) {
        m_items.push_back(updatable);
    }
}

void UpdatableList::Remove(IKRUpdatable* updatable) {
    const auto it = std::find(m_items.begin(), m_items.end(), updatable);
    if (it == m_items.end()) {
        return;
    }
    // With A, B, C listed, A removing B during its update leaves A, null, C; erasing would move C
    // into B's place and the loop would miss it.
    if (m_updating) {
        // Compacted when the pass ends, so the running index stays valid.
        *it = nullptr;
    } else {
        m_items.erase(it);
    }
}

void UpdatableList::Update() {
    // A nested call would compact the list under the outer loop's index, so it does nothing.
    if (m_updating) {
        return;
    }
    m_updating = true;
    // Entries added during the pass wait for the next one.
    const size_t count = m_items.size();
    for (size_t i = 0; i < count; ++i) {
        if (m_items[i] != nullptr) {
            m_items[i]->Update();
        }
    }
    m_updating = false;
    m_items.erase(std::remove(m_items.begin(), m_items.end(), nullptr), m_items.end());
}

// Blanked entries are left out, so A, null, C counts as 2 during a pass.
size_t UpdatableList::Count() const {
    return static_cast<size_t>(std::count_if(
        m_items.begin(), m_items.end(), [](const IKRUpdatable* item) { return item != nullptr; }));
}

RenderLoaderSupport::RenderLoaderSupport() = default;

// Defined here, where the types the header only declares are complete, as unique_ptr needs to
// delete them.
RenderLoaderSupport::~RenderLoaderSupport() = default;

PlaceholderTextureRef* RenderLoaderSupport::CreatePlaceholder(IRALDevice* device,
                                                              KRMessageManager* manager) {
    if (m_placeholder == nullptr && device != nullptr) {
        m_placeholder.reset(new (std::nothrow) PlaceholderTextureRef(device, manager));
    }
    return m_placeholder.get();
}

void RenderLoaderSupport::ReleaseDeviceObjects() {
    m_placeholder.reset();
}

void RenderLoaderSupport::CreateAnimations(const KRPlatform* platform) {
    // If an allocation failed earlier, m_animations is still null and a later call tries again.
    if (m_animations != nullptr || platform == nullptr) {
        return;
    }
    m_animationClock.reset(new (std::nothrow) PlatformMillisecondSource(platform));
    if (m_animationClock != nullptr) {
        m_animations.reset(new (std::nothrow) TextureAnimationFactory(m_animationClock.get()));
    }
}

// Never null. A caller that keeps the pointer from before CreateAnimations stays with the null
// factory.
ITextureAnimationFactory* RenderLoaderSupport::GetAnimations() {
    if (m_animations != nullptr) {
        return m_animations.get();
    }
    return &m_noAnimations;
}
