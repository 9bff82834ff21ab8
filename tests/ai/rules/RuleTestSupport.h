/*
 * Supplies rule tests with comparisons and actions that append to one shared log, and with
 * builders for the property maps they are made from. A test describes its rules with Pairs and
 * ListDescription, gives the code under test the registries of LoggedRegistries, and reads the log
 * to see which rules were asked, run and reset, and in what order. Factories, comparisons, actions
 * and LoggedGraph hold the log by reference, so it has to outlive them. RuleReports is separate:
 * it gathers property errors for the length of a scope.
 */
#pragma once

#include "core/math/Matrix44.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/IAction.h"
#include "properties/rules/IComparison.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleFactoryRegistries.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Rule objects that write what they do into one log, and descriptions built in code.

using MapPtr = KRIntrusivePointer<KRPropertyMap>;
using VectorPtr = KRIntrusivePointer<KRPropertyVector>;

inline constexpr int32_t kLoggedKind = 900;
// The countdown kind: restarts on Reset.
inline constexpr int32_t kCountDownKind = 22;

// "?name" for each comparison asked, "!name" for each action run, "~name" for each reset.
using RuleLog = std::vector<std::string>;

inline std::string NameIn(const IKRPropertyContainer& description) {
    const StringToken name =
        rule_description::ReadToken(description, StringToken("Name"), StringToken());
    // A token without text has a null CStr, and building a std::string from null is undefined, so
    // it becomes an empty name here.
    return name.CStr() != nullptr ? name.CStr() : "";
}

// Answers "Passes"; a countdown passes from its "Count"th evaluation after a reset on.
class LoggedComparison final : public IComparison {
public:
    LoggedComparison(RuleLog& log, IKRPropertyContainer& description)
        : m_log(log), m_name(NameIn(description)),
          m_passes(rule_description::ReadBool(description, StringToken("Passes"), true)),
          m_count(rule_description::ReadInt(description, StringToken("Count"), 0)) {}
    bool Evaluate() override {
        m_log.push_back("?" + m_name);
        // The count moves on only while m_passes is true. With "Count" 3 the evaluations after a
        // reset give false, false, true, and true from then on. With the default 0 the first one
        // passes already, as 1 >= 0.
        return m_passes && ++m_seen >= m_count;
    }
    void Reset() override {
        m_log.push_back("~" + m_name);
        m_seen = 0;
    }

private:
    RuleLog& m_log;
    std::string m_name;
    bool m_passes;
    int32_t m_count;
    int32_t m_seen = 0;
};

class LoggedAction final : public IAction {
public:
    LoggedAction(RuleLog& log, IKRPropertyContainer& description)
        : m_log(log), m_name(NameIn(description)) {}
    void Execute() override {
        m_log.push_back("!" + m_name);
        // The log entry comes first, so whatever the callback sets off is logged after this
        // action. Calling an empty std::function would throw, hence the test.
        if (then) {
            then();
        }
    }
    std::function<void()> then;

private:
    RuleLog& m_log;
    std::string m_name;
};

class LoggedComparisonFactory final : public IComparisonFactory {
public:
    explicit LoggedComparisonFactory(RuleLog& log) : m_log(log) {}
    std::unique_ptr<IComparison> Create(IKRPropertyContainer& description) override {
        ++made;
        // Overwritten by each call, as is table, so after several calls both show the latest
        // description, while made counts them all.
        entity = rule_description::ReadEntity(description);
        table = rule_description::ReadVariableTable(description);
        return std::make_unique<LoggedComparison>(m_log, description);
    }
    int made = 0;
    EntityHandle entity;
    // Not owned; it can be used only as long as the table it points to lives.
    IKRPropertyContainer* table = nullptr;

private:
    RuleLog& m_log;
};

// Runs the hook (when set) after logging: a way for an action to reach back.
class LoggedActionFactory final : public IActionFactory {
public:
    explicit LoggedActionFactory(RuleLog& log) : m_log(log) {}
    std::unique_ptr<IAction> Create(IKRPropertyContainer& description) override {
        auto action = std::make_unique<LoggedAction>(m_log, description);
        // Captures the factory and looks the hook up at execution, so a hook set after the action
        // was made still runs. The factory must therefore outlive its actions. The name is copied,
        // so the callback needs no description later.
        action->then = [this, name = NameIn(description)] {
            if (hook) {
                hook(name);
            }
        };
        return action;
    }
    std::function<void(const std::string&)> hook;

private:
    RuleLog& m_log;
};

