/*
 * Converts property values into new holders, picking the converter by type code: a map entry's
 * code comes from the schema by its key, a vector element or pair half brings its own. Containers
 * convert their parts through further converters, so nesting recurses, and ConversionInProgress
 * cuts it where a container holds itself. A null result means nothing was made; maps and vectors
 * then drop the part. MapConverter also layers the new map over its archetypes, while the plain
 * forms set up by RegisterPlainFormConverters leave archetypes alone and turn identifiers,
 * resources and perception info types into strings.
 */
#include "properties/util/ValueConverters.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"
#include "properties/PropertyVisitors.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/enums/ValueConverterRegistry.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/xml/ArchetypeResolver.h"
#include "properties/xml/GameValueLoaders.h"
#include "properties/xml/TextureStreamCodec.h"

#include <cstring>
#include <new>
#include <vector>

// Codes whose values the plain-form registry merely clones. Keep the 13 in step with the list:
// with a code removed and the size unchanged, the array would end in a zero, and code 0 would be
// registered twice.
const int32_t kClonedBasicTypeCodes[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 20, 21};

namespace {

// Like the two keys below, built on the first call, so it does not depend on the order in which
// static objects of other files are set up.
const StringToken& ArchetypeKey() {
    static const StringToken token("Archetype");
    return token;
}

const StringToken& ArchetypeListKey() {
    static const StringToken token("ArchetypeList");
    return token;
}

const StringToken& PropertyTypeKey() {
    static const StringToken token("PropertyType");
    return token;
}

template <class V>
const V* HeldAs(const KRPropertyValueRef* holder) {
    // Goes by the value's class, not by a type code. Null covers three cases alike: no holder, a
    // holder without a value, and a value of another class.
    return holder != nullptr ? dynamic_cast<const V*>(holder->GetValue()) : nullptr;
}

// The containers whose conversion is under way on this thread. A map, vector or pair that holds
// itself, directly or through others, would be converted without end; where it comes round
// again it is left out, as an entry that converts to nothing is.
class ConversionInProgress {
public:
    // For a map A holding a vector V that holds A again, the open list is A, V when A comes round;
    // it is found there, nothing is pushed, and Entered answers false. Only containers still open
    // count: a vector listing the same map twice side by side converts it twice, into two separate
    // maps.
    explicit ConversionInProgress(const void* container) : m_container(container) {
        for (const void* open : Open()) {
            if (open == container) {
                m_container = nullptr;
                return;
            }
        }
        Open().push_back(container);
    }
    ~ConversionInProgress() {
        // Popping the last entry is right only because guards are local objects, destroyed in the
        // reverse order of their making. A guard that did not enter pushed nothing and so must pop
        // nothing.
        if (m_container != nullptr) {
            Open().pop_back();
        }
    }
    // A copied guard would pop a second time and remove the entry of a container still being
    // converted.
    ConversionInProgress(const ConversionInProgress&) = delete;
    ConversionInProgress& operator=(const ConversionInProgress&) = delete;

    // False when the container is already being converted further up.
    bool Entered() const { return m_container != nullptr; }

private:
    static std::vector<const void*>& Open() {
        // One list per thread, so two threads converting the same container do not take each
        // other's work for a cycle.
        thread_local std::vector<const void*> open;
        return open;
    }
    const void* m_container;
};

IKRPropertyContainer* SourceMap(const KRPropertyValueRef* source) {
    const auto* map = HeldAs<MapPropertyValue>(source);
    return map != nullptr ? map->Get() : nullptr;
}

// Converts each entry by its key's converter into the destination map.
class EntryConverter final : public IKRPropertyVisitor {
public:
    EntryConverter(const ConverterKeyLookup& lookup, int32_t kind, KRPropertyMap& out)
        : m_lookup(lookup), m_kind(kind), m_out(out) {}

