/*
 * Gives the controller tests clocks and random numbers they set by hand, controllers and physics
 * that write what happens to them into a log, and builders for owners and descriptions. The
 * logging types share the test's own string vector by reference, so the order of its entries is
 * the order of the calls, and the vector has to outlive whatever writes to it. A description built
 * here carries a type id, which a registry uses to pick a factory, and possibly a name, which the
 * logging factory passes on to the controller it makes.
 */
#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/Entity.h"
#include "world/NullWorldServices.h"
#include "world/RandomSource.h"
#include "world/controllers/BehaviorControllerServices.h"
#include "world/controllers/KRController.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

// A frame clock set by hand.
class FakeFrameClock final : public FrameClock {
public:
    FakeFrameClock() : FrameClock(nullptr, 0) {}
    // Sets the total and the step together. Leaving out the step puts it back to zero, so code
    // that counts frame steps needs it passed, as in Set(0, 0.4f).
    void Set(uint32_t totalMilliseconds, float stepSeconds = 0.0f) {
        SetRunningMilliseconds(totalMilliseconds);
        SetDeltaTime(stepSeconds);
    }
};

// Advances by a fixed step at every reading.
class SteppingTimeSource final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override {
        // The reading is taken before the step is added: with next 0 and step 43 the readings are
        // 0, 43, 86. Unsigned addition wraps, so a test can also start just below 2^32.
        const uint32_t now = next;
        next += step;
        return now;
    }
    uint32_t next = 0;
    uint32_t step = 0;
};

// Answers from scripts; an empty script gives the low bound.
class ScriptedRandom final : public RandomSource {
public:
    // The high bound is ignored and a scripted value is not checked against either bound, so a
    // test must script values that fit the range asked for.
    int32_t RandomInt(int32_t a, int32_t) override { return Pop(ints, a); }
    int32_t Rand() override { return Pop(rands, 0); }
    float RandomFloat(float a, float) override { return Pop(floats, a); }
    float RandomUnit() override { return 0.0f; }
    int32_t RandomIndex(int32_t) override { return 0; }

    std::deque<int32_t> ints;
    std::deque<int32_t> rands;
    std::deque<float> floats;

private:
    // Takes values from the front, in the order the test listed them. A script that runs dry gives
    // the fallback instead of failing, so extra draws go unnoticed unless the test looks at the
    // results.
    template <class T>
    static T Pop(std::deque<T>& script, T fallback) {
        if (script.empty()) {
            return fallback;
        }
        const T value = script.front();
        script.pop_front();
        return value;
    }
};

