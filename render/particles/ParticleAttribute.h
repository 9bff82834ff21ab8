#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>

// One named per-particle value of a data block. The value of particle i is at
// data + i x stride; an optional attribute (asked for only with a default) takes no room in
// the record, and every particle reads its default through stride 0.
class ParticleAttribute {
public:
    // The kind code is the value's byte size; the block orders attributes by it.
    enum class Kind : uint32_t { kByte = 1, kFloat = 4, kVector = 12, kColor = 16 };

    ParticleAttribute(const StringToken& name, Kind kind, bool optional, const float* defaults);

    // Places the attribute at record 0's slot with the given record size.
    void Bind(uint8_t* slot, uint32_t stride);

    uint32_t GetSize() const { return m_optional ? 0u : static_cast<uint32_t>(m_kind); }
    uint32_t GetKindCode() const { return static_cast<uint32_t>(m_kind); }
    Kind GetKind() const { return m_kind; }
    const StringToken& GetName() const { return m_name; }
    bool IsOptional() const { return m_optional; }
    uint32_t GetStride() const { return m_stride; }
    uint8_t* GetData() const { return m_data; }

    void MakeStored() { m_optional = false; }
    // A new default for an attribute still optional.
    void SetDefault(const float* values);

    float& Float(uint32_t i) const { return *reinterpret_cast<float*>(m_data + i * m_stride); }
    float* Floats(uint32_t i) const { return reinterpret_cast<float*>(m_data + i * m_stride); }
    uint8_t& Byte(uint32_t i) const { return *(m_data + i * m_stride); }

private:
    StringToken m_name;
    Kind m_kind;
    bool m_optional;
    uint32_t m_stride = 0;
    uint8_t* m_data = nullptr;
    // The default, as the kind's value: floats, or the byte in the first byte.
    alignas(16) uint8_t m_default[16] = {};
};
