#pragma once

#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"

#include <cstdint>

class StringToEnumConverter;

// Messages that carry one typed value. Reads from data keep the current value when their
// attribute or entry is missing, so a message made by the factory starts from its prototype's
// initial value; the two exceptions are noted where they are declared.

class BoolMessage : public KRMessage {
public:
    explicit BoolMessage(int32_t typeId, bool value = false) : KRMessage(typeId), m_value(value) {}

    KRMessage* Clone() const override;
    // The type, then "val" ("true" or "1" is true).
    void ReadFromXML(const KRUXMLElement& element) override;
    // The type, then "BoolValue".
    void ReadFromPropertyMap(const KRPropertyMap& map) override;

    bool GetValue() const { return m_value; }
    void SetValue(bool value) { m_value = value; }

protected:
    BoolMessage(const BoolMessage& other) = default;

private:
    bool m_value;
};

// An integer, optionally named through an enum converter so that data can write the enum's
// names instead of its numbers.
class IntMessage : public KRMessage {
public:
    // The converter is not owned and must outlive the message and its clones.
    explicit IntMessage(int32_t typeId, int32_t value = 0,
                        const StringToEnumConverter* converter = nullptr)
        : KRMessage(typeId), m_value(value), m_converter(converter) {}

    KRMessage* Clone() const override;
    // The type; then, with a converter and a non-empty "enum", the value of that name (the
    // converter's default for an unknown name) without looking at "val"; otherwise "val".
    void ReadFromXML(const KRUXMLElement& element) override;
    // The type; then, with a converter and an "EnumVal" entry, the value of that name;
    // otherwise "IntValue".
    void ReadFromPropertyMap(const KRPropertyMap& map) override;

    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }
    const StringToEnumConverter* GetConverter() const { return m_converter; }
    void SetConverter(const StringToEnumConverter* converter) { m_converter = converter; }

protected:
    IntMessage(const IntMessage& other) = default;

private:
    int32_t m_value;
    const StringToEnumConverter* m_converter;
};

class FloatMessage : public KRMessage {
public:
    explicit FloatMessage(int32_t typeId, float value = 0.0f) : KRMessage(typeId), m_value(value) {}

    KRMessage* Clone() const override;
    // The type, then "val" in the "C" locale.
    void ReadFromXML(const KRUXMLElement& element) override;
    // The type, then "FloatValue".
    void ReadFromPropertyMap(const KRPropertyMap& map) override;

    float GetValue() const { return m_value; }
    void SetValue(float value) { m_value = value; }

protected:
    FloatMessage(const FloatMessage& other) = default;

private:
    float m_value;
};

class StringTokenMessage : public KRMessage {
public:
    explicit StringTokenMessage(int32_t typeId, const StringToken& value = StringToken())
        : KRMessage(typeId), m_value(value) {}

    // Shares the token.
    KRMessage* Clone() const override;
    // The type, then "val".
    void ReadFromXML(const KRUXMLElement& element) override;
    // The type, then "StringTokenValue".
    void ReadFromPropertyMap(const KRPropertyMap& map) override;

    const StringToken& GetValue() const { return m_value; }
    void SetValue(const StringToken& value) { m_value = value; }

protected:
    StringTokenMessage(const StringTokenMessage& other) = default;

private:
    StringToken m_value;
};

// A name and a flag: "MainBackdropChange" (the backdrop, and whether it became the main one).
class NameFlagMessage : public KRMessage {
public:
    NameFlagMessage(int32_t typeId, const StringToken& name, bool flag)
        : KRMessage(typeId), m_name(name), m_flag(flag) {}

    KRMessage* Clone() const override;

    const StringToken& GetName() const { return m_name; }
    bool GetFlag() const { return m_flag; }

protected:
    NameFlagMessage(const NameFlagMessage& other) = default;

private:
    StringToken m_name;
    bool m_flag;
};

// A token naming an identifier. Unlike the other value messages, its XML read empties the
// value when "val" is missing.
class IdentifierMessage : public KRMessage {
public:
    explicit IdentifierMessage(int32_t typeId, const StringToken& value = StringToken())
        : KRMessage(typeId), m_value(value) {}

    KRMessage* Clone() const override;
    // The type, then "val"; a missing "val" gives the empty token.
    void ReadFromXML(const KRUXMLElement& element) override;
    // The type, then "IdentifierValue" (kept when missing).
    void ReadFromPropertyMap(const KRPropertyMap& map) override;

    const StringToken& GetValue() const { return m_value; }
    void SetValue(const StringToken& value) { m_value = value; }

protected:
    IdentifierMessage(const IdentifierMessage& other) = default;

private:
    StringToken m_value;
};

// UTF-16 text, interned. Its property-map read empties the value when the entry is missing:
// resource notices are made from descriptions that must name their bundle.
class UnicodeStringTokenMessage : public KRMessage {
public:
    explicit UnicodeStringTokenMessage(int32_t typeId,
                                       const UnicodeStringToken& value = UnicodeStringToken())
        : KRMessage(typeId), m_value(value) {}

    KRMessage* Clone() const override;
    // The type, then "val" decoded from UTF-8 and interned (kept when missing).
    void ReadFromXML(const KRUXMLElement& element) override;
    // The type, then "UnicodeStringTokenValue"; a missing entry gives the empty token.
    void ReadFromPropertyMap(const KRPropertyMap& map) override;

    const UnicodeStringToken& GetValue() const { return m_value; }
    void SetValue(const UnicodeStringToken& value) { m_value = value; }

protected:
    UnicodeStringTokenMessage(const UnicodeStringTokenMessage& other) = default;

private:
    UnicodeStringToken m_value;
};
