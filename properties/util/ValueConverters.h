#pragma once

#include "properties/PropertyValueConverters.h"
#include "properties/enums/IPropertyValueConverter.h"

#include <cstdint>

class IResourceRequester;
class ITextureRequester;
class KRURefCounted;
class PropertyKeySchema;
class StringToken;
class TextureStreamImage;
class ValueConverterRegistry;

// The converters of containers and references that both converter registries build from,
// and the plain-form registry's own set. Each reads its source only, answers a new holder for
// the caller, or null when the source is missing or not what it takes; containers leave out
// entries and elements that have no converter or convert to nothing.

// A key's converter: the one the registry keeps under the type the schema gives the key.
class ConverterKeyLookup {
public:
    // Neither is owned; both outlive the lookup. A null schema knows no key.
    ConverterKeyLookup(const PropertyKeySchema* schema, const ValueConverterRegistry& registry)
        : m_schema(schema), m_registry(registry) {}

    // Null when the schema does not know the key or its type has no converter.
    IPropertyValueConverter* Find(const StringToken& key) const;
    const ValueConverterRegistry& GetRegistry() const { return m_registry; }

private:
    const PropertyKeySchema* m_schema;
    const ValueConverterRegistry& m_registry;
};

// A converter shaped as a plain function.
class FunctionConverter final : public IPropertyValueConverter {
public:
    explicit FunctionConverter(PropertyValueConvertFunction function) : m_function(function) {}
    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    PropertyValueConvertFunction m_function;
};

// The second converter applied to what the first made; the in-between holder is deleted.
// When the first makes nothing, the second is asked with nothing.
class ChainConverter final : public IPropertyValueConverter {
public:
    // The first is borrowed, the second taken.
    ChainConverter(IPropertyValueConverter* first, IPropertyValueConverter* second)
        : m_first(first), m_second(second) {}
    ~ChainConverter() override;
    ChainConverter(const ChainConverter&) = delete;
    ChainConverter& operator=(const ChainConverter&) = delete;

    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    IPropertyValueConverter* m_first;
    IPropertyValueConverter* m_second;
};

// 16 "propertymap" and 17 "XMLRef": a new map holding each entry converted by its key's
// converter, layered over its archetypes when it names any ("Archetype", then the elements of
// "ArchetypeList"; a present but empty list still makes a layered map, without parents).
// Archetypes are requested as property-map resources, loaded at once; one that does not load
// adds no parent.
class MapConverter final : public IPropertyValueConverter {
public:
    // Nothing is owned; without resources no archetype loads.
    MapConverter(const ConverterKeyLookup& lookup, IResourceRequester* resources)
        : m_lookup(lookup), m_resources(resources) {}
    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    const ConverterKeyLookup& m_lookup;
    IResourceRequester* m_resources;
};

// 18 "propertyvector": a new vector of the elements converted by their own type's converter.
class VectorConverter final : public IPropertyValueConverter {
public:
    explicit VectorConverter(const ValueConverterRegistry& registry) : m_registry(registry) {}
    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    const ValueConverterRegistry& m_registry;
};

// 19 "propertypair": each half converted by its own type's converter (none: the half stays
// empty), keeping both type codes.
class PairConverter final : public IPropertyValueConverter {
public:
    explicit PairConverter(const ValueConverterRegistry& registry) : m_registry(registry) {}
    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    const ValueConverterRegistry& m_registry;
};

// 20002 "PropertyMapOperator": the map converted by the converter of the type its
// "PropertyType" names. A name that is no type name is reported and gives nothing: the map
// itself would land where an operator is expected.
class OperatorDispatchConverter final : public IPropertyValueConverter {
public:
    explicit OperatorDispatchConverter(const ValueConverterRegistry& registry)
        : m_registry(registry) {}
    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    const ValueConverterRegistry& m_registry;
};

// 50002 "Texture": the file name in a unicode string value requested as a texture, loaded at
// once; a texture value holding nothing when it does not load.
class TextureConverter final : public IPropertyValueConverter {
public:
    explicit TextureConverter(ITextureRequester* textures) : m_textures(textures) {}
    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    ITextureRequester* m_textures;
};

// Makes a texture of the renderer's from the pixels of a texture stream.
class ITextureStreamMaker {
public:
    virtual ~ITextureStreamMaker() = default;
    // A new texture (count 0), or null when none can be made.
    virtual KRURefCounted* MakeTexture(const TextureStreamImage& image) = 0;
};

// 24 "eTextureStream": a texture made from the source stream's pixels and size. Without a
// maker (no renderer), the stream's own pixels are kept.
class TextureStreamConverter final : public IPropertyValueConverter {
public:
    explicit TextureStreamConverter(ITextureStreamMaker* maker) : m_maker(maker) {}
    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    ITextureStreamMaker* m_maker;
};

// 16 of the plain-form registry: a new map of the entries' plain forms, without archetypes.
class PlainMapConverter final : public IPropertyValueConverter {
public:
    explicit PlainMapConverter(const ConverterKeyLookup& lookup) : m_lookup(lookup) {}
    KRPropertyValueRef* Convert(int32_t sourceKind, const KRPropertyValueRef* source) override;

private:
    const ConverterKeyLookup& m_lookup;
};

// Plain forms of single values: 40044 "Identifier" as a string value of its text, 50003
// "Resource" as a unicode string value of its name, 40021 "ePerceptionInfoType" as a string
// value of its name (a value without one gives the table's first name).
KRPropertyValueRef* PlainIdentifier(int32_t sourceKind, const KRPropertyValueRef* source);
KRPropertyValueRef* PlainResource(int32_t sourceKind, const KRPropertyValueRef* source);
KRPropertyValueRef* PlainPerceptionInfoType(int32_t sourceKind, const KRPropertyValueRef* source);

// The basic types that both registries convert by cloning: 0-8, 10, 11, 20, 21.
extern const int32_t kClonedBasicTypeCodes[13];

// The plain-form module: fills the registry (whose key lookup is given) with the converters
// above. False when one could not be made or kept (the rest are still there).
bool RegisterPlainFormConverters(ValueConverterRegistry& registry,
                                 const ConverterKeyLookup& lookup);
