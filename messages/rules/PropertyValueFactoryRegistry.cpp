/*
 * Fills a converter registry so that plain values can be turned into typed ones. Register adds the
 * enum converters first, then simple function converters, then one map and one vector converter
 * that later entries share. Most entries after those are chains: a value goes through one of the
 * two shared converters, and the result is handed to a second converter, such as MessageConverter,
 * which has the message factory build a message from the map. The shared converters must therefore
 * be registered before the chains are made and must outlive them.
 */
#include "messages/rules/PropertyValueFactoryRegistry.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/MessageTypeIdConverter.h"
#include "messages/rules/MessageSenders.h"
#include "properties/InteractionResponseList.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyValueConverters.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/enums/EnumValueConverter.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/enums/ValueConverterRegistry.h"
#include "properties/rules/RuleObjectConverters.h"
#include "properties/util/ValueConverters.h"
#include "properties/xml/PropCopier.h"

#include <new>

namespace {

// 40034 "InputMode": the input mode the converter gives the name, as an int value.
class InputModeValueConverter final : public IPropertyValueConverter {
public:
    // The names are kept by reference, so the table has to outlive this converter.
    explicit InputModeValueConverter(const InputModeConverter& names) : m_names(names) {}
    KRPropertyValueRef* Convert(int32_t /*sourceKind*/, const KRPropertyValueRef* source) override {
        // A null source and a source holding something other than a string both end as null text,
        // and so as a null result.
        const auto* text = source != nullptr
                               ? dynamic_cast<const StringPropertyValue*>(source->GetValue())
                               : nullptr;
        if (text == nullptr) {
            return nullptr;
        }
        const int32_t mode = m_names.GetValue(StringToken(text->Payload()));
        return KRPropertyValueRef::Make(new (std::nothrow) IntPropertyValue(mode));
    }

private:
    const InputModeConverter& m_names;
};

} // namespace

KRPropertyValueRef* MessageConverter::Convert(int32_t /*sourceKind*/,
                                              const KRPropertyValueRef* source) {
    const auto* held =
        source != nullptr ? dynamic_cast<const MapPropertyValue*>(source->GetValue()) : nullptr;
    // A map value can itself hold no map, which is treated like having no map value at all.
    IKRPropertyContainer* container = held != nullptr ? held->Get() : nullptr;
    if (container == nullptr || m_factory == nullptr) {
        return nullptr;
    }
    // A description with archetypes arrives layered; the message reads its own entries.
    const KRPropertyMap* map = dynamic_cast<const KRPropertyMap*>(container);
    if (map == nullptr) {
        if (const auto* layered = dynamic_cast<const LayeredPropertyMap*>(container)) {
            map = layered->GetOwnMap();
        }
    }
    // Null here means a container of some other kind, or a layered one whose own map is null.
    if (map == nullptr) {
        return nullptr;
    }
    // The local pointer keeps the message alive while a value is made of it, and drops its
    // reference when the function returns.
    KRIntrusivePointer<KRMessage> message(m_factory->CreateFromPropertyMap(*map));
    if (!message) {
        return nullptr;
    }
    return MakeMessageValue(message.Get());
}

