/*
 * Loads, saves and copies particle elements through the lists of parameters and curves they
 * declare about themselves, so a subclass describes its members once for all three uses. The
 * registry maps type ids to factories and builds an element from XML or from another element.
 * Elements come back as raw pointers that the caller owns; the factories belong to the registry.
 */
#include "render/particles/ParticleElement.h"

#include "core/strings/KRString.h"
#include "core/xml/KRUXMLElement.h"
#include "render/particles/KeyedCurve.h"

#include <strings.h>

bool ParticleElement::DeclareParams(ParticleParamDeclList& decls) {
    // An override calls its base first; calling it after its own additions would throw them away.
    decls.Clear();
    return true;
}

// The declarations hold pointers to the element's own members, so reading through the list fills
// the element.
bool ParticleElement::ReadXml(const KRUXMLElement& element) {
    ParticleParamDeclList decls;
    DeclareParams(decls);
    ReadParams(decls, element);
    KeyedCurveList curves;
    CollectCurves(curves);
    ReadCurves(curves, element);
    return true;
}

bool ParticleElement::WriteXml(KRUXMLElement& element) {
    ParticleParamDeclList decls;
    DeclareParams(decls);
    WriteParams(decls, element);
    KeyedCurveList curves;
    CollectCurves(curves);
    WriteCurves(curves, element);
    return true;
}

void ParticleElement::CollectCurves(KeyedCurveList& curves) {
    curves.clear();
}

void ParticleElementRegistry::Register(std::unique_ptr<ParticleElementFactory> factory) {
    if (factory == nullptr) {
        return;
    }
    // Read before the move below, which leaves factory empty.
    const int32_t id = factory->GetTypeId();
    m_factories[id] = std::move(factory);
}

void ParticleElementRegistry::Register(const char* name, int32_t typeId,
                                       ParticleElementFactory::CreateFunction create) {
    Register(std::make_unique<ParticleElementFactory>(name, typeId, create));
}

int32_t ParticleElementRegistry::FindIdByName(const KRString& name) const {
    if (name.IsEmpty()) {
        return -1;
    }
    // The map runs in id order, so of two equal names the one with the lower id is found.
    for (const auto& [id, factory] : m_factories) {
        if (strcasecmp(factory->GetName(), name.CStr()) == 0) {
            return id;
        }
    }
    return -1;
}

ParticleElementFactory* ParticleElementRegistry::FindFactory(int32_t typeId) const {
    const auto found = m_factories.find(typeId);
    return found != m_factories.end() ? found->second.get() : nullptr;
}

ParticleElement* ParticleElementRegistry::CreateFromXml(const KRUXMLElement* element,
                                                        void* context) const {
    if (element == nullptr) {
        return nullptr;
    }
    int32_t id = element->IntAttribute(StringToken("type"), -1);
    // The name is consulted only when the type is absent or -1: an unregistered type gives null
    // even if the name is known.
    if (id == -1) {
        id = FindIdByName(element->StringAttribute(StringToken("name"), KRString()));
        if (id == -1) {
            return nullptr;
        }
    }
    const ParticleElementFactory* factory = FindFactory(id);
    if (factory == nullptr) {
        return nullptr;
    }
    ParticleElement* created = factory->Create(context);
    if (created == nullptr) {
        return nullptr;
    }
    created->SetHandle(
        element->UnsignedAttribute(StringToken("handle"), ParticleElement::kNoHandle));
    created->ReadXml(*element);
    return created;
}

ParticleElement* ParticleElementRegistry::Clone(ParticleElement& source) const {
    const ParticleElementFactory* factory = FindFactory(source.GetTypeId());
    if (factory == nullptr) {
        return nullptr;
    }
    ParticleElement* copy = factory->Create(source.GetCreationContext());
    if (copy == nullptr) {
        return nullptr;
    }
    // Each list points into its own element, so values pass from one object to the other. The copy
    // is a fresh object: beyond the handle, state that is in neither parameters nor curves is not
    // carried over.
    ParticleParamDeclList to;
    ParticleParamDeclList from;
    copy->DeclareParams(to);
    source.DeclareParams(from);
    copy->SetHandle(source.GetHandle());
    CopyParams(to, from);
    KeyedCurveList toCurves;
    KeyedCurveList fromCurves;
    copy->CollectCurves(toCurves);
    source.CollectCurves(fromCurves);
    CopyCurves(toCurves, fromCurves);
    return copy;
}

void ParticleElementRegistry::Teardown() {
    m_factories.clear();
}
