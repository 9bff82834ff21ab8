// The 23 operator components. Each reads its settings when it is made; a definition that
// lacks a required key, or a child that cannot be made, makes no component (reported once,
// where it was found), so that a broken program never runs half of itself.

#include "messages/gamestate/OperatorComponents.h"

#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"
#include "messages/gamestate/FloatRange.h"
#include "messages/gamestate/GameStateOperators.h"
#include "messages/gamestate/OperatorContext.h"
#include "messages/gamestate/OperatorTrace.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/PropertyPredicates.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/ValueTests.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/util/PropertyCopyVisitor.h"

#include <cfloat>
#include <climits>
#include <limits>
#include <new>
#include <utility>
#include <vector>

using namespace rule_description;

namespace {

// Several kinds share these names: "IntValue" is the increment of an int sum, the constant of an
// int comparison and the fallback of an int assignment. Changing one token therefore changes every
// kind that reads it.
AMV_RULE_KEY(TypeKey, "OperatorComponentType")
AMV_RULE_KEY(ChildrenKey, "OperatorComponents")
AMV_RULE_KEY(ChildKey, "OperatorComponent")
AMV_RULE_KEY(PropertyKeyKey, "PropertyKey")
AMV_RULE_KEY(ListKeyKey, "ListKey")
AMV_RULE_KEY(PatternKey, "PropertyMapValue")
AMV_RULE_KEY(ComponentIntValueKey, "IntValue")
AMV_RULE_KEY(UnsignedValueKey, "UnsignedIntValue")
AMV_RULE_KEY(ComponentFloatValueKey, "FloatValue")
AMV_RULE_KEY(MinIntKey, "MinValueInt")
AMV_RULE_KEY(MaxIntKey, "MaxValueInt")
AMV_RULE_KEY(MinFloatKey, "MinValue")
AMV_RULE_KEY(MaxFloatKey, "MaxValue")
AMV_RULE_KEY(IncrementKeyKey, "IncrementKey")
AMV_RULE_KEY(TestTypeKey, "ArithmeticTestType")
AMV_RULE_KEY(SourceKeyKey, "SourceKey")
AMV_RULE_KEY(KeyToSetKey, "KeyToSet")
AMV_RULE_KEY(IntCoefficientKey, "IntCoefficient")
AMV_RULE_KEY(FloatCoefficientKey, "FloatCoefficient")
AMV_RULE_KEY(CoefficientKeyKey, "CoefficientKey")
AMV_RULE_KEY(IntMultiplicandKey, "IntMultiplicand")
AMV_RULE_KEY(FloatMultiplicandKey, "FloatMultiplicand")
AMV_RULE_KEY(MultiplicandKeyKey, "MultiplicandKey")
AMV_RULE_KEY(IntDivisorKey, "IntDivisor")
AMV_RULE_KEY(FloatDivisorKey, "FloatDivisor")
AMV_RULE_KEY(DivisorKeyKey, "DivisorKey")
AMV_RULE_KEY(IntDividendKey, "IntDividend")
AMV_RULE_KEY(FloatDividendKey, "FloatDividend")
AMV_RULE_KEY(DividendKeyKey, "DividendKey")
AMV_RULE_KEY(ComponentDataSourceKey, "DataSource")

constexpr int32_t kEqualTest = 2;

using Services = OperatorComponentServices;
using ComponentPointer = std::unique_ptr<OperatorComponent>;

// Running out of memory gives a null pointer, the same answer as a refused definition, so callers
// handle both with one test.
template <class T, class... Args>
ComponentPointer Make(Args&&... args) {
    return ComponentPointer(new (std::nothrow) T(std::forward<Args>(args)...));
}

// Returns the same map, not a copy, under a counted pointer. A non-null result is how a component
// says that the program may go on; null stops the chain it stands in.
PropertyContainerPointer Pass(IKRPropertyContainer& map) {
    return PropertyContainerPointer(&map);
}

// The type comes from the schema, not from the value found at run time. The makers call this once,
// so a component keeps the type it was built with. Under Unknown, SelectMap selects nothing and
// AnnotateID stores the id 0.
int32_t KeyType(const Services& services, const StringToken& key) {
    return services.schema != nullptr ? services.schema->TypeOf(key, KRPropertyType::Unknown)
                                      : static_cast<int32_t>(KRPropertyType::Unknown);
}

// A value of the input map under an optional key: the key's payload when it holds one of
// T's family, else the constant.
template <class T>
T InputOr(const IKRPropertyContainer& map, const StringToken& key, T constant) {
    // An optional key that the definition leaves out is read as an empty token, so this is the
    // path for a plain constant.
    if (key.IsEmpty()) {
        return constant;
    }
    const T* value = map.GetValueOrDefault<T>(key, nullptr);
    return value != nullptr ? *value : constant;
}

// The same from game state.
int32_t StateOr(OperatorContext& context, const StringToken& key, int32_t constant) {
    // The constant serves twice: when no key was configured, and as the default handed to the
    // context for a key it cannot answer.
    return key.IsEmpty() ? constant : context.GetInt(key, constant);
}
float StateOr(OperatorContext& context, const StringToken& key, float constant) {
    return key.IsEmpty() ? constant : context.GetFloat(key, constant);
}

// Every child of a list; false when one cannot be made (its fault is reported where found).
bool MakeChildren(IKRPropertyContainer& definition, OperatorTrace& trace,
                  OperatorComponentRegistry& registry, const char* kind,
                  std::vector<ComponentPointer>& children) {
    KRIntrusivePointer<KRPropertyVector> list = ReadVector(definition, ChildrenKey());
    // A definition without a list is accepted. A Compound or a Sequence with no children simply
    // returns its input.
    if (!list) {
        return true;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        IKRPropertyContainer* map = HeldMap(list->HolderAt(i));
        if (map == nullptr) {
            ReportPropertyError("%s: element %d of \"OperatorComponents\" is no map", kind, i);
            return false;
        }
        // Goes back through the registry, so children can nest to any depth, and all of them share
        // the one trace of their operator.
        ComponentPointer child = registry.Create(*map, trace);
        if (child == nullptr) {
            // One failed child fails the whole list. The children already made are freed with the
            // caller's vector.
            return false;
        }
        children.push_back(std::move(child));
    }
    return true;
}

// Reports only a missing child definition. When the child exists but cannot be built, the null
// comes from the registry and has been dealt with there.
ComponentPointer MakeChild(IKRPropertyContainer& definition, OperatorTrace& trace,
                           OperatorComponentRegistry& registry, const char* kind) {
    KRIntrusivePointer<IKRPropertyContainer> map = ReadMap(definition, ChildKey());
    if (!map) {
        ReportPropertyError("%s: required setting \"OperatorComponent\" is missing", kind);
        return nullptr;
    }
    return registry.Create(*map, trace);
}

// Runs its children as a pipeline: each works on the map the one before it returned, and the first
// null ends the run. With SelectDataSource followed by CompareValueInt, the comparison reads the
// selected source's state and not the message. Changes that earlier children made to game state
// stay when a later one stops.
class Compound final : public OperatorComponent {
public:
    explicit Compound(std::vector<ComponentPointer> children) : m_children(std::move(children)) {}

