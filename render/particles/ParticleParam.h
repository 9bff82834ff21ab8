#pragma once

#include <cstdint>

class KRUXMLElement;
class KRUXMLNode;

enum class ParticleParamType : uint32_t {
    kBool = 0,
    kUInt8 = 1,
    kInt16 = 2,
    kInt32 = 3,
    kUInt32 = 4,
    kFloat = 5,
    kString = 6, // KRString values
};

// One setting an element exposes to files and tools; value points into the element.
struct ParticleParamDecl {
    const char* label = nullptr;
    int32_t id = -1;
    ParticleParamType type = ParticleParamType::kBool;
    uint32_t usage = 0; // for editing tools only; stored, never interpreted
    uint32_t count = 0;
    void* value = nullptr;

    // True when node is this declaration's "param" element with text; the values it holds
    // are stored, at most count of them.
    bool ReadXml(const KRUXMLNode* node) const;
    // Appends a "param" element describing this declaration and its values to parent.
    void WriteXml(KRUXMLElement& parent) const;
};

// An element's declarations, rebuilt whenever the element is read, written or cloned.
class ParticleParamDeclList {
public:
    static constexpr uint32_t kCapacity = 32;

    void Clear() { m_count = 0; }
    // False (nothing added) once the list is full.
    bool Add(const char* label, int32_t id, ParticleParamType type, uint32_t usage, uint32_t count,
             void* value);
    // Removes the declaration at index, keeping the order of the rest.
    void RemoveAt(uint32_t index);

    uint32_t Count() const { return m_count; }
    const ParticleParamDecl& operator[](uint32_t index) const { return m_decls[index]; }

private:
    ParticleParamDecl m_decls[kCapacity];
    uint32_t m_count = 0;
};

// Each child of element goes to the first remaining declaration that reads it, which then
// leaves decls: a parameter given twice is read from its first occurrence.
void ReadParams(ParticleParamDeclList& decls, const KRUXMLElement& element);
// One "param" element per declaration, in list order.
void WriteParams(const ParticleParamDeclList& decls, KRUXMLElement& element);
// Copies the values of source's declarations into destination's, position by position; both
// lists come from elements of the same class.
bool CopyParams(const ParticleParamDeclList& destination, const ParticleParamDeclList& source);
