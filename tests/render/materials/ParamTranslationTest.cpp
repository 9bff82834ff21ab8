/*
 * Checks how named material values are turned into bytes of an effect's parameter block and back
 * again. Text is parsed into typed values, XML entries fill a translation table, and the table is
 * bound to a fake effect that gives each parameter an offset. The fixture tests share one order:
 * add parameters, read the XML, bind, copy the effect's block, then write or read by name. Offsets
 * index into that copied block, so it has to be taken after the last parameter is added.
 */
#include "FakeEffect.h"

#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/enums/StringToEnumConverter.h"
#include "render/scene/ParamTranslation.h"
#include "render/scene/ParamValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The element count comes from the value's own byte size, so a vector3 yields three floats and a
// matrix sixteen.
std::vector<float> Floats(const ParsedParamValue& value) {
    std::vector<float> out(value.size / 4);
    std::memcpy(out.data(), value.bytes, value.size);
    return out;
}

// Copies four bytes whatever the value's size says, which is why the caller checks the size first.
uint32_t Dword(const ParsedParamValue& value) {
    uint32_t out = 0;
    std::memcpy(&out, value.bytes, 4);
    return out;
}

TEST(ParamValueTest, ParsesEachTypeFromText) {
    StringToEnumConverter enums;
    enums.AddName("D3DBLEND_SRCALPHA", 5);
    struct Case {
        const char* type;
        std::string text;
        bool valid;
        std::vector<float> floats; // for float-typed values
        uint32_t dword;            // for the rest
    };
    // The rules differ by type. A vector3 needs exactly three components, while a vector4 ignores
    // a fifth. A component of 1023 characters is accepted and one of 1024 is refused. Only
    // lower-case "true" and "1" among these bools give 1; other words still parse, as 0. Dwords
    // drop the fraction and clamp at both ends, so "-3" gives 0 and "1e12" gives 0xFFFFFFFF. Type
    // names are case-sensitive, so "Float" is refused.
    const std::vector<Case> cases = {
        {"vector3", "1,2.5,-3", true, {1, 2.5f, -3}, 0},
        {"vector3", "1,2", false, {}, 0},
        {"vector3", "1,2,3,4", false, {}, 0},
        {"vector4", "1,2,3", false, {}, 0},
        {"vector4", "1,2,3,4,5", true, {1, 2, 3, 4}, 0},
        {"vector4", std::string(1024, '1') + ",2,3,4", false, {}, 0},
        {"vector4", std::string(1023, '0') + ",2,3,4", true, {0, 2, 3, 4}, 0},
        {"float", "2.5abc", true, {2.5f}, 0},
        {"float", " 0.25", true, {0.25f}, 0},
        {"matrix",
         "1,0,0,0,0,1,0,0,0,0,1,0,7,8,9,1",
         true,
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1},
         0},
        {"matrix", "1,0,0,0,0,1,0,0,0,0,1,0,7,8,9", false, {}, 0},
        {"bool", "true", true, {}, 1},
        {"bool", "1", true, {}, 1},
        {"bool", "TRUE", true, {}, 0},
        {"bool", "True", true, {}, 0},
        {"bool", "yes", true, {}, 0},
        {"dword", "-3", true, {}, 0},
        {"dword", "2.9", true, {}, 2},
        {"dword", "3.9", true, {}, 3},
        {"dword", "1e12", true, {}, 0xFFFFFFFFu},
        {"enum", "D3DBLEND_SRCALPHA", true, {}, 5},
        {"texture", "rock.dds", false, {}, 0},
        {"Float", "1", false, {}, 0},
        {"colour", "1", false, {}, 0},
    };
    for (const Case& c : cases) {
        // Two of the texts run past a thousand characters, so the trace keeps only the first
        // forty.
        SCOPED_TRACE(std::string(c.type) + " " + c.text.substr(0, 40));
        ParsedParamValue value;
        // A mismatch ends the whole test here, because the checks below would otherwise look at a
        // value that was not parsed as expected.
        ASSERT_EQ(ParseParamValue(ParamValueTypeFromName(c.type), c.text.c_str(), &enums, value),
                  c.valid);
        if (!c.valid) {
            continue;
        }
        // An empty float list marks a row as a dword row, so a valid float-typed row must list its
        // expected numbers.
        if (!c.floats.empty()) {
            EXPECT_EQ(Floats(value), c.floats);
        } else {
            EXPECT_EQ(value.size, 4u) << "bools and dwords take four bytes";
            EXPECT_EQ(Dword(value), c.dword);
        }
    }
}

