/*
 * Tests property maps against settings read once from a description. RegisterMapPredicates gives
 * the registry one factory per predicate name; a factory checks the required keys, reads the
 * settings and makes the predicate, whose Evaluate then looks its keys up in the map at each test.
 * Most tests leave no trace, but the countdown keeps its count in the tested map, so one predicate
 * can serve several maps. MatchValue, MatchContainer and the visitor form a separate recursive
 * containment test, in which the first argument is the pattern and the second may hold more.
 */
#include "properties/rules/PropertyPredicates.h"

#include "core/util/IIdSource.h"
#include "core/util/IRandomGenerator.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValue.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/IdValueTable.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleFactoryRegistries.h"

#include <memory>
#include <new>

using namespace rule_description;

bool HasPropertyPredicate::Evaluate(IKRPropertyContainer& map) {
    return map.Get(m_key)->HasValue();
}

bool BoolTestPredicate::Evaluate(IKRPropertyContainer& map) {
    const bool* value = map.GetValueOrDefault<bool>(m_key, nullptr);
    if (value == nullptr) {
        return !m_expected;
    }
    return *value == m_expected;
}

PropertyMatchPredicate::PropertyMatchPredicate(const StringToken& key,
                                               KRPropertyValueRef* reference, bool expected)
    : m_key(key), m_reference(reference), m_expected(expected) {}

// The predicate owns the reference holder from construction on, so nothing else may delete it.
PropertyMatchPredicate::~PropertyMatchPredicate() {
    KRPropertyValueRef::Delete(m_reference);
}

bool PropertyMatchPredicate::Evaluate(IKRPropertyContainer& map) {
    KRPropertyValueRef* value = map.Get(m_key);
    // A key without a value counts as unequal before any comparison, so it passes when false is
    // expected. With reference 3 and expected false, a map holding 4 passes, a map without the key
    // passes, and a map holding 3 fails.
    const bool equal = value->HasValue() && !HoldersDiffer(value, m_reference);
    return equal == m_expected;
}

bool MatchTwoPropertiesPredicate::Evaluate(IKRPropertyContainer& map) {
    const bool equal = !HoldersDiffer(map.Get(m_first), map.Get(m_second));
    return equal == m_expected;
}

bool FloatRangePredicate::Evaluate(IKRPropertyContainer& map) {
    const float* value = map.GetValueOrDefault<float>(m_key, nullptr);
    if (value == nullptr) {
        return false;
    }
    float lower = m_min;
    float upper = m_max;
    if (!m_minKey.IsNull()) {
        // The constant is also the fallback, so a named bound that the map lacks leaves the
        // constant in force.
        lower = ReadFloat(map, m_minKey, m_min);
    }
    if (!m_maxKey.IsNull()) {
        upper = ReadFloat(map, m_maxKey, m_max);
    }
    return lower <= *value && *value <= upper;
}

// With m_count 3 and the counter at 3, the first test lowers it to 2 and the second to 1, both
// returning !m_expected; the third finds 1, resets it to 3 and returns m_expected. A count of 1 or
// less returns m_expected at each test. An expected value of false inverts the rhythm: the tests
// between pass and the Nth fails. Without a table the test answers like one of those between.
bool CountdownPredicate::Evaluate(IKRPropertyContainer& map) {
    IdValueTable* table = IdValueTable::GetOrCreate(map);
    if (table == nullptr) {
        return !m_expected;
    }
    int32_t* counter = table->GetCounter(m_id, m_count);
    // Compared before the decrement: the lowest count data can give has no count below it.
    if (*counter > 1) {
        *counter -= 1;
        return !m_expected;
    }
    *counter = m_count;
    return m_expected;
}

bool RandomPredicate::Evaluate(IKRPropertyContainer& /*map*/) {
    // Without a generator the test fails whatever the chance.
    return m_random != nullptr && m_random->RandomUnit() <= m_chance;
}

void PropertyMapMatchVisitor::Visit(const StringToken& key, int32_t /*typeCode*/,
                                    KRPropertyValueRef* holder) {
    // Visit cannot stop the walk, so after a mismatch the remaining calls return here, which also
    // keeps the first mismatching key from being overwritten. Pattern entries without a value
    // demand nothing of the other map.
    if (!m_matches || holder == nullptr || !holder->HasValue()) {
        return;
    }
    // A key the other map lacks gives a null second value, which MatchValue rejects.
    if (!MatchValue(holder->GetValue(), m_other.Get(key)->GetValue())) {
        m_matches = false;
        m_mismatchKey = key;
    }
}

