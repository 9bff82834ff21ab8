/*
 * Tests how particle elements are built from XML, written back and cloned, then the parameter
 * list's size limit and the random generator. SampleElement hands the addresses of its own fields
 * to a declaration list, so reading, writing and cloning all work on the same declarations. The
 * Registry fixture registers that class beside two entries without a creator and turns XML text
 * into elements through Create. The generator test steers global state and puts the old state back
 * at the end.
 */
#include "core/strings/KRString.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "render/particles/KeyedCurve.h"
#include "render/particles/ParticleElement.h"
#include "render/particles/ParticleRandom.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// An element with one parameter of every type and a curve.
class SampleElement : public ParticleElement {
public:
    static constexpr int32_t kTypeId = 7;

    int32_t GetTypeId() const override { return kTypeId; }
    // Type 3 stands for a base class here: IsA accepts it, while GetTypeId still reports 7.
    bool IsA(int32_t typeId) const override { return typeId == kTypeId || typeId == 3; }
    bool DeclareParams(ParticleParamDeclList& decls) override {
        // The base declares its own parameters first, so these come after them in the list and in
        // the written XML.
        ParticleElement::DeclareParams(decls);
        decls.Add("flag", 1, ParticleParamType::kBool, 0, 1, &flag);
        decls.Add("small", 2, ParticleParamType::kUInt8, 0, 1, &small);
        decls.Add("short", 3, ParticleParamType::kInt16, 0, 1, &shortValue);
        decls.Add("int", 4, ParticleParamType::kInt32, 0, 1, &intValue);
        decls.Add("handle", 5, ParticleParamType::kUInt32, 2, 1, &unsignedValue);
        // The arguments after the type are the usage and the count. The list keeps the address, so
        // the element must outlive it, and the count must not exceed the array behind the address.
        decls.Add("vector", 6, ParticleParamType::kFloat, 1, 3, floats);
        decls.Add("names", 7, ParticleParamType::kString, 0, 3, names);
        return true;
    }
    void CollectCurves(KeyedCurveList& curves) override {
        ParticleElement::CollectCurves(curves);
        curves.push_back(&curve);
    }

    bool flag = false;
    uint8_t small = 0;
    int16_t shortValue = 0;
    int32_t intValue = 0;
    uint32_t unsignedValue = 0;
    // Starting values other than 0 make it visible which elements a short parameter left
    // untouched.
    float floats[3] = {7.0f, 8.0f, 9.0f};
    KRString names[3];
    KeyedCurve curve{"birthrate"};
};

class Registry : public ::testing::Test {
protected:
    // A null creator makes a name and id known but not creatable. Only Sample can be built here,
    // and the cast in Create relies on that.
    Registry() {
        registry.Register("Base", 0, nullptr);
        registry.Register("Sample", SampleElement::kTypeId, &CreateParticleElement<SampleElement>);
        registry.Register("Collision Plane", 11, nullptr);
    }

    // The caller owns the result, which is null when no class could be created. The document dies
    // on return, so an element must not keep pointers into it.
    std::unique_ptr<SampleElement> Create(const char* xml) {
        KRUXMLDocument document;
        EXPECT_TRUE(document.Parse(xml));
        ParticleElement* created = registry.CreateFromXml(document.FirstElement());
        return std::unique_ptr<SampleElement>(static_cast<SampleElement*>(created));
    }

    ParticleElementRegistry registry;
};

TEST_F(Registry, ChoosesTheClassByIdThenByNameIgnoringCase) {
    // An empty or unknown name gives -1, which is distinct from id 0, a registered entry.
    EXPECT_EQ(registry.FindIdByName("sAMPLE"), SampleElement::kTypeId);
    EXPECT_EQ(registry.FindIdByName(""), -1);
    EXPECT_EQ(registry.FindIdByName("Nothing"), -1);

    struct Case {
        const char* xml;
        bool created;
    };
    // Ids 0 and 15 both fail, but for different reasons: 0 is registered without a creator, 15 is
    // not registered at all.
    const Case cases[] = {
        {"<modifier type=\"7\" name=\"Base\"/>", true}, // the id wins over the name
        {"<modifier name=\"sample\"/>", true},
        {"<modifier name=\"Collision Plane\"/>", false}, // abstract
        {"<modifier type=\"0\"/>", false},
        {"<modifier type=\"15\"/>", false},
        {"<modifier name=\"Unknown\"/>", false},
        {"<modifier/>", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Create(c.xml) != nullptr, c.created) << c.xml;
    }
    EXPECT_EQ(registry.CreateFromXml(nullptr), nullptr);
}