TEST(ParamValueTest, PackedColoursRoundAndClamp) {
    const float colour[4] = {1.0f, 0.5f, -0.2f, 2.0f};
    // Input order is red, green, blue, alpha, but alpha lands in the top byte. Alpha 2.0 clamps to
    // FF, red 1.0 is FF, green 0.5 * 255 = 127.5 rounds up to 80 hex, and blue -0.2 clamps to 00.
    EXPECT_EQ(PackParamColor(colour), 0xFFFF8000u);
    float back[4];
    UnpackParamColor(0x80FF0040u, back);
    EXPECT_FLOAT_EQ(back[0], 1.0f);
    EXPECT_FLOAT_EQ(back[1], 0.0f);
    EXPECT_FLOAT_EQ(back[2], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(back[3], 128.0f / 255.0f);
}

// A translation table read from trn text and bound to a fake effect.
class TranslationTest : public ::testing::Test {
protected:
    // The root element's name is not checked, so any wrapper will do. The document is destroyed on
    // return, so what the table keeps must not point into it. A failed assertion leaves only this
    // helper, and the calling test carries on.
    void Read(const char* text) {
        KRUXMLDocument document;
        ASSERT_TRUE(document.Parse(text));
        const KRUXMLElement* root = document.FirstElement();
        ASSERT_NE(root, nullptr);
        for (const KRUXMLNode* child = root->FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            if (const KRUXMLElement* element = child->ToElement()) {
                ReadParamTranslation(*element, m_table, &m_enums);
            }
        }
    }
    // The name is used twice, once to find the translator and once as an argument to it. Get also
    // creates an entry for an unknown name, so this call can grow the table. The block must
    // already have been copied from the effect.
    void Write(const char* name, const void* value, uint32_t size) {
        m_table.Get(name)->Write(name, {const_cast<void*>(value), size}, m_block.data());
    }
    // Translation row of texture-generation matrix i.
    std::vector<float> Offset(uint32_t i) {
        // A matrix is sixteen floats, so its fourth row starts at byte 3 * 16 = 48. AddTexGen must
        // have run, or there is no entry i.
        const uint32_t base = m_tex[i]->offset;
        return {ReadAt<float>(m_block, base + 48), ReadAt<float>(m_block, base + 52),
                ReadAt<float>(m_block, base + 56)};
    }
    // Call this before Bind and before copying the block. The kept pointers rely on earlier
    // parameters staying where they are as more are added.
    void AddTexGen() {
        for (int i = 0; i < 8; ++i) {
            const std::string name = "GXTexGenMtx[" + std::to_string(i) + "]";
            m_tex.push_back(&m_effect.AddParam(name.c_str(), 64));
        }
    }

    // Declared ahead of the table so that it is destroyed after it, since a bound table holds a
    // pointer to the effect.
    FakeEffect m_effect;
    StringToEnumConverter m_enums;
    ParamTranslationTable m_table{UnicodeStringToken(u"Effects/ParamTrans.trn")};
    // A working copy of the effect's block; assigning it afresh discards earlier writes.
    std::vector<uint8_t> m_block;
    std::vector<FakeEffect::Param*> m_tex;
};

TEST_F(TranslationTest, NamesIgnoreCaseLaterEntriesWinAndUnknownNamesPassThrough) {
    FakeEffect::Param& packed = m_effect.AddParam("PackedTint", 4);
    FakeEffect::Param& plain = m_effect.AddParam("Plain", 8);
    Read(R"(<Translations>
        <A paramType="Color" MetaSemantic="TintColour" PlatformSemantic="Wrong"/>
        <B paramType="Color" MetaSemantic="TintColour" PlatformSemantic="PackedTint"/>
        <C paramType="Color" MetaSemantic="NoTarget"/>
        <D paramType="Sparkle" MetaSemantic="X" PlatformSemantic="Plain"/>
        <E MetaSemantic="Y" PlatformSemantic="Plain"/>
    </Translations>)");
    // Only B is left: it replaces A under the same name, C has no target, D has an unknown type
    // and E has no type.
    EXPECT_EQ(m_table.GetCount(), 1u);
    m_table.Bind(&m_effect);
    m_block = m_effect.Block();

    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    Write("tintcolour", colour, 16);
    EXPECT_EQ(ReadAt<uint32_t>(m_block, packed.offset), 0xFFFF8000u);
    float back[4] = {};
    ParamValueRef ref{back, 16};
    m_table.Get("TINTCOLOUR")->Read("TINTCOLOUR", ref, m_block.data());
    // The round trip goes through eight bits, so 0.5 comes back as 128/255, about 0.502.
    EXPECT_FLOAT_EQ(back[1], 128.0f / 255.0f);

    // Asked twice for an unknown name: one pass-through, bound to the parameter of that name.
    ParamTranslator* first = m_table.Get("plain");
    EXPECT_EQ(m_table.Get("PLAIN"), first);
    // The lookup itself added the pass-through, taking the count from 1 to 2.
    EXPECT_EQ(m_table.GetCount(), 2u);
    EXPECT_TRUE(first->IsBound());
    EXPECT_EQ(first->GetMetaSize(), 8u);
    // A longer value is clipped to the parameter, leaving the block's end alone.
    const uint32_t long_[4] = {1, 2, 3, 4};
    Write("plain", long_, 16);
    EXPECT_EQ(ReadAt<uint32_t>(m_block, plain.offset + 4), 2u);
    // Plain was added last, so its eight bytes end exactly where the block ends.
    EXPECT_EQ(m_block.size(), plain.offset + 8u);
    // Get still returns a translator when the effect has no such parameter, so callers must ask
    // IsBound rather than test for null.
    EXPECT_FALSE(m_table.Get("NotInTheEffect")->IsBound());
}

TEST_F(TranslationTest, LightRigEntriesShareOneNameAndPickTheirRow) {
    FakeEffect::Param& diffuse = m_effect.AddParam("SunDiffuse", 16);
    FakeEffect::Param& packed = m_effect.AddParam("SunAmbientPacked", 4);
    Read(R"(<T>
        <L paramType="LightRig" MetaSemantic="Diffuse" PlatformSemantic="SunDiffuse"/>
        <L paramType="LightRig" MetaSemantic="Ambient" PlatformSemantic="SunAmbientPacked"
           PackColor="true"/>
    </T>)");
    // Light rig entries are filed under the name LightRig, not under their MetaSemantic, so the
    // second replaces the first. MetaSemantic picks the row instead: Ambient is row 3 of 16 bytes,
    // hence offset 48.
    ASSERT_EQ(m_table.GetCount(), 1u);
    auto* rig = dynamic_cast<LightRigTranslator*>(m_table.Find("lightrig"));
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->GetColorOffset(), 48u);
    EXPECT_TRUE(rig->GetPack());
    m_table.Bind(&m_effect);
    m_block = m_effect.Block();
    float rows[16] = {};
    for (int i = 0; i < 16; ++i) {
        rows[i] = static_cast<float>(i) / 16.0f;
    }
    Write("LightRig", rows, 64);
    const float ambient[4] = {rows[12], rows[13], rows[14], rows[15]};
    // The ambient row is 0.75, 0.8125, 0.875, 0.9375, which packs to 0xEFBFCFDF with alpha first.
    EXPECT_EQ(ReadAt<uint32_t>(m_block, packed.offset), PackParamColor(ambient));
    EXPECT_EQ(ReadAt<float>(m_block, diffuse.offset), 0.0f) << "the replaced entry writes nothing";
    EXPECT_EQ(LightRigTranslator::OffsetFor("Specular"), 32u);
    // A semantic without a row of its own, such as Rim, falls back to offset 0.
    EXPECT_EQ(LightRigTranslator::OffsetFor("Rim"), 0u);
}