// Registries with the logged kinds at 900 and the countdown at 22.
struct LoggedRegistries {
    LoggedRegistries() {
        comparisons.Register(kLoggedKind, std::unique_ptr<IComparisonFactory>(comparisonMaker));
        // A second factory that comparisonMaker does not point to: countdowns are missing from
        // comparisonMaker->made.
        comparisons.Register(kCountDownKind, std::make_unique<LoggedComparisonFactory>(log));
        actions.Register(kLoggedKind, std::unique_ptr<IActionFactory>(actionMaker));
    }
    // Declared first: it exists before the factories below bind to it, and is destroyed after the
    // registries that own them.
    RuleLog log;
    // The registry takes ownership in the constructor body; this pointer stays behind for tests to
    // read the factory's fields, and actionMaker likewise for setting the hook.
    LoggedComparisonFactory* comparisonMaker = new LoggedComparisonFactory(log);
    LoggedActionFactory* actionMaker = new LoggedActionFactory(log);
    ComparisonFactoryRegistry comparisons;
    ActionFactoryRegistry actions;
};

inline MapPtr Cmp(const char* name, bool passes = true, int32_t kind = kLoggedKind) {
    MapPtr map(new KRPropertyMap());
    KRPropertyMap::SetInt(*map, StringToken("ComparisonType"), kind);
    KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
    // "Count" is left out, so a comparison that passes does so from its first evaluation.
    KRPropertyMap::SetBool(*map, StringToken("Passes"), passes);
    return map;
}

inline MapPtr CountDown(const char* name, int32_t count) {
    // Passes has to be true here, since a comparison that does not pass never advances its count.
    MapPtr map = Cmp(name, true, kCountDownKind);
    KRPropertyMap::SetInt(*map, StringToken("Count"), count);
    return map;
}

inline MapPtr Act(const char* name, int32_t kind = kLoggedKind) {
    MapPtr map(new KRPropertyMap());
    KRPropertyMap::SetInt(*map, StringToken("ActionType"), kind);
    KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
    return map;
}

inline void AppendMap(KRPropertyVector& list, IKRPropertyContainer* map) {
    list.AppendValue(KRPropertyType::PropertyMap,
                     KRPropertyValueRef::Make(new MapPropertyValue(map)));
}

inline void AppendVector(KRPropertyVector& list, KRPropertyVector* vector) {
    list.AppendValue(KRPropertyType::PropertyVector,
                     KRPropertyValueRef::Make(new VectorPropertyValue(vector)));
}

inline VectorPtr MapList(const std::vector<MapPtr>& maps) {
    VectorPtr list(new KRPropertyVector());
    for (const MapPtr& map : maps) {
        AppendMap(*list, map.Get());
    }
    return list;
}

// "ComparisonActionPairs": one group per rule.
inline VectorPtr Pairs(const std::vector<std::vector<MapPtr>>& rules) {
    // The rules {{a, b}, {c}} become a vector of two vectors, holding two maps and one map, in the
    // order given.
    VectorPtr pairs(new KRPropertyVector());
    for (const auto& rule : rules) {
        AppendVector(*pairs, MapList(rule).Get());
    }
    return pairs;
}

// A list description: its pairs and "Exclusive"; a name for reactions.
inline MapPtr ListDescription(const std::vector<std::vector<MapPtr>>& rules, bool exclusive,
                              const char* name = nullptr) {
    MapPtr map(new KRPropertyMap());
    KRPropertyMap::SetObject(*map, StringToken("ComparisonActionPairs"), Pairs(rules).Get());
    KRPropertyMap::SetBool(*map, StringToken("Exclusive"), exclusive);
    // Without a name the key is left out altogether, which differs from storing an empty one.
    if (name != nullptr) {
        KRPropertyMap::SetStringToken(*map, StringToken("ControllerName"), StringToken(name));
    }
    return map;
}

// Collects the data-fault reports while it lives.
class RuleReports final : public IPropertyErrorSink {
public:
    // Installing this sink returns the one before it, which the destructor puts back. Nested
    // instances must end in reverse order, or an outer sink is restored too early. Copying is
    // deleted because a copy would restore a second time.
    RuleReports() : m_previous(SetPropertyErrorSink(this)) {}
    ~RuleReports() override { SetPropertyErrorSink(m_previous); }
    RuleReports(const RuleReports&) = delete;
    RuleReports& operator=(const RuleReports&) = delete;
    void ReportPropertyError(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;

private:
    IPropertyErrorSink* m_previous;
};

// A behaviour graph that logs the events it is sent ("@name") into a rule log.
class LoggedGraph final : public IBehaviorComponent {
public:
    explicit LoggedGraph(RuleLog& log) : m_log(log) {}
    // The getters report no value and leave the output untouched, and the setters drop what they
    // get, so events are the graph's one visible trace.
    bool GetFloat(const StringToken&, float&) override { return false; }
    void SetFloat(const StringToken&, float) override {}
    bool GetInt(const StringToken&, int32_t&) override { return false; }
    void SetInt(const StringToken&, int32_t) override {}
    void SetBool(const StringToken&, bool) override {}
    void SendEvent(const StringToken& name) override {
        m_log.push_back(std::string("@") + (name.CStr() != nullptr ? name.CStr() : ""));
    }
    void GetReferenceTransform(Matrix44&) override {}

private:
    RuleLog& m_log;
};
