#include "render/particles/KeyedCurve.h"
#include "core/strings/KRString.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

KeyedCurve RampCurve(bool looped) {
    KeyedCurve curve("birthrate");
    curve.AddKey(10.0f, 1.0f);
    curve.AddKey(30.0f, 2.0f);
    curve.SetLooped(looped);
    curve.Restart();
    return curve;
}

TEST(KeyedCurve, GivesTheMeanOverEachStep) {
    KeyedCurve curve = RampCurve(false);
    const float expected[] = {10.0f, 10.0f, 12.5f, 16.875f, 21.25f};
    for (float value : expected) {
        EXPECT_TRUE(curve.Advance(0.5f));
        EXPECT_FLOAT_EQ(curve.GetValue(), value);
    }
    EXPECT_FALSE(curve.Advance(0.5f)); // ends at 3 s
    EXPECT_FLOAT_EQ(curve.GetValue(), 25.625f);
    EXPECT_TRUE(curve.IsFinished());
    EXPECT_FALSE(curve.Advance(0.5f));
    EXPECT_EQ(curve.GetValue(), 0.0f);
    curve.Restart();
    EXPECT_TRUE(curve.Advance(0.5f));
    EXPECT_EQ(curve.GetValue(), 10.0f);
}

TEST(KeyedCurve, LoopedCurveWrapsToTheHold) {
    KeyedCurve curve = RampCurve(true);
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(curve.Advance(0.5f));
    }
    EXPECT_EQ(curve.GetTime(), 0.0f);
    EXPECT_TRUE(curve.Advance(0.5f));
    EXPECT_EQ(curve.GetValue(), 10.0f);

    // A step that starts inside a ramp compares against the ramp's whole duration, so a step
    // across the end stays on the ramp (the rates were tuned on this) and the time wraps.
    KeyedCurve across = RampCurve(true);
    across.Advance(2.5f);
    EXPECT_TRUE(across.Advance(1.0f)); // 2.5 .. 3.5
    EXPECT_FLOAT_EQ(across.GetTime(), 0.5f);
    EXPECT_FLOAT_EQ(across.GetValue(), 26.25f);
    EXPECT_TRUE(across.Advance(0.25f));
    EXPECT_EQ(across.GetValue(), 10.0f);

    // A step far longer than the curve ends instead of looping for ever.
    KeyedCurve huge = RampCurve(true);
    huge.Advance(1.5f);
    EXPECT_TRUE(huge.Advance(1e12f));
    EXPECT_TRUE(std::isfinite(huge.GetValue()));
}

TEST(KeyedCurve, MixesHoldAndRamp) {
    KeyedCurve curve = RampCurve(false);
    curve.Advance(0.75f);
    EXPECT_TRUE(curve.Advance(0.5f)); // 0.25 s hold at 10, 0.25 s ramp from 10
    const float rampEnd = 10.0f + 20.0f * (0.25f / 2.0f);
    EXPECT_FLOAT_EQ(curve.GetValue(), (10.0f * 0.25f + (10.0f + rampEnd) / 2.0f * 0.25f) / 0.5f);
}

TEST(KeyedCurve, EdgeCases) {
    KeyedCurve empty("birthrate");
    EXPECT_FALSE(empty.Advance(0.1f));
    EXPECT_EQ(empty.GetValue(), 0.0f);

    KeyedCurve single("birthrate");
    single.AddKey(5.0f, 0.0f);
    single.Restart();
    EXPECT_TRUE(single.Advance(0.1f));
    EXPECT_EQ(single.GetValue(), 0.0f);
    EXPECT_TRUE(single.IsFinished());
    EXPECT_FALSE(single.Advance(0.1f));

    // A step of no time past the hold reads the curve where it stands.
    KeyedCurve still = RampCurve(false);
    still.Advance(2.0f);
    EXPECT_TRUE(still.Advance(0.0f));
    EXPECT_FLOAT_EQ(still.GetValue(), 20.0f);
}