bool MatchContainer(IKRPropertyContainer& a, const IKRPropertyContainer& b) {
    // Only a container whose entries can be visited can serve as a pattern; another kind counts as
    // no match.
    auto* visitable = dynamic_cast<IKRPropertyVisitable*>(&a);
    if (visitable == nullptr) {
        return false;
    }
    PropertyMapMatchVisitor visitor(b);
    visitable->VisitEntries(visitor);
    return visitor.Matches();
}

// The order of the checks matters: an absent pattern matches even an absent value, while a present
// pattern needs a present value. The pattern's type then picks the comparison, and maps and
// vectors recurse through here for their contents.
bool MatchValue(const KRPropertyValue* a, const KRPropertyValue* b) {
    if (a == nullptr) {
        return true;
    }
    if (b == nullptr) {
        return false;
    }
    auto* value = const_cast<KRPropertyValue*>(a);
    auto* other = const_cast<KRPropertyValue*>(b);
    if (auto* pattern = PayloadAs<MapPropertyValue>(value)) {
        auto* target = PayloadAs<MapPropertyValue>(other);
        if (target == nullptr || pattern->Get() == nullptr || target->Get() == nullptr) {
            // Reached when one side has no container: a pattern without one matches any map value,
            // while a pattern with one fails against a target that is no map or has none.
            return target != nullptr && pattern->Get() == nullptr;
        }
        return MatchContainer(*pattern->Get(), *target->Get());
    }
    if (auto* pattern = PayloadAs<VectorPropertyValue>(value)) {
        auto* target = PayloadAs<VectorPropertyValue>(other);
        if (target == nullptr) {
            return false;
        }
        if (pattern->Get() == nullptr) {
            return true;
        }
        const KRPropertyVector& patternList = *pattern->Get();
        // Order and number are ignored, since a candidate is not used up by a match: pattern [1,
        // 1] is contained in [2, 1], but [1, 3] is not. An empty pattern list falls through to
        // true.
        for (auto it = patternList.Begin(); it != patternList.End(); ++it) {
            const KRPropertyVectorElement& element = *it;
            bool found = false;
            if (target->Get() != nullptr) {
                const KRPropertyVector& targetList = *target->Get();
                for (auto at = targetList.Begin(); at != targetList.End(); ++at) {
                    const KRPropertyVectorElement& candidate = *at;
                    const KRPropertyValue* left =
                        element.holder != nullptr ? element.holder->GetValue() : nullptr;
                    const KRPropertyValue* right =
                        candidate.holder != nullptr ? candidate.holder->GetValue() : nullptr;
                    // The check on right is needed because a null left matches anything: a pattern
                    // element without a value still requires at least one target element that has
                    // one.
                    if (right != nullptr && MatchValue(left, right)) {
                        found = true;
                        break;
                    }
                }
            }
            if (!found) {
                return false;
            }
        }
        return true;
    }
    return !a->NotEqual(*b);
}

namespace {

const StringToken& PropertyKeyName() {
    static const StringToken key("PropertyKey");
    return key;
}

const StringToken& BoolValueName() {
    static const StringToken key("BoolValue");
    return key;
}

template <class Make>
class PredicateFactory final : public IPredicateFactory {
public:
    explicit PredicateFactory(Make make) : m_make(make) {}
    void Create(KRIntrusivePointer<IPredicate>& out, IKRPropertyContainer& description) override {
        // Cleared first, so that an earlier predicate does not linger in out when the description
        // is refused.
        out.Reset();
        IPredicate* made = m_make(description);
        out.AssignFrom(made);
    }

private:
    Make m_make;
};

template <class Make>
std::unique_ptr<IPredicateFactory> MakeFactory(Make make) {
    return std::unique_ptr<IPredicateFactory>(new (std::nothrow) PredicateFactory<Make>(make));
}

} // namespace

