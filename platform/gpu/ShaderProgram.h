#pragma once

#include "platform/gpu/RefCounted.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace amv::gpu {

class ShadingProgram;

enum class ProgramKind : uint8_t { Vertex, Pixel };

// A shading program bound to the device: its kind, the description it was made from (kept byte
// for byte), and the C++ program that description names, which draws run. Code that names no
// registered program makes a shader that cannot draw.
class ShaderProgram final : public RefCounted {
public:
    ProgramKind GetKind() const { return m_kind; }
    const std::vector<uint8_t>& GetCode() const { return m_code; }
    // Null when the code names no registered program. The registry outlives its programs' users.
    const ShadingProgram* GetProgram() const { return m_program; }

    // Null for empty code.
    static ShaderProgram* Create(ProgramKind kind, const void* code, size_t size,
                                 const ShadingProgram* program = nullptr) {
        if (code == nullptr || size == 0) {
            return nullptr;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(code);
        return new ShaderProgram(kind, std::vector<uint8_t>(bytes, bytes + size), program);
    }

private:
    ShaderProgram(ProgramKind kind, std::vector<uint8_t> code, const ShadingProgram* program)
        : m_kind(kind), m_code(std::move(code)), m_program(program) {}

    ProgramKind m_kind;
    std::vector<uint8_t> m_code;
    const ShadingProgram* m_program;
};

} // namespace amv::gpu
