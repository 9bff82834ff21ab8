/*
 * Points a named particle value either at its slot in the records or at a default kept inside the
 * object.
 */
#include "render/particles/ParticleAttribute.h"

#include <cstring>

ParticleAttribute::ParticleAttribute(const StringToken& name, Kind kind, bool optional,
                                     const float* defaults)
    : m_name(name), m_kind(kind), m_optional(optional) {
    SetDefault(defaults);
    // Reads work before the first Bind: stride 0 leads each index to the default.
    m_data = m_default;
}

void ParticleAttribute::SetDefault(const float* values) {
    if (values == nullptr) {
        return;
    }
    if (m_kind == Kind::kByte) {
        const float value = values[0];
        // The fraction is dropped, so 2.9 is stored as 2.
        m_default[0] = static_cast<uint8_t>(value);
    } else {
        std::memcpy(m_default, values, static_cast<uint32_t>(m_kind));
    }
}

void ParticleAttribute::Bind(uint8_t* slot, uint32_t stride) {
    if (m_optional) {
        m_data = m_default;
        m_stride = 0;
    } else {
        m_data = slot;
        m_stride = stride;
    }
}