TEST_F(Registry, ReadsHandleAndParams) {
    // Values too wide for their field are cut, not rejected: 257 is 256 + 1 and leaves 1, 70000 -
    // 65536 leaves 4464. Id 99 is not declared and is skipped. The birthrate child is matched to
    // the curve of that name.
    auto element = Create(R"(<modifier type="7" handle="12">
        <param id="1">true</param>
        <param id="2">257</param>
        <param id="3">70000</param>
        <param id="4">-5</param>
        <param id="5">4294967295</param>
        <param id="6">1, 2</param>
        <param id="7">"a,b",c</param>
        <param id="6">5, 5, 5</param>
        <param id="99">3</param>
        <birthrate looped="true"><key time="1" value="4"/></birthrate>
        </modifier>)");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetHandle(), 12u);
    EXPECT_TRUE(element->flag);
    EXPECT_EQ(element->small, 1);                  // low 8 bits
    EXPECT_EQ(element->shortValue, int16_t(4464)); // low 16 bits of 70000
    EXPECT_EQ(element->intValue, -5);
    EXPECT_EQ(element->unsignedValue, 0xFFFFFFFFu);
    // Fewer pieces keep the rest; the second "param" of id 6 is not read.
    EXPECT_EQ(element->floats[0], 1.0f);
    EXPECT_EQ(element->floats[1], 2.0f);
    EXPECT_EQ(element->floats[2], 9.0f);
    // Quotes protect the comma inside them. The comma after the closing quote still moves on by a
    // slot, so slot 1 stays empty and c lands in slot 2.
    EXPECT_STREQ(element->names[0].CStr(), "a,b");
    EXPECT_STREQ(element->names[1].CStr(), "");
    EXPECT_STREQ(element->names[2].CStr(), "c");
    EXPECT_TRUE(element->curve.IsLooped());
    EXPECT_EQ(element->curve.GetLength(), 1.0f);

    auto unassigned = Create("<modifier type=\"7\"/>");
    EXPECT_EQ(unassigned->GetHandle(), ParticleElement::kNoHandle);
}

TEST_F(Registry, PiecesBeyondTheCountAndUnreadableParamsLeaveValuesAlone) {
    // Five pieces meet a count of 3, so the last two must be dropped. The other parameters hold
    // text that their types cannot read, and the element is still created.
    auto element = Create(R"(<modifier type="7">
        <param id="6">1, 2, 3, 4, 5</param>
        <param id="4"></param>
        <param id="1">yes</param>
        <param id="3">abc</param>
        </modifier>)");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->floats[2], 3.0f);
    // The names array is declared right behind floats, so a write past the third float would
    // probably show up here.
    EXPECT_EQ(element->names[0].GetLength(), 0u); // the fourth float went nowhere
    EXPECT_EQ(element->intValue, 0);
    EXPECT_FALSE(element->flag); // only "true" and "1" are true
    EXPECT_EQ(element->shortValue, 0);
}

TEST_F(Registry, WritesParamsInDeclarationOrderAndReadsThemBack) {
    SampleElement element;
    element.flag = true;
    element.intValue = -3;
    element.unsignedValue = 0xFFFFFFFFu;
    element.floats[0] = 0.0f;
    element.floats[1] = 1.5f;
    element.floats[2] = 2.0f;
    element.names[0] = "x";
    // AddKey takes the value first and the time second: this key is the value 10 at time 1, as the
    // printed key below shows.
    element.curve.AddKey(10.0f, 1.0f);

    KRUXMLDocument document;
    // WriteXml fills an element that already exists. This one has type 7, which lets CreateFromXml
    // choose the class when the same element is read back.
    ASSERT_TRUE(document.Parse("<modifier type=\"7\"/>"));
    KRUXMLElement* out = document.FirstElement();
    element.WriteXml(*out);
    KRString printed;
    out->Print(printed, 0);
    const std::string text = printed.CStr();
    // Whole floats are printed without decimals and others with six, so 0, 1.5 and 2 become "0,
    // 1.500000, 2". Curve keys, checked further down, keep six decimals even for whole numbers.
    EXPECT_NE(
        text.find(
            R"(<param label="vector" id="6" type="5" usage="1" count="3">0, 1.500000, 2</param>)"),
        std::string::npos)
        << text;
    // The largest unsigned value must not come out as -1, which a signed conversion would print.
    EXPECT_NE(text.find(R"(id="5" type="4" usage="2" count="1">4294967295<)"), std::string::npos);
    EXPECT_NE(text.find(R"(id="1" type="0" usage="0" count="1">true<)"), std::string::npos);
    EXPECT_LT(text.find("label=\"flag\""), text.find("label=\"small\""));
    EXPECT_NE(text.find("<birthrate looped=\"false\">"), std::string::npos);
    EXPECT_NE(text.find(R"(<key time="1.000000" value="10.000000" />)"), std::string::npos) << text;

    std::unique_ptr<ParticleElement> read(registry.CreateFromXml(out));
    auto* copy = static_cast<SampleElement*>(read.get());
    EXPECT_EQ(copy->unsignedValue, 0xFFFFFFFFu);
    EXPECT_EQ(copy->intValue, -3);
    EXPECT_EQ(copy->floats[1], 1.5f);
    EXPECT_STREQ(copy->names[0].CStr(), "x");
    EXPECT_EQ(copy->curve.GetKeys().size(), 1u);
}

