/*
 * Stands in for the sound system, id source and random source, so that tests can compare exact
 * text and numbers with no sound hardware. Calls to the sound system become lines in a public log,
 * which a test reads whole or filters by the start of the line. Calls that carry a completion
 * message hand it to a shared finish step, which posts it to the message manager or drops it. The
 * map helpers at the end build the nested property descriptions from which the tested classes are
 * configured. The text format is shared by the tests, so a changed line here breaks their
 * expectations.
 */
#pragma once

#include "StepClock.h"
#include "audio/SoundBankPackageTable.h"
#include "audio/SoundSystem.h"
#include "core/util/IIdSource.h"
#include "core/util/IRandomGenerator.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace park_test {

// The %g form drops trailing zeros, so 5.0f prints as "5" and 0.25f as "0.25". It keeps six
// significant digits, so values that differ only beyond that print alike.
inline std::string Num(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}

// No blanks follow the commas; tests match text such as "(1,2,3)" literally.
inline std::string Vec(const Vector3& v) {
    return "(" + Num(v.x) + "," + Num(v.y) + "," + Num(v.z) + ")";
}

// Writes every call as a line; completion messages are posted at once, as if every sound
// ended in the frame it started.
class RecordingSoundSystem final : public SoundSystem {
public:
    // Without a message manager the calls are still logged, but completions are released and not
    // posted.
    explicit RecordingSoundSystem(KRMessageManager* messages = nullptr) : m_messages(messages) {
        // The class is final, so this virtual call made during construction reaches the Init
        // below, and the package table is reset before a test uses the object.
        Init(nullptr, nullptr, nullptr);
    }
    void Update() override {}
    bool Init(ResourceDatabase*, CompositeFileSystem*, void*) override {
        ResetPackageTable();
        return true;
    }
    void Term() override {}
    void PostGlobalEvent(const StringToken& name, bool) override { Log("global " + T(name)); }
    void PostGlobalEventNotify(const StringToken& name, KRMessage* message) override {
        Log("global " + T(name));
        Finish(message);
    }
    // The parameter and its value are left out of the line, so this call reads the same in the log
    // as PostEventAt.
    void PostEventAtWithRTPC(const StringToken& name, const Vector3& p, const Vector3&,
                             const StringToken&, float) override {
        Log("at " + T(name) + " " + Vec(p));
    }
    void PostEventAt(const StringToken& name, const Vector3& p, const Vector3&) override {
        Log("at " + T(name) + " " + Vec(p));
    }
    void PostEventOnEntity(const StringToken& name, SoundEntityKey entity) override {
        Log("entity " + T(name) + " " + std::to_string(entity));
    }
    // This call and the next leave no trace in the log, so a test cannot use it to tell whether
    // they were made.
    void PostEventIdAtWithRTPC(uint32_t, const Vector3&, const Vector3&, const StringToken&,
                               float) override {}
    void PostEventIdAt(uint32_t, const Vector3&, const Vector3&) override {}
    void PostEventIdOnEntity(uint32_t id, SoundEntityKey entity) override {
        Log("entity id " + std::to_string(id) + " " + std::to_string(entity));
    }
    void PostEventAtNotify(const StringToken& name, const Vector3& p, const Vector3&,
                           KRMessage* message) override {
        Log("at " + T(name) + " " + Vec(p));
        Finish(message);
    }
    void PostEventIdAtNotify(uint32_t id, const Vector3&, const Vector3&,
                             KRMessage* message) override {
        Log("at id " + std::to_string(id));
        Finish(message);
    }
    // Silent unless logPositions is set, because emitters report positions often and tests that
    // compare the whole log would fill with them. It reports success either way.
    bool SetEntityPosition(SoundEntityKey entity, const Vector3& p, const Vector3&) override {
        if (logPositions) {
            Log("position " + std::to_string(entity) + " " + Vec(p));
        }
        return true;
    }
    void PauseAll(bool pause) override { Log(pause ? "pause all" : "resume all"); }
    void StopAll() override {
        // The count is kept in addition to the line because code that holds only a SoundSystem
        // cannot see this log. The restart tests for music and emitters depend on the stop being
        // noticed.
        CountStopAll();
        Log("stop all");
    }
    void FadeOffSoundsBeforeLoad() override { Log("fade off"); }
    void MuteAll(bool mute) override { Log(mute ? "mute all" : "unmute all"); }
    void MuteMusic(bool mute) override {
        // The value is stored in the base class as well as logged, so that code asking the sound
        // system for it later gets what was set.
        StoreMusicMuted(mute);
        Log(mute ? "mute music" : "unmute music");
    }
    void PostGlobalSoundEvent(const StringToken& key) override { Log("global sound " + T(key)); }
    void SetListenerPosition(const Vector3& position) override {
        // Storing comes besides logging because linear emitters choose their place by the
        // listener's position.
        StoreListenerPosition(position);
        Log("listener " + Vec(position));
    }
    void SetListenerOrientation(const Vector3& front, const Vector3& top) override {
        Log("facing " + Vec(front) + " " + Vec(top));
    }
    void SetEntityObstructionOcclusion(SoundEntityKey entity, uint32_t, float occlusion,
                                       float obstruction) override {
        // The arguments arrive as occlusion then obstruction, but the line gives obstruction
        // first; keep that in mind when writing an expected line.
        Log("muffle " + std::to_string(entity) + " obstruction " + Num(obstruction) +
            " occlusion " + Num(occlusion));
    }
    void SetEntityEnvironment(SoundEntityKey entity, const StringToken& environment,
                              float value) override {
        Log("environment " + std::to_string(entity) + " " + T(environment) + " " + Num(value));
    }
    void ClearEntityEnvironments(SoundEntityKey entity) override {
        if (logEnvironmentClears) {
            Log("no environment " + std::to_string(entity));
        }
    }
    void SetSwitch(const StringToken& group, const StringToken& state,
                   SoundEntityKey entity) override {
        Log("switch " + T(group) + "=" + T(state) + " " + std::to_string(entity));
    }
    void SetRTPC(const StringToken& parameter, float value, SoundEntityKey entity) override {
        Log("parameter " + T(parameter) + "=" + Num(value) + " " + std::to_string(entity));
    }
    void SetState(const StringToken& group, const StringToken& state) override {
        Log("state " + T(group) + "=" + T(state));
    }
    void SetGlobalRTPC(const StringToken& parameter, float value) override {
        Log("global parameter " + T(parameter) + "=" + Num(value));
    }
    void PrecacheBanks(const std::vector<StringToken>& aliases) override {
        // One line is written for each alias in the given order, and an empty list leaves no line.
        for (const StringToken& alias : aliases) {
            Log("precache " + T(alias));
        }
    }
    void UnloadBanks(const std::vector<StringToken>& aliases) override {
        for (const StringToken& alias : aliases) {
            Log("unload " + T(alias));
        }
    }
    bool IsPrecacheComplete() const override { return true; }

