/*
 * Answers whether a live value meets a configured test, either on every call or, with the
 * threshold test, only on the call where it starts to. The caller keeps the last value and passes
 * it by reference, while each test object keeps the time of its previous evaluation. Evaluate
 * first lets PassTime drop a stale last value, then compares, then stores the value for the next
 * call.
 */
#include "properties/rules/ValueTests.h"

#include "core/util/FrameClock.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/rules/RuleDescription.h"

#include <cmath>

using namespace rule_description;

namespace {

// True when the pause since the previous evaluation was long enough to forget the last value.
bool PassTime(const FrameClock* clock, uint32_t& lastTime, int32_t resetTime) {
    // Without a clock the pause is always 0, so only a negative reset time forgets.
    const uint32_t now = clock != nullptr ? clock->GetRunningMilliseconds() : 0;
    // The pause by unsigned difference, right across the wrap of the 32-bit running time.
    const bool forget = static_cast<int64_t>(now - lastTime) > static_cast<int64_t>(resetTime);
    lastTime = now;
    return forget;
}

bool Near(float a, float b) {
    return std::fabs(a - b) <= FloatValueTest::kTolerance;
}

} // namespace

BoolValueTestSettings BoolValueTest::Read(const IKRPropertyContainer& d) {
    static const StringToken testKey("TestValueBool");
    static const StringToken thresholdKey("ThresholdTest");
    static const StringToken resetKey("ResetLastValueTime");
    BoolValueTestSettings settings;
    settings.testValue = ReadBool(d, testKey, false);
    settings.thresholdTest = ReadBool(d, thresholdKey, false);
    settings.resetLastValueTime = ReadInt(d, resetKey, 500);
    return settings;
}

bool BoolValueTest::Evaluate(bool value, bool& last) {
    // Making last equal to the value rules out an edge on this call. PassTime also stamps the
    // time, so it must run on each evaluation that looks for edges.
    if (m_settings.thresholdTest && PassTime(m_clock, m_lastTime, m_settings.resetLastValueTime)) {
        last = value;
    }
    const bool result =
        value == m_settings.testValue && (!m_settings.thresholdTest || last != value);
    last = value;
    return result;
}

FloatValueTestSettings FloatValueTest::Read(const IKRPropertyContainer& d) {
    static const StringToken nameKey("TestValueName");
    static const StringToken valueKey("TestValueFloat");
    static const StringToken arithmeticKey("ArithmeticTestType");
    static const StringToken thresholdKey("ThresholdTest");
    static const StringToken resetKey("ResetLastValueTime");
    FloatValueTestSettings settings;
    settings.testValueName = ReadToken(d, nameKey, StringToken());
    settings.testValue = ReadFloat(d, valueKey, 0.0f);
    settings.arithmeticTest = ReadInt(d, arithmeticKey, 2);
    settings.thresholdTest = ReadBool(d, thresholdKey, false);
    settings.resetLastValueTime = ReadInt(d, resetKey, 500);
    return settings;
}

float FloatValueTest::GetThreshold() const {
    if (m_settings.testValueName.IsNull()) {
        return m_settings.testValue;
    }
    // Looked up anew at each evaluation, with the fixed test value as the fallback.
    return VariableFloat(m_table, m_settings.testValueName, m_settings.testValue);
}

bool FloatValueTest::Evaluate(float value, float& last) {
    const float threshold = GetThreshold();
    if (m_settings.thresholdTest && PassTime(m_clock, m_lastTime, m_settings.resetLastValueTime)) {
        last = value;
    }
    // Returns before last is stored, so an unset value does not replace the earlier reading unless
    // a long pause has just done so above.
    if (Near(value, kUnsetValue)) {
        return false;
    }
    const bool edge = m_settings.thresholdTest;
    bool result = false;
    switch (m_settings.arithmeticTest) {
    case 0:
        // With threshold 10 and edges on, last 12 and value 9 give true; a following 8 gives
        // false, because last is then 9.
        result = value < threshold && (!edge || last >= threshold);
        break;
    case 1:
        result = value <= threshold && (!edge || last > threshold);
        break;
    case 2:
        // Both sides use the tolerance: around 1.0, going from 0.9 to 1.004 fires, and moving on
        // to 1.002 does not.
        result = Near(value, threshold) && (!edge || !Near(last, threshold));
        break;
    case 3:
        result = value >= threshold && (!edge || last < threshold);
        break;
    case 4:
        result = value > threshold && (!edge || last <= threshold);
        break;
    default:
        // NotEqual included: data is tuned to it answering false.
        result = false;
        break;
    }
    last = value;
    return result;
}
