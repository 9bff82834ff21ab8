#pragma once

#include "core/strings/KRUnicodeString.h"
#include "resources/database/KRUResourceLoader.h"

#include <cstdint>
#include <memory>

class KRUXMLElement;
class PlaceholderTextureRef;
class RenderMaterial;
class StringToEnumConverter;
class StringToken;

// The render modes by name, as the start-up code supplies them.
class IRenderModeTable {
public:
    virtual ~IRenderModeTable() = default;
    // False for a name that is no mode.
    virtual bool FindMode(const StringToken& name, uint32_t& modeId) const = 0;
};

// The texture a "texture" param of the material named materialName means: a value holding
// "Textures/" (any case) as written, else behind the material's folder (the part before
// "/Materials/", nothing for a name starting with "Materials/", else up to the last "/").
KRUnicodeString ResolveMaterialTexturePath(const char16_t* materialName, const char* value);

// The ".krmat" loader (type 8): single materials over an effect, and "multi" materials that
// list submaterials from the same folder.
class MaterialLoader final : public KRUResourceLoader {
public:
    // Everything is borrowed and outlives the loader; modes and enums may be null.
    MaterialLoader(const IRenderModeTable* modes, const StringToEnumConverter* enums,
                   PlaceholderTextureRef* placeholder);
    int32_t GetOpenKind() const override { return 1; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& database,
                          int32_t allocationLabel) override;

private:
    bool LoadMulti(ResourceHandle& out, const UnicodeStringToken& name, const KRUXMLElement& root,
                   ResourceDatabase& database);
    bool LoadSingle(ResourceHandle& out, const UnicodeStringToken& name, const KRUXMLElement& root,
                    IKRUResourceFactory& factory, ResourceDatabase& database);
    void ReadParam(RenderMaterial& material, const UnicodeStringToken& name,
                   const KRUXMLElement& element, ResourceDatabase& database);
    void ReadMode(RenderMaterial& material, const KRUXMLElement& element,
                  ResourceDatabase& database);
    void SetDefaultTextures(RenderMaterial& material, ResourceDatabase& database);

    const IRenderModeTable* m_modes;
    const StringToEnumConverter* m_enums;
    PlaceholderTextureRef* m_placeholder;
};