    // The lines that begin with prefix, in order.
    std::vector<std::string> With(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : calls) {
            // Searching backwards from position 0 can match only at the start of the line.
            // Prefixes are plain text: "entity" also takes in "entity id" lines, and "global" also
            // takes in "global sound" and "global parameter" lines.
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    std::vector<std::string> calls;
    bool logPositions = false;
    bool logEnvironmentClears = true;
    // Whether completions are posted (true) or dropped as if still playing.
    bool finishAtOnce = true;

private:
    static std::string T(const StringToken& token) { return token.CStr(); }
    void Log(const std::string& line) { calls.push_back(line); }
    // Takes over the caller's reference: a message that is not null is released exactly once here,
    // whether it was posted or not. The caller must not touch it afterwards unless it holds a
    // reference of its own.
    void Finish(KRMessage* message) {
        if (message == nullptr) {
            return;
        }
        // Posting queues the message, so the completion arrives at the next update of the messages
        // and not inside the call that started the sound. With finishAtOnce off, it never arrives
        // from here and a test sends it by hand.
        if (finishAtOnce && m_messages != nullptr) {
            m_messages->Post(message);
        }
        message->Release();
    }
    KRMessageManager* m_messages;
};

// Ids from 1000 up, one a call.
class CountingIds final : public IIdSource {
public:
    // Gives out the current value and then steps on, so the first id is 1000 and next holds the id
    // that will come after.
    uint32_t NextId() override { return next++; }
    uint32_t next = 1000;
};

// Draws from a script, round and round; Rand answers 0 to 32767.
class ScriptedRandom final : public IRandomGenerator {
public:
    // Answers the lower bound; the range and float draws in this class are constant, and only Rand
    // follows the script.
    int32_t RandomInt(int32_t a, int32_t) override { return a; }
    int32_t Rand() override {
        // The index wraps round the script: with one value of 32767, each draw gives 32767. An
        // empty script gives 0, which also avoids a division by zero in the remainder.
        const int32_t value = values.empty() ? 0 : values[index % values.size()];
        ++index;
        return value;
    }
    float RandomFloat(float a, float) override { return a; }
    float RandomUnit() override { return 0.0f; }
    int32_t RandomIndex(int32_t) override { return 0; }
    std::vector<int32_t> values;
    size_t index = 0;
};

// The returned pointer keeps the map alive, so a caller that passes on only Get() has to hold it
// in a variable for as long as it is needed.
inline KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
}

// The key is set even when there are no items, which leaves an empty list in the map and not a
// missing key.
inline void SetTokens(KRPropertyMap& map, const char* key, const std::vector<const char*>& items) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const char* item : items) {
        list->AppendValue(KRPropertyType::StringToken, StringTokenValue::Create(StringToken(item)));
    }
    KRPropertyMap::SetObject(map, StringToken(key), list.Get());
}

// Items keep their order, and that has meaning for some readers; a music package, for one, begins
// in the first state of its list.
inline void SetMaps(KRPropertyMap& map, const char* key,
                    const std::vector<KRIntrusivePointer<KRPropertyMap>>& items) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& item : items) {
        list->AppendValue(KRPropertyType::PropertyMap,
                          KRPropertyValueRef::Make(new MapPropertyValue(item.Get())));
    }
    KRPropertyMap::SetObject(map, StringToken(key), list.Get());
}

// The order is kept here as well: for a linear emitter the points are the corners of a path, and
// neighbours in the list form its segments.
inline void SetVectors(KRPropertyMap& map, const char* key, const std::vector<Vector3>& items) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const Vector3& item : items) {
        list->AppendValue(KRPropertyType::Vector3,
                          KRPropertyValueRef::Make(new Vector3PropertyValue(item)));
    }
    KRPropertyMap::SetObject(map, StringToken(key), list.Get());
}

// Stores a single nested map directly under the key, where SetMaps would wrap it in a list.
inline void SetMap(KRPropertyMap& map, const char* key,
                   const KRIntrusivePointer<KRPropertyMap>& inner) {
    KRPropertyMap::SetMapValue(map, StringToken(key), inner.Get());
}

} // namespace park_test
