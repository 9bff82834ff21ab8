#pragma once

#include "platform/gpu/effects/EffectData.h"

#include <cstddef>
#include <string>

namespace amv::gpu {

struct EffectCompileOptions {
    const EffectMacro* macros = nullptr; // ends with a null name
    IEffectInclude* include = nullptr;
    const char* sourceName = "effect";
};

// Preprocesses and parses an effect source: uniform globals (type, array size, semantic,
// annotations, initialiser), textures, samplers with sampler_state blocks, techniques with their
// passes and state assignments; structs and functions are skipped by brace matching (function
// names are kept so that compile statements can be checked). False with error texts
// ("file(line): error: ...") for any fault. Programs are resolved later, by the effect.
bool CompileEffectSource(const void* source, size_t size, const EffectCompileOptions& options,
                         EffectData& out, std::string& errors);

} // namespace amv::gpu
