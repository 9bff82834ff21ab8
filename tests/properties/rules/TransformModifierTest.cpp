/*
 * Exercises the modifiers that turn a strength, a direction and the clock's step into a 4 x 4
 * matrix. A typical test sets the step on a TestClock, feeds tuning through Load or an owner
 * through Attach, calls Update a number of times and then reads the amplitude, angle or matrix.
 * Amplitude and angle carry over from one Update to the next, so the order and number of calls
 * decide the expected numbers. Random draws are scripted with QueuedDraws, which has to exist
 * before the modifier that consumes them is built.
 */
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/PropertyMapFactory.h"
#include "properties/rules/TransformModifiers.h"
#include "tests/properties/rules/RuleDoubles.h"
#include "tests/support/QueuedDraws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using rule_test::TestClock;

namespace {

KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(PropertyMapFactory().CreateWithPropertyMapName(0));
}

// Records the guid of each removal in call order. An attached modifier reports here when it is
// destroyed, so a registry has to be declared before the modifiers attached to it and outlive
// them.
class RecordingRegistry final : public IModifierRegistry {
public:
    void RemoveModifier(uint32_t guid, TransformModifier* modifier) override {
        removed.push_back(guid);
        last = modifier;
    }
    std::vector<uint32_t> removed;
    TransformModifier* last = nullptr;
};

bool IsIdentity(const Matrix44& m) {
    for (int i = 0; i < 16; ++i) {
        if (std::fabs(m.m[i] - Matrix44::Identity().m[i]) > 1e-6f) {
            return false;
        }
    }
    return true;
}

// With this direction and no owner, a squash of amplitude 0.5 puts (0, 0.5, 0) in row 1, which is
// why tests read At(1, 1).
const Vector3 kUp(0.0f, 1.0f, 0.0f);

} // namespace

// Type 0 gives a sway, 1 a squash and 2 a spin, while 3, 7 and -1 give null instead of some
// default kind. The caller owns the result, so each one goes straight into a unique_ptr.
TEST(TransformModifiers, FactoryMakesTheThreeKindsAndNothingElse) {
    TestClock clock;
    PropertyOperatorFactory factory(&clock);
    const float speed = 0.5f;
    std::unique_ptr<TransformModifier> sway(factory.Create(0, nullptr));
    std::unique_ptr<TransformModifier> squash(factory.Create(1, nullptr));
    std::unique_ptr<TransformModifier> spin(factory.Create(2, &speed));
    EXPECT_NE(nullptr, dynamic_cast<SwayTransformModifier*>(sway.get()));
    EXPECT_NE(nullptr, dynamic_cast<SquashTransformModifier*>(squash.get()));
    // ASSERT rather than EXPECT, because the next line casts and dereferences the pointer without
    // a check.
    ASSERT_NE(nullptr, dynamic_cast<SpinTransformModifier*>(spin.get()));
    EXPECT_FLOAT_EQ(0.5f, static_cast<SpinTransformModifier*>(spin.get())->GetSpeed());
    for (int32_t type : {3, 7, -1}) {
        EXPECT_EQ(nullptr, factory.Create(type, nullptr)) << type;
    }
}

TEST(TransformModifiers, SwayStaysIdleUntilAStrengthAboveTheThresholdThenApproachesByTheStep) {
    TestClock clock;
    clock.Set(0, 0.03f);
    SwayTransformModifier sway(&clock);
    Matrix44 input;
    input.Translation(1.0f, 2.0f, 3.0f);
    Matrix44 output;
    // The output starts as a scale of 9 so that a write by an idle Apply would show in its first
    // element.
    output.Scaling(9.0f, 9.0f, 9.0f);
    const Matrix44 untouched = output;

    // 0.0055 is still too weak to wake the modifier. Apply then returns false and leaves the
    // caller's output alone.
    sway.Update(0.0055f, kUp);
    EXPECT_TRUE(sway.IsDisabled());
    EXPECT_FALSE(sway.Apply(input, output));
    EXPECT_EQ(untouched.m[0], output.m[0]);

    // Strength 1 against MaxAmplitude 0.25: one step's time per update while far off.
    sway.Update(1.0f, kUp);
    EXPECT_FALSE(sway.IsDisabled());
    EXPECT_FLOAT_EQ(0.03f, sway.GetAmplitude());
    EXPECT_TRUE(sway.Apply(input, output));
    EXPECT_FLOAT_EQ(3.0f, output.At(3, 2)); // the input's translation survives the roll
    // With the first update this makes 7 x 0.03 = 0.21. The gap to the target is then 0.25 - 0.21
    // = 0.04, under the 0.05 limit, so the next update lands on 0.25 and not on 0.24.
    for (int i = 0; i < 6; ++i) {
        sway.Update(1.0f, kUp);
    }
    EXPECT_NEAR(0.21f, sway.GetAmplitude(), 1e-5f);
    sway.Update(1.0f, kUp); // within 0.05 of the target: the rest at once
    EXPECT_FLOAT_EQ(0.25f, sway.GetAmplitude());
}

