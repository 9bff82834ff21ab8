#pragma once

#include "core/strings/StringToken.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/KRUResourceLoader.h"

#include <cstddef>
#include <vector>

class ResourceFormatPicker;

// Loader of "PMap" resources: property-map files (".pmp") and entity descriptions (".dsc"),
// in either encoding, read through the format picker.
class PMapResourceLoader final : public KRUResourceLoader {
public:
    static constexpr int32_t kAllocationLabel = 13;

    // The picker is not owned; without one nothing loads.
    explicit PMapResourceLoader(ResourceFormatPicker* picker)
        : KRUResourceLoader(kAllocationLabel, {"pmp", "dsc"}), m_picker(picker) {}

    int32_t GetOpenKind() const override { return 2; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& database,
                          int32_t allocationLabel) override;

    // Maps loaded from within the loading of others (archetypes) nest no deeper than this.
    static constexpr size_t kMaxNesting = 32;

private:
    ResourceFormatPicker* m_picker;
    // Names being loaded, outermost first: a map that names itself as its own archetype,
    // directly or through others, would otherwise load forever.
    std::vector<UnicodeStringToken> m_loading;
};

// Makes an empty property map of the given name.
class PropertyMapResourceFactory final : public IKRUResourceFactory {
public:
    void Create(ResourceHandle& out, const UnicodeStringToken& name, int32_t extra) override;
};