// The factories keep ids and random as plain pointers, and each random predicate keeps the
// generator too, so both sources must outlive what uses them.
void RegisterMapPredicates(PredicateRegistry& registry, IIdSource* ids, IRandomGenerator* random) {
    registry.Register("FloatRange", MakeFactory([](IKRPropertyContainer& d) -> IPredicate* {
                          static const StringToken minKey("MinValue");
                          static const StringToken maxKey("MaxValue");
                          static const StringToken minNameKey("MinValueKey");
                          static const StringToken maxNameKey("MaxValueKey");
                          if (!Require(d, PropertyKeyName(), "FloatRange")) {
                              return nullptr;
                          }
                          // A missing constant leaves its side open: a description with only
                          // MinValue 5 accepts 5 and any greater finite float.
                          return new (std::nothrow) FloatRangePredicate(
                              ReadToken(d, PropertyKeyName(), StringToken()),
                              ReadFloat(d, minKey, FloatRangePredicate::kLowest),
                              ReadFloat(d, maxKey, FloatRangePredicate::kHighest),
                              ReadToken(d, minNameKey, StringToken()),
                              ReadToken(d, maxNameKey, StringToken()));
                      }));
    registry.Register("BoolTest", MakeFactory([](IKRPropertyContainer& d) -> IPredicate* {
                          if (!Require(d, PropertyKeyName(), "BoolTest")) {
                              return nullptr;
                          }
                          return new (std::nothrow)
                              BoolTestPredicate(ReadToken(d, PropertyKeyName(), StringToken()),
                                                ReadBool(d, BoolValueName(), true));
                      }));
    registry.Register("PropertyMatch", MakeFactory([](IKRPropertyContainer& d) -> IPredicate* {
                          if (!Require(d, PropertyKeyName(), "PropertyMatch")) {
                              return nullptr;
                          }
                          const StringToken key = ReadToken(d, PropertyKeyName(), StringToken());
                          // The description names the key and also holds the reference value under
                          // that same key. With PropertyKey "Mood" and Mood 3, the predicate tests
                          // whether a map's Mood equals 3.
                          if (!Require(d, key, "PropertyMatch")) {
                              return nullptr;
                          }
                          // Cloned so that the predicate has a holder of its own, independent of
                          // the description.
                          KRPropertyValueRef* reference = KRPropertyValueRef::Clone(d.Get(key));
                          if (reference == nullptr) {
                              return nullptr;
                          }
                          auto* made = new (std::nothrow) PropertyMatchPredicate(
                              key, reference, ReadBool(d, BoolValueName(), true));
                          if (made == nullptr) {
                              // With no predicate made, no destructor will free the clone, so it
                              // is freed here.
                              KRPropertyValueRef::Delete(reference);
                          }
                          return made;
                      }));
    registry.Register("MatchTwoProperties", MakeFactory([](IKRPropertyContainer& d) -> IPredicate* {
                          static const StringToken firstKey("FirstPropertyKey");
                          static const StringToken secondKey("SecondPropertyKey");
                          if (!Require(d, firstKey, "MatchTwoProperties") ||
                              !Require(d, secondKey, "MatchTwoProperties")) {
                              return nullptr;
                          }
                          return new (std::nothrow)
                              MatchTwoPropertiesPredicate(ReadToken(d, firstKey, StringToken()),
                                                          ReadToken(d, secondKey, StringToken()),
                                                          ReadBool(d, BoolValueName(), true));
                      }));
    registry.Register("Countdown", MakeFactory([ids](IKRPropertyContainer& d) -> IPredicate* {
                          static const StringToken countKey("IntValue");
                          if (!Require(d, countKey, "Countdown")) {
                              return nullptr;
                          }
                          // The id is drawn once per predicate made, so with a source giving
                          // distinct ids two countdowns tested on the same map keep separate
                          // counts.
                          return new (std::nothrow) CountdownPredicate(
                              ReadInt(d, countKey, 1), ReadBool(d, BoolValueName(), true),
                              ids != nullptr ? ids->NextId() : 0);
                      }));
    registry.Register("HasProperty", MakeFactory([](IKRPropertyContainer& d) -> IPredicate* {
                          if (!Require(d, PropertyKeyName(), "HasProperty")) {
                              return nullptr;
                          }
                          return new (std::nothrow)
                              HasPropertyPredicate(ReadToken(d, PropertyKeyName(), StringToken()));
                      }));
    registry.Register("Random", MakeFactory([random](IKRPropertyContainer& d) -> IPredicate* {
                          static const StringToken chanceKey("ChanceToHit");
                          if (!Require(d, chanceKey, "Random")) {
                              return nullptr;
                          }
                          return new (std::nothrow)
                              RandomPredicate(ReadFloat(d, chanceKey, 0.0f), random);
                      }));
}
