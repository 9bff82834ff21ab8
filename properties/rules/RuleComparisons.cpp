// The comparisons that read property values, game state, the variable table, behaviour
// graphs and the cameras. Settings are copied when a comparison is made, and variables are
// looked up by name on every evaluation, so nothing points into storage that a later Set,
// Remove or Clear could free.

#include "properties/rules/RuleComparisons.h"

#include "core/strings/KRString.h"
#include "core/util/FrameClock.h"
#include "core/util/IRandomGenerator.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "properties/rules/RuleKindFactory.h"
#include "properties/rules/RuleServices.h"
#include "properties/rules/RuleWorldServices.h"
#include "properties/rules/ValueTests.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

using namespace rule_description;

namespace {

// Names used through a call, as in ArithmeticKey(). The last one is not a description key: it is
// the variable name that kinds 17, 18, 19 and 22 fall back to when their description names none.
AMV_RULE_KEY(ComparisonPropertyKeyName, "PropertyKey")
AMV_RULE_KEY(ArithmeticKey, "ArithmeticTestType")
AMV_RULE_KEY(DataSourceKey, "DataSource")
AMV_RULE_KEY(SecondDataSourceKey, "SecondDataSource")
AMV_RULE_KEY(TestValueBoolKey, "TestValueBool")
AMV_RULE_KEY(VariableToTestKey, "VariableToTest")
AMV_RULE_KEY(ComparisonZeroName, "zero")

int32_t ResolveSource(int32_t source, const RuleServices& services) {
    // Swaps the "current animal" placeholder for a concrete source id. This runs while a
    // comparison is being made, so the comparison keeps the id that was current then, even if
    // another animal becomes current later. Without animal slots the placeholder passes through
    // unchanged.
    if (source == kDataSourceCurrentAnimal && services.animalSlots != nullptr) {
        return services.animalSlots->GetCurrentAnimalDataSource();
    }
    return source;
}

// Typed reads with the type's default for an absent key.
template <class T>
T ReadValue(const IKRPropertyContainer& map, const StringToken& key) {
    // Asking with a null default tells an absent key apart from a stored zero, and the absent case
    // then becomes T(): 0, false, or an empty string or token.
    const T* value = map.GetValueOrDefault<T>(key, nullptr);
    return value != nullptr ? *value : T();
}

// Generic form, for types that ArithmeticTest can compare directly. The two specialisations below
// must stay ahead of the classes that use Compare, because a specialisation has to be declared
// before its first use.
template <class T>
bool Compare(int32_t test, const T& value, const T& other) {
    return ArithmeticTest(test, value, other);
}

// Texts by unsigned bytes, a prefix first.
template <>
bool Compare<KRString>(int32_t test, const KRString& value, const KRString& other) {
    // The sign of strcmp stands in for the pair of texts: "abc" against "abd" gives a negative
    // order, so testing that order against 0 answers the same question as testing the first text
    // against the second.
    const int order = std::strcmp(value.CStr(), other.CStr());
    return ArithmeticTest(test, order, 0);
}

// Tokens by the identity of their entries.
template <>
bool Compare<StringToken>(int32_t test, const StringToken& value, const StringToken& other) {
    // Only equality and inequality say something about the tokens here. An ordering test would
    // rank them by the addresses of their entries, which has nothing to do with their text.
    return ArithmeticTest(test, reinterpret_cast<uintptr_t>(value.GetEntry()),
                          reinterpret_cast<uintptr_t>(other.GetEntry()));
}

// Kinds 0-5.
template <class T>
class TypedPropertyComparison final : public IComparison {
public:
    TypedPropertyComparison(T test, const StringToken& key, int32_t arithmetic, int32_t source,
                            IDataSourceRegistry* sources)
        : m_test(std::move(test)), m_key(key), m_arithmetic(arithmetic), m_source(source),
          m_sources(sources) {}