    PropertyContainerPointer Execute(IKRPropertyContainer& map, OperatorContext& context) override {
        // With no children this is also the result, so an empty Compound passes its input through.
        PropertyContainerPointer current = Pass(map);
        for (const ComponentPointer& child : m_children) {
            PropertyContainerPointer next = child->Execute(*current, context);
            if (!next) {
                return nullptr;
            }
            // The old map is released only here, after the child has returned. The child's input
            // therefore stays alive while it runs, even when that child selected a map found
            // inside it.
            current = std::move(next);
        }
        return current;
    }

private:
    std::vector<ComponentPointer> m_children;
};

// Replaces the running map with one reached through a key: a nested map, or the properties of an
// entity given by pointer or by handle. It is useful inside a Compound, where the following
// children then read the selected map.
class SelectMap final : public OperatorComponent {
public:
    SelectMap(OperatorTrace& trace, const StringToken& key, int32_t type,
              IOperatorEntities* entities)
        : m_trace(trace), m_key(key), m_type(type), m_entities(entities) {}

    PropertyContainerPointer Execute(IKRPropertyContainer& map, OperatorContext&) override {
        PropertyContainerPointer selected = Select(map);
        // Recorded whether or not anything was found; the trace gets only the key.
        m_trace.MapSelected(m_key);
        return selected;
    }

private:
    PropertyContainerPointer Select(IKRPropertyContainer& map) const {
        switch (m_type) {
        // The default is null, so a key that holds no map stops the chain.
        case KRPropertyType::PropertyMap: {
            PropertyContainerPointer nested;
            map.GetMapOr(nested, m_key, nullptr);
            return nested;
        }
        case KRPropertyType::EntityPointer: {
            const KRPropertyValueRef* holder = map.Get(m_key);
            const auto* value =
                holder != nullptr
                    ? dynamic_cast<const EntityPointerPropertyValue*>(holder->GetValue())
                    : nullptr;
            // All three must be there before the entity can be asked: a value of the pointer
            // class, an entity in it, and the service that knows entity properties.
            if (value == nullptr || value->Payload() == nullptr || m_entities == nullptr) {
                return nullptr;
            }
            return PropertyContainerPointer(m_entities->GetEntityProperties(value->Payload()));
        }
        case KRPropertyType::EntityHandle: {
            const EntityHandle* handle = map.GetValueOrDefault<EntityHandle>(m_key, nullptr);
            if (handle == nullptr || m_entities == nullptr) {
                return nullptr;
            }
            // The handle itself is not tested for a living entity here. Whatever GetProperties
            // returns decides whether the chain goes on.
            return PropertyContainerPointer(m_entities->GetProperties(*handle));
        }
        // Includes Unknown, the type of a key that the schema does not know or of any key when
        // there is no schema.
        default:
            return nullptr;
        }
    }

    OperatorTrace& m_trace;
    StringToken m_key;
    int32_t m_type;
    IOperatorEntities* m_entities;
};

// Appends the input's value under one key to a list in game state and passes the input on
// unchanged. It does not look for duplicates: to add a value only once, put an Invert around a
// CheckList before it in a Compound.
class AddToList final : public OperatorComponent {
public:
    AddToList(OperatorTrace& trace, const StringToken& key, const StringToken& listKey,
              int32_t type)
        : m_trace(trace), m_key(key), m_listKey(listKey), m_type(type) {}

    PropertyContainerPointer Execute(IKRPropertyContainer& map, OperatorContext& context) override {
        KRIntrusivePointer<KRPropertyVector> list = context.GetList(m_listKey);
        // The list is created on first use. That happens before the value is looked up, so an
        // input without the value still causes an empty list to be set.
        if (!list) {
            list.AssignFrom(new (std::nothrow) KRPropertyVector());
            if (list) {
                context.SetList(m_listKey, list.Get());
            }
        }
        KRPropertyValueRef* value = map.Get(m_key);
        // An entry can exist without holding a value, so both are tested. A missing value is no
        // failure: the input is passed on all the same.
        if (list && value != nullptr && value->HasValue()) {
            // A list or map under the key is copied as it is now, sharing nothing: a clone
            // would share it, so a list given its own key (its data source selected as the
            // input) would hold itself, which no save of the game state could ever end.
            static const PropertyKeySchema byValueClass;
            PropertyCopyVisitor copier(*list, byValueClass);
            copier.Visit(m_key, m_type, value);
        }
        m_trace.ListAppended(m_listKey, m_listKey, m_key);
        return Pass(map);
    }

private:
    OperatorTrace& m_trace;
    StringToken m_key;
    StringToken m_listKey;
    // The schema's type for m_key, which the copier is given along with the value.
    int32_t m_type;
};

// Passes the input on only if the list in game state already holds an element equal to the input's
// value. With the list 3, 7 and the value 7, the second element matches and the chain goes on;
// with the value 4 it stops. A missing list or a missing value counts as not found.
class CheckList final : public OperatorComponent {
public:
    CheckList(OperatorTrace& trace, const StringToken& key, const StringToken& listKey)
        : m_trace(trace), m_key(key), m_listKey(listKey) {}

