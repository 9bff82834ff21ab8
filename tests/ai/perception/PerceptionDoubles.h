/*
 * Gives the perception tests inputs they control and records what the code under test does with
 * them. The clock and the random source return what the test has put in them, the navigation
 * double answers each search without looking at any geometry, and the error sink gathers report
 * texts in a vector. A test sets the public fields, calls the code under test, then reads counters
 * and lines back. The builder functions return intrusive pointers, so the caller's copy keeps the
 * entity or list alive.
 */
#pragma once

#include "ai/perception/PerceptionSet.h"
#include "ai/perception/PerceptionSlotTable.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "core/util/IRandomGenerator.h"
#include "messages/KRMessageManager.h"
#include "physics/navigation/NavRepService.h"
#include "physics/navigation/NavRoute.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/Entity.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A clock whose time and step the test sets.
class PerceptionTestClock final : public FrameClock {
public:
    PerceptionTestClock() : FrameClock(&m_source, 0) {}
    void Set(float now, float dt) {
        m_now = now;
        SetDeltaTime(dt);
    }
    // Moves the time and the frame step together: from the starting 100, Advance(0.5f) gives a
    // time of 100.5 and a step of 0.5.
    void Advance(float dt) { Set(m_now + dt, dt); }
    float GetTime() const override { return m_now; }

private:
    class Still final : public IFrameTimeSource {
    public:
        uint32_t GetMilliseconds() override { return 0; }
    };
    Still m_source;
    float m_now = 100.0f;
};

// Draws the test's numbers: unit draws and float draws from one value, integers from another.
class FixedRandom final : public IRandomGenerator {
public:
    // The upper bound is not applied, so a test has to pick an integer that stays inside the range
    // it expects.
    int32_t RandomInt(int32_t a, int32_t) override { return a + integer; }
    int32_t Rand() override { return 0; }
    // Interpolates between the bounds, so unit 0.5 between 2 and 6 gives 4.
    float RandomFloat(float a, float b) override { return a + (b - a) * unit; }
    float RandomUnit() override { return unit; }
    // Wraps the index into the list: index 3 gives 3 of four entries but 0 of one. An empty list
    // gives 0 and avoids a modulo by zero.
    int32_t RandomIndex(int32_t n) override { return n > 0 ? index % n : 0; }
    float unit = 0.5f;
    int32_t integer = 0;
    int32_t index = 0;
};

// Counts the searches; a route is made, partial when the test says so.
class CountingNav final : public NavRepService {
public:
    explicit CountingNav(KRMessageManager* messages) : NavRepService(messages) {}
    // The two outcomes are separate: with partial set the status is 0 and the route is marked, yet
    // the call still returns made. The end points are ignored.
    bool FindPath(const Vector3&, const Vector3&, NavRoute& route, int32_t& status, int32_t, float,
                  int32_t, const Vector3&, bool) override {
        ++searches;
        route.SetPartial(partial);
        status = partial ? 0 : 1;
        return made;
    }
    int32_t searches = 0;
    bool made = true;
    bool partial = false;
};

// Collects property errors for as long as it lives. Installing it yields the former sink, which
// the destructor puts back, so nested instances must end in reverse order.
class PerceptionReports final : public IPropertyErrorSink {
public:
    PerceptionReports() : m_previous(SetPropertyErrorSink(this)) {}
    ~PerceptionReports() override { SetPropertyErrorSink(m_previous); }
    void ReportPropertyError(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;

private:
    IPropertyErrorSink* m_previous;
};

// A named entity at a place, GUID given.
inline KRIntrusivePointer<Entity> MakeEntity(const char* name, uint32_t guid, float x = 0.0f,
                                             float y = 0.0f, float z = 0.0f) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    KRIntrusivePointer<Entity> entity(new Entity(map.Get()));
    entity->SetPosition(x, y, z);
    return entity;
}

inline void Place(Entity& entity, float x, float y, float z) {
    entity.SetPosition(x, y, z);
}

// A list of maps (type 16 elements).
inline KRIntrusivePointer<KRPropertyVector>
MapList(const std::vector<KRIntrusivePointer<KRPropertyMap>>& maps) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& map : maps) {
        list->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(map.Get())));
    }
    return list;
}

// A list of names.
inline KRIntrusivePointer<KRPropertyVector> NameList(const std::vector<const char*>& names) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const char* name : names) {
        list->AppendValue(5, StringTokenValue::Create(StringToken(name)));
    }
    return list;
}
