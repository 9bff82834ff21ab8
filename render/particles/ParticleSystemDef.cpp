/*
 * Turns a particle-system file into placed effects in stages. The loader parses the stream and has
 * a new definition read its layers; the definition clones those layers into a template instance on
 * first request, and CreateInstance copies that template for each placed effect. The cache is the
 * entry by name: it requests the definition and asks it for an instance. Layers have to be read
 * before the template is first asked for, since it is built a single time.
 */
#include "render/particles/ParticleSystemDef.h"

#include "core/strings/KRUnicodeString.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLNode.h"
#include "render/particles/ParticleSystem.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/LoadableResourceTypes.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceHandle.h"
#include "resources/system/ResourceRequests.h"

#include <algorithm>
#include <string>

ParticleSystemDef::ParticleSystemDef(const UnicodeStringToken& name)
    : KRUResource(name, kResourceType) {}

ParticleSystemDef::~ParticleSystemDef() = default;

void ParticleSystemDef::ReadDocument(const KRUXMLNode& document, void* context) {
    for (const KRUXMLNode* node = document.FirstChild(); node != nullptr;
         node = node->NextSibling()) {
        // The cap counts layers kept, not nodes seen: with 18 nodes of which 2 are not elements,
        // the 16 elements still fit.
        if (m_layers.size() >= ParticleSystemInstance::kMaxLayers) {
            break;
        }
        auto layer = std::make_unique<ParticleLayer>();
        if (!layer->ReadFromXml(node, context)) {
            continue;
        }
        layer->Bind();
        m_layers.push_back(std::move(layer));
    }
}

ParticleSystemInstance* ParticleSystemDef::GetTemplate() {
    if (!m_templateBuilt) {
        // Set before the build, so a failed one is not tried again: later calls skip this block
        // and answer the null left in m_template.
        m_templateBuilt = true;
        auto* instance = new ParticleSystemInstance(GetName());
        m_template = KRIntrusivePointer<ParticleSystemInstance>(instance);
        for (const auto& layer : m_layers) {
            ParticleLayer* clone = layer->Clone();
            if (clone == nullptr) {
                // The pointer holds the only reference, so resetting it gives up the partly filled
                // instance rather than offering one that is short of a layer.
                m_template.Reset();
                return nullptr;
            }
            instance->AttachLayer(clone, true);
        }
        instance->InitLayers();
    }
    return m_template.Get();
}

KRIntrusivePointer<ParticleSystemInstance> ParticleSystemDef::CreateInstance() {
    return KRIntrusivePointer<ParticleSystemInstance>(ParticleSystemInstance::Clone(GetTemplate()));
}

ParticleSystemLoader::ParticleSystemLoader()
    : KRUResourceLoader(*FindLoadableResourceType(ParticleSystemDef::kResourceType)) {}

void ParticleSystemLoader::CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name,
                                            IKRStream& stream, IKRUResourceFactory& factory,
                                            ResourceDatabase& database,
                                            int32_t /*allocationLabel*/) {
    // Emptied first, so each early return below hands back an empty handle; it is filled only
    // after the layers are read.
    out.Reset();
    // The stream is already the file's: parsing it here reads the file once, where asking for
    // the XML resource of the same name would read it again and keep its parsed document in
    // the cache beside the layers made from it. The layers come out the same either way.
    KRUXMLDocument document;
    if (!document.ParseStream(name.CStr(), stream) || !document.ParseSucceeded()) {
        return;
    }
    ResourceHandle created;
    ResourceFactory::CreateRef(factory, created, name, 0);
    auto* definition = dynamic_cast<ParticleSystemDef*>(created.AsResource());
    if (definition == nullptr) {
        return;
    }
    definition->ReadDocument(document, &database);
    out = created;
}

void RegisterParticleSystemLoader(ResourceDatabase& database) {
    database.RegisterLoader(ParticleSystemDef::kResourceType, new ParticleSystemLoader(),
                            new KRUTemplatedResourceFactory<ParticleSystemDef>());
}

KRIntrusivePointer<ParticleSystemInstance> ParticleSystemCache::Get(const StringToken& name) {
    // Without a database nothing is recorded as missing, as the name itself has not failed.
    if (m_resources == nullptr || IsMissing(name)) {
        return {};
    }
    // Names are UTF-8, as every narrow name the game widens.
    KRUnicodeString wide;
    wide.AssignNarrow(name.CStr());
    ResourceHandle handle;
    RequestResourceRef(*m_resources, handle, UnicodeStringToken(wide), true,
                       ParticleSystemDef::kResourceType);
    auto* definition = dynamic_cast<ParticleSystemDef*>(handle.AsResource());
    if (definition == nullptr) {
        // Only a name that yields no particle-system definition lands here; a definition whose
        // template fails to copy gives null without being recorded.
        m_missing.push_back(name);
        return {};
    }
    return definition->CreateInstance();
}

bool ParticleSystemCache::IsMissing(const StringToken& name) const {
    return std::find(m_missing.begin(), m_missing.end(), name) != m_missing.end();
}