TEST(TransformModifiers, SwaySettlesBackToIdleWhenEverythingHasDiedDown) {
    TestClock clock;
    clock.Set(0, 0.0f);         // no phase advance: the swing stays sin(phase shift)
    // 16383 is about the middle of the 0 to 32767 draw range. The queue has to be in place before
    // the constructor, which takes the draw.
    QueuedDraws draws({16383}); // a phase shift of almost 0
    SwayTransformModifier sway(&clock);
    EXPECT_NEAR(0.0f, sway.GetPhaseShift(), 1e-3f);
    sway.Update(1.0f, kUp);
    EXPECT_FALSE(sway.IsDisabled());
    // The first update woke the modifier but added a step of 0 to its amplitude. With strength,
    // amplitude and swing all about 0, this one switches it off again.
    sway.Update(0.0f, kUp);
    EXPECT_TRUE(sway.IsDisabled());
    EXPECT_TRUE(IsIdentity(sway.GetMatrix()));
}

TEST(TransformModifiers, SquashGrowsToItsMaximumThenShrinksToIdentity) {
    TestClock clock;
    clock.Set(0, 0.1f);
    SquashTransformModifier squash(&clock);
    auto tuning = NewMap();
    // Amplitude moves by Speed x step = 5.0 x 0.1 = 0.5 per update, with 0.6 as the ceiling.
    KRPropertyMap::SetFloat(*tuning, StringToken("MaxAmplitude"), 0.6f);
    KRPropertyMap::SetFloat(*tuning, StringToken("Speed"), 5.0f);
    squash.Load(*tuning);

    squash.Update(0.0f, kUp);
    EXPECT_FLOAT_EQ(0.0f, squash.GetAmplitude()); // at rest and not struck
    squash.Update(1.0f, kUp);
    EXPECT_FLOAT_EQ(0.5f, squash.GetAmplitude());
    // Laid along the direction and shortened by 1 - amplitude; the others widened.
    EXPECT_NEAR(0.5f, squash.GetMatrix().At(1, 1), 1e-6f);
    // Once a squash is under way it no longer needs strength. 0.5 + 0.5 is capped at 0.6, and
    // reaching the cap turns the sign to -1 so that later updates subtract.
    squash.Update(0.0f, kUp);
    EXPECT_FLOAT_EQ(0.6f, squash.GetAmplitude());
    EXPECT_FLOAT_EQ(-1.0f, squash.GetSign());
    // 0.6 - 0.5 = 0.1, and the update after that clamps 0.1 - 0.5 to 0. At 0 the sign returns to
    // +1, ready for the next strike.
    squash.Update(0.0f, kUp);
    EXPECT_NEAR(0.1f, squash.GetAmplitude(), 1e-6f);
    squash.Update(0.0f, kUp);
    EXPECT_FLOAT_EQ(0.0f, squash.GetAmplitude());
    EXPECT_FLOAT_EQ(1.0f, squash.GetSign());
    EXPECT_TRUE(IsIdentity(squash.GetMatrix()));
}

