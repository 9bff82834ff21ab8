/*
 * Fills the saver registry with the savers for the game's type codes, after a core registration
 * has added its own. Savers that produce child elements share the registry's element writer, and
 * those for object dispensers and throw responses share the map saver from the services. Both are
 * passed by reference, so they must stay valid for as long as the savers are used. The enum codes
 * are the same set the loader registration covers, so a new code belongs in both.
 */
#include "properties/xml/GameSaverRegistration.h"

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/InteractionResponseList.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/enums/InputKeyConverter.h"
#include "properties/enums/InputModeConverter.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/RuleObjectXml.h"
#include "properties/xml/CoreValueSavers.h"
#include "properties/xml/EnumPropertyXml.h"
#include "properties/xml/GameValueLoaders.h"
#include "properties/xml/ListPropertyXml.h"

#include <initializer_list>
#include <new>
#include <typeinfo>

namespace {

// A name-table saver that keeps its own converter.
template <class Names>
class OwnNamesSaver final : public IPropertyValueSaver {
public:
    OwnNamesSaver() : m_saver(m_names) {}
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override {
        m_saver.Save(value, element);
    }
    bool CanSave(const KRPropertyValue& value) const override { return m_saver.CanSave(value); }

private:
    // Declared ahead of m_saver because m_saver's constructor takes it; reversing the two would
    // hand over an object not yet constructed.
    Names m_names;
    NameTableEnumSaver m_saver;
};

// A null saver is dropped without a report, so a code whose saver could not be made simply gains
// none here.
void AddSaver(IPropertySaverRegistry& savers, int32_t code, IPropertyValueSaver* saver) {
    if (saver != nullptr) {
        savers.RegisterSaver(code, saver);
    }
}

} // namespace

void InteractableSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    // Compares the exact dynamic type, so even a derived class is turned away; the static_cast
    // below depends on this test.
    if (typeid(value) != typeid(InteractablePropertyValue)) {
        return;
    }
    const InteractionResponseList* list =
        static_cast<const InteractablePropertyValue&>(value).Get();
    // A null list leaves the element without children, just as an empty list does.
    if (list == nullptr) {
        return;
    }
    static const StringToken kResponse("response");
    const KRUnicodeString noFile;
    for (const InteractionResponse& entry : list->GetEntries()) {
        // The wrapper lets the writer treat the entry's description as an ordinary property map;
        // it lasts for one iteration only.
        const MapPropertyValue response(entry.description.Get());
        // An entry the writer returns null for is left out, and the remaining entries still follow
        // in list order.
        if (KRUXMLNode* child =
                m_writer.WriteProperty(kResponse, KRPropertyType::PropertyMap, response, noFile)) {
            element.LinkEndChild(child);
        }
    }
}

GameSaverRegistration::GameSaverRegistration(const GameSaverServices& services) {
    // Without a registry or a map saver nothing is registered, not even the core savers, and
    // m_registered is not set.
    if (services.savers == nullptr || services.mapSaver == nullptr) {
        return;
    }
    IPropertySaverRegistry& savers = *services.savers;
    // A local that ends with this constructor, so the savers it registers cannot depend on it
    // staying alive.
    CorePropertySaverRegistration core(savers, services.messageTypes, services.operators);
    IPropertyElementWriter& writer = savers.GetElementWriter();
    IPropertyValueSaver& mapSaver = *services.mapSaver;
    auto enums = [&](std::initializer_list<int32_t> codes) {
        for (int32_t code : codes) {
            AddSaver(savers, code, NewEnumPropertySaver(code));
        }
    };

    enums({40005, 40007, 40008, 40006, 40002});
    AddSaver(savers, KRPropertyType::EntityOperatorList,
             new (std::nothrow) EntityOperatorListSaver(writer));
    AddSaver(savers, KRPropertyType::Interactable, new (std::nothrow) InteractableSaver(writer));
    AddSaver(savers, KRPropertyType::EntityHandle,
             MakeScalarValueSaver(KRPropertyType::EntityHandle));
    enums({40003, 40010});
    AddSaver(savers, KRPropertyType::ListOfFloatLists,
             new (std::nothrow) ListOfFloatListsSaver(writer));
    AddSaver(savers, KRPropertyType::Texture, new (std::nothrow) TextureValueSaver());
    enums({40004, 40019, 40020, 40021, 40022, 40040, 40039, 40023, 40041, 40009, 40011, 40014,
           40015});
    AddSaver(savers, KRPropertyType::eBlendSpaceIDList,
             new (std::nothrow) BlendSpaceIDListSaver(writer));
    enums({40016, 40018, 40017, 40012, 40013});
    AddSaver(savers, KRPropertyType::SATBodyPartTranslationTableSmPtr,
             new (std::nothrow) BodyPartTableSaver(writer));
    enums({40031, 40032, 40035, 40036, 40037, 40038, 40042, 40024});
    AddSaver(savers, KRPropertyType::Resource, new (std::nothrow) ResourceNameSaver());
    // No type code is passed to the saver itself; the converter type alone selects the names, so
    // it must suit the code registered beside it.
    AddSaver(savers, KRPropertyType::InputMode,
             new (std::nothrow) OwnNamesSaver<InputModeConverter>());
    AddSaver(savers, KRPropertyType::IALButtonEnum,
             new (std::nothrow) OwnNamesSaver<InputKeyConverter>());
    enums({40030});
    AddSaver(savers, KRPropertyType::ObjectDispenser,
             new (std::nothrow) ObjectDispenserSaver(mapSaver));
    AddSaver(savers, KRPropertyType::ThrowResponse,
             new (std::nothrow) ThrowResponseSaver(mapSaver));
    // This saver answers true from WritesCData, so its content is produced by SaveBytes and not as
    // an element form.
    AddSaver(savers, KRPropertyType::eTextureStream,
             new (std::nothrow) CDataValueSaver(KRPropertyType::eTextureStream));
    // Loaded enum properties whose savers were missing, so that saving kept nothing of them.
    enums({40025, 40026, 40028, 40029});
    // Reached only when the required services were present. It does not prove that every saver
    // exists, since AddSaver skips null ones.
    m_registered = true;
}

GameSaverRegistration::~GameSaverRegistration() = default;

// Uses the same exact type test as Save, so an accepted value always gets past Save's first check.
// A value holding a null list is accepted too.
bool InteractableSaver::CanSave(const KRPropertyValue& value) const {
    return typeid(value) == typeid(InteractablePropertyValue);
}
