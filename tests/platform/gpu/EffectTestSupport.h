/*
 * Lets effect tests run without a graphics device. Compile turns source text into an effect owned
 * by a small holder, RecordingSink receives the states that effect sends and writes them down as
 * text, and MemoryIncludes answers its include requests from a map. A test usually compiles,
 * attaches a sink, runs passes and compares the recorded lines. ReadDataEffect supplies source
 * text from disk for the same path.
 */
#pragma once

#include "platform/gpu/effects/Effect.h"
#include "platform/gpu/effects/EffectTypes.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace amv::gpu::test {

// Include files from memory, by name; counts opens and closes.
class MemoryIncludes final : public IEffectInclude {
public:
    // Open hands out pointers into these strings, so an entry must not be changed or erased while
    // its include is open.
    std::map<std::string, std::string> files;
    int opens = 0;
    int closes = 0;

    // The include kind and the parent data are ignored, so quoted and angle-bracket includes
    // resolve alike, by exact name.
    Result Open(IncludeKind, const char* fileName, const void*, const void** data,
                uint32_t* bytes) override {
        auto found = files.find(fileName);
        // A missing file leaves the outputs untouched and is not counted, so opens and closes can
        // be compared for balance.
        if (found == files.end()) {
            return Result::NotFound;
        }
        ++opens;
        *data = found->second.data();
        *bytes = static_cast<uint32_t>(found->second.size());
        return Result::Ok;
    }
    // There is nothing to free, since the map keeps the text; the call is only counted.
    Result Close(const void*) override {
        ++closes;
        return Result::Ok;
    }
};

// Every call as a text line, in order.
class RecordingSink final : public IEffectStateSink {
public:
    // Grows until the test clears it, which is how a test separates the output of one step from
    // the next.
    std::vector<std::string> lines;

    // One matrix element stands for the whole, so matrices that differ elsewhere give the same
    // line.
    Result SetTransform(uint32_t state, const Matrix& m) override {
        return Add("Transform(%u, %g)", state, static_cast<double>(m.m[3][0]));
    }
    Result SetMaterial(const Material& m) override {
        return Add("Material(%g)", static_cast<double>(m.diffuse.r));
    }
    Result SetLight(uint32_t index, const Light& l) override {
        return Add("Light(%u, %u)", index, l.type);
    }
    Result LightEnable(uint32_t index, bool enable) override {
        return Add("LightEnable(%u, %d)", index, enable ? 1 : 0);
    }
    // Hexadecimal keeps packed colours, masks and float bits readable: 0.5 shows as 0x3f000000.
    Result SetRenderState(uint32_t state, uint32_t value) override {
        return Add("RS(%u, 0x%x)", state, value);
    }
    // Pointers are reduced to set or null, because addresses would change the expected text from
    // run to run.
    Result SetTexture(uint32_t stage, Resource* texture) override {
        return Add("Texture(%u, %s)", stage, texture != nullptr ? "tex" : "null");
    }
    Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override {
        return Add("TSS(%u, %u, %u)", stage, type, value);
    }
    Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override {
        return Add("SS(%u, %u, %u)", sampler, type, value);
    }
    Result SetNPatchMode(float) override { return Add("NPatch"); }
    Result SetFVF(uint32_t fvf) override { return Add("FVF(%u)", fvf); }
    Result SetVertexShader(ShaderProgram* p) override {
        return Add("VS(%s)", p != nullptr ? "program" : "null");
    }
    Result SetPixelShader(ShaderProgram* p) override {
        return Add("PS(%s)", p != nullptr ? "program" : "null");
    }
    // Counts are in registers of four floats, and only the first float is printed: a matrix
    // beginning with 0 at register 0 gives VSF(0, 4, 0). The data is read, so v must point to at
    // least one float.
    Result SetVertexShaderConstantF(uint32_t start, const float* v, uint32_t count4) override {
        return Add("VSF(%u, %u, %g)", start, count4, static_cast<double>(v[0]));
    }
    Result SetVertexShaderConstantI(uint32_t start, const int32_t*, uint32_t count4) override {
        return Add("VSI(%u, %u)", start, count4);
    }
    Result SetVertexShaderConstantB(uint32_t start, const int32_t*, uint32_t count) override {
        return Add("VSB(%u, %u)", start, count);
    }
    Result SetPixelShaderConstantF(uint32_t start, const float* v, uint32_t count4) override {
        return Add("PSF(%u, %u, %g)", start, count4, static_cast<double>(v[0]));
    }
    Result SetPixelShaderConstantI(uint32_t start, const int32_t*, uint32_t count4) override {
        return Add("PSI(%u, %u)", start, count4);
    }
    Result SetPixelShaderConstantB(uint32_t start, const int32_t*, uint32_t count) override {
        return Add("PSB(%u, %u)", start, count);
    }

private:
    // The attribute has the compiler check arguments against the format. The format is number 2
    // because the hidden this pointer is number 1.
    Result Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[128];
        va_list args;
        va_start(args, format);
        // A longer line is cut at 127 characters plus the terminator. Ok is returned in any case,
        // so the sink itself never makes a pass fail.
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        lines.emplace_back(line);
        return Result::Ok;
    }
};

// A file of the sample data's effects folder, empty when it cannot be read.
inline std::string ReadDataEffect(const char* name) {
    // Binary mode keeps line ends as stored. If the file does not open, nothing is streamed and
    // the returned string is empty, which the caller has to test for.
    std::ifstream in(std::string(AMV_TEST_FIXTURES) +
                         "/../../../../data/data/Retail/Effects/Retail/" + name,
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An effect compiled without a device; null (and the messages kept) when it does not compile.
struct CompiledEffect {
    // Holds one reference, given back by the destructor. A test that must use the effect longer
    // needs a reference of its own.
    Effect* effect = nullptr;
    std::string errors;
    ~CompiledEffect() {
        if (effect != nullptr) {
            effect->Release();
        }
    }
};

inline std::unique_ptr<CompiledEffect> Compile(const std::string& source,
                                               IEffectInclude* include = nullptr,
                                               const EffectMacro* macros = nullptr,
                                               const ShadingProgramRegistry* registry = nullptr) {
    auto out = std::make_unique<CompiledEffect>();
    EffectCreateOptions options;
    options.include = include;
    options.macros = macros;
    options.sourceName = "test.fx";
    options.registry = registry;
    // The result code is dropped on purpose of the interface: callers test effect for null.
    // Messages can be present even with a valid effect, for example when one technique lacks its
    // program. The null device means states need a sink.
    Effect::Create(nullptr, source.data(), source.size(), options, &out->effect, &out->errors);
    return out;
}

} // namespace amv::gpu::test