    PropertyContainerPointer Execute(IKRPropertyContainer& map, OperatorContext& context) override {
        KRIntrusivePointer<KRPropertyVector> list = context.GetList(m_listKey);
        const KRPropertyValueRef* value = map.Get(m_key);
        if (list && value != nullptr && value->HasValue()) {
            for (int32_t i = 0; i < list->Count(); ++i) {
                if (!HoldersDiffer(list->HolderAt(i), value)) {
                    // The first match settles it. This path returns without a trace entry; only a
                    // failed check is recorded.
                    return Pass(map);
                }
            }
        }
        m_trace.ListChecked(m_listKey, m_key);
        return nullptr;
    }

private:
    OperatorTrace& m_trace;
    StringToken m_key;
    StringToken m_listKey;
};

// Empties a list by setting a new one in its place. The old list object is not touched, so code
// that holds a pointer to it does not see its elements vanish in the middle of a loop.
class ClearList final : public OperatorComponent {
public:
    ClearList(OperatorTrace& trace, const StringToken& listKey)
        : m_trace(trace), m_listKey(listKey) {}

    PropertyContainerPointer Execute(IKRPropertyContainer& map, OperatorContext& context) override {
        KRIntrusivePointer<KRPropertyVector> list(new (std::nothrow) KRPropertyVector());
        // If the allocation fails the old list stays in game state, and the input is still passed
        // on.
        if (list) {
            context.SetList(m_listKey, list.Get());
        }
        m_trace.ListCleared(m_listKey);
        return Pass(map);
    }

private:
    OperatorTrace& m_trace;
    StringToken m_listKey;
};

// Lets the input through when it matches a pattern map from the definition. The pattern's entries
// drive the comparison: they are visited one by one against the input, so entries that only the
// input has are never visited.
class CompareData final : public OperatorComponent {
public:
    CompareData(OperatorTrace& trace, KRIntrusivePointer<IKRPropertyContainer> pattern)
        : m_trace(trace), m_pattern(std::move(pattern)) {}

    PropertyContainerPointer Execute(IKRPropertyContainer& map, OperatorContext&) override {
        PropertyMapMatchVisitor visitor(map);
        // The cast gives null both for a missing pattern and for a container that cannot be
        // visited. In either case no entry is compared and the visitor's initial answer stands.
        if (auto* visitable = dynamic_cast<IKRPropertyVisitable*>(m_pattern.Get())) {
            visitable->VisitEntries(visitor);
        }
        // The key of the mismatch goes into the trace, which shows why a program stopped here.
        m_trace.DataCompared(visitor.Matches(), visitor.GetMismatchKey());
        return visitor.Matches() ? Pass(map) : nullptr;
    }

private:
    OperatorTrace& m_trace;
    KRIntrusivePointer<IKRPropertyContainer> m_pattern;
};

// Adds to an int in game state and keeps the result within limits. The increment comes from the
// input under IncrementKey, or else from the constant; a value not yet in game state counts as 0.
// With an old value of 95, an increment of 10 and a maximum of 100, the sum 105 is stored as 100.
class AddToValueInt final : public OperatorComponent {
public:
    AddToValueInt(OperatorTrace& trace, int32_t increment, int32_t min, int32_t max,
                  const StringToken& incrementKey, const StringToken& key)
        : m_trace(trace), m_increment(increment), m_min(min), m_max(max),
          m_incrementKey(incrementKey), m_key(key) {}

    PropertyContainerPointer Execute(IKRPropertyContainer& map, OperatorContext& context) override {
        const int32_t increment = InputOr(map, m_incrementKey, m_increment);
        const int32_t old = context.GetInt(m_key, 0);
        // Summed wide: the limits then hold where the plain sum would overflow.
        int64_t sum = static_cast<int64_t>(old) + increment;
        // The top is tested first and the bottom last, so limits given in reverse end at the
        // minimum, the same rule that FloatRange and IntRange follow.
        if (sum > m_max) {
            sum = m_max;
        }
        if (sum < m_min) {
            sum = m_min;
        }
        // Fits without loss, since the sum now lies between two int limits.
        const auto value = static_cast<int32_t>(sum);
        context.SetInt(m_key, value);
        // The trace gets the increment that was asked for, together with the old and new values. A
        // sum cut by a limit shows as a difference between them.
        m_trace.IntAdded(increment, m_key, old, value);
        return Pass(map);
    }

private:
    OperatorTrace& m_trace;
    int32_t m_increment;
    int32_t m_min;
    int32_t m_max;
    StringToken m_incrementKey;
    StringToken m_key;
};

// The float form of the sum. FloatRange does the limiting: 0.75 + 0.5 in the range 0 to 1 is
// stored as 1. Its second test is written so that NaN fails it, so a sum that is not a number
// becomes the range's minimum.
class AddToValueFloat final : public OperatorComponent {
public:
    AddToValueFloat(OperatorTrace& trace, float increment, FloatRange range,
                    const StringToken& incrementKey, const StringToken& key)
        : m_trace(trace), m_increment(increment), m_range(range), m_incrementKey(incrementKey),
          m_key(key) {}

    PropertyContainerPointer Execute(IKRPropertyContainer& map, OperatorContext& context) override {
        const float increment = InputOr(map, m_incrementKey, m_increment);
        const float old = context.GetFloat(m_key, 0.0f);
        const float value = m_range.Clamp(old + increment);
        context.SetFloat(m_key, value);
        m_trace.FloatAdded(increment, m_key, old, value);
        return Pass(map);
    }

private:
    OperatorTrace& m_trace;
    float m_increment;
    FloatRange m_range;
    StringToken m_incrementKey;
    StringToken m_key;
};

// Turns a child's answer round: the input goes on when the child returned null, and the chain
// stops when it returned a map. Around a CheckList it lets through just the values that are not
// yet in the list.
class Invert final : public OperatorComponent {
public:
    explicit Invert(ComponentPointer child) : m_child(std::move(child)) {}