bool PropertyValueFactoryRegistry::Register(ValueConverterRegistry& registry,
                                            const ConverterKeyLookup& lookup,
                                            IResourceRequester* resources,
                                            ITextureRequester* textures) {
    const PropertyValueFactoryServices& s = m_services;
    // Starts from the result of the enum converters and can only turn false afterwards. One
    // failure thus shows in the return value while the other entries are still tried, apart from
    // the two early returns below.
    bool complete = RegisterEnumValueConverters(registry);
    // Takes over the converter: after a successful Register it is the registry's, otherwise it is
    // deleted here. A null converter, the result of a failed allocation, counts as a failure as
    // well.
    auto add = [&](int32_t code, IPropertyValueConverter* converter) {
        if (converter == nullptr || !registry.Register(code, converter)) {
            delete converter;
            complete = false;
        }
    };
    auto function = [](PropertyValueConvertFunction f) {
        return new (std::nothrow) FunctionConverter(f);
    };

    // Each code gets a FunctionConverter of its own although all of them call ConvertByClone. A
    // shared one, refused for one code, would be deleted while still registered under another.
    for (int32_t code : kClonedBasicTypeCodes) {
        add(code, function(ConvertByClone));
    }
    add(KRPropertyType::PropertyKey, function(ConvertToPropertyKey));
    add(KRPropertyType::Identifier, function(ConvertToIdentifier));
    add(KRPropertyType::MessageTypeID, function(ConvertToMessageTypeId));
    add(KRPropertyType::InputMode, new (std::nothrow) InputModeValueConverter(m_inputModes));

    // The map converter is registered first: every chain below borrows it.
    auto* maps = new (std::nothrow) MapConverter(lookup, resources);
    add(KRPropertyType::PropertyMap, maps);
    // If the registry holds something else under this code, add has already deleted maps, and
    // every chain built on it would keep a dangling pointer. Filling stops here for that reason.
    if (registry.Find(KRPropertyType::PropertyMap) != maps) {
        return false;
    }
    // A separate MapConverter, because add deletes whatever is refused and maps must survive a
    // refusal of this code.
    add(KRPropertyType::XMLRef, new (std::nothrow) MapConverter(lookup, resources));
    auto* vectors = new (std::nothrow) VectorConverter(registry);
    add(KRPropertyType::PropertyVector, vectors);
    // The same guard as for maps, since the chains for Interactable and PropCopier borrow this
    // pointer.
    if (registry.Find(KRPropertyType::PropertyVector) != vectors) {
        return false;
    }
    add(KRPropertyType::PropertyPair, new (std::nothrow) PairConverter(registry));
    add(KRPropertyType::Texture, new (std::nothrow) TextureConverter(textures));
    add(KRPropertyType::Resource, function(ConvertToResource));
    add(KRPropertyType::eTextureStream,
        new (std::nothrow) TextureStreamConverter(s.textureStreams));

    // A null second gives a null chain, which add records as a failure. When the chain cannot be
    // allocated, second is deleted here because nothing else holds it, while first is left alone
    // because it belongs to the registry.
    auto chain = [](IPropertyValueConverter* first, IPropertyValueConverter* second) {
        if (second == nullptr) {
            return static_cast<ChainConverter*>(nullptr);
        }
        auto* made = new (std::nothrow) ChainConverter(first, second);
        if (made == nullptr) {
            delete second;
        }
        return made;
    };
    add(KRPropertyType::SATBodyPartTranslationTableSmPtr,
        new (std::nothrow) BodyPartTableConverter(new (std::nothrow) VectorConverter(registry)));
    // These two chains start from a vector; the chains further down start from a map.
    add(KRPropertyType::Interactable, chain(vectors, function(ConvertToInteractable)));
    add(KRPropertyType::PropCopier, chain(vectors, function(ConvertToPropCopier)));
    add(KRPropertyType::PropertyMapOperator,
        new (std::nothrow) OperatorDispatchConverter(registry));
    add(KRPropertyType::ThrowResponse, chain(maps, new (std::nothrow) ThrowResponseConverter(
                                                       s.throwResponses, s.throwResponseContext)));
    add(KRPropertyType::ObjectDispenser,
        chain(maps, new (std::nothrow) ObjectDispenserConverter(s.dispensers, s.messageManager,
                                                                s.random, s.dispenserFirstArgument,
                                                                s.dispenserSecondArgument)));
    // The code goes to the converter as well as to the registry, so one class serves all three
    // codes and can tell them apart.
    for (int32_t code : {KRPropertyType::PropertyMapOperatorList,
                         KRPropertyType::PropertyMapOperatorRandom, KRPropertyType::StateCycler}) {
        add(code,
            chain(maps, new (std::nothrow) OperatorListConverter(code, s.random, s.cyclerIds)));
    }
    for (int32_t code : {KRPropertyType::MessageSender, KRPropertyType::TargetedMessageSender}) {
        add(code, chain(maps, new (std::nothrow) MessageSenderConverter(code, s.messageManager)));
    }
    add(KRPropertyType::PropertyMapOperatorPredicate,
        chain(maps, new (std::nothrow) PredicatedOperatorConverter(s.predicates)));
    for (int32_t code : {KRPropertyType::PropertyMapMessageSender,
                         KRPropertyType::TargetedPropertyMapMessageSender}) {
        add(code,
            chain(maps, new (std::nothrow) MapMessageSenderConverter(code, s.messageManager)));
    }
    for (int32_t code : {KRPropertyType::PropertySetter, KRPropertyType::PropertyMapOperatorApplier,
                         KRPropertyType::CountChangedOperator}) {
        add(code, chain(maps, new (std::nothrow) RuleOperatorValueMaker(code, s.operators)));
    }
    // MessageConverter accepts only a source holding a map value, which the maps stage ahead of it
    // supplies.
    add(KRPropertyType::Message,
        chain(maps, new (std::nothrow) MessageConverter(s.messageFactory)));
    return complete;
}