    bool Evaluate() override {
        // The intrusive pointer holds a reference to the container for the length of the read.
        KRIntrusivePointer<IKRPropertyContainer> map = m_sources->GetDataSource(m_source);
        // A missing source fails whatever the arithmetic test is, "not equal" included. A missing
        // key is different: it reads as the type's default, so an absent int equals an IntValue of
        // 0.
        if (!map) {
            return false;
        }
        // The property is the left operand and the constant the right one. Swapping them would
        // reverse every ordering test.
        return Compare(m_arithmetic, ReadValue<T>(*map, m_key), m_test);
    }

private:
    T m_test;
    StringToken m_key;
    int32_t m_arithmetic;
    int32_t m_source;
    IDataSourceRegistry* m_sources;
};

// One factory serves each value type. The types differ only in T and in the description key that
// holds the constant, which RegisterPropertyComparisons passes in.
template <class T>
class TypedPropertyFactory final : public IComparisonFactory {
public:
    TypedPropertyFactory(const char* testKey, const RuleServices& services)
        : m_testKey(testKey), m_services(services) {}

    std::unique_ptr<IComparison> Create(IKRPropertyContainer& d) override {
        // Everything is read out of the description here, so the finished comparison does not need
        // the description again.
        return MakeRule<TypedPropertyComparison<T>>(
            ReadValue<T>(d, m_testKey), ReadToken(d, ComparisonPropertyKeyName(), StringToken()),
            ReadInt(d, ArithmeticKey(), 2),
            ResolveSource(ReadInt(d, DataSourceKey(), 0), m_services), m_services.dataSources);
    }

private:
    StringToken m_testKey;
    // Held by value, so the factory does not depend on the caller's RuleServices staying alive.
    // The services it points to must still outlive the factory and the comparisons it makes.
    RuleServices m_services;
};

// Kinds 13-15.
template <class T>
class GameStateComparison final : public IComparison {
public:
    GameStateComparison(const StringToken& left, const StringToken& right, int32_t arithmetic,
                        int32_t leftSource, int32_t rightSource, IDataSourceRegistry* sources)
        : m_left(left), m_right(right), m_arithmetic(arithmetic), m_leftSource(leftSource),
          m_rightSource(rightSource), m_sources(sources) {}