    void Visit(const StringToken& key, int32_t /*typeCode*/, KRPropertyValueRef* holder) override {
        // The key alone picks the converter; the type code handed over is ignored. A key without a
        // converter is dropped from the new map, as is an entry whose conversion gives null.
        IPropertyValueConverter* converter = m_lookup.Find(key);
        if (converter == nullptr) {
            return;
        }
        if (KRPropertyValueRef* result = converter->Convert(m_kind, holder)) {
            m_out.Set(key, result);
        }
    }

private:
    const ConverterKeyLookup& m_lookup;
    int32_t m_kind;
    KRPropertyMap& m_out;
};

// A new map (one reference) of the source's entries converted through the lookup; null when
// the source holds no container.
KRIntrusivePointer<KRPropertyMap> ConvertEntries(const ConverterKeyLookup& lookup, int32_t kind,
                                                 const KRPropertyValueRef* source, bool reserve) {
    IKRPropertyContainer* container = SourceMap(source);
    // The cast of a null container is null as well, so this one test covers a source that is no
    // map, an empty map value and a container that cannot be walked.
    auto* visitable = dynamic_cast<IKRPropertyVisitable*>(container);
    if (visitable == nullptr) {
        return KRIntrusivePointer<KRPropertyMap>();
    }
    // The cast to void yields the address of the whole object, so the same container reached
    // through another base class is still recognised as the same.
    const ConversionInProgress entry(dynamic_cast<const void*>(container));
    if (!entry.Entered()) {
        return KRIntrusivePointer<KRPropertyMap>();
    }
    KRIntrusivePointer<KRPropertyMap> out(new KRPropertyMap());
    if (!out) {
        return out;
    }
    if (reserve) {
        // Sizes for the source's count, though dropped entries can leave the new map smaller.
        out->Reserve(container->Count());
    }
    EntryConverter visitor(lookup, kind, *out);
    visitable->VisitEntries(visitor);
    return out;
}

void AddArchetype(LayeredPropertyMap& layered, IResourceRequester* resources,
                  const KRUnicodeString& name) {
    if (resources == nullptr) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> parent =
        resources->RequestPropertyMap(UnicodeStringToken(name), kResourceLoadSynchronous);
    // A name that yields no map adds no parent and stops nothing; the remaining archetypes are
    // still tried.
    if (parent) {
        layered.AddParent(parent.Get());
    }
}

// The archetype name a holder's value holds; false for values that hold no name.
bool ArchetypeName(const KRPropertyValueRef* holder, KRUnicodeString& out) {
    return ArchetypeNameOfValue(holder != nullptr ? holder->GetValue() : nullptr, out);
}

// The new map itself, or a layered map over it with its archetypes as parents.
KRIntrusivePointer<IKRPropertyContainer> WithArchetypes(KRPropertyMap& map,
                                                        IResourceRequester* resources) {
    KRUnicodeString single;
    // The keys are looked up in the converted map, not in the source, so an archetype counts only
    // if the lookup had a converter for its key and that converter made a value.
    const bool hasSingle = ArchetypeName(map.Get(ArchetypeKey()), single);
    const auto* listValue = HeldAs<VectorPropertyValue>(map.Get(ArchetypeListKey()));
    KRPropertyVector* list = listValue != nullptr ? listValue->Get() : nullptr;
    // The list's presence decides, not its content: an empty list still leads to a layered map,
    // one without parents.
    if (!hasSingle && list == nullptr) {
        return KRIntrusivePointer<IKRPropertyContainer>(&map);
    }
    KRIntrusivePointer<LayeredPropertyMap> layered(
        new (std::nothrow) LayeredPropertyMap(UnicodeStringToken(), &map));
    if (!layered) {
        // Without memory for the layers the converted entries are still answered, just without
        // their archetypes.
        return KRIntrusivePointer<IKRPropertyContainer>(&map);
    }
    // The single archetype goes in before the listed ones: with Archetype A and the list B, C, the
    // parents are added in the order A, B, C.
    if (hasSingle) {
        AddArchetype(*layered, resources, single);
    }
    if (list != nullptr) {
        // With one parent in place and two names listed this reserves 1 + 2 = 3. It is an upper
        // bound, since elements without a name and names without a map add nothing.
        layered->ReserveParents(layered->GetParentCount() + list->Count());
        KRUnicodeString name;
        for (const KRPropertyVectorElement* it = list->Begin(); it != list->End(); ++it) {
            if (ArchetypeName(it->holder, name)) {
                AddArchetype(*layered, resources, name);
            }
        }
    }
    return KRIntrusivePointer<IKRPropertyContainer>(layered.Get());
}

// Holder of a new vector (one reference) of the source's elements, each converted by the
// registry's converter of its type code.
KRPropertyValueRef* ConvertElements(const ValueConverterRegistry& registry, int32_t kind,
                                    const KRPropertyValueRef* source) {
    const auto* vectorValue = HeldAs<VectorPropertyValue>(source);
    if (vectorValue == nullptr || vectorValue->Get() == nullptr) {
        return nullptr;
    }
    const KRPropertyVector& from = *vectorValue->Get();
    // The guard has to stand before the loop, because the element converters may lead back to this
    // same vector.
    const ConversionInProgress entry(&from);
    if (!entry.Entered()) {
        return nullptr;
    }
    KRIntrusivePointer<KRPropertyVector> out(new (std::nothrow) KRPropertyVector());
    if (!out) {
        return nullptr;
    }
    for (const KRPropertyVectorElement* it = from.Begin(); it != from.End(); ++it) {
        IPropertyValueConverter* converter = registry.Find(it->typeCode);
        if (converter == nullptr) {
            // Skipped elements leave no gap: if b in a, b, c has no converter, the result is a, c,
            // and c moves from index 2 to 1. Indices of the source therefore do not carry over.
            continue;
        }
        if (KRPropertyValueRef* result = converter->Convert(kind, it->holder)) {
            // The element keeps the source's type code even when its converter made another class
            // of value; in the plain form an identifier element keeps its code but holds a string.
            out->AppendValue(it->typeCode, result);
        }
    }
    return MakeRefCountedValue(out.Get());
}

// The plain-form registry's 18: the same walk with the plain-form converters.
class PlainVectorConverter final : public IPropertyValueConverter {
public:
    explicit PlainVectorConverter(const ValueConverterRegistry& registry) : m_registry(registry) {}
    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override {
        // The registry is consulted at conversion time, so codes registered after this converter
        // are found too, and a vector inside a vector comes back here.
        return ConvertElements(m_registry, sourceKind, source);
    }

private:
    const ValueConverterRegistry& m_registry;
};

} // namespace

