#pragma once

// Header only, for code that links the message library as well as this one (the resource
// system, the bootstrap): the message library sits above the property library, so the
// property-map messages reach the map loader through this bridge and never the other way.

#include "core/xml/KRUXMLElement.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyMapFactory.h"
#include "properties/xml/IMessageTypeNames.h"
#include "properties/xml/PropertyMapXmlLoader.h"

// Given to the core loader registration as its publisher: installs itself as the
// property-map messages' XML reader while a map loader exists.
class PropertyMapXmlReaderBridge final : public IPropertyMapLoaderPublisher,
                                         public IPropertyMapXmlReader {
public:
    PropertyMapXmlReaderBridge() = default;
    ~PropertyMapXmlReaderBridge() override { PublishMapLoader(nullptr); }

    PropertyMapXmlReaderBridge(const PropertyMapXmlReaderBridge&) = delete;
    PropertyMapXmlReaderBridge& operator=(const PropertyMapXmlReaderBridge&) = delete;

    void PublishMapLoader(PropertyMapXmlLoader* loader) override {
        m_loader = loader;
        if (loader != nullptr) {
            SetPropertyMapXmlReader(this);
        } else if (GetPropertyMapXmlReader() == this) {
            SetPropertyMapXmlReader(nullptr);
        }
    }

    KRPropertyMap* ReadPropertyMap(const KRUXMLElement& element) override {
        if (m_loader == nullptr) {
            return nullptr;
        }
        KRPropertyMap* map = m_factory.CreateWithPropertyMapName(0);
        if (map != nullptr) {
            m_loader->LoadInto(*map, element, nullptr);
        }
        return map;
    }

private:
    PropertyMapXmlLoader* m_loader = nullptr;
    PropertyMapFactory m_factory;
};

// The message type registry as the "MessageTypeID" loader and saver ask it.
class MessageTypeRegistryNames final : public IMessageTypeNames {
public:
    explicit MessageTypeRegistryNames(const KRMessageTypeRegistry& registry)
        : m_registry(registry) {}

    int32_t FindIdByName(const StringToken& name) const override {
        return m_registry.FindIdByName(name);
    }
    const StringToken& FindNameById(int32_t id) const override {
        return m_registry.FindNameById(id);
    }

private:
    const KRMessageTypeRegistry& m_registry;
};