    PropertyContainerPointer Execute(IKRPropertyContainer& map, OperatorContext& context) override {
        // The child runs in full, so any change it makes to game state stays whichever way the
        // answer is turned. The map it returned is dropped, and what goes on is always the
        // original input.
        return m_child->Execute(map, context) ? nullptr : Pass(map);
    }

private:
    // Never null: MakeInvert builds no Invert without a child.
    ComponentPointer m_child;
};

// Kinds 10-12: the input map's value against a constant.
template <class T>
class CompareValue final : public OperatorComponent {
public:
    // The value tested is the one in the input map. To test game state, a SelectDataSource has to
    // come before this in the same Compound.
    CompareValue(OperatorTrace& trace, T constant, const StringToken& key, int32_t test)
        : m_trace(trace), m_constant(constant), m_key(key), m_test(test) {}

    PropertyContainerPointer Execute(IKRPropertyContainer& map, OperatorContext&) override {
        const T* stored = map.GetValueOrDefault<T>(m_key, nullptr);
        // A missing value is compared as zero, so an equality test against 0 also passes for a key
        // that is not there. Put a HasProperty in front where the two cases must differ.
        const T value = stored != nullptr ? *stored : T();
        Trace(value);
        // The input's value goes first and the constant second. The order matters for every test
        // that is not symmetric.
        return ArithmeticTest(m_test, value, m_constant) ? Pass(map) : nullptr;
    }

private:
    // Specialised below for each supported type because the trace has a separate method for each.
    // A new T needs its own specialisation or the program does not link.
    void Trace(T value);

    OperatorTrace& m_trace;
    T m_constant;
    StringToken m_key;
    int32_t m_test;
};

template <>
void CompareValue<int32_t>::Trace(int32_t value) {
    m_trace.IntCompared(m_key, m_constant, value);
}
template <>
void CompareValue<uint32_t>::Trace(uint32_t value) {
    m_trace.UnsignedCompared(m_key, m_constant, value);
}
template <>
void CompareValue<float>::Trace(float value) {
    m_trace.FloatCompared(m_key, m_constant, value);
}

// Kinds 13-15.
template <class T>
class SetValue final : public OperatorComponent {
public:
    // The source key is optional and the target key is not. With a source key set, the constant
    // still serves as the fallback for an input that lacks the value.
    SetValue(OperatorTrace& trace, T constant, const StringToken& sourceKey,
             const StringToken& keyToSet)
        : m_trace(trace), m_constant(constant), m_sourceKey(sourceKey), m_keyToSet(keyToSet) {}

    // Copies a value from the input, or the constant, into game state and returns the input
    // itself. Children that follow therefore do not see the new value in their map; they have to
    // read it from game state.
    PropertyContainerPointer Execute(IKRPropertyContainer& map, OperatorContext& context) override {
        Store(context, InputOr(map, m_sourceKey, m_constant));
        return Pass(map);
    }

private:
    // Specialised for each type, as the context and the trace both have a separate method for
    // each. The value is stored first and recorded afterwards.
    void Store(OperatorContext& context, T value);

    OperatorTrace& m_trace;
    T m_constant;
    StringToken m_sourceKey;
    StringToken m_keyToSet;
};

template <>
void SetValue<int32_t>::Store(OperatorContext& context, int32_t value) {
    context.SetInt(m_keyToSet, value);
    m_trace.IntSet(m_keyToSet, value);
}
template <>
void SetValue<uint32_t>::Store(OperatorContext& context, uint32_t value) {
    context.SetUnsignedInt(m_keyToSet, value);
    m_trace.UnsignedSet(m_keyToSet, value);
}
template <>
void SetValue<float>::Store(OperatorContext& context, float value) {
    context.SetFloat(m_keyToSet, value);
    m_trace.FloatSet(m_keyToSet, value);
}

// Kinds 16-19: an operand from game state with one from the message. The operands keep the
// data's names: the "input" side is the coefficient or divisor, the stored side the
// multiplicand or dividend.
struct OperandKeys {
    // Looked up in the map the component runs on. Empty means that the constant from the
    // definition is used.
    StringToken inputKey;
    // Looked up in game state through the context, with the same meaning when empty.
    StringToken stateKey;
    // The key in game state that receives the result. It may equal stateKey, which updates a value
    // in place, because both operands are read before the result is stored.
    StringToken keyToSet;
};

template <class T>
class MultiplyValue final : public OperatorComponent {
public:
    // The two constants stand in for operands that have no key, or whose key finds no value.
    MultiplyValue(OperatorTrace& trace, T coefficient, T multiplicand, OperandKeys keys)
        : m_trace(trace), m_coefficient(coefficient), m_multiplicand(multiplicand),
          m_keys(std::move(keys)) {}

    // With a coefficient of 3 from the message and a multiplicand of 7 from game state, 21 is
    // stored under keyToSet. The input map is passed on unchanged.
    PropertyContainerPointer Execute(IKRPropertyContainer& map, OperatorContext& context) override {
        const T coefficient = InputOr(map, m_keys.inputKey, m_coefficient);
        const T multiplicand = StateOr(context, m_keys.stateKey, m_multiplicand);
        Store(context, coefficient, multiplicand);
        return Pass(map);
    }

private:
    void Store(OperatorContext& context, T coefficient, T multiplicand);

    OperatorTrace& m_trace;
    T m_coefficient;
    T m_multiplicand;
    OperandKeys m_keys;
};

template <>
void MultiplyValue<int32_t>::Store(OperatorContext& context, int32_t coefficient,
                                   int32_t multiplicand) {
    // Wraps as the machine's multiply does, without the undefined signed overflow.
    const auto result = static_cast<int32_t>(static_cast<uint32_t>(multiplicand) *
                                             static_cast<uint32_t>(coefficient));
    // Only the low 32 bits are kept: 65536 * 65536 is 2 to the power of 32 and is stored as 0. No
    // limits apply here, unlike in AddToValueInt.
    context.SetInt(m_keys.keyToSet, result);
    m_trace.IntMultiplied(coefficient, m_keys.inputKey, multiplicand, m_keys.stateKey, result,
                          m_keys.keyToSet);
}
template <>
void MultiplyValue<float>::Store(OperatorContext& context, float coefficient, float multiplicand) {
    // Computed and stored in float, with no range applied to the result.
    const float result = multiplicand * coefficient;
    context.SetFloat(m_keys.keyToSet, result);
    m_trace.FloatMultiplied(coefficient, m_keys.inputKey, multiplicand, m_keys.stateKey, result,
                            m_keys.keyToSet);
}

// Divides the value from game state by the one from the message, so the message supplies the
// divisor. A dividend of 7 and a divisor of 2 store 3 in the int form and 3.5 in the float form.
template <class T>
class DivideValue final : public OperatorComponent {
public:
    DivideValue(OperatorTrace& trace, T divisor, T dividend, OperandKeys keys)
        : m_trace(trace), m_divisor(divisor), m_dividend(dividend), m_keys(std::move(keys)) {}