IPropertyValueConverter* ConverterKeyLookup::Find(const StringToken& key) const {
    if (m_schema == nullptr) {
        return nullptr;
    }
    // Two steps, key to code and code to converter. Null may mean no schema, a key the schema does
    // not list, or a code that has no converter.
    const int32_t* code = m_schema->Find(key);
    return code != nullptr ? m_registry.Find(*code) : nullptr;
}

KRPropertyValueRef* FunctionConverter::Convert(int32_t sourceKind,
                                               const KRPropertyValueRef* source) {
    return m_function != nullptr ? m_function(sourceKind, source) : nullptr;
}

ChainConverter::~ChainConverter() {
    // Only the second step is owned; the first is not deleted here.
    delete m_second;
}

KRPropertyValueRef* ChainConverter::Convert(int32_t sourceKind, const KRPropertyValueRef* source) {
    KRPropertyValueRef* between =
        m_first != nullptr ? m_first->Convert(sourceKind, source) : nullptr;
    // The second step runs even when the first made nothing, so it must cope with a null source.
    // It is given the original source kind, not one describing the value in between.
    KRPropertyValueRef* result =
        m_second != nullptr ? m_second->Convert(sourceKind, between) : nullptr;
    // The value in between ends here, so the second step's result must not point into it.
    KRPropertyValueRef::Delete(between);
    return result;
}

KRPropertyValueRef* MapConverter::Convert(int32_t sourceKind, const KRPropertyValueRef* source) {
    // The entries are converted first, since WithArchetypes reads the archetype names from the new
    // map. A map already being converted further up gives null here and is left out by its holder.
    KRIntrusivePointer<KRPropertyMap> map = ConvertEntries(m_lookup, sourceKind, source, true);
    if (!map) {
        return nullptr;
    }
    KRIntrusivePointer<IKRPropertyContainer> result = WithArchetypes(*map, m_resources);
    return MakeRefObjectValue(result.Get());
}