    bool Evaluate() override {
        KRIntrusivePointer<IKRPropertyContainer> first = m_sources->GetDataSource(m_leftSource);
        // When both sides name the same source, the first lookup is reused, so both values come
        // from the same container.
        KRIntrusivePointer<IKRPropertyContainer> second =
            m_rightSource == m_leftSource ? first : m_sources->GetDataSource(m_rightSource);
        // Either source missing gives false for every arithmetic test, while a missing key on
        // either side reads as T().
        if (!first || !second) {
            return false;
        }
        return Compare(m_arithmetic, ReadValue<T>(*first, m_left), ReadValue<T>(*second, m_right));
    }

private:
    StringToken m_left;
    StringToken m_right;
    int32_t m_arithmetic;
    int32_t m_leftSource;
    int32_t m_rightSource;
    IDataSourceRegistry* m_sources;
};

template <class T>
std::unique_ptr<IComparison> MakeGameState(IKRPropertyContainer& d, const RuleServices& s) {
    // Being inside a template, these statics exist once per value type and are built on the first
    // call for that type.
    static const StringToken leftKey("LeftHandSideKey");
    static const StringToken rightKey("RightHandSideKey");
    // Both sources default to id 0, so a description that names neither compares two properties of
    // the same container.
    return MakeRule<GameStateComparison<T>>(
        ReadToken(d, leftKey, StringToken()), ReadToken(d, rightKey, StringToken()),
        ReadInt(d, ArithmeticKey(), 2), ResolveSource(ReadInt(d, DataSourceKey(), 0), s),
        ResolveSource(ReadInt(d, SecondDataSourceKey(), 0), s), s.dataSources);
}

class AlwaysTrueComparison final : public IComparison {
public:
    bool Evaluate() override { return true; }
};

// Passes once more than the given time has run since creation or the last Reset. Evaluate does not
// restart the timer, so the result goes on being true until the owner calls Reset.
class TimeOutComparison final : public IComparison {
public:
    TimeOutComparison(const FrameClock* clock, uint32_t timeInMs)
        : m_clock(clock), m_timeInMs(timeInMs), m_start(clock->GetRunningMilliseconds()) {}
    // The subtraction is unsigned, so it survives the wrap of the 32-bit clock: a start of
    // 4294967290 and a reading of 10 give 16 ms. The test is strict, so exactly m_timeInMs is not
    // yet a timeout, and a time of 0 fails within the starting millisecond.
    bool Evaluate() override { return m_clock->GetRunningMilliseconds() - m_start > m_timeInMs; }
    void Reset() override { m_start = m_clock->GetRunningMilliseconds(); }

private:
    const FrameClock* m_clock;
    uint32_t m_timeInMs;
    uint32_t m_start;
};

// Draws 0 to 98, as the data is tuned to: 99 or more always passes, 0 never.
class RandomChanceComparison final : public IComparison {
public:
    RandomChanceComparison(IRandomGenerator* random, int32_t percent)
        : m_random(random), m_percent(percent) {}
    // With a percent of 50 the remainders 0 to 49 pass, 50 of the 99 possible ones. Each
    // evaluation is a fresh draw, so asking twice in a frame can give two answers.
    bool Evaluate() override { return m_random->Rand() % 99 < m_percent; }

private:
    IRandomGenerator* m_random;
    int32_t m_percent;
};

// Kinds 9 and 10. A child that could not be made counts as false.
class ComparisonGroup final : public IComparison {
public:
    ComparisonGroup(bool all, std::vector<std::unique_ptr<IComparison>> children)
        : m_all(all), m_children(std::move(children)) {}

    bool Evaluate() override {
        // An empty list passes for both modes. Without this check an "any" group with no children
        // would fall through the loop and return false.
        if (m_children.empty()) {
            return true;
        }
        // Stops at the first child that settles the result, so later children are not evaluated at
        // all. This matters for children with state: a RandomCountDownComparison placed after a
        // failing child in an "all" group does not count down on that frame, and a
        // DynamicStringComparison does not update its last value.
        for (const auto& child : m_children) {
            const bool value = child != nullptr && child->Evaluate();
            if (m_all && !value) {
                return false;
            }
            if (!m_all && value) {
                return true;
            }
        }
        // Reaching the end means nothing settled it early: in "all" mode no child failed, so true;
        // in "any" mode none passed, so false.
        return m_all;
    }

    // Unlike Evaluate, this visits every child that exists, so children skipped by an early exit
    // are restarted too.
    void Reset() override {
        for (const auto& child : m_children) {
            if (child != nullptr) {
                child->Reset();
            }
        }
    }

private:
    bool m_all;
    std::vector<std::unique_ptr<IComparison>> m_children;
};

// Builds the children through the same registry that made the group, so groups can be nested to
// any depth the description has.
std::unique_ptr<IComparison> MakeGroup(bool all, IKRPropertyContainer& d, const RuleServices& s) {
    static const StringToken listKey("ComparisonList");
    std::vector<std::unique_ptr<IComparison>> children;
    ForEachChildDescription(d, listKey, [&](IKRPropertyContainer* child) {
        // A null is kept in the list on purpose. Dropping it could leave the list empty, and an
        // empty group passes, whereas an "any" group holding one failed child must give false.
        children.push_back(child != nullptr ? s.comparisons->Create(*child) : nullptr);
    });
    return MakeRule<ComparisonGroup>(all, std::move(children));
}

// Kind 16.
class DynamicBoolComparison final : public IComparison {
public:
    // The table is held as a plain pointer and must outlive the comparison. m_last is set by
    // calling Read(), which uses m_table and m_variable, so those two members must stay declared
    // before it.
    DynamicBoolComparison(const IKRPropertyContainer* table, const StringToken& variable,
                          const BoolValueTest& test)
        : m_table(table), m_variable(variable), m_test(test), m_last(Read()) {}
    // The test gets the current value together with m_last, which starts as the value at creation
    // and not as false.
    bool Evaluate() override { return m_test.Evaluate(Read(), m_last); }

private:
    // No table and no such variable both read as false.
    bool Read() const { return m_table != nullptr && ReadBool(*m_table, m_variable, false); }