    PropertyContainerPointer Execute(IKRPropertyContainer& map, OperatorContext& context) override {
        const T divisor = InputOr(map, m_keys.inputKey, m_divisor);
        const T dividend = StateOr(context, m_keys.stateKey, m_dividend);
        Store(context, divisor, dividend);
        // Returned even when the int form stored nothing, so the components that follow still run.
        return Pass(map);
    }

private:
    void Store(OperatorContext& context, T divisor, T dividend);

    OperatorTrace& m_trace;
    T m_divisor;
    T m_dividend;
    OperandKeys m_keys;
};

template <>
void DivideValue<int32_t>::Store(OperatorContext& context, int32_t divisor, int32_t dividend) {
    // No integer quotient exists for these: the value stays as it was.
    if (divisor == 0 || (divisor == -1 && dividend == INT_MIN)) {
        // Leaves before the trace call as well, so a division that was refused has no entry in the
        // trace.
        return;
    }
    // Truncates toward zero: -7 / 2 gives -3.
    const int32_t result = dividend / divisor;
    context.SetInt(m_keys.keyToSet, result);
    m_trace.IntDivided(divisor, m_keys.inputKey, dividend, m_keys.stateKey, result,
                       m_keys.keyToSet);
}
template <>
void DivideValue<float>::Store(OperatorContext& context, float divisor, float dividend) {
    const float result = dividend / divisor;
    context.SetFloat(m_keys.keyToSet, result);
    m_trace.FloatDivided(divisor, m_keys.inputKey, dividend, m_keys.stateKey, result,
                         m_keys.keyToSet);
}

// Ignores its input and returns the state map of one data source. This is how components that read
// only their input, such as the comparisons, get to work on game state.
class SelectDataSource final : public OperatorComponent {
public:
    SelectDataSource(OperatorTrace& trace, int32_t id, DataSourceRegistry* sources)
        : m_trace(trace), m_id(id), m_sources(sources) {}

    PropertyContainerPointer Execute(IKRPropertyContainer&, OperatorContext&) override {
        // Recorded before the lookup, so the trace also names a source that turns out to be
        // missing.
        m_trace.DataSourceSelected(m_id);
        if (m_sources == nullptr) {
            return nullptr;
        }
        // The local pointer keeps the state map alive until the returned pointer has its own hold
        // on it.
        KRPropertyMapPointer state = m_sources->GetStateMap(m_id);
        return PropertyContainerPointer(state.Get());
    }

private:
    OperatorTrace& m_trace;
    int32_t m_id;
    DataSourceRegistry* m_sources;
};

// Lets the input through when the key is there and holds a value; an entry without a value counts
// as absent. The value itself does not matter, so a stored 0 passes.
class HasProperty final : public OperatorComponent {
public:
    explicit HasProperty(const StringToken& key) : m_key(key) {}

    PropertyContainerPointer Execute(IKRPropertyContainer& map, OperatorContext&) override {
        const KRPropertyValueRef* value = map.Get(m_key);
        return value != nullptr && value->HasValue() ? Pass(map) : nullptr;
    }

private:
    StringToken m_key;
};

// The context AnnotateID gives its child: before each change of the child is announced, the
// id of what caused it is stored under KeyToSet and announced.
class AnnotatingContext final : public OperatorContext {
public:
    // Holds the real context by reference and the id by value. It is made for a single Execute
    // call, so no child may keep a pointer to it.
    AnnotatingContext(OperatorContext& real, const StringToken& keyToSet, uint32_t id)
        : m_real(real), m_keyToSet(keyToSet), m_id(id) {}

    // Loading, saving, reading the state map and adding operators go straight through, without
    // storing the id.
    void Load(IKRPropertyContainer& map, int32_t version) override { m_real.Load(map, version); }
    void Save(IKRPropertyContainer& map) override { m_real.Save(map); }
    KRPropertyMapPointer ReadStateMap() override { return m_real.ReadStateMap(); }
    void AddOperator(std::unique_ptr<GameStateOperator> op) override {
        m_real.AddOperator(std::move(op));
    }
    void SetValue(const StringToken& key, const KRPropertyValue& value) override {
        // The id is written through the real context and not through this one, so storing it does
        // not set off another annotation. It comes before the value, so the id is already in place
        // when the change is announced. Where one AnnotateID stands inside another, the real
        // context is the outer annotating one and adds its own id too.
        m_real.SetUnsignedInt(m_keyToSet, m_id);
        m_real.SetValue(key, value);
    }
    // Handing out the map stores no id. A change made directly in it is annotated once
    // NotifyChanged follows.
    KRPropertyMapPointer WriteStateMap() override { return m_real.WriteStateMap(); }
    void NotifyChanged(const StringToken& key) override {
        m_real.SetUnsignedInt(m_keyToSet, m_id);
        m_real.NotifyChanged(key);
    }

private:
    OperatorContext& m_real;
    StringToken m_keyToSet;
    uint32_t m_id;
};

// Runs its child with a context that stores, beside each change, the id of what caused it. If a
// message carries an entity handle with the id 42 and the child sets a score, 42 is stored under
// KeyToSet before the score is. A child that changes nothing leaves KeyToSet alone.
class AnnotateID final : public OperatorComponent {
public:
    AnnotateID(const StringToken& sourceKey, int32_t sourceType, const StringToken& keyToSet,
               ComponentPointer child, IOperatorEntities* entities)
        : m_sourceKey(sourceKey), m_sourceType(sourceType), m_keyToSet(keyToSet),
          m_child(std::move(child)), m_entities(entities) {}