TEST(TransformModifiers, SquashKeepsTheVolumeAndPicksItsHelperAxis) {
    TestClock clock;
    clock.Set(0, 0.1f);
    auto owner = NewMap();
    Matrix44 ownerTransform;
    ownerTransform.Translation(5.0f, 6.0f, 7.0f); // translation plays no part
    RecordingRegistry registry;
    // Declared after the owner map, the transform and the registry, so it is destroyed before
    // them. No tuning is loaded: the default speed also gives 0.5 for a 0.1 step.
    SquashTransformModifier squash(&clock);
    squash.Attach(*owner, &registry, &ownerTransform);

    // Along local +Z the helper is X: row 0 = k (z x x) = k (0, 1, 0).
    squash.Update(1.0f, Vector3(0.0f, 0.0f, 1.0f));
    // The direction shrinks to 1 - 0.5 = 0.5, so each of the other two rows has to grow by sqrt(1
    // / 0.5), about 1.414, for the product to stay 1.
    const float k = std::sqrt(1.0f / 0.5f);
    EXPECT_NEAR(k, squash.GetMatrix().At(0, 1), 1e-5f);
    EXPECT_NEAR(0.5f, squash.GetMatrix().At(1, 2), 1e-6f);
    // k * 0.5 * k = 1: the volume is kept (the determinant of the 3 x 3 part).
    const Matrix44& m = squash.GetMatrix();
    const float det = m.At(0, 0) * (m.At(1, 1) * m.At(2, 2) - m.At(1, 2) * m.At(2, 1)) -
                      m.At(0, 1) * (m.At(1, 0) * m.At(2, 2) - m.At(1, 2) * m.At(2, 0)) +
                      m.At(0, 2) * (m.At(1, 0) * m.At(2, 1) - m.At(1, 1) * m.At(2, 0));
    // fabs leaves the handedness open here; the signed determinant is checked in the test that
    // walks through directions and owners.
    EXPECT_NEAR(1.0f, std::fabs(det), 1e-4f);
}

TEST(TransformModifiers, SquashWithAMaximumOfOneOrMoreShowsNothingInsteadOfNaN) {
    TestClock clock;
    clock.Set(0, 0.1f);
    SquashTransformModifier squash(&clock);
    auto tuning = NewMap();
    KRPropertyMap::SetFloat(*tuning, StringToken("MaxAmplitude"), 1.5f);
    KRPropertyMap::SetFloat(*tuning, StringToken("Speed"), 20.0f);
    squash.Load(*tuning);
    // 20 x 0.1 = 2.0 is capped at the loaded 1.5. The widening factor sqrt(1 / (1 - amplitude))
    // would then be sqrt(1 / -0.5), which has no real value.
    squash.Update(1.0f, kUp);
    EXPECT_FLOAT_EQ(1.5f, squash.GetAmplitude());
    EXPECT_TRUE(IsIdentity(squash.GetMatrix()));
}