TEST_F(TranslationTest, BlurUVWritesEightOffsetsAndReadsTheStepBack) {
    AddTexGen();
    Read(R"(<T><B paramType="BlurUV" MetaSemantic="BlurStep"/>
               <M paramType="MultiBlurUV" MetaSemantic="Glow"/>
               <X paramType="BlurUV"/></T>)");
    // The third entry has no MetaSemantic and so no name to be filed under, and is dropped.
    EXPECT_EQ(m_table.GetCount(), 2u);
    m_table.Bind(&m_effect);
    m_block = m_effect.Block();
    const float step[4] = {1.0f / 512, 1.0f / 256, 0, 0};
    Write("BlurStep", step, 16);
    // The checked offsets fit the eight neighbours of a texel taken row by row with the centre
    // left out: 0 is (-x, -y), 1 is (0, -y), 4 is (+x, 0) and 7 is (+x, +y).
    EXPECT_EQ(Offset(0), (std::vector<float>{-1.0f / 512, -1.0f / 256, 0}));
    EXPECT_EQ(Offset(1), (std::vector<float>{0, -1.0f / 256, 0}));
    EXPECT_EQ(Offset(4), (std::vector<float>{1.0f / 512, 0, 0}));
    EXPECT_EQ(Offset(7), (std::vector<float>{1.0f / 512, 1.0f / 256, 0}));
    EXPECT_EQ(ReadAt<float>(m_block, m_tex[7]->offset), 1.0f) << "identity elsewhere";
    // Filled with 9 to show that the read sets all four floats, including the two zeros at the
    // end.
    float back[4] = {9, 9, 9, 9};
    ParamValueRef ref{back, 16};
    m_table.Get("blurstep")->Read("BLURSTEP", ref, m_block.data());
    EXPECT_EQ(std::vector<float>(back, back + 4),
              (std::vector<float>{1.0f / 512, 1.0f / 256, 0, 0}));

    // The multi form alternates, horizontal first, and leaves matrix 7 alone.
    m_block = m_effect.Block();
    Write("Glow", step, 16);
    // Matrix i is moved by (i - 3) / 256, so 0 gets -3/256 and 6 gets 3/256. The unit on this
    // horizontal pass is 1/256, the value of step[1], and not the 1/512 in step[0].
    EXPECT_EQ(Offset(0), (std::vector<float>{-3.0f / 256, 0, 0}));
    EXPECT_EQ(Offset(6), (std::vector<float>{3.0f / 256, 0, 0}));
    EXPECT_EQ(Offset(7), (std::vector<float>{0, 0, 0}));
    // Each write flips the axis, so the same input gives a different result depending on how many
    // writes came before.
    Write("Glow", step, 16);
    EXPECT_EQ(Offset(0), (std::vector<float>{0, -3.0f / 256, 0}));
    EXPECT_EQ(Offset(5), (std::vector<float>{0, 2.0f / 256, 0}));
    Write("Glow", step, 16);
    EXPECT_EQ(Offset(1), (std::vector<float>{-2.0f / 256, 0, 0}));
}

