#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>

class FrameClock;
class IKRPropertyContainer;

// The two edge-capable tests that many comparisons hand their live value to. With the
// threshold test a test answers true only when the value has just come into what it tests;
// a pause longer than the reset time between two evaluations forgets the last value, so a
// condition that already held when evaluation resumes does not fire. The settings are copied
// when the test is built.

struct BoolValueTestSettings {
    bool testValue = false;
    bool thresholdTest = false;
    int32_t resetLastValueTime = 500;
};

class BoolValueTest {
public:
    BoolValueTest(const FrameClock* clock, const BoolValueTestSettings& settings)
        : m_clock(clock), m_settings(settings) {}
    // Reads "TestValueBool", "ThresholdTest" and "ResetLastValueTime".
    static BoolValueTestSettings Read(const IKRPropertyContainer& description);

    bool Evaluate(bool value, bool& last);

private:
    const FrameClock* m_clock;
    BoolValueTestSettings m_settings;
    uint32_t m_lastTime = 0;
};

struct FloatValueTestSettings {
    StringToken testValueName;
    float testValue = 0.0f;
    int32_t arithmeticTest = 2;
    bool thresholdTest = false;
    int32_t resetLastValueTime = 500;
};

class FloatValueTest {
public:
    // The value that stands for "unset" and makes the test false.
    static constexpr float kUnsetValue = -999.9f;
    static constexpr float kTolerance = 0.0055f;

    // The threshold is the table's float under the test value name when it holds one.
    FloatValueTest(const IKRPropertyContainer* variableTable, const FrameClock* clock,
                   const FloatValueTestSettings& settings)
        : m_table(variableTable), m_clock(clock), m_settings(settings) {}
    // Reads "TestValueName", "TestValueFloat", "ArithmeticTestType", "ThresholdTest" and
    // "ResetLastValueTime".
    static FloatValueTestSettings Read(const IKRPropertyContainer& description);

    bool Evaluate(float value, float& last);
    float GetThreshold() const;

private:
    const IKRPropertyContainer* m_table;
    const FrameClock* m_clock;
    FloatValueTestSettings m_settings;
    uint32_t m_lastTime = 0;
};

// The six arithmetic tests, value on the left; any other code is false.
template <class T>
bool ArithmeticTest(int32_t test, const T& value, const T& other) {
    switch (test) {
    case 0:
        return value < other;
    case 1:
        return value <= other;
    case 2:
        return value == other;
    case 3:
        return value >= other;
    case 4:
        return value > other;
    case 5:
        return !(value == other);
    default:
        return false;
    }
}
