#pragma once

#include "core/xml/KRUXMLNode.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

class KRString;
class KRUnicodeString;

// An element; its value is its name. Pooled: Create takes the memory from the element pool of
// the active set (the heap when none is active).
class KRUXMLElement final : public KRUXMLNode {
public:
    explicit KRUXMLElement(const StringToken& name) : KRUXMLNode(kElement) { m_value = name; }

    // Null when the pool is exhausted.
    static KRUXMLElement* Create(const StringToken& name);

    KRUXMLNode* Clone() const override;
    const char* Parse(const char* position, uint32_t depth) override;
    void PrintNode(XMLPrintSink& sink, uint32_t depth) const override;

    // Reads the children up to the end tag; answers the position of the "</" that ends them.
    // Children the element already had are deleted first.
    const char* ReadContent(const char* position, uint32_t depth);

    // Typed getters. An attribute that does not exist or whose value is empty is missing, and
    // a missing attribute gives the default. Numbers are read in the "C" locale.
    const char* Attribute(const StringToken& name, const char* defaultValue) const;
    // Leading decimal digits as the C library's atoi reads them (0 when there are none),
    // clamped to the int range.
    int IntAttribute(const StringToken& name, int defaultValue) const;
    // Read as a decimal floating-point number: negative (and NaN) gives 0, the rest is
    // truncated toward zero and clamped to the unsigned range.
    unsigned UnsignedAttribute(const StringToken& name, unsigned defaultValue) const;
    float FloatAttribute(const StringToken& name, float defaultValue) const;
    KRString StringAttribute(const StringToken& name, const KRString& defaultValue) const;
    // The value decoded from UTF-8 into out; when missing, out becomes a copy of the default.
    void UnicodeAttribute(const StringToken& name, KRUnicodeString& out,
                          const KRUnicodeString& defaultValue) const;
    StringToken TokenAttribute(const StringToken& name, const StringToken& defaultValue) const;
    // True exactly for "true" and "1".
    bool BoolAttribute(const StringToken& name, bool defaultValue) const;
    // Numbers separated by a space or a tab: values is first set to capacity zeros, then
    // filled with at most capacity numbers, two separators in a row giving a 0 between them.
    // count is the number stored; when missing, count is 0 and values is left alone. A
    // number longer than kMaxNumberLength characters is read from its first characters.
    void FloatArrayAttribute(const StringToken& name, float* values, uint32_t& count,
                             uint32_t capacity) const;
    // Pieces separated by single spaces, where double quotes group a piece (the quotes are
    // not part of it). An empty piece between separators reads as 0; an empty last piece is
    // dropped. A piece longer than kMaxListPieceLength characters is read from its first
    // characters. When missing, out is left alone; otherwise it is emptied first.
    void FloatListAttribute(const StringToken& name, std::vector<float>& out) const;
    void IntListAttribute(const StringToken& name, std::vector<int>& out) const;

    // Typed setters: create the attribute when missing (nothing happens when the attribute
    // pool is exhausted) and set its value text; numbers in the "C" locale.
    void SetAttribute(const StringToken& name, const char* text);
    void SetStringAttribute(const StringToken& name, const KRString& text);
    void SetTokenAttribute(const StringToken& name, const StringToken& value);
    void SetIntAttribute(const StringToken& name, int value);
    void SetUnsignedAttribute(const StringToken& name, unsigned value);
    // "%f".
    void SetFloatAttribute(const StringToken& name, float value);
    void SetBoolAttribute(const StringToken& name, bool value);
    // Joined by one space; whole numbers inside the int range as "%d", others as "%f". A
    // count of 0 or less empties the value.
    void SetVectorAttribute(const StringToken& name, const float* values, int32_t count);
    void SetFloatListAttribute(const StringToken& name, const std::vector<float>& values);
    void SetIntListAttribute(const StringToken& name, const std::vector<int>& values);

    static constexpr uint32_t kMaxNumberLength = 1023;
    static constexpr uint32_t kMaxListPieceLength = 49;

private:
    // Attributes of the element being parsed by name, built once there are many.
    using AttributeIndex = std::unordered_map<std::string_view, KRUXMLAttribute*>;

    // AddAttribute's rule for the parser: a repeated name keeps its first place and takes the
    // last value.
    void AddParsedAttribute(KRUXMLAttribute* attribute, AttributeIndex& index);
    // Its fast path: false when the attribute did not go to (or find its name in) the inline
    // slots.
    bool AddInlineAttribute(KRUXMLAttribute* attribute);
    // The attribute's value when it is present and not empty, else null.
    const char* PresentValue(const StringToken& name) const;
};