    const IKRPropertyContainer* m_table;
    StringToken m_variable;
    BoolValueTest m_test;
    bool m_last;
};

// Kinds 17 and 18: the table's float, or its int as a float.
template <bool kInt>
class DynamicNumberComparison final : public IComparison {
public:
    // As in DynamicBoolComparison, m_last is filled by Read() and must stay declared after the
    // table and the variable name.
    DynamicNumberComparison(const IKRPropertyContainer* table, const StringToken& variable,
                            const FloatValueTest& test)
        : m_table(table), m_variable(variable), m_test(test), m_last(Read()) {}
    bool Evaluate() override { return m_test.Evaluate(Read(), m_last); }

private:
    float Read() const {
        if (m_table == nullptr) {
            return 0.0f;
        }
        if (kInt) {
            // FloatValueTest works on floats, so ints beyond 16777216 in size may be rounded:
            // 16777217 is tested as 16777216.
            return static_cast<float>(ReadInt(*m_table, m_variable, 0));
        }
        return ReadFloat(*m_table, m_variable, 0.0f);
    }

    const IKRPropertyContainer* m_table;
    StringToken m_variable;
    FloatValueTest m_test;
    float m_last;
};

// Kind 19.
class DynamicStringComparison final : public IComparison {
public:
    DynamicStringComparison(const IKRPropertyContainer* table, const StringToken& variable,
                            const StringToken& test, bool notEqual, bool threshold,
                            int32_t resetTime, const FrameClock* clock)
        : m_table(table), m_variable(variable), m_test(test), m_notEqual(notEqual),
          m_threshold(threshold), m_resetTime(resetTime), m_clock(clock), m_last(Read()) {}

    bool Evaluate() override {
        const StringToken current = Read();
        if (m_threshold) {
            const uint32_t now = m_clock->GetRunningMilliseconds();
            // By unsigned difference, right across the wrap of the 32-bit running time.
            if (static_cast<int64_t>(now - m_lastTime) > m_resetTime) {
                m_last = current;
            }
            // Updated on every evaluation, pass or fail, so the gap is measured between
            // evaluations and not between changes of the token.
            m_lastTime = now;
        }
        bool result = m_notEqual ? current != m_test : current == m_test;
        if (m_threshold) {
            // Demands that the previous token gave the opposite answer. Testing for "run" over the
            // sequence walk, run, run gives false, true, false; with m_notEqual, run, walk, walk
            // gives the same pattern.
            result = result && (m_notEqual ? m_last == m_test : m_last != m_test);
        }
        // Must come after the threshold test above, which still needs the previous token.
        m_last = current;
        return result;
    }

private:
    StringToken Read() const {
        return m_table != nullptr ? ReadToken(*m_table, m_variable, StringToken()) : StringToken();
    }

