/*
 * Defines a listener that is told about the steps of operator work, and an implementation that
 * ignores them. Calls pass plain values and token references and return nothing, so a listener
 * gets no say in the work through them. A listener that wants to relate steps to a message has to
 * remember the id from BeginMessage, since the step calls do not carry it. Tokens arrive by
 * reference, so one that is kept beyond the call has to be copied.
 */
#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>

// What game-state operators and their components report as they work, step by step: a hook
// for a developer view. The program runs with the null trace.
class OperatorTrace {
public:
    virtual ~OperatorTrace() = default;

    virtual void BeginMessage(int32_t messageTypeId) = 0;
    virtual void EndMessage() = 0;
    virtual void ListAppended(const StringToken& listKey, const StringToken& sameListKey,
                              const StringToken& propertyKey) = 0;
    virtual void ListChecked(const StringToken& listKey, const StringToken& propertyKey) = 0;
    virtual void ListCleared(const StringToken& listKey) = 0;
    virtual void MapSelected(const StringToken& key) = 0;
    virtual void DataSourceSelected(int32_t dataSourceId) = 0;
    // The increment comes first, then the key, then the value before and after: adding 0.5 to 1.5
    // is reported as 0.5, key, 1.5, 2.0.
    virtual void FloatAdded(float increment, const StringToken& key, float oldValue,
                            float newValue) = 0;
    virtual void IntAdded(int32_t increment, const StringToken& key, int32_t oldValue,
                          int32_t newValue) = 0;
    // The key is a reference, so a caller has to supply a token even when passed is true.
    virtual void DataCompared(bool passed, const StringToken& failingKey) = 0;
    // Constant and value have the same type here and in the two calls below, so swapped arguments
    // would compile unnoticed; the constant goes first.
    virtual void UnsignedCompared(const StringToken& key, uint32_t constant, uint32_t value) = 0;
    virtual void FloatCompared(const StringToken& key, float constant, float value) = 0;
    virtual void IntCompared(const StringToken& key, int32_t constant, int32_t value) = 0;
    virtual void UnsignedSet(const StringToken& key, uint32_t value) = 0;
    virtual void FloatSet(const StringToken& key, float value) = 0;
    virtual void IntSet(const StringToken& key, int32_t value) = 0;
    // The divisor precedes the dividend, the reverse of how a division is written: 12 / 4 is
    // reported as 4, its key, 12, its key, 3 and the key that is set.
    virtual void FloatDivided(float divisor, const StringToken& divisorKey, float dividend,
                              const StringToken& dividendKey, float result,
                              const StringToken& keyToSet) = 0;
    virtual void IntDivided(int32_t divisor, const StringToken& divisorKey, int32_t dividend,
                            const StringToken& dividendKey, int32_t result,
                            const StringToken& keyToSet) = 0;
    virtual void FloatMultiplied(float coefficient, const StringToken& coefficientKey,
                                 float multiplicand, const StringToken& multiplicandKey,
                                 float result, const StringToken& keyToSet) = 0;
    virtual void IntMultiplied(int32_t coefficient, const StringToken& coefficientKey,
                               int32_t multiplicand, const StringToken& multiplicandKey,
                               int32_t result, const StringToken& keyToSet) = 0;
    virtual void FlushMessage() = 0;
    virtual void OperatorCreated(const StringToken& operatorId) = 0;
};

// Overrides each pure method with an empty body and holds no data. A method added to the interface
// needs an empty override here too, or this class becomes abstract and can no longer be created.
class NullOperatorTrace final : public OperatorTrace {
public:
    void BeginMessage(int32_t) override {}
    void EndMessage() override {}
    void ListAppended(const StringToken&, const StringToken&, const StringToken&) override {}
    void ListChecked(const StringToken&, const StringToken&) override {}
    void ListCleared(const StringToken&) override {}
    void MapSelected(const StringToken&) override {}
    void DataSourceSelected(int32_t) override {}
    void FloatAdded(float, const StringToken&, float, float) override {}
    void IntAdded(int32_t, const StringToken&, int32_t, int32_t) override {}
    void DataCompared(bool, const StringToken&) override {}
    void UnsignedCompared(const StringToken&, uint32_t, uint32_t) override {}
    void FloatCompared(const StringToken&, float, float) override {}
    void IntCompared(const StringToken&, int32_t, int32_t) override {}
    void UnsignedSet(const StringToken&, uint32_t) override {}
    void FloatSet(const StringToken&, float) override {}
    void IntSet(const StringToken&, int32_t) override {}
    void FloatDivided(float, const StringToken&, float, const StringToken&, float,
                      const StringToken&) override {}
    void IntDivided(int32_t, const StringToken&, int32_t, const StringToken&, int32_t,
                    const StringToken&) override {}
    void FloatMultiplied(float, const StringToken&, float, const StringToken&, float,
                         const StringToken&) override {}
    void IntMultiplied(int32_t, const StringToken&, int32_t, const StringToken&, int32_t,
                       const StringToken&) override {}
    void FlushMessage() override {}
    void OperatorCreated(const StringToken&) override {}
};
