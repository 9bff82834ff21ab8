// Compiles the input as an effect source. The first line, when it starts with "//inc:", is split
// off as the text of every include file, so that includes (nested, recursive, missing) are
// reached too. A line "//file:<name>" starts an include file of that name, up to the next such
// line, so that several files can include each other and fan out. Every compiled effect is then
// walked through its handles and passes, and every include opened must have been closed.
#include "platform/gpu/effects/Effect.h"
#include "platform/gpu/effects/EffectTypes.h"

#include "FuzzFileTable.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace {

using namespace amv::gpu;

// Open hands out pointers into the strings this object owns, so text and files must not change
// while an include is open.
class FuzzIncludes final : public IEffectInclude {
public:
    std::string text;
    bool present = false;
    std::map<std::string, std::string> files;
    // Successful opens minus closes. It is signed, so a close without an open shows as a negative
    // count instead of wrapping, and the test after Create catches both directions.
    long open = 0;

    Result Open(IncludeKind, const char* fileName, const void*, const void** data,
                uint32_t* bytes) override {
        // A named section wins over the shared text, and is found even when the input has no
        // "//inc:" line.
        const auto named = files.find(fileName);
        if (named != files.end()) {
            *data = named->second.data();
            *bytes = static_cast<uint32_t>(named->second.size());
            ++open;
            return Result::Ok;
        }
        // With shared text present, any other name opens, so this one name is kept back to reach
        // the not-found path too. A refused open is not counted, as it gives out nothing to close.
        if (!present || std::strcmp(fileName, "missing.fxh") == 0) {
            return Result::NotFound;
        }
        *data = text.data();
        *bytes = static_cast<uint32_t>(text.size());
        ++open;
        return Result::Ok;
    }
    // There is nothing to free, since the bytes belong to the strings; only the count has to
    // balance.
    Result Close(const void*) override {
        --open;
        return Result::Ok;
    }
};

// Takes every state a pass sets and answers Ok, so passes can be applied without a device and no
// sink failure cuts one short.
class NullSink final : public IEffectStateSink {
public:
    Result SetTransform(uint32_t, const Matrix&) override { return Result::Ok; }
    Result SetMaterial(const Material&) override { return Result::Ok; }
    Result SetLight(uint32_t, const Light&) override { return Result::Ok; }
    Result LightEnable(uint32_t, bool) override { return Result::Ok; }
    Result SetRenderState(uint32_t, uint32_t) override { return Result::Ok; }
    Result SetTexture(uint32_t, Resource*) override { return Result::Ok; }
    Result SetTextureStageState(uint32_t, uint32_t, uint32_t) override { return Result::Ok; }
    Result SetSamplerState(uint32_t, uint32_t, uint32_t) override { return Result::Ok; }
    Result SetNPatchMode(float) override { return Result::Ok; }
    Result SetFVF(uint32_t) override { return Result::Ok; }
    Result SetVertexShader(ShaderProgram*) override { return Result::Ok; }
    Result SetPixelShader(ShaderProgram*) override { return Result::Ok; }
    Result SetVertexShaderConstantF(uint32_t, const float*, uint32_t) override {
        return Result::Ok;
    }
    Result SetVertexShaderConstantI(uint32_t, const int32_t*, uint32_t) override {
        return Result::Ok;
    }
    Result SetVertexShaderConstantB(uint32_t, const int32_t*, uint32_t) override {
        return Result::Ok;
    }
    Result SetPixelShaderConstantF(uint32_t, const float*, uint32_t) override { return Result::Ok; }
    Result SetPixelShaderConstantI(uint32_t, const int32_t*, uint32_t) override {
        return Result::Ok;
    }
    Result SetPixelShaderConstantB(uint32_t, const int32_t*, uint32_t) override {
        return Result::Ok;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string source(reinterpret_cast<const char*>(data), size);
    FuzzIncludes includes;
    // On an input shorter than six bytes, even an empty one, compare just reports a difference.
    if (source.compare(0, 6, "//inc:") == 0) {
        const size_t end = source.find('\n');
        includes.present = true;
        // For "//inc:abc\nrest" the newline is at 9, so the include text is the 3 characters from
        // 6, "abc", and the source becomes "rest". Without a newline everything after the mark is
        // include text and the effect source is empty.
        includes.text = source.substr(6, end == std::string::npos ? std::string::npos : end - 6);
        source = end == std::string::npos ? std::string() : source.substr(end + 1);
    }
    TakeFuzzFiles(source, includes.files);
    // The pair of nulls ends the list, as no count is passed with it.
    const EffectMacro macros[] = {{"KRR", "1"}, {nullptr, nullptr}};
    EffectCreateOptions options;
    options.include = &includes;
    options.macros = macros;
    options.sourceName = "fuzz.fx";
    Effect* effect = nullptr;
    std::string errors;
    const Result created =
        Effect::Create(nullptr, source.data(), source.size(), options, &effect, &errors);
    // Tested before the result is looked at, so a compile that fails halfway through nested
    // includes is held to the same balance.
    if (includes.open != 0) {
        __builtin_trap(); // an include was left open
    }
    if (created != Result::Ok) {
        return 0;
    }
    NullSink sink;
    effect->SetStateSink(&sink);
    EffectDesc desc;
    effect->GetDesc(desc);
    char buffer[4096];
    for (uint32_t p = 0; p < desc.parameters; ++p) {
        const EffectHandle handle = effect->GetParameter(kNoHandle, p);
        ParameterDesc pd;
        effect->GetParameterDesc(handle, pd);
        // The calls on a handle ignore both its type and their results: each parameter is read as
        // raw bytes and as a vector and written as a float, so mismatched types are exercised as
        // well. A refusal is an acceptable answer.
        effect->GetValue(handle, buffer, sizeof buffer);
        float v[4];
        effect->GetVector(handle, v);
        effect->SetFloat(handle, 1.0f);
        for (uint32_t a = 0; a < pd.annotations; ++a) {
            const char* text = nullptr;
            effect->GetString(effect->GetAnnotation(handle, a), &text);
            effect->GetValue(effect->GetAnnotation(handle, a), buffer, sizeof buffer);
        }
    }
    for (uint32_t t = 0; t < desc.techniques; ++t) {
        const EffectHandle technique = effect->GetTechnique(t);
        if (effect->SetTechnique(technique) != Result::Ok) {
            continue;
        }
        uint32_t passes = 0;
        // End is called only after a Begin that succeeded, and passes is used only then.
        if (effect->Begin(&passes, EffectBegin::DoNotSaveState) != Result::Ok) {
            continue;
        }
        for (uint32_t p = 0; p < passes; ++p) {
            effect->BeginPass(p);
            // Committed between BeginPass and EndPass, while the pass is active.
            effect->CommitChanges();
            effect->EndPass();
        }
        effect->End();
    }
    // Released while sink, which the effect was given above, is still in scope.
    effect->Release();
    return 0;
}
