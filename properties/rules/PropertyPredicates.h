#pragma once

#include "core/strings/StringToken.h"
#include "properties/PropertyVisitors.h"
#include "properties/rules/IPredicate.h"

#include <cstdint>

class IIdSource;
class IKRPropertyContainer;
class IRandomGenerator;
class KRPropertyValue;
class KRPropertyValueRef;
class PredicateRegistry;

// The seven predicates that test a property map alone. Settings are fixed at creation.

class HasPropertyPredicate final : public IPredicate {
public:
    explicit HasPropertyPredicate(const StringToken& key) : m_key(key) {}
    bool Evaluate(IKRPropertyContainer& map) override;

private:
    StringToken m_key;
};

class BoolTestPredicate final : public IPredicate {
public:
    BoolTestPredicate(const StringToken& key, bool expected) : m_key(key), m_expected(expected) {}
    // An absent key (or one that holds no bool) passes when false is expected.
    bool Evaluate(IKRPropertyContainer& map) override;

private:
    StringToken m_key;
    bool m_expected;
};

class PropertyMatchPredicate final : public IPredicate {
public:
    // Takes the holder of the reference value.
    PropertyMatchPredicate(const StringToken& key, KRPropertyValueRef* reference, bool expected);
    ~PropertyMatchPredicate() override;
    bool Evaluate(IKRPropertyContainer& map) override;

private:
    StringToken m_key;
    KRPropertyValueRef* m_reference;
    bool m_expected;
};

class MatchTwoPropertiesPredicate final : public IPredicate {
public:
    MatchTwoPropertiesPredicate(const StringToken& first, const StringToken& second, bool expected)
        : m_first(first), m_second(second), m_expected(expected) {}
    // Both absent count as equal, one absent as different.
    bool Evaluate(IKRPropertyContainer& map) override;

private:
    StringToken m_first;
    StringToken m_second;
    bool m_expected;
};

class FloatRangePredicate final : public IPredicate {
public:
    static constexpr float kLowest = -3.4028235e38f;
    static constexpr float kHighest = 3.4028235e38f;

    FloatRangePredicate(const StringToken& key, float minValue, float maxValue,
                        const StringToken& minKey, const StringToken& maxKey)
        : m_key(key), m_minKey(minKey), m_maxKey(maxKey), m_min(minValue), m_max(maxValue) {}
    // Inclusive bounds; a missing float and a NaN fail. A bound key the map holds as a float
    // overrides the constant.
    bool Evaluate(IKRPropertyContainer& map) override;

private:
    StringToken m_key;
    StringToken m_minKey;
    StringToken m_maxKey;
    float m_min;
    float m_max;
};

// Every Nth test of the same map passes; the count lives in the map's id table.
class CountdownPredicate final : public IPredicate {
public:
    CountdownPredicate(int32_t count, bool expected, uint32_t id)
        : m_count(count), m_expected(expected), m_id(id) {}
    bool Evaluate(IKRPropertyContainer& map) override;

private:
    int32_t m_count;
    bool m_expected;
    uint32_t m_id;
};

class RandomPredicate final : public IPredicate {
public:
    RandomPredicate(float chance, IRandomGenerator* random) : m_chance(chance), m_random(random) {}
    // A draw in [0, 1] at or below the chance passes.
    bool Evaluate(IKRPropertyContainer& map) override;

private:
    float m_chance;
    IRandomGenerator* m_random;
};

// Whether value a is contained in value b: a map when each of its entries with a value is
// contained in b's entry under the same key (b may hold more); a vector when each element is
// contained in some element of b's vector; any other value when the two are not different.
bool MatchValue(const KRPropertyValue* a, const KRPropertyValue* b);
// The same for two containers.
bool MatchContainer(IKRPropertyContainer& a, const IKRPropertyContainer& b);

// Walks a pattern map against another map; stops comparing at the first mismatch and keeps
// its key.
class PropertyMapMatchVisitor final : public IKRPropertyVisitor {
public:
    explicit PropertyMapMatchVisitor(const IKRPropertyContainer& other) : m_other(other) {}
    void Visit(const StringToken& key, int32_t typeCode, KRPropertyValueRef* holder) override;

    bool Matches() const { return m_matches; }
    const StringToken& GetMismatchKey() const { return m_mismatchKey; }

private:
    const IKRPropertyContainer& m_other;
    bool m_matches = true;
    StringToken m_mismatchKey;
};

// Registers "FloatRange", "BoolTest", "PropertyMatch", "MatchTwoProperties", "Countdown" (with
// the id source), "HasProperty" and "Random" (with the random source), in that order.
void RegisterMapPredicates(PredicateRegistry& registry, IIdSource* ids, IRandomGenerator* random);
