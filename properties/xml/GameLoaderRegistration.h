#pragma once

#include "properties/rules/IObjectDispenser.h"
#include "properties/xml/CorePropertyRegistrations.h"
#include "properties/xml/IPropertyLoader.h"

#include <memory>

class IEntityResolver;
class IResourceRequester;
class IThrowResponseFactory;
class ITextureRequester;
class PropertyLoaderRegistry;

// What the game's loader registration is given besides the core registration's services.
// Nothing is owned; a missing service leaves its loaders answering nothing (or, for a
// dispenser or throw response, a value holding null).
struct GameLoaderServices {
    CoreLoaderServices core;
    // "XMLRef" files and "Texture" requests.
    IResourceRequester* resources = nullptr;
    ITextureRequester* textures = nullptr;
    // Where loaded entity handles find their entities.
    IEntityResolver* entities = nullptr;
    IObjectDispenserFactory* dispensers = nullptr;
    ObjectDispenserArguments dispenserArguments;
    IThrowResponseFactory* throwResponses = nullptr;
    void* throwResponseContext = nullptr;
};

// Registers the core loaders (through the core registration it holds), then the game's own
// in their fixed order: the enum types by name, entity handles, interactables, entity
// operator lists, lists, "XMLRef", textures, body-part tables, resources, button and
// input-mode names, object dispensers and throw responses. "eDataSource" (40039) is
// registered twice; the second loader replaces the first.
class GameLoaderRegistration {
public:
    explicit GameLoaderRegistration(const GameLoaderServices& services);
    ~GameLoaderRegistration();

    GameLoaderRegistration(const GameLoaderRegistration&) = delete;
    GameLoaderRegistration& operator=(const GameLoaderRegistration&) = delete;

    // Null when the services lacked the registry or the map factory (nothing was registered).
    PropertyMapXmlLoader* GetMapLoader() const { return m_core.GetMapLoader(); }

private:
    CoreLoaderRegistration m_core;
};

// 30003 "Interactable": the element read as a property vector of response maps, then made
// an interactable list.
class InteractableLoader final : public IPropertyValueLoader {
public:
    explicit InteractableLoader(PropertyLoaderRegistry& registry) : m_registry(registry) {}
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;

private:
    PropertyLoaderRegistry& m_registry;
};
