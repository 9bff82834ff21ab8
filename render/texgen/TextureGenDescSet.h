#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class IRALDevice;
class KRMessageManager;
class ProceduralTexture;
class TextureGenOpList;

// Makes the textures that generation paints into.
class IProceduralTextureMaker {
public:
    virtual ~IProceduralTextureMaker() = default;
    // Null when no texture could be made.
    virtual KRIntrusivePointer<ProceduralTexture> Make(uint32_t width, uint32_t height) = 0;
};

// Managed A8R8G8B8 textures of one level on the device.
class DeviceProceduralTextureMaker final : public IProceduralTextureMaker {
public:
    DeviceProceduralTextureMaker(IRALDevice* device, KRMessageManager* manager)
        : m_device(device), m_manager(manager) {}
    KRIntrusivePointer<ProceduralTexture> Make(uint32_t width, uint32_t height) override;

private:
    IRALDevice* m_device;
    KRMessageManager* m_manager;
};

// The generated textures of an appearance: per description an op list and the names of the
// materials the texture is meant for.
class TextureGenDescSet {
public:
    static constexpr uint32_t kDefaultSize = 256;

    // The maker is borrowed; the context goes to every op's Prepare.
    TextureGenDescSet(IProceduralTextureMaker* maker, void* context);
    virtual ~TextureGenDescSet();
    TextureGenDescSet(const TextureGenDescSet&) = delete;
    TextureGenDescSet& operator=(const TextureGenDescSet&) = delete;

    virtual size_t GetCount() const { return m_descs.size(); }
    // Paints description index into the texture, making the texture first when the
    // reference is empty: of the list's size, 256 for a side the ops leave at 0. False for
    // an index out of range, when no texture could be made, or when the list fails.
    virtual bool Generate(size_t index, KRIntrusivePointer<ProceduralTexture>& texture);
    // Null for an index out of range.
    virtual std::vector<StringToken>* GetDestinationNames(size_t index);
    virtual TextureGenOpList* GetOpList(size_t index);

    // Takes the list; the caller fills the destination names it gets back.
    std::vector<StringToken>& AddDescription(std::unique_ptr<TextureGenOpList> list);

private:
    struct Description {
        std::unique_ptr<TextureGenOpList> ops;
        std::vector<StringToken> destinations;
    };

    std::vector<Description> m_descs;
    IProceduralTextureMaker* m_maker;
    void* m_context;
};