KRPropertyValueRef* VectorConverter::Convert(int32_t sourceKind, const KRPropertyValueRef* source) {
    return ConvertElements(m_registry, sourceKind, source);
}

KRPropertyValueRef* PairConverter::Convert(int32_t sourceKind, const KRPropertyValueRef* source) {
    const auto* pairValue = HeldAs<PairPropertyValue>(source);
    if (pairValue == nullptr || pairValue->Get() == nullptr) {
        return nullptr;
    }
    const PropertyPairValue& pair = *pairValue->Get();
    const ConversionInProgress entry(&pair);
    if (!entry.Entered()) {
        return nullptr;
    }
    auto half = [&](int32_t code, const KRPropertyValueRef* holder) -> KRPropertyValueRef* {
        IPropertyValueConverter* converter = m_registry.Find(code);
        // A half that cannot be converted does not void the pair: it becomes a null holder beside
        // its type code, where a vector would drop the element.
        return converter != nullptr ? converter->Convert(sourceKind, holder) : nullptr;
    };
    const int32_t firstType = *pair.FirstType();
    const int32_t secondType = *pair.SecondType();
    KRPropertyValueRef* first = half(firstType, pair.First());
    KRPropertyValueRef* second = half(secondType, pair.Second());
    auto* made = new (std::nothrow) PropertyPairValue(firstType, first, secondType, second);
    // The constructor never ran, so the two halves still belong to this method and have to be
    // deleted here.
    if (made == nullptr) {
        KRPropertyValueRef::Delete(first);
        KRPropertyValueRef::Delete(second);
        return nullptr;
    }
    // Wrap takes its own reference; this one only keeps the pair alive until then.
    KRIntrusivePointer<PropertyPairValue> keep(made);
    return PropertyPairValue::Wrap(made);
}

KRPropertyValueRef* OperatorDispatchConverter::Convert(int32_t sourceKind,
                                                       const KRPropertyValueRef* source) {
    // The source map is only read for its type name; the making is left to the converter
    // registered for that type.
    const IKRPropertyContainer* map = SourceMap(source);
    if (map == nullptr) {
        return nullptr;
    }
    const auto* typeName = HeldAs<StringPropertyValue>(map->Get(PropertyTypeKey()));
    if (typeName == nullptr) {
        return nullptr;
    }
    const char* name = typeName->Payload().CStr() != nullptr ? typeName->Payload().CStr() : "";
    const int32_t code = PropertyTypeFromName(name);
    // The code is turned back into its name and compared exactly. A name that the lookup answers
    // with some other type's code is thus refused instead of being built as that type.
    if (std::strcmp(PropertyTypeName(code), name) != 0) {
        ReportPropertyError("'%s' is not a property type; no operator made.", name);
        return nullptr;
    }
    // The dispatch itself would be handed the same map again, without end.
    if (code == KRPropertyType::PropertyMapOperator) {
        ReportPropertyError("'%s' names no operator of its own; no operator made.", name);
        return nullptr;
    }
    IPropertyValueConverter* converter = m_registry.Find(code);
    // The chosen converter gets the whole source map, its PropertyType entry included, not a map
    // stripped of it.
    return converter != nullptr ? converter->Convert(sourceKind, source) : nullptr;
}

KRPropertyValueRef* TextureConverter::Convert(int32_t /*sourceKind*/,
                                              const KRPropertyValueRef* source) {
    const auto* name = HeldAs<UnicodeStringValue>(source);
    if (name == nullptr) {
        return nullptr;
    }
    // Stays null when there is no requester or the request yields nothing, and the value is then
    // made from null. Answering no holder at all is kept for sources that are not Unicode strings.
    KRIntrusivePointer<KRUResource> texture;
    if (m_textures != nullptr) {
        texture = m_textures->RequestTexture(UnicodeStringToken(name->Payload()));
    }
    return MakeTextureRefValue(texture.Get());
}

