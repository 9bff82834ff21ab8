#pragma once

#include "resources/database/KRUResourceLoader.h"

// Loader of "raw" resources: the file's bytes as they are. It has no extensions of its own, so
// a name is found only with its extension.
class RawDataLoader final : public KRUResourceLoader {
public:
    static constexpr int32_t kAllocationLabel = 40;

    RawDataLoader() : KRUResourceLoader(kAllocationLabel, {}) {}

    int32_t GetOpenKind() const override { return 1; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& database,
                          int32_t allocationLabel) override;
};