    const IKRPropertyContainer* m_table;
    StringToken m_variable;
    StringToken m_test;
    bool m_notEqual;
    bool m_threshold;
    int32_t m_resetTime;
    const FrameClock* m_clock;
    StringToken m_last;
    // Starting at 0 means that a first evaluation at a running time above m_resetTime is treated
    // as following a long gap.
    uint32_t m_lastTime = 0;
};

// Kinds 20 and 21. Without a behaviour component there is nothing to test: false.
template <bool kInt>
class BehaviorVariableComparison final : public IComparison {
public:
    // The component is found once, when the comparison is made, and the reference is then kept. A
    // component that the entity gains later is not picked up.
    BehaviorVariableComparison(IBehaviorComponent* component, const StringToken& variable,
                               const FloatValueTest& test)
        : m_component(component), m_variable(variable), m_test(test) {
        m_last = Read();
    }
    bool Evaluate() override {
        // Returns before m_test is consulted, so even a test that 0 would satisfy fails when there
        // is no component.
        if (!m_component) {
            return false;
        }
        return m_test.Evaluate(Read(), m_last);
    }

private:
    float Read() const {
        if (!m_component) {
            return 0.0f;
        }
        if (kInt) {
            int32_t value = 0;
            // A variable the component does not report reads as 0, so it cannot be told apart from
            // one that holds 0.
            return m_component->GetInt(m_variable, value) ? static_cast<float>(value) : 0.0f;
        }
        float value = 0.0f;
        return m_component->GetFloat(m_variable, value) ? value : 0.0f;
    }

    KRIntrusivePointer<IBehaviorComponent> m_component;
    StringToken m_variable;
    FloatValueTest m_test;
    float m_last = 0.0f;
};

IBehaviorComponent* OwnerBehavior(const IKRPropertyContainer& d, const RuleServices& s) {
    return FindBehaviorComponent(s.entities->GetProperties(ReadEntity(d)));
}

// Kind 22.
class RandomCountDownComparison final : public IComparison {
public:
    RandomCountDownComparison(const IKRPropertyContainer* table, const StringToken& minName,
                              const StringToken& maxName, bool ignoreInitialMin, bool testValue,
                              const FrameClock* clock, IRandomGenerator* random)
        : m_table(table), m_minName(minName), m_maxName(maxName), m_testValue(testValue),
          m_clock(clock), m_random(random) {
        // Called in the body because Draw needs the table, both names and the random generator to
        // be set already. Only this first draw can skip the minimum; Reset and the redraws after
        // firing include it.
        Draw(ignoreInitialMin);
    }

    bool Evaluate() override {
        // An off countdown never counts as fired, so the answer is the one for "not fired".
        // Nothing here draws again, so only Reset can bring it back after the variables change.
        if (IsOff(m_countDown)) {
            return !m_testValue;
        }
        // One delta is taken off per evaluation, so the countdown stands still while nobody
        // evaluates it and runs at double speed if evaluated twice in a frame.
        m_countDown -= m_clock->GetDeltaTime();
        bool fired = false;
        // Redrawing at once starts the next interval in the same evaluation, so the firing lasts
        // for one evaluation. The overshoot is dropped and not carried over. With both limits at 0
        // every evaluation fires.
        if (m_countDown <= 0.0f) {
            Draw(false);
            fired = true;
        }
        return fired == m_testValue;
    }

    void Reset() override { Draw(false); }

private:
    // The value -1 means off. The tolerance covers float rounding: -1.005 counts as off, -0.99
    // does not.
    static bool IsOff(float value) { return std::fabs(value + 1.0f) <= 0.0055f; }

    void Draw(bool fromZero) {
        const float low = VariableFloat(m_table, m_minName, 0.0f);
        const float high = VariableFloat(m_table, m_maxName, 0.0f);
        // Either limit being -1 is enough to switch the countdown off. The check has to precede
        // the arithmetic, which would otherwise treat -1 as an ordinary time.
        if (IsOff(low) || IsOff(high)) {
            m_countDown = -1.0f;
            return;
        }
        // Scales the draw so that 32767 becomes 1, which lets the upper limit itself be reached.
        const float r = static_cast<float>(m_random->Rand()) / 32767.0f;
        // With limits 2 and 5, a normal draw falls between 2 and 5. With fromZero only the spread
        // is used, so it falls between 0 and 3 and the first firing can come at once.
        m_countDown = r * (high - low) + (fromZero ? 0.0f : low);
    }

