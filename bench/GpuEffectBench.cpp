// Compiling a 2,000-line effect: preprocessing, parsing and program resolution.
#include "platform/gpu/effects/Effect.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace amv::gpu;

// Builds the effect text from numbered blocks, 48 of them when lines is 2000. The block number is
// appended to each parameter, function and technique name, so no two blocks declare the same one.
std::string MakeSource(int lines) {
    // Each block expands this macro once, which gives the preprocessor more to do than pass text
    // through.
    std::string source = "#define SCALE(a, b) ((a) * (b))\n";
    int written = 1;
    int index = 0;
    while (written + 40 < lines) {
        const std::string n = std::to_string(index++);
        source += "// parameters of block " + n + "\n";
        source += "float4x4 World" + n + " : WORLD" + n + ";\n";
        source += "float4 Colour" + n + " : COLOUR" + n +
                  " < string UIName = \"Colour\"; > = {1, 0.5, 0.25, 1};\n";
        source += "float Scale" + n + " = SCALE(2, 3);\n";
        source += "texture Tex" + n + " : TEX" + n + " < string DefaultTexture = \"a.dds\"; >;\n";
        source +=
            "sampler Samp" + n + " = sampler_state {\n    Texture = <Tex" + n +
            ">;\n    MinFilter = Linear;\n    MagFilter = Linear;\n    AddressU = Wrap;\n};\n";
        // The benchmark defines KRR, so the first branch is kept and the #else branch is skipped;
        // a block therefore declares its flag once.
        source +=
            "#if defined(KRR)\nfloat Flag" + n + " = 1;\n#else\nfloat Flag" + n + " = 0;\n#endif\n";
        source += "float4 Shade" + n + "(float4 p : POSITION) : COLOR {\n";
        for (int i = 0; i < 8; ++i) {
            source += "    p = p * Colour" + n + " + float4(1, 2, 3, 4); /* step */\n";
        }
        source += "    return p;\n}\n";
        source += "technique T" + n + " < float Quality = " + n + "; > {\n    pass P0 {\n";
        source +=
            "        ZEnable = true;\n        CullMode = CCW;\n        SrcBlend = SrcAlpha;\n";
        source += "        DestBlend = InvSrcAlpha;\n        Sampler[0] = (Samp" + n + ");\n";
        source += "        ColorOp[0] = Modulate;\n        ColorArg1[0] = Texture;\n    }\n}\n";
        written += 41;
    }
    while (written++ < lines) {
        source += "// padding\n";
    }
    return source;
}

void BM_CompileEffect2000Lines(benchmark::State& state) {
    const std::string source = MakeSource(2000);
    // The null pair marks the end of the list, since no count is passed with it.
    const EffectMacro macros[] = {{"KRR", "1"}, {nullptr, nullptr}};
    EffectCreateOptions options;
    options.macros = macros;
    for (auto _ : state) {
        // Creation and release both happen inside the timed loop, so the figure includes tearing
        // the effect down.
        Effect* effect = nullptr;
        std::string errors;
        if (Effect::Create(nullptr, source.data(), source.size(), options, &effect, &errors) !=
            Result::Ok) {
            // SkipWithError does not leave the loop by itself; the break keeps the code below from
            // releasing an effect that was not created.
            state.SkipWithError(errors.c_str());
            break;
        }
        benchmark::DoNotOptimize(effect);
        effect->Release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(source.size()));
}
BENCHMARK(BM_CompileEffect2000Lines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