    PropertyContainerPointer Execute(IKRPropertyContainer& map, OperatorContext& context) override {
        // The id is read once, before the child runs, so every change the child makes carries the
        // same id.
        AnnotatingContext annotating(context, m_keyToSet, ReadId(map));
        return m_child->Execute(map, annotating);
    }

private:
    // Gets an unsigned id out of the input, choosing how by the schema's type for the source key.
    // Each way of failing gives 0, so the child still runs and its changes are then marked with 0.
    uint32_t ReadId(const IKRPropertyContainer& map) const {
        switch (m_sourceType) {
        case KRPropertyType::UnsignedInt: {
            const uint32_t* value = map.GetValueOrDefault<uint32_t>(m_sourceKey, nullptr);
            return value != nullptr ? *value : 0;
        }
        case KRPropertyType::EntityHandle: {
            const EntityHandle* handle = map.GetValueOrDefault<EntityHandle>(m_sourceKey, nullptr);
            // The handle's id is stored in the unsigned form that all three source types share.
            return handle != nullptr ? static_cast<uint32_t>(handle->GetId()) : 0;
        }
        case KRPropertyType::EntityPointer: {
            const KRPropertyValueRef* holder = map.Get(m_sourceKey);
            const auto* value =
                holder != nullptr
                    ? dynamic_cast<const EntityPointerPropertyValue*>(holder->GetValue())
                    : nullptr;
            if (value == nullptr || value->Payload() == nullptr || m_entities == nullptr) {
                return 0;
            }
            // An entity pointer holds no id that can be read here, so the entity service is asked
            // for it.
            return m_entities->GetEntityId(value->Payload());
        }
        default:
            return 0;
        }
    }

    StringToken m_sourceKey;
    int32_t m_sourceType;
    StringToken m_keyToSet;
    ComponentPointer m_child;
    IOperatorEntities* m_entities;
};

// Gives every child the same input and ignores what each returns, so a child that stops does not
// keep the next from running. A failed CompareValueInt followed by a SetValueInt still sets the
// value here, while in a Compound it would not. Children run in list order, and later ones see the
// game state that earlier ones left.
class Sequence final : public OperatorComponent {
public:
    explicit Sequence(std::vector<ComponentPointer> children) : m_children(std::move(children)) {}