TEST(TransformModifiers, SquashIsATurnAndAScaleForEveryDirectionAndOwner) {
    Matrix44 scaled;
    scaled.Scaling(2.0f, 2.0f, 2.0f);
    Matrix44 yawed;
    yawed.RotationAxis(1.2f, kUp);
    Matrix44 large;
    large.Scaling(500.0f, 500.0f, 500.0f);
    Matrix44 small;
    small.Scaling(1e-6f, 1e-6f, 1e-6f);
    // The cases share one set of expected numbers, because neither the length of the direction nor
    // the owner's scale or turn may change the shape. 4e19 squared is 1.6e39, past the largest
    // float of about 3.4e38. A null owner attaches without a transform.
    struct Case {
        const char* label;
        Vector3 direction;
        const Matrix44* owner;
    } cases[] = {{"up", kUp, nullptr},
                 {"down", Vector3(0.0f, -1.0f, 0.0f), nullptr},
                 {"back", Vector3(0.0f, 0.0f, -1.0f), nullptr},
                 {"down and back", Vector3(0.0f, -0.6f, -0.8f), nullptr},
                 {"long", Vector3(0.0f, 3.0f, 0.0f), nullptr},
                 {"longer than a float squares", Vector3(0.0f, 3e19f, 4e19f), nullptr},
                 {"owner large", kUp, &large},
                 {"owner small", Vector3(0.0f, 0.6f, 0.8f), &small},
                 {"owner scaled", kUp, &scaled},
                 {"owner yawed", Vector3(0.7071f, 0.0f, -0.7071f), &yawed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestClock clock;
        clock.Set(0, 0.1f);
        auto owner = NewMap();
        // A new modifier for each case, since amplitude left over from the previous one would
        // change the expected 0.5.
        SquashTransformModifier squash(&clock);
        squash.Attach(*owner, nullptr, c.owner);
        squash.Update(1.0f, c.direction);
        const Matrix44& m = squash.GetMatrix();
        Vector3 rows[3];
        for (int row = 0; row < 3; ++row) {
            rows[row] = Vector3(m.At(row, 0), m.At(row, 1), m.At(row, 2));
        }
        // The direction's row is shortened by 1 - amplitude, the others widened to keep the
        // volume, all three at right angles, and no mirror (a positive determinant).
        const float k = std::sqrt(1.0f / 0.5f);
        EXPECT_NEAR(0.5f, Vector3Length(rows[1]), 1e-5f);
        EXPECT_NEAR(k, Vector3Length(rows[0]), 1e-5f);
        EXPECT_NEAR(k, Vector3Length(rows[2]), 1e-5f);
        EXPECT_NEAR(0.0f, Vector3::Dot(rows[0], rows[1]), 1e-5f);
        EXPECT_NEAR(0.0f, Vector3::Dot(rows[1], rows[2]), 1e-5f);
        EXPECT_NEAR(0.0f, Vector3::Dot(rows[0], rows[2]), 1e-5f);
        // This triple product is the signed determinant, k x 0.5 x k = 1. A mirrored basis would
        // give -1 while the length and right-angle checks still passed.
        EXPECT_NEAR(1.0f, Vector3::Dot(Vector3::Cross(rows[0], rows[1]), rows[2]), 1e-4f);
    }
    // Without a direction there is nothing to squash along.
    TestClock clock;
    clock.Set(0, 0.1f);
    SquashTransformModifier squash(&clock);
    squash.Update(1.0f, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(IsIdentity(squash.GetMatrix()));
}

TEST(TransformModifiers, TuningsInheritedFromADescriptionAreRead) {
    TestClock clock;
    clock.Set(0, 0.1f);
    auto description = NewMap();
    KRPropertyMap::SetFloat(*description, StringToken("MaxAmplitude"), 0.1f);
    KRPropertyMap::SetVector3(*description, StringToken("Axis"), Vector3(0.0f, 0.0f, 1.0f));
    // The layered map gets no values of its own, so the tunings can be found only through its
    // parent.
    KRIntrusivePointer<LayeredPropertyMap> tuning(new LayeredPropertyMap(UnicodeStringToken()));
    tuning->AddParent(description.Get());

    SquashTransformModifier squash(&clock);
    squash.Load(*tuning);
    // The default speed would give 0.5 for this step; the inherited maximum caps it at 0.1.
    squash.Update(1.0f, kUp);
    EXPECT_FLOAT_EQ(0.1f, squash.GetAmplitude());

    const float speed = 1.0f;
    SpinTransformModifier spin(&clock, &speed);
    spin.Load(*tuning);
    // 1.0 x 0.1 turns by 0.1 radians, so element (0, 1) is sin(0.1), about 0.0998. A turn about
    // the default Y axis would leave 0 there.
    spin.Update(0.0f, kUp);
    // A turn about Z moves the X axis towards Y and leaves Z alone.
    EXPECT_NEAR(1.0f, spin.GetMatrix().At(2, 2), 1e-6f);
    EXPECT_GT(spin.GetMatrix().At(0, 1), 0.05f);
}

TEST(TransformModifiers, SpinTurnsAtItsSpeedAboutItsAxis) {
    TestClock clock;
    const float speed = 0.5f;
    SpinTransformModifier spin(&clock, &speed);
    auto tuning = NewMap();
    KRPropertyMap::SetVector3(*tuning, StringToken("Axis"), Vector3(0.0f, 0.0f, 1.0f));
    spin.Load(*tuning);
    EXPECT_FLOAT_EQ(0.5f, spin.GetSpeed()); // a given speed is not redrawn
    // The angle gains speed x step on each update: 0.5 x 1.5 + 0.5 x 0.5 = 0.75 + 0.25 = 1.0
    // radian. Strength 0 does not stop the turn, and the direction passed to Update plays no part.
    clock.Set(0, 1.5f);
    spin.Update(0.0f, kUp);
    clock.Set(0, 0.5f);
    spin.Update(0.0f, kUp);
    EXPECT_FLOAT_EQ(1.0f, spin.GetAngle());
    Matrix44 expected;
    expected.RotationAxis(1.0f, Vector3(0.0f, 0.0f, 1.0f));
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(expected.m[i], spin.GetMatrix().m[i], 1e-6f);
    }

    // Without an axis the default one comes back.
    spin.Load(*NewMap());
    EXPECT_FLOAT_EQ(1.0f, spin.GetAxis().y);

    // An axis too long or too short for its float square is still the same direction.
    for (const Vector3& axis : {Vector3(0.0f, 0.0f, 4e19f), Vector3(0.0f, 0.0f, 1e-30f)}) {
        SpinTransformModifier turning(&clock, &speed);
        KRPropertyMap::SetVector3(*tuning, StringToken("Axis"), axis);
        turning.Load(*tuning);
        clock.Set(0, 2.0f);
        turning.Update(0.0f, kUp);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(expected.m[i], turning.GetMatrix().m[i], 1e-6f) << axis.z << " at " << i;
        }
    }
}

