#pragma once

#include "resources/database/KRUResourceLoader.h"

#include <cstdint>

class ResourceDatabase;
class ResourceFormatPicker;

// Loader of morph spaces (type 10): property-map files in either encoding, read through the
// format picker and turned into a MorphSpaceResource made by the type's factory.
class MorphSpaceLoader final : public KRUResourceLoader {
public:
    // The picker is not owned; without one nothing loads.
    explicit MorphSpaceLoader(ResourceFormatPicker* picker);

    int32_t GetOpenKind() const override { return m_openKind; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& database,
                          int32_t allocationLabel) override;

private:
    ResourceFormatPicker* m_picker;
    int32_t m_openKind;
};

// Registers the morph-space loader with a factory of empty morph spaces. The picker is the
// resource system's and must outlive the database's loaders.
void RegisterMorphLoaders(ResourceDatabase& database, ResourceFormatPicker* picker);
