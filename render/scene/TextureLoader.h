#pragma once

#include "core/memory/MallocHeapAllocator.h"
#include "resources/database/KRUResourceLoader.h"

#include <cstdint>
#include <memory>

class IHeapAllocator;
class IRALTextureLoader;
class KRMessageManager;
class KRUResource;
class KRUXMLElement;
class ResourceDatabase;
class ITextureResource;

// The animated texture of a "krat" file, made by the texture generation code: construction
// with its name and the file's "time" (the whole animation's duration), then its frames in
// order.
class ITextureAnimationFactory {
public:
    virtual ~ITextureAnimationFactory() = default;
    // A new animation with no reference added, or null.
    virtual KRUResource* Create(const UnicodeStringToken& name, uint32_t durationMs) = 0;
    virtual void AddFrame(KRUResource& animation, ITextureResource& frame) = 0;
};

// Until texture animations exist: every "krat" file fails to load.
class NullTextureAnimationFactory final : public ITextureAnimationFactory {
public:
    KRUResource* Create(const UnicodeStringToken& /*name*/, uint32_t /*durationMs*/) override {
        return nullptr;
    }
    void AddFrame(KRUResource& /*animation*/, ITextureResource& /*frame*/) override {}
};

// Fills an animation from a "krat" root: "time" (default 1000) and the texts of the children
// of "frames", each a texture requested as type 15; missing textures are left out.
bool ReadTextureAnimation(const KRUXMLElement& root, KRUResource& animation,
                          ITextureAnimationFactory& factory, ResourceDatabase& database);

// The loader of texture files (type 15): by the extension of the resource name, compared
// exactly, "krat" files are texture animations, "rlet" files go to the run-length loader and
// every other file to the device's image loader.
class TextureLoader final : public KRUResourceLoader {
public:
    // The device loader is taken; the rest is borrowed and outlives the loader.
    TextureLoader(IRALTextureLoader* deviceLoader, KRMessageManager* manager,
                  ITextureAnimationFactory* animations, IHeapAllocator* allocator = nullptr);
    ~TextureLoader() override;

    int32_t GetOpenKind() const override { return 1; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& database,
                          int32_t allocationLabel) override;

private:
    std::unique_ptr<IRALTextureLoader> m_deviceLoader;
    KRMessageManager* m_manager;
    ITextureAnimationFactory* m_animations;
    MallocHeapAllocator m_ownHeap;
    IHeapAllocator* m_allocator;
};
