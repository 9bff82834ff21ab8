/*
 * Checks that GetFloatPtr points into the stored value of a map and gives null for a missing key
 * or a value that is no float.
 */
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"

#include <gtest/gtest.h>

namespace {

// Installs itself as the error sink for its lifetime and puts the previous one back at the end, so
// the failed lookups below do not reach the usual sink.
class QuietSink final : public IPropertyErrorSink {
public:
    QuietSink() : m_previous(SetPropertyErrorSink(this)) {}
    ~QuietSink() override { SetPropertyErrorSink(m_previous); }
    void ReportPropertyError(const char*) override { ++reports; }
    int reports = 0;

private:
    IPropertyErrorSink* m_previous;
};

} // namespace

TEST(MapAccessors, FloatPointerFollowsTheStoredValueAndAnswersOnlyFloats) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    const StringToken speed("Speed");
    EXPECT_EQ(KRPropertyMap::GetFloatPtr(*map, speed), nullptr);

    KRPropertyMap::SetFloat(*map, speed, 1.5f);
    float* stored = KRPropertyMap::GetFloatPtr(*map, speed);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(1.5f, *stored);
    KRPropertyMap::SetFloat(*map, speed, 4.0f);
    // The pointer was taken before the second SetFloat, so reading 4.0 through it shows that the
    // value was changed in place and not replaced.
    EXPECT_EQ(4.0f, *stored);

    // Values of another type have no float to point at.
    QuietSink sink;
    const StringToken count("Count");
    KRPropertyMap::SetInt(*map, count, 3);
    EXPECT_EQ(KRPropertyMap::GetFloatPtr(*map, count), nullptr);
    KRPropertyMap::SetBool(*map, count, true);
    EXPECT_EQ(KRPropertyMap::GetFloatPtr(*map, count), nullptr);
}