    const IKRPropertyContainer* m_table;
    StringToken m_minName;
    StringToken m_maxName;
    bool m_testValue;
    const FrameClock* m_clock;
    IRandomGenerator* m_random;
    float m_countDown = -1.0f;
};

// Kinds 32 and 33: an int entry of the variable table against a value.
class VariableEqualsComparison final : public IComparison {
public:
    VariableEqualsComparison(const IKRPropertyContainer* table, const StringToken& variable,
                             int32_t value, bool testValue, bool absentIsFalse)
        : m_table(table), m_variable(variable), m_value(value), m_testValue(testValue),
          m_absentIsFalse(absentIsFalse) {}

    bool Evaluate() override {
        const int32_t* current =
            m_table != nullptr ? m_table->GetValueOrDefault<int32_t>(m_variable, nullptr) : nullptr;
        // Decided before m_testValue is applied, so with m_absentIsFalse a missing entry fails
        // even an inverted test. Without the flag a missing entry counts as 0: against a value of
        // 0 it passes when m_testValue is true.
        if (current == nullptr && m_absentIsFalse) {
            return false;
        }
        return ((current != nullptr ? *current : 0) == m_value) == m_testValue;
    }

private:
    const IKRPropertyContainer* m_table;
    StringToken m_variable;
    int32_t m_value;
    bool m_testValue;
    bool m_absentIsFalse;
};

// Passes while the default camera's state matches m_testValue, so false asks for some other state
// than the default camera being active.
class DefaultCameraComparison final : public IComparison {
public:
    DefaultCameraComparison(IRuleCameraQueries* cameras, bool testValue)
        : m_cameras(cameras), m_testValue(testValue) {}
    bool Evaluate() override { return m_cameras->IsDefaultCameraActive() == m_testValue; }

private:
    IRuleCameraQueries* m_cameras;
    bool m_testValue;
};

class MagicMomentCameraComparison final : public IComparison {
public:
    MagicMomentCameraComparison(IRuleCameraQueries* cameras, bool testValue, bool allowElevated)
        : m_cameras(cameras), m_testValue(testValue), m_allowElevated(allowElevated) {}
    bool Evaluate() override {
        // The suitability question is only asked once a camera and a controller are known to be
        // active. m_allowElevated lifts just the demand for the default camera, not the other two.
        if ((m_allowElevated || m_cameras->IsDefaultCameraActive()) &&
            m_cameras->HasActiveCamera() && m_cameras->HasActiveController()) {
            return m_cameras->IsSuitableForMagicMoment() == m_testValue;
        }
        // When suitability cannot be asked for, the camera counts as unsuitable, so a test for
        // false passes here.
        return !m_testValue;
    }

private:
    IRuleCameraQueries* m_cameras;
    bool m_testValue;
    bool m_allowElevated;
};

// Kind 65: how far the camera is in front of the tool plane.
class ToolPlaneDistanceComparison final : public IComparison {
public:
    // Stands in for the distance when it cannot be measured. The test still runs on it, so a
    // "nearer than" test with a small limit fails and a "farther than" one passes.
    static constexpr float kFarAway = 1000.0f;

    ToolPlaneDistanceComparison(IPerceptionInfoContainer* container, IRuleCameraQueries* cameras,
                                const FloatValueTest& test)
        : m_container(container), m_cameras(cameras), m_test(test) {}
    bool Evaluate() override { return m_test.Evaluate(Read(), m_last); }

private:
    float Read() const {
        // Looked up on every evaluation, since only the container is held by reference and not the
        // entry inside it.
        PerceptionInfo* info = m_container ? m_container->Find(kPerceptionInfoCamera) : nullptr;
        if (info == nullptr || !m_cameras->HasActiveController()) {
            return kFarAway;
        }
        // The entry's distance is treated as a square, hence the root: a stored 25 with the tool
        // plane at 2 gives 3. The result is negative when the camera is closer than the plane's
        // distance.
        return std::sqrt(info->distance) - m_cameras->GetToolPlaneDistance();
    }

