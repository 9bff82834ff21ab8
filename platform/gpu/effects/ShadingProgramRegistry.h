#pragma once

#include "platform/gpu/ShaderProgram.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace amv::gpu {

class ShadingProgram;

// The C++ shading programs that stand in for compiled shaders, by entry name and by source name.
// The global registry is made on first use with the built-in programs: the generic
// lit-and-textured pair and the default material's pair.
//
// Strict by default: a name nobody registered resolves to nothing, and the effect technique that
// asked for it is invalid. The lenient mode, for play only, maps such names to the generic
// lit-and-textured program of the kind asked for so that an effect the game ships without a
// program still draws something.
class ShadingProgramRegistry {
public:
    ShadingProgramRegistry();
    ~ShadingProgramRegistry();
    ShadingProgramRegistry(const ShadingProgramRegistry&) = delete;
    ShadingProgramRegistry& operator=(const ShadingProgramRegistry&) = delete;

    static ShadingProgramRegistry& Get();

    // False (and the program dropped) for an empty entry or one of the kind already taken.
    bool Register(std::unique_ptr<ShadingProgram> program);
    void RegisterBuiltIns();

    const ShadingProgram* FindByEntry(ProgramKind kind, const char* entry) const;
    const ShadingProgram* FindBySource(ProgramKind kind, const char* sourceName) const;
    // The built-in fallback of the kind.
    const ShadingProgram* GetGeneric(ProgramKind kind) const;

    void SetLenient(bool lenient) { m_lenient = lenient; }
    bool IsLenient() const { return m_lenient; }

    // Resolves a program as the effect compiler does: by source name when one is given, then by
    // entry, then (lenient only) the generic. Null with an error text otherwise.
    const ShadingProgram* Resolve(ProgramKind kind, const char* entry, const char* sourceName,
                                  std::string& error) const;

    // Stand-in for compiling a lone shader (the movie player's): checks the profile, resolves the
    // program and writes the code bytes a device ShaderProgram is made from.
    bool CompileShader(const char* sourceName, const char* entry, const char* profile,
                       std::vector<uint8_t>& code, std::string& errors) const;

    // The program a device ShaderProgram's code names, or null for code of another making.
    const ShadingProgram* FindByCode(const uint8_t* code, size_t size) const;

private:
    std::vector<std::unique_ptr<ShadingProgram>> m_programs;
    bool m_lenient = false;
};

// Kind of a profile name ("vs_2_0", "ps_3_0"...); false for a profile the device lacks.
bool ParseProgramProfile(const char* profile, ProgramKind& kind);
// Code bytes naming a program, with the constant arguments of its compile statement.
std::vector<uint8_t> EncodeProgramCode(const ShadingProgram& program,
                                       const std::vector<float>& arguments);
// The arguments a program's code carries; false for code of another making.
bool DecodeProgramArguments(const uint8_t* code, size_t size, std::vector<float>& arguments);

} // namespace amv::gpu
