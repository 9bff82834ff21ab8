#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/xml/IPropertyLoader.h"
#include "properties/xml/IPropertyValueSaver.h"

#include <cstdint>

class IEntityResolver;
class IMessageTypeNames;
class KRUResource;
class StringToEnumConverter;
class UnicodeStringToken;

// Texture requests by name, as the resource system answers them (resource type 15, loaded
// before the call returns). Null when there is no such texture.
class ITextureRequester {
public:
    virtual ~ITextureRequester() = default;

    virtual KRIntrusivePointer<KRUResource> RequestTexture(const UnicodeStringToken& name) = 0;
};

// 12 "EntityHandle": "val" is the entity id; the handle finds its entity through the resolver
// when it is used.
class EntityHandleLoader final : public IPropertyValueLoader {
public:
    explicit EntityHandleLoader(IEntityResolver* resolver) : m_resolver(resolver) {}
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;

private:
    IEntityResolver* m_resolver;
};

// 40027 "IALButtonEnum" (names read as tokens, a button enum value) and 40034 "InputMode"
// (names read as text, an int value): the name through the converter, whose fallback answers
// names it does not know.
class NameTableEnumLoader final : public IPropertyValueLoader {
public:
    // The converter is not owned and outlives the loader.
    NameTableEnumLoader(int32_t code, const StringToEnumConverter& names)
        : m_code(code), m_names(names) {}
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;

private:
    int32_t m_code;
    const StringToEnumConverter& m_names;
};

// Writes the name of 40027 and 40034 values: of the number of any 32-bit integer value.
class NameTableEnumSaver final : public IPropertyValueSaver {
public:
    explicit NameTableEnumSaver(const StringToEnumConverter& names) : m_names(names) {}
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;

private:
    const StringToEnumConverter& m_names;
};

// 50002 "Texture": "val" names a texture, requested at once; a missing texture still makes
// the entry (holding no texture).
class TextureValueLoader final : public IPropertyValueLoader {
public:
    explicit TextureValueLoader(ITextureRequester* requester) : m_requester(requester) {}
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;

private:
    ITextureRequester* m_requester;
};

// Writes the texture's resource name without its last extension.
class TextureValueSaver final : public IPropertyValueSaver {
public:
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;
};

// 50003 "Resource": "val" lower-cased and interned; nothing is requested.
class ResourceNameLoader final : public IPropertyValueLoader {
public:
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;
};

class ResourceNameSaver final : public IPropertyValueSaver {
public:
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;
};

// 40043 "MessageTypeID": "val" is a message name, stored as its id.
class MessageTypeIdLoader final : public IPropertyValueLoader {
public:
    // Not owned; null knows no names (every id 0).
    explicit MessageTypeIdLoader(const IMessageTypeNames* names) : m_names(names) {}
    KRPropertyValueRef* Load(const KRUXMLNode& node, void* context) override;

private:
    const IMessageTypeNames* m_names;
};

// Writes the registry's name of the id that any 32-bit integer value holds.
class MessageTypeIdSaver final : public IPropertyValueSaver {
public:
    explicit MessageTypeIdSaver(const IMessageTypeNames* names) : m_names(names) {}
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override;
    bool CanSave(const KRPropertyValue& value) const override;

private:
    const IMessageTypeNames* m_names;
};