    PropertyContainerPointer Execute(IKRPropertyContainer& map, OperatorContext& context) override {
        for (const ComponentPointer& child : m_children) {
            child->Execute(map, context);
        }
        return Pass(map);
    }

private:
    std::vector<ComponentPointer> m_children;
};

// One kind: its name for reports and the function that makes it.
using MakeFunction = ComponentPointer (*)(IKRPropertyContainer&, OperatorTrace&,
                                          OperatorComponentRegistry&, const Services&);

// Fits a plain function to the factory interface, so a new kind needs a make function and a table
// entry but no factory class of its own.
class FunctionFactory final : public IOperatorComponentFactory {
public:
    // Copies the services structure, so the caller's may go once registration is done. The objects
    // its pointers lead to are not copied and must outlive the components made with them.
    FunctionFactory(MakeFunction make, const Services& services)
        : m_make(make), m_services(services) {}
    ComponentPointer Create(IKRPropertyContainer& definition, OperatorTrace& trace,
                            OperatorComponentRegistry& registry) override {
        // The registry arrives with each call, and the kinds that have children use it to build
        // them.
        return m_make(definition, trace, registry, m_services);
    }

private:
    MakeFunction m_make;
    Services m_services;
};

// True when every key is present; the missing ones are reported.
bool RequireAll(const IKRPropertyContainer& d, const char* kind,
                std::initializer_list<const StringToken*> keys) {
    bool all = true;
    for (const StringToken* key : keys) {
        // Require stands to the left of the && so that it runs for every key. The other way round,
        // the first missing key would hide the rest.
        all = Require(d, *key, kind) && all;
    }
    return all;
}

// An absent key gives an empty token, which InputOr and StateOr take to mean that the constant
// applies.
StringToken Token(const IKRPropertyContainer& d, const StringToken& key) {
    return ReadToken(d, key, StringToken());
}

// Only the names of the two operand keys differ between multiplying and dividing; the target key
// is the same for both.
OperandKeys Operands(const IKRPropertyContainer& d, const StringToken& inputKey,
                     const StringToken& stateKey) {
    return OperandKeys{Token(d, inputKey), Token(d, stateKey), Token(d, KeyToSetKey())};
}

// The children are built before the component, so no Compound ever exists with part of its program
// missing.
ComponentPointer MakeCompound(IKRPropertyContainer& d, OperatorTrace& trace,
                              OperatorComponentRegistry& registry, const Services&) {
    std::vector<ComponentPointer> children;
    if (!MakeChildren(d, trace, registry, "Compound", children)) {
        return nullptr;
    }
    return Make<Compound>(std::move(children));
}

ComponentPointer MakeSelectMap(IKRPropertyContainer& d, OperatorTrace& trace,
                               OperatorComponentRegistry&, const Services& s) {
    if (!Require(d, PropertyKeyKey(), "SelectMap")) {
        return nullptr;
    }
    const StringToken key = Token(d, PropertyKeyKey());
    // The type is resolved now and stored, so a run needs no schema lookup.
    return Make<SelectMap>(trace, key, KeyType(s, key), s.entities);
}

ComponentPointer MakeAddToList(IKRPropertyContainer& d, OperatorTrace& trace,
                               OperatorComponentRegistry&, const Services& s) {
    // Both keys are checked before anything is read, so a definition that lacks both gets two
    // reports in one go.
    if (!RequireAll(d, "AddToList", {&PropertyKeyKey(), &ListKeyKey()})) {
        return nullptr;
    }
    const StringToken key = Token(d, PropertyKeyKey());
    return Make<AddToList>(trace, key, Token(d, ListKeyKey()), KeyType(s, key));
}

ComponentPointer MakeCheckList(IKRPropertyContainer& d, OperatorTrace& trace,
                               OperatorComponentRegistry&, const Services&) {
    if (!RequireAll(d, "CheckList", {&PropertyKeyKey(), &ListKeyKey()})) {
        return nullptr;
    }
    return Make<CheckList>(trace, Token(d, PropertyKeyKey()), Token(d, ListKeyKey()));
}

ComponentPointer MakeClearList(IKRPropertyContainer& d, OperatorTrace& trace,
                               OperatorComponentRegistry&, const Services&) {
    if (!Require(d, ListKeyKey(), "ClearList")) {
        return nullptr;
    }
    return Make<ClearList>(trace, Token(d, ListKeyKey()));
}

ComponentPointer MakeCompareData(IKRPropertyContainer& d, OperatorTrace& trace,
                                 OperatorComponentRegistry&, const Services&) {
    // The pattern is not required: a definition without one still makes a component, with a null
    // pattern that Execute allows for.
    return Make<CompareData>(trace, ReadMap(d, PatternKey()));
}

ComponentPointer MakeAddToValueInt(IKRPropertyContainer& d, OperatorTrace& trace,
                                   OperatorComponentRegistry&, const Services&) {
    if (!Require(d, PropertyKeyKey(), "AddToValueInt")) {
        return nullptr;
    }
    // Limits left out of the data default to the ends of the int range. The sum is still held
    // inside them, so without limits it stops at the largest int and does not wrap round to a
    // negative one.
    return Make<AddToValueInt>(trace, ReadInt(d, ComponentIntValueKey(), 0),
                               ReadInt(d, MinIntKey(), INT_MIN), ReadInt(d, MaxIntKey(), INT_MAX),
                               Token(d, IncrementKeyKey()), Token(d, PropertyKeyKey()));
}

ComponentPointer MakeAddToValueFloat(IKRPropertyContainer& d, OperatorTrace& trace,
                                     OperatorComponentRegistry&, const Services&) {
    if (!Require(d, PropertyKeyKey(), "AddToValueFloat")) {
        return nullptr;
    }
    // Unbounded below unless the data names a floor, as for the int sum.
    const FloatRange range{ReadFloat(d, MinFloatKey(), std::numeric_limits<float>::lowest()),
                           ReadFloat(d, MaxFloatKey(), FLT_MAX)};
    // The increment defaults to 0, so with neither "FloatValue" nor an increment from the input
    // only the range can change the value.
    return Make<AddToValueFloat>(trace, ReadFloat(d, ComponentFloatValueKey(), 0.0f), range,
                                 Token(d, IncrementKeyKey()), Token(d, PropertyKeyKey()));
}

ComponentPointer MakeInvert(IKRPropertyContainer& d, OperatorTrace& trace,
                            OperatorComponentRegistry& registry, const Services&) {
    ComponentPointer child = MakeChild(d, trace, registry, "Invert");
    // A null child has been reported already, so this only passes the failure upward.
    return child != nullptr ? Make<Invert>(std::move(child)) : nullptr;
}

// The part common to the three comparisons. The callers read the constant because its key and its
// reader depend on the type; the kind's name is used for the report.
template <class T>
ComponentPointer MakeCompareValue(IKRPropertyContainer& d, OperatorTrace& trace, const char* kind,
                                  T constant) {
    if (!Require(d, PropertyKeyKey(), kind)) {
        return nullptr;
    }
    // Without a test type the comparison is for equality.
    return Make<CompareValue<T>>(trace, constant, Token(d, PropertyKeyKey()),
                                 ReadInt(d, TestTypeKey(), kEqualTest));
}

ComponentPointer MakeCompareInt(IKRPropertyContainer& d, OperatorTrace& trace,
                                OperatorComponentRegistry&, const Services&) {
    return MakeCompareValue<int32_t>(d, trace, "CompareValueInt",
                                     ReadInt(d, ComponentIntValueKey(), 0));
}

ComponentPointer MakeCompareUnsigned(IKRPropertyContainer& d, OperatorTrace& trace,
                                     OperatorComponentRegistry&, const Services&) {
    return MakeCompareValue<uint32_t>(d, trace, "CompareValueUnsignedInt",
                                      ReadUnsigned(d, UnsignedValueKey(), 0));
}

ComponentPointer MakeCompareFloat(IKRPropertyContainer& d, OperatorTrace& trace,
                                  OperatorComponentRegistry&, const Services&) {
    return MakeCompareValue<float>(d, trace, "CompareValueFloat",
                                   ReadFloat(d, ComponentFloatValueKey(), 0.0f));
}

// The part common to the three assignments. Only the target is required: a definition with neither
// a source nor a constant stores 0.
template <class T>
ComponentPointer MakeSetValue(IKRPropertyContainer& d, OperatorTrace& trace, const char* kind,
                              T constant) {
    if (!Require(d, KeyToSetKey(), kind)) {
        return nullptr;
    }
    return Make<SetValue<T>>(trace, constant, Token(d, SourceKeyKey()), Token(d, KeyToSetKey()));
}

ComponentPointer MakeSetInt(IKRPropertyContainer& d, OperatorTrace& trace,
                            OperatorComponentRegistry&, const Services&) {
    return MakeSetValue<int32_t>(d, trace, "SetValueInt", ReadInt(d, ComponentIntValueKey(), 0));
}

ComponentPointer MakeSetUnsigned(IKRPropertyContainer& d, OperatorTrace& trace,
                                 OperatorComponentRegistry&, const Services&) {
    return MakeSetValue<uint32_t>(d, trace, "SetValueUnsignedInt",
                                  ReadUnsigned(d, UnsignedValueKey(), 0));
}

ComponentPointer MakeSetFloat(IKRPropertyContainer& d, OperatorTrace& trace,
                              OperatorComponentRegistry&, const Services&) {
    return MakeSetValue<float>(d, trace, "SetValueFloat",
                               ReadFloat(d, ComponentFloatValueKey(), 0.0f));
}

ComponentPointer MakeMultiplyInt(IKRPropertyContainer& d, OperatorTrace& trace,
                                 OperatorComponentRegistry&, const Services&) {
    if (!Require(d, KeyToSetKey(), "MultipleValueInt")) {
        return nullptr;
    }
    // Both constants default to 0, so the product is 0 unless each operand gets a value from its
    // key or its constant.
    return Make<MultiplyValue<int32_t>>(trace, ReadInt(d, IntCoefficientKey(), 0),
                                        ReadInt(d, IntMultiplicandKey(), 0),
                                        Operands(d, CoefficientKeyKey(), MultiplicandKeyKey()));
}

ComponentPointer MakeMultiplyFloat(IKRPropertyContainer& d, OperatorTrace& trace,
                                   OperatorComponentRegistry&, const Services&) {
    if (!Require(d, KeyToSetKey(), "MultipleValueFloat")) {
        return nullptr;
    }
    return Make<MultiplyValue<float>>(trace, ReadFloat(d, FloatCoefficientKey(), 0.0f),
                                      ReadFloat(d, FloatMultiplicandKey(), 0.0f),
                                      Operands(d, CoefficientKeyKey(), MultiplicandKeyKey()));
}

ComponentPointer MakeDivideInt(IKRPropertyContainer& d, OperatorTrace& trace,
                               OperatorComponentRegistry&, const Services&) {
    if (!Require(d, KeyToSetKey(), "DivideValueInt")) {
        return nullptr;
    }
    // A divisor that has neither a key nor a constant is 0, which the int form's Store refuses, so
    // such a component leaves game state as it is.
    return Make<DivideValue<int32_t>>(trace, ReadInt(d, IntDivisorKey(), 0),
                                      ReadInt(d, IntDividendKey(), 0),
                                      Operands(d, DivisorKeyKey(), DividendKeyKey()));
}

ComponentPointer MakeDivideFloat(IKRPropertyContainer& d, OperatorTrace& trace,
                                 OperatorComponentRegistry&, const Services&) {
    if (!Require(d, KeyToSetKey(), "DivideValueFloat")) {
        return nullptr;
    }
    return Make<DivideValue<float>>(trace, ReadFloat(d, FloatDivisorKey(), 0.0f),
                                    ReadFloat(d, FloatDividendKey(), 0.0f),
                                    Operands(d, DivisorKeyKey(), DividendKeyKey()));
}

// Nothing is required here. A definition that names no source asks for the one with the id 0.
ComponentPointer MakeSelectDataSource(IKRPropertyContainer& d, OperatorTrace& trace,
                                      OperatorComponentRegistry&, const Services& s) {
    return Make<SelectDataSource>(trace, ReadInt(d, ComponentDataSourceKey(), 0), s.dataSources);
}

ComponentPointer MakeHasProperty(IKRPropertyContainer& d, OperatorTrace&,
                                 OperatorComponentRegistry&, const Services&) {
    if (!Require(d, PropertyKeyKey(), "HasProperty")) {
        return nullptr;
    }
    return Make<HasProperty>(Token(d, PropertyKeyKey()));
}

ComponentPointer MakeAnnotateID(IKRPropertyContainer& d, OperatorTrace& trace,
                                OperatorComponentRegistry& registry, const Services& s) {
    // The keys are checked before the child is built, so a definition without them is turned down
    // at once and the faults of its child are not reported as well.
    if (!RequireAll(d, "AnnotateID", {&SourceKeyKey(), &KeyToSetKey()})) {
        return nullptr;
    }
    ComponentPointer child = MakeChild(d, trace, registry, "AnnotateID");
    if (child == nullptr) {
        return nullptr;
    }
    const StringToken source = Token(d, SourceKeyKey());
    // The source key's type is fixed here and decides how ReadId gets the id on each run.
    return Make<AnnotateID>(source, KeyType(s, source), Token(d, KeyToSetKey()), std::move(child),
                            s.entities);
}

ComponentPointer MakeSequence(IKRPropertyContainer& d, OperatorTrace& trace,
                              OperatorComponentRegistry& registry, const Services&) {
    std::vector<ComponentPointer> children;
    // A Sequence ignores children that stop at run time, but not children that cannot be built:
    // one of those and the whole Sequence is refused.
    if (!MakeChildren(d, trace, registry, "Sequence", children)) {
        return nullptr;
    }
    return Make<Sequence>(std::move(children));
}

} // namespace

