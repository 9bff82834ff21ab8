/*
 * Compiles small effect sources held in strings and checks what the resulting Effect reports about
 * them. Each test hands its text to Compile, with a MemoryIncludes handler and a macro list where
 * it needs them, and gets back an object holding the effect and the error text; a refused source
 * leaves the effect null, so tests look at that pointer before using it. Values are then reached
 * in two steps: a lookup by name, semantic or index gives a handle, and a typed getter or
 * descriptor call takes the handle. A MemoryIncludes object counts opens and closes over all the
 * compiles it serves, so the tests compare the two counts to see that included files are closed
 * after failures too.
 */
#include "EffectTestSupport.h"

#include "platform/gpu/effects/Effect.h"

#include <gtest/gtest.h>

#include <cstring>

namespace amv::gpu::test {
namespace {

// The check is a non-fatal expectation, so after a failed lookup the caller still gets whatever
// size the descriptor holds. The printed name tells which parameter was at fault.
uint32_t Bytes(const Effect& effect, const char* name) {
    ParameterDesc desc;
    EXPECT_EQ(effect.GetParameterDesc(effect.GetParameterByName(kNoHandle, name), desc), Result::Ok)
        << name;
    return desc.bytes;
}

TEST(EffectDeclarations, SizesOffsetsAndSemantics) {
    auto c = Compile(R"(
        float4x4 WorldViewProj : WorldViewProj;
        float3 Eye : CAMPOS;
        float Fade : FADE;
        float NoSemantic;
        float3x4 Bones[3] : BONES;
        bool Flag : FLAG;
        int2 Counts : COUNTS;
        half4 Tint : TINT;
        matrix Other : OTHER;
        row_major float2x3 Small : SMALL;
        float4 Array[4] : ARRAY;
    )");
    ASSERT_NE(c->effect, nullptr) << c->errors;
    const Effect& e = *c->effect;
    // A running offset over the value parameters with a semantic, as the renderer builds it.
    const char* order[] = {"WorldViewProj", "Eye", "Fade"};
    // Each size is rounded up to a multiple of 4 before it is added. WorldViewProj starts at 0 and
    // takes 64 bytes, Eye starts at 64 and takes 12, so Fade starts at 64 + 12 = 76. A float3 must
    // therefore report 12 bytes and not a padded 16.
    uint32_t offset = 0;
    uint32_t offsets[3];
    for (int i = 0; i < 3; ++i) {
        offsets[i] = offset;
        offset += (Bytes(e, order[i]) + 3) / 4 * 4;
    }
    EXPECT_EQ(offsets[1], 64u);
    EXPECT_EQ(offsets[2], 76u);
    // Sizes are tightly packed with 4 bytes per component, bool and half included. Bones is 3
    // elements of 3 rows by 4 columns, so 3 * 3 * 4 * 4 = 144; Small is 2 * 3 * 4 = 24 with no row
    // padding; a bare matrix counts as a 4x4 of 64.
    const struct {
        const char* name;
        uint32_t bytes;
    } sizes[] = {{"NoSemantic", 4}, {"Bones", 144}, {"Flag", 4},   {"Counts", 8},
                 {"Tint", 16},      {"Other", 64},  {"Small", 24}, {"Array", 64}};
    for (const auto& s : sizes) {
        EXPECT_EQ(Bytes(e, s.name), s.bytes) << s.name;
    }
    ParameterDesc desc;
    // A missing semantic is reported as a null pointer, not as empty text, so code that compares
    // semantics has to test for null first.
    ASSERT_EQ(e.GetParameterDesc(e.GetParameterByName(kNoHandle, "NoSemantic"), desc), Result::Ok);
    EXPECT_EQ(desc.semantic, nullptr);
    // Rows and columns describe a single element, and the array length is reported apart from them
    // in elements.
    ASSERT_EQ(e.GetParameterDesc(e.GetParameterByName(kNoHandle, "Bones"), desc), Result::Ok);
    EXPECT_EQ(desc.elements, 3u);
    EXPECT_EQ(desc.rows, 3u);
    EXPECT_EQ(desc.columns, 4u);
    ASSERT_EQ(e.GetParameterDesc(e.GetParameterByName(kNoHandle, "Small"), desc), Result::Ok);
    EXPECT_EQ(desc.cls, ParameterClass::MatrixRows);
    // Semantics are found whatever their case.
    EXPECT_EQ(e.GetParameterBySemantic(kNoHandle, "WORLDVIEWPROJ"),
              e.GetParameterByName(kNoHandle, "WorldViewProj"));
    EXPECT_EQ(e.GetParameterBySemantic(kNoHandle, "worldviewproj"),
              e.GetParameterByName(kNoHandle, "WorldViewProj"));
    // Names, unlike semantics, must match in case; a near miss gives kNoHandle.
    EXPECT_EQ(e.GetParameterByName(kNoHandle, "worldviewproj"), kNoHandle);
}

TEST(EffectDeclarations, InitialValuesAndConversions) {
    // The initialisers cover a brace list, a constructor call, arithmetic on constants, a list
    // shorter than its vector, and a string.
    auto c = Compile(R"(
        float4 Colour = {0.5, 0.25, 1, 2};
        float2 Offset = float2(-1.5, 3 * 2);
        int Count = 3;
        bool On = true;
        float Half = 1.0 / 2;
        float3 Partial = {7};
        string Name = "hello";
    )");
    ASSERT_NE(c->effect, nullptr) << c->errors;
    Effect& e = *c->effect;
    float v[4];
    ASSERT_EQ(e.GetVector(e.GetParameterByName(kNoHandle, "Colour"), v), Result::Ok);
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[3], 2.0f);
    ASSERT_EQ(e.GetVector(e.GetParameterByName(kNoHandle, "Offset"), v), Result::Ok);
    // The constant expressions are worked out at compile time: the minus sign gives -1.5 and 3 * 2
    // gives 6.
    EXPECT_EQ(v[0], -1.5f);
    EXPECT_EQ(v[1], 6.0f);
    // The outputs here start at values other than the expected ones, so a getter that returned Ok
    // without writing would be caught.
    int32_t count = 0;
    EXPECT_EQ(e.GetInt(e.GetParameterByName(kNoHandle, "Count"), count), Result::Ok);
    EXPECT_EQ(count, 3);
    bool on = false;
    EXPECT_EQ(e.GetBool(e.GetParameterByName(kNoHandle, "On"), on), Result::Ok);
    EXPECT_TRUE(on);
    float half = 0;
    EXPECT_EQ(e.GetFloat(e.GetParameterByName(kNoHandle, "Half"), half), Result::Ok);
    EXPECT_EQ(half, 0.5f);
    // The second entry of v still holds 6 from Offset, so reading 0 shows that GetVector wrote it
    // and that components left out of a short initialiser list become zero.
    ASSERT_EQ(e.GetVector(e.GetParameterByName(kNoHandle, "Partial"), v), Result::Ok);
    EXPECT_EQ(v[0], 7.0f);
    EXPECT_EQ(v[1], 0.0f);
    const char* name = nullptr;
    EXPECT_EQ(e.GetString(e.GetParameterByName(kNoHandle, "Name"), &name), Result::Ok);
    EXPECT_STREQ(name, "hello");

