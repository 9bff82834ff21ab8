#pragma once

#include "render/particles/ParticleParam.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class KRString;
class KRUXMLElement;
class KeyedCurve;

using KeyedCurveList = std::vector<KeyedCurve*>;

// What emitters, modifiers and renderers share: type ids, "is a" tests for the class family,
// declared parameters and the handle by which elements of one system instance find each other.
class ParticleElement {
public:
    static constexpr uint32_t kNoHandle = 0xFFFFFFFFu;

    virtual ~ParticleElement() = default;

    virtual int32_t GetTypeId() const = 0;
    virtual bool IsA(int32_t typeId) const = 0;
    // Empties decls and appends this class's declarations, a base class's first.
    virtual bool DeclareParams(ParticleParamDeclList& decls);
    virtual bool ReadXml(const KRUXMLElement& element);
    virtual bool WriteXml(KRUXMLElement& element);
    // The curves the element owns, in a fixed order (emitters only).
    virtual void CollectCurves(KeyedCurveList& curves);
    // What the factory was given when it made this element (a renderer's resource context);
    // a clone is made with the same.
    virtual void* GetCreationContext() const { return nullptr; }

    uint32_t GetHandle() const { return m_handle; }
    void SetHandle(uint32_t handle) { m_handle = handle; }

private:
    uint32_t m_handle = kNoHandle;
};

// Makes the elements of one registered class; abstract entries make nothing.
class ParticleElementFactory {
public:
    using CreateFunction = ParticleElement* (*)(void* context, void* factoryData);

    ParticleElementFactory(const char* name, int32_t typeId, CreateFunction create,
                           void* factoryData = nullptr)
        : m_name(name), m_typeId(typeId), m_create(create), m_factoryData(factoryData) {}

    const char* GetName() const { return m_name; }
    int32_t GetTypeId() const { return m_typeId; }
    // Null for an abstract entry. context is what renderers load their material through.
    ParticleElement* Create(void* context) const {
        return m_create != nullptr ? m_create(context, m_factoryData) : nullptr;
    }
    // What the factory hands to every element it creates (the water surface of the wake
    // classes).
    void SetFactoryData(void* data) { m_factoryData = data; }
    void* GetFactoryData() const { return m_factoryData; }

private:
    const char* m_name;
    int32_t m_typeId;
    CreateFunction m_create;
    void* m_factoryData;
};

template <typename Element>
ParticleElement* CreateParticleElement(void* /*context*/, void* /*factoryData*/) {
    return new Element();
}

// One kind's factories by type id. The same class serves emitters, modifiers and renderers.
class ParticleElementRegistry {
public:
    ParticleElementRegistry() = default;
    ParticleElementRegistry(const ParticleElementRegistry&) = delete;
    ParticleElementRegistry& operator=(const ParticleElementRegistry&) = delete;
    ~ParticleElementRegistry() { Teardown(); }

    // Takes ownership; a factory of an id already present replaces it.
    void Register(std::unique_ptr<ParticleElementFactory> factory);
    void Register(const char* name, int32_t typeId, ParticleElementFactory::CreateFunction create);

    // Letter case ignored; -1 for an empty or unknown name.
    int32_t FindIdByName(const KRString& name) const;
    ParticleElementFactory* FindFactory(int32_t typeId) const;
    // From "type" (or, without it, "name") and "handle"; null for no element, an unknown class
    // or an abstract entry. context goes to the factory (renderers).
    ParticleElement* CreateFromXml(const KRUXMLElement* element, void* context = nullptr) const;
    // Same class, settings, handle and curves; null when the class is not registered.
    ParticleElement* Clone(ParticleElement& source) const;
    void Teardown();

    size_t FactoryCount() const { return m_factories.size(); }

private:
    std::map<int32_t, std::unique_ptr<ParticleElementFactory>> m_factories;
};

using ParticleEmitterRegistry = ParticleElementRegistry;
using ParticleModifierRegistry = ParticleElementRegistry;
using ParticleRendererRegistry = ParticleElementRegistry;