    KRIntrusivePointer<IPerceptionInfoContainer> m_container;
    IRuleCameraQueries* m_cameras;
    FloatValueTest m_test;
    // Starts at 0 and not at a first reading, unlike the variable comparisons above.
    float m_last = 0.0f;
};

} // namespace

void RegisterPropertyComparisons(ComparisonFactoryRegistry& registry, const RuleServices& s) {
    // The number is the kind a description asks for, and the text is the key that holds its
    // constant. Changing either breaks existing descriptions.
    registry.Register(0, MakeRule<TypedPropertyFactory<bool>>("BoolValue", s));
    registry.Register(1, MakeRule<TypedPropertyFactory<int32_t>>("IntValue", s));
    registry.Register(2, MakeRule<TypedPropertyFactory<float>>("FloatValue", s));
    registry.Register(3, MakeRule<TypedPropertyFactory<uint32_t>>("UnsignedIntValue", s));
    registry.Register(4, MakeRule<TypedPropertyFactory<KRString>>("StringValue", s));
    registry.Register(5, MakeRule<TypedPropertyFactory<StringToken>>("StringTokenValue", s));
    registry.Register(6, MakeKindFactory<IComparisonFactory>([](IKRPropertyContainer&) {
                          return MakeRule<AlwaysTrueComparison>();
                      }));
    // The lambdas capture s by copy because the registry keeps the factories after this function
    // returns; capturing the reference could leave them with a dangling one.
    registry.Register(8, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          static const StringToken timeKey("TimeInMs");
                          return MakeRule<TimeOutComparison>(s.clock, ReadUnsigned(d, timeKey, 0));
                      }));
    registry.Register(9, MakeKindFactory<IComparisonFactory>(
                             [s](IKRPropertyContainer& d) { return MakeGroup(true, d, s); }));
    registry.Register(10, MakeKindFactory<IComparisonFactory>(
                              [s](IKRPropertyContainer& d) { return MakeGroup(false, d, s); }));
    registry.Register(11, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          static const StringToken percentKey("PercentChance");
                          return MakeRule<RandomChanceComparison>(s.random,
                                                                  ReadInt(d, percentKey, 0));
                      }));
    registry.Register(13, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          return MakeGameState<int32_t>(d, s);
                      }));
    registry.Register(14, MakeKindFactory<IComparisonFactory>(
                              [s](IKRPropertyContainer& d) { return MakeGameState<float>(d, s); }));
    registry.Register(15, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          return MakeGameState<uint32_t>(d, s);
                      }));
    registry.Register(16, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          static const StringToken defaultName("DefaultBool");
                          IKRPropertyContainer* table = ReadVariableTable(d);
                          return MakeRule<DynamicBoolComparison>(
                              table, ReadToken(d, VariableToTestKey(), defaultName),
                              BoolValueTest(s.clock, BoolValueTest::Read(d)));
                      }));
    registry.Register(17, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          // Read once and used twice: the comparison finds its tested variable in
                          // this table, and the FloatValueTest is given the same one.
                          IKRPropertyContainer* table = ReadVariableTable(d);
                          return MakeRule<DynamicNumberComparison<false>>(
                              table, ReadToken(d, VariableToTestKey(), ComparisonZeroName()),
                              FloatValueTest(table, s.clock, FloatValueTest::Read(d)));
                      }));
    registry.Register(18, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          IKRPropertyContainer* table = ReadVariableTable(d);
                          return MakeRule<DynamicNumberComparison<true>>(
                              table, ReadToken(d, VariableToTestKey(), ComparisonZeroName()),
                              FloatValueTest(table, s.clock, FloatValueTest::Read(d)));
                      }));
    registry.Register(19, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          static const StringToken testKey("TestValueString");
                          static const StringToken notEqualKey("NotEqualTest");
                          static const StringToken thresholdKey("ThresholdTest");
                          static const StringToken resetKey("ResetLastValueTime");
                          return MakeRule<DynamicStringComparison>(
                              ReadVariableTable(d),
                              ReadToken(d, VariableToTestKey(), ComparisonZeroName()),
                              ReadToken(d, testKey, StringToken()), ReadBool(d, notEqualKey, false),
                              ReadBool(d, thresholdKey, false), ReadInt(d, resetKey, 500), s.clock);
                      }));
    registry.Register(
        20, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
            static const StringToken nameKey("VariableToTestString");
            return MakeRule<BehaviorVariableComparison<false>>(
                OwnerBehavior(d, s), ReadToken(d, nameKey, StringToken()),
                FloatValueTest(ReadVariableTable(d), s.clock, FloatValueTest::Read(d)));
        }));
    registry.Register(
        21, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
            static const StringToken nameKey("VariableToTestString");
            return MakeRule<BehaviorVariableComparison<true>>(
                OwnerBehavior(d, s), ReadToken(d, nameKey, StringToken()),
                FloatValueTest(ReadVariableTable(d), s.clock, FloatValueTest::Read(d)));
        }));
    registry.Register(22, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          static const StringToken minKey("MinTime");
                          static const StringToken maxKey("MaxTime");
                          static const StringToken ignoreKey("IgnoreInitialMinTime");
                          return MakeRule<RandomCountDownComparison>(
                              ReadVariableTable(d), ReadToken(d, minKey, ComparisonZeroName()),
                              ReadToken(d, maxKey, ComparisonZeroName()),
                              ReadBool(d, ignoreKey, false), ReadBool(d, TestValueBoolKey(), true),
                              s.clock, s.random);
                      }));
    // An absent TopNeed fails whichever way TestValueBool is set, because the last argument is
    // true. Kind 33 passes false there and so reads an absent entry as 0.
    registry.Register(32, MakeKindFactory<IComparisonFactory>([](IKRPropertyContainer& d) {
                          static const StringToken variable("TopNeed");
                          static const StringToken needKey("NeedToTest");
                          return MakeRule<VariableEqualsComparison>(
                              ReadVariableTable(d), variable, ReadInt(d, needKey, 1),
                              ReadBool(d, TestValueBoolKey(), true), true);
                      }));
    registry.Register(33,
                      MakeKindFactory<IComparisonFactory>(
                          [](IKRPropertyContainer& d) -> std::unique_ptr<IComparison> {
                              static const StringToken variable("LastHighLevelBehavior");
                              static const StringToken behaviorKey("HighLevelBehaviorToTest");
                              // TestValueBool is mandatory for this kind. Without it no comparison
                              // is made, and a ComparisonGroup then counts the null child as
                              // false.
                              if (!Require(d, TestValueBoolKey(), "HighLevelBehaviorComparison")) {
                                  return nullptr;
                              }
                              return MakeRule<VariableEqualsComparison>(
                                  ReadVariableTable(d), variable, ReadInt(d, behaviorKey, 0),
                                  ReadBool(d, TestValueBoolKey(), true), false);
                          }));
    registry.Register(62, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          return MakeRule<DefaultCameraComparison>(
                              s.cameras, ReadBool(d, TestValueBoolKey(), true));
                      }));
    registry.Register(64, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          static const StringToken elevatedKey("AllowElevatedCamera");
                          return MakeRule<MagicMomentCameraComparison>(
                              s.cameras, ReadBool(d, TestValueBoolKey(), true),
                              ReadBool(d, elevatedKey, true));
                      }));
    registry.Register(65, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          IKRPropertyContainer* table = ReadVariableTable(d);
                          // The perception container is found from the entity's properties when
                          // the comparison is made, and a null one is allowed: Read then gives
                          // kFarAway.
                          return MakeRule<ToolPlaneDistanceComparison>(
                              FindPerceptionContainer(s.entities->GetProperties(ReadEntity(d))),
                              s.cameras, FloatValueTest(table, s.clock, FloatValueTest::Read(d)));
                      }));
    RegisterPerceptionComparisons(registry, s);
}