KRPropertyValueRef* TextureStreamConverter::Convert(int32_t /*sourceKind*/,
                                                    const KRPropertyValueRef* source) {
    const auto* stream = HeldAs<TexturePropertyValue>(source);
    // Two class tests in a row: the value must be a texture value, and the object in it a stream
    // image. A texture of another kind gives null.
    auto* image = stream != nullptr
                      ? dynamic_cast<TextureStreamImage*>(stream->Get<KRURefCounted>())
                      : nullptr;
    if (image == nullptr) {
        return nullptr;
    }
    if (m_maker == nullptr) {
        // Without a maker the stream image itself goes into the new value, so a reader may find an
        // image there and not a made texture.
        return MakeTextureRefValue(image);
    }
    KRIntrusivePointer<KRURefCounted> texture(m_maker->MakeTexture(*image));
    return MakeTextureRefValue(texture.Get());
}

KRPropertyValueRef* PlainMapConverter::Convert(int32_t sourceKind,
                                               const KRPropertyValueRef* source) {
    // Unlike MapConverter this adds no layers: an archetype entry that the lookup converts stays
    // an ordinary entry of the plain map.
    KRIntrusivePointer<KRPropertyMap> map = ConvertEntries(m_lookup, sourceKind, source, false);
    return map ? MakeRefObjectValue(map.Get()) : nullptr;
}

KRPropertyValueRef* PlainIdentifier(int32_t /*sourceKind*/, const KRPropertyValueRef* source) {
    const auto* identifier = HeldAs<IdentifierPropertyValue>(source);
    if (identifier == nullptr) {
        return nullptr;
    }
    const char* text = identifier->Payload().CStr();
    // An identifier without text becomes an empty string, so null is left to mean that the source
    // was no identifier.
    return NewStringPropertyValue(KRString(text != nullptr ? text : ""));
}

KRPropertyValueRef* PlainResource(int32_t /*sourceKind*/, const KRPropertyValueRef* source) {
    const auto* resource = HeldAs<ResourcePropertyValue>(source);
    if (resource == nullptr) {
        return nullptr;
    }
    const char16_t* text = resource->Payload().CStr();
    // As with identifiers, missing text gives an empty string, here in UTF-16.
    return NewUnicodeStringPropertyValue(KRUnicodeString(text != nullptr ? text : u""));
}

KRPropertyValueRef* PlainPerceptionInfoType(int32_t /*sourceKind*/,
                                            const KRPropertyValueRef* source) {
    const auto* value = HeldAs<EnumPropertyValue<KRPropertyType::ePerceptionInfoType>>(source);
    if (value == nullptr) {
        return nullptr;
    }
    const EnumNameRow& row = GetPerceptionInfoTypeTable().FindByValue(value->Payload());
    // A row without a name gives an empty string, so such a value still converts and its entry is
    // kept.
    return NewStringPropertyValue(KRString(row.name != nullptr ? row.name : ""));
}

bool RegisterPlainFormConverters(ValueConverterRegistry& registry,
                                 const ConverterKeyLookup& lookup) {
    bool complete = true;
    auto add = [&](int32_t code, IPropertyValueConverter* converter) {
        // A converter the registry did not accept is still owned here and is deleted; deleting
        // null after a failed allocation does nothing. One failure does not stop the rest: the
        // others are still registered, and false reports that the set is incomplete.
        if (converter == nullptr || !registry.Register(code, converter)) {
            delete converter;
            complete = false;
        }
    };
    for (int32_t code : kClonedBasicTypeCodes) {
        add(code, new (std::nothrow) FunctionConverter(ConvertByClone));
    }
    add(KRPropertyType::PropertyKey, new (std::nothrow) FunctionConverter(ConvertByClone));
    add(KRPropertyType::Identifier, new (std::nothrow) FunctionConverter(PlainIdentifier));
    add(KRPropertyType::Resource, new (std::nothrow) FunctionConverter(PlainResource));
    add(KRPropertyType::PropertyMap, new (std::nothrow) PlainMapConverter(lookup));
    // This converter keeps a reference to the registry it is registered in, so the registry must
    // stay at the same address for as long as the converter is used.
    add(KRPropertyType::PropertyVector, new (std::nothrow) PlainVectorConverter(registry));
    add(KRPropertyType::ePerceptionInfoType,
        new (std::nothrow) FunctionConverter(PlainPerceptionInfoType));
    return complete;
}