TEST(TransformModifiers, RandomSpinDrawsFromTheTuningRangeAndClonesDrawAgain) {
    TestClock clock;
    // One value for each draw: the constructor takes the first 0, Load takes 32767 and lands at
    // the top of its 1 to 2 range, and Clone takes the last 0. A skipped draw would leave a value
    // in the queue.
    QueuedDraws draws({0, 32767, 0});
    SpinTransformModifier spin(&clock, nullptr);
    EXPECT_TRUE(spin.HasRandomSpeed());
    EXPECT_FLOAT_EQ(0.0f, spin.GetSpeed());
    auto tuning = NewMap();
    KRPropertyMap::SetFloat(*tuning, StringToken("MinSpeed"), 1.0f);
    KRPropertyMap::SetFloat(*tuning, StringToken("MaxSpeed"), 2.0f);
    spin.Load(*tuning);
    EXPECT_NEAR(2.0f, spin.GetSpeed(), 1e-4f);

    std::unique_ptr<TransformModifier> clone(spin.Clone());
    auto* spinClone = dynamic_cast<SpinTransformModifier*>(clone.get());
    ASSERT_NE(nullptr, spinClone);
    EXPECT_TRUE(spinClone->HasRandomSpeed());
    // The clone draws from the default range, where 0 gives speed 0. With the loaded range of 1 to
    // 2 the same draw would give 1.
    EXPECT_FLOAT_EQ(0.0f, spinClone->GetSpeed());
    EXPECT_EQ(0u, draws.Left());
}

TEST(TransformModifiers, ClonesStartFromDefaultsAndModifiersLeaveTheirRegistry) {
    TestClock clock;
    clock.Set(0, 0.1f);
    auto owner = NewMap();
    KRPropertyMap::SetUnsignedIntValue(*owner, StringToken("GUID"), 42u);
    RecordingRegistry registry;
    auto tuning = NewMap();
    KRPropertyMap::SetFloat(*tuning, StringToken("MaxAmplitude"), 0.3f);
    {
        SquashTransformModifier squash(&clock);
        squash.Load(*tuning);
        squash.Attach(*owner, &registry, nullptr);
        EXPECT_EQ(42u, squash.GetOwnerGuid());
        std::unique_ptr<TransformModifier> clone(squash.Clone());
        // At the default speed the first update reaches 0.5 and the second is capped at the
        // maximum.
        clone->Update(1.0f, kUp);
        clone->Update(1.0f, kUp);
        // The clone has the default maximum (0.6), not the loaded 0.3.
        EXPECT_FLOAT_EQ(0.6f, static_cast<SquashTransformModifier*>(clone.get())->GetAmplitude());
        // Destroyed inside the block, so a removal caused by the clone would show before the
        // original adds its own entry at the closing brace.
        clone.reset();
        EXPECT_TRUE(registry.removed.empty()); // the clone was never attached
    }
    ASSERT_EQ(1u, registry.removed.size());
    EXPECT_EQ(42u, registry.removed[0]);
}
