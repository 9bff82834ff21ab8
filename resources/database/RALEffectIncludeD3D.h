#pragma once

#include "core/refs/KRUResource.h"
#include "resources/database/KRUResourceLoader.h"

#include <cstdint>
#include <memory>

// An effect include file ("fxinc", type 5): the bytes that effects pull in by name.
class RALEffectIncludeD3D : public KRUResource {
public:
    static constexpr int32_t kResourceType = 5;

    // Without contents, as the include manager's factory makes it.
    explicit RALEffectIncludeD3D(const UnicodeStringToken& name);
    // Takes the buffer.
    RALEffectIncludeD3D(const UnicodeStringToken& name, std::unique_ptr<uint8_t[]> data,
                        uint32_t size);
    ~RALEffectIncludeD3D() override;

    // The kind code includes answer, telling them from other effect resources.
    virtual int32_t GetIncludeKind() const { return 5000; }
    uint32_t GetSize() const override { return m_size; }
    const uint8_t* GetData() const { return m_data.get(); }

private:
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_size = 0;
};

// Reads ".fxh" files whole.
class RALEffectIncludeLoaderD3D final : public KRUResourceLoader {
public:
    RALEffectIncludeLoaderD3D();

    int32_t GetOpenKind() const override { return 2; }
    // Null on a short read; the bytes read so far are not kept.
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& database,
                          int32_t allocationLabel) override;
};
