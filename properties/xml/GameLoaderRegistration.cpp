/*
 * Fills the property loader registry with the loaders for the game's type codes. Constructing
 * m_core registers the core loaders first; the constructor body then adds the rest, unless the
 * core has no map loader. Enum codes go through the enum factory in groups, while other codes get
 * a loader built from the registry, the map loader or one of the services. InteractableLoader
 * works on top of the registry, borrowing the property vector loader for each element it reads.
 */
#include "properties/xml/GameLoaderRegistration.h"

#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyValueConverters.h"
#include "properties/enums/InputKeyConverter.h"
#include "properties/enums/InputModeConverter.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/RuleObjectXml.h"
#include "properties/xml/EnumPropertyXml.h"
#include "properties/xml/GameValueLoaders.h"
#include "properties/xml/ListPropertyXml.h"
#include "properties/xml/PropertyLoaderRegistry.h"
#include "properties/xml/PropertyMapXmlLoader.h"
#include "properties/xml/XMLRefLoader.h"

#include <new>

namespace {

// A name-table loader that keeps its own converter, so that it never outlives the names.
template <class Names>
class OwnNamesLoader final : public IPropertyValueLoader {
public:
    explicit OwnNamesLoader(int32_t code) : m_loader(code, m_names) {}
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override {
        return m_loader.Load(node, context);
    }

private:
    // Must stay declared before m_loader: members are constructed in declaration order, and
    // m_loader's constructor is handed this object.
    Names m_names;
    NameTableEnumLoader m_loader;
};

// Skips null, which is what a failed allocation or an unknown enum code yields, so whatever was
// registered for that code before stays in place.
void AddLoader(PropertyLoaderRegistry& registry, int32_t code, IPropertyValueLoader* loader) {
    if (loader != nullptr) {
        registry.Register(code, loader);
    }
}

} // namespace

KRPropertyValueRef* InteractableLoader::Load(const KRUXMLNode& node, void* context) {
    // Looked up on every load, so a vector loader registered later is picked up.
    IPropertyLoader* vectorLoader = m_registry.FindLoader(KRPropertyType::PropertyVector);
    if (vectorLoader == nullptr) {
        return nullptr;
    }
    KRPropertyValueRef* vector = vectorLoader->Load(node, context);
    KRPropertyValueRef* list = ConvertToInteractable(0, vector);
    // The vector is only an intermediate, released once the conversion has read it; the caller
    // receives just the list.
    KRPropertyValueRef::Delete(vector);
    return list;
}

GameLoaderRegistration::GameLoaderRegistration(const GameLoaderServices& services)
    : m_core(services.core) {
    PropertyMapXmlLoader* mapLoader = m_core.GetMapLoader();
    // Has to come before the registry pointer is dereferenced below, since a missing registry is
    // one of the reasons for a null map loader.
    if (mapLoader == nullptr) {
        return;
    }
    PropertyLoaderRegistry& registry = *services.core.registry;
    auto enums = [&](std::initializer_list<int32_t> codes) {
        for (int32_t code : codes) {
            AddLoader(registry, code, NewEnumPropertyLoader(code));
        }
    };

    enums({40005, 40006, 40002, 40007, 40008});
    AddLoader(registry, KRPropertyType::EntityHandle,
              new (std::nothrow) EntityHandleLoader(services.entities));
    enums({40010});
    AddLoader(registry, KRPropertyType::Interactable,
              new (std::nothrow) InteractableLoader(registry));
    AddLoader(registry, KRPropertyType::EntityOperatorList,
              new (std::nothrow) EntityOperatorListLoader(registry));
    enums({40003});
    AddLoader(registry, KRPropertyType::ListOfFloatLists,
              new (std::nothrow) ListOfFloatListsLoader(registry));
    AddLoader(registry, KRPropertyType::XMLRef,
              new (std::nothrow) XMLRefLoader(services.resources, registry));
    enums({40004, 40019, 40025, 40026, 40020, 40021, 40022, 40040, 40039, 40023, 40041});
    AddLoader(registry, KRPropertyType::Texture,
              new (std::nothrow) TextureValueLoader(services.textures));
    enums({40009, 40011, 40014, 40015});
    AddLoader(registry, KRPropertyType::eBlendSpaceIDList,
              new (std::nothrow) BlendSpaceIDListLoader(registry));
    enums({40016, 40018, 40017, 40012, 40013});
    // Relies on the core registration having added the vector loader already; without one, no
    // body-part table loader is registered. Unlike InteractableLoader, this one is handed the
    // loader found at this moment.
    if (IPropertyLoader* vectorLoader = registry.FindLoader(KRPropertyType::PropertyVector)) {
        AddLoader(registry, KRPropertyType::SATBodyPartTranslationTableSmPtr,
                  new (std::nothrow) BodyPartTableLoader(*vectorLoader));
    }
    enums({40024});
    AddLoader(registry, KRPropertyType::Resource, new (std::nothrow) ResourceNameLoader());
    AddLoader(registry, KRPropertyType::IALButtonEnum,
              new (std::nothrow) OwnNamesLoader<InputKeyConverter>(KRPropertyType::IALButtonEnum));
    enums({40028, 40030, 40031, 40032, 40035, 40036, 40037, 40038});
    // Made by the same factory for the same code as the earlier one, so the replacement reads
    // values identically.
    enums({40039});
    enums({40029, 40042});
    AddLoader(registry, KRPropertyType::InputMode,
              new (std::nothrow) OwnNamesLoader<InputModeConverter>(KRPropertyType::InputMode));
    AddLoader(registry, KRPropertyType::ObjectDispenser,
              new (std::nothrow) ObjectDispenserLoader(*mapLoader, services.dispensers,
                                                       services.dispenserArguments));
    AddLoader(registry, KRPropertyType::ThrowResponse,
              new (std::nothrow) ThrowResponseLoader(*mapLoader, services.throwResponses,
                                                     services.throwResponseContext));
}

// Destroys only m_core; this class keeps no pointers to the loaders it registered.
GameLoaderRegistration::~GameLoaderRegistration() = default;