TEST_F(TranslationTest, ValueSetsWriteTheMatchingGroupAndReadTheLastMatch) {
    FakeEffect::Param& blend = m_effect.AddParam("SrcBlend", 4);
    FakeEffect::Param& tint = m_effect.AddParam("Tint", 12);
    // The name must be known before Read, because the converter is only handed over while the XML
    // is being read.
    m_enums.AddName("D3DBLEND_SRCALPHA", 5);
    Read(R"(<T>
        <D paramType="DwordSet" MetaSemantic="Mode">
            <G val="2"><P name="SrcBlend" type="dword">7</P></G>
            <G val="5"><P name="srcblend" type="enum">D3DBLEND_SRCALPHA</P>
                       <P name="Tint" type="vector3">1,2,3</P>
                       <P name="Tint" type="texture">no.dds</P>
                       <P name="Tint" type="vector3">1,2</P></G>
        </D>
        <B paramType="BoolSet" MetaSemantic="Glossy">
            <G val="0"><P name="SrcBlend" type="dword">1</P></G>
            <G val="1"><P name="SrcBlend" type="dword">2</P></G>
        </B>
    </T>)");
    auto* set = dynamic_cast<ValueSetTranslator*>(m_table.Find("MODE"));
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetSets().at(5).size(), 2u) << "texture and short vector entries are dropped";
    m_table.Bind(&m_effect);
    m_block = m_effect.Block();
    const uint32_t five = 5;
    Write("mode", &five, 4);
    // The entry spelled "srcblend" reaches SrcBlend, so parameter names inside groups ignore case
    // too.
    EXPECT_EQ(ReadAt<uint32_t>(m_block, blend.offset), 5u);
    EXPECT_EQ(ReadAt<float>(m_block, tint.offset + 8), 3.0f);
    uint32_t back = 0;
    ParamValueRef ref{&back, 4};
    // Reading works back from the block's contents: SrcBlend is 5 and Tint is 1,2,3, which fits
    // group 5 and not group 2.
    m_table.Get("Mode")->Read("MODE", ref, m_block.data());
    EXPECT_EQ(back, 5u);

    // No group for 3: nothing written.
    const std::vector<uint8_t> before = m_block;
    const uint32_t three = 3;
    Write("mode", &three, 4);
    EXPECT_EQ(m_block, before);

    // A flag chooses group 1 whether it comes in four bytes or one.
    const uint32_t on = 7;
    // 7 is not a key here; as a flag, any nonzero value counts as 1.
    Write("glossy", &on, 4);
    EXPECT_EQ(ReadAt<uint32_t>(m_block, blend.offset), 2u);
    const uint8_t off = 0;
    Write("glossy", &off, 1);
    EXPECT_EQ(ReadAt<uint32_t>(m_block, blend.offset), 1u);
    uint8_t flag = 9;
    ParamValueRef flagRef{&flag, 1};
    m_table.Get("Glossy")->Read("GLOSSY", flagRef, m_block.data());
    // SrcBlend now holds 1, which is what group 0 writes, so the flag reads back as 0.
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(m_table.Get("Glossy")->GetMetaSize(), 1u);
}