// The entry point for a whole program and also for each nested component: makers with children
// call back into it, so the recursion goes as deep as the definition is nested. A null result
// passes up through all of them to the first caller.
std::unique_ptr<OperatorComponent>
OperatorComponentRegistry::Create(IKRPropertyContainer& definition, OperatorTrace& trace) {
    // A missing type reads as 0. The ids given out below start at 1, so it ends in the report
    // about a type without a factory.
    const int32_t id = ReadInt(definition, TypeKey(), 0);
    IOperatorComponentFactory* factory = m_factories.Find(id);
    if (factory == nullptr) {
        ReportPropertyError("Operator component type %d has no factory", id);
        return nullptr;
    }
    return factory->Create(definition, trace, *this);
}

void RegisterOperatorComponentFactories(OperatorComponentRegistry& registry,
                                        const OperatorComponentServices& services) {
    // The position in this table is the type id that data uses, counted from 1: MakeCompound is 1,
    // MakeCompareInt is 10 and MakeSequence is 23. New kinds go at the end, since inserting or
    // reordering entries would give existing definitions another component.
    static constexpr MakeFunction kinds[] = {
        MakeCompound,      MakeSelectMap,   MakeAddToList,       MakeCheckList,
        MakeClearList,     MakeCompareData, MakeAddToValueInt,   MakeAddToValueFloat,
        MakeInvert,        MakeCompareInt,  MakeCompareUnsigned, MakeCompareFloat,
        MakeSetInt,        MakeSetUnsigned, MakeSetFloat,        MakeMultiplyInt,
        MakeMultiplyFloat, MakeDivideInt,   MakeDivideFloat,     MakeSelectDataSource,
        MakeHasProperty,   MakeAnnotateID,  MakeSequence,
    };
    int32_t id = 1;
    for (MakeFunction make : kinds) {
        // The id moves on with each entry, so the table needs no numbers of its own.
        registry.Register(id++, std::unique_ptr<IOperatorComponentFactory>(
                                    new (std::nothrow) FunctionFactory(make, services)));
    }
}
