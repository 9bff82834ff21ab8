#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRUResource.h"
#include "core/strings/StringToken.h"
#include "resources/database/KRUResourceLoader.h"

#include <cstdint>
#include <memory>
#include <vector>

class KRUXMLNode;
class ParticleLayer;
class ParticleSystemInstance;
class ResourceDatabase;

// A loaded particle-system file ("psys", resource type 13): its layers in file order, read
// once, and the template instance every placed effect is cloned from.
class ParticleSystemDef : public KRUResource {
public:
    static constexpr int32_t kResourceType = 13;

    explicit ParticleSystemDef(const UnicodeStringToken& name);
    ~ParticleSystemDef() override;

    // One layer per top-level node of the document; a node that is not an element is
    // dropped, past the sixteenth layer the rest are too. context goes to the renderers.
    void ReadDocument(const KRUXMLNode& document, void* context);
    const std::vector<std::unique_ptr<ParticleLayer>>& GetLayers() const { return m_layers; }
    // Built on first use: a clone of every layer, handles numbered from 0.
    ParticleSystemInstance* GetTemplate();
    // A new placed instance, or null when a layer fails to copy.
    KRIntrusivePointer<ParticleSystemInstance> CreateInstance();

private:
    std::vector<std::unique_ptr<ParticleLayer>> m_layers;
    KRIntrusivePointer<ParticleSystemInstance> m_template;
    bool m_templateBuilt = false;
};

// Reads particle-system files from their stream; the resource database is the renderers'
// loading context.
class ParticleSystemLoader final : public KRUResourceLoader {
public:
    ParticleSystemLoader();
    int32_t GetOpenKind() const override { return 1; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& database,
                          int32_t allocationLabel) override;
};

// Registers the particle-system loader and factory (type 13).
void RegisterParticleSystemLoader(ResourceDatabase& database);

// Makes placed particle systems by name and remembers names that could not be loaded, so
// that each is requested once.
class ParticleSystemCache {
public:
    explicit ParticleSystemCache(ResourceDatabase* resources) : m_resources(resources) {}

    KRIntrusivePointer<ParticleSystemInstance> Get(const StringToken& name);
    bool IsMissing(const StringToken& name) const;

private:
    ResourceDatabase* m_resources;
    std::vector<StringToken> m_missing;
};