// Logs its updates and its destruction; may run an action from its update.
class LoggingController final : public KRController {
public:
    LoggingController(std::vector<std::string>& log, std::string name)
        : KRController(nullptr, 0), m_log(log), m_name(std::move(name)) {}
    // Writes to the shared log, so the log must still exist when the last controller is destroyed.
    ~LoggingController() override { m_log.push_back("~" + m_name); }
    void Update() override {
        // The name goes in before the action runs, so entries the action causes come after it in
        // the log.
        m_log.push_back(m_name);
        if (onUpdate) {
            onUpdate();
        }
    }
    std::function<void()> onUpdate;

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

// Makes logging controllers named after the description's "Name".
class LoggingFactory final : public KRControllerFactory {
public:
    LoggingFactory(std::vector<std::string>& log, std::string tag) : m_log(log), m_tag(tag) {}
    ~LoggingFactory() override { m_log.push_back("~factory " + m_tag); }
    KRController* Create(KRMessageManager*, const EntityHandle&,
                         IKRPropertyContainer& description) override {
        // A description without "Name" gives a controller named after the factory's tag, which
        // lets a test see which factory made it. The caller owns the returned controller.
        const StringToken* name =
            KRPropertyMap::FindValue<StringToken>(description, StringToken("Name"));
        return new LoggingController(m_log, name != nullptr ? name->CStr() : m_tag);
    }

private:
    std::vector<std::string>& m_log;
    std::string m_tag;
};

// Logs the steps an entity's physics takes.
class StepLoggingPhysics final : public NullPhysicsComponent {
public:
    explicit StepLoggingPhysics(std::vector<std::string>& log, bool bodies = true)
        : m_log(log), m_bodies(bodies) {}
    bool HasObjects() const override { return m_bodies; }
    void SyncEntityFromPhysics() override { m_log.push_back("pre"); }
    void SyncPhysicsFromEntity() override { m_log.push_back("post"); }
    void AnimatedStep(float seconds, const Matrix44&, const Matrix44& to,
                      IBehaviorComponent*) override {
        // std::to_string writes six decimals, so a half-second step to x = 1 logs "animated
        // 0.500000 x=1.000000". Row 3 of the matrix holds the translation.
        m_log.push_back("animated " + std::to_string(seconds) +
                        " x=" + std::to_string(to.At(3, 0)));
    }

private:
    std::vector<std::string>& m_log;
    bool m_bodies;
};

// A behavior without any values: the getters answer false and leave the output argument as the
// caller set it, and the setters and events are dropped. GetReferenceTransform also leaves its
// matrix untouched, so the caller must have filled it beforehand.
class StubBehavior final : public IBehaviorComponent {
public:
    bool GetFloat(const StringToken&, float&) override { return false; }
    void SetFloat(const StringToken&, float) override {}
    bool GetInt(const StringToken&, int32_t&) override { return false; }
    void SetInt(const StringToken&, int32_t) override {}
    void SetBool(const StringToken&, bool) override {}
    void SendEvent(const StringToken&) override {}
    void GetReferenceTransform(Matrix44&) override {}
};

// Builds an entity from a property map holding just its GUID. The GUID is set before the entity is
// constructed from the map, and it is the number that targeted messages use to reach this owner.
inline KRIntrusivePointer<Entity> MakeControllerOwner(uint32_t guid) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    return KRIntrusivePointer<Entity>(new Entity(map.Get()));
}

// The setting's animals, in list order, each standing where it was put.
class ListedAnimals final : public IAnimalList {
public:
    int32_t Count() const override { return static_cast<int32_t>(entities.size()); }
    Entity* At(int32_t index) const override {
        // A bad index throws std::out_of_range; a negative one turns into a huge size_t and throws
        // as well.
        return entities.at(static_cast<size_t>(index)).Get();
    }
    void Add(uint32_t guid, float x = 0.0f, float z = 0.0f) {
        entities.push_back(MakeControllerOwner(guid));
        entities.back()->SetPosition(x, 0.0f, z);
    }
    std::vector<KRIntrusivePointer<Entity>> entities;
};

// The name is stored only when one is given, so a factory can tell a missing name from an empty
// one.
inline KRIntrusivePointer<KRPropertyMap> MakeDescription(int32_t type, const char* name = nullptr) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetInt(*map, StringToken("ControllerFactoryType"), type);
    if (name != nullptr) {
        KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
    }
    return map;
}

// Stores the descriptions as one list under "SubControllers", in the order given.
inline void AddSubControllers(IKRPropertyContainer& description,
                              const std::vector<KRIntrusivePointer<KRPropertyMap>>& subs) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& sub : subs) {
        list->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(sub.Get())));
    }
    KRPropertyMap::SetObject(description, StringToken("SubControllers"), list.Get());
}

// Collects the property error reports made while it lives.
class PropertyErrorCollector final : public IPropertyErrorSink {
public:
    // Keeps the sink it replaces so the destructor can put it back. Nested collectors must
    // therefore end in reverse order. The texts member is declared first and so already exists
    // when reports can start to arrive.
    PropertyErrorCollector() : m_previous(SetPropertyErrorSink(this)) {}
    ~PropertyErrorCollector() override { SetPropertyErrorSink(m_previous); }
    void ReportPropertyError(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;

private:
    IPropertyErrorSink* m_previous;
};
