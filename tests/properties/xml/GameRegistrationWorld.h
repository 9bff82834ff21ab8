#pragma once

#include "RoundTripDoubles.h"
#include "XmlLoadSupport.h"

#include "core/xml/KRUXMLElement.h"
#include "properties/xml/GameLoaderRegistration.h"
#include "properties/xml/GameSaverRegistration.h"
#include "properties/xml/PropertyMapXmlSaver.h"

#include <memory>
#include <string>

// The game's loading and saving sides as start-up builds them, over in-memory files.
struct GameXmlWorld {
    GameXmlWorld() : registry(&sink, nullptr), saver(&schema, nullptr, nullptr, &sink) {
        GameLoaderServices services;
        services.core.registry = &registry;
        services.core.mapFactory = &factory;
        services.core.messageTypes = &messages;
        services.resources = &resources;
        loaders = std::make_unique<GameLoaderRegistration>(services);
        GameSaverServices saving;
        saving.savers = &saver;
        saving.mapSaver = &saver;
        saving.messageTypes = &messages;
        savers = std::make_unique<GameSaverRegistration>(saving);
    }

    // The root element's children loaded into a new map.
    KRIntrusivePointer<IKRPropertyContainer> Load(const std::string& text) {
        return LoadMapText(document, *loaders->GetMapLoader(), text);
    }

    // The map's entries written under a "Root" element, printed.
    std::string Save(IKRPropertyContainer& map) { return SaveMapText(saver, map); }

    // One value written as a property element, printed ("" when nothing was written).
    std::string SaveValue(const char* name, int32_t code, const KRPropertyValue& value) {
        std::unique_ptr<KRUXMLNode> node(
            saver.SaveProperty(StringToken(name), code, value, KRUnicodeString()));
        if (node == nullptr) {
            return "";
        }
        KRString text;
        node->Print(text, 0);
        return text.CStr() != nullptr ? text.CStr() : "";
    }

    FixedKeyTypes schema;
    RecordingErrorSink sink;
    PingMessageNames messages;
    MemoryResources resources;
    PropertyMapFactory factory;
    PropertyLoaderRegistry registry;
    std::unique_ptr<GameLoaderRegistration> loaders;
    PropertyMapXmlSaver saver;
    std::unique_ptr<GameSaverRegistration> savers;
    KRUXMLDocument document;
};
