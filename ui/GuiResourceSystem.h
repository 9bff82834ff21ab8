/*
 * Adapts a ResourceSystem to IGuiResources, so that callers work with paths and need no resource
 * handles or type numbers.
 */
#pragma once

#include "ui/GuiTypes.h"

class ResourceSystem;

// The interface's files, maps and textures from the game's resource system.
class GuiResourceSystem final : public IGuiResources {
public:
    explicit GuiResourceSystem(ResourceSystem* resources) : m_resources(resources) {}

    KRIntrusivePointer<IKRPropertyContainer>
    RequestPropertyMap(const std::u16string& path) override;
    bool RequestRaw(const std::u16string& path, std::vector<uint8_t>& out) override;
    KRIntrusivePointer<KRURefCounted> RequestTexture(const std::u16string& path) override;
    KRIntrusivePointer<KRURefCounted> RequestRawFile(const std::u16string& path) override;

private:
    // Not owned and may be null, in which case requests give empty results.
    ResourceSystem* m_resources;
};