TEST_F(Registry, CloneCopiesParamsHandleAndCurves) {
    SampleElement source;
    source.SetHandle(4);
    source.small = 200;
    source.floats[2] = -1.25f;
    source.names[2] = "text";
    source.curve.AddKey(3.0f, 2.0f);
    source.curve.SetLooped(true);
    // Moves the source's curve off its start, so that a clone which copied the running time would
    // be noticed.
    source.curve.Advance(0.5f);

    std::unique_ptr<ParticleElement> clone(registry.Clone(source));
    ASSERT_NE(clone, nullptr);
    auto* copy = static_cast<SampleElement*>(clone.get());
    EXPECT_EQ(copy->GetHandle(), 4u);
    EXPECT_EQ(copy->small, 200);
    EXPECT_EQ(copy->floats[2], -1.25f);
    EXPECT_STREQ(copy->names[2].CStr(), "text");
    EXPECT_TRUE(copy->curve.IsLooped());
    EXPECT_EQ(copy->curve.GetTime(), 0.0f); // restarted
    EXPECT_EQ(copy->curve.GetValue(), 3.0f);

    // Teardown drops the creators, so later clones fail. The clone made above is owned by its
    // pointer and stays valid.
    registry.Teardown();
    EXPECT_EQ(registry.Clone(source), nullptr);
}

TEST(ParticleParamDeclList, HoldsAtMost32) {
    ParticleParamDeclList decls;
    float value = 0.0f;
    // All 32 entries share one name and one address, so neither has to be unique. The 33rd is
    // refused and leaves the count as it was.
    for (int i = 0; i < 32; ++i) {
        EXPECT_TRUE(decls.Add("f", i, ParticleParamType::kFloat, 0, 1, &value));
    }
    EXPECT_FALSE(decls.Add("f", 32, ParticleParamType::kFloat, 0, 1, &value));
    EXPECT_EQ(decls.Count(), 32u);
}

TEST(RandomUnitFloat, FollowsTheMinimalStandardSequence) {
    const uint32_t saved = GetParticleRandomState();
    // Each step multiplies the state by 16807 modulo 2^31 - 1 and divides by 2^31. From 123459876
    // the next state is 520932930, and 520932930 / 2147483648 is 0.2425783.
    SetParticleRandomState(123459876);
    EXPECT_NEAR(RandomUnitFloat(), 0.2425783f, 1e-7f);
    EXPECT_NEAR(RandomUnitFloat(), 0.01346957f, 1e-8f);
    EXPECT_NEAR(RandomUnitFloat(), 0.3831388f, 1e-7f);

    // The state that the next step maps to 2^31 - 64 rounds to exactly 1.
    // 16807 x s = 2^31 - 64 (mod 2^31 - 1): s = (2^31 - 64) x 16807^-1.
    uint64_t inverse = 1;
    {
        // 16807^(m-2) mod m
        uint64_t base = 16807;
        // The modulus m is prime, so a^(m-2) is the inverse of a by Fermat's little theorem. The
        // loop squares the base for each exponent bit and multiplies it in where the bit is set.
        // Both factors stay below 2^31, so the products fit in 64 bits.
        uint64_t exponent = 2147483647ull - 2;
        while (exponent > 0) {
            if ((exponent & 1) != 0) {
                inverse = inverse * base % 2147483647ull;
            }
            base = base * base % 2147483647ull;
            exponent >>= 1;
        }
    }
    // Floats just below 2^31 are 128 apart, so 2^31 - 64 lies halfway between two of them and the
    // tie goes to the even one, 2^31. With 65 the nearer float is 2^31 - 128, and the draw stays
    // below 1.
    SetParticleRandomState(static_cast<uint32_t>((2147483648ull - 64) * inverse % 2147483647ull));
    EXPECT_EQ(RandomUnitFloat(), 1.0f);
    EXPECT_EQ(GetParticleRandomState(), 2147483648u - 64);
    SetParticleRandomState(static_cast<uint32_t>((2147483648ull - 65) * inverse % 2147483647ull));
    EXPECT_LT(RandomUnitFloat(), 1.0f);
    SetParticleRandomState(saved);
}

} // namespace
