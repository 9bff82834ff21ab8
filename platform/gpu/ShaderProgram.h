#pragma once

#include "platform/gpu/RefCounted.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace amv::gpu {

enum class ProgramKind : uint8_t { Vertex, Pixel };

// A shading program bound to the device: its kind and the description it was made from, kept
// byte for byte for the program runner that reads it.
class ShaderProgram final : public RefCounted {
public:
    ProgramKind GetKind() const { return m_kind; }
    const std::vector<uint8_t>& GetCode() const { return m_code; }

    // Null for empty code.
    static ShaderProgram* Create(ProgramKind kind, const void* code, size_t size) {
        if (code == nullptr || size == 0) {
            return nullptr;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(code);
        return new ShaderProgram(kind, std::vector<uint8_t>(bytes, bytes + size));
    }

private:
    ShaderProgram(ProgramKind kind, std::vector<uint8_t> code)
        : m_kind(kind), m_code(std::move(code)) {}

    ProgramKind m_kind;
    std::vector<uint8_t> m_code;
};

} // namespace amv::gpu