// A key of no duration makes the curve jump; steps that reach it or cross it still give the
// mean over the whole step.
TEST(KeyedCurve, KeysOfNoDurationAreJumps) {
    KeyedCurve curve("birthrate");
    curve.AddKey(10.0f, 1.0f);
    curve.AddKey(30.0f, 0.0f);
    curve.AddKey(20.0f, 1.0f);
    curve.Restart();
    EXPECT_TRUE(curve.Advance(0.5f));
    EXPECT_TRUE(curve.Advance(0.5f));
    EXPECT_EQ(curve.GetValue(), 10.0f);
    // From the jump at 1 s: a ramp from 30 to 25 over 0.5 s.
    EXPECT_TRUE(curve.Advance(0.5f));
    EXPECT_FLOAT_EQ(curve.GetValue(), 27.5f);

    KeyedCurve across("birthrate");
    across.AddKey(10.0f, 1.0f);
    across.AddKey(30.0f, 0.0f);
    across.AddKey(20.0f, 1.0f);
    across.Restart();
    EXPECT_TRUE(across.Advance(0.75f));
    // 0.25 s of the hold at 10, then 0.25 s of the ramp from 30 to 27.5.
    EXPECT_TRUE(across.Advance(0.5f));
    EXPECT_FLOAT_EQ(across.GetValue(), (10.0f * 0.25f + (30.0f + 27.5f) / 2.0f * 0.25f) / 0.5f);
}

// Durations below zero or no number in a file are jumps, as keys of no duration are.
TEST(KeyedCurve, NegativeOrNoNumberDurationsReadAsJumps) {
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse(R"(<emitter><birthrate looped="true">
        <key time="0.1" value="5"/><key time="-0.5" value="7"/><key time="nan" value="9"/>
        </birthrate></emitter>)"));
    KeyedCurve curve("birthrate");
    ASSERT_TRUE(curve.ReadXml(*document.FirstElement(), StringToken("birthrate")));
    ASSERT_EQ(curve.GetKeys().size(), 3u);
    EXPECT_EQ(curve.GetKeys()[1].duration, 0.0f);
    EXPECT_EQ(curve.GetKeys()[2].duration, 0.0f);
    EXPECT_FLOAT_EQ(curve.GetLength(), 0.1f);
    // The hold of 5 twice over, with the jumps to 7 and 9 taking no time.
    EXPECT_TRUE(curve.Advance(0.2f));
    EXPECT_FLOAT_EQ(curve.GetValue(), 5.0f);
}

TEST(KeyedCurve, ReadsWritesAndCopies) {
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse(R"(<emitter>
        <birthrate><key time="1" value="2"/><key value="4" time="0.5"/></birthrate>
        </emitter>)"));
    const KRUXMLElement* emitter = document.FirstElement();
    KeyedCurve curve("birthrate");
    curve.SetLooped(true);
    EXPECT_FALSE(curve.ReadXml(*emitter, StringToken("other")));
    ASSERT_TRUE(curve.ReadXml(*emitter, StringToken("birthrate")));
    EXPECT_TRUE(curve.IsLooped()); // no "looped": kept
    EXPECT_EQ(curve.GetLength(), 1.5f);
    EXPECT_EQ(curve.GetValue(), 2.0f);
    ASSERT_EQ(curve.GetKeys().size(), 2u);
    EXPECT_EQ(curve.GetKeys()[1].value, 4.0f);

    KRUXMLDocument out;
    ASSERT_TRUE(out.Parse("<emitter/>"));
    curve.WriteXml(*out.FirstElement(), StringToken("birthrate"));
    KRString printed;
    out.FirstElement()->Print(printed, 0);
    EXPECT_NE(std::string(printed.CStr()).find(R"(<key time="1.000000" value="2.000000" />)"),
              std::string::npos)
        << printed.CStr();

    KeyedCurve copy("other");
    curve.Advance(0.3f);
    copy.CopyFrom(curve);
    EXPECT_STREQ(copy.GetName(), "birthrate");
    EXPECT_EQ(copy.GetTime(), 0.0f);
    EXPECT_EQ(copy.GetLength(), 1.5f);
}

} // namespace

TEST(KeyedCurve, TextThatSpellsTheNameIsNoCurve) {
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse("<emitter>birthrate</emitter>"));
    KeyedCurve curve("birthrate");
    curve.AddKey(3.0f, 1.0f);
    EXPECT_FALSE(curve.ReadXml(*document.FirstElement(), StringToken("birthrate")));
    ASSERT_EQ(curve.GetKeys().size(), 1u);
    EXPECT_EQ(curve.GetKeys()[0].value, 3.0f);
}