TEST_F(TranslationTest, DwordSetOfZeroAndOneWritesNothingForTwo) {
    FakeEffect::Param& cull = m_effect.AddParam("Cull", 4);
    Read(R"(<T><D paramType="DwordSet" MetaSemantic="Sides">
        <G val="0"><P name="Cull" type="dword">1</P></G>
        <G><P name="Cull" type="dword">3</P></G>
        <G val="1"><P name="Cull" type="dword">2</P></G></D></T>)");
    m_table.Bind(&m_effect);
    m_block = m_effect.Block();
    const uint32_t two = 2;
    Write("Sides", &two, 4);
    // Having only the keys 0 and 1 does not turn a dword set into a flag, so 2 matches no group
    // and Cull keeps its initial 0.
    EXPECT_EQ(ReadAt<uint32_t>(m_block, cull.offset), 0u);
    const uint32_t zero = 0;
    Write("Sides", &zero, 4);
    // Two groups share key 0 here, and the later one decides the result: 3 rather than 1.
    EXPECT_EQ(ReadAt<uint32_t>(m_block, cull.offset), 3u) << "a group without val is key 0";
}

TEST_F(TranslationTest, ClonesAreBoundLikeTheSourceAndOwnTheirTranslators) {
    AddTexGen();
    Read(R"(<T><M paramType="MultiBlurUV" MetaSemantic="Glow"/></T>)");
    m_table.Bind(&m_effect);
    // The intrusive pointer holds the clone, which needs no Bind call of its own.
    KRIntrusivePointer<ParamTranslationTable> copy(m_table.Clone());
    EXPECT_EQ(copy->GetBoundEffect(), &m_effect);
    EXPECT_NE(copy->Find("Glow"), m_table.Find("Glow"));
    EXPECT_TRUE(copy->Find("Glow")->IsBound());
    std::set<StringToken> names;
    copy->CollectNames(names);
    // The collected token matches one made from "glow", so names compare without regard to case
    // here as well.
    EXPECT_EQ(names.count(MakeParamName("glow")), 1u);
}

TEST(MaterialParamTest, WritesAndReadsThroughItsTranslatorIntoTheBlock) {
    FakeEffect effect;
    FakeEffect::Param& power = effect.AddParam("Power", 4);
    ParamTranslationTable table(UnicodeStringToken(u"t"));
    table.Bind(&effect);
    std::vector<uint8_t> block = effect.Block();
    // The parameter works on the caller's vector through a pointer, so the block must outlive it.
    MaterialParam param(&block, table.Get("power"), MakeParamName("power"));
    const float value = 2.5f;
    param.Write({const_cast<float*>(&value), 4});
    EXPECT_EQ(ReadAt<float>(block, power.offset), 2.5f);
    float back = 0;
    ParamValueRef ref{&back, 4};
    param.Read(ref);
    EXPECT_EQ(back, 2.5f);
    EXPECT_TRUE(param.IsBound());
    // Changed after binding, so IsBound has to consult the effect's parameter each time instead of
    // remembering the answer.
    power.used = false;
    EXPECT_FALSE(param.IsBound()) << "bound means the technique reads it";
}

} // namespace