    // Values convert to the parameter's type; a value longer than the parameter is refused.
    const EffectHandle countHandle = e.GetParameterByName(kNoHandle, "Count");
    // Converting to int drops the fraction: 9.75 becomes 9, where rounding would give 10.
    EXPECT_EQ(e.SetFloat(countHandle, 9.75f), Result::Ok);
    EXPECT_EQ(e.GetInt(countHandle, count), Result::Ok);
    EXPECT_EQ(count, 9);
    // Five floats are 20 bytes against the 16 of Colour.
    const float five[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(e.SetValue(e.GetParameterByName(kNoHandle, "Colour"), five, sizeof five),
              Result::InvalidCall);
    // Reading has the matching rule: an 8 byte buffer is too small for the 16 bytes of Colour, and
    // the call is refused instead of filling part of it.
    float small[2];
    EXPECT_EQ(e.GetValue(e.GetParameterByName(kNoHandle, "Colour"), small, sizeof small),
              Result::InvalidCall);
    // A handle that names no parameter is answered with InvalidCall, both for kNoHandle and for a
    // made-up number.
    EXPECT_EQ(e.SetValue(kNoHandle, five, 4), Result::InvalidCall);
    EXPECT_EQ(e.SetFloat(0x7fffffffu, 1.0f), Result::InvalidCall);
}

TEST(EffectDeclarations, AnnotationsOfParametersTechniquesAndPasses) {
    auto c = Compile(R"(
        texture Diffuse : DIFFUSEMAP < string DefaultTexture = "Textures/Grass.dds"; >;
        string Translator : TranslatorIdentifier < string filename = "Effects/Other.trn"; >;
        float Speed < float UIMin = 0; float UIMax = 10; int Steps = 4; >;
        technique Low < float Quality = 0.5; bool NoRender = true; > { pass { } }
        technique High < float Quality = 2; > { pass Main < string Note = "x"; > { } }
        technique Plain { pass { } }
    )");
    ASSERT_NE(c->effect, nullptr) << c->errors;
    Effect& e = *c->effect;
    const char* text = nullptr;
    EXPECT_EQ(e.GetString(e.GetAnnotationByName(e.GetParameterBySemantic(kNoHandle, "DIFFUSEMAP"),
                                                "DefaultTexture"),
                          &text),
              Result::Ok);
    EXPECT_STREQ(text, "Textures/Grass.dds");
    const EffectHandle translator = e.GetParameterBySemantic(kNoHandle, "TranslatorIdentifier");
    ASSERT_NE(translator, kNoHandle);
    EXPECT_EQ(e.GetString(e.GetAnnotationByName(translator, "filename"), &text), Result::Ok);
    EXPECT_STREQ(text, "Effects/Other.trn");

    float quality = -1;
    bool noRender = false;
    const EffectHandle low = e.GetTechniqueByName("Low");
    EXPECT_EQ(e.GetFloat(e.GetAnnotationByName(low, "Quality"), quality), Result::Ok);
    EXPECT_EQ(quality, 0.5f);
    EXPECT_EQ(e.GetBool(e.GetAnnotationByName(low, "NoRender"), noRender), Result::Ok);
    EXPECT_TRUE(noRender);
    // High carries an annotation with the same name as one on Low, so the value 2 shows that the
    // lookup stays within the technique it was given.
    EXPECT_EQ(e.GetFloat(e.GetAnnotationByName(e.GetTechniqueByName("High"), "Quality"), quality),
              Result::Ok);
    EXPECT_EQ(quality, 2.0f);
    // A technique without the annotation: no handle, and reading it fails.
    EXPECT_EQ(e.GetAnnotationByName(e.GetTechniqueByName("Plain"), "Quality"), kNoHandle);
    EXPECT_EQ(e.GetFloat(kNoHandle, quality), Result::InvalidCall);

    // Passes are looked up within their technique, and annotations on a pass are read by the same
    // calls as those on parameters and techniques.
    const EffectHandle pass = e.GetPassByName(e.GetTechniqueByName("High"), "Main");
    EXPECT_EQ(e.GetString(e.GetAnnotationByName(pass, "Note"), &text), Result::Ok);
    EXPECT_STREQ(text, "x");
    int32_t steps = 0;
    const EffectHandle speed = e.GetParameterByName(kNoHandle, "Speed");
    EXPECT_EQ(e.GetInt(e.GetAnnotationByName(speed, "Steps"), steps), Result::Ok);
    EXPECT_EQ(steps, 4);
    // Annotation indices start at 0 in order of declaration: UIMin is 0, UIMax 1 and Steps 2.
    // Index 3 is one past the end and gives kNoHandle, which lets a caller walk the list until it
    // gets that value.
    EXPECT_EQ(e.GetAnnotation(speed, 1), e.GetAnnotationByName(speed, "UIMax"));
    EXPECT_EQ(e.GetAnnotation(speed, 3), kNoHandle);
    // Low has the annotations Quality and NoRender, and its one pass is counted although it has no
    // name.
    TechniqueDesc desc;
    ASSERT_EQ(e.GetTechniqueDesc(low, desc), Result::Ok);
    EXPECT_EQ(desc.annotations, 2u);
    EXPECT_EQ(desc.passes, 1u);
}

TEST(EffectDeclarations, FunctionsAndStructsAreSkipped) {
    // The source mixes in what the parser has to step over without losing its place: nested braces
    // in function bodies, a brace list inside a function, and a struct member that is an array.
    // Kept comes after all of them, so it is found only if the end of each block was recognised.
    auto c = Compile(R"(
        struct In { float4 p : POSITION; float2 uv[2] : TEXCOORD0; };
        struct Lights { float3 dir; float4 colour; };
        Lights Sun : SUN;
        static const float PI = 3.14159;
        float4 Helper(float4 x) { if (x.x > 0) { return x; } return -x; }
        float4 VS(In i) : POSITION { float4 a = { 1, 2, 3, 4 }; return Helper(a); }
        float Kept : KEPT = 1;
        technique T { pass { VertexShader = compile vs_2_0 VS(); } }
    )");
    ASSERT_NE(c->effect, nullptr) << c->errors;
    EffectDesc desc;
    c->effect->GetDesc(desc);
    EXPECT_EQ(desc.parameters, 2u); // Sun and Kept; statics are no parameters
    // Helper and VS.
    EXPECT_EQ(desc.functions, 2u);
    // A struct is the sum of its members without padding: 12 bytes for the float3 and 16 for the
    // float4 make 28.
    EXPECT_EQ(Bytes(*c->effect, "Sun"), 28u);
}

TEST(EffectPreprocessor, NestedIncludesDefinesAndConditionals) {
    MemoryIncludes includes;
    // The files chain from a.fxh to b.fxh to c.fxh. B_VALUE is defined in b.fxh but used in a.fxh
    // and in the main source, so macros must outlive the file that defines them.
    includes.files["a.fxh"] = "#include \"b.fxh\"\nfloat FromA : A = B_VALUE;\n";
    includes.files["b.fxh"] = "#define B_VALUE 2\n#include <c.fxh>\n";
    includes.files["c.fxh"] = "#ifndef C_ONCE\n#define C_ONCE\nfloat FromC : C = 3;\n#endif\n";
    // The list has no length; a pair of null pointers ends it.
    const EffectMacro macros[] = {{"KRR", "1"}, {"LEVEL", "2"}, {nullptr, nullptr}};
    auto c = Compile(R"(
        #include "a.fxh"
        #include "c.fxh"
        /* a block comment
           over lines */ float Commented : COMMENTED = 1; // a line comment
        #define SCALE(x, y) ((x) * (y))
        float Scaled : SCALED = SCALE(B_VALUE + 1, 2);
        #if defined(KRR) && LEVEL > 1
        float Picked : PICKED = 1;
        #elif defined KRR
        float Picked : PICKED = 2;
        #else
        float Picked : PICKED = 3;
        #endif
        #ifdef MISSING
        this is never read {
        #endif
        #define LONG_VALUE 1 + \
            2
        float Joined : JOINED = LONG_VALUE;
        #if 0
        #error not reached
        #endif
        technique T { pass { } }
    )",
                     &includes, macros);
    ASSERT_NE(c->effect, nullptr) << c->errors;
    Effect& e = *c->effect;
    // Scaled expands to ((2 + 1) * (2)) = 6, with the inner macro replaced too. Picked takes the
    // first branch because KRR is defined and LEVEL is 2; the later branches would give 2 or 3.
    // Joined reads 1 + 2 across the line continuation. Commented must survive the block comment
    // that ends on its own line.
    const struct {
        const char* name;
        float value;
    } expected[] = {{"FromA", 2},  {"FromC", 3},  {"Commented", 1},
                    {"Scaled", 6}, {"Picked", 1}, {"Joined", 3}};
    for (const auto& x : expected) {
        float value = -1;
        EXPECT_EQ(e.GetFloat(e.GetParameterByName(kNoHandle, x.name), value), Result::Ok) << x.name;
        EXPECT_EQ(value, x.value) << x.name;
    }
    // The opens are a.fxh, b.fxh, and c.fxh once in angle brackets from b.fxh and once in quotes
    // from the main source.
    EXPECT_EQ(includes.opens, 4); // c.fxh twice, the second time guarded empty
    EXPECT_EQ(includes.closes, 4);
}

TEST(EffectPreprocessor, MissingAndRecursiveIncludesFail) {
    MemoryIncludes includes;
    // With no guard in self.fxh, only the nesting limit can end the recursion.
    includes.files["self.fxh"] = "float X;\n#include \"self.fxh\"\n";
    includes.files["outer.fxh"] = "#include \"missing.fxh\"\n";
    auto missing = Compile("#include \"outer.fxh\"\n", &includes);
    EXPECT_EQ(missing->effect, nullptr);
    // The position given is that of the failing directive inside outer.fxh, not of the line in the
    // main source that included it.
    EXPECT_NE(missing->errors.find("outer.fxh(1): error: cannot open include file \"missing.fxh\""),
              std::string::npos)
        << missing->errors;
    EXPECT_EQ(includes.opens, includes.closes);

    auto recursive = Compile("#include \"self.fxh\"\n", &includes);
    EXPECT_EQ(recursive->effect, nullptr);
    EXPECT_NE(recursive->errors.find("nested deeper than 32"), std::string::npos)
        << recursive->errors;
    EXPECT_EQ(includes.opens, includes.closes);

    // Without an include handler every include is missing.
    auto none = Compile("#include \"a.fxh\"\n");
    EXPECT_EQ(none->effect, nullptr);
}

TEST(EffectPreprocessor, IncludeDepthOf32IsAllowed) {
    MemoryIncludes includes;
    // Builds f1 to f31, each including the next, so that f32 is the thirty-second level.
    for (int i = 1; i < 32; ++i) {
        includes.files["f" + std::to_string(i)] = "#include \"f" + std::to_string(i + 1) + "\"\n";
    }
    includes.files["f32"] = "float Deep : DEEP = 32;\n";
    auto c = Compile("#include \"f1\"\n", &includes);
    ASSERT_NE(c->effect, nullptr) << c->errors;
    // Turning f32 from the end of the chain into one more link makes f33 the thirty-third level,
    // just past the limit.
    includes.files["f32"] = "#include \"f33\"\n";
    includes.files["f33"] = "float Deeper;\n";
    EXPECT_EQ(Compile("#include \"f1\"\n", &includes)->effect, nullptr);
}

// 31 files of a few bytes, each including the next twice, would make 2^31 includes: the
// compile reads each file once and stops at its budget of includes with an error text.
TEST(EffectPreprocessor, IncludeFanOutStopsAtTheBudgetOfOneCompile) {
    MemoryIncludes includes;
    // The chain is 31 files deep, which stays within the nesting limit of 32, so the count of
    // includes is what stops this compile.
    for (int i = 1; i < 31; ++i) {
        const std::string next = "#include \"f" + std::to_string(i + 1) + "\"\n";
        includes.files["f" + std::to_string(i)] = next + next;
    }
    includes.files["f31"] = "float X;\n";
    auto fanOut = Compile("#include \"f1\"\n", &includes);
    EXPECT_EQ(fanOut->effect, nullptr);
    EXPECT_NE(fanOut->errors.find("more than 1024 #include in one compile"), std::string::npos)
        << fanOut->errors;
    // Includes are followed depth first, so the first descent already reaches f31. More than 1024
    // includes are then asked for, yet each file is opened just once, because repeats do not go
    // back to the handler.
    EXPECT_EQ(includes.opens, 31);
    EXPECT_EQ(includes.opens, includes.closes);

    // Few includes of a big file reach the byte budget instead.
    includes.files["big.fxh"] = "// " + std::string(1u << 20, 'x') + "\n";
    std::string source;
    for (int i = 0; i < 17; ++i) {
        source += "#include \"big.fxh\"\n";
    }
    auto big = Compile(source.c_str(), &includes);
    EXPECT_EQ(big->effect, nullptr);
    // Only the start of the error text is printed, which keeps the log short if the text is long.
    EXPECT_NE(big->errors.find("bytes into one compile: \"big.fxh\""), std::string::npos)
        << big->errors.substr(0, 200);
    EXPECT_EQ(includes.opens, includes.closes);

    // A file included a few times over is still fine.
    includes.files["common.fxh"] = "#ifndef COMMON\n#define COMMON\nfloat C;\n#endif\n";
    // The guard empties the second copy; without it C would be declared twice, which is an error.
    // The same handler has just served two refused compiles, so the budgets must start afresh with
    // each compile.
    auto repeated =
        Compile("#include \"common.fxh\"\n#include \"common.fxh\"\nfloat D;\n", &includes);
    EXPECT_NE(repeated->effect, nullptr) << repeated->errors;
}

// Each bad source fails with its own text at its own line.
TEST(EffectBadInput, EachFaultHasAnErrorText) {
    // A comment left open is reported at the line where it began, 2, and not at the end of the
    // text. In the pair of macros that name each other, A becomes B and then A again, where
    // expansion stops, so the parser is the one to complain about a leftover A. The character 0x40
    // is the at sign.
    const struct {
        const char* source;
        // Matched as a part of the error text, so an entry pins the file and line only where it
        // spells them out.
        const char* error;
    } cases[] = {
        {"float A;\n/* never closed\nfloat B;", "test.fx(2): error: unterminated comment"},
        {"technique T {\n pass P { ZEnable = true; }\n", "unterminated technique"},
        {"technique T { pass P { ZEnable = true;\n", "unterminated pass"},
        {"texture t;\nsampler s = sampler_state { Texture = <t>;\n", "unterminated sampler_state"},
        {"float4 f(float4 x) { return x;\n", "unterminated block"},
        {"technique T { pass P {\n  ZEnabled = true; } }",
         "test.fx(2): error: unknown state \"ZEnabled\""},
        {"technique T { pass P { CullMode = Sideways; } }", "unknown value \"Sideways\""},
        {"float4 Big[100000];", "array \"Big\" too large"},
        {"float4x4 Huge[65536];", "too large"},
        {"float A[0];", "bad array size"},
        {"float A[-1];", "array size must be a number"},
        {"Unknown thing;", "unknown type \"Unknown\""},
        {"float A = 1", "expected \";\""},
        {"float A = \"text;", "unterminated string"},
        {"#if 1\nfloat A;\n", "unterminated #if"},
        {"#endif\n", "#endif without #if"},
        {"#if 1\n#else\n#else\n#endif\n", "#else after #else"},
        {"#if 1 / 0\n#endif\n", "division by zero"},
        {"#if (1\n#endif\n", "missing )"},
        {"#frobnicate\n", "unknown directive #frobnicate"},
        {"#error stop here\n", "#error stop here"},
        {"#define F(a, b) a\nfloat A = F(1);", "takes 2 arguments"},
        {"#define A B\n#define B A\nfloat X = A;", "expected a value, not \"A\""},
        {"float A; float A;", "declared twice"},
        {"float2 A = {1, 2, 3};", "too many initial values"},
        {"technique T { pass { LightEnable[9] = true; } }", "out of range"},
        {"technique T { pass { VertexShader = compile vs_2_0 Missing(); } }",
         "undefined entry function \"Missing\""},
        {"float4 V() : POSITION { return 0; }\ntechnique T { pass { PixelShader = compile vs_2_0 "
         "V(); } }",
         "does not fit PixelShader"},
        {"float4 V() : POSITION { return 0; }\ntechnique T { pass { VertexShader = compile vs_9_9 "
         "V(); } }",
         "unknown profile \"vs_9_9\""},
        {"float F;\ntechnique T { pass { Texture[0] = <F>; } }", "does not fit state \"Texture\""},
        {"technique T { pass { Texture[0] = <Nothing>; } }", "unknown parameter \"Nothing\""},
        {"texture t;\nsampler s = sampler_state { ZEnable = true; };",
         "does not belong in sampler_state"},
        {"technique T { pass { VertexShader = asm { mov oPos, v0 }; } }", "assembly shaders"},
        {"float A = @;", "unexpected character 0x40"},
        {"float A < float B = ; >;", "expected a value"},
        {"float A < float B = 1; ;", "expected a name"},
        {"float A < vector3 B = 1; >;", "bad annotation type"},
    };
    // The checks do not end the test, so one wrong case leaves the rest to run; the source is
    // printed because the cases have no names.
    for (const auto& c : cases) {
        auto compiled = Compile(c.source);
        EXPECT_EQ(compiled->effect, nullptr) << c.source;
        EXPECT_NE(compiled->errors.find(c.error), std::string::npos)
            << c.source << "\n  got: " << compiled->errors;
    }
}

TEST(EffectBadInput, MacroBombsStop) {
    // A0 is two tokens and each later macro doubles the one before, so A39 would be 2 to the power
    // 40 tokens from about forty short lines. The expansion has to be cut off while it grows, as
    // the full result would not fit in memory.
    std::string source = "#define A0 x x\n";
    for (int i = 1; i < 40; ++i) {
        source += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" +
                  std::to_string(i - 1) + "\n";
    }
    source += "float F = A39;\n";
    auto c = Compile(source);
    EXPECT_EQ(c->effect, nullptr);
    EXPECT_NE(c->errors.find("macro expansion too large"), std::string::npos) << c->errors;
}

// The sample data's default material effect compiles with the strict registry and names the
// translation file and default texture the renderer reads.
TEST(EffectDataSet, DefaultMaterialEffectCompilesStrictly) {
    MemoryIncludes includes;
    includes.files["Common.fxh"] = ReadDataEffect("Common.fxh");
    const std::string source = ReadDataEffect("Default.fx");
    // Stops here when no source text was read, so that a data file that cannot be found is not
    // mistaken for a compiler fault.
    ASSERT_FALSE(source.empty());
    const EffectMacro macros[] = {{"KRR", "1"}, {nullptr, nullptr}};
    auto c = Compile(source, &includes, macros);
    ASSERT_NE(c->effect, nullptr) << c->errors;
    Effect& e = *c->effect;
    // A compile that yields an effect could still leave messages behind; this asks for none at
    // all.
    EXPECT_TRUE(c->errors.empty()) << c->errors;
    const EffectHandle technique = e.GetTechnique(0);
    EXPECT_EQ(e.ValidateTechnique(technique), Result::Ok) << e.GetTechniqueError(technique);
    const char* text = nullptr;
    EXPECT_EQ(
        e.GetString(e.GetAnnotationByName(
                        e.GetParameterBySemantic(kNoHandle, "TranslatorIdentifier"), "filename"),
                    &text),
        Result::Ok);
    EXPECT_STREQ(text, "Effects/ParamTrans.trn");
    EXPECT_EQ(e.GetString(e.GetAnnotationByName(e.GetParameterBySemantic(kNoHandle, "DIFFUSEMAP"),
                                                "DefaultTexture"),
                          &text),
              Result::Ok);
    EXPECT_STREQ(text, "Textures/Default.dds");
    EXPECT_TRUE(e.IsParameterUsed(e.GetParameterByName(kNoHandle, "DiffuseTexture"), technique));
    EXPECT_TRUE(e.IsParameterUsed(e.GetParameterByName(kNoHandle, "WorldViewProj"), technique));
    // The false answer matters as much as the two true ones above: it shows that use is worked out
    // for the technique and not simply reported for whatever is asked.
    EXPECT_FALSE(e.IsParameterUsed(e.GetParameterByName(kNoHandle, "SortPriority"), technique));
}

} // namespace
} // namespace amv::gpu::test
